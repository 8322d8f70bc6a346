// The fresh population read end to end under the state poller's acquisition: the production
// channel runtime and readers over the simulated Logic Pro, on virtual time. A passive read that
// touches nothing; a navigating read that opens what hides tracks and strips, reads, and puts it
// all back; what lowers or fails a read; and what a chooser window or an unsaved project shows.

#include <atomic>

#include <gtest/gtest.h>

#include "Corvane/Accessibility/Mixer/MixerNavigation.hpp"
#include "FreshPopulationFixture.hpp"
#include "SelectionAssociation/HeldSceneFixture.hpp"
#include "Support/GateHoldingRequest.hpp"

using namespace corvane;
using namespace corvane::testing;
using namespace corvane::testing::freshcensus;
using namespace SessionPopulationObservation;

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
    corvane::testsupport::GateHoldingRequest cancelled;
    cancelled.requestCancellation();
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
            // The navigation the reference capture acquired on the window as it stood.
            ASSERT_TRUE(p.presentationBinding->navigationBaseline);
            ASSERT_TRUE(p.presentationBinding->navigationBaseline->navigation);
            const auto& baseline = *p.presentationBinding->navigationBaseline->navigation;
            EXPECT_EQ(baseline.window, p.presentationBinding->window);
            EXPECT_EQ(baseline.title, "Demo - Tracks");
            EXPECT_FALSE(baseline.effects.navigationPerformed) << "never asked to change anything";
        }
    }
}

TEST(FreshPopulationCensus, ACancelledReadRestoresItsOwnersAndKeepsTheirEffects) {
    const std::vector<Domain> domains{Domain::tracks, Domain::strips, Domain::hierarchy};
    const auto reads = titleReads(domains, true);
    ASSERT_GT(reads, 4u);
    CensusRig rig;
    const auto view = interfaceView(rig.model());
    // The client cancels the request half-way through the read.
    corvane::testsupport::GateHoldingRequest request;
    countTitleReads(rig, std::make_shared<std::size_t>(0), reads / 2, [&request] { request.requestCancellation(); });
    CapturedLog log(1);
    auto result = rig.acquire(domains, true);
    ASSERT_FALSE(result);
    const auto* failure = std::get_if<NavigationAcquisitionError>(&result.error());
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->cause, (std::variant<AcquisitionError, PopulationReadError>(AcquisitionError::cancelled)));
    EXPECT_TRUE(failure->effects.navigationPerformed) << "what the read changed reaches the caller";
    EXPECT_EQ(log.containing("Population acquisition failed: cancelled").size(), 1u);
    // Both restorations outlast the cancellation: stacks closed, hidden tracks hidden, Mixer hidden.
    EXPECT_EQ(interfaceView(rig.model()), view);
    EXPECT_EQ(failure->effects.restoration, "restored");
}

TEST(FreshPopulationCensus, LogicProQuittingMidReadTakesTheFailurePath) {
    const std::vector<Domain> domains{Domain::tracks, Domain::strips, Domain::hierarchy};
    const auto reads = titleReads(domains, true);
    CensusRig rig;
    ASSERT_TRUE(simlogic::armPerturbation(
        *rig.sim.host, {"main", "AXTitle", static_cast<int>(reads / 2), simlogic::Perturbation::Kind::quitting, ""}));
    CapturedLog log(1);
    auto result = rig.acquire(domains, true);
    EXPECT_FALSE(rig.sim.app().running());
    // What was read cannot stand; the owners were asked to restore and what they changed is kept.
    ASSERT_FALSE(result);
    const auto* failure = std::get_if<NavigationAcquisitionError>(&result.error());
    ASSERT_NE(failure, nullptr);
    const auto* cause = std::get_if<PopulationReadError>(&failure->cause);
    ASSERT_NE(cause, nullptr);
    EXPECT_EQ(cause->message, "Logic Pro quit during the population read.");
    EXPECT_TRUE(failure->effects.navigationPerformed);
    EXPECT_NE(failure->effects.restoration, "restored") << "nothing is left to prove a restoration on";
    EXPECT_EQ(log.containing("Population acquisition failed: Logic Pro quit during the population read.").size(), 1u);
    EXPECT_EQ(rig.poller.withCache([](StateCache::Isolated& c) { return c.tracks.size(); }), 0u);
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

namespace {

// The held-association scene with everything on show: hidden tracks shown, every strip type in the
// Mixer, no track stack; the read can associate tracks and strips as the identity read saw them.
void censusEverythingShown(simlogic::Model& m) {
    m.ui.hiddenTracksShown = true;
    m.mixer.presentation.filters["aux"] = true;
}

} // namespace

// With the whole project on show, the held association's selection walk pairs every header with its
// strip at once; the pairs stand only because a re-read still shows the same tracks and strips.
TEST(FreshPopulationCensus, AWholeProjectOnShowIsAssociatedThroughTheHeldSelection) {
    CensusRig rig(censusEverythingShown, assoctest::heldScene());
    const auto before = rig.dump();
    const auto view = interfaceView(rig.model());
    auto capture = rig.acquire({Domain::tracks, Domain::strips, Domain::associations, Domain::hierarchy}, true);
    ASSERT_TRUE(capture);
    ASSERT_TRUE(capture->freshPopulation);
    const auto& p = *capture->freshPopulation;
    EXPECT_TRUE(p.stable) << p.uiEffects.reason.value_or("-");
    ASSERT_TRUE(p.tracks);
    EXPECT_EQ(names(p.tracks), (std::vector<std::string>{"Bass", "Keys", "Room", "Drums", "Lead"}));
    EXPECT_EQ(p.selectionAssociations.size(), p.tracks->size()) << "one pair per track";
    for (const auto& pair : p.selectionAssociations) EXPECT_TRUE(pairHeldOnceIn(pair, p));
    EXPECT_TRUE(p.associationReadbackBoundary) << "the boundary is taken again once the pairs are proven";
    EXPECT_TRUE(p.uiEffects.navigationPerformed) << "headers were selected";
    EXPECT_EQ(p.uiEffects.restoration, "restored");
    EXPECT_EQ(interfaceView(rig.model()), view) << "selection and focus back where they were";
    EXPECT_EQ(rig.dump(), before);
}
