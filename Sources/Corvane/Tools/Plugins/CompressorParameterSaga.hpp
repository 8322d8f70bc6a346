#pragma once

// The one plug-in parameter workflow a saga accepts: a confirmed two-step plan that changes the stock
// Compressor's threshold and limiter_on on one occupied insert, each step a verified parameter write
// undone by the same write with the before-value. Here are the checks particular to that workflow
// (the plan's shape, each step's parameters, the insert binding, the threshold tolerance), the live
// before-state read, and the nested verified tool call through which saga execution runs every
// plug-in step: under the saga's lease, a bounded deadline and the saga's task-local context.
// Nothing here touches Logic Pro's interface itself; the nested call reaches the verified commands.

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
#include "Corvane/Sagas/ObservedState.hpp"
#include "Corvane/Sagas/SagaPlan.hpp"
#include "Corvane/State/TargetReference.hpp"
#include "Corvane/Tools/Plugins/PluginsDispatcher.hpp"

namespace corvane {

class ChannelRouter;
class OperationTraceContext;
class TargetRegistry;

namespace CompressorParameterSaga {

inline constexpr std::string_view pluginID = "logic.stock.effect.compressor";
inline constexpr std::string_view insertReferencePrefix = "ins_";
/// The deadline of one nested call, and the most it may ever get.
inline constexpr double nestedCallSeconds = 25;

inline constexpr std::string_view workflowShapeMessage =
    "the selected workflow requires exactly threshold and limiter_on on one occupied insert";
inline constexpr std::string_view keySetMessage = "Compressor steps require only param, unit, value and expected_before";
inline constexpr std::string_view thresholdMessage = "threshold requires finite raw 0..100 percent values and before-state";
inline constexpr std::string_view otherParameterMessage = "only Compressor threshold and limiter_on are selected";
inline constexpr std::string_view limiterMessage = "limiter_on requires literal Boolean value and before-state";

/// True when any step is a verified plug-in parameter write.
bool planHasSetParamStep(const SagaPlan& plan);

/// Nothing for a plan without a parameter step or for the Compressor workflow in its one shape; the
/// workflow text for any other shape, or the first step's own validation failure.
std::expected<void, SagaWireError> validateWorkflowSelection(const SagaPlan& plan,
                                                             const StockPluginEntryLookup& catalog);
std::expected<void, SagaWireError> validateWorkflowSelection(const SagaPlan& plan);

/// Every step is a verified parameter write on exactly `targetRef`, declaring that same write with
/// "value" as its inverse; true for no steps.
bool stepsShareInsertTarget(const std::vector<SagaStep>& steps, const std::string& targetRef);

/// One step's parameters checked against the catalogue's Compressor entry: a threshold step comes back
/// normalised (unit "normalized", values as doubles), a limiter_on step unchanged.
std::expected<SagaParams, SagaWireError> validateSteps(const SagaParams& params, const StockPluginEntryLookup& catalog);
std::expected<SagaParams, SagaWireError> validateSteps(const SagaParams& params);

/// The catalogue's threshold tolerance for a threshold step, when finite and not negative.
std::optional<double> thresholdParameterMetadata(const SagaStep& step, const StockPluginEntryLookup& catalog);
std::optional<double> thresholdParameterMetadata(const SagaStep& step);

/// A step's insert binding together with the project it was bound in.
struct BoundInsert {
    TargetBinding binding;
    TargetDescriptor project;
};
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

/// True when both the observed before-state and the step's "expected_before" exist and compare equal.
bool expectedBeforeMatches(const std::optional<ObservedState>& observed, const SagaStep& step);

} // namespace CompressorParameterSaga
} // namespace corvane
