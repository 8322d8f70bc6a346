/*
 * Builds the refusals and unproven receipts of a rename and parses the writer's JSON text into
 * typed facts. The text passes through `readWriteAnswer`, and `claimsExactName` then compares
 * those facts with the action. When a later proof fails, the parsed object and the untouched
 * result both go to `unprovenReceipt`, which takes a claim of success back out of the answer.
 */
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameReceipts.hpp"

#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane::ExactTrackNameAdapter {

using nlohmann::json;

ToolResult staleTargetRefusal(const Action& action) {
    const json extra{{"operation", "track.rename"},
                     {"target_ref", action.targetReference.rawValue},
                     {"write_attempted", false}};
    return makeToolResult(HonestContract::encodeFailure(HonestContract::FailureError::staleTargetReference,
                                                        std::nullopt, std::string(kStaleTargetHint), extra),
                          true);
}

Receipt staleTargetReceipt(const Action& action) {
    Receipt receipt;
    receipt.status = Status::rejectedBeforeWrite;
    receipt.result = staleTargetRefusal(action);
    return receipt;
}

namespace {

// A missing key and a value of another type both give none, so a numeric "before" can never match
// a requested name.
std::optional<std::string> renameAnswerString(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool renameAnswerIs(const json& object, const char* key, const json& value) {
    auto it = object.find(key);
    // The JSON library's equality lets 1 equal 1.0, so the stored type has to agree as well.
    return it != object.end() && *it == value && it->type() == value.type();
}

} // namespace

WriteAnswer readWriteAnswer(const ToolResult& writeResult) {
    WriteAnswer answer;
    // Only an object at the top level is an answer; a bare value, an array or broken text is none.
    json parsed = json::parse(writeResult.text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return answer;
    answer.before = renameAnswerString(parsed, "before");
    answer.observed = renameAnswerString(parsed, "observed");
    // Needs an explicit false. State "C" without the "write_attempted" key is not taken as a
    // refusal, since it does not say that nothing was written.
    const bool attemptedFalse = renameAnswerIs(parsed, "write_attempted", false);
    answer.refusedBeforeWrite = renameAnswerIs(parsed, "state", "C") && attemptedFalse;
    answer.writeAttempted = renameAnswerIs(parsed, "write_attempted", true);
    answer.writeOrNoOp = answer.writeAttempted || (renameAnswerIs(parsed, "via", "no-op") && attemptedFalse);
    // Moved last, because the lookups above still read `parsed`.
    answer.response = std::move(parsed);
    return answer;
}

bool WriteAnswer::claimsExactName(const Action& action) const {
    if (!response || !renameAnswerIs(*response, "state", "A") || !renameAnswerIs(*response, "verified", true)) return false;
    // An absent name never equals a string, so an answer lacking either name fails here.
    return before == action.expectedBefore && observed == action.desiredAfter;
}

Receipt unprovenReceipt(const std::optional<json>& response, const ToolResult& writeResult, bool refusedBeforeWrite,
                        std::optional<std::string> before, std::optional<std::string> after) {
    Receipt receipt;
    receipt.result = writeResult;
    if (response && response->is_object() && !response->empty() && renameAnswerIs(*response, "state", "A")) {
        json copy = *response;
        // The claim's own keys are removed before the rest is passed on, so a leftover "state" "A"
        // or "verified" true cannot contradict the new State B.
        for (const char* key : {"state", "verified", "reason", "error"}) copy.erase(key);
        copy["hint"] = std::string(kRereadHint);
        const HonestContract::UnverifiedReason reason(HonestContract::UnverifiedReason::Case::readbackUnavailable);
        receipt.result = makeToolResult(HonestContract::encodeUnverified(reason, copy), true);
    }
    // The status follows the flag alone; rewriting the result above does not affect it.
    receipt.status = refusedBeforeWrite ? Status::rejectedBeforeWrite : Status::attemptedUnverified;
    receipt.before = std::move(before);
    receipt.after = std::move(after);
    return receipt;
}

} // namespace corvane::ExactTrackNameAdapter
