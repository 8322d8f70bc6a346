// The approved repair's Mixer visibility step on a simulated Logic Pro whose Mixer was hidden when the
// plan that shows it was drawn: which visibility the view custody allows in each state of the repair's
// ownership, the write itself and the ownership it records, the goal recheck the write asks before it
// presses, and the keyboard focus test that stops it.

#include "Platform/AX/AXElementTree.hpp"
#include "Sagas/TrackOrderRig.hpp"

namespace corvane::testing::trackorder {
namespace {

using json = nlohmann::json;

// Adds shortcuts to the Mixer goal repair: reading the simulated state, running the step, and
// putting the repair into states the tests need. Tests with rows that alter the application build
// a fresh one for each row, and check that `repair` was made before they use it.
struct MixerStepRepair : MixerGoalRepair {
    const AXLogicProElements::Runtime& logic() { return rig.census.logic; }
    simlogic::SimulatedLogicPro& app() { return rig.census.sim.app(); }
    bool shown() { return rig.census.model().windows.mixer; }
    std::size_t presses() { return rig.census.sim.host->tree()->callCount(platform::AXCall::performAction); }
    std::pair<json, bool> run(bool visible) {
        auto [text, isError] = repair->runMixerVisibilityStep(visible, logic());
        // The third argument switches off parse exceptions: text that is not JSON gives a
        // discarded value here, and not a throw inside this helper.
        return {json::parse(text, nullptr, false), isError};
    }
    std::shared_ptr<AccessibilityChannel::OwnedMixerObservationNavigation> navigation() {
        return repair->acquireVerificationMixerNavigation(logic(), true);
    }
    bool recheck(bool restoring, bool expectedVisible, const std::optional<AXElement>& expectedMixer) {
        auto held = navigation();
        if (!held) {
            ADD_FAILURE() << "no navigation";
            return false;
        }
        return repair->recheckGoalsForMixerVisibility(restoring, *held, repair->mixerTask->binding, logic(),
                                                      expectedVisible, expectedMixer);
    }
    // A name goal on Alpha's header whose reference the registry never issued.
    void addUnreadableNameGoal() {
        const auto& alpha = rig.capture->tracks.at(1);
        ASSERT_TRUE(alpha.physicalBinding);
        // The name is given twice unchanged and the binding is the captured one, so the reference
        // alone keeps this goal's evidence from being read.
        repair->nameGoals.push_back(ASR::NameGoal{TargetReference{"track-never-issued"}, std::nullopt, alpha.name,
                                                  alpha.name, *alpha.physicalBinding});
    }
    // The saga of the repair's key running, its cancellation asked for.
    void cancellationRequested() {
        EXPECT_EQ(rig.journal->begin(repair->plan).kind, SagaJournal::BeginResult::Case::started);
        rig.journal->requestCancellation(repair->plan.idempotencyKey);
    }
};

// Compared as a whole object, so an extra or missing field in the refusal fails as well as a
// changed one.
const json custodyRefusal = {{"error", "stale_target_reference"},
                             {"hint", "The retained view custody or conditional inverse is unavailable."},
                             {"state", "C"},
                             {"success", false},
                             {"write_attempted", false}};

TEST(ApprovedRepairMixerVisibility, TheViewCustodyFollowsTheRepairsOwnership) {
    MixerStepRepair m;
    ASSERT_TRUE(m.repair);
    const auto captured = m.repair->mixerTask->binding.mixer;
    // An element that is not the Mixer plays the owned one, so the element in the answer shows
    // whether the custody took it from the capture or from the repair's ownership.
    const AXElement owned = m.app().element("tracks/contents").value();
    using Custody = ASR::ApprovedRepair::MixerViewCustody;
    struct Row {
        const char* name;
        bool keeps;                          // the goal keeps the Mixer hidden
        bool ran;
        std::optional<bool> ownedVisibility; // with `owned` as the owned Mixer
        bool visible;
        std::optional<Custody> custody;      // none: refused
    };
    // The capture found the Mixer hidden, so a fresh repair whose goal changes that expects false
    // on the captured element, whichever visibility is asked. Once the repair owns the Mixer, the
    // expected state is the owned visibility on the owned element, and asking for hidden is the
    // inverse: owned true and visible false gives {true, true, owned}. A repair that ran and owns
    // nothing is refused, unless its goal keeps the Mixer hidden and hidden is asked.
    const std::vector<Row> rows = {
        {"fresh, the approved visibility", false, false, std::nullopt, true, Custody{false, false, captured}},
        {"fresh, the captured visibility", false, false, std::nullopt, false, Custody{false, false, captured}},
        {"ran without proof, goal changes: the approved visibility", false, true, std::nullopt, true, std::nullopt},
        {"ran without proof, goal changes: the captured visibility", false, true, std::nullopt, false, std::nullopt},
        {"goal keeps the visibility, fresh", true, false, std::nullopt, false, Custody{false, false, captured}},
        {"goal keeps the visibility, fresh: another visibility", true, false, std::nullopt, true, std::nullopt},
        {"goal keeps the visibility, ran without proof", true, true, std::nullopt, false, Custody{false, false, captured}},
        {"goal keeps the visibility, ran without proof: another", true, true, std::nullopt, true, std::nullopt},
        {"owned: the approved visibility again", false, true, true, true, Custody{false, true, owned}},
        {"owned: the inverse", false, true, true, false, Custody{true, true, owned}},
        {"owned hidden after the inverse: the inverse again", false, true, false, false, Custody{true, false, owned}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto& repair = *m.repair;
        repair.mixerTask->desired = !row.keeps;
        repair.ran = row.ran;
        repair.ownedVisibility = row.ownedVisibility;
        // One repair goes through the whole table, so the element the row before may have left is
        // cleared first.
        repair.ownedMixer.reset();
        if (row.ownedVisibility) repair.ownedMixer = owned;
        const auto custody = repair.mixerViewCustody(row.visible);
        ASSERT_EQ(custody.has_value(), row.custody.has_value());
        if (!custody) continue;
        EXPECT_EQ(custody->inverse, row.custody->inverse);
        EXPECT_EQ(custody->expectedCurrent, row.custody->expectedCurrent);
        EXPECT_EQ(custody->element, row.custody->element);
    }
}

TEST(ApprovedRepairMixerVisibility, TheStepShowsTheMixerOwnsItAndRestoresItOnce) {
    MixerStepRepair m;
    ASSERT_TRUE(m.repair);
    ASSERT_FALSE(m.shown());

    auto [shown, shownError] = m.run(true);
    EXPECT_FALSE(shownError) << shown.dump();
    EXPECT_EQ(shown["state"], "A") << shown.dump();
    EXPECT_EQ(shown["before_visible"], false);
    EXPECT_EQ(shown["after_visible"], true);
    EXPECT_TRUE(m.shown());
    EXPECT_TRUE(m.repair->ran);
    // Recorded because the write proved itself; without it the inverse below would be refused, as
    // ran is already true.
    EXPECT_EQ(m.repair->ownedVisibility, std::optional(true));
    EXPECT_EQ(m.repair->ownedMixer, m.app().element("mixer")) << "the Mixer the write revealed and read back";

    // The compensation: the owned visibility is the one the inverse expects before it presses.
    auto [hidden, hiddenError] = m.run(false);
    EXPECT_FALSE(hiddenError) << hidden.dump();
    EXPECT_EQ(hidden["state"], "A") << hidden.dump();
    EXPECT_FALSE(m.shown());
    // The ownership is kept with the value false and not cleared. That is what still allows the
    // inverse to be asked a second time below.
    EXPECT_EQ(m.repair->ownedVisibility, std::optional(false));

    // Asked again, the inverse finds the Mixer already hidden and presses nothing.
    const auto presses = m.presses();
    auto [again, againError] = m.run(false);
    EXPECT_FALSE(againError) << again.dump();
    EXPECT_EQ(again["write_attempted"], false) << again.dump();
    EXPECT_EQ(m.presses(), presses);
    EXPECT_FALSE(m.shown());
}

TEST(ApprovedRepairMixerVisibility, RefusalsPressNothingAndLeaveTheRepairAsItWas) {
    struct Row {
        const char* name;
        std::function<void(MixerStepRepair&)> bend;
        bool visible;
        std::optional<json> body; // the exact answer; none: a refusal of the write itself
        // True in the last row although nothing was pressed: the step marks the repair as run once
        // it has handed over to the write, even if the write refuses. In the two rows that set it
        // beforehand it just stays.
        bool ranAfter;
    };
    const json noGoal = {{"error", "unsupported_state"}, {"state", "C"}, {"success", false},
                         {"write_attempted", false}};
    const std::vector<Row> rows = {
        {"no Mixer goal", [](MixerStepRepair& m) { m.repair->mixerTask.reset(); }, true, noGoal, false},
        {"a first write that proved nothing, then the approved visibility",
         [](MixerStepRepair& m) { m.repair->ran = true; }, true, custodyRefusal, true},
        {"a first write that proved nothing, then the inverse", [](MixerStepRepair& m) { m.repair->ran = true; },
         false, custodyRefusal, true},
        {"a goal that keeps the Mixer hidden asked to show it",
         [](MixerStepRepair& m) { m.repair->mixerTask->desired = false; }, true, custodyRefusal, false},
        {"the project reopened: no navigation", [](MixerStepRepair& m) { m.rig.registry->advanceProjectEpoch(); }, true,
         custodyRefusal, false},
        {"focus in a track name field: no navigation", [](MixerStepRepair& m) { m.app().editTrackName("Alpha"); }, true,
         custodyRefusal, false},
        {"the Mixer shown since the capture: the write refuses before it presses",
         [](MixerStepRepair& m) { m.app().mutate([](simlogic::Model& model) { model.windows.mixer = true; }); }, true,
         std::nullopt, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MixerStepRepair m;
        ASSERT_TRUE(m.repair);
        row.bend(m);
        // Read after the bend, because the last row's bend shows the Mixer itself; the step must
        // leave whatever it found.
        const bool shownBefore = m.shown();
        const auto presses = m.presses();
        auto [body, isError] = m.run(row.visible);
        EXPECT_TRUE(isError) << body.dump();
        if (row.body) {
            EXPECT_EQ(body, *row.body);
        } else {
            // The custody still expects a hidden Mixer, as at the capture, and finds it shown. The
            // refusal comes even though the Mixer already has the visibility that was asked for,
            // since the repair did not put it there.
            EXPECT_EQ(body["navigation_reason"], "approved_view_before_changed") << body.dump();
            EXPECT_EQ(body["write_attempted"], false);
        }
        EXPECT_EQ(m.presses(), presses);
        EXPECT_EQ(m.shown(), shownBefore);
        EXPECT_EQ(m.repair->ran, row.ranAfter);
        EXPECT_FALSE(m.repair->ownedVisibility);
    }
}

TEST(ApprovedRepairMixerVisibility, AGoalThatKeepsTheVisibilityPressesNothingAndOwnsNothing) {
    MixerStepRepair m;
    ASSERT_TRUE(m.repair);
    m.repair->mixerTask->desired = false;
    const auto presses = m.presses();
    // The second call comes with ran already true and nothing owned. For a goal that changes the
    // visibility that state is refused; here it must be answered as the first call was.
    for (int call = 1; call <= 2; ++call) {
        SCOPED_TRACE(call);
        auto [body, isError] = m.run(false);
        EXPECT_FALSE(isError) << body.dump();
        EXPECT_EQ(body["state"], "A") << body.dump();
        EXPECT_EQ(body["write_attempted"], false);
        EXPECT_TRUE(m.repair->ran);
        EXPECT_FALSE(m.repair->ownedVisibility) << "nothing the repair did left the Mixer hidden";
    }
    EXPECT_EQ(m.presses(), presses);
    EXPECT_FALSE(m.shown());
}

// Counts the reads of the main window's children; `atRead` runs once, on the read it names.
struct WindowReads {
    std::shared_ptr<int> reads = std::make_shared<int>(0);
    WindowReads(MixerStepRepair& m, int atRead = 0, std::function<void()> then = {}) {
        auto tree = m.rig.census.sim.host->tree();
        const auto window = m.app().element("main").value();
        // The handler is stored in the tree, so a strong pointer in it would keep the tree alive
        // for ever.
        std::weak_ptr<platform::AXElementTree> weak = tree;
        tree->setReadHandler(window, "AXChildren",
                             [weak, window, reads = reads, atRead, then]()
                                 -> std::expected<platform::AXValue, platform::AXError> {
                                 // The count goes up before the comparison, so the first read is
                                 // number 1 and the default 0 matches none. The callback runs
                                 // before the value is fetched, so the read it is tied to already
                                 // returns the changed window.
                                 if (++*reads == atRead && then) then();
                                 auto t = weak.lock();
                                 auto value = t ? t->peek(window, "AXChildren") : std::nullopt;
                                 if (!value) return std::unexpected(platform::AXError::noValue);
                                 return *value;
                             });
    }
};

TEST(ApprovedRepairMixerVisibility, AShownMixerThatDoesNotReadBackAsTheRevealedOneIsNotOwned) {
    // How many times the write alone reads the window: the same write as the step's, on its own.
    int writeReads = 0;
    {
        // A world of its own, so the write that is counted here leaves no trace in the one used
        // below.
        MixerStepRepair m;
        ASSERT_TRUE(m.repair);
        WindowReads counted(m);
        const auto custody = m.repair->mixerViewCustody(true);
        auto held = m.navigation();
        ASSERT_TRUE(custody && held);
        auto& repair = *m.repair;
        const auto binding = repair.mixerTask->binding;
        // Calls the write with the custody, recheck and focus test that the step uses, but without
        // the record the step makes afterwards. The count therefore covers the reads up to the end
        // of the write and no read-back.
        auto [text, isError] = held->setMixerVisibility(
            true, custody->expectedCurrent, custody->element,
            [&] {
                return repair.recheckGoalsForMixerVisibility(false, *held, binding, m.logic(), custody->expectedCurrent,
                                                             custody->element);
            },
            [&] { return repair.keyboardFocusBlocksAction(m.logic()); });
        ASSERT_FALSE(isError) << text;
        ASSERT_TRUE(m.shown());
        writeReads = *counted.reads;
    }
    // The Mixer's area takes a new identity right after the write: the read-back finds another
    // element than the one the write revealed.
    MixerStepRepair m;
    ASSERT_TRUE(m.repair);
    // If the write run alone took 7 reads, the area is replaced on read 8, the first one of the
    // step's own read-back. This relies on both runs reading the window equally often up to that
    // point, so a read added to one of them moves the swap.
    WindowReads replaced(m, writeReads + 1, [&m] { m.app().replace("mixer"); });
    auto [shown, shownError] = m.run(true);
    // Losing the read-back is no error of the step: the Mixer was shown and the answer says so,
    // but the repair takes no ownership.
    EXPECT_FALSE(shownError) << shown.dump();
    EXPECT_EQ(shown["state"], "A") << shown.dump();
    // Guards the test's premise; had the step not read the window again, the swap would never have
    // happened.
    EXPECT_GT(*replaced.reads, writeReads) << "the record read the window again";
    EXPECT_TRUE(m.shown());
    EXPECT_TRUE(m.repair->ran);
    EXPECT_FALSE(m.repair->ownedVisibility);
    EXPECT_FALSE(m.repair->ownedMixer);

    // Nothing owned, so the inverse that would hide it again is refused.
    const auto presses = m.presses();
    // ran is true and nothing is owned, which is the state mixerViewCustody refuses, so the Mixer
    // stays shown.
    auto [inverse, inverseError] = m.run(false);
    EXPECT_TRUE(inverseError);
    EXPECT_EQ(inverse, custodyRefusal);
    EXPECT_EQ(m.presses(), presses);
    EXPECT_TRUE(m.shown());
}

TEST(ApprovedRepairMixerVisibility, TheRecheckProvesTheMixerAsTheStepExpectsIt) {
    struct Row {
        const char* name;
        std::function<void(MixerStepRepair&)> bend;
        bool restoring;
        bool expectedVisible;
        bool withMixer; // the expected Mixer is the shown Mixer's area
        bool holds;
    };
    const auto show = [](MixerStepRepair& m) {
        m.app().mutate([](simlogic::Model& model) { model.windows.mixer = true; });
    };
    // Restoring lifts two of the stops: a cancellation asked of the saga and a name goal that does
    // not read. A cancelled request still stops it, as the last row shows. For a shown Mixer the
    // visibility alone is not enough; the element has to be the expected one, while for a hidden
    // one no element is needed.
    const std::vector<Row> rows = {
        {"hidden as expected, any Mixer element", {}, false, false, false, true},
        {"hidden while shown is expected", {}, false, true, false, false},
        {"shown on the expected Mixer", show, false, true, true, true},
        {"shown without an expected Mixer", show, false, true, false, false},
        {"shown while hidden is expected", show, false, false, false, false},
        {"a cancellation asked for", [](MixerStepRepair& m) { m.cancellationRequested(); }, false, false, false, false},
        {"a cancellation asked for, restoring", [](MixerStepRepair& m) { m.cancellationRequested(); }, true, false, false,
         true},
        {"a name goal whose evidence does not read",
         [](MixerStepRepair& m) { m.addUnreadableNameGoal(); }, false, false, false, false},
        {"a name goal whose evidence does not read, restoring",
         [](MixerStepRepair& m) { m.addUnreadableNameGoal(); }, true, false, false, true},
        {"the sort's order holds", [](MixerStepRepair& m) { m.addSortTask(); }, false, false, false, true},
        {"the sort applied and its order not shown",
         [](MixerStepRepair& m) {
             m.addSortTask();
             // Sets the flags of a finished sort without moving a track, so the order the recheck
             // looks for is not the one on screen.
             m.repair->sortAttempted = m.repair->sortApplied = true;
         },
         false, false, false, false},
        {"Logic Pro playing",
         [](MixerStepRepair& m) { m.app().mutate([](simlogic::Model& model) { model.transport.playing = true; }); },
         false, false, false, false},
        {"the request cancelled", [](MixerStepRepair& m) { m.rig.census.request.requestCancellation(); }, true, false,
         false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MixerStepRepair m;
        ASSERT_TRUE(m.repair);
        // Acquired before the bend, so that a row's refusal comes from the recheck and not from a
        // navigation that could no longer be had.
        auto held = m.navigation();
        ASSERT_TRUE(held);
        // Rows written with {} hold an empty function, and calling one would throw.
        if (row.bend) row.bend(m);
        std::optional<AXElement> expected;
        if (row.withMixer) expected = m.app().element("mixer");
        const auto writes = m.rig.census.writes();
        EXPECT_EQ(m.repair->recheckGoalsForMixerVisibility(row.restoring, *held, m.repair->mixerTask->binding, m.logic(),
                                                           row.expectedVisible, expected),
                  row.holds);
        EXPECT_EQ(m.rig.census.writes(), writes) << "the recheck only reads";
    }
}

TEST(ApprovedRepairMixerVisibility, WithoutASortTaskTheRecheckAnswersAfterTheMixerObservation) {
    // A cancellation asked for while the recheck reads the transport, after the Mixer census: without
    // a sort task nothing checks custody again; with one, the second custody check sees it.
    for (const bool sort : {false, true}) {
        SCOPED_TRACE(sort ? "with a sort task" : "without a sort task");
        MixerStepRepair m;
        ASSERT_TRUE(m.repair);
        if (sort) m.addSortTask();
        auto held = m.navigation();
        ASSERT_TRUE(held);
        EXPECT_EQ(m.rig.journal->begin(m.repair->plan).kind, SagaJournal::BeginResult::Case::started);
        auto tree = m.rig.census.sim.host->tree();
        const auto play = m.app().element("controlbar/play");
        ASSERT_TRUE(play);
        auto journal = m.rig.journal;
        const std::string key = m.repair->plan.idempotencyKey;
        const platform::AXElement element = *play;
        std::weak_ptr<platform::AXElementTree> weak = tree;
        auto reads = std::make_shared<int>(0);
        tree->setReadHandler(element, "AXValue", [weak, element, journal, key, reads]()
                                                     -> std::expected<platform::AXValue, platform::AXError> {
            // Asks on the first read alone. The cancellation thus falls after the recheck's first
            // custody check, which has already passed, and a later custody check sees it.
            if (++*reads == 1) journal->requestCancellation(key);
            auto t = weak.lock();
            auto value = t ? t->peek(element, "AXValue") : std::nullopt;
            if (!value) return std::unexpected(platform::AXError::noValue);
            return *value;
        });
        // Without a sort task the late cancellation goes unnoticed and the recheck answers true;
        // with one it answers false. Compare the earlier table, where a cancellation asked for
        // before the call stops it even without a sort.
        EXPECT_EQ(m.repair->recheckGoalsForMixerVisibility(false, *held, m.repair->mixerTask->binding, m.logic(), false,
                                                           std::nullopt),
                  !sort);
        // Without a read of the transport the cancellation would never have been asked for, and
        // the case without a sort task would pass for the wrong reason.
        EXPECT_EQ(*reads >= 1, true) << "the transport was read";
    }
}

TEST(ApprovedRepairMixerVisibility, TheKeyboardFocusTestStopsOnTextEditingAndOnWhatItCannotRead) {
    struct Row {
        const char* name;
        std::function<void(MixerStepRepair&)> bend;
        bool blocks;
    };
    // The two unreadable cases differ: when the focused element itself cannot be read the test
    // blocks, but an element that reads and has no readable role does not count as text editing.
    const std::vector<Row> rows = {
        {"focus where the capture left it", {}, false},
        {"focus in a track name field", [](MixerStepRepair& m) { m.app().editTrackName("Alpha"); }, true},
        {"no Mixer goal", [](MixerStepRepair& m) { m.repair->mixerTask.reset(); }, true},
        {"no application element recorded", [](MixerStepRepair& m) { m.repair->mixerTask->binding.app.reset(); }, true},
        {"the request cancelled", [](MixerStepRepair& m) { m.rig.census.request.requestCancellation(); }, true},
        {"the focused element does not read",
         [](MixerStepRepair& m) {
             m.rig.census.sim.host->tree()->forceStatus(
                 {platform::AXCall::copyAttributeValue, *m.repair->mixerTask->binding.app, "AXFocusedUIElement",
                  platform::AXError::cannotComplete, std::nullopt});
         },
         true},
        {"the focused element's role does not read",
         [](MixerStepRepair& m) {
             m.rig.census.sim.host->tree()->forceStatus({platform::AXCall::copyAttributeValue,
                                                         *m.repair->mixerTask->binding.focus, "AXRole",
                                                         platform::AXError::cannotComplete, std::nullopt});
         },
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MixerStepRepair m;
        ASSERT_TRUE(m.repair);
        // The last row dereferences the recorded focus when it forces the failure, so a capture
        // without one must stop here.
        ASSERT_TRUE(m.repair->mixerTask->binding.focus);
        if (row.bend) row.bend(m);
        EXPECT_EQ(m.repair->keyboardFocusBlocksAction(m.logic()), row.blocks);
    }
}

} // namespace
} // namespace corvane::testing::trackorder
