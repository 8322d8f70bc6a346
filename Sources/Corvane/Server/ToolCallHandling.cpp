/*
 * Turns a tools/call request into either an immediate answer or a closure that starts the work
 * under its deadline. Both answerToolsCall and handleToolCall go through prepareToolCall: the
 * first hands the closure to the MCP server as a deferred reply, the second runs it and waits for
 * the answer. The checks run in a fixed order, and the call is recorded as a tool access only
 * after the last of them. The closure owns copies of what it needs from the request and the
 * services, so it may run after both are gone. The answer to tools/list is made here too, from
 * text that ToolListing encodes once per profile.
 */
#include "Corvane/Server/ToolCallHandling.hpp"

#include "Corvane/Core/Log.hpp"
#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/Server/PackagedProfile.hpp"
#include "Corvane/Server/SerializedStdioTransport.hpp"
#include "Corvane/Server/ToolListing.hpp"
#include "Corvane/Tools/Setup/SystemSetupConsent.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <future>

namespace corvane::ToolCallHandling {

using json = nlohmann::json;
using HonestContract::FailureError;

namespace {

// The separator goes before each name but the first, so an empty list gives an empty string and
// {"a", "b"} gives "a, b".
std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i)
        out += (i ? ", " : "") + names[i];
    return out;
}

bool isSagaOperation(const OperationSpec& spec) { return OperationRegistry::sagaOperationIDs().contains(spec.id); }

// The approved repair's receipt checks its exact key set itself and answers every bad request with its
// one refusal, which names no failed rule; the server's own list of unknown names would be a second answer.
bool receiptOwnsItsKeySet(const OperationSpec& spec) { return spec.id == OperationID::projectApplySessionRepair; }

// An answer whose JSON could not be written comes back as {"error": "Failed to encode ..."}; it must
// never reach the client flagged as a success.
ToolResult refuseUnencodableSuccess(ToolResult result) {
    // Failures, and results without structured content, pass through untouched.
    if (result.isError || !result.structuredContent)
        return result;
    // The object must hold "error" and nothing else: {"error": "Failed to encode state"} is turned
    // into a failure, while {"error": "Failed to encode state", "tracks": []} passes as it is.
    const auto& content = *result.structuredContent;
    if (!content.is_object() || content.size() != 1 || !content.contains("error") || !content["error"].is_string())
        return result;
    const auto& text = content["error"].get_ref<const std::string&>();
    // Searching backwards from position 0 can match only at the start, so a text that merely
    // mentions one of these phrases further on is left alone.
    if (text.rfind("Failed to encode ", 0) != 0 && text.rfind("UTF-8 decode failed for ", 0) != 0)
        return result;
    return makeFailureToolResult(FailureError::internalInconsistency, text, json{{"encode_failed", true}});
}

} // namespace

std::optional<mcp::MCPError> paginationCursorError(const json& params, std::string_view method) {
    // Params that are not an object, null included, cannot carry a cursor and count as a plain
    // first-page request.
    if (!params.is_object())
        return std::nullopt;
    auto cursor = params.find("cursor");
    if (cursor == params.end() || cursor->is_null())
        return std::nullopt;
    // A cursor that is not a string is quoted as its JSON text, so the number 7 is refused as "7".
    // An empty string is refused too; only an absent or null cursor passes.
    std::string text = cursor->is_string() ? cursor->get<std::string>() : cursor->dump();
    return mcp::MCPError::invalidParams("Invalid pagination cursor for " + std::string(method) + ": \"" + text +
                                        "\". This server returns all results in a single page and never issues a "
                                        "nextCursor, so no cursor value is valid.");
}

std::optional<mcp::MCPError> commandArgumentError(std::string_view tool, const json& arguments, bool fullToolSet) {
    // The full set accepts every name that maps to a tool ID; the packaged profile accepts just
    // the names it lists, so a tool left out of it is reported as unknown.
    if (fullToolSet ? !toolIDFromRawValue(tool) : !ToolListing::curatedToolNames().contains(std::string(tool)))
        return mcp::MCPError::invalidParams("Unknown tool: " + std::string(tool));
    auto command = arguments.is_object() ? arguments.find("command") : arguments.end();
    // The order of these tests matters: each one guards the next, and the iterator is read only
    // once it is known to point at a member. Arguments that are null, as answerToolsCall passes
    // when the request has none, end here as a missing command.
    if (!arguments.is_object() || command == arguments.end() || !command->is_string() ||
        command->get_ref<const std::string&>().empty())
        return mcp::MCPError::invalidParams("Missing required argument 'command' for tool '" + std::string(tool) + "'");
    return std::nullopt;
}

