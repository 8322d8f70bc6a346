#pragma once

// The `logic_plugins` tool. Every command runs through `runVerifiedCommand`: the checks every command
// shares (project reference, exclusive binding), complete validation of the three reads before
// anything is touched, admission through the process-wide `VerifiedOpGate` (or the saga lease bound
// to the task), and then the command's own flow. The tool never reaches Logic Pro itself: each flow
// routes one Accessibility operation ("plugin." and the command) with text arguments and proves,
// before and after, that the insert it names is still the one the reference was issued for.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Core/Catalogs/StockPluginCatalogModel.hpp"
#include "Corvane/Core/ToolResult.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/State/TargetRefResolver.hpp"

namespace corvane {

class ChannelRouter;
class TargetRegistry;
class VerifiedOpGate;
struct HandlerDependencies;

class PluginsDispatcher {
  public:
    using Arguments = std::map<std::string, std::string>;

    /// What the tool reads besides the router. Saga callers pass no live track names.
    struct Runtime {
        std::shared_ptr<TargetRegistry> registry;
        TargetRefResolver::CacheAccess targetCache;
        std::optional<TargetRefResolver::LiveTrackNames> liveTrackNames;
        /// Every caller passes the process's shared gate; tests pass their own.
        VerifiedOpGate* gate = nullptr;
        /// Whether the request was cancelled (reads and the plan stop on it).
        std::function<bool()> isCancelled;
        /// The open project's name and file path as Logic Pro shows them now; nothing when they do not
        /// read. The inventory binds its references to it. Absent: the inventory notes no project.
        std::function<std::optional<ProjectInfo>()> openProject;

        static Runtime live(const HandlerDependencies& dependencies);
    };

    static const std::string& toolDescription();
    /// The definition tools/list publishes, built once.
    static const ToolDefinition& toolDefinition();
    /// The commands of every operation row of the tool, built once.
    static const std::set<std::string>& commands();

    /// Runs one command. Never throws; always answers a tool result.
    static ToolResult runVerifiedCommand(const std::string& command, const nlohmann::json& params,
                                         ChannelRouter& router, const Runtime& runtime);

    /// Every key is allowed or is "command".
    static bool paramsAreAllowed(const nlohmann::json& params, const std::set<std::string>& allowed);

    // The text arguments of the three writes, built from the request; unusable sources are left out.
    static Arguments setParamArguments(const nlohmann::json& params);
    static Arguments setEQBandArguments(const nlohmann::json& params);
    static Arguments insertArguments(const nlohmann::json& params);

    /// Proves that a plug-in insert binding fits the command and the request's insert selectors, and
    /// writes the insert, the expected slot status and plug-in identity into `arguments`; a refusal
    /// otherwise. Other bindings pass unchanged.
    static std::optional<ToolResult> checkPluginInsertTarget(const TargetRefResolver::Resolved& resolved,
                                                             const nlohmann::json& params, Arguments& arguments,
                                                             const std::string& operation);

    /// Gives each identifiable insert of a complete inventory a plug-in insert reference, while the
    /// registry still has `snapshot`; anything in doubt leaves the result as it came.
    static ToolResult attachInsertReferences(const ToolResult& inventory, const TargetRefResolver::CacheAccess& cache,
                                             TargetRegistry* registry,
                                             const std::optional<TargetRegistrySnapshot>& snapshot,
                                             const std::function<bool()>& isCancelled);

    /// The read-only plan of parameter changes: validates every request, then reads each requested
    /// parameter twice and compares. Answers the result text and its error flag.
    struct PlanServices {
        std::function<std::pair<std::string, bool>(const Arguments& arguments)> readParameter;
        std::function<bool()> targetStillCurrent;
        std::function<bool()> isCancelled;
        std::function<std::optional<StockPluginCatalogEntry>(const std::string& pluginID)> catalogEntry;
    };
    static std::pair<std::string, bool> planParameterChanges(const nlohmann::json& changes, const std::string& pluginID,
                                                             const Arguments& base, const PlanServices& services);
    /// A finished plan turned into the context-lost failure.
    static std::string markPlanContextLost(const std::string& resultText);

    // The flows behind the switch; `runVerifiedCommand` has made the shared checks. A read runs with
    // the gate already held; a write and the insert admit themselves.
    static ToolResult runInventory(const nlohmann::json& params, ChannelRouter& router, const Runtime& runtime);
    static ToolResult runVerifiedRead(const std::string& command, const nlohmann::json& params, ChannelRouter& router,
                                      const Runtime& runtime);
    static ToolResult runVerifiedWrite(const std::string& command, const nlohmann::json& params, ChannelRouter& router,
                                       const Runtime& runtime, const std::optional<TraceID>& trace);
    static ToolResult runInsertVerified(const nlohmann::json& params, ChannelRouter& router, const Runtime& runtime,
                                        const std::optional<TraceID>& trace);
};

} // namespace corvane
