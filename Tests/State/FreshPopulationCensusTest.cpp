// The fresh population read end to end under the state poller's acquisition: the production
// channel runtime and readers over the simulated Logic Pro, on virtual time. A passive read that
// touches nothing; a navigating read that opens what hides tracks and strips, reads, and puts it
// all back; what lowers or fails a read; and what a chooser window or an unsaved project shows.

#include <atomic>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "MixerNavigation/MixerNavigationFixture.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/Perturbations.hpp"
#include "StatePollerFixture.hpp"

using namespace corvane;
using namespace corvane::testing;
using namespace SessionPopulationObservation;

namespace {

std::filesystem::path packageRoot() {
    return std::filesystem::temp_directory_path() / ("fresh-census-" + std::to_string(::getpid()));
}

// A project package on disk with the metadata file the identity read counts tracks from.
struct ProjectPackage {
    std::filesystem::path root = packageRoot();
    std::filesystem::path bundle = root / "Demo.logicx";

    explicit ProjectPackage(int trackCount = 7) {
        std::filesystem::create_directories(bundle / "Alternatives" / "000");
        std::ofstream(bundle / "Alternatives" / "000" / "MetaData.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>NumberOfTracks</key><integer>"
            << trackCount << "</integer><key>BeatsPerMinute</key><real>120</real></dict></plist>\n";
    }
    ~ProjectPackage() { std::filesystem::remove_all(root); }
};

struct CensusRig : mixernavtest::MixerSim {
    ProjectPackage package;
    PollerRig poller{true, false};

    explicit CensusRig(const std::function<void(simlogic::Model&)>& scene = {})
        : MixerSim([&] {
              auto m = simlogic::demoScene();
              m.project.path = (packageRoot() / "Demo.logicx").string();
              if (scene) scene(m);
              return m;
          }()) {
        AccessibilityChannel::Runtime::LiveInputs in;
        in.accessibility = sim.host->accessibility();
        in.events = sim.host->events();
        in.windowList = sim.host->windowList();
        in.logicRuntime = std::make_shared<AXLogicProElements::Runtime>(logic);
        auto t = sim.time;
        in.sleepMicros = [t](std::uint32_t us) { t->sleep(us); };
        auto runtime = AccessibilityChannel::Runtime::live(in);
        runtime.observationMouseRuntime = mouse;
        poller.channel = std::make_shared<AccessibilityChannel>(runtime);
        auto pollerRuntime = poller.pollerRuntime();
        pollerRuntime.projectFileReader = LogicProjectFileReader::Runtime::live([] { return std::nullopt; });
        poller.poller = std::make_unique<StatePoller>(poller.channel, poller.cache, pollerRuntime, nullptr);
    }

