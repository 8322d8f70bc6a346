// A saga's run and its race against the lifecycle deadline, on virtual time: the run's own answer when
// it finishes first, the fail-closed answer and the abandonment when the deadline does, the deadline
// that finds the journal already completed, the preflight's refusal codes, the verified-operation lease
// and the unwind of a saga whose cancellation arrived during its last step.

#include "Corvane/Sagas/SagaRun.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <map>
#include <thread>

#include "Corvane/Core/Verified/VerifiedOpGate.hpp"
#include "Sagas/SagaRegistryFixture.hpp"

namespace corvane::SystemDispatcher {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The runtime on a hand-moved clock: workers are threads, timers fire only when the test moves time.
class VirtualRuntime {
  public:
    ~VirtualRuntime() { joinAll(); }

    SagaRuntime runtime() {
        SagaRuntime r;
        r.now = [this] {
            std::lock_guard lock(mutex_);
            return now_;
        };
        r.schedule = [this](MonotonicInstant due, std::function<void()> fire) -> std::function<void()> {
            auto timer = std::make_shared<Timer>(Timer{due, std::move(fire), false});
            std::lock_guard lock(mutex_);
            timers_.push_back(timer);
            // Held weakly, as the worker pool's cancel does: the race keeps this closure while the timer's
            // callback keeps the race, and a strong hold would make that a cycle that is never freed.
            return [this, weak = std::weak_ptr<Timer>(timer)] {
                std::lock_guard lock(mutex_);
                if (auto held = weak.lock()) held->cancelled = true;
            };
        };
        r.spawn = [this](std::function<void()> work, std::string label) {
            std::lock_guard lock(mutex_);
            threads_.push_back({std::move(label), std::thread(std::move(work))});
            return true;
        };
        return r;
    }
    MonotonicInstant now() {
        std::lock_guard lock(mutex_);
        return now_;
    }
    // Moves the clock and fires every timer due by then, on this thread.
    void advance(std::chrono::duration<double> by) {
        std::vector<std::function<void()>> due;
        {
            std::lock_guard lock(mutex_);
            now_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(by);
            for (auto& timer : timers_)
                if (!timer->cancelled && !timer->fired && timer->due <= now_) {
                    timer->fired = true;
                    due.push_back(timer->fire);
                }
        }
        for (auto& fire : due) fire();
    }
    bool timerCancelled() {
        std::lock_guard lock(mutex_);
        return !timers_.empty() && timers_.front()->cancelled;
    }
    void join(const std::string& label) {
        for (;;) {
            std::thread t;
            {
                std::lock_guard lock(mutex_);
                for (auto& [name, thread] : threads_)
                    if (name == label && thread.joinable()) {
                        t = std::move(thread);
                        break;
                    }
            }
            if (!t.joinable()) return;
            t.join();
        }
    }
    void joinAll() {
        join("system.saga_execute.deadline");
        join("system.saga_execute");
    }

  private:
    struct Timer {
        MonotonicInstant due;
        std::function<void()> fire;
        bool cancelled = false;
        bool fired = false;
    };
    std::mutex mutex_;
    MonotonicInstant now_ = MonotonicInstant{} + 1000s;
    std::vector<std::shared_ptr<Timer>> timers_;
    std::vector<std::pair<std::string, std::thread>> threads_;
};

// A scripted Logic Pro: writes store their value; one write may be held until the test lets it go.
struct ScriptedLogic final : SagaStepExecutor {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, json> values;
    std::vector<SagaStep> written;
    int reads = 0;
    std::optional<int> holdWrite; // the write number that waits for `letGo`
    bool holding = false;
    bool released = false;
    std::map<int, std::function<void()>> afterWrite;
    std::function<void()> onReadAfterLastWrite; // once, on the first read after `lastWrite` writes
    std::size_t lastWrite = 0;

