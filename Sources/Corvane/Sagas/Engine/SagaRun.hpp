#pragma once

// One admitted saga request's run and the race of that run against its lifecycle deadline. The run
// takes the verified plug-in lease when the plan needs it, preflights and reads every before-state,
// executes, unwinds a completed saga whose cancellation arrived meanwhile, and completes the journal
// claim; the race answers the caller with the run's result or, when the deadline comes first, with the
// fail-closed body the journal then keeps, and abandons the run (its later answer is dropped).

#include "Corvane/Core/LogicMutationGate.hpp"
#include "Corvane/Core/ToolResult.hpp"
#include "Corvane/Sagas/Engine/MutationSaga.hpp"
#include "Corvane/Sagas/Engine/SagaAbandonFlag.hpp"
#include "Corvane/Sagas/Engine/SagaJournal.hpp"
#include "Corvane/Sagas/Engine/SagaPlan.hpp"
#include "Corvane/Sagas/Engine/SagaResponses.hpp"
#include "Corvane/Sagas/Engine/SagaRuntime.hpp"
#include "Corvane/Sagas/Engine/SagaStepExecutor.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {
class OperationTraceContext;
class VerifiedOpGate;
} // namespace corvane

namespace corvane::SystemDispatcher {

struct SagaRunInputs {
    /// The plan holds a verified plug-in step: the run holds the verified-operation gate throughout.
    bool leaseNeeded = false;
    std::shared_ptr<SagaJournal> journal;
    SagaJournal::Claim claim;
    /// Bound as the run's current trace context (none: none bound).
    std::shared_ptr<OperationTraceContext> traceContext;
    std::shared_ptr<MutationSaga> saga;
    SagaPlan plan;
    std::shared_ptr<SagaStepExecutor> captureExecutor;
    std::shared_ptr<SagaStepExecutor> executionExecutor;
    /// Bound as the write-boundary observer while the plan executes, and only then.
    std::function<void()> writeBoundaryHook;
    std::function<bool()> deadlinePassed;
    /// An approved repair's goal step before the saga: an answer here ends the run with it, nothing
    /// applied (a repair whose goals need no step is verified this way). None for a plain saga.
    std::function<std::optional<SagaJournal::StoredOutcome>()> goalsBeforeSaga;
    /// An approved repair's goal step after a saga that ended completed: the response to journal, and
    /// the outcome it leaves (a goal that does not read back is undone through `executor`). None for a
    /// plain saga, whose response is its outcome's.
    std::function<SagaJournal::StoredOutcome(SagaOutcome& outcome, MutationSaga& saga, SagaStepExecutor& executor,
                                             const std::function<bool()>& deadlinePassed,
                                             const std::function<bool()>& taskCancelled)>
        goalsAfterSaga;
    /// An approved repair's run: an answer whose saga did not end completed carries the error flag
    /// whatever its state, since the approved goals were not all read back.
    bool unfinishedIsError = false;
    /// The process's verified-operation gate unless a test hands its own.
    VerifiedOpGate* verifiedGate = nullptr;
};

/// Runs the saga; never throws. Completes the claim exactly once, then hands the journal's answer to
/// `handOver`. `taskCancelled` answers whether the run's own task was cancelled.
void runSagaExecution(const SagaRunInputs& inputs, const std::function<bool()>& taskCancelled,
                      const std::function<void(ToolResult)>& handOver);

struct SagaRaceInputs {
    SagaRunInputs run;
    /// The fail-closed answer, built before the run starts.
    SagaResponseText deadlineResponse;
    /// Set when the deadline abandoned the run: the caller then leaves the gate held.
    std::shared_ptr<SagaAbandonFlag> deadlineFlag;
    std::shared_ptr<LogicMutationGate> gate;
    std::optional<std::uint64_t> gateEpoch; // the request's lease, when it holds the gate
    MonotonicInstant lifecycleDeadline;
    /// Runs after the run completed the journal and before it claims the race (lets a test let the
    /// deadline fire exactly there); none in production.
    std::function<void()> afterRunCompleted;
};

/// Starts the run on a worker, arms the timer at the lifecycle deadline and answers whichever finishes
/// first, exactly once. Without workers the run goes on the calling thread (the timer still races it).
ToolResult raceSagaLifecycleDeadline(const SagaRuntime& runtime, SagaRaceInputs inputs);

} // namespace corvane::SystemDispatcher
