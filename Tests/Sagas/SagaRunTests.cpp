// A saga's run and its race against the lifecycle deadline, on virtual time: the run's own answer when
// it finishes first, the fail-closed answer and the abandonment when the deadline does, the deadline
// that finds the journal already completed, the preflight's refusal codes, the verified-operation lease
// and the unwind of a saga whose cancellation arrived during its last step.

#include "Corvane/Sagas/Engine/SagaRun.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <map>
#include <thread>

#include "Corvane/Core/Verified/VerifiedOpGate.hpp"
#include "Sagas/SagaRunRig.hpp"

namespace corvane::SystemDispatcher {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

using namespace runrig;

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

// The late-cancellation unwind runs only for a saga that ended completed while its live claim carries
// a cancellation request: a completed saga without one stands, and one that already failed (and
// unwound itself) is not unwound a second time, whatever the request.
TEST(SagaRun, OnlyACompletedSagaWithACancellationRequestIsUnwoundAfterItsRun) {
    struct Run {
        std::string state;
        std::size_t writes;
        json volume;
        json mute;
        std::optional<SagaJournal::TerminalKind> kept;
    };
    // `failLast`: the last step's read-back sees another value, so the saga fails and unwinds itself.
    const auto runOnce = [](bool cancel, bool failLast) {
        RunRig rig;
        auto in = rig.run(rig.twoSteps());
        if (failLast)
            rig.logic->afterWrite[1] = [&rig] {
                std::lock_guard lock(rig.logic->mutex);
                rig.logic->values[rig.track + "/tracks.mute"] = "not a mute state";
            };
        if (cancel) {
            rig.logic->lastWrite = 2;
            rig.logic->onReadAfterLastWrite = [&rig] { rig.journal->requestCancellation("k-1"); };
        }
        std::optional<ToolResult> answered;
        runSagaExecution(in, [] { return false; }, [&](ToolResult r) { answered = std::move(r); });
        EXPECT_TRUE(answered);
        Run run{answered ? bodyOf(*answered)["saga_state"].get<std::string>() : "", rig.logic->writes(),
                rig.logic->values[rig.track + "/mixer.set_volume"], rig.logic->values[rig.track + "/tracks.mute"],
                std::nullopt};
        if (auto status = rig.journal->status("k-1"); status && status->retained) run.kept = status->retained->kind;
        return run;
    };

    const auto plain = runOnce(false, false);
    EXPECT_EQ(plain.state, "completed");
    EXPECT_EQ(plain.writes, 2u);
    EXPECT_EQ(plain.volume, 0.75);
    EXPECT_EQ(plain.mute, true);
    EXPECT_EQ(plain.kept, SagaJournal::TerminalKind::completed);

    const auto unwound = runOnce(true, false);
    EXPECT_EQ(unwound.state, "fullyCompensated");
    EXPECT_EQ(unwound.writes, 4u) << "each verified step is put back once";
    EXPECT_EQ(unwound.volume, 0.25);
    EXPECT_EQ(unwound.mute, false);
    EXPECT_EQ(unwound.kept, SagaJournal::TerminalKind::cancelled);

    const auto failed = runOnce(false, true);
    ASSERT_NE(failed.state, "completed");
    const auto failedThenCancelled = runOnce(true, true);
    EXPECT_EQ(failedThenCancelled.state, failed.state) << "no second unwind";
    EXPECT_EQ(failedThenCancelled.writes, failed.writes) << "no second unwind";
    EXPECT_EQ(failedThenCancelled.volume, failed.volume);
}

} // namespace
} // namespace corvane::SystemDispatcher
