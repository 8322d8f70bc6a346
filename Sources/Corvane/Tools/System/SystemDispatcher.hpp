#pragma once

// logic_system: diagnostics, help, the operation traces, the saga commands and the two consented
// one-time setups. `handle` is the one entry every logic_system command runs through; what a command
// needs arrives in its `Dependencies`, which the tool-call adapter, the health resource and (later)
// the approved session repair each fill in their own way.

#include "Corvane/Accessibility/Setup/ArmKeyCommandSetup.hpp"
#include "Corvane/Accessibility/Setup/ControlSurfaceSetup.hpp"
#include "Corvane/Core/ToolResult.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Sagas/Engine/MutationSaga.hpp"
#include "Corvane/Sagas/Engine/SagaLiveReadback.hpp"
#include "Corvane/Tools/Registry/HandlerDependencies.hpp"
#include "Corvane/Tools/System/SystemHealth.hpp"
#include "Corvane/Tools/System/SystemTraceCommands.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {
class ChannelRouter;
class StateCache;
class StatePoller;
class TargetRegistry;
class SagaJournal;
class LogicMutationGate;
} // namespace corvane

namespace corvane::SystemDispatcher {

struct Dependencies {
    std::string command;
    nlohmann::json params = nlohmann::json::object();
    std::shared_ptr<ChannelRouter> router;
    std::shared_ptr<StateCache> cache;
    std::shared_ptr<StatePoller> poller; // none: refresh_cache only stamps the cache
    std::optional<HandlerDependencies::SupportBundleExporter> supportBundleExporter;
    std::shared_ptr<TargetRegistry> targetRegistry;
    /// The cache sections the saga steps' target resolution reads.
    TargetRefResolver::CacheAccess targetCache;
    std::function<bool()> dialogPresent;
    std::shared_ptr<SagaJournal> sagaJournal;
    std::shared_ptr<LogicMutationGate> mutationGate;
    std::optional<std::function<void()>> sagaAfterJournalBegin;
    std::optional<std::function<void()>> sagaRefreshAfterWrite;
    std::function<LogicHealthObservation()> logicHealthObservation = defaultLogicHealthObservation;
    std::function<bool()> projectChooserVisible;
    std::optional<std::function<std::optional<std::string>(std::int64_t index)>> liveTrackName;
    std::optional<HandlerDependencies::LiveTrackNames> liveTrackNames;
    std::optional<SagaLiveReadback> sagaLiveReadback;
    std::optional<MonotonicInstant> sagaLifecycleDeadline;
    std::optional<SagaRuntime> sagaRuntime;
    std::shared_ptr<const CompressorParameterSaga::NestedCallServices> sagaNestedCalls;
    std::optional<MutationSagaApproval> approvedSessionRepair;
    std::function<ArmKeyCommandSetup::Outcome(bool consent, std::uint16_t keyCode, std::uint64_t flags)> armKeySetup;
    std::function<ControlSurfaceSetup::DriveOutcome(bool consent)> controlSurfaceSetup;

    // What the commands answered here reach besides the record: the permission probe, the health
    // probes and the trace store with its receipt. Production fills them live.
    std::function<PermissionChecker::PermissionStatus()> permissions;
    HealthProbes healthProbes = HealthProbes::live();
    TraceCommandRuntime traces = TraceCommandRuntime::live();
};

/// The tool-call form: the adapter's record from the handler dependencies.
Dependencies toolCallDependencies(const std::string& command, const nlohmann::json& params,
                                  const HandlerDependencies& handler);
/// The `logic://system/health` form: "health", empty params, a fresh registry and journal, no poller.
Dependencies healthResourceDependencies(std::shared_ptr<ChannelRouter> router, std::shared_ptr<StateCache> cache);

ToolResult handle(const Dependencies& dependencies);

/// The tool definition, built once.
const ToolDefinition& makeTool();
/// The command names of the tool's operation-table rows, in table order.
const std::vector<std::string>& registeredCommands();

/// Logic Pro runs and exactly one of its windows is the project chooser.
bool defaultProjectChooserVisible();
bool noDialogPresent();

// The two commands answered entirely here.
ToolResult permissionsResult(const PermissionChecker::PermissionStatus& status);
ToolResult refreshCache(StateCache* cache, StatePoller* poller);

} // namespace corvane::SystemDispatcher