// For these three operations prepareToolCall passes no gate to the deadline runner, because the
// operation manages the gate itself. Adding one here without that handling would let it run
// ungated.
bool isExternallyManagedMutation(std::string_view tool, std::string_view command) {
    return (tool == "logic_system" && (command == "saga_execute" || command == "saga_cancel")) ||
           (tool == "logic_project" && command == "apply_session_repair");
}

std::optional<ToolResult> validateParamsObject(std::string_view tool, std::string_view command, const json* params) {
    const auto* spec = OperationRegistry::findSpec(tool, command);
    // Absent params are fine and are later read as {}, but an explicit null is a value that is not
    // an object and is refused. Pairs without a spec pass, leaving the refusal to the handler
    // lookup.
    if (!spec || isSagaOperation(*spec) || !params || params->is_object())
        return std::nullopt;
    std::string operation(rawValue(spec->id));
    return makeInvalidParamsResult("Parameters for " + operation + " must be an object.",
                                   json{{"expected_params_type", "object"},
                                        {"operation", operation},
                                        {"write_attempted", false}});
}

std::optional<ToolResult> validateParamNames(std::string_view tool, std::string_view command, const json& params) {
    const auto* spec = OperationRegistry::findSpec(tool, command);
    if (!spec || isSagaOperation(*spec) || receiptOwnsItsKeySet(*spec) || !params.is_object())
        return std::nullopt;
    // The extra names are merged into a copy, so they are accepted without being advertised: the
    // refusal lists only the spec's own names. If the spec allows "index" and the extras add
    // "track", then {"index": 1, "track": 2, "foo": 3} is refused for "foo" alone, with "index" as
    // the allowed name.
    std::set<std::string> accepted = spec->allowedParams;
    const auto& extra = OperationRegistry::extraAcceptedParams();
    if (auto found = extra.find(spec->id); found != extra.end())
        accepted.insert(found->second.begin(), found->second.end());
    std::vector<std::string> unknown;
    for (const auto& [key, value] : params.items())
        if (!accepted.contains(key))
            unknown.push_back(key);
    if (unknown.empty())
        return std::nullopt;
    std::sort(unknown.begin(), unknown.end());
    std::vector<std::string> allowed(spec->allowedParams.begin(), spec->allowedParams.end());
    std::string operation(rawValue(spec->id));
    return makeInvalidParamsResult("Unknown parameters: " + joined(unknown) + ". Allowed parameters: " +
                                       joined(allowed) + ".",
                                   json{{"allowed_params", allowed},
                                        {"operation", operation},
                                        {"unknown_params", unknown},
                                        {"write_attempted", false}});
}

