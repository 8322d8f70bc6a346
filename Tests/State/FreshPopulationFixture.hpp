#pragma once

// The fresh population read under the state poller's acquisition, over the simulated Logic Pro on
// virtual time: the production channel runtime and readers, a project package on disk, what a
// read may change in the interface, and hooks that act at a chosen read of the main window's title.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "MixerNavigation/MixerNavigationFixture.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/Perturbations.hpp"
#include "StatePollerFixture.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::testing::freshcensus {

using namespace SessionPopulationObservation;

inline std::filesystem::path packageRoot() {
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

    explicit CensusRig(const std::function<void(simlogic::Model&)>& scene = {},
                       simlogic::Model base = simlogic::demoScene())
        : MixerSim([&] {
              auto m = base;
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
        // A poll pass reads the project, transport, Mixer and markers from the scripted side, so a
        // test can hold or count it; the population read never uses them.
        auto scripted = poller.channelRuntime(true);
        runtime.projectInfo = scripted.projectInfo;
        runtime.transportState = scripted.transportState;
        runtime.mixerState = scripted.mixerState;
        runtime.markers = scripted.markers;
        poller.channel = std::make_shared<AccessibilityChannel>(runtime);
        auto pollerRuntime = poller.pollerRuntime();
        pollerRuntime.projectFileReader = LogicProjectFileReader::Runtime::live([] { return std::nullopt; });
        poller.poller = std::make_unique<StatePoller>(poller.channel, poller.cache, pollerRuntime, nullptr);
    }

    auto acquire(std::vector<Domain> domains, bool navigate,
                 const std::optional<StatePoller::PopulationTargets>& targets = std::nullopt,
                 std::optional<std::string> projectRef = std::nullopt, Scope scope = Scope::wholeProject) {
        // The census asks from inside its gate-holding request; a test that bound its own keeps it.
        std::optional<testsupport::GateHoldingRequest> census;
        if (!OperationTraceContext::current()) census.emplace();
        return poller.poller->acquireFreshPopulation(Request{scope, std::move(domains), navigate, std::move(projectRef)},
                                                     targets);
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

inline InterfaceView interfaceView(const simlogic::Model& m) {
    InterfaceView v{m.windows.mixer, m.ui.hiddenTracksShown, {}, {}, m.trackStacks.focusedKey, m.ui.focusedField};
    for (const auto& t : m.tracks) {
        if (t.stackOpen) v.openStacks.push_back(t.name);
        if (t.selected) v.selected.push_back(t.name);
    }
    return v;
}

inline void PrintTo(const InterfaceView& v, std::ostream* os) {
    *os << "mixer " << v.mixerShown << ", hidden shown " << v.hiddenTracksShown << ", " << v.openStacks.size()
        << " open stacks, " << v.selected.size() << " selected, focus " << v.focus.value_or("-");
}

inline std::vector<std::string> names(const std::optional<std::vector<TrackState>>& tracks) {
    std::vector<std::string> out;
    if (tracks)
        for (const auto& t : *tracks) out.push_back(t.name);
    return out;
}


// Counts the reads of the main window's title, single or batched, and runs `at` right after read
// number `nth` (none: never).
inline void countTitleReads(CensusRig& rig, const std::shared_ptr<std::size_t>& count, std::size_t nth = 0,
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
inline std::size_t titleReads(std::vector<Domain> domains, bool navigate,
                       const std::function<void(simlogic::Model&)>& scene = {}) {
    CensusRig dry(scene);
    auto count = std::make_shared<std::size_t>(0);
    countTitleReads(dry, count);
    EXPECT_TRUE(dry.acquire(std::move(domains), navigate));
    return *count;
}


// The pair's track and strip each appear exactly once in the population.
inline bool pairHeldOnceIn(const HeldSelectionAssociation::Pair& pair, const FreshPopulation& p) {
    if (!p.tracks || !p.strips) return false;
    const auto tracks = std::count_if(p.tracks->begin(), p.tracks->end(), [&](const TrackState& t) {
        return t.physicalBinding && t.physicalBinding->equals(pair.track);
    });
    const auto strips = std::count_if(p.strips->begin(), p.strips->end(), [&](const ChannelStripState& s) {
        return s.physicalBinding && *s.physicalBinding == pair.strip;
    });
    return tracks == 1 && strips == 1;
}

// For the held-association scene: no hidden track and no stack, so nothing has to be exposed;
// hidden tracks not on show, so associations are captured after the first read rather than reused
// from it; header selections land through the rail as Logic Pro lands them.
inline void associationCaptureScene(simlogic::Model& m) {
    for (auto& t : m.tracks) t.hidden = false;
    m.mixer.presentation.filters["aux"] = true;
    m.mixer.selectionFollow.enabled = true;
}

} // namespace corvane::testing::freshcensus