    static std::string key(const SagaStep& step) {
        return (step.targetRef ? step.targetRef->rawValue : std::string("?")) + "/" +
               std::string(rawValue(step.operationID));
    }
    std::optional<ObservedState> captureBeforeState(const SagaStep& step) override {
        std::optional<ObservedState> state;
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex);
            ++reads;
            auto found = values.find(key(step));
            if (found != values.end()) state = ObservedState{found->second, "scripted " + key(step), {}};
            if (onReadAfterLastWrite && lastWrite > 0 && written.size() == lastWrite) hook = std::exchange(onReadAfterLastWrite, {});
        }
        if (hook) hook();
        return state;
    }
    StepResult executeStep(const SagaStep& step) override {
        int n;
        {
            std::unique_lock lock(mutex);
            n = static_cast<int>(written.size());
            written.push_back(step);
            if (holdWrite == n) {
                holding = true;
                changed.notify_all();
                changed.wait(lock, [this] { return released; });
            }
            values[key(step)] = step.params.at(step.expectedInverse.valueParameter);
        }
        if (auto hook = afterWrite.find(n); hook != afterWrite.end()) hook->second();
        return {StepResultState::stateA, true, "scripted: verified=true"};
    }
    void awaitHolding() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return holding; });
    }
    void letGo() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    std::size_t writes() {
        std::lock_guard lock(mutex);
        return written.size();
    }
};

SagaStep runVolumeStep(const std::string& ref, double value) {
    return {OperationID::mixerSetVolume, TargetReference{ref}, {{"value", value}}, {OperationID::mixerSetVolume, "value"}};
}
SagaStep runMuteStep(const std::string& ref, bool enabled) {
    return {OperationID::tracksMute, TargetReference{ref}, {{"enabled", enabled}}, {OperationID::tracksMute, "enabled"}};
}

struct RunRig {
    SagaRegistryRig registry;
    std::string track = registry.track(1);
    std::shared_ptr<SagaJournal> journal = std::make_shared<SagaJournal>();
    std::shared_ptr<ScriptedLogic> logic = std::make_shared<ScriptedLogic>();
    bool enabled = true;
    VirtualRuntime time;
    std::shared_ptr<LogicMutationGate> gate = std::make_shared<LogicMutationGate>();

    RunRig() {
        logic->values[track + "/mixer.set_volume"] = 0.25;
        logic->values[track + "/tracks.mute"] = false;
    }
    SagaPlan twoSteps(std::string key = "k-1") {
        return SagaPlan{{runVolumeStep(track, 0.75), runMuteStep(track, true)}, std::move(key), std::nullopt, std::nullopt};
    }
    SagaRunInputs run(const SagaPlan& plan) {
        auto begun = journal->begin(plan);
        EXPECT_EQ(begun.kind, SagaJournal::BeginResult::Case::started);
        SagaRunInputs in;
        in.journal = journal;
        in.claim = *begun.claim;
        in.saga = std::make_shared<MutationSaga>(registry.registry, enabled, std::nullopt, [](OperationID) { return true; });
        in.plan = plan;
        in.captureExecutor = logic;
        in.executionExecutor = logic;
        in.deadlinePassed = [] { return false; };
        return in;
    }
    SagaRaceInputs race(const SagaPlan& plan, std::chrono::seconds after = 300s) {
        SagaRaceInputs in;
        in.run = run(plan);
        in.deadlineResponse = sagaLifecycleDeadlineResponse(plan.idempotencyKey, 300, 15);
        in.deadlineFlag = std::make_shared<SagaAbandonFlag>();
        auto lease = gate->tryAcquire("system.saga_execute", time.now(), LogicMutationGate::ReclaimPolicy::releaseOnly);
        EXPECT_TRUE(lease);
        in.gate = gate;
        in.gateEpoch = lease->epoch;
        in.lifecycleDeadline = time.now() + after;
        return in;
    }
    json kept(const std::string& key) {
        auto status = journal->status(key);
        if (!status || !status->retained) return json();
        return json::parse(status->retained->outcome.body);
    }
};

json bodyOf(const ToolResult& result) { return json::parse(result.text); }