std::variant<ToolResult, StartToolCall> prepareToolCall(const ToolCallServices& services, std::string_view tool,
                                                       const json& arguments,
                                                       std::shared_ptr<mcp::RequestCancellation> cancellation) {
    std::string toolName(tool);
    std::string command;
    // Points into the caller's arguments and is valid only during this function; the closure at
    // the end captures the paramsObject copy instead.
    const json* params = nullptr;
    if (arguments.is_object()) {
        if (auto found = arguments.find("command"); found != arguments.end() && found->is_string())
            command = found->get<std::string>();
        if (auto found = arguments.find("params"); found != arguments.end())
            params = &*found;
    }
    // A missing or non-string command leaves the part after the dot empty, giving a key such as
    // "logic_mixer.".
    auto key = toolName + "." + command;

    if (services.protocolTestOnly)
        return makeFailureToolResult(FailureError::notImplemented,
                                     "Native calls are disabled in the package protocol test.",
                                     json{{"write_attempted", false}});
    // The profile is checked before any parameter, so an operation outside it gets the same
    // refusal whatever its params are.
    if (!services.fullToolSet) {
        if (!packagedAllowedOperations().contains(key))
            return makeInvalidParamsResult("This operation is not included in the packaged curated profile.",
                                           json{{"write_attempted", false}});
        if (auto refusal = checkPackagedNavigationConsent(toolName, command, params))
            return *refusal;
    }

    std::optional<double> deadlineOverride;
    if (toolName == "logic_system" && command == "setup_arm_key") {
        // Consent is asked for before the environment is read, so a call without it never reports
        // a bad deadline variable.
        const json consentParams = (params && params->is_object()) ? *params : json::object();
        if (auto refusal = SystemDispatcher::setupConsentRequiredResult(consentParams))
            return *refusal;
        auto variable = services.environment ? services.environment("CORVANE_SETUP_DEADLINE_MS") : std::nullopt;
        auto parsed = SystemDispatcher::parseSetupDeadlineOverride(variable);
        if (auto* invalid = std::get_if<SystemDispatcher::InvalidDeadlineOverride>(&parsed))
            return SystemDispatcher::invalidSetupDeadlineResult(invalid->trimmedText);
        if (auto* value = std::get_if<SystemDispatcher::DeadlineOverride>(&parsed)) {
            deadlineOverride = value->seconds;
            // Every setup call would repeat this line; once per distinct value says all there is to say.
            auto notice = "setup_arm_key deadline overridden to " + formatSecondsWithFraction(value->seconds) +
                          "s via CORVANE_SETUP_DEADLINE_MS";
            if (!services.loggedCauses || services.loggedCauses->firstTime(notice))
                Log::info(notice, Log::Subsystem::server);
        }
    }

    // The first source that gives a value wins: the setup variable, then the entry for this exact
    // operation, then the value for all tools. With none of them the override stays empty and the
    // operation's deadline class applies.
    if (!deadlineOverride)
        if (auto chosen = services.callDeadlineSeconds.find(key); chosen != services.callDeadlineSeconds.end())
            deadlineOverride = chosen->second;
    if (!deadlineOverride && services.toolDeadlineSeconds)
        deadlineOverride = *services.toolDeadlineSeconds;

    // The shape is checked before the names because validateParamNames passes over anything that
    // is not an object.
    if (auto refusal = validateParamsObject(toolName, command, params))
        return *refusal;
    // Saga operations are exempt from the shape check, so their non-object params become {} here.
    const json paramsObject = (params && params->is_object()) ? *params : json::object();
    if (auto refusal = validateParamNames(toolName, command, paramsObject))
        return *refusal;

    bool externallyManaged = isExternallyManagedMutation(toolName, command);
    std::optional<MonotonicInstant> sagaDeadline;
    std::optional<MonotonicInstant> outerDeadline;
    // saga_cancel is externally managed too, but gets neither of these deadlines.
    if ((toolName == "logic_system" && command == "saga_execute") ||
        (toolName == "logic_project" && command == "apply_session_repair")) {
        const auto* spec = OperationRegistry::findSpec(toolName, command);
        double seconds = spec ? ToolCallDeadlines::deadlineSeconds(toolName, command) : ToolCallDeadlines::longSeconds;
        if (services.sagaLifecycleSeconds) seconds = *services.sagaLifecycleSeconds;
        // The clock starts here, before a worker has taken the call, so time spent waiting for one
        // counts against the saga. The handler is bound to this earlier deadline and the runner
        // gets the later one: with 300 seconds they fall at 300 and 360.3 seconds from now.
        sagaDeadline = ToolCallDeadlines::saturatingAdd(services.deadlineRuntime.now(), seconds);
        outerDeadline = ToolCallDeadlines::saturatingAdd(*sagaDeadline, 60.3);
    }

    auto handler = services.lookupHandler ? services.lookupHandler(toolName, command, sagaDeadline) : std::nullopt;
    if (!handler) {
        // handleToolCall does not run commandArgumentError, so with the full tool set an unknown
        // tool can get this far.
        if (!toolIDFromRawValue(toolName))
            return makeToolResult("Unknown tool: " + toolName, true);
        return makeInvalidParamsResult("Command '" + command + "' is not registered for MCP tool '" + toolName + "'",
                                       json{{"command", command}, {"tool", toolName}, {"write_attempted", false}});
    }
    // Every tool's stale reference is named by the call's own tool and command, before any dispatcher
    // checks it under its shorter name.
    if (services.checkProjectRef)
        if (auto refusal = services.checkProjectRef(paramsObject, key))
            return *refusal;
    // Refused calls have returned by now and do not count as access. A call that afterwards finds
    // no worker does count.
    if (services.recordToolAccess)
        services.recordToolAccess();

    return StartToolCall([runtime = services.deadlineRuntime, gate = externallyManaged ? nullptr : services.gate,
                          toolName, command, paramsObject, deadlineOverride, outerDeadline, externallyManaged,
                          cancellation, handler = *handler](std::function<void(ToolResult)> answer) {
        ToolCallDeadlines::Call call;
        call.tool = toolName;
        call.command = command;
        // The pointer leads to the closure's own copy, which is enough because the runner reads it
        // only while the call starts. The work below takes a further copy, since it can still be
        // running after the closure is destroyed.
        call.params = &paramsObject;
        call.deadlineOverride = deadlineOverride;
        call.outerDeadline = outerDeadline;
        call.gate = gate;
        call.externallyManagedMutation = externallyManaged;
        call.cancellation = cancellation;
        // The wrapper applies the encoding check to whatever answer wins the race, whether it
        // comes from the work or from the timer.
        return ToolCallDeadlines::startWithDeadline(
            runtime, call, [handler, paramsObject] { return handler(paramsObject); },
            [answer = std::move(answer)](ToolResult result) { answer(refuseUnencodableSuccess(std::move(result))); });
    });
}

