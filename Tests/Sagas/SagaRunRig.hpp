/*
 * Lets a test decide when time passes, when a write finishes and what a read sees. `RunRig` claims
 * a plan in the journal and builds the inputs: `run` for a direct run, `race` for one that also
 * holds the gate and has a deadline. Steps are then read and written through `ScriptedLogic`, over
 * one map of values, while `VirtualRuntime` supplies clock, timers and threads. Workers and the
 * test thread share both objects, so each guards its state with a mutex and calls hooks or timer
 * callbacks with it released.
 */
#pragma once

// The saga run's test rig: a runtime on a hand-moved clock, a scripted Logic Pro whose writes store
// their value (one may be held), and a journal, registry and gate around a run of a plan.

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "Corvane/Sagas/Engine/SagaRun.hpp"
#include "Sagas/SagaRegistryFixture.hpp"

namespace corvane::SystemDispatcher::runrig {

using nlohmann::json;
using namespace std::chrono_literals;

// The runtime on a hand-moved clock: workers are threads, timers fire only when the test moves time.
class VirtualRuntime {
  public:
    // A `std::thread` destroyed while joinable ends the process, so the workers are joined first.
    // A write still held in `ScriptedLogic` would keep this waiting forever, so call `letGo`
    // before the rig goes out of scope.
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
                    // Marked under the lock so that a timer fires once, however often time is
                    // moved. The callbacks run after the unlock because they may schedule, cancel
                    // or read the clock, and the mutex is not recursive.
                    timer->fired = true;
                    due.push_back(timer->fire);
                }
        }
        for (auto& fire : due) fire();
    }
    // Looks only at the first timer ever scheduled, and is false when there is none.
    bool timerCancelled() {
        std::lock_guard lock(mutex_);
        return !timers_.empty() && timers_.front()->cancelled;
    }
    // Takes one matching thread out under the lock but joins it without the lock, as the worker
    // may need the mutex to finish. A moved-out thread is no longer joinable, so the loop ends
    // once none with this label is left.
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
    // A worker spawned under any other label needs its own `join` before destruction.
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
    // A race with the default 300 s is due at 1300 s on this clock, so `advance(400s)`, reaching
    // 1400 s, passes it.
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
    std::set<int> refusedWrites; // write numbers answered State C before anything is written
    std::function<void()> onReadAfterLastWrite; // once, on the first read after `lastWrite` writes
    std::size_t lastWrite = 0;

    static std::string key(const SagaStep& step) {
        return (step.targetRef ? step.targetRef->rawValue : std::string("?")) + "/" +
               std::string(rawValue(step.operationID));
    }
    // Returns nothing for a key without a value, which is how a test makes a state unreadable.
    std::optional<ObservedState> captureBeforeState(const SagaStep& step) override {
        std::optional<ObservedState> state;
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex);
            ++reads;
            auto found = values.find(key(step));
            if (found != values.end()) state = ObservedState{found->second, "scripted " + key(step), {}};
            // With `lastWrite` 2, the first read after the second write takes the hook. `exchange`
            // empties the member, so later reads do not repeat it.
            if (onReadAfterLastWrite && lastWrite > 0 && written.size() == lastWrite) hook = std::exchange(onReadAfterLastWrite, {});
        }
        if (hook) hook();
        return state;
    }
    StepResult executeStep(const SagaStep& step) override {
        int n;
        {
            std::unique_lock lock(mutex);
            // Taken before the push, so the first write is number 0. Held and refused writes are
            // counted too.
            n = static_cast<int>(written.size());
            written.push_back(step);
            if (holdWrite == n) {
                holding = true;
                changed.notify_all();
                // The wait gives up the mutex, so reads and `writes()` still work during a hold.
                // `released` stays set, so an early `letGo` is not lost.
                changed.wait(lock, [this] { return released; });
            }
            if (refusedWrites.contains(n)) return {StepResultState::stateC, false, "scripted: refused"};
            // The inverse names the parameter that carries the value: `value` for a volume step,
            // `enabled` for a mute. `at` throws if the step lacks it.
            values[key(step)] = step.params.at(step.expectedInverse.valueParameter);
        }
        // Runs once the value is stored and the mutex is free, so a hook can lock it and overwrite
        // the value before the read-back.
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

inline SagaStep runVolumeStep(const std::string& ref, double value) {
    return {OperationID::mixerSetVolume, TargetReference{ref}, {{"value", value}}, {OperationID::mixerSetVolume, "value"}};
}
inline SagaStep runMuteStep(const std::string& ref, bool enabled) {
    return {OperationID::tracksMute, TargetReference{ref}, {{"enabled", enabled}}, {OperationID::tracksMute, "enabled"}};
}

// Member order matters: `track` needs `registry`, and `time` follows the journal and executor so
// that its destructor joins the workers before the rig lets go of these.
struct RunRig {
    SagaRegistryRig registry;
    std::string track = registry.track(1);
    std::shared_ptr<SagaJournal> journal = std::make_shared<SagaJournal>();
    std::shared_ptr<ScriptedLogic> logic = std::make_shared<ScriptedLogic>();
    bool enabled = true;
    VirtualRuntime time;
    std::shared_ptr<LogicMutationGate> gate = std::make_shared<LogicMutationGate>();

    // Both differ from what `twoSteps` writes (0.75 and true), so a test can tell a written value
    // from one put back.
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
    // Only `lifecycleDeadline` follows `after`: 2 s at clock 1000 s gives 1002 s, while the
    // response is built with 300 either way. The gate must be free, as the lease taken here
    // supplies the epoch.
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
    // Null JSON when nothing is retained, so a comparison with a real body fails rather than
    // throws.
    json kept(const std::string& key) {
        auto status = journal->status(key);
        if (!status || !status->retained) return json();
        return json::parse(status->retained->outcome.body);
    }
};

inline json bodyOf(const ToolResult& result) { return json::parse(result.text); }

} // namespace corvane::SystemDispatcher::runrig
