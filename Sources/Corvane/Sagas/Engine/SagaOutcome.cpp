/*
 * Converts saga states to and from their texts and issue codes to theirs, builds preflight issues
 * and outcomes, and keeps an outcome's state history. The conversions go by position: an
 * enumerator's numeric value is the index into the constant tables, so these have to follow the
 * declaration order in the header. The issue factories fill only the fields they are given, and
 * encodeFields later writes just those that are set. An outcome starts as a draft in make and
 * moves on through record, which updates state and history together.
 */
#include "Corvane/Sagas/Engine/SagaOutcome.hpp"

#include <array>
#include <utility>

namespace corvane {

namespace {

constexpr std::array<SagaState, 13> sagaOutcomeStates{
    SagaState::draft,
    SagaState::validated,
    SagaState::awaitingConfirmation,
    SagaState::running,
    SagaState::completed,
    SagaState::partiallyApplied,
    SagaState::reconciling,
    SagaState::compensating,
    SagaState::fullyCompensated,
    SagaState::partiallyCompensated,
    SagaState::compensationFailed,
    SagaState::rollbackUncertain,
    SagaState::cancelled,
};

// Runs parallel to sagaOutcomeStates: "running" at index 3 belongs to SagaState::running at index
// 3. A new state needs an entry at the same position in both tables.
constexpr std::array<std::string_view, 13> sagaOutcomeStateTexts{
    "draft",
    "validated",
    "awaitingConfirmation",
    "running",
    "completed",
    "partiallyApplied",
    "reconciling",
    "compensating",
    "fullyCompensated",
    "partiallyCompensated",
    "compensationFailed",
    "rollbackUncertain",
    "cancelled",
};

// Indexed by PreflightIssue::Code, so a code inserted or moved there has to be inserted or moved
// here too.
constexpr std::array<std::string_view, 14> sagaOutcomeIssueCodes{
    "operation_not_registered",
    "invalid_operation_spec",
    "operation_not_reversible",
    "stale_target",
    "project_epoch_mismatch",
    "invalid_expected_inverse",
    "confirmation_required",
    "route_unavailable",
    "deadline_budget_exceeded",
    "feature_disabled",
    "empty_plan",
    "invalid_idempotency_key",
    "registry_invalid",
    "automatic_replay_blocked",
};

} // namespace

// The bounds check of at() throws std::out_of_range for a number cast from beyond the last
// enumerator.
std::string_view rawValue(SagaState state) { return sagaOutcomeStateTexts.at(static_cast<std::size_t>(state)); }

// The match is exact and case-sensitive; an unknown text gives nullopt rather than a default
// state.
std::optional<SagaState> sagaStateFromRaw(std::string_view raw) {
    for (std::size_t index = 0; index < sagaOutcomeStateTexts.size(); ++index)
        if (sagaOutcomeStateTexts[index] == raw) return sagaOutcomeStates[index];
    return std::nullopt;
}

std::span<const SagaState> allSagaStates() { return sagaOutcomeStates; }

PreflightIssue PreflightIssue::forOperation(Code code, std::int64_t stepIndex, OperationID operation) {
    PreflightIssue issue;
    issue.code = code;
    issue.stepIndex = stepIndex;
    issue.operationID = operation;
    return issue;
}

PreflightIssue PreflightIssue::forStep(Code code, std::int64_t stepIndex) {
    PreflightIssue issue;
    issue.code = code;
    issue.stepIndex = stepIndex;
    return issue;
}

PreflightIssue PreflightIssue::deadlineBudget(double totalSeconds, double budget) {
    PreflightIssue issue;
    issue.code = Code::deadlineBudgetExceeded;
    issue.totalSeconds = totalSeconds;
    issue.budget = budget;
    return issue;
}

PreflightIssue PreflightIssue::forPlan(Code code) {
    PreflightIssue issue;
    issue.code = code;
    return issue;
}

std::string_view PreflightIssue::codeText(Code code) { return sagaOutcomeIssueCodes.at(static_cast<std::size_t>(code)); }

nlohmann::json PreflightIssue::encodeFields() const {
    nlohmann::json object{{"code", std::string(codeText(code))}};
    // Tests for presence, not for value, so step index 0 is still written.
    if (stepIndex) object["step_index"] = *stepIndex;
    if (operationID) object["operation_id"] = std::string(rawValue(*operationID));
    if (totalSeconds) object["worst_case_seconds"] = *totalSeconds;
    if (budget) object["budget_seconds"] = *budget;
    return object;
}

SagaOutcome SagaOutcome::make(std::string idempotencyKey, std::vector<PreflightIssue> issues) {
    SagaOutcome outcome;
    outcome.idempotencyKey = std::move(idempotencyKey);
    outcome.preflightIssues = std::move(issues);
    return outcome;
}

void SagaOutcome::record(SagaState newState) {
    state = newState;
    // Drops only a direct repeat: running, reconciling, running adds three entries.
    if (stateHistory.empty() || stateHistory.back() != newState) stateHistory.push_back(newState);
}

} // namespace corvane
