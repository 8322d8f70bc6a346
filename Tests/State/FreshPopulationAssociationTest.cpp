// Associations and routing in the fresh population read, as the state poller's acquisition runs
// it over the simulated Logic Pro on virtual time: tracks paired with their strips through the held
// selection and kept only when a verification read agrees; routing read through each strip's own
// pop-up by a scripted verified read, kept only when a re-read shows nothing moved.

#include <atomic>

#include <gtest/gtest.h>

#include "Corvane/Accessibility/Mixer/Routing/InputAssignmentLabels.hpp"
#include "FreshPopulationFixture.hpp"
#include "SelectionAssociation/HeldSceneFixture.hpp"

using namespace corvane;
using namespace corvane::testing;
using namespace corvane::testing::freshcensus;
using namespace SessionPopulationObservation;
using AC = AccessibilityChannel;

namespace {

std::uint64_t associationTrackId(const simlogic::Model& m, const std::string& name) {
    for (const auto& t : m.tracks)
        if (t.name == name) return t.id;
    ADD_FAILURE() << "no track " << name;
    return 0;
}

const std::vector<Domain> kAssociationDomains{Domain::tracks, Domain::strips, Domain::associations};

// A census rig whose verified routing pop-up read is the test's.
struct RoutingRig : CensusRig {
    using Script = std::function<AC::CheckedOutputReading(const AC::RoutingPopupRead&, int call)>;
    std::shared_ptr<int> calls = std::make_shared<int>(0);

    RoutingRig(const std::function<void(simlogic::Model&)>& scene, Script script) : CensusRig(scene) {
        auto runtime = poller.channel->runtime();
        if (script)
            runtime.checkedRoutingPopup = [script, calls = calls](const AC::RoutingPopupRead& read)
                -> std::expected<AC::CheckedOutputReading, PopulationReadError> { return script(read, ++*calls); };
        poller.channel = std::make_shared<AccessibilityChannel>(runtime);
        auto pollerRuntime = poller.pollerRuntime();
        pollerRuntime.projectFileReader = LogicProjectFileReader::Runtime::live([] { return std::nullopt; });
        poller.poller = std::make_unique<StatePoller>(poller.channel, poller.cache, pollerRuntime, nullptr);
    }
};

// The Mixer on show with every strip's input on a bus, so each strip has an input and an output to
// prove.
void routingScene(simlogic::Model& m) {
    m.windows.mixer = true;
    for (const auto& t : m.tracks) m.mixer.routing[t.id].input = "Bus " + std::to_string(t.id + 10);
}

AC::CheckedOutputReading routingClosedReading(const AC::RoutingPopupRead& read) {
    AC::CheckedOutputReading reading;
    reading.result = R"({"navigation_attempted":true,"popup_menu_state":"closed","focus_restoration":"restored"})";
    if (read.isInput) reading.inputAssignment = InputAssignment::bus(20);
    else reading.assignment = OutputAssignment::busNumber(30);
    return reading;
}

} // namespace

TEST(FreshPopulationAssociations, EveryTrackIsPairedWithItsStripAndTheInterfacePutBack) {
    CensusRig rig(associationCaptureScene, assoctest::heldScene());
    const auto before = rig.dump();
    const auto view = interfaceView(rig.model());
    auto capture = rig.acquire(kAssociationDomains, true);
    ASSERT_TRUE(capture);
    ASSERT_TRUE(capture->freshPopulation);
    const auto& p = *capture->freshPopulation;
    EXPECT_TRUE(p.stable) << p.uiEffects.reason.value_or("-");
    ASSERT_TRUE(p.strips);
    EXPECT_EQ(p.selectionAssociations.size(), p.strips->size()) << "one pair per track that has a strip";
    for (const auto& pair : p.selectionAssociations) EXPECT_TRUE(pairHeldOnceIn(pair, p));
    EXPECT_TRUE(p.associationReadbackBoundary);
    EXPECT_TRUE(p.uiEffects.navigationPerformed);
    EXPECT_EQ(p.uiEffects.restoration, "restored");
    EXPECT_EQ(interfaceView(rig.model()), view) << "selection, focus and Mixer as they were";
    EXPECT_EQ(rig.dump(), before);
}