TEST(SagaLifecycleRace, ARunThatFinishesFirstAnswersItselfAndTheTimerIsCancelled) {
    RunRig rig;
    auto in = rig.race(rig.twoSteps());
    auto flag = in.deadlineFlag;
    const auto result = raceSagaLifecycleDeadline(rig.time.runtime(), std::move(in));
    const auto body = bodyOf(result);
    EXPECT_FALSE(result.isError);
    EXPECT_EQ(body["saga_state"], "completed") << body.dump();
    EXPECT_TRUE(rig.time.timerCancelled());
    rig.time.advance(400s);
    rig.time.joinAll();
    EXPECT_EQ(rig.kept("k-1"), body);
    EXPECT_FALSE(flag->isSet());
    EXPECT_EQ(rig.logic->values[rig.track + "/tracks.mute"], true);
}

TEST(SagaLifecycleRace, ADeadlineMidStepAnswersFailClosedAndAbandonsTheRun) {
    RunRig rig;
    rig.logic->holdWrite = 0;
    auto in = rig.race(rig.twoSteps(), 2s);
    auto flag = in.deadlineFlag;
    const auto epoch = *in.gateEpoch;
    auto answered = std::async(std::launch::async, [&rig, in = std::move(in)]() mutable {
        return raceSagaLifecycleDeadline(rig.time.runtime(), std::move(in));
    });
    rig.logic->awaitHolding();
    rig.time.advance(2s);
    const auto result = answered.get();
    const auto body = bodyOf(result);
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(body["error"], "operation_timeout") << body.dump();
    EXPECT_EQ(body["write_boundary_crossed"], true);
    EXPECT_EQ(body["mutation_gate"], "reclaimable_after_grace");
    EXPECT_TRUE(flag->isSet());
    // The gate is marked timed out at the deadline: still held within the grace, reclaimed at 15 s.
    const auto marked = rig.time.now();
    EXPECT_TRUE(rig.gate->isHolder(epoch));
    EXPECT_FALSE(rig.gate->tryAcquire("logic_tracks.mute", marked + 14900ms, LogicMutationGate::ReclaimPolicy::automatic));
    EXPECT_TRUE(rig.gate->tryAcquire("logic_tracks.mute", marked + 15s, LogicMutationGate::ReclaimPolicy::automatic));
    // The run stops at its next check; its late answer is dropped and the journal keeps the fail-closed body.
    rig.logic->letGo();
    rig.time.joinAll();
    EXPECT_EQ(rig.logic->writes(), 1u);
    EXPECT_EQ(rig.kept("k-1"), body);
}

TEST(SagaLifecycleRace, ADeadlineAfterTheRunCompletedTheJournalAnswersTheRunsOutcomeAndTouchesNothing) {
    RunRig rig;
    auto in = rig.race(rig.twoSteps(), 2s);
    auto flag = in.deadlineFlag;
    const auto epoch = *in.gateEpoch;
    in.afterRunCompleted = [&rig] {
        rig.time.advance(2s);
        rig.time.join("system.saga_execute.deadline");
    };
    const auto result = raceSagaLifecycleDeadline(rig.time.runtime(), std::move(in));
    rig.time.joinAll();
    const auto body = bodyOf(result);
    EXPECT_EQ(body["saga_state"], "completed") << body.dump();
    EXPECT_EQ(rig.kept("k-1"), body);
    EXPECT_FALSE(flag->isSet());
    EXPECT_TRUE(rig.gate->isHolder(epoch));
    // Not marked timed out: no grace reclaim, however late.
    EXPECT_FALSE(rig.gate->tryAcquire("logic_tracks.mute", rig.time.now() + 60s, LogicMutationGate::ReclaimPolicy::automatic));
}

