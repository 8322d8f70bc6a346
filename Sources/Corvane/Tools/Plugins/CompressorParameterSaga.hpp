#pragma once

// The one plug-in parameter workflow a saga accepts: a confirmed two-step plan that changes the stock
// Compressor's threshold and limiter_on on one occupied insert, each step a verified parameter write
// undone by the same write with the before-value. The workflow's pure checks live with the sagas
// (Sagas/Plugins/CompressorSagaChecks.hpp); here are the insert binding, the live before-state read, and the
// nested verified tool call through which saga execution runs every plug-in step: under the saga's
// lease, a bounded deadline and the saga's task-local context. Nothing here touches Logic Pro's
// interface itself; the nested call reaches the verified commands.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Core/Catalogs/StockPluginCatalog.hpp"
#include "Corvane/Core/ToolResult.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Sagas/Engine/ObservedState.hpp"
#include "Corvane/Sagas/Engine/SagaPlan.hpp"
#include "Corvane/Sagas/Plugins/CompressorSagaChecks.hpp"
#include "Corvane/Sagas/Plugins/SagaInsertBinding.hpp"
#include "Corvane/State/TargetReference.hpp"
#include "Corvane/Tools/Plugins/PluginsDispatcher.hpp"

namespace corvane {

class ChannelRouter;
class OperationTraceContext;
class TargetRegistry;

namespace CompressorParameterSaga {

/// The deadline of one nested call, and the most it may ever get.
inline constexpr double nestedCallSeconds = 25;

/// A step's insert binding together with the project it was bound in.
using BoundInsert = SagaBoundInsert;
/// The step's reference bound to a stock Compressor insert of the recorded project, or nothing.
std::optional<BoundInsert> resolveTargetBinding(const SagaStep& step, const TargetRegistry& registry);

/// What a nested call asks of the server's deadline race.
struct NestedCall {
    std::string tool;
    std::string command;
    double deadlineOverrideSeconds = nestedCallSeconds;
    MonotonicInstant outerDeadline{};
    /// True: the saga holds the mutation gate, so the race takes none for this call.
    bool externallyManagedMutation = true;
};

/// The server's side of a nested call, passed in from above.
struct NestedCallServices {
    /// Runs the work under the call's deadline and answers its result, or the deadline result when the
    /// deadline passes first (without waiting for the work).
    std::function<ToolResult(const NestedCall& call, std::function<ToolResult()> work)> runWithDeadline;
    std::function<MonotonicInstant()> now;
    /// Whether the task running the work was cancelled; none asks the current unit of work's own
    /// cancellation.
    std::function<bool()> isTaskCancelled;
};

/// Without a saga trace context only the two verified reads may run; with one, its own answer.
bool nestedCallOwnsGate(const std::shared_ptr<OperationTraceContext>& sagaTrace, std::string_view command);
bool nestedCallCancellationRequested(const std::shared_ptr<OperationTraceContext>& sagaTrace,
                                     const std::shared_ptr<OperationTraceContext>& raceTrace,
                                     const std::function<bool()>& isTaskCancelled);

/// Runs `operation` (one `logic_plugins` command) for a saga step: admitted by the saga's lease when
/// one is bound, under the earlier of the saga's deadline and 25 seconds, with the saga's lease,
/// expected before-state, write-boundary hook and a child trace context bound around it. Never throws;
/// a closed lease, an unowned gate, a cancellation or a passed deadline answer "cancelled" with nothing
/// run. A call abandoned at its deadline closes the lease, so no later step can start.
ToolResult invokeVerifiedPluginTool(const std::string& command, const std::function<ToolResult()>& operation,
                                    const NestedCallServices& services);

/// The step's parameter read live through the plug-ins tool's verified read, accepted only for the
/// bound insert, with the project unchanged across the read and a value in range; nothing otherwise.
std::optional<ObservedState> readBeforeState(const SagaStep& step, ChannelRouter& router,
                                             const PluginsDispatcher::Runtime& tool, WallClockInstant sampledAt,
                                             const NestedCallServices& services);

} // namespace CompressorParameterSaga
} // namespace corvane
