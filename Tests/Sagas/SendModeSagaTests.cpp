// The send mode saga adapter: which plans build it and which steps it owns, the observations it
// keeps, and whole saga runs on the simulated Logic Pro through the production executor: Post Fader
// to Pre Fader and to Post Pan completed and, cancelled during the step, put back; a mode item
// Logic Pro ignores; before-states it refuses to prove; hand edits before the inverse; and each
// direction written at most once.

#include "Corvane/Accessibility/Mixer/Routing/MixerRoutingValues.hpp"
#include "Sagas/SendLevelSagaRig.hpp"
#include "Support/GateHoldingRequest.hpp"

#include <gtest/gtest.h>

namespace corvane::sendsagatest::modetest {
namespace {

using Adapter = SendModeSagaAdapter;
using Observation = Adapter::Observation;
using Mode = AccessibilityChannel::SendMode;
using ModeState = AccessibilityChannel::SendModeState;

// Binds the shared adapter run to the send mode adapter through two member pointers: the route
// call that holds the adapter and the executor member for send mode. The tests then read
// run.adapter for its flags, run.executor for the steps executed and run.mixer.calls for the
// forward writes.
struct ModeRun : SendAdapterRun<Adapter> {
    ModeRun(SendSagaSession& s, const SagaPlan& plan)
        : SendAdapterRun(s, plan, &SagaStepRoutes::holdSendModeAdapter, &ProductionSagaStepExecutor::sendMode) {}
};

// A published change on `pair`'s strip and track, to Bus 4.
Observation modeChange(const Pair& pair, Mode before, Mode after) {
    // The same pair fills both leading slots, so a case that alters one half of it alters both
    // copies. Both mode states start with the independent-pan flag off and no other checked items,
    // which makes a change and its swapped twin exact reverses of each other.
    Observation o{pair, pair, std::nullopt, {}, {}, {}, {}, OutputAssignment::busNumber(4),
                  ModeState{before, false, {}}, ModeState{after, false, {}}, nullptr};
    // Matches the ordinal the steps in these tests ask for, and is where compensationParams gets
    // its "1".
    o.control.ordinal = 1;
    return o;
}

// ---- Plans and ownership ----

TEST(SendModeSagaOwnership, OnlyTheRecognisedPlanBuildsAnAdapterAndTheInverseIsOwnedOnceTheChangeIsHeld) {
    const auto forward = sendModeStep("mix_1", 1, "post_pan");
    // Copies the forward step and replaces the mode alone, so target and expected_current stay
    // those of the forward step. The ownership cases below depend on that.
    auto withMode = [&](json mode) {
        auto s = forward;
        s.params["mode"] = std::move(mode);
        return s;
    };
    // Two steps, even identical ones, build no adapter. Neither does a step that asks for Post
    // Fader, the mode the adapter expects to start from.
    EXPECT_FALSE(Adapter::initForPlan(SagaPlan{{forward, forward}, "k", std::nullopt, std::nullopt}));
    EXPECT_FALSE(Adapter::initForPlan(sendSagaPlan(withMode("post_fader"))));
    EXPECT_TRUE(Adapter::initForPlan(sendSagaPlan(withMode("pre_fader"))));
    auto adapter = Adapter::initForPlan(sendSagaPlan(forward));
    ASSERT_TRUE(adapter);
    EXPECT_FALSE(adapter->pair || adapter->effect || adapter->restored || adapter->attempted || adapter->inverseConsumed);

    // The inverse step keeps the forward step's expected_current; one that names post_pan there is
    // refused. The parameters sent for the reversal are a different set, built by
    // compensationParams, and those do name the changed mode.
    auto inverse = withMode("post_fader");
    auto otherTarget = inverse;
    otherTarget.targetRef = TargetReference{"mix_2"};
    auto otherExpected = inverse;
    otherExpected.params["expected_current"] = "post_pan";
    // Each step is put to the same adapter twice, before and after it holds an effect, so one
    // table shows which answers the effect alone changes.
    struct Case {
        const char* name;
        SagaStep step;
        bool beforeEffect;
        bool afterEffect;
    };
    const std::vector<Case> cases{
        {"the forward step", forward, true, true},
        {"the inverse the saga builds", inverse, false, true},
        {"the inverse to Pre Fader", withMode("pre_fader"), false, false},
        {"the inverse of another target", otherTarget, false, false},
        {"the inverse with another expected_current", otherExpected, false, false},
    };
    for (const auto& c : cases) EXPECT_EQ(adapter->handlesStep(c.step), c.beforeEffect) << c.name;
    InputSagaRig rig(sendSagaScene());
    ASSERT_TRUE(rig.pair);
    // Setting the effect by hand takes the place of a forward write. With Post Fader to Post Pan
    // held, the step back to post_fader becomes owned, while one to pre_fader stays foreign
    // because it would not restore the earlier mode.
    adapter->effect = modeChange(*rig.pair, Mode::postFader, Mode::postPan);
    for (const auto& c : cases) EXPECT_EQ(adapter->handlesStep(c.step), c.afterEffect) << c.name;
}

// ---- The observers ----

TEST(SendModeSagaObservers, TheForwardObserverKeepsOnlyTheHeldStripsChangeFromPostFaderToTheAskedMode) {
    InputSagaRig rig(sendSagaScene());
    ASSERT_TRUE(rig.pair);
    auto bass = rig.sim.provenPair("Bass");
    ASSERT_TRUE(bass);
    // Swaps one half of the pair at a time, so a match on the strip alone or on the track alone
    // cannot pass for the held pair.
    Pair otherTrack = *rig.pair;
    otherTrack.track = bass->track;
    Pair otherStrip = *rig.pair;
    otherStrip.strip = bass->strip;
    struct Case {
        const char* name;
        Observation published;
        bool kept;
    };
    const std::vector<Case> cases{
        {"Post Fader to Post Pan on the held strip", modeChange(*rig.pair, Mode::postFader, Mode::postPan), true},
        {"Post Fader to Pre Fader where Post Pan was asked", modeChange(*rig.pair, Mode::postFader, Mode::preFader),
         false},
        {"Pre Fader to Post Pan", modeChange(*rig.pair, Mode::preFader, Mode::postPan), false},
        {"another strip", modeChange(otherStrip, Mode::postFader, Mode::postPan), false},
        {"another track header", modeChange(otherTrack, Mode::postFader, Mode::postPan), false},
    };
    for (const auto& c : cases) {
        // A new adapter for each case, since a kept effect would otherwise still be set when the
        // next case is checked.
        Adapter adapter(sendModeStep("mix_1", 1, "post_pan"));
        int outerCalls = 0;
        auto outer = std::make_shared<Adapter::Observer>([&](const Observation&) { ++outerCalls; });
        // The observer wraps the outer one and passes on just what it keeps: a rejected change
        // leaves the effect empty and the outer count at 0, a kept one gives 1.
        adapter.forwardObserver(*rig.pair, outer)(c.published);
        EXPECT_EQ(static_cast<bool>(adapter.effect), c.kept) << c.name;
        EXPECT_EQ(outerCalls, c.kept ? 1 : 0) << c.name;
    }
}

TEST(SendModeSagaObservers, TheInverseObserverKeepsOnlyTheExactReverseAndItsParametersComeFromTheChange) {
    InputSagaRig rig(sendSagaScene());
    ASSERT_TRUE(rig.pair);
    auto bass = rig.sim.provenPair("Bass");
    ASSERT_TRUE(bass);
    const auto change = modeChange(*rig.pair, Mode::postFader, Mode::preFader);
    auto reverse = [&] { return modeChange(*rig.pair, Mode::preFader, Mode::postFader); };
    // From here each variant departs from the exact reverse in one respect. The reverse's after
    // must equal the change's before, and its before the change's after, including the pan flag
    // and other checked items as well as the mode.
    auto otherPan = reverse();
    otherPan.after.independentPan = true;
    auto otherDestination = reverse();
    otherDestination.checkedDestination = OutputAssignment::stereoOutput();
    auto otherChecks = reverse();
    // Set on the before side: the item was not checked when the change ended, so something else
    // altered the menu in between and this is no longer a plain reversal.
    otherChecks.before.otherChecks = {"Independent Pan"};
    Pair otherStrip = *rig.pair;
    otherStrip.strip = bass->strip;
    auto elsewhere = modeChange(otherStrip, Mode::preFader, Mode::postFader);
    struct Case {
        const char* name;
        Observation published;
        bool kept;
    };
    const std::vector<Case> cases{
        {"the exact reverse", reverse(), true},
        {"another independent-pan flag", otherPan, false},
        {"another destination", otherDestination, false},
        {"other checked items", otherChecks, false},
        {"Pre Fader to Post Pan", modeChange(*rig.pair, Mode::preFader, Mode::postPan), false},
        {"another strip", elsewhere, false},
    };
    for (const auto& c : cases) {
        Adapter adapter(sendModeStep("mix_1", 1, "pre_fader"));
        // Acceptance shows twice, in the return value and in restored, and the two must agree.
        EXPECT_EQ(adapter.acceptInverseObservation(change, c.published), c.kept) << c.name;
        EXPECT_EQ(static_cast<bool>(adapter.restored), c.kept) << c.name;
    }
    // The change is turned round: the mode to write is the change's before, and the mode expected
    // to be current is its after. For Post Fader to Pre Fader that gives mode post_fader with
    // expected_current pre_fader.
    EXPECT_EQ(Adapter::compensationParams(change),
              (ChannelParams{{"ordinal", "1"}, {"mode", "post_fader"}, {"expected_current", "pre_fader"}}));
}

// ---- Whole runs ----

TEST(SendModeSagaLive, PostFaderToPreFaderOrPostPanCompletesAndAJournalCancellationPutsPostFaderBack) {
    for (const std::string mode : {"pre_fader", "post_pan"}) {
        SCOPED_TRACE(mode);
        {
            // A session of its own for each half, so the cancelled run below starts from Post
            // Fader again and not from the mode this run leaves behind.
            SendSagaSession s;
            ASSERT_TRUE(s.rig.pair);
            const auto plan = sendSagaPlan(sendModeStep(s.rig.stripReference, s.ordinal, mode));
            ModeRun run(s, plan);
            ASSERT_TRUE(run.adapter);
            int outerCalls = 0;
            // The scope must outlive the run. It installs the outer observer that the adapter's
            // own observer has to keep calling, which the count of 1 below proves.
            SendModeObservations::ChangedSendModeObserverTaskLocal::Scope outer(
                std::make_shared<Adapter::Observer>([&](const Observation&) { ++outerCalls; }));
            auto outcome = s.run(plan, run.executor);
            EXPECT_EQ(outcome.state, SagaState::completed);
            ASSERT_EQ(outcome.journal.size(), 1u);
            ASSERT_TRUE(outcome.journal[0].executionResult);
            EXPECT_EQ(outcome.journal[0].executionResult->state, StepResultState::stateA)
                << outcome.journal[0].executionResult->detail;
            // The before-state is what a compensation would restore, so both its value and the
            // source of the reading are pinned: the check mark in the send's menu.
            ASSERT_TRUE(outcome.journal[0].beforeState);
            EXPECT_EQ(outcome.journal[0].beforeState->value, "post_fader");
            EXPECT_EQ(outcome.journal[0].beforeState->evidence, "ax_live tracks[3].send_mode (send_menu_checkmark)");
            EXPECT_EQ(s.dumpedLeadSends()[0].value("mode", ""), mode);
            EXPECT_EQ(run.executor.executed.size(), 1u);
            EXPECT_EQ(*run.mixer.calls, 1);
            ASSERT_TRUE(run.adapter->effect);
            EXPECT_EQ(outerCalls, 1);
        }
        {
            SendSagaSession s;
            ASSERT_TRUE(s.rig.pair);
            const auto plan = sendSagaPlan(sendModeStep(s.rig.stripReference, s.ordinal, mode));
            ModeRun run(s, plan);
            ASSERT_TRUE(run.adapter);
            // Fires after the first write, when the mode has already changed, so stopping is not
            // enough and the saga has to run the inverse.
            run.executor.afterWrite[0] = [&] { s.journal->requestCancellation("send-1"); };
            auto outcome = s.run(plan, run.executor);
            EXPECT_EQ(outcome.state, SagaState::fullyCompensated);
            EXPECT_EQ(s.dumpedLeadSends()[0].value("mode", ""), "post_fader");
            ASSERT_EQ(run.executor.executed.size(), 2u); // the forward step, then the inverse once
            EXPECT_EQ(run.executor.executed[1].params.at("mode"), "post_fader");
            EXPECT_EQ(*run.mixer.calls, 1); // the inverse is written by the channel directly
            // Two steps were executed but the journal has one entry: the compensation is recorded
            // as evidence on the forward step's entry.
            ASSERT_EQ(outcome.journal.size(), 1u);
            ASSERT_TRUE(outcome.journal[0].compensationEvidence);
            EXPECT_EQ(outcome.journal[0].compensationEvidence->disposition, CompensationDisposition::verified);
            EXPECT_TRUE(run.adapter->inverseConsumed);
            EXPECT_TRUE(run.adapter->restored);

            // A second compensation, and the forward step once more, are refused and touch nothing.
            const auto touches = s.touches();
            // The inverse goes first and the forward step second. Both meet the same refusal,
            // because the adapter has used up its inverse and does not start over with a new
            // forward write.
            for (const auto& step : {run.executor.executed[1], run.executor.executed[0]})
                EXPECT_EQ(run.executor.production.executeStep(step),
                          (StepResult{StepResultState::stateC, false, "Owned changed mode is no longer current"}));
            EXPECT_EQ(s.touches(), touches);
            EXPECT_EQ(*run.mixer.calls, 1);
        }
    }
}

TEST(SendModeSagaLive, AModeItemLogicProIgnoresIsNeverStateAAndIsNotSentAgain) {
    SendSagaSession s(sendSagaScene({}, [](simlogic::Model& m) {
        m.mixer.routingPopups.faults = {simlogic::RoutingPopupFault{simlogic::RoutingPopupFaultKind::leafIgnored, "", -25204}};
    }));
    ASSERT_TRUE(s.rig.pair);
    const auto plan = sendSagaPlan(sendModeStep(s.rig.stripReference, s.ordinal, "pre_fader"));
    ModeRun run(s, plan);
    auto outcome = s.run(plan, run.executor);
    EXPECT_NE(outcome.state, SagaState::completed);
    ASSERT_EQ(outcome.journal.size(), 1u);
    ASSERT_TRUE(outcome.journal[0].executionResult);
    EXPECT_NE(outcome.journal[0].executionResult->state, StepResultState::stateA);
    EXPECT_EQ(s.leadSend().mode, "post_fader");
    // Attempted without an effect is the state that matters here: a write went out but no change
    // was proved. It blocks a second write, and with no effect there is nothing to compensate.
    EXPECT_FALSE(run.adapter->effect);
    EXPECT_TRUE(run.adapter->attempted);
    EXPECT_EQ(*run.mixer.calls, 1);
    // Held because the adapter is called directly below, outside the session's run.
    testsupport::GateHoldingRequest request;
    const auto touches = s.touches();
    // After an unproved attempt the adapter gives no new before-state, and executing the step is
    // refused too. Neither call reaches the interface, as the unchanged touch count shows.
    EXPECT_FALSE(run.adapter->captureBeforeState(run.adapter->forward, *s.rig.cache, *s.rig.registry));
    EXPECT_EQ(run.adapter->executeStep(run.adapter->forward, run.services(s)),
              (StepResult{StepResultState::stateC, false, "Before mode source changed"}));
    EXPECT_EQ(*run.mixer.calls, 1);
    EXPECT_EQ(s.touches(), touches);
}

TEST(SendModeSagaLive, ASendTheFreshReadCannotProveGivesNoBeforeStateAndNoWrite) {
    // A case alters either the send or the whole model and leaves the other function empty.
    struct Case {
        const char* name;
        std::function<void(simlogic::SimSend&)> send;
        std::function<void(simlogic::Model&)> change;
    };
    const std::vector<Case> cases{
        {"already Pre Fader", [](simlogic::SimSend& s) { s.mode = "pre_fader"; }, {}},
        {"Post Pan", [](simlogic::SimSend& s) { s.mode = "post_pan"; }, {}},
        {"an unreadable mode mark", {},
         [](simlogic::Model& m) {
             m.mixer.routingPopups.faults = {
                 simlogic::RoutingPopupFault{simlogic::RoutingPopupFaultKind::markUnreadable, "Post Fader", -25204}};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendSagaSession s(sendSagaScene(c.send, c.change));
        ASSERT_TRUE(s.rig.pair);
        const auto plan = sendSagaPlan(sendModeStep(s.rig.stripReference, s.ordinal, "pre_fader"));
        ModeRun run(s, plan);
        // Read from the model because the starting mode differs by case; the run must leave
        // whichever it was.
        const auto before = s.leadSend().mode;
        auto outcome = s.run(plan, run.executor);
        ASSERT_EQ(outcome.journal.size(), 1u);
        // Even a send already in the asked mode gets no before-state, since the adapter proves a
        // start from Post Fader and nothing else. Without that state the step never reaches the
        // executor, so attempted stays false, unlike the ignored item above.
        EXPECT_FALSE(outcome.journal[0].beforeState);
        EXPECT_TRUE(run.executor.executed.empty());
        EXPECT_EQ(*run.mixer.calls, 0);
        EXPECT_FALSE(run.adapter->attempted);
        EXPECT_EQ(s.leadSend().mode, before);
    }
}

TEST(SendModeSagaLive, AHandEditBeforeTheInverseIsKeptAndNoCompensationIsSent) {
    struct Case {
        const char* name;
        HandEdit edit;
        // Expected at the end. The bypassed send keeps the saga's own post_pan because the inverse
        // is refused; the other keeps the pre_fader set by hand.
        std::string modeAfter;
        bool pressFree; // refused before the send's pop-up is even opened
    };
    const std::vector<Case> cases{
        {"the send bypassed", {HandEdit::Kind::bypassSend, "Lead", "", 0, "", 1, 0}, "post_pan", true},
        {"the send switched to Pre Fader", {HandEdit::Kind::setSendMode, "Lead", "pre_fader", 0, "", 1, 0}, "pre_fader",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendSagaSession s;
        ASSERT_TRUE(s.rig.pair);
        const auto plan = sendSagaPlan(sendModeStep(s.rig.stripReference, s.ordinal, "post_pan"));
        ModeRun run(s, plan);
        ASSERT_TRUE(run.adapter);
        testsupport::GateHoldingRequest request;
        // The steps are driven one by one instead of through the session's run, so that the edit
        // can be armed between the forward write and the inverse.
        ASSERT_TRUE(run.adapter->captureBeforeState(run.adapter->forward, *s.rig.cache, *s.rig.registry));
        EXPECT_EQ(run.adapter->executeStep(run.adapter->forward, run.services(s)).state, StepResultState::stateA);
        ASSERT_TRUE(run.adapter->effect);
        // With an effect held, a new capture is allowed and reads the changed mode. It has to come
        // before the edit is armed, or this read would trigger the edit and not the inverse's.
        auto after = run.adapter->captureBeforeState(run.adapter->forward, *s.rig.cache, *s.rig.registry);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->value, "post_pan");
        // The edit lands at the next look at the interface: the inverse's own first read.
        ASSERT_TRUE(s.rig.sim.sim.app().armHandEdit(c.edit));
        const auto inverse =
            MutationSaga::inverseStep(run.adapter->forward, ObservedState{"post_fader", "", std::nullopt});
        ASSERT_TRUE(run.adapter->handlesStep(inverse));
        const auto presses = s.rig.sim.platformActions();
        EXPECT_EQ(run.adapter->executeStep(inverse, run.services(s)),
                  (StepResult{StepResultState::stateC, false, "Owned changed mode is no longer current"}));
        if (c.pressFree) {
            EXPECT_EQ(s.rig.sim.platformActions(), presses);
        }
        // A refused inverse does not count as used, in contrast to the completed compensation
        // above.
        EXPECT_FALSE(run.adapter->inverseConsumed);
        // This is the check that would catch a wrongly sent inverse: it would leave post_fader
        // here, while the call count below stays at 1 either way because the channel writes the
        // inverse directly.
        EXPECT_EQ(s.leadSend().mode, c.modeAfter);
        EXPECT_EQ(*run.mixer.calls, 1);
    }
}

} // namespace
} // namespace corvane::sendsagatest::modetest
