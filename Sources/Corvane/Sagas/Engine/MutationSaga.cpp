/*
 * Runs a saga plan step by step through an executor and undoes the applied steps, last first, when
 * a step cannot be proved or a stop is requested. preflight only checks; execute then captures the
 * state before each step, journals its inverse, runs it and judges the effect by reading back.
 * Compensation works from that journal alone. Snapshots of the outcome are stored under the
 * idempotency key as the run proceeds, so the same key later gets the stored outcome or is blocked
 * instead of writing again. The mutex guards that map, not a whole run.
 */
#include "Corvane/Sagas/Engine/MutationSaga.hpp"

#include <algorithm>
#include <utility>

#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Sagas/Engine/ProductionSagaStepExecutor.hpp"
#include "Corvane/Sagas/InputBus/InputBusSagaAdapter.hpp"
#include "Corvane/Sagas/Plugins/CompressorSagaChecks.hpp"
#include "Corvane/Sagas/Plugins/SagaInsertBinding.hpp"
#include "Corvane/Sagas/Plugins/SelectedEQPlan.hpp"
#include "Corvane/Sagas/Plugins/SelectedEQState.hpp"
#include "Corvane/Sagas/Sends/SendLevelSagaAdapter.hpp"
#include "Corvane/Sagas/Sends/SendModeSagaAdapter.hpp"
#include "Corvane/Sagas/Sends/SendRemovalSagaAdapter.hpp"
#include "Corvane/State/TargetRegistry.hpp"

