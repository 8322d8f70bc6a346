#pragma once

// What a saga keeps per idempotency key: its state with the history of states it passed through, the
// per-step journal, and why its preflight refused it. The saga response renders these in its own form.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Core/Registry/OperationID.hpp"
#include "Corvane/Sagas/Engine/CompensationJournalRecord.hpp"

namespace corvane {

/// The 13 states in declaration order; the raw text is the case name.
enum class SagaState {
    draft,
    validated,
    awaitingConfirmation,
    running,
    completed,
    partiallyApplied,
    reconciling,
    compensating,
    fullyCompensated,
    partiallyCompensated,
    compensationFailed,
    rollbackUncertain,
    cancelled,
};

std::string_view rawValue(SagaState state);
std::optional<SagaState> sagaStateFromRaw(std::string_view raw);
/// Every state, in declaration order.
std::span<const SagaState> allSagaStates();

/// Why the preflight refused a plan (or blocked its replay): a code with the data its case carries.
struct PreflightIssue {
    enum class Code {
        operationNotRegistered,
        invalidOperationSpec,
        operationNotReversible,
        staleTarget,
        projectEpochMismatch,
        invalidExpectedInverse,
        confirmationRequired,
        routeUnavailable,
        deadlineBudgetExceeded,
        featureDisabled,
        emptyPlan,
        invalidIdempotencyKey,
        registryInvalid,
        automaticReplayBlocked,
    };
    Code code = Code::emptyPlan;
    std::optional<std::int64_t> stepIndex;
    std::optional<OperationID> operationID;
    std::optional<double> totalSeconds;
    std::optional<double> budget;

    /// A step issue with its operation (not registered, invalid spec, not reversible, confirmation
    /// required, route unavailable).
    static PreflightIssue forOperation(Code code, std::int64_t stepIndex, OperationID operation);
    /// A step issue without operation (stale target, epoch mismatch, invalid expected inverse).
    static PreflightIssue forStep(Code code, std::int64_t stepIndex);
    static PreflightIssue deadlineBudget(double totalSeconds, double budget);
    /// An issue of the whole plan (feature disabled, empty plan, key, registry, replay blocked).
    static PreflightIssue forPlan(Code code);

    /// "operation_not_registered" and so on.
    static std::string_view codeText(Code code);
    /// {"code"} with "step_index", "operation_id", "worst_case_seconds" and "budget_seconds" where the
    /// case carries them.
    nlohmann::json encodeFields() const;

    friend bool operator==(const PreflightIssue&, const PreflightIssue&) = default;
};

struct SagaOutcome {
    std::string idempotencyKey;
    SagaState state = SagaState::draft;
    bool complete = false;
    std::vector<CompensationJournalRecord> journal;
    std::vector<SagaState> stateHistory{SagaState::draft};
    std::vector<PreflightIssue> preflightIssues;

    /// A new outcome: draft, not complete, empty journal, history [draft], the preflight's issues.
    static SagaOutcome make(std::string idempotencyKey, std::vector<PreflightIssue> issues = {});

    /// Sets the state and appends it to the history unless it is already the last entry there.
    void record(SagaState newState);

    friend bool operator==(const SagaOutcome&, const SagaOutcome&) = default;
};

} // namespace corvane