// Another hand changes the project just as a header selection lands: what was paired cannot be
// trusted, so nothing is kept and the population says it moved.
TEST(FreshPopulationAssociations, AChangeRightAfterASelectionDropsTheAssociations) {
    using Kind = simlogic::SelectionLandingChange::Kind;
    for (auto kind : {Kind::stripReplaced, Kind::trackRenamed, Kind::volumeMoved}) {
        CensusRig rig(
            [kind](simlogic::Model& m) {
                associationCaptureScene(m);
                m.mixer.selectionFollow.landingChange =
                    simlogic::SelectionLandingChange{kind, associationTrackId(m, "Drums"), 1, "Renamed"};
            },
            assoctest::heldScene());
        auto capture = rig.acquire(kAssociationDomains, true);
        ASSERT_TRUE(capture) << static_cast<int>(kind);
        ASSERT_TRUE(capture->freshPopulation);
        const auto& p = *capture->freshPopulation;
        EXPECT_TRUE(rig.model().mixer.selectionFollow.landingChanged) << static_cast<int>(kind);
        EXPECT_TRUE(p.selectionAssociations.empty()) << static_cast<int>(kind);
        EXPECT_FALSE(p.stable) << static_cast<int>(kind);
        EXPECT_TRUE(p.uiEffects.reason) << static_cast<int>(kind);
    }
}

// A header selection Logic Pro answers and ignores pairs nothing and records no change.
TEST(FreshPopulationAssociations, AnIgnoredHeaderSelectionPairsNothing) {
    CensusRig rig(
        [](simlogic::Model& m) {
            associationCaptureScene(m);
            m.mixer.selectionFollow.enabled = true;
            m.mixer.selectionFollow.railFault = simlogic::RailSelectionFault::ignored;
        },
        assoctest::heldScene());
    const auto view = interfaceView(rig.model());
    auto capture = rig.acquire(kAssociationDomains, true);
    ASSERT_TRUE(capture);
    ASSERT_TRUE(capture->freshPopulation);
    const auto& p = *capture->freshPopulation;
    EXPECT_TRUE(p.selectionAssociations.empty());
    const auto& e = p.uiEffects;
    EXPECT_TRUE(std::find(e.attempted.begin(), e.attempted.end(), "track_selection") != e.attempted.end());
    EXPECT_TRUE(e.changed.empty()) << "nothing changed, so nothing to put back";
    EXPECT_EQ(e.reason, "association_selection_unverified");
    EXPECT_FALSE(p.stable);
    EXPECT_EQ(interfaceView(rig.model()), view);
}

// With no association to hold (two headers selected), the stacks the read opened could only be
// paired through a renewed association; it cannot be proven here, so nothing is paired.
TEST(FreshPopulationAssociations, WithoutAHeldAssociationARenewalMustProveItself) {
    CensusRig rig;
    rig.mutate([](simlogic::Model& m) {
        m.windows.mixer = true;
        m.tracks.at(0).selected = true;
        m.tracks.at(1).selected = true;
    });
    const auto before = rig.dump();
    const auto view = interfaceView(rig.model());
    auto capture = rig.acquire({Domain::tracks, Domain::strips, Domain::associations, Domain::hierarchy}, true);
    ASSERT_TRUE(capture);
    ASSERT_TRUE(capture->freshPopulation);
    const auto& p = *capture->freshPopulation;
    EXPECT_TRUE(p.selectionAssociations.empty());
    EXPECT_TRUE(p.hasCapturedTrackExposure) << "stacks were opened";
    EXPECT_EQ(p.uiEffects.restoration, "restored");
    EXPECT_EQ(interfaceView(rig.model()), view);
    EXPECT_EQ(rig.dump(), before);
}