namespace corvane {

namespace {

using Code = PreflightIssue::Code;

// These two operations are budgeted with pluginStepSeconds instead of their registry deadline, and
// their inverse gets a fresh expected_before during compensation.
bool mutationSagaIsPluginStep(OperationID op) {
    return op == OperationID::pluginsSetParamVerified || op == OperationID::pluginsSetEQBandVerified;
}

// The operations whose adapters prove their effect themselves: without a read-back they are unknown.
bool mutationSagaIsVerifiedOperation(OperationID op) {
    // An operation outside this list counts as applied when the executor reports stateA but no
    // read-back can be had.
    switch (op) {
    case OperationID::pluginsSetParamVerified:
    case OperationID::pluginsSetEQBandVerified:
    case OperationID::mixerSetOutputVerified:
    case OperationID::mixerSetSendOutputVerified:
    case OperationID::mixerSetSendModeVerified:
    case OperationID::mixerSetSendLevelVerified:
    case OperationID::mixerSetInputBusVerified:
        return true;
    default:
        return false;
    }
}

const OperationSpec* mutationSagaFirstSpec(OperationID op) {
    for (const auto& row : OperationRegistry::specs())
        if (row.id == op) return &row;
    return nullptr;
}

// Outcomes in these states may be answered again as they stand; the others block an automatic replay.
bool mutationSagaMayReplay(SagaState state) {
    // A key whose run is still under way is answered with the progress stored so far. Ends such as
    // cancelled, rollbackUncertain or fullyCompensated fall to the default and block the key.
    switch (state) {
    case SagaState::draft:
    case SagaState::validated:
    case SagaState::awaitingConfirmation:
    case SagaState::running:
    case SagaState::completed:
    case SagaState::reconciling:
    case SagaState::compensating:
        return true;
    default:
        return false;
    }
}

// An empty key is blank too, since all_of holds for an empty range.
bool mutationSagaKeyIsBlank(const std::string& key) {
    return std::all_of(key.begin(), key.end(),
                       [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; });
}

// Keeps a missing reading apart from a reading whose value is JSON null.
std::optional<nlohmann::json> mutationSagaValue(const std::optional<ObservedState>& state) {
    if (!state) return std::nullopt;
    return state->value;
}

// The band comparison takes the whole observed state, the others just its value.
SagaComparisonEvidence mutationSagaComparison(const std::optional<ObservedState>& readback,
                                              const nlohmann::json& desired, const SagaStep& step) {
    if (step.operationID == OperationID::pluginsSetEQBandVerified)
        return parameterStepComparison(readback, desired, step);
    return SagaComparator::stepComparison(mutationSagaValue(readback), desired, step);
}

SagaOutcome mutationSagaBlockedReplay(const std::string& key) {
    return SagaOutcome::make(key, {PreflightIssue::forPlan(Code::automaticReplayBlocked)});
}

} // namespace

// A null registry or an empty route callback is accepted here. preflight then reports each step as
// a stale target or an unavailable route, so such a saga rejects every plan.
MutationSaga::MutationSaga(std::shared_ptr<TargetRegistry> targetRegistry, bool enabled,
                           std::optional<MutationSagaApproval> approvedSessionRepair, RouteAvailability routeAvailable)
    : targetRegistry_(std::move(targetRegistry)), enabled_(enabled),
      approvedSessionRepair_(std::move(approvedSessionRepair)), routeAvailable_(std::move(routeAvailable)) {}

// The approval covers one exact plan: both its ID and its digest must match, and the repair must
// also admit this step. The operation argument ties the question to one kind of step, so an
// approved sort does not open a branch meant for outputs.
bool MutationSaga::approvedFor(const SagaPlan& plan, const SagaStep& step, OperationID operation) const {
    if (!approvedSessionRepair_ || !approvedSessionRepair_->repair) return false;
    if (step.operationID != operation) return false;
    if (plan.canonicalPlanID != approvedSessionRepair_->canonicalPlanID) return false;
    if (plan.canonicalDigest != approvedSessionRepair_->canonicalDigest) return false;
    return approvedSessionRepair_->repair->admitsStep(step);
}

// Finds the command that undoes a step and the parameter that carries the value to restore. Tests
// on the plan or its approval come first, and the general table of reversible operations is the
// last resort. Some tests look at the whole plan and ignore the step, so a step of another
// operation can receive a definition here; preflight catches that by requiring the definition's
// operation to equal the step's own.
std::optional<SagaInverseDefinition> MutationSaga::inverseDefinition(const SagaPlan& plan, const SagaStep& step) const {
    const auto op = step.operationID;
    if (SendRemovalSagaAdapter::recognizePlan(plan) || approvedFor(plan, step, OperationID::mixerSetSendOutputVerified))
        return SagaInverseDefinition{"logic_mixer", "set_send_output_verified", "destination"};
    if (SendModeSagaAdapter::recognizePlan(plan)) return SagaInverseDefinition{"logic_mixer", "set_send_mode_verified", "mode"};
    if (SendLevelSagaAdapter::recognizePlan(plan))
        return SagaInverseDefinition{"logic_mixer", "set_send_level_verified", "level_db"};
    if (InputBusSagaAdapter::recognizePlan(plan) || approvedFor(plan, step, OperationID::mixerSetInputBusVerified))
        return SagaInverseDefinition{"logic_mixer", "set_input_bus_verified", "destination"};
    if (approvedFor(plan, step, OperationID::tracksSortVerified))
        return SagaInverseDefinition{"logic_tracks", "sort_verified", "expected_order"};
    if (approvedFor(plan, step, OperationID::mixerSetOutputVerified))
        return SagaInverseDefinition{"logic_mixer", "set_output_verified", "destination"};
    if (approvedFor(plan, step, OperationID::navigateToggleView))
        return SagaInverseDefinition{"logic_navigate", "toggle_view", "visible"};
    // Depends on the plan as a whole, not just on the operation. A plan that fails the validation
    // falls through to the table below.
    if (op == OperationID::pluginsSetParamVerified && CompressorParameterSaga::validateWorkflowSelection(plan))
        return SagaInverseDefinition{"logic_plugins", "set_param_verified", "value"};
    if (op == OperationID::pluginsSetEQBandVerified && validateSelectedEQPlan(plan))
        return SagaInverseDefinition{"logic_plugins", "set_eq_band_verified", "value"};
    if (const auto* row = reversibleDefinition(op))
        return SagaInverseDefinition{std::string(row->tool), std::string(row->command), std::string(row->valueParameter)};
    return std::nullopt;
}

// Changes nothing and stores nothing. A disabled saga and a known key return at once; otherwise
// the issues of all steps are gathered, so the caller sees them together.
PreflightReport MutationSaga::preflight(const SagaPlan& plan) const {
    if (!enabled_) return {PreflightVerdict::rejected, {PreflightIssue::forPlan(Code::featureDisabled)}};
    // Asked before the plan is examined, so a finished run can be answered again even when its
    // targets have since gone stale.
    if (auto stored = storedOutcome(plan.idempotencyKey)) {
        if (mutationSagaMayReplay(stored->state)) return {PreflightVerdict::replay, {}};
        return {PreflightVerdict::rejected, {PreflightIssue::forPlan(Code::automaticReplayBlocked)}};
    }

    std::vector<PreflightIssue> issues;
    double total = 0;
    if (plan.steps.empty()) issues.push_back(PreflightIssue::forPlan(Code::emptyPlan));
    if (mutationSagaKeyIsBlank(plan.idempotencyKey)) issues.push_back(PreflightIssue::forPlan(Code::invalidIdempotencyKey));
    if (!OperationRegistry::tableProblems().empty()) issues.push_back(PreflightIssue::forPlan(Code::registryInvalid));

    // One epoch for the whole plan, even if the registry moves on while the checks run.
    const std::uint64_t epoch = targetRegistry_ ? targetRegistry_->projectEpoch() : 0;

    for (std::size_t position = 0; position < plan.steps.size(); ++position) {
        const auto& step = plan.steps[position];
        const auto i = static_cast<std::int64_t>(position);
        const auto op = step.operationID;

        // A. Operation entry, duration and route.
        const auto* own = mutationSagaFirstSpec(op);
        // An unregistered operation adds no seconds to the total, but its issue alone already
        // rejects the plan.
        if (!own) {
            issues.push_back(PreflightIssue::forOperation(Code::operationNotRegistered, i, op));
        } else {
            total += mutationSagaIsPluginStep(op) ? pluginStepSeconds : deadlineSeconds(own->deadline);
            // Confirmation is waived only for a sort that belongs to the approved repair; other
            // operations that ask for it are refused here.
            if (own->confirmation != ConfirmationPolicy::none && !approvedFor(plan, step, OperationID::tracksSortVerified))
                issues.push_back(PreflightIssue::forOperation(Code::confirmationRequired, i, op));
        }
        if (!routeAvailable_ || !routeAvailable_(op))
            issues.push_back(PreflightIssue::forOperation(Code::routeUnavailable, i, op));

        // B. Inverse.
        if (auto definition = inverseDefinition(plan, step)) {
            // The inverse is looked up by tool and command, then held against the step's own
            // registry row. Both must name the same operation, because undoing means running the
            // same command again with the earlier value.
            const auto* inverse = OperationRegistry::findSpec(definition->tool, definition->command);
            // A command qualifies only if it changes state, is never retried automatically and is
            // supported. It must also require a read-back, with the approved view toggle as the
            // one exception. The test of own guards the two comparisons after it, as the operation
            // may have no row.
            const bool specHolds =
                inverse && inverse->id == op && inverse->mutability == Mutability::mutating &&
                (inverse->verification == VerificationPolicy::readbackRequired ||
                 approvedFor(plan, step, OperationID::navigateToggleView)) &&
                inverse->retry == RetryPolicy::neverAutomatic &&
                inverse->availability != AvailabilityPolicy::unsupported && own &&
                rawValue(own->tool) == definition->tool && own->command == definition->command;
            if (!specHolds) issues.push_back(PreflightIssue::forOperation(Code::invalidOperationSpec, i, op));
            // The value parameter must be present in params: desiredValue takes the wanted value
            // from it, and inverseStep overwrites the same entry with the value read before.
            const bool inverseHolds = step.expectedInverse.operationID == op &&
                                      step.expectedInverse.valueParameter == definition->valueParameter &&
                                      step.params.contains(definition->valueParameter);
            if (!inverseHolds) issues.push_back(PreflightIssue::forStep(Code::invalidExpectedInverse, i));
        } else {
            issues.push_back(PreflightIssue::forOperation(Code::operationNotReversible, i, op));
        }

        // C. Target: every saga step names one, bound in this project.
        if (!step.targetRef || !targetRegistry_) {
            // The remaining checks need a binding, so the loop moves on to the next step.
            issues.push_back(PreflightIssue::forStep(Code::staleTarget, i));
            continue;
        }
        auto binding = targetRegistry_->resolveBinding(step.targetRef->rawValue);
        if (!binding) {
            issues.push_back(PreflightIssue::forStep(Code::staleTarget, i));
            continue;
        }
        // With the epoch read as 4 before the loop, a binding made in epoch 5 is reported even if
        // the registry has reached 5 by now.
        if (binding->projectEpoch != epoch) issues.push_back(PreflightIssue::forStep(Code::projectEpochMismatch, i));
        if (op == OperationID::pluginsSetParamVerified) {
            // A live reference is not enough for a plugin step: it must also resolve to an insert
            // of the expected plugin, and the plan must pass its validation.
            auto bound = resolveSagaInsertBinding(step, *targetRegistry_, CompressorParameterSaga::pluginID);
            if (!bound || !CompressorParameterSaga::validateWorkflowSelection(plan))
                issues.push_back(PreflightIssue::forStep(Code::staleTarget, i));
        } else if (op == OperationID::pluginsSetEQBandVerified) {
            auto bound = resolveSelectedEQBinding(step, *targetRegistry_);
            if (!bound || !validateSelectedEQPlan(plan)) issues.push_back(PreflightIssue::forStep(Code::staleTarget, i));
        }
    }

    // The budget is the deadline of the command that runs sagas, with a fixed default if the
    // registry has no such row.
    const auto* sagaExecute = OperationRegistry::findSpec("logic_system", "saga_execute");
    const double budget = sagaExecute ? deadlineSeconds(sagaExecute->deadline) : defaultBudgetSeconds;
    // Doubled because each step may run once forward and once as its inverse. Two steps of 10
    // seconds make a total of 20 and a worst case of 40; a budget of 40 is refused, since equality
    // counts as too long.
    const double worstCase = 2 * total;
    if (worstCase >= budget) issues.push_back(PreflightIssue::deadlineBudget(worstCase, budget));

    return {issues.empty() ? PreflightVerdict::proceed : PreflightVerdict::rejected, std::move(issues)};
}

// Stores a copy that replaces the earlier snapshot of the key. Later changes to the caller's
// outcome stay invisible until it is stored again.
void MutationSaga::store(const SagaOutcome& outcome) {
    std::lock_guard lock(mutex_);
    sessions_.insert_or_assign(outcome.idempotencyKey, outcome);
}

// Returns a copy made under the lock, so the caller can read it while another thread stores a
// newer one.
std::optional<SagaOutcome> MutationSaga::storedOutcome(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto found = sessions_.find(key);
    if (found == sessions_.end()) return std::nullopt;
    return found->second;
}

// Recording comes before storing, otherwise the snapshot would lag one state behind.
void MutationSaga::recordState(SagaState state, SagaOutcome& outcome) {
    outcome.record(state);
    store(outcome);
}

// Marks the records that the backward walk had not settled when it was stopped. With applied steps
// 0, 1 and 3 and a stop at 1, records 1 and 0 become uncertain, while 3 lies above highest and
// keeps the evidence it already has.
void MutationSaga::markCompensationUncertain(const std::vector<std::int64_t>& indices, std::int64_t highest,
                                             SagaOutcome& outcome) {
    for (auto index : indices) {
        if (index > highest || index < 0 || index >= static_cast<std::int64_t>(outcome.journal.size())) continue;
        outcome.journal[static_cast<std::size_t>(index)].compensationEvidence =
            CompensationEvidence{CompensationDisposition::uncertain, std::nullopt, std::nullopt, std::nullopt};
    }
    store(outcome);
}

// Used after the executor has reported stateA. A read-back that differs from the wanted value
// gives unknown and not notApplied, since it does not show that the step had no effect.
VerificationDisposition MutationSaga::verificationDisposition(const std::optional<ObservedState>& readback,
                                                              const nlohmann::json& desired, const SagaStep& step) {
    if (!readback)
        return mutationSagaIsVerifiedOperation(step.operationID) ? VerificationDisposition::unknown
                                                                 : VerificationDisposition::applied;
    if (step.operationID == OperationID::pluginsSetEQBandVerified)
        return parameterStepComparison(readback, desired, step).equal ? VerificationDisposition::applied
                                                                      : VerificationDisposition::unknown;
    return SagaComparator::parameterValuesEqual(readback->value, desired, step) ? VerificationDisposition::applied
                                                                                : VerificationDisposition::unknown;
}

// Any one source is enough: the callback, the trace if the caller asked for it, or a cancellation
// request on the live journal entry of this key. An absent source counts as no request.
bool MutationSaga::stopRequested(const StopCheck& check, bool consultTraceContext,
                                 const OperationTraceContext* traceContext, const SagaJournal* journal,
                                 const SagaPlan& plan) {
    if (check && check()) return true;
    if (consultTraceContext && traceContext && traceContext->cancellationRequested()) return true;
    if (!journal) return false;
    auto status = journal->status(plan.idempotencyKey);
    return status && status->kind == SagaJournal::KeyStatus::Case::live &&
           status->live == SagaJournal::LiveRecord::cancellationRequested;
}

// The value that the read-back is compared with. Nothing comes back when the parameter is missing
// or cannot be parsed, and execute then ends the run without dispatching the step.
std::optional<nlohmann::json> MutationSaga::desiredValue(const SagaStep& step) {
    if (step.operationID == OperationID::mixerSetSendOutputVerified)
        return SendRemovalSagaAdapter::desiredDestinationValue(step);
    if (step.operationID == OperationID::mixerSetInputBusVerified) {
        auto destination = step.params.find("destination");
        if (destination == step.params.end()) return std::nullopt;
        auto bus = InputBusSagaAdapter::parseBusValue(destination->second);
        if (!bus) return std::nullopt;
        // Brings different spellings of a bus to one form: a destination parsed as bus 5 becomes
        // "bus:5".
        return nlohmann::json("bus:" + std::to_string(*bus));
    }
    auto value = step.params.find(step.expectedInverse.valueParameter);
    if (value == step.params.end()) return std::nullopt;
    return value->second;
}

// Keeps every parameter of the forward step and replaces only the value. A step that sets level_db
// to -6 where -12 was read becomes the same step with level_db -12. The target and expectedInverse
// are carried over, so the inverse can be read back and compared like the original.
SagaStep MutationSaga::inverseStep(const SagaStep& step, const ObservedState& beforeState) {
    SagaStep inverse;
    inverse.operationID = step.expectedInverse.operationID;
    inverse.targetRef = step.targetRef;
    inverse.params = step.params;
    inverse.params[step.expectedInverse.valueParameter] = beforeState.value;
    // The before-state of a band holds the raw interface value, so the inverse writes that back.
    if (step.operationID == OperationID::pluginsSetEQBandVerified) inverse.params["unit"] = "raw_ax_value";
    inverse.expectedInverse = step.expectedInverse;
    return inverse;
}

SagaOutcome MutationSaga::execute(const SagaPlan& plan, SagaStepExecutor& executor, const RunContext& context) {
    const auto& key = plan.idempotencyKey;
    auto report = preflight(plan);
    if (report.verdict == PreflightVerdict::replay) {
        // preflight returned only a verdict, so the outcome is fetched again. If it cannot be
        // found, the key is blocked, not run.
        if (auto stored = storedOutcome(key)) return *stored;
        return mutationSagaBlockedReplay(key);
    }
    // A rejected plan is not stored, so its key stays free for another attempt once the issues are
    // gone.
    if (report.verdict == PreflightVerdict::rejected) return SagaOutcome::make(key, std::move(report.issues));
    // Another run may have stored this key while the checks were going on, so it is looked up once
    // more before the first write.
    if (auto stored = storedOutcome(key)) {
        if (mutationSagaMayReplay(stored->state)) return *stored;
        return mutationSagaBlockedReplay(key);
    }

    auto outcome = SagaOutcome::make(key);
    store(outcome);
    // These states only enter the outcome's history one after another. Nothing waits here for a
    // confirmation.
    recordState(SagaState::validated, outcome);
    recordState(SagaState::awaitingConfirmation, outcome);
    recordState(SagaState::running, outcome);
    // Journal indices of the steps proved applied, in ascending order. Compensation walks them
    // from the back.
    std::vector<std::int64_t> applied;

    const auto stop = [&] {
        return stopRequested(context.isAbandoned, context.observesTraceCancellation, context.traceContext.get(),
                             context.journal.get(), plan);
    };
    // The outcome is passed by value, so the local one is out of date after this call. Callers
    // have to return the result directly.
    const auto compensate = [&](bool uncertain) {
        return compensateAppliedSteps(applied, uncertain, executor, outcome, context.isAbandoned, context.taskCancelled);
    };
    // A step not seen applied: nothing to undo for it, or an unknown effect that makes the unwind uncertain.
    const auto notApplied = [&](std::size_t recordAt, VerificationDisposition disposition,
                                const std::optional<ObservedState>& readback) {
        // This evidence concerns the step that just failed. The steps in applied are still undone
        // afterwards, but an unknown effect here keeps the run from ending as fullyCompensated.
        const bool unknown = disposition == VerificationDisposition::unknown;
        outcome.journal[recordAt].compensationEvidence = CompensationEvidence{
            unknown ? CompensationDisposition::uncertain : CompensationDisposition::notNeeded, std::nullopt, readback,
            std::nullopt};
        store(outcome);
        return compensate(unknown);
    };
    // The run ends as cancelled only if no step has been applied; otherwise a stop has to undo
    // work first.
    const auto stopRun = [&] {
        if (applied.empty()) {
            recordState(SagaState::cancelled, outcome);
            return outcome;
        }
        return compensate(false);
    };

    for (std::size_t position = 0; position < plan.steps.size(); ++position) {
        const auto& step = plan.steps[position];
        const auto index = static_cast<std::int64_t>(position);

        if (stop()) return stopRun();

        // Serves as the value to restore and, for plugin steps, as a check that the parameter
        // still shows what the plan expected. A mismatch is handled like a failed capture.
        auto before = executor.captureBeforeState(step);
        bool beforeHolds = before.has_value();
        if (beforeHolds && step.operationID == OperationID::pluginsSetParamVerified)
            beforeHolds = CompressorParameterSaga::expectedBeforeMatches(before, step);
        if (beforeHolds && step.operationID == OperationID::pluginsSetEQBandVerified)
            beforeHolds = beforeStateMatchesExpected(before, step);
        auto desired = beforeHolds ? desiredValue(step) : std::nullopt;
        // Nothing was dispatched, so this step needs no undoing. Its record carries no inverse,
        // and the earlier applied steps are compensated.
        if (!beforeHolds || !desired) {
            CompensationJournalRecord record;
            record.stepIndex = index;
            record.verificationEvidence = VerificationEvidence{VerificationDisposition::unknown, std::nullopt, std::nullopt};
            record.compensationEvidence =
                CompensationEvidence{CompensationDisposition::notNeeded, std::nullopt, std::nullopt, std::nullopt};
            outcome.journal.push_back(std::move(record));
            return compensate(false);
        }

        // The inverse is stored before the step runs. If the run breaks off during the write, the
        // snapshot already tells how to restore the old value.
        CompensationJournalRecord fresh;
        fresh.stepIndex = index;
        fresh.beforeState = before;
        fresh.inverseOperation = inverseStep(step, *before);
        outcome.journal.push_back(std::move(fresh));
        const auto recordAt = outcome.journal.size() - 1;
        store(outcome);

        // The capture may have taken a while, so a stop is honoured once more before the step is
        // dispatched.
        if (stop()) return stopRun();

        StepResult result;
        // A cancelled task gets a made-up failure that never crossed the write boundary. It then
        // passes through the same branch below as a real failure of that kind, and the executor is
        // not called.
        if (context.taskCancelled && context.taskCancelled()) {
            result = StepResult{StepResultState::stateC, false, std::string(cancelledBeforeDispatch)};
        } else {
            result = executor.executeStep(step);
        }
        outcome.journal[recordAt].writeBoundaryCrossed = result.writeBoundaryCrossed;
        outcome.journal[recordAt].executionResult = result;
        store(outcome);

        // Failed before anything was written, so the effect is known without a read-back and the
        // step stays out of applied.
        if (result.state == StepResultState::stateC && !result.writeBoundaryCrossed) {
            outcome.journal[recordAt].verificationEvidence =
                VerificationEvidence{VerificationDisposition::notApplied, std::nullopt, std::nullopt};
            outcome.journal[recordAt].compensationEvidence =
                CompensationEvidence{CompensationDisposition::notNeeded, std::nullopt, std::nullopt, std::nullopt};
            return compensate(false);
        }

        // Even a confirmed step is read back, and that reading is kept as the state compensation
        // later expects to find.
        if (result.state == StepResultState::stateA) {
            auto readback = executor.captureBeforeState(step);
            auto disposition = verificationDisposition(readback, *desired, step);
            outcome.journal[recordAt].verificationEvidence =
                VerificationEvidence{disposition, readback, mutationSagaComparison(readback, *desired, step)};
            if (disposition == VerificationDisposition::applied) {
                applied.push_back(index);
                store(outcome);
                // The step is already in applied, so a stop at this point undoes it along with the
                // earlier ones.
                if (stop()) return compensate(false);
                continue;
            }
            recordState(SagaState::partiallyApplied, outcome);
            recordState(SagaState::reconciling, outcome);
            return notApplied(recordAt, disposition, readback);
        }

        // Not confirmed, or failed after its write boundary: the read-back decides what happened.
        recordState(SagaState::partiallyApplied, outcome);
        // Both states are entered before the read-back, so compensateAppliedSteps does not record
        // partiallyApplied a second time on entry.
        recordState(SagaState::reconciling, outcome);
        auto readback = executor.captureBeforeState(step);
        VerificationDisposition disposition = VerificationDisposition::unknown;
        if (readback) {
            bool matchesDesired = false;
            bool matchesBefore = false;
            if (step.operationID == OperationID::pluginsSetEQBandVerified) {
                // The value before a band step is a raw one and is compared directly, while the
                // wanted value goes through the step's own comparison.
                matchesDesired = parameterStepComparison(readback, *desired, step).equal;
                matchesBefore = SagaComparator::compareValues(readback->value, before->value).equal;
            } else {
                matchesDesired = SagaComparator::parameterValuesEqual(readback->value, *desired, step);
                matchesBefore = SagaComparator::parameterValuesEqual(readback->value, before->value, step);
            }
            // Exactly one side must match. With -12 before and -6 wanted, reading -6 means
            // applied, -12 means notApplied and -9 stays unknown. If the wanted value equals the
            // old one, both match and the reading proves nothing, so it stays unknown too.
            if (matchesDesired && !matchesBefore) disposition = VerificationDisposition::applied;
            if (!matchesDesired && matchesBefore) disposition = VerificationDisposition::notApplied;
        }
        outcome.journal[recordAt].verificationEvidence =
            VerificationEvidence{disposition, readback, mutationSagaComparison(readback, *desired, step)};
        if (disposition == VerificationDisposition::applied) {
            // The effect is there although the step did not confirm it. The run does not go on:
            // this step joins the others and is undone first.
            applied.push_back(index);
            return compensate(false);
        }
        return notApplied(recordAt, disposition, readback);
    }

    // A stop after the last step still undoes the whole plan, since the run is not complete before
    // the next line.
    if (stop()) return stopRun();
    outcome.complete = true;
    recordState(SagaState::completed, outcome);
    return outcome;
}

// Restores the applied steps from their journal records and returns its own updated copy of the
// outcome. The uncertain argument tells that the step which ended the run may have had an effect
// nobody could establish.
SagaOutcome MutationSaga::compensateAppliedSteps(const std::vector<std::int64_t>& applied, bool uncertain,
                                                 SagaStepExecutor& executor, SagaOutcome outcome, const StopCheck& stop,
                                                 const StopCheck& taskCancelled) {
    OperationTraceContext::recordOnCurrentTrace(TracePhase::compensationStarted,
                                                {{"outcome", uncertain ? "rollback_uncertain" : "partially_applied"}});
    // Callers that come from a reconciliation have already recorded this state.
    if (outcome.state != SagaState::partiallyApplied && outcome.state != SagaState::reconciling)
        recordState(SagaState::partiallyApplied, outcome);
    // With nothing to undo, the end depends only on whether the failed step's effect is known.
    if (applied.empty()) {
        recordState(uncertain ? SagaState::rollbackUncertain : SagaState::partiallyApplied, outcome);
        return outcome;
    }
    recordState(SagaState::compensating, outcome);
    std::size_t verified = 0;
    // Never cleared once set: one doubtful step makes the whole end rollbackUncertain, even if all
    // the others are restored.
    bool uncertainFlag = uncertain;
    const auto stopped = [&] { return stop && stop(); };

    for (auto walk = applied.rbegin(); walk != applied.rend(); ++walk) {
        const auto m = *walk;
        // A stop leaves this step and those before it as they are. Their records are marked
        // uncertain, and the steps already undone keep their evidence.
        if (stopped()) {
            markCompensationUncertain(applied, m, outcome);
            recordState(SagaState::rollbackUncertain, outcome);
            return outcome;
        }
        // An index outside the journal names no record; it is skipped, never read.
        if (m < 0 || m >= static_cast<std::int64_t>(outcome.journal.size())) continue;
        auto& record = outcome.journal[static_cast<std::size_t>(m)];
        // Without an inverse or an old value there is nothing to write back. The step is marked
        // failed, and the walk goes on so the earlier steps still get their chance.
        if (!record.inverseOperation || !record.beforeState) {
            record.compensationEvidence =
                CompensationEvidence{CompensationDisposition::failed, std::nullopt, std::nullopt, std::nullopt};
            store(outcome);
            continue;
        }
        const SagaStep inverse = *record.inverseOperation;
        auto live = executor.captureBeforeState(inverse);
        // Asked again because reading the live state takes time and the next action would be a
        // write.
        if (stopped()) {
            markCompensationUncertain(applied, m, outcome);
            recordState(SagaState::rollbackUncertain, outcome);
            return outcome;
        }
        // Drift: only a target that still shows what the forward step left is restored.
        std::optional<nlohmann::json> left;
        if (record.verificationEvidence && record.verificationEvidence->readback)
            left = record.verificationEvidence->readback->value;
        auto drift = SagaComparator::compareValues(mutationSagaValue(live), left);
        // A difference means the target changed after the forward step. Writing the old value
        // would overwrite that change, so the step is left alone and the differing reading is kept
        // as evidence.
        if (!drift.equal) {
            outcome.journal[static_cast<std::size_t>(m)].compensationEvidence =
                CompensationEvidence{CompensationDisposition::uncertain, std::nullopt, live, drift};
            uncertainFlag = true;
            store(outcome);
            continue;
        }
        SagaStep toRun = inverse;
        // The copied parameters may still hold the forward step's expected_before, which describes
        // the state before that step. The inverse starts from what the forward step left, so the
        // value just read takes its place.
        if (mutationSagaIsPluginStep(toRun.operationID) && live) toRun.params["expected_before"] = live->value;
        StepResult result;
        if (taskCancelled && taskCancelled()) {
            result = StepResult{StepResultState::stateC, false, std::string(cancelledBeforeDispatch)};
        } else {
            result = executor.executeStep(toRun);
        }
        // Read back whatever the executor reported, because the verdict below rests on the
        // observed value.
        auto readback = executor.captureBeforeState(inverse);
        auto& current = outcome.journal[static_cast<std::size_t>(m)];
        auto comparison =
            SagaComparator::stepComparison(mutationSagaValue(readback), current.beforeState->value, inverse);
        // Equality with the old value gives verified even if the result reports a failure. No
        // read-back after a crossed write boundary leaves the effect open and gives uncertain.
        // Everything else stays failed, for example a readable value that was not restored.
        CompensationDisposition disposition = CompensationDisposition::failed;
        if (comparison.equal) {
            disposition = CompensationDisposition::verified;
            ++verified;
        } else if (!readback && result.writeBoundaryCrossed) {
            disposition = CompensationDisposition::uncertain;
            uncertainFlag = true;
        }
        current.compensationEvidence = CompensationEvidence{disposition, result, readback, comparison};
        store(outcome);
    }

    // With three applied steps and no doubt, three verified give fullyCompensated, two give
    // partiallyCompensated and none leaves compensationFailed. Doubt is tested first and outranks
    // the count.
    SagaState end = SagaState::compensationFailed;
    if (uncertainFlag) end = SagaState::rollbackUncertain;
    else if (verified == applied.size()) end = SagaState::fullyCompensated;
    else if (verified > 0) end = SagaState::partiallyCompensated;
    recordState(end, outcome);
    return outcome;
}

// Undoes an outcome that was already executed, taking the applied steps from its verification
// evidence. stepIndex serves as the position in the journal, which holds because execute appends
// one record per step in plan order.
SagaOutcome MutationSaga::compensateVerifiedSteps(SagaOutcome outcome, SagaStepExecutor& executor, const StopCheck& stop,
                                                  const StopCheck& taskCancelled) {
    std::vector<std::int64_t> applied;
    for (const auto& record : outcome.journal)
        if (record.verificationEvidence && record.verificationEvidence->disposition == VerificationDisposition::applied)
            applied.push_back(record.stepIndex);
    // No step was proved applied, so the outcome ends as cancelled without a call to the executor.
    if (applied.empty()) {
        recordState(SagaState::cancelled, outcome);
        return outcome;
    }
    return compensateAppliedSteps(applied, false, executor, std::move(outcome), stop, taskCancelled);
}

} // namespace corvane
