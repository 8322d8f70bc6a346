#pragma once

// The evidence objects of a saga response: what each step read before, what its write answered, what
// was read back and how it compared, what its compensation did, the compensation summary, the
// per-parameter evidence of plug-in plans, the preflight issues and the before-state availability,
// and the one rule that turns refused preflights into a failure code. Pure functions of their inputs.

#include <optional>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Sagas/Engine/CompensationJournalRecord.hpp"
#include "Corvane/Sagas/Engine/SagaOutcome.hpp"
#include "Corvane/Sagas/Engine/SagaPlan.hpp"
#include "Corvane/Sagas/Engine/SagaStepExecutor.hpp"

namespace corvane {

/// {"value", "evidence"} and, with read evidence, its snake_case members beside them (not nested).
nlohmann::json encodeObservedState(const ObservedState& state);
nlohmann::json encodeComparisonEvidence(const SagaComparisonEvidence& comparison);
/// One record with "step_index", "operation_id" (of the plan's step), "result", "evidence" (possibly
/// empty) and "compensation"; nothing for a record whose index names no plan step.
std::optional<nlohmann::json> encodeSagaStepRecord(const SagaPlan& plan, const CompensationJournalRecord& record);
/// The records in journal order; those naming no plan step are skipped.
nlohmann::json encodeSagaStepRecords(const SagaPlan& plan, std::span<const CompensationJournalRecord> journal);
/// "status", "fully_compensated", "readback_evidence" and "journal_summary".
nlohmann::json encodeCompensationSummary(const SagaOutcome& outcome);
/// The evidence of one plan step of a plug-in plan, from its first journal record.
nlohmann::json encodeParameterEvidence(std::int64_t stepIndex, const SagaStep& step, const SagaOutcome& outcome);
/// One object per availability, in the given order; unknown step indices are skipped.
nlohmann::json encodeBeforeStateAvailability(std::span<const SagaBeforeStateAvailability> availabilities,
                                             const SagaPlan& plan);
/// One "before_state_unavailable" issue per availability without a before-state, with "reason" (the
/// refusal texts of its read joined by "; ") when the read gave any.
nlohmann::json beforeStateUnavailableIssues(std::span<const SagaBeforeStateAvailability> availabilities,
                                            const SagaPlan& plan);
/// not_supported for a disabled feature, then stale_target_reference, then readback_unavailable, else
/// invalid_params.
HonestContract::FailureError preflightRejectionCode(std::span<const PreflightIssue> issues,
                                                    const nlohmann::json& beforeStateIssues);

} // namespace corvane
