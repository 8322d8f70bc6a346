/*
 * Turns the text answer of a dispatched tool call into a StepResult. The text must be valid UTF-8,
 * parse as an object within the depth limit, name a known state and have the shape that state
 * requires; failing any of these gives the same malformed result. Only then are the verified flag
 * or the error code read.
 */
#include "Corvane/Sagas/Engine/SagaExecution.hpp"

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane::SagaExecution {

namespace {

// Deep enough for any envelope; a deeper answer is malformed rather than walked.
constexpr std::size_t sagaExecutionAnswerDepth = 64;

bool sagaExecutionIsBoolean(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && found->is_boolean();
}

// False also covers a missing or non-Boolean member, so callers that must tell these apart test
// sagaExecutionIsBoolean as well.
bool sagaExecutionBoolean(const nlohmann::json& object, const char* key) {
    return sagaExecutionIsBoolean(object, key) && object.at(key).get<bool>();
}

std::optional<std::string> sagaExecutionText(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

StepResult sagaExecutionMalformed(OperationID operation) {
    return {StepResultState::stateC, true, std::string(rawValue(operation)) + ": error=malformed_hc_response"};
}

} // namespace

bool envelopeShapeHolds(const nlohmann::json& object, StepResultState claimed) {
    if (!sagaExecutionIsBoolean(object, "success")) return false;
    const bool success = sagaExecutionBoolean(object, "success");
    switch (claimed) {
    case StepResultState::stateA:
        return sagaExecutionIsBoolean(object, "verified") && success && sagaExecutionBoolean(object, "verified");
    case StepResultState::stateB: {
        auto reason = sagaExecutionText(object, "reason");
        return sagaExecutionIsBoolean(object, "verified") && reason && success &&
               !sagaExecutionBoolean(object, "verified") && !reason->empty();
    }
    case StepResultState::stateC: {
        // A missing "verified" passes here, whereas States A and B require the member.
        if (sagaExecutionBoolean(object, "verified")) return false;
        if (object.contains("write_attempted") && !sagaExecutionIsBoolean(object, "write_attempted")) return false;
        auto error = sagaExecutionText(object, "error");
        return !success && error && !error->empty();
    }
    }
    return false;
}

// An explicit flag outranks the code: invalid_params with "write_attempted" true counts as
// crossed, and without the flag it does not. A code not listed here counts as crossed, so a new
// code that proves nothing was written must be added to the list.
bool inferWriteBoundaryCrossed(const std::optional<std::string>& errorCode, const nlohmann::json& object) {
    if (sagaExecutionIsBoolean(object, "write_attempted")) return object.at("write_attempted").get<bool>();
    if (!errorCode) return true;
    return *errorCode != "invalid_params" && *errorCode != "stale_target_reference" &&
           *errorCode != "command_not_exposed";
}

StepResult stepResultFromDispatchResponse(const ToolResult& result, OperationID operation) {
    if (!isValidUTF8(result.text)) return sagaExecutionMalformed(operation);
    auto parsed = parseJSONWithDepthLimit(result.text, sagaExecutionAnswerDepth);
    if (!parsed || !parsed->is_object()) return sagaExecutionMalformed(operation);
    const auto& object = *parsed;
    auto stateText = sagaExecutionText(object, "state");
    auto claimed = stateText ? stepResultStateFromRaw(*stateText) : std::nullopt;
    // For State C, passing this check means that the error text read below is present and not
    // empty.
    if (!claimed || !envelopeShapeHolds(object, *claimed)) return sagaExecutionMalformed(operation);

    const std::string operationText(rawValue(operation));
    if (*claimed != StepResultState::stateC) {
        const std::string verified = sagaExecutionIsBoolean(object, "verified")
                                         ? (sagaExecutionBoolean(object, "verified") ? "true" : "false")
                                         : "unknown";
        return {*claimed, true, operationText + ": verified=" + verified};
    }
    auto error = sagaExecutionText(object, "error");
    // Only a code the contract knows is repeated in the detail. Any other becomes "unknown" there,
    // while the boundary is still judged from the original text.
    const bool known = error && HonestContract::failureErrorFromRawValue(*error).has_value();
    return {StepResultState::stateC, inferWriteBoundaryCrossed(error, object),
            operationText + ": error=" + (known ? *error : std::string("unknown"))};
}

} // namespace corvane::SagaExecution