    auto acquire(std::vector<Domain> domains, bool navigate) {
        return poller.poller->acquireFreshPopulation(Request{Scope::wholeProject, std::move(domains), navigate, {}},
                                                     std::nullopt);
    }
    std::string dump() { return simlogic::dumpScene(model()); }
    std::size_t writes() {
        auto tree = sim.host->tree();
        return tree->callCount(platform::AXCall::performAction) + tree->callCount(platform::AXCall::setAttributeValue);
    }
};

// What a read may change in Logic Pro's interface and must put back (the scene dump leaves out the
// stacks' and the hidden tracks' view state).
struct InterfaceView {
    bool mixerShown = false;
    bool hiddenTracksShown = false;
    std::vector<std::string> openStacks;
    std::vector<std::string> selected;
    std::optional<std::string> focus;
    std::optional<std::string> field;
    bool operator==(const InterfaceView&) const = default;
};

InterfaceView interfaceView(const simlogic::Model& m) {
    InterfaceView v{m.windows.mixer, m.ui.hiddenTracksShown, {}, {}, m.trackStacks.focusedKey, m.ui.focusedField};
    for (const auto& t : m.tracks) {
        if (t.stackOpen) v.openStacks.push_back(t.name);
        if (t.selected) v.selected.push_back(t.name);
    }
    return v;
}

void PrintTo(const InterfaceView& v, std::ostream* os) {
    *os << "mixer " << v.mixerShown << ", hidden shown " << v.hiddenTracksShown << ", " << v.openStacks.size()
        << " open stacks, " << v.selected.size() << " selected, focus " << v.focus.value_or("-");
}

std::vector<std::string> names(const std::optional<std::vector<TrackState>>& tracks) {
    std::vector<std::string> out;
    if (tracks)
        for (const auto& t : *tracks) out.push_back(t.name);
    return out;
}

} // namespace

TEST(FreshPopulationCensus, APassiveReadReadsWhatIsShownAndTouchesNothing) {
    CensusRig rig([](simlogic::Model& m) {
        m.windows.mixer = true;
        m.ui.hiddenTracksShown = true; // the headers show their Hide Track buttons
    });
    const auto before = rig.dump();
    const auto view = interfaceView(rig.model());
    rig.sim.host->tree()->resetCalls();

    auto capture = rig.acquire({Domain::tracks, Domain::strips}, false);
    ASSERT_TRUE(capture);
    ASSERT_TRUE(capture->freshPopulation);
    const auto& p = *capture->freshPopulation;
    EXPECT_TRUE(p.stable);
    // The closed stack's members are not shown, so not read.
    EXPECT_EQ(names(p.tracks), (std::vector<std::string>{"Bass", "Keys", "Drums", "Strings", "Guide Vocal"}));
    ASSERT_TRUE(p.strips);
    EXPECT_FALSE(p.strips->empty());
    ASSERT_TRUE(p.project);
    EXPECT_EQ(p.project->name, "Demo");
    EXPECT_EQ(p.project->filePath, rig.package.bundle.string());
    EXPECT_EQ(p.fileTrackCount, 7);
    ASSERT_TRUE(p.presentationObservation);
    EXPECT_EQ(p.presentationObservation->mixerVisible, true);
    ASSERT_TRUE(p.tracks);
    for (const auto& t : *p.tracks)
        EXPECT_EQ(t.hideButtonReadback, std::optional<bool>(t.name == "Guide Vocal")) << t.name;
    EXPECT_FALSE(p.uiEffects.navigationPerformed);
    EXPECT_EQ(p.uiEffects.restoration, "not_applicable");
    EXPECT_FALSE(p.uiEffects.reason) << "no navigation was allowed, so no baseline is missing";

    EXPECT_EQ(rig.writes(), 0u) << "nothing pressed, nothing written";
    EXPECT_EQ(interfaceView(rig.model()), view) << "no selection, focus or view change";
    EXPECT_EQ(rig.dump(), before);
}

TEST(FreshPopulationCensus, ANavigatingReadOpensReadsAndRestoresEverything) {
    CensusRig rig;
    const auto before = rig.dump();
    const auto view = interfaceView(rig.model());
    ASSERT_FALSE(view.mixerShown) << "the demo's Mixer is hidden";
    ASSERT_TRUE(view.openStacks.empty());

    auto capture = rig.acquire({Domain::tracks, Domain::strips, Domain::hierarchy}, true);
    ASSERT_TRUE(capture);
    ASSERT_TRUE(capture->freshPopulation);
    const auto& p = *capture->freshPopulation;
    EXPECT_EQ(names(p.tracks),
              (std::vector<std::string>{"Bass", "Keys", "Drums", "Strings", "Violins", "Cellos", "Guide Vocal"}));
    ASSERT_TRUE(p.strips);
    EXPECT_FALSE(p.strips->empty());
    EXPECT_TRUE(p.uiEffects.navigationPerformed);
    EXPECT_EQ(p.uiEffects.restoration, "restored");
    EXPECT_TRUE(p.hasCapturedTrackExposure);
    ASSERT_TRUE(p.restoredTracks) << "the list after the restoration is the one before the exposure";
    EXPECT_EQ(names(p.restoredTracks), (std::vector<std::string>{"Bass", "Keys", "Drums", "Strings"}));
    EXPECT_TRUE(p.stable);
    EXPECT_FALSE(p.disclosureExposures.empty());
    EXPECT_EQ(interfaceView(rig.model()), view) << "stacks closed, hidden tracks hidden, Mixer hidden again";
    EXPECT_EQ(rig.dump(), before);
}

TEST(FreshPopulationCensus, CancelledAtEntryTouchesNothing) {
    CensusRig rig;
    rig.sim.host->tree()->resetCalls();
    SessionPopulationObservation::CheckpointScope cancelled([] { return std::optional(AcquisitionError::cancelled); });
    AccessibilityChannel::FreshPopulationRead read;
    read.request = Request{Scope::wholeProject, {Domain::tracks, Domain::strips}, true, {}};
    auto result = rig.poller.channel->readFreshPopulation(read);
    ASSERT_FALSE(result);
    const auto* refusal = std::get_if<PopulationReadError>(&result.error());
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->acquisition, AcquisitionError::cancelled);
    EXPECT_EQ(rig.sim.host->tree()->totalCalls(), 0u) << "not even the main window was looked up";
}

