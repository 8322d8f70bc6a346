#pragma once

// tools/call: the fixed order of checks every call passes before any operation touches Logic Pro,
// then the hand-over to the deadline runner. A malformed request is a protocol error; every other
// refusal is a tool result with the error flag set.

#include "Corvane/Server/MCP/MCPServer.hpp"
#include "Corvane/Server/ToolCallDeadlines.hpp"
#include "Corvane/Core/LoggedCauses.hpp"
#include "Corvane/Core/ToolResult.hpp"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

namespace corvane {

/// A handler with its dependencies bound: takes the params object, answers the call's result.
using BoundToolHandler = std::function<ToolResult(const nlohmann::json& params)>;

/// The values the tools/call handler works on, captured when the server's handler set is made.
struct ToolCallServices {
    bool protocolTestOnly = false;
    /// Every tool and command, without the packaged profile (the test executable only).
    bool fullToolSet = false;
    std::shared_ptr<LogicMutationGate> gate;
    /// Time and workers for the calls (the server's pool in production).
    DeadlineRuntime deadlineRuntime;
    /// Replaces the class seconds of a saga's lifecycle deadline (the test harness only).
    std::optional<double> sagaLifecycleSeconds;
    /// Replaces the class seconds of every tool call's deadline (the test harness only).
    std::optional<double> toolDeadlineSeconds;
    /// Deadlines in seconds by operation label ("logic_tracks.rename") in place of their class's (the test
    /// harness only, so that a served call can lose to its deadline at a chosen point).
    std::map<std::string, double, std::less<>> callDeadlineSeconds;
    /// The binding's handler, else the dispatcher fallback, of (tool, command), bound to the server's
    /// dependencies (with the saga lifecycle deadline set when one is given); nothing when neither exists.
    std::function<std::optional<BoundToolHandler>(std::string_view tool, std::string_view command,
                                                  std::optional<MonotonicInstant> sagaLifecycleDeadline)>
        lookupHandler;
    /// The project reference check: nothing when the params hold no project_ref or it still resolves.
    std::function<std::optional<ToolResult>(const nlohmann::json& params, const std::string& operationKey)>
        checkProjectRef;
    /// Records that a call passed every check (the state cache's last tool access).
    std::function<void()> recordToolAccess;
    /// Reads a process environment variable.
    std::function<std::optional<std::string>(const char* name)> environment;
    std::shared_ptr<LoggedCauses> loggedCauses = std::make_shared<LoggedCauses>();
};

namespace ToolCallHandling {

std::optional<mcp::MCPError> paginationCursorError(const nlohmann::json& params, std::string_view method);
/// The protocol-level check of tools/call (unknown tool, missing command).
std::optional<mcp::MCPError> commandArgumentError(std::string_view tool, const nlohmann::json& arguments,
                                                  bool fullToolSet = false);
bool isExternallyManagedMutation(std::string_view tool, std::string_view command);
std::optional<ToolResult> validateParamsObject(std::string_view tool, std::string_view command,
                                               const nlohmann::json* params);
std::optional<ToolResult> validateParamNames(std::string_view tool, std::string_view command,
                                             const nlohmann::json& params);
/// The rest of a call once every check has passed: starts the work under its deadline and answers
/// through `answer`; false when no worker could take it (see `ToolCallDeadlines::startWithDeadline`).
using StartToolCall = std::function<bool(std::function<void(ToolResult)> answer)>;

/// Runs the checks in order: a refusal, or the rest of the call.
std::variant<ToolResult, StartToolCall>
prepareToolCall(const ToolCallServices& services, std::string_view tool, const nlohmann::json& arguments,
                std::shared_ptr<mcp::RequestCancellation> cancellation = nullptr);
/// Runs the checks in order, then the work under its deadline, and waits for the answer. Never throws.
ToolResult handleToolCall(const ToolCallServices& services, std::string_view tool, const nlohmann::json& arguments,
                          std::shared_ptr<mcp::RequestCancellation> cancellation = nullptr);

/// The MCP handler of tools/call: the protocol check, then the checks of `prepareToolCall` answered at
/// once, or the call handed to a worker.
std::variant<mcp::MCPServer::Result, mcp::MCPServer::Deferred>
answerToolsCall(const ToolCallServices& services, const nlohmann::json& params,
                const std::shared_ptr<mcp::RequestCancellation>& cancellation);
/// The MCP handler of tools/list: the cursor refusal, then the listing's stored bytes.
mcp::MCPServer::EncodedResult answerEncodedToolsList(const nlohmann::json& params, bool fullToolSet = false);

} // namespace ToolCallHandling
} // namespace corvane