ToolResult handleToolCall(const ToolCallServices& services, std::string_view tool, const json& arguments,
                          std::shared_ptr<mcp::RequestCancellation> cancellation) {
    auto prepared = prepareToolCall(services, tool, arguments, std::move(cancellation));
    if (auto* immediate = std::get_if<ToolResult>(&prepared))
        return std::move(*immediate);
    auto notStarted = [&] {
        // The command is read again from the arguments because prepareToolCall hands back only the
        // closure, not the names it parsed.
        auto command = arguments.is_object() ? arguments.find("command") : arguments.end();
        bool named = arguments.is_object() && command != arguments.end() && command->is_string();
        return ToolCallDeadlines::notStartedResult(tool, named ? command->get_ref<const std::string&>() : "");
    };
    auto answered = std::make_shared<std::promise<ToolResult>>();
    auto answer = answered->get_future();
    if (!std::get<StartToolCall>(prepared)([answered](ToolResult result) { answered->set_value(std::move(result)); }))
        return notStarted();
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return notStarted(); // the queued work was dropped unrun
    }
}

std::variant<mcp::MCPServer::Result, mcp::MCPServer::Deferred>
answerToolsCall(const ToolCallServices& services, const json& params,
                const std::shared_ptr<mcp::RequestCancellation>& cancellation) {
    using Result = mcp::MCPServer::Result;
    // Problems up to the command check are protocol errors; from prepareToolCall on, a refusal is
    // an ordinary tool result with its error flag set.
    if (!params.is_object() || !params.contains("name") || !params["name"].is_string())
        return Result(std::unexpected(mcp::MCPError::invalidParams("Invalid params: tools/call requires a string \"name\"")));
    const auto& name = params["name"].get_ref<const std::string&>();
    const json arguments = params.contains("arguments") ? params["arguments"] : json(nullptr);
    if (auto error = commandArgumentError(name, arguments, services.fullToolSet))
        return Result(std::unexpected(*error));
    // Refusals answer at once on the reading thread; only calls that run an operation take a worker.
    auto prepared = prepareToolCall(services, name, arguments, cancellation);
    if (auto* immediate = std::get_if<ToolResult>(&prepared))
        return Result(immediate->toJSON());
    // The closure is moved out of the variant and kept by the deferred call. Its result is passed
    // on so that the server learns when no worker took the work, in which case the reply is never
    // called.
    return mcp::MCPServer::Deferred([start = std::get<StartToolCall>(std::move(prepared))](mcp::MCPServer::Reply reply) {
        return start([reply = std::move(reply)](ToolResult result) { reply(Result(result.toJSON())); });
    });
}

mcp::MCPServer::EncodedResult answerEncodedToolsList(const json& params, bool fullToolSet) {
    // The cursor is refused before the listing is touched, so a bad request does not trigger the
    // first build.
    if (auto error = paginationCursorError(params, "tools/list"))
        return std::unexpected(*error);
    return ToolListing::encodedListing(fullToolSet);
}

} // namespace corvane::ToolCallHandling