TEST(FreshPopulationCensus, TheProjectShownDecidesTracksAndPath) {
    struct Case {
        std::string name;
        bool saved;
        bool tracks;
        bool path;
    };
    const std::vector<Case> cases{
        {"Choose a Project", false, false, false}, // the chooser without a document
        {"Choose a Project", true, true, true},    // a chooser-titled window with a document
        {"Demo", false, true, false},              // an unsaved project
        {"Demo", true, true, true},
    };
    for (const auto& c : cases) {
        CensusRig rig([&](simlogic::Model& m) {
            m.project.name = c.name;
            if (!c.saved) m.project.path.clear();
        });
        auto capture = rig.acquire({Domain::tracks}, false);
        ASSERT_TRUE(capture) << c.name;
        ASSERT_TRUE(capture->freshPopulation);
        const auto& p = *capture->freshPopulation;
        EXPECT_EQ(p.tracks.has_value(), c.tracks) << c.name << " saved " << c.saved;
        ASSERT_TRUE(p.project) << c.name;
        EXPECT_EQ(p.project->filePath.has_value(), c.path) << c.name << " saved " << c.saved;
        // The channel's own track readers follow the same rule.
        const auto& runtime = rig.poller.channel->runtime();
        EXPECT_EQ(runtime.trackStates().has_value(), c.tracks) << c.name;
        auto list = runtime.tracks();
        if (!c.tracks) {
            EXPECT_EQ(list, ChannelResult::error(std::string(AccessibilityChannel::trackPopulationUnavailable)));
        } else {
            EXPECT_TRUE(list.isSuccess()) << list.text;
        }
    }
}

namespace {

// Counts the reads of the main window's title, single or batched, and runs `at` right after read
// number `nth` (none: never).
void countTitleReads(CensusRig& rig, const std::shared_ptr<std::size_t>& count, std::size_t nth = 0,
                     std::function<void()> at = {}) {
    auto main = rig.sim.app().element("main");
    ASSERT_TRUE(main);
    std::weak_ptr<platform::AXElementTree> weak = rig.sim.host->tree();
    rig.sim.host->tree()->setReadHandler(
        *main, "AXTitle", [weak, e = *main, count, nth, at]() -> std::expected<platform::AXValue, platform::AXError> {
            auto t = weak.lock();
            auto value = t ? t->peek(e, "AXTitle") : std::nullopt;
            if (++*count == nth && at) at();
            if (!value) return std::unexpected(platform::AXError::noValue);
            return *value;
        });
}

// How often a read of these domains reads the main window's title, on an untouched rig: the
// perturbations below land at a chosen point of such a read.
std::size_t titleReads(std::vector<Domain> domains, bool navigate,
                       const std::function<void(simlogic::Model&)>& scene = {}) {
    CensusRig dry(scene);
    auto count = std::make_shared<std::size_t>(0);
    countTitleReads(dry, count);
    EXPECT_TRUE(dry.acquire(std::move(domains), navigate));
    return *count;
}

} // namespace

// The binding and the observation survive only when the closing capture shows the surface the read
// began on.
TEST(FreshPopulationCensus, ATitleChangeBetweenTheCapturesUnbindsThePresentation) {
    auto shown = [](simlogic::Model& m) { m.windows.mixer = true; };
    const auto reads = titleReads({Domain::strips}, true, shown);
    ASSERT_GT(reads, 3u);
    for (bool renamed : {false, true}) {
        CensusRig rig(shown);
        // The closing capture proves the title twice, just before the read's last look at it; the
        // rename lands right before that capture.
        if (renamed) {
            ASSERT_TRUE(simlogic::armPerturbation(*rig.sim.host, {"main", "AXTitle", static_cast<int>(reads - 3),
                                                                  simlogic::Perturbation::Kind::titleChange, "Renamed"}));
        }
        auto capture = rig.acquire({Domain::strips}, true);
        ASSERT_TRUE(capture) << renamed;
        ASSERT_TRUE(capture->freshPopulation);
        const auto& p = *capture->freshPopulation;
        ASSERT_TRUE(p.presentationObservation);
        EXPECT_EQ(p.presentationBinding.has_value(), !renamed);
        EXPECT_EQ(p.presentationObservation->mixerVisible,
                  renamed ? std::nullopt : std::optional<bool>(true));
        if (!renamed) {
            ASSERT_TRUE(p.presentationBinding);
            EXPECT_EQ(p.presentationBinding->title, "Demo - Tracks");
            EXPECT_TRUE(p.presentationBinding->mixer);
        }
    }
}

