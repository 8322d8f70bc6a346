#pragma once

// One saga request's engine: it checks a plan before anything is written (the preflight), runs the
// plan step by step with an independent read-back after each step, hands the steps applied so far to
// the compensation as soon as a step is not verified or a stop is requested, and undoes them newest
// first, only where Logic Pro still shows what the saga left. Every outcome change is copied into
// `sessions` before the next interface call. The tools above this layer hand in what they own (route
// health, the executor, the abandon check, the after-write refresh through the surface executor); the
// operation table and the target registry are asked directly. One mutex per saga guards `sessions`
// and is never held across an executor, journal or registry call.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Core/Registry/OperationID.hpp"
#include "Corvane/Sagas/Engine/SagaJournal.hpp"
#include "Corvane/Sagas/Engine/SagaOutcome.hpp"
#include "Corvane/Sagas/Engine/SagaPlan.hpp"
#include "Corvane/Sagas/Engine/SagaReversibleOperations.hpp"
#include "Corvane/Sagas/Engine/SagaStepExecutor.hpp"

namespace corvane {

class OperationTraceContext;
class SagaApprovedRepair;
class TargetRegistry;

/// The approved session repair a saga carries out: which steps it admits, and the identity of its
/// plan, which the saga's plan must carry for a step to count as approved.
struct MutationSagaApproval {
    std::shared_ptr<SagaApprovedRepair> repair;
    std::optional<std::string> canonicalPlanID;
    std::optional<std::string> canonicalDigest;
};

enum class PreflightVerdict { proceed, replay, rejected };

struct PreflightReport {
    PreflightVerdict verdict = PreflightVerdict::rejected;
    std::vector<PreflightIssue> issues;
    friend bool operator==(const PreflightReport&, const PreflightReport&) = default;
};

/// How a step is undone: the tool command that runs it again and the parameter carrying the value.
struct SagaInverseDefinition {
    std::string tool;
    std::string command;
    std::string valueParameter;
    friend bool operator==(const SagaInverseDefinition&, const SagaInverseDefinition&) = default;
};

class MutationSaga {
  public:
    /// Whether the channel route an operation needs is available.
    using RouteAvailability = std::function<bool(OperationID)>;
    /// A synchronous check answering true once the run must stop.
    using StopCheck = std::function<bool()>;

    /// What a run is told besides its plan and executor.
    struct RunContext {
        /// The coordination's abandon check; also handed to the compensation.
        StopCheck isAbandoned;
        /// Whether a stop request also consults the trace context's cancellation.
        bool observesTraceCancellation = false;
        std::shared_ptr<OperationTraceContext> traceContext;
        /// The session journal in which the plan's key was claimed; only its status is read.
        std::shared_ptr<SagaJournal> journal;
        /// Whether the running request itself was cancelled (checked just before each dispatch).
        StopCheck taskCancelled;
    };

    /// Feature budget of a whole run when the operation table has no saga_execute row.
    static constexpr double defaultBudgetSeconds = 300;
    static constexpr double pluginStepSeconds = 25;
    static constexpr std::string_view cancelledBeforeDispatch = "saga execution cancelled before step dispatch";

    MutationSaga(std::shared_ptr<TargetRegistry> targetRegistry, bool enabled,
                 std::optional<MutationSagaApproval> approvedSessionRepair, RouteAvailability routeAvailable);

    /// The six operations undone by running themselves again with the before-value.
    static const SagaReversibleDefinition* reversibleDefinition(OperationID operation) {
        return sagaReversibleDefinition(operation);
    }

    /// Every check of the plan, in order; never fails. Only a disabled feature and a blocked replay end
    /// it early, each as the only issue.
    PreflightReport preflight(const SagaPlan& plan) const;
    /// The step's inverse definition by the plan-shape rules, or nothing when it cannot be undone.
    std::optional<SagaInverseDefinition> inverseDefinition(const SagaPlan& plan, const SagaStep& step) const;

    /// Sets the state, appends it to the history unless it is already last, and stores the outcome.
    void recordState(SagaState state, SagaOutcome& outcome);
    /// Marks every listed record not after `highest` uncertain (nothing else kept) and stores the
    /// outcome; indices outside the journal are skipped.
    void markCompensationUncertain(const std::vector<std::int64_t>& indices, std::int64_t highest,
                                   SagaOutcome& outcome);
    /// The verdict on a forward step from its independent read-back: applied or unknown, never
    /// notApplied. Without a read-back, unknown for the seven verified operations, applied otherwise.
    static VerificationDisposition verificationDisposition(const std::optional<ObservedState>& readback,
                                                           const nlohmann::json& desired, const SagaStep& step);

    /// Runs the plan; never fails, every failure ends in the returned outcome.
    SagaOutcome execute(const SagaPlan& plan, SagaStepExecutor& executor, const RunContext& context);

    /// Undoes the applied steps newest first and ends in one terminal state.
    SagaOutcome compensateAppliedSteps(const std::vector<std::int64_t>& applied, bool uncertain,
                                       SagaStepExecutor& executor, SagaOutcome outcome, const StopCheck& stop,
                                       const StopCheck& taskCancelled = {});
    /// Undoes every record verified applied; with none, records cancelled without touching anything.
    SagaOutcome compensateVerifiedSteps(SagaOutcome outcome, SagaStepExecutor& executor, const StopCheck& stop,
                                        const StopCheck& taskCancelled = {});

    /// The stop request: the caller's check, then (when asked to consult it) the trace context's
    /// cancellation, then a live journal entry of the plan's key with a cancellation request.
    static bool stopRequested(const StopCheck& check, bool consultTraceContext,
                              const OperationTraceContext* traceContext, const SagaJournal* journal,
                              const SagaPlan& plan);

    /// The outcome this saga stored under the key.
    std::optional<SagaOutcome> storedOutcome(const std::string& key) const;

    /// The value the step's target must show after the step, or nothing when it cannot be formed.
    static std::optional<nlohmann::json> desiredValue(const SagaStep& step);
    /// The step that restores the before-value.
    static SagaStep inverseStep(const SagaStep& step, const ObservedState& beforeState);

  private:
    bool approvedFor(const SagaPlan& plan, const SagaStep& step, OperationID operation) const;
    void store(const SagaOutcome& outcome);

    std::shared_ptr<TargetRegistry> targetRegistry_;
    bool enabled_ = false;
    std::optional<MutationSagaApproval> approvedSessionRepair_;
    RouteAvailability routeAvailable_;
    mutable std::mutex mutex_;
    std::map<std::string, SagaOutcome> sessions_;
};

} // namespace corvane
