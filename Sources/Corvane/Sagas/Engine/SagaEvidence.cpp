/*
 * Builds the JSON evidence of a saga response from a plan, its journal, its outcome and the
 * before-state reads. Step records and availability entries name their step by index, which is
 * resolved against the plan first; an index outside the plan yields no entry. Observed states
 * share one encoding throughout, while the parameter evidence picks single values out of one
 * journal record. The list of before-state issues has to be built before the rejection code,
 * because that choice depends on whether the list is empty.
 */
#include "Corvane/Sagas/Engine/SagaEvidence.hpp"

#include <algorithm>

namespace corvane {

namespace {

using nlohmann::json;

// Observed values and step parameters pass through this call on their way into a response; texts,
// display strings and comparisons take other routes.
json sagaEvidenceValue(const json& value) { return HonestContract::sanitizeJSONValue(value); }

// The index is checked while still signed, because a negative one cast to size_t would become a
// huge position. With three steps, 0 to 2 give a pointer, while -1 and 3 give null. The pointer
// refers into the plan's own vector, so it holds only while that plan lives unchanged.
const SagaStep* sagaEvidenceStep(const SagaPlan& plan, std::int64_t index) {
    if (index < 0 || index >= static_cast<std::int64_t>(plan.steps.size())) return nullptr;
    return &plan.steps[static_cast<std::size_t>(index)];
}

// An absent state becomes an explicit null, so "readback" is a member of every verification and
// compensation object.
json sagaEvidenceOptionalState(const std::optional<ObservedState>& state) {
    return state ? encodeObservedState(*state) : json(nullptr);
}

json sagaEvidenceParam(const SagaStep& step, const char* name) {
    auto found = step.params.find(name);
    return found == step.params.end() ? json(nullptr) : sagaEvidenceValue(found->second);
}

// A missing parameter and one that is not a string both give null, so the response does not tell
// the two apart.
json sagaEvidenceText(const SagaStep& step, const char* name) {
    auto found = step.params.find(name);
    return found != step.params.end() && found->second.is_string() ? found->second : json(nullptr);
}

// The state, its read evidence and the display text can each be absent. The tests run in that
// order so that no empty optional is dereferenced.
json sagaEvidenceDisplay(const std::optional<ObservedState>& state) {
    if (!state || !state->read || !state->read->hostDisplay) return nullptr;
    return *state->read->hostDisplay;
}

// States without a case of their own fall to "not_needed", the same text as partiallyApplied, so a
// newly added state reports that until it gets a case here.
std::string_view sagaEvidenceCompensationStatus(SagaState state) {
    switch (state) {
    case SagaState::partiallyApplied: return "not_needed";
    case SagaState::reconciling: return "reconciling";
    case SagaState::compensating: return "compensating";
    case SagaState::fullyCompensated: return "fully_compensated";
    case SagaState::partiallyCompensated: return "partially_compensated";
    case SagaState::compensationFailed: return "compensation_failed";
    case SagaState::rollbackUncertain: return "unknown";
    default: return "not_needed";
    }
}

} // namespace

json encodeObservedState(const ObservedState& state) {
    json object{{"value", sagaEvidenceValue(state.value)}, {"evidence", state.evidence}};
    if (state.read) {
        const json read = state.read->toJSON();
        // Assignment by key means that a read member called "value" or "evidence" would replace
        // the one set above.
        for (auto member = read.begin(); member != read.end(); ++member) object[member.key()] = sagaEvidenceValue(*member);
    }
    return object;
}

json encodeComparisonEvidence(const SagaComparisonEvidence& comparison) { return comparison.responseJSON(); }

std::optional<json> encodeSagaStepRecord(const SagaPlan& plan, const CompensationJournalRecord& record) {
    const auto* step = sagaEvidenceStep(plan, record.stepIndex);
    if (!step) return std::nullopt;
    json object{{"step_index", record.stepIndex}, {"operation_id", std::string(rawValue(step->operationID))}};
    if (record.executionResult) {
        // This flag is the execution result's own, whereas the summary's forward count uses the
        // flag on the record.
        object["result"] = json{{"state", std::string(rawValue(record.executionResult->state))},
                                {"write_boundary_crossed", record.executionResult->writeBoundaryCrossed},
                                {"detail", record.executionResult->detail}};
    }
    json evidence = json::object();
    if (record.beforeState) evidence["before_state"] = encodeObservedState(*record.beforeState);
    if (record.verificationEvidence) {
        json verification{{"disposition", std::string(rawValue(record.verificationEvidence->disposition))},
                          {"readback", sagaEvidenceOptionalState(record.verificationEvidence->readback)}};
        if (record.verificationEvidence->comparison)
            verification["comparison"] = encodeComparisonEvidence(*record.verificationEvidence->comparison);
        evidence["verification"] = std::move(verification);
    }
    // Stored unconditionally, unlike "result" and "compensation", which appear only when the
    // record holds them.
    object["evidence"] = std::move(evidence);
    if (record.compensationEvidence) {
        json compensation{{"disposition", std::string(rawValue(record.compensationEvidence->disposition))},
                          {"readback", sagaEvidenceOptionalState(record.compensationEvidence->readback)}};
        if (record.compensationEvidence->comparison)
            compensation["comparison"] = encodeComparisonEvidence(*record.compensationEvidence->comparison);
        object["compensation"] = std::move(compensation);
    }
    return object;
}

// Because records can be skipped, a position in this array may differ from the journal's; match
// entries by "step_index".
json encodeSagaStepRecords(const SagaPlan& plan, std::span<const CompensationJournalRecord> journal) {
    json records = json::array();
    for (const auto& record : journal)
        if (auto encoded = encodeSagaStepRecord(plan, record)) records.push_back(std::move(*encoded));
    return records;
}

// Walks the journal once, counting and collecting readbacks together. It takes no plan, so it also
// counts records that the step list skips. For example, three records that crossed their boundary,
// one of them with a verified compensation that also wrote, give 3 forward, 1 compensation, 4
// boundaries in total and 1 verified.
json encodeCompensationSummary(const SagaOutcome& outcome) {
    json readbacks = json::array();
    std::int64_t forward = 0, compensationWrites = 0, verified = 0, failed = 0, uncertain = 0;
    for (const auto& record : outcome.journal) {
        // Counted before the skip below, so a step that wrote but has no compensation evidence
        // still adds to the forward count.
        if (record.writeBoundaryCrossed) ++forward;
        if (!record.compensationEvidence) continue;
        const auto& evidence = *record.compensationEvidence;
        if (evidence.executionResult && evidence.executionResult->writeBoundaryCrossed) ++compensationWrites;
        if (evidence.disposition == CompensationDisposition::verified) ++verified;
        if (evidence.disposition == CompensationDisposition::failed) ++failed;
        if (evidence.disposition == CompensationDisposition::uncertain) ++uncertain;
        // A compensation without a readback has already been counted by its disposition; it only
        // gets no entry in the list.
        if (!evidence.readback) continue;
        json entry{{"step_index", record.stepIndex},
                   {"disposition", std::string(rawValue(evidence.disposition))},
                   {"readback", encodeObservedState(*evidence.readback)}};
        if (evidence.comparison) entry["comparison"] = encodeComparisonEvidence(*evidence.comparison);
        readbacks.push_back(std::move(entry));
    }
    return json{{"status", std::string(sagaEvidenceCompensationStatus(outcome.state))},
                {"fully_compensated", outcome.state == SagaState::fullyCompensated},
                {"readback_evidence", std::move(readbacks)},
                {"journal_summary",
                 {{"record_count", static_cast<std::int64_t>(outcome.journal.size())},
                  {"forward_write_boundary_count", forward},
                  {"compensation_write_boundary_count", compensationWrites},
                  {"write_boundary_count", forward + compensationWrites},
                  {"verified_compensation_count", verified},
                  {"failed_compensation_count", failed},
                  {"uncertain_compensation_count", uncertain}}}};
}

json encodeParameterEvidence(std::int64_t stepIndex, const SagaStep& step, const SagaOutcome& outcome) {
    // Band steps keep the parameter's name under "parameter" instead of "param". Their "raw_unit"
    // is a fixed text, and the unit given in the step is reported as "requested_unit" instead.
    const bool band = step.operationID == OperationID::pluginsSetEQBandVerified;
    const CompensationJournalRecord* record = nullptr;
    for (const auto& candidate : outcome.journal) {
        if (candidate.stepIndex == stepIndex) {
            record = &candidate;
            break;
        }
    }
    std::optional<ObservedState> before = record ? record->beforeState : std::nullopt;
    std::optional<ObservedState> after;
    if (record && record->verificationEvidence) after = record->verificationEvidence->readback;

    // The status stays "unknown" when there is no record, or when neither test below holds.
    // Rejection needs both State C and an uncrossed boundary, and it is tested before the
    // verification. An applied verification then splits on the boundary: crossed gives "applied",
    // and not crossed gives "unchanged", meaning the value was confirmed without a write.
    std::string status = "unknown";
    if (record) {
        if (record->executionResult && record->executionResult->state == StepResultState::stateC &&
            !record->writeBoundaryCrossed) {
            status = "rejected";
        } else if (record->verificationEvidence &&
                   record->verificationEvidence->disposition == VerificationDisposition::applied) {
            status = record->writeBoundaryCrossed ? "applied" : "unchanged";
        }
    }
    json object{{"param", sagaEvidenceText(step, band ? "parameter" : "param")},
                {"raw_unit", band ? json("raw_ax_value") : sagaEvidenceText(step, "unit")},
                {"requested", sagaEvidenceParam(step, "value")},
                {"approved_before", sagaEvidenceParam(step, "expected_before")},
                {"observed_before", before ? sagaEvidenceValue(before->value) : json(nullptr)},
                {"observed_after", after ? sagaEvidenceValue(after->value) : json(nullptr)},
                {"status", status},
                {"write_attempted", record != nullptr && record->writeBoundaryCrossed}};
    if (band) {
        object["requested_unit"] = sagaEvidenceText(step, "unit");
        object["recommendation"] = sagaEvidenceParam(step, "recommendation");
        object["observed_before_display"] = sagaEvidenceDisplay(before);
        object["observed_after_display"] = sagaEvidenceDisplay(after);
    }
    return object;
}

json encodeBeforeStateAvailability(std::span<const SagaBeforeStateAvailability> availabilities, const SagaPlan& plan) {
    json out = json::array();
    for (const auto& availability : availabilities) {
        const auto* step = sagaEvidenceStep(plan, availability.stepIndex);
        if (!step) continue;
        // Steps whose before-state is absent are listed too, with "available" false and no
        // "before_state" member.
        json object{{"step_index", availability.stepIndex},
                    {"operation_id", std::string(rawValue(step->operationID))},
                    {"available", availability.state.has_value()}};
        if (availability.state) object["before_state"] = encodeObservedState(*availability.state);
        out.push_back(std::move(object));
    }
    return out;
}

json beforeStateUnavailableIssues(std::span<const SagaBeforeStateAvailability> availabilities, const SagaPlan& plan) {
    json out = json::array();
    for (const auto& availability : availabilities) {
        const auto* step = sagaEvidenceStep(plan, availability.stepIndex);
        if (!step || availability.state) continue;
        json issue{{"code", "before_state_unavailable"},
                   {"step_index", availability.stepIndex},
                   {"operation_id", std::string(rawValue(step->operationID))}};
        std::string reason;
        // The separator goes in only once some text has been gathered, so "a" and "b" become "a;
        // b" and a single reason stays as it is.
        for (const auto& text : availability.refusalReasons) reason += (reason.empty() ? "" : "; ") + text;
        if (!reason.empty()) issue["reason"] = std::move(reason);
        out.push_back(std::move(issue));
    }
    return out;
}

// The order of the tests sets the precedence, not the order of the issues: a stale target listed
// first and a disabled feature listed second still give notSupported.
HonestContract::FailureError preflightRejectionCode(std::span<const PreflightIssue> issues,
                                                    const json& beforeStateIssues) {
    using Code = PreflightIssue::Code;
    const auto any = [&](auto predicate) { return std::any_of(issues.begin(), issues.end(), predicate); };
    if (any([](const PreflightIssue& i) { return i.code == Code::featureDisabled; }))
        return HonestContract::FailureError::notSupported;
    if (any([](const PreflightIssue& i) { return i.code == Code::staleTarget || i.code == Code::projectEpochMismatch; }))
        return HonestContract::FailureError::staleTargetReference;
    // Reached only when no issue named a disabled feature, a stale target or an epoch mismatch. A
    // value that is not an array counts as no issues and falls through to invalidParams.
    if (beforeStateIssues.is_array() && !beforeStateIssues.empty()) return HonestContract::FailureError::readbackUnavailable;
    return HonestContract::FailureError::invalidParams;
}

} // namespace corvane
