// The goals of an approved repair that need no saga step: which shape a repair has, the one verifier
// that shape chooses, and the verified answer every verifier builds. Each verifier reads Logic Pro
// itself between custody checks and says that nothing was written, whatever it answers.

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Registry/FeatureFlags.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/Sagas/Engine/SagaOutcome.hpp"
#include "Corvane/Sagas/Engine/SagaResponses.hpp"
#include "Corvane/Session/IntentPolicy.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/State/TargetRegistry.hpp"

#include <algorithm>

namespace corvane::ApprovedSessionRepair {

namespace {

using json = nlohmann::json;

// Kept as ready-made JSON text so that writeGoalEnvelope still has an answer to send when encoding
// itself has failed.
constexpr const char* encodeFailedText = R"({"success":false,"error":"honest_contract_encode_failed"})";

// Order counts: {"A","B"} and {"B","A"} differ. The size test must come first, because this form
// of std::equal reads as many elements from the second list as the first one has and would run
// past the end of a shorter one.
bool sameNames(const std::vector<std::string>& first, const std::vector<std::string>& second) {
    return first.size() == second.size() &&
           std::equal(first.begin(), first.end(), second.begin(),
                      [](const std::string& a, const std::string& b) { return ProjectSessionAudit::auditTextEqual(a, b); });
}

// The reading's text as a JSON object, or nothing.
std::optional<json> readingBody(const ApprovedRepair::CheckedOutputReading& reading) {
    // With exceptions turned off, malformed text comes back as a discarded value instead of
    // throwing. An empty object is refused as well, since it could prove nothing.
    json parsed = json::parse(reading.result, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object() || parsed.empty()) return std::nullopt;
    return parsed;
}

// The one Post Fader title the Send's pop-up may check besides its destination: an empty title
// proves no mode.
bool onlyPostFaderChecked(const std::optional<std::vector<std::string>>& checks) {
    // An unread list, an empty list and a list of two or more titles all fail; only a single
    // checked title goes on to the comparison.
    if (!checks || checks->size() != 1) return false;
    const auto& title = checks->front();
    return ProjectSessionAudit::auditTextEqual(title, "Post Fader") ||
           ProjectSessionAudit::auditTextEqual(title, "포스트 페이더");
}

} // namespace

// Holds when the order captured before the repair already equals the policy's expected order, with
// no Mixer task and no planned step beside it.
bool ApprovedRepair::isSatisfiedSortRepair() const {
    return sortTask && sameNames(sortTask->before, sortTask->policy.expectedOrder) && !mixerTask && plan.steps.empty();
}

bool ApprovedRepair::isSatisfiedInputRepair() const {
    return inputTask && inputTask->before == inputTask->desired && plan.steps.empty();
}

// Holds only when a desired destination is set and equals the one the Send had before; a Send task
// without a desired destination does not take this shape.
bool ApprovedRepair::isSendChangeRepair() const {
    return sendTask && sendTask->desired && *sendTask->desired == sendTask->before && plan.steps.empty();
}

// Name goals rule this shape out, so a repair that holds both receiver keeps and name goals is
// left for isNameGoalRepair to judge.
bool ApprovedRepair::isReceiverKeepRepair() const {
    return !receiverKeeps.empty() && nameGoals.empty() && !mixerTask && plan.steps.empty();
}

bool ApprovedRepair::isNameGoalRepair() const {
    return !nameGoals.empty() && !mixerTask && !inputTask && plan.steps.empty();
}

// The first matching shape decides, and the order matters because the shapes can overlap: the sort
// test, for instance, does not look at the input task. Nothing is returned only when no shape
// fits; a goal that fails its verification still gets a stored outcome.
std::optional<SagaJournal::StoredOutcome> ApprovedRepair::verifyGoalsWithoutSteps() {
    if (isSatisfiedSortRepair()) return verifyTrackOrderGoal();
    if (isSatisfiedInputRepair()) return verifyInputGoal();
    if (isSendChangeRepair()) return verifySendGoal();
    if (isReceiverKeepRepair()) return verifyReceiverKeepGoal();
    if (isNameGoalRepair()) return verifyNameGoals();
    return std::nullopt;
}

// The caller's error flag goes out only if the sanitized value is an object, can be written, and
// the written text is valid UTF-8. A miss at any of these falls through to the fixed text.
SagaJournal::StoredOutcome ApprovedRepair::writeGoalEnvelope(const json& object, bool isError) {
    const json sanitized = HonestContract::sanitizeJSONValue(object);
    if (sanitized.is_object())
        if (auto written = writeJSON(sanitized, true); written && isValidUTF8(*written)) return {*written, isError};
    // A failure must never read as a success: the fixed text always goes out flagged.
    return {encodeFailedText, true};
}

// Builds a completed saga outcome, encodes it as an ordinary saga response, then parses that text
// back to add the goal's own fields. The caller's prepared failure is returned if the response is
// not valid UTF-8 or not a JSON object.
SagaJournal::StoredOutcome ApprovedRepair::goalSuccessEnvelope(const json& evidence,
                                                               const SagaJournal::StoredOutcome& failure) const {
    SagaOutcome outcome = SagaOutcome::make(plan.idempotencyKey);
    outcome.state = SagaState::completed;
    outcome.complete = true;
    // No step ran to move the outcome through its states, so the whole history is filled in here.
    outcome.stateHistory = {SagaState::validated, SagaState::running, SagaState::completed};
    const auto response = encodeSagaOutcomeResponse(plan, outcome);
    if (!isValidUTF8(response.text)) return failure;
    json object = json::parse(response.text, nullptr, false);
    if (object.is_discarded() || !object.is_object()) return failure;
    // Assigned after parsing, so these values replace any that the encoded response carries under
    // the same keys.
    object["write_attempted"] = false;
    object["writes_performed"] = 0;
    object["goal_evidence"] = evidence;
    return writeGoalEnvelope(object, response.isError);
}

// Custody is checked on both sides of the order read, so a project that changes during the read is
// not reported as verified. The failure answer is built first because every early exit returns it.
SagaJournal::StoredOutcome ApprovedRepair::verifyTrackOrderGoal() const {
    const auto failure = trackOrderVerificationFailure();
    // The cache is required here because its clock stamps the evidence further down.
    if (!isSatisfiedSortRepair() || !cache || !checkProjectCustody(false)) return failure;
    const auto read = readTrackLeafOrder();
    // The comparison uses the order just read, not the task's captured one, which only chose this
    // verifier.
    if (!read || !sameNames(read->second, sortTask->policy.expectedOrder)) return failure;
    if (!checkProjectCustody(false)) return failure;
    // The evidence holds the whole order as one observed value, so the list is encoded into JSON
    // text first.
    const auto encoded = encodeStringListJSON(read->second);
    if (!encoded) return failure;
    SagaReadEvidence evidence;
    evidence.readSource = SagaReadSource::axTrackOrder;
    evidence.projectReference = projectRef.rawValue;
    evidence.field = "track_order_json";
    evidence.observed = *encoded;
    evidence.sampledAt = formatISO8601Fractional(cache->now());
    const auto object = evidenceJSONObject(evidence);
    if (!object) return failure;
    return goalSuccessEnvelope(json::array({json{{"target_ref", projectRef.rawValue}, {"read", *object}}}), failure);
}

// Proves the Send in three stages: its bindings and native slots, its destination through the
// checked pop-up, then the bindings and slots again. Refusals before the pop-up read carry no
// reading; those after it pass the reading on for the receipt.
SagaJournal::StoredOutcome ApprovedRepair::verifySendGoal() const {
    if (!isSendChangeRepair()) return sendGoalVerificationFailure(std::nullopt);
    const SendTask task = *sendTask;
    if (!readSendGoalEvidence(task)) return sendGoalVerificationFailure(std::nullopt);
    // The lambda ends the strip's held binding as soon as the pop-up read returns, so the checks
    // below run without it.
    const CheckedOutputReading reading = [&] {
        AXMixerStripBinding::HeldBindingScope strip(task.pair.strip);
        return readHeldSendDestination(task);
    }();
    const auto refused = [&] { return sendGoalVerificationFailure(reading); };
    const auto body = readingBody(reading);
    // A missing key yields JSON null, which is not equal to true, so an answer without the field
    // is refused like a false one.
    if (!body || body->value("success", json()) != true) return refused();
    if (body->value("popup_menu_state", json()) != "closed" || body->value("focus_restoration", json()) != "restored")
        return refused();
    // The destination must be readable and equal the captured one; for this shape that is also the
    // desired one.
    if (!reading.assignment || !(*reading.assignment == task.before)) return refused();
    if (!reading.sendControl || !AXLogicProElements::AssignedSendMenuControl::equals(*reading.sendControl, task.control))
        return refused();
    if (!onlyPostFaderChecked(reading.sendNonRoutingChecks)) return refused();
    // Repeated because the pop-up read takes time and works on the control: the same bindings,
    // control and slot census must still hold afterwards.
    if (!readSendGoalEvidence(task)) return refused();
    const json entry = {{"target_ref", task.reference.rawValue},
                        {"mixer_ref", task.mixerRef.rawValue},
                        {"observed_ordinal", task.ordinal},
                        {"read",
                         {{"read_source", "ax_send_menu_checkmark"},
                          {"provenance", "live_independent"},
                          {"observed", task.before.canonicalText()}}}};
    return goalSuccessEnvelope(json::array({entry}), sendGoalVerificationFailure(std::nullopt));
}

// The plan's id and digest are optional; when absent they are sent as JSON null, so both keys are
// present in the fields either way.
SagaJournal::StoredOutcome ApprovedRepair::nameSetVerificationFailure() const {
    const auto orNull = [](const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); };
    return storedOutcomeFromToolResult(sagaResponseWithJournalFields(
        HonestContract::FailureError::staleTargetReference,
        "The whole approved name set or its originally issued track custody could not be independently verified.",
        json{{"idempotency_key", plan.idempotencyKey},
             {"plan_id", orNull(plan.canonicalPlanID)},
             {"digest", orNull(plan.canonicalDigest)},
             {"goal_verification_failure", "approved_name_set_unverified"},
             {"write_attempted", false},
             {"writes_performed", 0}}));
}

SagaJournal::StoredOutcome ApprovedRepair::verifyNameGoals() const {
    const auto failure = nameSetVerificationFailure();
    if (!isNameGoalRepair()) return failure;
    // The name set is answered as a whole: without evidence the result is the one failure, never a
    // partial list of names.
    const auto evidence = nameGoalEvidence(false, false);
    if (!evidence) return failure;
    return goalSuccessEnvelope(*evidence, failure);
}

} // namespace corvane::ApprovedSessionRepair
