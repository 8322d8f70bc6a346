// The small pieces saga work shares: the one-shot race, the timer holder, the stop checks, and the
// before-state capture over a counting executor.

#include "Corvane/Core/DeadlineRace.hpp"
#include "Corvane/Sagas/Engine/MutationSaga.hpp"
#include "Corvane/Sagas/Engine/SagaBeforeStateCapture.hpp"
#include "Corvane/Sagas/Engine/SagaJournal.hpp"
#include "Corvane/Sagas/Engine/SagaStopChecks.hpp"
#include "Corvane/Sagas/Engine/SagaTimeoutHandle.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

namespace corvane::SystemDispatcher {
namespace {

using nlohmann::json;

// Checks the shared building blocks that decide who finishes, when to stop and what was there
// before. The race and the timer holder are tested for order: one claim wins, and a cancel also
// reaches a timer installed later. The ownership, cancellation and deadline checks run over small
// truth tables, and the journal's cancellation mark is followed by plan key. The capture tests run
// plans through an executor that counts reads, which shows when the whole-plan pass gave way to
// reading step by step.
TEST(SagaDeadlineRaceClaims, OneClaimerAmongManyWins) {
    for (int round = 0; round < 20; ++round) {
        DeadlineRace race;
        std::atomic<int> winners{0};
        std::vector<std::thread> claimers;
        for (int i = 0; i < 8; ++i)
            claimers.emplace_back([&] {
                if (race.claim()) ++winners;
            });
        for (auto& t : claimers) t.join();
        EXPECT_EQ(winners.load(), 1);
        EXPECT_FALSE(race.claim());
    }
}

// Each script runs against a fresh handle, and timers are numbered from 0 as they are installed.
// In "install, install, cancel" only timer 1 is cancelled, because the second install replaces
// timer 0 without calling its cancel. In "install, cancel, install" timer 0 goes at the cancel and
// timer 1 the moment it is installed, giving 0, 1.
TEST(SagaTimeoutHandleStates, ATimerInstalledAfterTheCancelIsCancelledAtOnce) {
    struct Case {
        const char* label;
        std::vector<std::string> script; // "install" or "cancel"
        std::vector<int> cancelledTimers; // by install order
    };
    const Case cases[] = {
        {"install, cancel", {"install", "cancel"}, {0}},
        {"cancel, install", {"cancel", "install"}, {0}},
        {"install twice, cancel: the earlier one is released", {"install", "install", "cancel"}, {1}},
        {"install, cancel, install", {"install", "cancel", "install"}, {0, 1}},
        {"install only", {"install"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SagaTimeoutHandle handle;
        std::vector<int> cancelled;
        int next = 0;
        for (const auto& step : c.script) {
            if (step == "install") {
                const int id = next++;
                // The id is copied because next keeps changing; captured by reference, a cancel
                // would record the wrong timer.
                handle.install([&cancelled, id] { cancelled.push_back(id); });
            } else {
                handle.cancel();
            }
        }
        EXPECT_EQ(cancelled, c.cancelledTimers);
    }
}

// Ownership needs the current epoch and, where a parent is given, the parent's consent as well.
TEST(SagaGateOwnership, TheEpochAndTheParentDecide) {
    LogicMutationGate gate;
    auto lease = gate.tryAcquire("saga.send_removal_observation", std::chrono::steady_clock::now(),
                                 LogicMutationGate::ReclaimPolicy::automatic);
    ASSERT_TRUE(lease);
    EXPECT_TRUE(preflightOwnsGate(gate, lease->epoch, nullptr));
    EXPECT_TRUE(sagaOwnsGate(&gate, lease->epoch, true, nullptr));
    // The gate and epoch still match here; the false argument alone is enough to deny ownership.
    // The next line does the same with a missing gate.
    EXPECT_FALSE(sagaOwnsGate(&gate, lease->epoch, false, nullptr));
    EXPECT_FALSE(sagaOwnsGate(nullptr, lease->epoch, true, nullptr));
    OperationTraceContext::Fields refusing;
    // The parent refuses while the lease is still current, so a matching epoch cannot outvote it.
    refusing.ownsGate = [] { return false; };
    OperationTraceContext parent(refusing);
    EXPECT_FALSE(preflightOwnsGate(gate, lease->epoch, &parent));
    // Another holder after a release: the old epoch no longer owns it.
    gate.release(lease->epoch);
    EXPECT_FALSE(preflightOwnsGate(gate, lease->epoch, nullptr));
    // The second holder gets a different epoch. A saga that kept the old one is therefore refused
    // even though the gate is held again.
    auto next = gate.tryAcquire("other", std::chrono::steady_clock::now(), LogicMutationGate::ReclaimPolicy::automatic);
    ASSERT_TRUE(next);
    EXPECT_FALSE(preflightOwnsGate(gate, lease->epoch, nullptr));
    EXPECT_TRUE(preflightOwnsGate(gate, next->epoch, nullptr));
}

// The abandon flag counts only when the work is abandonable: with the flag set, the result is stop
// or carry on depending on that one field. A cancelled task or a parent that asks is enough
// without it.
TEST(SagaCancellationChecks, TaskThenParentThenTheAbandonFlag) {
    struct Case {
        const char* label;
        bool taskCancelled;
        std::optional<bool> parentSays; // none: no parent
        bool abandonable;
        bool flagSet;
        bool stop;
    };
    const Case cases[] = {
        {"task cancelled", true, std::nullopt, false, false, true},
        {"parent asks", false, true, false, false, true},
        {"parent does not, not abandonable", false, false, false, true, false},
        {"parent does not, abandonable, flag set", false, false, true, true, true},
        {"parent does not, abandonable, flag clear", false, false, true, false, false},
        {"no parent, abandonable, flag set", false, std::nullopt, true, true, true},
        {"no parent, not abandonable", false, std::nullopt, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SagaAbandonFlag flag;
        if (c.flagSet) flag.set();
        OperationTraceContext::Fields fields;
        // The context is built for every case, but it is passed on only when parentSays is set, so
        // this default never reaches the check.
        const bool says = c.parentSays.value_or(false);
        fields.cancellationRequested = [says] { return says; };
        OperationTraceContext parent(fields);
        EXPECT_EQ(sagaCancellationRequested(c.taskCancelled, c.parentSays ? &parent : nullptr, c.abandonable, flag),
                  c.stop);
    }
    const auto t = std::chrono::steady_clock::time_point(std::chrono::seconds(100));
    // The first argument is the deadline and the second the current time. The limit is inclusive:
    // with a deadline at 100 s, 99.999 s has not passed it and 100 s has.
    EXPECT_FALSE(sagaDeadlinePassed(t, t - std::chrono::milliseconds(1)));
    EXPECT_TRUE(sagaDeadlinePassed(t, t));
    EXPECT_TRUE(sagaDeadlinePassed(t, t + std::chrono::seconds(1)));
}

// The capture tests tell steps apart by track, and value is what the step would write, not what is
// read back.
SagaStep volumeStep(const std::string& track, double value) {
    SagaStep step;
    step.operationID = OperationID::mixerSetVolume;
    step.targetRef = TargetReference{track};
    step.params = {{"value", value}};
    step.expectedInverse = {OperationID::mixerSetVolume, "value"};
    return step;
}

TEST(SagaStopRequest, FollowsTheJournalsCancellationMark) {
    SagaJournal journal;
    SagaPlan plan{{volumeStep("trk_A", 0.5)}, "stop-key", std::nullopt, std::nullopt};
    // Same step but a key the journal never began, which shows that the mark is looked up by key
    // and not by the plan's contents.
    SagaPlan unknown{{volumeStep("trk_A", 0.5)}, "never-begun", std::nullopt, std::nullopt};
    auto begun = journal.begin(plan);
    ASSERT_TRUE(begun.claim);
    EXPECT_FALSE(MutationSaga::stopRequested({}, false, nullptr, &journal, plan));
    journal.requestCancellation("stop-key");
    EXPECT_TRUE(MutationSaga::stopRequested({}, false, nullptr, &journal, plan));
    EXPECT_FALSE(MutationSaga::stopRequested({}, false, nullptr, &journal, unknown));
    // The callback stops even a plan the journal does not know, so the two sources work
    // independently.
    EXPECT_TRUE(MutationSaga::stopRequested([] { return true; }, false, nullptr, &journal, unknown));
    OperationTraceContext::Fields fields;
    fields.cancellationRequested = [] { return true; };
    OperationTraceContext context(fields);
    // The context asks to cancel, yet with the second argument false the answer stays no. The next
    // line changes only that argument and the answer becomes stop.
    EXPECT_FALSE(MutationSaga::stopRequested({}, false, &context, &journal, unknown));
    EXPECT_TRUE(MutationSaga::stopRequested({}, true, &context, &journal, unknown));
}

// Reads one value per target; the targets in `unreadable` cannot be read. Counts the reads of each.
class CountingExecutor final : public SagaStepExecutor {
  public:
    std::map<std::string, json> values;
    std::map<std::string, int> reads;
    std::optional<ObservedState> captureBeforeState(const SagaStep& step) override {
        const std::string target = step.targetRef ? step.targetRef->rawValue : "";
        // Counted before the lookup, so a failed read shows up too. The expected two reads of
        // trk_B depend on this.
        ++reads[target];
        auto it = values.find(target);
        // A target missing from values is how a test makes a step unreadable.
        if (it == values.end()) return std::nullopt;
        return ObservedState{it->second, "read " + target, std::nullopt};
    }
    StepResult executeStep(const SagaStep&) override {
        // Capturing must not change anything, so any write fails the test that caused it.
        ADD_FAILURE() << "the capture never writes";
        return {};
    }
};

// One unreadable step must not cost the others their state. The result keeps one entry per step in
// plan order, and trk_B's entry is present with an empty state.
TEST(SagaBeforeStates, AnUnreadableStepFallsBackToReadingEachStepAlone) {
    CountingExecutor executor;
    executor.values = {{"trk_A", 0.5}, {"trk_C", 0.25}};
    SagaPlan plan{{volumeStep("trk_A", 0.1), volumeStep("trk_B", 0.2), volumeStep("trk_C", 0.3)}, "k", std::nullopt,
                  std::nullopt};
    auto states = captureBeforeStates(plan, executor);
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[0].stepIndex, 0);
    ASSERT_TRUE(states[0].state);
    EXPECT_EQ(states[0].state->value, 0.5);
    EXPECT_EQ(states[1].stepIndex, 1);
    EXPECT_FALSE(states[1].state);
    ASSERT_TRUE(states[2].state);
    EXPECT_EQ(states[2].state->value, 0.25);
    // The whole-plan pass stopped at the second step; the fallback read all three again.
    EXPECT_EQ(executor.reads, (std::map<std::string, int>{{"trk_A", 2}, {"trk_B", 2}, {"trk_C", 1}}));

    // When every step can be read, the first pass is enough and each target is read once.
    CountingExecutor all;
    all.values = {{"trk_A", 0.5}, {"trk_B", 0.75}};
    SagaPlan two{{volumeStep("trk_A", 0.1), volumeStep("trk_B", 0.2)}, "k", std::nullopt, std::nullopt};
    auto read = captureBeforeStates(two, all);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_TRUE(read[0].state && read[1].state);
    EXPECT_EQ(all.reads, (std::map<std::string, int>{{"trk_A", 1}, {"trk_B", 1}}));
    // A plan without steps gives an empty list.
    EXPECT_TRUE(captureBeforeStates(SagaPlan{{}, "k", std::nullopt, std::nullopt}, all).empty());
}

// For the two plug-in operations a live value that differs from expected_before is treated like a
// failed read. A volume step is not held to it: 9.0 expected against 2.0 live is still kept.
TEST(SagaBeforeStates, APlugInStepMustFindTheValueItExpects) {
    struct Case {
        const char* label;
        OperationID operation;
        std::optional<json> expected;
        json live;
        bool kept;
    };
    // The integer case shows that the JSON type counts as well: the library's own comparison calls
    // 2 and 2.0 equal, but here they must not match.
    const Case cases[] = {
        {"EQ band, 2.0 expected, 2.0 live", OperationID::pluginsSetEQBandVerified, json(2.0), json(2.0), true},
        {"EQ band, 2.0 expected, 2.5 live", OperationID::pluginsSetEQBandVerified, json(2.0), json(2.5), false},
        {"EQ band, nothing expected", OperationID::pluginsSetEQBandVerified, std::nullopt, json(2.0), false},
        {"parameter, 2.0 expected, 2.0 live", OperationID::pluginsSetParamVerified, json(2.0), json(2.0), true},
        {"parameter, an integer against a double", OperationID::pluginsSetParamVerified, json(2), json(2.0), false},
        {"parameter, true against true", OperationID::pluginsSetParamVerified, json(true), json(true), true},
        {"volume ignores it", OperationID::mixerSetVolume, json(9.0), json(2.0), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CountingExecutor executor;
        executor.values = {{"ins_A", c.live}};
        SagaStep step;
        step.operationID = c.operation;
        step.targetRef = TargetReference{"ins_A"};
        step.params = {{"value", 1.0}};
        // With nothing expected the key is left out entirely, not set to null, and the plug-in
        // step is then refused its state.
        if (c.expected) step.params["expected_before"] = *c.expected;
        SagaPlan plan{{step}, "k", std::nullopt, std::nullopt};
        auto whole = captureWholePlanBeforeStates(plan, executor);
        // The whole-plan pass returns nothing when its step is not kept. The call below instead
        // returns one entry for the step, with its state left empty.
        EXPECT_EQ(whole.size(), c.kept ? 1u : 0u);
        auto states = captureBeforeStates(plan, executor);
        ASSERT_EQ(states.size(), 1u);
        EXPECT_EQ(states[0].state.has_value(), c.kept);
    }
}

} // namespace
} // namespace corvane::SystemDispatcher