TEST(SagaRun, APreflightRefusalNamesItsCodeAndCompletesTheClaimWritingNothing) {
    struct Case {
        const char* label;
        bool enabled;
        bool knownTarget;
        bool readable;
        bool empty;
        const char* code;
        json issues; // the codes, preflight's first
    };
    const Case cases[] = {
        {"disabled, with an unknown target", false, false, true, false, "not_supported",
         {"feature_disabled", "before_state_unavailable"}},
        {"an unknown target, unreadable", true, false, false, false, "stale_target_reference",
         {"stale_target", "before_state_unavailable"}},
        {"only an unreadable before-state", true, true, false, false, "readback_unavailable", {"before_state_unavailable"}},
        {"an empty plan", true, true, true, true, "invalid_params", {"empty_plan"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RunRig rig;
        rig.enabled = c.enabled;
        if (!c.readable) rig.logic->values.clear();
        const std::string ref = c.knownTarget ? rig.track : "trk_unknown";
        SagaPlan plan{c.empty ? std::vector<SagaStep>{} : std::vector<SagaStep>{runVolumeStep(ref, 0.75)}, "k-1",
                      std::nullopt, std::nullopt};
        std::optional<ToolResult> answered;
        runSagaExecution(rig.run(plan), [] { return false; }, [&](ToolResult r) { answered = std::move(r); });
        ASSERT_TRUE(answered);
        const auto body = bodyOf(*answered);
        EXPECT_TRUE(answered->isError);
        EXPECT_EQ(body["error"], c.code) << body.dump();
        EXPECT_EQ(body["duplicate"], false);
        json codes = json::array();
        for (const auto& issue : body["issues"]) codes.push_back(issue["code"]);
        EXPECT_EQ(codes, c.issues) << body["issues"].dump();
        EXPECT_EQ(rig.logic->writes(), 0u);
        EXPECT_EQ(rig.kept("k-1"), body);
    }
}

TEST(SagaRun, APluginPlanFindingTheVerifiedGateHeldIsRefusedBeforeAnyRead) {
    RunRig rig;
    VerifiedOpGate held;
    ASSERT_TRUE(held.tryAcquire());
    auto in = rig.run(rig.twoSteps());
    in.leaseNeeded = true;
    in.verifiedGate = &held;
    std::optional<ToolResult> answered;
    runSagaExecution(in, [] { return false; }, [&](ToolResult r) { answered = std::move(r); });
    ASSERT_TRUE(answered);
    const auto body = bodyOf(*answered);
    EXPECT_EQ(body["error"], "verified_op_in_progress") << body.dump();
    EXPECT_EQ(body["write_attempted"], false);
    EXPECT_EQ(rig.logic->reads, 0);
    EXPECT_EQ(rig.kept("k-1"), body);

    // With the gate free the run holds it throughout and gives it back at its end.
    VerifiedOpGate free;
    RunRig again;
    auto run = again.run(again.twoSteps());
    run.leaseNeeded = true;
    run.verifiedGate = &free;
    bool heldDuringRun = false;
    again.logic->afterWrite[0] = [&] { heldDuringRun = free.inProgress(); };
    runSagaExecution(run, [] { return false; }, [](ToolResult) {});
    EXPECT_TRUE(heldDuringRun);
    EXPECT_FALSE(free.inProgress());
}

TEST(SagaRun, ACancellationArrivingDuringTheLastStepEndsUnwound) {
    RunRig rig;
    auto in = rig.run(rig.twoSteps());
    // Requested while the last step's read-back runs: the saga still ends completed.
    rig.logic->lastWrite = 2;
    rig.logic->onReadAfterLastWrite = [&] { rig.journal->requestCancellation("k-1"); };
    std::optional<ToolResult> answered;
    runSagaExecution(in, [] { return false; }, [&](ToolResult r) { answered = std::move(r); });
    ASSERT_TRUE(answered);
    const auto body = bodyOf(*answered);
    EXPECT_EQ(body["saga_state"], "fullyCompensated") << body.dump();
    EXPECT_EQ(rig.logic->values[rig.track + "/mixer.set_volume"], 0.25);
    EXPECT_EQ(rig.logic->values[rig.track + "/tracks.mute"], false);
    auto status = rig.journal->status("k-1");
    ASSERT_TRUE(status && status->retained);
    EXPECT_EQ(status->retained->kind, SagaJournal::TerminalKind::cancelled);
}

} // namespace
} // namespace corvane::SystemDispatcher
