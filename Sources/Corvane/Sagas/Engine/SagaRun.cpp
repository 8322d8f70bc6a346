/*
 * Carries one saga request from its claim to its answer. raceSagaLifecycleDeadline starts
 * runSagaExecution on a worker and arms a timer; both sides complete the journal claim first and
 * then compete for a single race claim, whose winner sets the promise the caller waits on. Because
 * each side answers with what the journal returned, the caller and the journal agree on the
 * result. The race state and inputs are shared by pointer, so a run that outlasts its deadline can
 * still finish after the caller has gone.
 */
#include "Corvane/Sagas/Engine/SagaRun.hpp"

#include "Corvane/Core/DeadlineRace.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Core/Tracing/OperationTraceWriteBoundaryArm.hpp"
#include "Corvane/Core/Tracing/TraceTaskLocals.hpp"
#include "Corvane/Core/Verified/VerifiedOpGate.hpp"
#include "Corvane/Sagas/Engine/SagaBeforeStateCapture.hpp"
#include "Corvane/Sagas/Engine/SagaEvidence.hpp"
#include "Corvane/Sagas/Engine/SagaTimeoutHandle.hpp"

#include <future>

namespace corvane::SystemDispatcher {

using nlohmann::json;
using HonestContract::FailureError;

namespace {

bool cancellationPendingOnLiveClaim(const SagaJournal& journal, const std::string& key) {
    auto status = journal.status(key);
    return status && status->kind == SagaJournal::KeyStatus::Case::live &&
           status->live == SagaJournal::LiveRecord::cancellationRequested;
}

// The preflight's refusal, or nothing when the plan may run. Nothing was written yet: the refusal says
// so, and each unreadable step carries the reason its read gave.
std::optional<SagaJournal::StoredOutcome> preflightRefusal(const SagaRunInputs& in) {
    const auto report = in.saga->preflight(in.plan);
    // The before-states are read even when the preflight already found issues, so one refusal
    // lists both kinds together.
    const auto captures = captureBeforeStates(in.plan, *in.captureExecutor);
    const json beforeIssues = beforeStateUnavailableIssues(captures, in.plan);
    if (report.issues.empty() && beforeIssues.empty()) return std::nullopt;
    json issues = json::array();
    for (const auto& issue : report.issues) issues.push_back(issue.encodeFields());
    for (const auto& issue : beforeIssues) issues.push_back(issue);
    return storedOutcomeFromToolResult(sagaResponseWithJournalFields(
        preflightRejectionCode(report.issues, beforeIssues), "Saga preflight rejected the plan",
        json{{"idempotency_key", in.plan.idempotencyKey},
             {"duplicate", false},
             {"issues", issues},
             {"write_attempted", false},
             {"before_state_availability", encodeBeforeStateAvailability(captures, in.plan)}}));
}

// Ensures the lease is closed on every path, also when the run ends early.
struct LeaseClose {
    // A reference, because the guard is created while the lease is still null; a copy would stay
    // null and close nothing.
    std::shared_ptr<VerifiedPluginSagaLease>& lease;
    ~LeaseClose() {
        if (lease) lease->close();
    }
};

} // namespace

void runSagaExecution(const SagaRunInputs& in, const std::function<bool()>& taskCancelled,
                      const std::function<void(ToolResult)>& handOver) {
    std::shared_ptr<VerifiedPluginSagaLease> lease;
    LeaseClose closeAtEnd{lease};
    // Every ending of the run goes through here. The lease is closed before the answer is handed
    // over, so whoever receives it does not find this run still holding the lease.
    const auto complete = [&](const SagaJournal::StoredOutcome& stored, bool nothingApplied) {
        const auto answered = in.journal->complete(in.claim, stored.body, stored.isError, nothingApplied);
        if (lease) lease->close();
        handOver(makeToolResult(answered.outcome.body, answered.outcome.isError));
    };

    if (in.leaseNeeded) {
        // Without a lease the run ends before any read or write, which is why the claim is
        // completed as nothing applied.
        lease = VerifiedPluginSagaLease::make(in.verifiedGate ? *in.verifiedGate : VerifiedOpGate::shared());
        if (!lease) {
            complete(storedOutcomeFromToolResult(sagaResponseWithJournalFields(
                         FailureError::verifiedOpInProgress, "A verified plug-in operation is already active",
                         json{{"write_attempted", false}})),
                     true);
            return;
        }
    }
    VerifiedPluginSagaLease::Binding leaseBound(lease);
    OperationTraceContext::Binding contextBound(in.traceContext);

    // This comes before the preflight: an answer here ends the run without reading any
    // before-state.
    if (in.goalsBeforeSaga)
        if (auto answered = in.goalsBeforeSaga()) {
            complete(*answered, true);
            return;
        }

    if (auto refusal = preflightRefusal(in)) {
        complete(*refusal, true);
        return;
    }

    SagaOutcome outcome;
    {
        // The inner block limits the observer to the execution itself; the compensation and goal
        // steps below run without it.
        OperationTraceWriteBoundaryArm::ObserverBinding hook(
            in.writeBoundaryHook ? std::make_shared<OperationTraceWriteBoundaryArm::Observer>(in.writeBoundaryHook)
                                 : nullptr);
        MutationSaga::RunContext context;
        context.isAbandoned = in.deadlinePassed;
        context.observesTraceCancellation = in.leaseNeeded;
        context.traceContext = in.traceContext;
        context.journal = in.journal;
        context.taskCancelled = taskCancelled;
        outcome = in.saga->execute(in.plan, *in.executionExecutor, context);
    }

    // A cancellation that arrived while the last step finished: the steps stand verified, so undo them.
    if (outcome.state == SagaState::completed && cancellationPendingOnLiveClaim(*in.journal, in.plan.idempotencyKey))
        outcome = in.saga->compensateVerifiedSteps(std::move(outcome), *in.executionExecutor, in.deadlinePassed,
                                                   taskCancelled);

    SagaJournal::StoredOutcome response;
    // Tested after the compensation above, so a saga undone by a late cancellation skips the goal
    // step and answers from its outcome.
    if (outcome.state == SagaState::completed && in.goalsAfterSaga) {
        response = in.goalsAfterSaga(outcome, *in.saga, *in.executionExecutor, in.deadlinePassed, taskCancelled);
    } else {
        const auto encoded = encodeSagaOutcomeResponse(in.plan, outcome);
        response = {encoded.text, encoded.isError};
    }
    if (in.unfinishedIsError && outcome.state != SagaState::completed) response.isError = true;
    // Computed from the final outcome: a goal failure's compensation decides it too.
    const bool nothingApplied = outcome.state == SagaState::cancelled || outcome.state == SagaState::fullyCompensated;
    complete(response, nothingApplied);
}

namespace {

struct RaceState {
    DeadlineRace race;
    SagaTimeoutHandle timeout;
    SagaAbandonFlag runCancelled;
    std::promise<ToolResult> answer;
};

// The timer's body: the journal keeps the fail-closed body, and when that ended the live claim and
// this side won the race, the run is abandoned (flag, then gate, then the run's cancellation).
void abandonSagaAtDeadline(const SagaRuntime& runtime, const SagaRaceInputs& in, RaceState& state) {
    // The journal is completed before the race is claimed, so the fail-closed body is on record
    // before anyone is answered. Nothing applied is false because a step may already have written.
    const auto completion = in.run.journal->complete(in.run.claim, in.deadlineResponse.text,
                                                     in.deadlineResponse.isError, false);
    ToolResult result = makeToolResult(completion.outcome.body, completion.outcome.isError);
    // The promise accepts one value and throws on a second, so the side that loses the claim must
    // leave without answering.
    if (!state.race.claim()) return;
    // If the run had already completed the journal, this side merely delivers that stored result;
    // nothing is left to abandon, and the gate is not marked.
    if (completion.recordedNow) {
        in.deadlineFlag->set();
        if (in.gate && in.gateEpoch) in.gate->markTimedOut(*in.gateEpoch, runtime.now(), false);
        state.runCancelled.set();
    }
    state.answer.set_value(std::move(result));
}

} // namespace

ToolResult raceSagaLifecycleDeadline(const SagaRuntime& runtime, SagaRaceInputs in) {
    auto state = std::make_shared<RaceState>();
    auto answered = state->answer.get_future();
    auto inputs = std::make_shared<const SagaRaceInputs>(std::move(in));

    // The trace locals are captured on the calling thread and bound again inside, since a worker
    // does not inherit them.
    auto run = [state, inputs, locals = TraceTaskLocals::capture()] {
        TraceTaskLocals::Scope bound(locals);
        runSagaExecution(
            inputs->run, [state] { return state->runCancelled.isSet(); },
            [state, inputs](ToolResult result) {
                if (inputs->afterRunCompleted) inputs->afterRunCompleted();
                if (!state->race.claim()) return; // the deadline answered
                // The timer goes before the answer: whoever waits on the answer finds it cancelled.
                state->timeout.cancel();
                state->answer.set_value(std::move(result));
            });
    };
    const bool spawned = runtime.spawn && runtime.spawn(run, "system.saga_execute");

    if (runtime.schedule) {
        const auto now = runtime.now ? runtime.now() : std::chrono::steady_clock::now();
        const auto due = std::max(now, inputs->lifecycleDeadline); // never a negative delay
        // The runtime is captured by copy, because the timer can fire after this function has
        // returned and its reference parameter is gone.
        state->timeout.install(runtime.schedule(due, [state, inputs, runtime] {
            auto body = [state, inputs, runtime] { abandonSagaAtDeadline(runtime, *inputs, *state); };
            // When no worker takes the body it runs on the timer's own thread, so the deadline is
            // still enforced.
            if (!runtime.spawn || !runtime.spawn(body, "system.saga_execute.deadline")) body();
        }));
    }
    // Runs here only after the timer is armed; started earlier, it would block this thread and the
    // deadline could not be set until the run was over.
    if (!spawned) run();
    // Blocks until the winner of the race has set the answer.
    return answered.get();
}

} // namespace corvane::SystemDispatcher
