/*
 * Turns an edit command into one channel router operation and wraps the answer as a tool result.
 * The handler checks quantize itself, because that command alone carries a parameter; other
 * commands must be in the registry's set and then have a row in the route table. Both paths meet
 * in one helper that opens a trace, routes the operation with the write boundary armed, and closes
 * the trace with the state found in the result. Refusals return before that helper, so they open
 * no trace. The tables are function-local statics, built on first use and shared by later calls.
 */
#include "Corvane/Tools/Edit/EditDispatcher.hpp"

#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Tools/Registry/DispatcherHelpers.hpp"
#include "Corvane/Core/Registry/FeatureFlags.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Core/Tracing/OperationTraceStore.hpp"
#include "Corvane/Core/Tracing/OperationTraceWriteBoundaryArm.hpp"

namespace corvane {

namespace {

using nlohmann::json;

// Pairs a router operation name with the way its answer becomes a tool result.
struct EditRoute {
    // With unverifiedIsError the answer goes through makeVerifiedToolResult; regular uses
    // makeToolResult.
    enum class Kind { regular, unverifiedIsError };
    Kind kind;
    std::string operation;
};

// Maps a command name to its route. quantize has no row because handle deals with it before
// looking here. A command newly registered for this tool needs a row too, or handle answers with
// the internal route error.
const std::map<std::string, EditRoute>& routeTable() {
    using K = EditRoute::Kind;
    static const std::map<std::string, EditRoute> table = {
        {"undo", {K::regular, "edit.undo"}},
        {"redo", {K::regular, "edit.redo"}},
        {"cut", {K::regular, "edit.cut"}},
        {"copy", {K::regular, "edit.copy"}},
        {"paste", {K::regular, "edit.paste"}},
        {"delete", {K::regular, "edit.delete"}},
        {"select_all", {K::unverifiedIsError, "edit.select_all"}},
        {"split", {K::regular, "edit.split"}},
        {"join", {K::regular, "edit.join"}},
        {"bounce_in_place", {K::regular, "edit.bounce_in_place"}},
        {"normalize", {K::regular, "edit.normalize"}},
        {"duplicate", {K::regular, "edit.duplicate"}},
        {"toggle_step_input", {K::regular, "edit.toggle_step_input"}},
        {"move_to_playhead", {K::unverifiedIsError, "region.move_to_playhead"}},
    };
    return table;
}

// A mutating command of this tool opens an operation trace while tracing is on.
std::optional<TraceID> startCommandTrace(const std::string& command) {
    if (!isOperationTraceEnabled()) return std::nullopt;
    const auto* spec = OperationRegistry::findSpec(rawValue(ToolID::logicEdit), command);
    // Commands that are unknown to the registry or not marked mutating run untraced; callers
    // receive nullopt and carry on.
    if (spec == nullptr || spec->mutability != Mutability::mutating) return std::nullopt;
    auto store = OperationTraceStore::current();
    if (!store) return std::nullopt;
    auto id = store->begin(std::string(rawValue(spec->id)));
    TraceAttributes attributes = {{"operation_id", std::string(rawValue(spec->id))}, {"command", command}};
    // When this command runs inside another traced operation, the outer id is recorded so the two
    // traces can be linked.
    if (auto context = OperationTraceContext::current()) {
        if (auto parent = context->currentTraceID()) attributes["parent_trace_id"] = parent->rawValue;
    }
    store->record(id, TracePhase::requestReceived, attributes);
    return id;
}

// Closes the trace opened by startCommandTrace and hands the result back unchanged. Without an id
// or a current store it does nothing else.
ToolResult finishCommandTrace(ToolResult result, const std::optional<TraceID>& id) {
    if (!id) return result;
    auto store = OperationTraceStore::current();
    if (!store) return result;
    TraceAttributes attributes;
    auto object = parseJSONObject(result.text);
    // The fallback state comes from the error flag alone: C for an error, A otherwise. A string
    // "state" in a JSON body replaces it, so a body with state "B" is recorded as B whether or not
    // the result is an error.
    std::string state = result.isError ? "C" : "A";
    if (object) {
        auto stateMember = object->find("state");
        if (stateMember != object->end() && stateMember->is_string()) state = stateMember->get<std::string>();
        auto error = object->find("error");
        if (error != object->end() && error->is_string()) attributes["error_code"] = error->get<std::string>();
    }
    attributes["readback_state"] = state;
    store->record(*id, TracePhase::resultEmitted, attributes);
    // The final event is recorded before the trace is completed, so the readback state belongs to
    // the finished trace.
    store->complete(*id);
    return result;
}

// Builds the failure for a command handle could not place. The list of available names is read
// from the registry rows of this tool, so it follows the registry and not the route table.
ToolResult unhandledRegisteredCommandResult(const std::string& domain, const std::string& command) {
    std::string available;
    for (const auto& row : OperationRegistry::specs()) {
        if (row.tool != ToolID::logicEdit) continue;
        if (!available.empty()) available += ", ";
        available += row.command;
    }
    return makeToolResult(HonestContract::encodeFailure(HonestContract::FailureError::unhandledRegisteredCommand,
                                                        "Unknown " + domain + " command: " + command +
                                                            ". Available: " + available,
                                                        json{{"tool", std::string(rawValue(ToolID::logicEdit))},
                                                             {"command", command}}),
                          true);
}

ToolResult invalidQuantize(const std::string& message) {
    return makeToolResult(HonestContract::encodeFailure(HonestContract::FailureError::invalidParams, message), true);
}

// Joins the accepted values as "1/1, 1/2, ..." for the refusal text, so the message cannot drift
// from the list that is checked.
std::string quantizeVocabularyText() {
    std::string text;
    for (const auto& value : EditDispatcher::quantizeValues()) {
        if (!text.empty()) text += ", ";
        text += value;
    }
    return text;
}

// Shared last step for quantize and the table routes. Parameters must be validated by now, since
// nothing here checks them.
ToolResult runRouted(const std::string& command, const std::string& operation, const ChannelParams& params,
                     bool unverifiedIsError, ChannelRouter& router) {
    auto traceID = startCommandTrace(command);
    // Routing happens inside the callback so that it runs under the arm for this trace. The id may
    // be empty, when no trace was opened.
    auto result = OperationTraceWriteBoundaryArm::withArmed(traceID, [&] {
        auto answer = router.route(operation, params);
        // Success is read before the answer's text is moved out below.
        bool isError = !answer.isSuccess();
        return unverifiedIsError ? makeVerifiedToolResult(std::move(answer.text), isError)
                                 : makeToolResult(std::move(answer.text), isError);
    });
    return finishCommandTrace(std::move(result), traceID);
}

} // namespace

const ToolDefinition& EditDispatcher::toolDefinition() {
    static const ToolDefinition definition = makeCuratedToolDefinition(
        "logic_edit",
        "Editing actions in Logic Pro. Commands: undo, redo, cut, copy, paste, delete, select_all, split, join, "
        "quantize, bounce_in_place, normalize, duplicate, toggle_step_input, move_to_playhead. Params by command: "
        "quantize -> { value: String } (\"1/4\", \"1/8\", \"1/16\", etc.); move_to_playhead -> {} moves the "
        "SELECTED region to the playhead and verifies it: State A only when the same region (same name, same "
        "track) is selected after the move and its start bar landed on the playhead within one bar; State B when "
        "the readback is unavailable, when the region did not move, or when the selection changed underneath the "
        "operation; Most others -> {} (operate on current selection)",
        "Edit command to execute");
    return definition;
}

// The set is taken from the registry once, on the first call, and kept for the life of the
// process.
const std::set<std::string>& EditDispatcher::supportedCommands() {
    static const std::set<std::string> commands = OperationRegistry::commandsForTool(ToolID::logicEdit);
    return commands;
}

// Matching is exact and case-sensitive, so "1/8T" is accepted while "1/8t" and " 1/8" are refused.
const std::vector<std::string>& EditDispatcher::quantizeValues() {
    static const std::vector<std::string> values = {"1/1",  "1/2",  "1/4",  "1/8",  "1/16",
                                                    "1/32", "1/64", "1/4T", "1/8T", "1/16T"};
    return values;
}

ToolResult EditDispatcher::handle(const std::string& command, const json& params, ChannelRouter& router) {
    if (command == "quantize") {
        std::optional<std::string> chosen;
        // Both spellings are examined, even after the first has matched, so a bad or conflicting
        // "grid" is not hidden by a good "value".
        for (const char* key : {"value", "grid"}) {
            // Parameters that are not an object end the loop with nothing chosen, which leads to
            // the refusal for a missing value.
            if (!params.is_object()) break;
            auto it = params.find(key);
            if (it == params.end()) continue;
            const auto& values = quantizeValues();
            // The type test comes first because get<std::string> throws on a value that is not a
            // string.
            if (!it->is_string() || std::find(values.begin(), values.end(), it->get<std::string>()) == values.end()) {
                return invalidQuantize(std::string("quantize '") + key + "' must be a string naming one of " +
                                       quantizeVocabularyText());
            }
            auto text = it->get<std::string>();
            // Supplying both keys is fine if they match: "1/8" with "1/8" passes, "1/8" with
            // "1/16" is refused.
            if (chosen && *chosen != text) return invalidQuantize("quantize 'value' and 'grid' must agree when both are supplied");
            chosen = std::move(text);
        }
        if (!chosen) return invalidQuantize("quantize requires explicit 'value' or 'grid'");
        // The router receives the choice under "value" even if the caller wrote "grid". The true
        // flag selects the verified result form, as unverifiedIsError does for table routes.
        return runRouted(command, "edit.quantize", ChannelParams{{"value", *chosen}}, true, router);
    }
    // The registry decides whether a command exists; the table only says where it goes. A name in
    // the first but not the second is reported as an internal error, not as an unknown command.
    if (supportedCommands().contains(command)) {
        auto route = routeTable().find(command);
        if (route == routeTable().end()) return makeToolResult("Internal edit route missing for " + command, true);
        return runRouted(command, route->second.operation, {},
                         route->second.kind == EditRoute::Kind::unverifiedIsError, router);
    }
    return unhandledRegisteredCommandResult("edit", command);
}

} // namespace corvane
