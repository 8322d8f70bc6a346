/*
 * Brackets a mutating command with a trace: one call opens it and records the phases already
 * passed, the other reads the outcome from the result and completes it. The id from the first call
 * must reach the second. With no id the result passes through untouched, so callers need not check
 * whether tracing is on. The answer to an unknown command is built here too, listing the tool's
 * registered commands.
 */
#include "Corvane/Tools/Registry/CommandTraces.hpp"

#include <nlohmann/json.hpp>

#include "Corvane/Core/Registry/FeatureFlags.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Core/Tracing/OperationTraceStore.hpp"
#include "Corvane/Tools/Registry/DispatcherHelpers.hpp"

namespace corvane::CommandTraces {

using nlohmann::json;

std::optional<TraceID> start(ToolID tool, const std::string& command) {
    if (!isOperationTraceEnabled()) return std::nullopt;
    const auto* spec = OperationRegistry::findSpec(rawValue(tool), command);
    if (spec == nullptr || spec->mutability != Mutability::mutating) return std::nullopt;
    auto store = OperationTraceStore::current();
    if (!store) return std::nullopt;
    const std::string operation(rawValue(spec->id));
    auto id = store->begin(operation);
    TraceAttributes attributes = {{"operation_id", operation}, {"command", command}};
    auto context = OperationTraceContext::current();
    if (context && context->parentTraceID()) attributes["parent_trace_id"] = context->parentTraceID()->rawValue;
    store->record(id, TracePhase::requestReceived, attributes);
    store->record(id, TracePhase::inputValidated, {});
    if (context) {
        // The gate was taken before this trace existed, so both phases are recorded afterwards,
        // back to back. The time between them does not measure a wait.
        if (context->mutationGateAcquired()) {
            store->record(id, TracePhase::mutationGateWaitStarted, {{"gate_mode", "try_acquire"}});
            store->record(id, TracePhase::mutationGateAcquired, {{"gate_mode", "try_acquire"}});
        }
        context->registerTrace(id);
    }
    return id;
}

ToolResult finish(ToolResult result, const std::optional<TraceID>& id, bool stampTraceID) {
    if (!id) return result;
    TraceAttributes attributes;
    // The error flag gives only the default. A string "state" in the result overrides it, so a
    // result that is not an error but reports "B" is recorded as "B".
    std::string state = result.isError ? "C" : "A";
    if (auto object = parseJSONObject(result.text)) {
        if (auto s = object->find("state"); s != object->end() && s->is_string()) state = s->get<std::string>();
        if (auto e = object->find("error"); e != object->end() && e->is_string()) attributes["error_code"] = e->get<std::string>();
    }
    attributes["readback_state"] = state;
    if (auto store = OperationTraceStore::current()) {
        store->record(*id, TracePhase::verificationCompleted, attributes);
        store->record(*id, TracePhase::resultEmitted, {});
        store->complete(*id);
    }
    if (!stampTraceID) return result;
    auto merged = HonestContract::mergeFields(json{{"trace_id", id->rawValue}}, result.text);
    // Unchanged text means no id was written, so the original result is returned whole instead of
    // being rebuilt from its text and error flag.
    if (merged == result.text) return result;
    return makeToolResult(std::move(merged), result.isError);
}

ToolResult unknownCommand(ToolID tool, const std::string& word, const std::string& command) {
    std::string available;
    // The tool selects the rows, while the word only serves the wording of the message.
    for (const auto& row : OperationRegistry::specs()) {
        if (row.tool != tool) continue;
        if (!available.empty()) available += ", ";
        available += row.command;
    }
    return makeToolResult(HonestContract::encodeFailure(HonestContract::FailureError::unhandledRegisteredCommand,
                                                        "Unknown " + word + " command: " + command + ". Available: " +
                                                            available,
                                                        json{{"tool", std::string(rawValue(tool))}, {"command", command}}),
                          true);
}

} // namespace corvane::CommandTraces