// No association can be held (focus rests on the selected stack header's name field, not on a
// strip), so the read opens the closed stack first; the tracks it revealed are then paired through an
// association renewed on that same header focus, and the Mixer navigation anchored on it confirms the
// selection. Everything is put back.
TEST(FreshPopulationAssociations, AStackOpenedWithoutAHeldAssociationIsPairedThroughARenewal) {
    CensusRig rig;
    rig.mutate([](simlogic::Model& m) {
        m.windows.mixer = true;
        m.mixer.area = simlogic::MixerAreaForm::labelled; // the Mixer lists the strip selection
        m.mixer.presentation.shown = true;                // and shows every strip type
        m.ui.hiddenTracksShown = true; // no hidden-track view to change, only the stack to open
        for (auto& t : m.tracks) t.selected = t.name == "Strings";
        m.trackStacks.focusedKey = "track/" + std::to_string(associationTrackId(m, "Strings")) + "/name";
    });
    const auto before = rig.dump();
    const auto view = interfaceView(rig.model());
    auto capture = rig.acquire({Domain::tracks, Domain::strips, Domain::associations, Domain::hierarchy}, true);
    ASSERT_TRUE(capture);
    ASSERT_TRUE(capture->freshPopulation);
    const auto& p = *capture->freshPopulation;
    EXPECT_TRUE(p.stable) << p.uiEffects.reason.value_or("-");
    EXPECT_TRUE(p.hasCapturedTrackExposure) << "the stack was opened";
    ASSERT_TRUE(p.tracks);
    EXPECT_EQ(names(p.tracks),
              (std::vector<std::string>{"Bass", "Keys", "Drums", "Strings", "Violins", "Cellos", "Guide Vocal"}));
    EXPECT_EQ(p.selectionAssociations.size(), p.tracks->size()) << "the revealed tracks are paired too";
    for (const auto& pair : p.selectionAssociations) EXPECT_TRUE(pairHeldOnceIn(pair, p));
    EXPECT_TRUE(p.ownedMixerSelectedPopulation) << "the Mixer navigation anchored on the renewal read the selection";
    EXPECT_FALSE(p.disclosureExposures.empty());
    const auto& changed = p.uiEffects.changed;
    for (const char* change : {"stack_disclosure", "track_selection", "mixer_selection"})
        EXPECT_NE(std::find(changed.begin(), changed.end(), change), changed.end()) << change;
    EXPECT_EQ(p.uiEffects.restoration, "restored");
    EXPECT_EQ(interfaceView(rig.model()), view);
    EXPECT_EQ(rig.dump(), before);
}

TEST(FreshPopulationRoutingCensus, CheckedInputsAndOutputsAreKeptOnAStableReread) {
    RoutingRig rig(routingScene, [](const AC::RoutingPopupRead& read, int) { return routingClosedReading(read); });
    const auto before = rig.dump();
    auto capture = rig.acquire({Domain::strips, Domain::routing}, true);
    ASSERT_TRUE(capture);
    ASSERT_TRUE(capture->freshPopulation);
    const auto& p = *capture->freshPopulation;
    EXPECT_TRUE(p.stable) << p.uiEffects.reason.value_or("-");
    ASSERT_TRUE(p.strips);
    ASSERT_FALSE(p.strips->empty());
    EXPECT_EQ(p.checkedOutputs.size(), p.strips->size());
    EXPECT_EQ(p.checkedInputs.size(), p.strips->size());
    EXPECT_EQ(*rig.calls, static_cast<int>(2 * p.strips->size()));
    for (const auto& o : p.checkedOutputs) EXPECT_EQ(o.assignment, OutputAssignment::busNumber(30));
    for (const auto& i : p.checkedInputs) EXPECT_EQ(i.assignment, InputAssignment::bus(20));
    EXPECT_TRUE(p.uiEffects.navigationPerformed);
    EXPECT_EQ(p.uiEffects.restoration, "restored");
    EXPECT_EQ(rig.dump(), before);
}

TEST(FreshPopulationRoutingCensus, AVolumeMovedBetweenTheReadsRefusesTheRouting) {
    RoutingRig* self = nullptr;
    RoutingRig rig(routingScene, [&self](const AC::RoutingPopupRead& read, int call) {
        if (call == 3) self->mutate([](simlogic::Model& m) { m.tracks.at(1).volume -= 4; });
        return routingClosedReading(read);
    });
    self = &rig;
    CapturedLog log(1);
    auto capture = rig.acquire({Domain::strips, Domain::routing}, true);
    ASSERT_TRUE(capture || std::holds_alternative<NavigationAcquisitionError>(capture.error()));
    const auto refusals = log.containing("Routing population refused: ");
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_NE(refusals[0].find("stable=true,values=false,owners=true,slots=true,rows="), std::string::npos)
        << refusals[0];
    EXPECT_NE(refusals[0].find(":volume"), std::string::npos) << refusals[0];
    if (capture) {
        ASSERT_TRUE(capture->freshPopulation);
        EXPECT_FALSE(capture->freshPopulation->stable);
        EXPECT_TRUE(capture->freshPopulation->checkedOutputs.empty());
    }
}

