#pragma once

// Server-side deadlines for tool calls. The work of every call runs on a worker and races a timer;
// the first to finish answers and the other is dropped, so the stdio loop always answers even when
// Logic Pro hangs behind a dialog. Mutating calls (and three reads that move the interface) hold the
// mutation gate while they run. Time and workers are injected so tests run on virtual time.

#include "Corvane/Core/LogicMutationGate.hpp"
#include "Corvane/Server/MCP/MCPServer.hpp"
#include "Corvane/Core/ToolResult.hpp"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct DeadlineRuntime {
    std::function<MonotonicInstant()> now;
    /// Runs `fire` once at `due`; answers a canceller (no effect once fired).
    std::function<std::function<void()>(MonotonicInstant due, std::function<void()> fire)> schedule;
    /// Runs `work` on a worker of its own.
    std::function<void(std::function<void()> work)> spawn;

    static DeadlineRuntime live();
};

namespace ToolCallDeadlines {

inline constexpr double shortSeconds = 25;
inline constexpr double mediumSeconds = 90;
inline constexpr double longSeconds = 300;
inline constexpr double unspecifiedSeconds = 25;

/// "tool.command", or the tool alone when the command is empty.
std::string operationLabel(std::string_view tool, std::string_view command);
/// The seconds of the operation's deadline class; 25 for a pair with no policy row.
double deadlineSeconds(std::string_view tool, std::string_view command);
/// `from` plus the seconds, saturated at the clock's range (a huge override never wraps into the past).
MonotonicInstant saturatingAdd(MonotonicInstant from, double seconds);
/// The three reads that move Logic Pro's interface and therefore take the gate path.
bool isUINavigatingRead(std::string_view tool, std::string_view command, const nlohmann::json& params);

ToolResult mutationInProgressResult(std::string_view tool, std::string_view command,
                                    const std::optional<std::string>& activeOperation);
ToolResult deadlineExceededResult(std::string_view tool, std::string_view command, bool mutating, bool reclaimable,
                                  double seconds, bool navigationFree);

struct Call {
    std::string tool;
    std::string command;
    const nlohmann::json* params = nullptr; // the params object (never null in practice)
    std::optional<double> deadlineOverride;
    std::optional<MonotonicInstant> outerDeadline;
    std::shared_ptr<LogicMutationGate> gate; // empty: the operation manages the gate itself
    bool externallyManagedMutation = false;
    mcp::RequestCancellation* cancellation = nullptr; // the request's cancellation, when it has one
};

/// Runs `work` under the call's deadline (and the gate when it needs it); never throws.
ToolResult runWithDeadline(const DeadlineRuntime& runtime, const Call& call, std::function<ToolResult()> work);

} // namespace ToolCallDeadlines
} // namespace corvane
