// The send level saga adapter: which plans build it and which steps it owns, the trace context its
// reads and writes run under, the observations it keeps, and whole saga runs on the simulated Logic
// Pro through the production executor: "-∞" to "-6" completed and, cancelled during the step, put
// back; an editor that keeps the old level; before-states it refuses to prove; a hand edit before
// the inverse; and each direction written at most once.

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/Core/Registry/OperationSpec.hpp"
#include "Corvane/Sagas/Engine/SagaExecution.hpp"
#include "Sagas/SendLevelSagaRig.hpp"
#include "Support/GateHoldingRequest.hpp"

#include <gtest/gtest.h>

namespace corvane::sendsagatest::leveltest {
namespace {

using Adapter = SendLevelSagaAdapter;
using Observation = Adapter::Observation;

// Ties the shared run to the level adapter. The hold function and the member pointer go together:
// the base class fills the named slot again over the counted Mixer route, so naming another slot
// here would leave the level custody off that route and the call counts meaningless.
struct LevelRun : SendAdapterRun<Adapter> {
    LevelRun(SendSagaSession& s, const SagaPlan& plan)
        : SendAdapterRun(s, plan, &SagaStepRoutes::holdSendLevelAdapter, &ProductionSagaStepExecutor::sendLevel) {}
};

// A published change on `pair`'s strip and track.
Observation levelChange(const Pair& pair, std::string before, std::string after) {
    // Strip and track come from the pair, the texts from the caller. The rest is fixed: ordinal 2,
    // Bus 4 and Post Fader checked. Tests that need another destination or other checked items
    // change the snapshot afterwards.
    Observation o{pair, {}, {}, std::move(before), std::move(after), nullptr, {}, {}};
    // The snapshot repeats the pair's strip, so a case that swaps the strip in its pair gets a
    // consistent observation of that other strip, not a contradictory one.
    o.snapshot.physical = pair.strip;
    o.snapshot.control.ordinal = 2;
    o.snapshot.assignment = OutputAssignment::busNumber(4);
    o.snapshot.checks = {"Post Fader"};
    return o;
}

// ---- Plans, ownership and the trace context ----

TEST(SendLevelSagaOwnership, OnlyTheRecognisedPlanBuildsAnAdapterAndTheInverseIsOwnedOnceTheChangeIsHeld) {
    const auto forward = sendLevelStep("mix_1", 1);
    // Takes JSON and not text, so a case can put a number where the step expects a string.
    auto withLevel = [&](json level) {
        auto s = forward;
        s.params["level_db"] = std::move(level);
        return s;
    };
    // Three ways to miss the recognised plan: two steps, another level, and the right level as the
    // number -6 instead of the text "-6".
    EXPECT_FALSE(Adapter::initForPlan(SagaPlan{{forward, forward}, "k", std::nullopt, std::nullopt}));
    EXPECT_FALSE(Adapter::initForPlan(sendSagaPlan(withLevel("-95"))));
    EXPECT_FALSE(Adapter::initForPlan(sendSagaPlan(withLevel(-6))));
    auto adapter = Adapter::initForPlan(sendSagaPlan(forward));
    ASSERT_TRUE(adapter);
    // A new adapter holds no evidence and has spent neither direction.
    EXPECT_FALSE(adapter->pair || adapter->effect || adapter->restored || adapter->attempted || adapter->inverseConsumed);

    // Only level_db changes. The inverse still carries the forward step's expected_current of
    // "-∞", although the level is "-6" by the time it runs.
    auto inverse = withLevel(kSilent);
    auto otherTarget = inverse;
    otherTarget.targetRef = TargetReference{"mix_2"};
    auto otherOrdinal = inverse;
    otherOrdinal.params["ordinal"] = 2;
    auto otherInverse = inverse;
    // Differs from the real parameter name in the case of one letter, which is enough to lose
    // ownership.
    otherInverse.expectedInverse.valueParameter = "Level_db";
    struct Case {
        const char* name;
        SagaStep step;
        // Expected ownership while no change is held, and then once one is. The forward step is
        // owned in both; an inverse has nothing to undo until a change has been recorded.
        bool beforeEffect;
        bool afterEffect;
    };
    // The numeric case is minus infinity as a floating-point number. The silent level is
    // recognised by its text "-∞", so the number is refused even after the change is held.
    const std::vector<Case> cases{
        {"the forward step", forward, true, true},
        {"the inverse the saga builds", inverse, false, true},
        {"the inverse at -95", withLevel("-95"), false, false},
        {"the inverse with the level as a number", withLevel(-1.0 / 0.0), false, false},
        {"the inverse of another target", otherTarget, false, false},
        {"the inverse of another ordinal", otherOrdinal, false, false},
        {"the inverse declaring another inverse", otherInverse, false, false},
    };
    for (const auto& c : cases) EXPECT_EQ(adapter->handlesStep(c.step), c.beforeEffect) << c.name;
    InputSagaRig rig(sendSagaScene());
    ASSERT_TRUE(rig.pair);
    // Placing the change directly stands in for a finished write. Its snapshot says ordinal 2
    // while the forward step says 1, yet the inverse with ordinal 1 is owned and the one with 2 is
    // not: ownership compares the inverse with the forward step, not with the snapshot.
    adapter->effect = levelChange(*rig.pair, kSilent, "-6");
    for (const auto& c : cases) EXPECT_EQ(adapter->handlesStep(c.step), c.afterEffect) << c.name;
}

TEST(SendLevelSagaOwnership, TheStepContextNeverOutlivesItsParent) {
    const auto* spec = OperationRegistry::findSpec("logic_mixer", "set_send_level_verified");
    ASSERT_TRUE(spec);
    // The write's own time limit is taken from the registry, so the expected deadlines follow the
    // specification if it changes.
    const auto own = std::chrono::seconds(deadlineSeconds(spec->deadline));
    // The clock below always answers this instant, which lets the child's deadline be compared
    // exactly instead of within a tolerance.
    const MonotonicInstant start = MonotonicInstant{} + std::chrono::hours(1);
    struct Case {
        const char* name;
        std::optional<std::chrono::seconds> parentDeadline;
        MonotonicInstant expected;
    };
    // The child gets the earlier of two ends. With 5 seconds left in the parent it ends at start +
    // 5 s; with 60 seconds more than the write needs, or with no parent deadline, it ends at start
    // plus the write's own limit.
    const std::vector<Case> cases{
        {"a parent 5 seconds from its end", std::chrono::seconds(5), start + std::chrono::seconds(5)},
        {"a parent with more time than the write", own + std::chrono::seconds(60), start + own},
        {"a parent without a deadline", std::nullopt, start + own},
    };
    for (const auto& c : cases) {
        OperationTraceContext::Fields fields;
        fields.clock = [start] { return start; };
        fields.mutationGateAcquired = true;
        fields.ownsGate = [] { return true; };
        if (c.parentDeadline) fields.deadline = start + *c.parentDeadline;
        // stepContext takes no argument and finds its parent through this binding, so the binding
        // must stay alive while the children are made.
        OperationTraceContext::Binding parent(OperationTraceContext::make(std::move(fields)));
        for (const auto& child : {Adapter::stepContext(), SendModeSagaAdapter::stepContext()}) {
            EXPECT_EQ(child->deadline(), std::optional(c.expected)) << c.name;
            EXPECT_TRUE(child->mutationGateAcquired()) << c.name;
            EXPECT_TRUE(child->ownsGate()) << c.name;
            EXPECT_FALSE(child->cancellationRequested()) << c.name;
        }
    }
    // Without a parent the child holds no gate, so every read is absent and every step refused.
    SendSagaSession s;
    // Binding a null context removes any parent for the rest of this scope.
    OperationTraceContext::Binding none(nullptr);
    auto orphan = Adapter::stepContext();
    EXPECT_FALSE(orphan->mutationGateAcquired());
    EXPECT_FALSE(orphan->ownsGate());
    auto adapter = Adapter::initForPlan(sendSagaPlan(sendLevelStep(s.rig.stripReference, s.ordinal)));
    ASSERT_TRUE(adapter);
    CountedMixer mixer;
    // Taken after the session is built, so presses and value writes made while setting up the
    // scene do not count against the adapter.
    const auto touches = s.touches();
    EXPECT_FALSE(adapter->captureBeforeState(adapter->forward, *s.rig.cache, *s.rig.registry));
    EXPECT_EQ(adapter->executeStep(adapter->forward, {s.rig.cache, s.rig.registry, mixer.command(s.rig)}),
              (StepResult{StepResultState::stateC, false, "Native level custody unavailable"}));
    // A refusal for want of the gate does not use up the single forward attempt.
    EXPECT_FALSE(adapter->attempted);
    EXPECT_EQ(*mixer.calls, 0);
    EXPECT_EQ(s.touches(), touches);
    // A cancelled task cancels the child although its parent does not ask.
    OperationTraceContext::Fields calm;
    // This parent answers no when asked about cancellation, so a yes from the child can come only
    // from the task's own scope set below.
    calm.cancellationRequested = [] { return false; };
    OperationTraceContext::Binding parent(OperationTraceContext::make(std::move(calm)));
    SessionPopulationObservation::TaskCancellationScope cancelled([] { return true; });
    EXPECT_TRUE(Adapter::stepContext()->cancellationRequested());
}

// ---- The observers ----

TEST(SendLevelSagaObservers, TheForwardObserverKeepsOnlyTheHeldStripsSilentToMinusSixAndPassesOnlyThatOn) {
    InputSagaRig rig(sendSagaScene());
    ASSERT_TRUE(rig.pair);
    auto bass = rig.sim.provenPair("Bass");
    ASSERT_TRUE(bass);
    // Each mixed pair replaces one half of Lead's pair with Bass's and keeps the other, so strip
    // and track header are shown to be checked separately.
    Pair otherTrack = *rig.pair;
    otherTrack.track = bass->track;
    Pair otherStrip = *rig.pair;
    otherStrip.strip = bass->strip;
    struct Case {
        const char* name;
        Observation published;
        bool kept;
    };
    // The two level cases each miss one end of the change: "-95" fails as the starting level,
    // "-95" fails again as the final one. The observer wants exactly "-∞" to "-6".
    const std::vector<Case> cases{
        {"-∞ to -6 on the held strip", levelChange(*rig.pair, kSilent, "-6"), true},
        {"-95 to -6", levelChange(*rig.pair, "-95", "-6"), false},
        {"-∞ to -95", levelChange(*rig.pair, kSilent, "-95"), false},
        {"another strip", levelChange(otherStrip, kSilent, "-6"), false},
        {"another track header", levelChange(otherTrack, kSilent, "-6"), false},
    };
    for (const auto& c : cases) {
        // A fresh adapter for each case, since a change kept from an earlier one would hide a
        // refusal. Ordinal 2 agrees with the snapshot levelChange builds.
        Adapter adapter(sendLevelStep("mix_1", 2));
        int outerCalls = 0;
        auto outer = std::make_shared<Adapter::Observer>([&](const Observation&) { ++outerCalls; });
        adapter.forwardObserver(*rig.pair, outer)(c.published);
        EXPECT_EQ(static_cast<bool>(adapter.effect), c.kept) << c.name;
        // A refused change is not passed on either, so an outer observer hears of exactly what the
        // adapter holds.
        EXPECT_EQ(outerCalls, c.kept ? 1 : 0) << c.name;
        // Without an outer observer the kept change is kept all the same.
        Adapter alone(sendLevelStep("mix_1", 2));
        alone.forwardObserver(*rig.pair, nullptr)(c.published);
        EXPECT_EQ(static_cast<bool>(alone.effect), c.kept) << c.name;
    }
}

TEST(SendLevelSagaObservers, TheInverseObserverKeepsOnlyTheExactReverseAndItsParametersComeFromTheChange) {
    InputSagaRig rig(sendSagaScene());
    ASSERT_TRUE(rig.pair);
    auto bass = rig.sim.provenPair("Bass");
    ASSERT_TRUE(bass);
    const auto change = levelChange(*rig.pair, kSilent, "-6");
    // The same strip, destination and checked items with the two texts swapped; the cases below
    // then spoil one of these at a time.
    auto reverse = [&] { return levelChange(*rig.pair, "-6", kSilent); };
    auto otherDestination = reverse();
    otherDestination.snapshot.assignment = OutputAssignment::busNumber(5);
    auto otherChecks = reverse();
    otherChecks.snapshot.checks = {"Pre Fader"};
    Pair otherStrip = *rig.pair;
    otherStrip.strip = bass->strip;
    struct Case {
        const char* name;
        Observation published;
        bool kept;
    };
    // Going back to "-∞" is not enough. The destination must still be Bus 4 and the checked items
    // still Post Fader, otherwise the send being restored is not the one that was changed.
    const std::vector<Case> cases{
        {"the exact reverse", reverse(), true},
        {"the forward change again", levelChange(*rig.pair, kSilent, "-6"), false},
        {"-6 to -95", levelChange(*rig.pair, "-6", "-95"), false},
        {"another destination", otherDestination, false},
        {"other checked items", otherChecks, false},
        {"another strip", levelChange(otherStrip, "-6", kSilent), false},
    };
    for (const auto& c : cases) {
        Adapter adapter(sendLevelStep("mix_1", 2));
        // The forward change is passed as an argument, so the adapter's own effect can stay empty
        // here. The answer and the restored field have to agree in every case.
        EXPECT_EQ(adapter.acceptInverseObservation(change, c.published), c.kept) << c.name;
        EXPECT_EQ(static_cast<bool>(adapter.restored), c.kept) << c.name;
    }
    // The request's own texts play no part: ordinal 2, back to "-∞" from "-6".
    EXPECT_EQ(Adapter::compensationParams(change),
              (ChannelParams{{"ordinal", "2"}, {"level_db", kSilent}, {"expected_current", "-6"}}));
}

// ---- Whole runs ----

TEST(SendLevelSagaLive, SilentToMinusSixCompletesAndAJournalCancellationPutsItBack) {
    {
        SendSagaSession s;
        ASSERT_TRUE(s.rig.pair);
        // The session leaves the ordinal at -1 when no occupied send is found, so this stops the
        // test before it builds a plan for a slot that does not exist.
        ASSERT_GE(s.ordinal, 0);
        const auto plan = sendSagaPlan(sendLevelStep(s.rig.stripReference, s.ordinal));
        LevelRun run(s, plan);
        ASSERT_TRUE(run.adapter);
        // An observer bound around the saga sees the kept change.
        int outerCalls = 0;
        // The scope has to surround the whole run: the adapter's observer passes the change on to
        // whichever observer is bound when the write publishes it.
        SendLevelWrite::ChangedSendLevelObserverTaskLocal::Scope outer(
            std::make_shared<Adapter::Observer>([&](const Observation&) { ++outerCalls; }));
        auto outcome = s.run(plan, run.executor);
        EXPECT_EQ(outcome.state, SagaState::completed);
        ASSERT_EQ(outcome.journal.size(), 1u);
        ASSERT_TRUE(outcome.journal[0].executionResult);
        EXPECT_EQ(outcome.journal[0].executionResult->state, StepResultState::stateA)
            << outcome.journal[0].executionResult->detail;
        ASSERT_TRUE(outcome.journal[0].beforeState);
        EXPECT_EQ(outcome.journal[0].beforeState->value, kSilent);
        // The 3 is the track index in the descriptor the session issued Lead's references with.
        EXPECT_EQ(outcome.journal[0].beforeState->evidence, "ax_live tracks[3].send_level_db (send_slot_footprint)");
        ASSERT_TRUE(outcome.journal[0].verificationEvidence);
        EXPECT_EQ(outcome.journal[0].verificationEvidence->disposition, VerificationDisposition::applied);
        // The step asks for "-6" while the scene shows "-6.0". Checks on the scene therefore use
        // the longer text, and checks on the adapter's reads the shorter one.
        EXPECT_EQ(s.dumpedLeadSends()[0].value("levelText", ""), "-6.0");
        EXPECT_EQ(run.executor.executed.size(), 1u);
        // One executed step and one Mixer call: the write was neither repeated nor sent by a
        // second route.
        EXPECT_EQ(*run.mixer.calls, 1);
        ASSERT_TRUE(run.adapter->effect);
        EXPECT_EQ(outerCalls, 1);
        // Once the change is held the forward step takes the compensation path: it is never sent again.
    }
    {
        SendSagaSession s;
        ASSERT_TRUE(s.rig.pair);
        const auto plan = sendSagaPlan(sendLevelStep(s.rig.stripReference, s.ordinal));
        LevelRun run(s, plan);
        ASSERT_TRUE(run.adapter);
        // Hook 0 runs after the first executed step has finished writing but before its result
        // returns to the saga. The cancellation is therefore pending as soon as a proven change
        // exists, and the saga must undo it. The text is the plan's key.
        run.executor.afterWrite[0] = [&] { s.journal->requestCancellation("send-1"); };
        auto outcome = s.run(plan, run.executor);
        EXPECT_EQ(outcome.state, SagaState::fullyCompensated);
        EXPECT_EQ(s.leadSend().levelText, kSilent);
        EXPECT_EQ(s.dumpedLeadSends()[0].value("levelText", ""), kSilent);
        ASSERT_EQ(run.executor.executed.size(), 2u); // the forward step, then the inverse once
        EXPECT_EQ(run.executor.executed[1].params.at("level_db"), kSilent);
        EXPECT_EQ(*run.mixer.calls, 1); // the inverse is written by the channel directly
        // Compensation is recorded on the forward step's own journal entry; it does not add a
        // second one.
        ASSERT_EQ(outcome.journal.size(), 1u);
        ASSERT_TRUE(outcome.journal[0].compensationEvidence);
        EXPECT_EQ(outcome.journal[0].compensationEvidence->disposition, CompensationDisposition::verified);
        // The two flags differ: consumed says the inverse has been spent, restored that the
        // reverse change was observed. A write without effect sets the first and not the second.
        EXPECT_TRUE(run.adapter->inverseConsumed);
        EXPECT_TRUE(run.adapter->restored);

        // A second compensation, and the forward step once more, are refused and touch nothing.
        const auto touches = s.touches();
        // Both steps get the same answer because a change is still held: the forward step is
        // judged as a compensation too, and its level is no longer the current one.
        for (const auto& step : {run.executor.executed[1], run.executor.executed[0]})
            EXPECT_EQ(run.executor.production.executeStep(step),
                      (StepResult{StepResultState::stateC, false, "Owned changed level is no longer current"}));
        EXPECT_EQ(s.touches(), touches);
        EXPECT_EQ(*run.mixer.calls, 1);
        EXPECT_EQ(s.leadSend().levelText, kSilent);
    }
}

TEST(SendLevelSagaLive, ALevelWriteWithoutEffectIsNeverStateAAndIsNotSentAgain) {
    // The editor is faulty from the start, so the forward write goes through all its motions and
    // the level stays at "-∞".
    SendSagaSession s(sendSagaScene({}, [](simlogic::Model& m) {
        m.mixer.sendLevelEditor.faults = {simlogic::SendLevelEditorFault::keepsOldValue};
    }));
    ASSERT_TRUE(s.rig.pair);
    const auto plan = sendSagaPlan(sendLevelStep(s.rig.stripReference, s.ordinal));
    LevelRun run(s, plan);
    auto outcome = s.run(plan, run.executor);
    EXPECT_NE(outcome.state, SagaState::completed);
    ASSERT_EQ(outcome.journal.size(), 1u);
    ASSERT_TRUE(outcome.journal[0].executionResult);
    EXPECT_NE(outcome.journal[0].executionResult->state, StepResultState::stateA);
    EXPECT_EQ(s.leadSend().levelText, kSilent);
    // An attempt with no recorded effect is the state that matters here. The adapter cannot say
    // what was changed, so it has nothing to undo and must not try again either.
    EXPECT_FALSE(run.adapter->effect);
    EXPECT_TRUE(run.adapter->attempted);
    EXPECT_EQ(*run.mixer.calls, 1);
    // Attempted without a recorded change: every read is absent and the forward step is refused.
    testsupport::GateHoldingRequest request;
    // The saga's own context ended with the run, so a request holding the gate is bound again
    // above. Without it the refusals below would come from the missing gate and prove nothing
    // about the attempt.
    const auto touches = s.touches();
    EXPECT_FALSE(run.adapter->captureBeforeState(run.adapter->forward, *s.rig.cache, *s.rig.registry));
    // The detail tells the two refusals apart: a missing gate answers "Native level custody
    // unavailable", a spent attempt without a change answers this one.
    EXPECT_EQ(run.adapter->executeStep(run.adapter->forward, run.services(s)),
              (StepResult{StepResultState::stateC, false, "Before level source changed"}));
    EXPECT_EQ(*run.mixer.calls, 1);
    EXPECT_EQ(s.touches(), touches);
}

TEST(SendLevelSagaLive, AnInverseWithoutEffectLeavesTheSagaNotFullyCompensated) {
    SendSagaSession s;
    ASSERT_TRUE(s.rig.pair);
    const auto plan = sendSagaPlan(sendLevelStep(s.rig.stripReference, s.ordinal));
    LevelRun run(s, plan);
    // The fault is switched on after the forward write has landed, so the change to "-6" is real
    // and only the inverse meets an editor that keeps its value.
    run.executor.afterWrite[0] = [&] {
        s.rig.sim.sim.app().mutate([](simlogic::Model& m) {
            m.mixer.sendLevelEditor.faults = {simlogic::SendLevelEditorFault::keepsOldValue};
        });
        s.journal->requestCancellation("send-1");
    };
    auto outcome = s.run(plan, run.executor);
    // The saga may claim neither outcome: the step was cancelled, and the level was not put back.
    EXPECT_NE(outcome.state, SagaState::fullyCompensated);
    EXPECT_NE(outcome.state, SagaState::completed);
    EXPECT_EQ(s.leadSend().levelText, "-6.0");
    ASSERT_EQ(run.executor.executed.size(), 2u);
    // The inverse counts as spent although it changed nothing, which is what stops the repeat
    // below.
    EXPECT_TRUE(run.adapter->inverseConsumed);
    EXPECT_FALSE(run.adapter->restored);
    // Spent: the inverse is not sent again.
    const auto touches = s.touches();
    EXPECT_EQ(run.executor.production.executeStep(run.executor.executed[1]),
              (StepResult{StepResultState::stateC, false, "Owned changed level is no longer current"}));
    EXPECT_EQ(s.touches(), touches);
}

TEST(SendLevelSagaLive, ASendTheFreshReadCannotProveGivesNoBeforeStateAndNoWrite) {
    struct Case {
        const char* name;
        std::function<void(simlogic::SimSend&)> send;
    };
    // A before-state needs the silent level, proven by both text and number. The first two sends
    // show another level, the next two a text that cannot be accepted, and the last keeps the text
    // "-∞" but has a number that is not finite.
    const std::vector<Case> cases{
        {"already at -6", [](simlogic::SimSend& s) { s.level = 91, s.levelText = "-6.0"; }},
        {"at -95", [](simlogic::SimSend& s) { s.level = 2, s.levelText = "-95.0"; }},
        {"a level text outside the qualified forms", [](simlogic::SimSend& s) { s.levelText = "-3.0 dB"; }},
        {"no level text", [](simlogic::SimSend& s) { s.levelText = ""; }},
        {"a non-finite level", [](simlogic::SimSend& s) { s.level = std::numeric_limits<double>::quiet_NaN(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendSagaSession s(sendSagaScene(c.send));
        ASSERT_TRUE(s.rig.pair);
        const auto plan = sendSagaPlan(sendLevelStep(s.rig.stripReference, s.ordinal));
        LevelRun run(s, plan);
        const auto before = s.leadSend();
        auto outcome = s.run(plan, run.executor);
        // The step still gets its journal entry. What is missing is the before-state, and without
        // one the saga never asks the executor to write.
        ASSERT_EQ(outcome.journal.size(), 1u);
        EXPECT_FALSE(outcome.journal[0].beforeState);
        EXPECT_TRUE(run.executor.executed.empty());
        EXPECT_EQ(*run.mixer.calls, 0);
        // Since nothing was tried, the one forward attempt is still unspent.
        EXPECT_FALSE(run.adapter->attempted);
        EXPECT_EQ(s.leadSend().levelText, before.levelText);
    }
}

TEST(SendLevelSagaLive, AHandEditBeforeTheInverseIsKeptAndNothingIsPressed) {
    struct Case {
        const char* name;
        HandEdit edit;
        std::string levelAfter;
    };
    // The bypass leaves the level at "-6.0", exactly what the saga wrote, so comparing levels
    // alone would let the inverse through. The rest of the send's state has to match as well.
    const std::vector<Case> cases{
        {"the level turned to -95", {HandEdit::Kind::setSendLevel, "Lead", "-95.0", 2, "", 1, 0}, "-95.0"},
        {"the send bypassed", {HandEdit::Kind::bypassSend, "Lead", "", 0, "", 1, 0}, "-6.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendSagaSession s;
        ASSERT_TRUE(s.rig.pair);
        // The adapter is driven directly from here on instead of through the saga, so the hand
        // edit can be placed between the forward write and the inverse.
        const auto plan = sendSagaPlan(sendLevelStep(s.rig.stripReference, s.ordinal));
        LevelRun run(s, plan);
        ASSERT_TRUE(run.adapter);
        {
            testsupport::GateHoldingRequest request;
            ASSERT_TRUE(run.adapter->captureBeforeState(run.adapter->forward, *s.rig.cache, *s.rig.registry));
            EXPECT_EQ(run.adapter->executeStep(run.adapter->forward, run.services(s)).state, StepResultState::stateA);
            ASSERT_TRUE(run.adapter->effect);
            // Once the change is held, the same read reports the new level in the step's form,
            // "-6".
            auto after = run.adapter->captureBeforeState(run.adapter->forward, *s.rig.cache, *s.rig.registry);
            ASSERT_TRUE(after);
            EXPECT_EQ(after->value, "-6");
        }
        // The edit lands at the next look at the interface: the inverse's own first read.
        ASSERT_TRUE(s.rig.sim.sim.app().armHandEdit(c.edit));
        testsupport::GateHoldingRequest request;
        // Built by the saga's own function, so the step has the shape a real compensation has. The
        // observed state needs just the value "-∞" to go back to.
        const auto inverse = MutationSaga::inverseStep(run.adapter->forward, ObservedState{kSilent, "", std::nullopt});
        ASSERT_TRUE(run.adapter->handlesStep(inverse));
        // Counted after the edit is armed, so the comparison below covers the inverse alone.
        const auto touches = s.touches();
        EXPECT_EQ(run.adapter->executeStep(inverse, run.services(s)),
                  (StepResult{StepResultState::stateC, false, "Owned changed level is no longer current"}));
        EXPECT_EQ(s.touches(), touches);
        // The inverse was refused before it wrote, so it is not marked as spent, unlike an inverse
        // that was sent and had no effect.
        EXPECT_FALSE(run.adapter->inverseConsumed);
        // The user's value wins: "-95.0" stays where the level was turned, and the bypassed send
        // keeps "-6.0".
        EXPECT_EQ(s.leadSend().levelText, c.levelAfter);
    }
}

// ---- The write's answer ----

TEST(SendLevelSagaResult, AWriteAttemptedBooleanDecidesTheBoundaryAndNothingElse) {
    const auto step = sendLevelStep("mix_1", 1);
    // The body shared by the JSON cases, left without braces so that each case can add its own
    // write_attempted before closing the object.
    const std::string c = R"("success":false,"state":"C","error":"readback_unavailable","hint":"h")";
    const std::string readback = "mixer.set_send_level_verified: error=readback_unavailable";
    struct Case {
        const char* name;
        std::string text;
        bool crossed;
        std::string detail;
    };
    // Only an explicit false says that nothing was written. A missing flag, a flag of the wrong
    // type or an unreadable answer counts as crossed, because the write may have happened. The
    // text "false" also makes the whole answer malformed, which changes the detail.
    const std::vector<Case> cases{
        {"without write_attempted", "{" + c + "}", true, readback},
        {"write_attempted false", "{" + c + R"(,"write_attempted":false})", false, readback},
        {"write_attempted true", "{" + c + R"(,"write_attempted":true})", true, readback},
        {"write_attempted not a Boolean", "{" + c + R"(,"write_attempted":"false"})", true,
         "mixer.set_send_level_verified: error=malformed_hc_response"},
        {"not JSON", "no json", true, "mixer.set_send_level_verified: error=malformed_hc_response"},
    };
    for (const auto& k : cases) {
        // The general conversion of the same answer serves as the reference: state and detail must
        // be identical to it, so the send-specific reading may differ in the write boundary alone.
        const auto plain = SagaExecution::stepResultFromDispatchResponse(makeToolResult(k.text, true), step.operationID);
        auto result = SendSagaStepSupport::resultOfWrite(step, makeToolResult(k.text, true));
        EXPECT_EQ(result.state, plain.state) << k.name;
        EXPECT_EQ(result.detail, plain.detail) << k.name;
        EXPECT_EQ(result.detail, k.detail) << k.name;
        EXPECT_EQ(result.writeBoundaryCrossed, k.crossed) << k.name;
    }
}

} // namespace
} // namespace corvane::sendsagatest::leveltest