TEST(FreshPopulationRoutingCensus, APopupNotPutBackLowersThePopulation) {
    struct Case {
        const char* what;
        std::string result;
    };
    const std::vector<Case> cases{
        {"left open", R"({"navigation_attempted":true,"popup_menu_state":"open","focus_restoration":"restored"})"},
        {"not an object", R"("done")"},
    };
    for (const auto& c : cases) {
        RoutingRig rig(routingScene, [&](const AC::RoutingPopupRead& read, int) {
            auto reading = routingClosedReading(read);
            reading.result = c.result;
            return reading;
        });
        auto capture = rig.acquire({Domain::strips, Domain::routing}, true);
        ASSERT_TRUE(capture) << c.what;
        ASSERT_TRUE(capture->freshPopulation) << c.what;
        const auto& p = *capture->freshPopulation;
        EXPECT_FALSE(p.stable) << c.what;
        EXPECT_EQ(p.uiEffects.reason, "routing_popup_not_restored") << c.what;
        EXPECT_EQ(p.uiEffects.restoration, "partially_restored") << c.what;
        EXPECT_TRUE(p.checkedOutputs.empty()) << c.what;
        EXPECT_EQ(*rig.calls, 1) << c.what << ": the read ends at the first such pop-up";
    }
}

TEST(FreshPopulationRoutingCensus, TheProductionEngineReadsEachStripsPopupsAndPutsThemBack) {
    // Inputs on the two buses the simulated input pop-up offers, so each strip has both to prove.
    RoutingRig rig(
        [](simlogic::Model& m) {
            m.windows.mixer = true;
            for (const auto& t : m.tracks) m.mixer.routing[t.id].input = t.id % 2 ? "Bus 1" : "Bus 2";
        },
        {});
    const auto before = rig.dump();
    auto capture = rig.acquire({Domain::strips, Domain::routing}, true);
    ASSERT_TRUE(capture);
    ASSERT_TRUE(capture->freshPopulation);
    const auto& p = *capture->freshPopulation;
    EXPECT_TRUE(p.stable) << p.uiEffects.reason.value_or("-");
    ASSERT_TRUE(p.strips);
    ASSERT_FALSE(p.strips->empty());
    EXPECT_EQ(p.checkedOutputs.size(), p.strips->size());
    EXPECT_EQ(p.checkedInputs.size(), p.strips->size());
    // What each pop-up showed checked is the strip's own routing as the application holds it.
    const auto model = rig.model();
    for (const auto& strip : *p.strips) {
        ASSERT_TRUE(strip.physicalBinding);
        ASSERT_TRUE(strip.output);
        auto output = std::find_if(p.checkedOutputs.begin(), p.checkedOutputs.end(),
                                   [&](const auto& o) { return o.source == *strip.physicalBinding && !o.sendOrdinal; });
        ASSERT_NE(output, p.checkedOutputs.end());
        EXPECT_EQ(output->assignment, OutputAssignment::parseDisplayLabel(*strip.output));
        auto input = std::find_if(p.checkedInputs.begin(), p.checkedInputs.end(),
                                  [&](const auto& i) { return i.receiver == *strip.physicalBinding; });
        ASSERT_NE(input, p.checkedInputs.end());
        ASSERT_TRUE(strip.inputObservation && strip.inputObservation->source);
        EXPECT_EQ(input->assignment, parseBusNumberFromLabel(*strip.inputObservation->source));
    }
    EXPECT_TRUE(p.uiEffects.navigationPerformed);
    EXPECT_EQ(p.uiEffects.restoration, "restored");
    EXPECT_EQ(rig.dump(), before) << "reads change nothing";
}
