/*
 * Builds the JSON bodies with which the saga commands answer and reshapes bodies that were stored
 * earlier. The outcome, refusal and deadline builders start from the same journal disclosure
 * fields, lay their own fields over them and hand the merged object to the HonestContract encoder
 * that fits the result. A body kept in the journal can later pass through encodeSagaResponseText,
 * which parses it again, marks it as a duplicate and leaves the error flag as stored. The
 * functions keep no state between calls, and text that does not parse is handled as a value, not
 * as an exception.
 */
#include "Corvane/Sagas/Engine/SagaResponses.hpp"

#include <cmath>

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Sagas/Engine/SagaEvidence.hpp"

namespace corvane {

namespace {

using nlohmann::json;
using HonestContract::FailureError;

// One plug-in step is enough to answer true; the outcome response then adds the plan hash and
// evidence for all steps of the plan, not just for the plug-in ones.
bool sagaResponsePlanHasPluginStep(const SagaPlan& plan) {
    for (const auto& step : plan.steps)
        if (step.operationID == OperationID::pluginsSetParamVerified ||
            step.operationID == OperationID::pluginsSetEQBandVerified)
            return true;
    return false;
}

json sagaResponseIssues(const SagaOutcome& outcome) {
    // Starting from an array keeps an empty issue list as [] in the answer; a default json value
    // would stay null.
    json issues = json::array();
    for (const auto& issue : outcome.preflightIssues) issues.push_back(issue.encodeFields());
    return issues;
}

// Merges top-level names only: a name present in both takes the value from extra, and a nested
// object is replaced whole. For example {a:1, b:2} merged with {b:3} gives {a:1, b:3}.
json sagaResponseMerged(json base, const json& extra) {
    for (const auto& [name, value] : extra.items()) base[name] = value;
    return base;
}

std::optional<json> sagaResponseObject(const std::string& text) {
    // With exceptions turned off, malformed text yields a discarded value, which becomes nullopt.
    // Any well-formed JSON value passes, not just an object, so callers must test the kind
    // themselves.
    auto parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

} // namespace

json sagaJournalDisclosureFields() {
    return json{{"journal_scope", "session"},
                {"journal_persistence", "cleared_on_server_session_end"},
                {"journal_survives_process_restart", false}};
}

json sagaJournalStatisticsFields(const SagaJournal::Statistics& statistics) {
    return json{{"journal_full_body_count", statistics.fullBodyCount},
                {"journal_compact_count", statistics.compactCount},
                {"journal_body_evictions", statistics.bodyEvictions},
                {"journal_compact_capacity", statistics.compactCapacity},
                {"journal_record_capacity", statistics.recordCapacity}};
}

SagaResponseText encodeSagaOutcomeResponse(const SagaPlan& plan, const SagaOutcome& outcome) {
    json fields = sagaJournalDisclosureFields();
    fields["idempotency_key"] = plan.idempotencyKey;
    // A run's own answer is not a repeat; encodeSagaResponseText turns this to true when the
    // stored body is replayed.
    fields["duplicate"] = false;
    fields["saga_state"] = std::string(rawValue(outcome.state));
    json history = json::array();
    for (auto state : outcome.stateHistory) history.push_back(std::string(rawValue(state)));
    fields["state_history"] = std::move(history);
    fields["steps"] = encodeSagaStepRecords(plan, outcome.journal);
    // The plan id and digest appear only when the plan carries them; a plan fresh from the request
    // decoder has neither.
    if (plan.canonicalPlanID) fields["plan_id"] = *plan.canonicalPlanID;
    if (plan.canonicalDigest) fields["digest"] = *plan.canonicalDigest;
    if (sagaResponsePlanHasPluginStep(plan)) {
        fields["plan_hash"] = plan.computePlanHash();
        json parameters = json::array();
        for (std::size_t i = 0; i < plan.steps.size(); ++i)
            parameters.push_back(encodeParameterEvidence(static_cast<std::int64_t>(i), plan.steps[i], outcome));
        fields["parameters"] = std::move(parameters);
    }

    // There is no default case, so a compiler can warn when a new state is added without an answer
    // here.
    switch (outcome.state) {
    case SagaState::draft:
    case SagaState::validated:
    case SagaState::awaitingConfirmation:
    case SagaState::running:
        // An outcome left in one of these states is reported as not having reached execution, with
        // the preflight issues as the explanation.
        fields["verified"] = false;
        fields["preflight_issues"] = sagaResponseIssues(outcome);
        return {HonestContract::encodeFailure(FailureError::sagaExecutionFailed,
                                              std::string("The requested saga did not reach execution"), fields),
                true};
    case SagaState::completed:
        return {HonestContract::encodeVerified(fields), false};
    case SagaState::partiallyApplied:
    case SagaState::fullyCompensated:
        // A full rollback still means the request failed, so it shares the answer of a partial
        // application; saga_state tells the two apart.
        fields["verified"] = false;
        fields["compensation"] = encodeCompensationSummary(outcome);
        return {HonestContract::encodeFailure(FailureError::sagaExecutionFailed,
                                              std::string("The requested saga did not complete successfully"), fields),
                true};
    case SagaState::cancelled:
        fields["verified"] = false;
        return {HonestContract::encodeFailure(FailureError::sagaExecutionFailed,
                                              std::string("The requested saga was cancelled before completion"), fields),
                true};
    case SagaState::reconciling:
    case SagaState::compensating:
    case SagaState::partiallyCompensated:
    case SagaState::compensationFailed:
    case SagaState::rollbackUncertain:
        // What stands after these states is not settled, so the answer is unverified rather than
        // failed and the error flag stays false. runSagaExecution raises the flag afterwards when
        // unfinishedIsError is set.
        fields["compensation"] = encodeCompensationSummary(outcome);
        return {HonestContract::encodeUnverified(HonestContract::UnverifiedReason::Case::sagaReconciliationRequired,
                                                 fields),
                false};
    }
    // Reached only when the state holds a value outside the cases above, since each of them
    // returns.
    return {std::string(HonestContract::encodeFailedFallback), true};
}

ToolResult sagaResponseWithJournalFields(FailureError code, const std::string& message, const json& extra) {
    json fields = sagaJournalDisclosureFields();
    // Set before the merge, so a value of the same name in extra wins. An extra that is not an
    // object is left out, because it has no names to merge.
    fields["verified"] = false;
    if (extra.is_object()) fields = sagaResponseMerged(std::move(fields), extra);
    return makeToolResult(HonestContract::encodeFailure(code, message, fields), true);
}

ToolResult invalidSagaRequestResponse(const std::optional<SagaWireError>& error) {
    return sagaResponseWithJournalFields(FailureError::invalidParams, error ? error->message : "invalid saga request",
                                         json{{"write_attempted", false}});
}

ToolResult sagaConflictResponse(const std::string& key) {
    return sagaResponseWithJournalFields(FailureError::idempotencyKeyConflict,
                                         "This idempotency_key is already bound to a different saga plan",
                                         json{{"idempotency_key", key}});
}

ToolResult sagaCapacityResponse(const std::string& key) {
    return sagaResponseWithJournalFields(FailureError::sagaJournalCapacityExceeded,
                                         "The session saga journal has reached its bounded record capacity",
                                         json{{"idempotency_key", key}});
}

ToolResult sagaOutcomeEvictedResponse(const std::string& key, SagaJournal::TerminalKind kind) {
    // Any kind other than completed is reported as cancelled.
    const std::string kindText = kind == SagaJournal::TerminalKind::completed ? "completed" : "cancelled";
    const std::string hint =
        "This idempotency_key already reached a terminal saga state in this session, but its stored outcome body is "
        "no longer retained (bounded outcome retention). '" +
        kindText +
        "' names the terminal path only \xE2\x80\x94 it does NOT assert the intent succeeded. Reconcile the current "
        "state with a live read (system.saga_status, or the relevant read operations) and decide from what you "
        "observe; do NOT re-fire the same intent blindly.";
    return sagaResponseWithJournalFields(FailureError::sagaOutcomeUnavailable, hint,
                                         json{{"idempotency_key", key},
                                              {"terminal_kind", kindText},
                                              {"outcome_retained", false},
                                              {"safe_to_retry", false},
                                              {"write_attempted", false}});
}

// The body has to be ready before the run starts, so the write fields state the worst case instead
// of something observed: a write is assumed to have been attempted and to have crossed the
// boundary.
SagaResponseText sagaLifecycleDeadlineResponse(const std::string& key, double deadlineSeconds, double graceSeconds) {
    json fields = sagaJournalDisclosureFields();
    fields = sagaResponseMerged(
        std::move(fields),
        json{{"idempotency_key", key},
             {"duplicate", false},
             {"operation", "system.saga_execute"},
             {"timeout_sec", deadlineSeconds},
             {"verified", false},
             {"write_attempted", true},
             {"write_boundary_crossed", true},
             {"safe_to_retry", false},
             {"outcome_retained", true},
             {"underlying_operation_stopped", false},
             {"mutation_gate", "reclaimable_after_grace"},
             {"gate_reclaim_after_sec", graceSeconds},
             {"recovery_hint",
              "The saga exceeded its lifecycle deadline and was abandoned so the stdio loop stays responsive. A "
              "dispatch may have crossed the write boundary with an unknown outcome; do NOT blindly retry. "
              "Reconcile with a live read (system.saga_status, or the relevant read operations)."}});
    // The message shows whole seconds, cut and not rounded, while timeout_sec keeps the exact
    // value: 12.7 reads as 12s in the text and 12.7 in the field.
    const auto whole = static_cast<long long>(std::trunc(deadlineSeconds));
    const std::string hint = "system.saga_execute exceeded its " + std::to_string(whole) +
                             "s lifecycle deadline and was abandoned; the outcome is unknown (fail-closed).";
    return {HonestContract::encodeFailure(FailureError::operationTimeout, hint, fields), true};
}

SagaResponseText encodeSagaResponseText(const std::string& body, bool isError) {
    auto parsed = sagaResponseObject(body);
    // A body that cannot carry the duplicate mark is replayed unchanged: [1,2] comes back as it
    // is, while {"duplicate":false} goes on and becomes true.
    if (!parsed || !parsed->is_object()) return {body, isError};
    (*parsed)["duplicate"] = true;
    auto text = writeJSON(HonestContract::sanitizeJSONValue(*parsed), true);
    // Should the marked body fail to serialise, the fixed fallback text takes its place, but the
    // stored error flag is kept.
    if (!text) return {std::string(HonestContract::encodeFailedFallback), isError};
    return {*text, isError};
}

SagaJournal::StoredOutcome storedOutcomeFromToolResult(const ToolResult& result) {
    // An empty text would leave the journal nothing to replay, so it is replaced below by an
    // encoded failure with the error flag set, whatever flag the result had.
    if (!result.text.empty()) return {result.text, result.isError};
    return {HonestContract::encodeFailure(FailureError::sagaExecutionFailed), true};
}

json jsonValueFromStoredBody(const std::string& body) {
    auto parsed = sagaResponseObject(body);
    // Scalars stay text: a body of 42 is returned as the string "42", not as the number, just like
    // a body that does not parse.
    if (parsed && (parsed->is_object() || parsed->is_array())) return *parsed;
    return body;
}

} // namespace corvane