TEST(FreshPopulationCensus, ACancelledReadRestoresItsOwnersAndKeepsTheirEffects) {
    const std::vector<Domain> domains{Domain::tracks, Domain::strips, Domain::hierarchy};
    const auto reads = titleReads(domains, true);
    ASSERT_GT(reads, 4u);
    CensusRig rig;
    const auto view = interfaceView(rig.model());
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    countTitleReads(rig, std::make_shared<std::size_t>(0), reads / 2, [cancelled] { *cancelled = true; });
    CapturedLog log(1);
    SessionPopulationObservation::CheckpointScope scope([cancelled]() -> std::optional<AcquisitionError> {
        if (*cancelled) return AcquisitionError::cancelled;
        return std::nullopt;
    });
    auto result = rig.acquire(domains, true);
    ASSERT_FALSE(result);
    const auto* failure = std::get_if<NavigationAcquisitionError>(&result.error());
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->cause, (std::variant<AcquisitionError, PopulationReadError>(AcquisitionError::cancelled)));
    EXPECT_TRUE(failure->effects.navigationPerformed) << "what the read changed reaches the caller";
    EXPECT_EQ(log.containing("Population acquisition failed: cancelled").size(), 1u);
    // The stacks' restoration outlasts the cancellation; the Mixer's stops at it and says so.
    const auto after = interfaceView(rig.model());
    EXPECT_EQ(after.openStacks, view.openStacks);
    EXPECT_EQ(after.hiddenTracksShown, view.hiddenTracksShown);
    EXPECT_EQ(after.selected, view.selected);
    EXPECT_TRUE(after.mixerShown);
    EXPECT_NE(failure->effects.restoration, "restored") << "a Mixer left shown is not reported as restored";
}

TEST(FreshPopulationCensus, LogicProQuittingMidReadLeavesNoAcceptedPopulation) {
    const std::vector<Domain> domains{Domain::tracks, Domain::strips, Domain::hierarchy};
    const auto reads = titleReads(domains, true);
    CensusRig rig;
    ASSERT_TRUE(simlogic::armPerturbation(
        *rig.sim.host, {"main", "AXTitle", static_cast<int>(reads / 2), simlogic::Perturbation::Kind::quitting, ""}));
    auto result = rig.acquire(domains, true);
    EXPECT_FALSE(rig.sim.app().running());
    // Nothing more reads: the owners cannot prove their restoration, and the read is lowered with
    // what they changed.
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->freshPopulation);
    EXPECT_FALSE(result->freshPopulation->stable);
    EXPECT_TRUE(result->freshPopulation->uiEffects.navigationPerformed);
    EXPECT_NE(result->freshPopulation->uiEffects.restoration, "restored");
    EXPECT_FALSE(result->freshPopulation->restoredTracks);
}

// A stack that ignores the click on its triangle is never opened, so nothing is restored for it.
TEST(FreshPopulationCensus, AnIgnoredDisclosureClickIsNeitherChangedNorRestored) {
    CensusRig rig([](simlogic::Model& m) {
        m.trackStacks.disclosureClicksIgnored = true;
        for (auto& t : m.tracks) t.hidden = false; // only the stack would need opening
        m.windows.mixer = true;
    });
    const auto before = rig.dump();
    const auto view = interfaceView(rig.model());
    auto capture = rig.acquire({Domain::tracks, Domain::hierarchy}, true);
    ASSERT_TRUE(capture);
    ASSERT_TRUE(capture->freshPopulation);
    const auto& p = *capture->freshPopulation;
    EXPECT_EQ(names(p.tracks), (std::vector<std::string>{"Bass", "Keys", "Drums", "Strings", "Guide Vocal"}));
    EXPECT_TRUE(std::find(p.uiEffects.changed.begin(), p.uiEffects.changed.end(), "track_stack_expanded") ==
                p.uiEffects.changed.end());
    EXPECT_TRUE(p.disclosureExposures.empty());
    EXPECT_EQ(interfaceView(rig.model()), view);
    EXPECT_EQ(rig.dump(), before);
}

// Without a Mixer navigation there is no captured state to prove a restoration against.
TEST(FreshPopulationCensus, AMixerReadWithoutItsNavigationNamesTheMissingBaseline) {
    for (bool navigate : {true, false}) {
        // An unsaved project has no document a Mixer navigation could hold on to.
        CensusRig rig([](simlogic::Model& m) {
            m.windows.mixer = true;
            m.project.path.clear();
        });
        auto capture = rig.acquire({Domain::strips}, navigate);
        ASSERT_TRUE(capture);
        ASSERT_TRUE(capture->freshPopulation);
        EXPECT_EQ(capture->freshPopulation->uiEffects.reason,
                  navigate ? std::optional<std::string>("navigation_baseline_unavailable") : std::nullopt);
    }
}
