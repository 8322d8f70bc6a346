#pragma once

// Server-side deadlines for tool calls. The work of every call runs on a worker and races a timer;
// the first to finish answers and the other is dropped, so the stdio loop always answers even when
// Logic Pro hangs behind a dialog. Mutating calls (and three reads that move the interface) hold the
// mutation gate while they run. Time and workers are injected so tests run on virtual time.
//
// A request's cancellation reaches a mutating call only until its first write to Logic Pro (the write
// boundary): before it, nothing is written and the call answers "cancelled"; after it, the work runs to
// its end. Either way the answer of a mutating call is sent, so a write that happened is never silent.

#include "Corvane/Core/LogicMutationGate.hpp"
#include "Corvane/Core/WorkerPool.hpp"
#include "Corvane/Server/MCP/MCPServer.hpp"
#include "Corvane/Core/ToolResult.hpp"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

namespace CompressorParameterSaga {
struct NestedCallServices;
}

struct DeadlineRuntime {
    std::function<MonotonicInstant()> now;
    /// Runs `fire` once at `due`; answers a canceller (no effect once fired).
    std::function<std::function<void()>(MonotonicInstant due, std::function<void()> fire)> schedule;
    /// Hands `work` to a worker, under `label` (the request id); false when no worker can take it.
    std::function<bool(std::function<void()> work, std::string label)> spawn;

    /// The monotonic clock, and the pool's timer and workers.
    static DeadlineRuntime onPool(const std::shared_ptr<WorkerPool>& pool);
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
/// The reads that move Logic Pro's interface (population and verified Mixer reads, the verified plug-in
/// reads, an inventory allowed to reveal the Mixer) and therefore take the gate path.
bool isUINavigatingRead(std::string_view tool, std::string_view command, const nlohmann::json& params);

ToolResult mutationInProgressResult(std::string_view tool, std::string_view command,
                                    const std::optional<std::string>& activeOperation);
// `writeAttempted`: for a call that may write, whether it wrote before the deadline stopped it.
ToolResult deadlineExceededResult(std::string_view tool, std::string_view command, bool mutating, bool reclaimable,
                                  double seconds, bool navigationFree,
                                  std::optional<bool> writeAttempted = std::nullopt);

struct Call {
    std::string tool;
    std::string command;
    const nlohmann::json* params = nullptr; // the params object; read only while the call starts
    std::optional<double> deadlineOverride;
    std::optional<MonotonicInstant> outerDeadline;
    std::shared_ptr<LogicMutationGate> gate; // empty: the operation manages the gate itself
    bool externallyManagedMutation = false;
    std::shared_ptr<mcp::RequestCancellation> cancellation; // the request's cancellation, when it has one
};

/// Starts `work` under the call's deadline (and the gate when it needs it) and answers through `answer`,
/// exactly once, from whichever thread finishes first: the worker or the timer. A refusal before any work
/// (gate busy, navigating read already cancelled) is answered before this returns. When no worker can
/// take the work, the gate it took is given back, `answer` is never called and this answers false.
bool startWithDeadline(const DeadlineRuntime& runtime, const Call& call, std::function<ToolResult()> work,
                       std::function<void(ToolResult)> answer);

/// The blocking form: starts the call and waits for its answer; never throws. A call that could not
/// start answers a failure that says so.
ToolResult runWithDeadline(const DeadlineRuntime& runtime, const Call& call, std::function<ToolResult()> work);

/// The race a saga step's nested plug-in call runs under: each call with its own tool, command, deadline
/// override, outer deadline and gate choice and no parameters, on `runtime`'s clock and workers.
CompressorParameterSaga::NestedCallServices nestedPluginCallServices(const DeadlineRuntime& runtime);

/// The answer of a call that may change Logic Pro and is still running when the server ends past its
/// budget: State B, its outcome not read back. `writeCommitted`: its first write has been made.
ToolResult abandonedAtShutdownResult(std::string_view tool, std::string_view command, bool writeCommitted);

/// The answer of a work that threw: the exception's text is logged, never answered.
ToolResult unexpectedFailureResult(std::string_view tool, std::string_view command);

/// The failure of a call that no worker could take.
ToolResult notStartedResult(std::string_view tool, std::string_view command);

} // namespace ToolCallDeadlines
} // namespace corvane
