/*
 * Answers one logic_system command by testing its name against a chain of ifs in `handle`, which
 * returns at the first match and gives other names the unknown-command result. Everything a
 * command needs travels in a `Dependencies` record, built by `toolCallDependencies` for tool calls
 * and by `healthResourceDependencies` for the health resource. Permissions, cache refresh and help
 * are answered here; health, traces, sagas, setups and the bundle export are passed on to other
 * functions. The tool definition and the command list are built on first use and then shared.
 */
#include "Corvane/Tools/System/SystemDispatcher.hpp"

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/Sagas/Engine/SagaJournal.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/State/StatePoller.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "Corvane/Tools/Registry/CommandTraces.hpp"
#include "Corvane/Tools/Registry/DispatcherHelpers.hpp"
#include "Corvane/Tools/Setup/SystemSetupCommands.hpp"
#include "Corvane/Tools/System/SupportBundleExport.hpp"
#include "Corvane/Tools/System/SystemHelpTexts.hpp"
#include "Corvane/Tools/System/SystemSagaCommands.hpp"

#include <algorithm>

namespace corvane::SystemDispatcher {

using nlohmann::json;
using HonestContract::FailureError;

namespace {

// A command whose service this wiring lacks: an honest refusal that names it.
ToolResult notYetAvailable(const std::string& command) {
    // `write_attempted` can be false because this result is returned before any part of the
    // command has run. The operation id is added only when the operation table has a row for the
    // command, so readers must accept its absence.
    json extra = {{"tool", "logic_system"}, {"command", command}, {"write_attempted", false}, {"safe_to_retry", false}};
    if (const auto* spec = OperationRegistry::findSpec("logic_system", command))
        extra["operation"] = std::string(rawValue(spec->id));
    return makeToolResult(HonestContract::encodeFailure(FailureError::notImplemented,
                                                        "logic_system " + command +
                                                            " is not available in this build; nothing was sent to "
                                                            "Logic Pro.",
                                                        extra),
                          true);
}

// Refuses only a category that is a string and not in the list; an empty return lets `help` go on.
// Params that are no object, a missing category and one of another type all pass, and are left to
// the string reader in `help` with its default "all". The match is exact, so letter case and
// spaces count.
std::optional<ToolResult> unknownCategoryResult(const json& params) {
    if (!params.is_object()) return std::nullopt;
    auto it = params.find("category");
    if (it == params.end() || !it->is_string()) return std::nullopt;
    const std::string category = it->get<std::string>();
    const auto& categories = helpCategories();
    if (std::find(categories.begin(), categories.end(), category) != categories.end()) return std::nullopt;
    std::string joined;
    for (const auto& c : categories) joined += (joined.empty() ? "" : ", ") + c;
    return makeToolResult(HonestContract::encodeFailure(FailureError::unknownCategory,
                                                        "Unknown help category '" + category + "'. " +
                                                            "Valid categories: " + joined + ".",
                                                        json{{"requested_category", category},
                                                             {"valid_categories", categories}}),
                          true);
}

// The server's journal; a caller without one reads an empty journal of its own.
std::shared_ptr<SagaJournal> journalOf(const Dependencies& d) {
    // Callers dereference the result inside the call expression, which keeps a freshly made
    // journal alive until that full expression ends. A reference kept longer would dangle when the
    // record holds no journal.
    return d.sagaJournal ? d.sagaJournal : std::make_shared<SagaJournal>();
}

ToolResult help(const json& params) {
    if (auto refused = unknownCategoryResult(params)) return *refused;
    return makeToolResult(helpText(readAliasedStringParam(params, {"category"}, "all")), false);
}

// Starts from the live front and swaps in the record's drive when one is set. `runDrive` takes no
// argument, so consent is bound to true here, and the code that calls it must already have settled
// consent.
ToolResult setupControlSurfaceCommand(const Dependencies& d) {
    HandlerDependencies handler;
    handler.router = d.router;
    handler.cache = d.cache;
    auto front = liveControlSurfaceSetupFront(handler);
    if (d.controlSurfaceSetup) front.runDrive = [drive = d.controlSurfaceSetup] { return drive(true); };
    return setupControlSurface(d.params, front);
}

ToolResult setupArmKeyCommand(const Dependencies& d) {
    auto front = liveArmKeySetupFront();
    // Handed over unwrapped, unlike the control surface drive: consent, key code and flags come
    // from whoever calls `runArmKeySetup`.
    if (d.armKeySetup) front.runArmKeySetup = d.armKeySetup;
    return setupArmKey(d.params, front);
}

} // namespace

const ToolDefinition& makeTool() {
    static const ToolDefinition definition{"logic_system", toolDescription(),
                                           std::make_shared<const json>(makeToolInputSchema("System command to execute")),
                                           nullptr};
    return definition;
}

// The list comes from the operation table, while `handle` matches names in its own chain of ifs. A
// new command needs both a row and a branch: with only the row it is listed but answered as
// unknown.
const std::vector<std::string>& registeredCommands() {
    static const std::vector<std::string> commands = [] {
        std::vector<std::string> out;
        for (const auto& row : OperationRegistry::specs())
            if (row.tool == ToolID::logicSystem) out.push_back(row.command);
        return out;
    }();
    return commands;
}

bool defaultProjectChooserVisible() {
    return AccessibilityChannel::findProjectChooserWindow(AXLogicProElements::Runtime::live()).has_value();
}

bool noDialogPresent() { return false; }

// `all_granted` has three values: true, false, and null when the overall state is not verifiable,
// so that a reader does not take an unanswered check for a refusal. The report text goes out
// twice, as the plain content and as `summary`.
ToolResult permissionsResult(const PermissionChecker::PermissionStatus& status) {
    using PermissionChecker::CheckState;
    const std::string report = PermissionChecker::report(status);
    json allGranted = nullptr; // not verifiable
    switch (status.overallState()) {
    case CheckState::granted: allGranted = true; break;
    case CheckState::notGranted: allGranted = false; break;
    case CheckState::notVerifiable: break;
    }
    json structured = {{"operation", "system.permissions"},
                       {"accessibility", std::string(PermissionChecker::rawValue(status.accessibilityState))},
                       {"automation_logic_pro", std::string(PermissionChecker::rawValue(status.automationState))},
                       {"automation_system_events",
                        std::string(PermissionChecker::rawValue(status.systemEventsAutomationState))},
                       {"post_event", std::string(PermissionChecker::rawValue(status.postEventAccessState))},
                       {"all_granted", allGranted},
                       {"summary", report}};
    return makeToolResultWithStructuredContent(report, structured, false);
}

// Either pointer may be null. Without a poller the stamp is the only effect, and the result is
// still no error: `refreshed` is false and `source` is "none". With one, the message is the same
// whatever the cycle returns, and only `refreshed` carries its outcome.
ToolResult refreshCache(StateCache* cache, StatePoller* poller) {
    // The cache polls actively for a while after a tool access.
    if (cache) cache->isolated([](StateCache::Isolated& state) { state.lastToolAccess = state.now(); });
    if (!poller) {
        const std::string message = "State refresh triggered. Cache will be updated on next poll cycle.";
        return makeToolResultWithStructuredContent(
            message,
            json{{"operation", "system.refresh_cache"}, {"refreshed", false}, {"source", "none"}, {"message", message}},
            false);
    }
    const bool refreshed = poller->runCoalescedCycle(false);
    const std::string message = "State refresh completed via AX fallback poller.";
    return makeToolResultWithStructuredContent(message,
                                               json{{"operation", "system.refresh_cache"},
                                                    {"refreshed", refreshed},
                                                    {"source", "ax_fallback_poller"},
                                                    {"message", message}},
                                               false);
}

ToolResult handle(const Dependencies& d) {
    const std::string& command = d.command;
    if (command == "list_recent_traces" || command == "get_trace" || command == "clear_traces") {
        // An empty answer becomes the unknown-command result at once instead of falling through to
        // the branches below.
        if (auto answer = handleTraceCommand(command, d.params, d.traces)) return *answer;
        return CommandTraces::unknownCommand(ToolID::logicSystem, "system", command);
    }
    if (command == "health") {
        // `health` takes both by reference, so this test has to stay ahead of the dereferences.
        if (!d.router || !d.cache) return notYetAvailable(command);
        return health(*d.router, *d.cache, d.logicHealthObservation, d.projectChooserVisible, d.healthProbes);
    }
    // Records from `toolCallDependencies` leave `permissions` empty, so a tool call asks the
    // checker directly.
    if (command == "permissions")
        return permissionsResult(d.permissions ? d.permissions() : PermissionChecker::check());
    if (command == "refresh_cache") return refreshCache(d.cache.get(), d.poller.get());
    if (command == "setup_arm_key") return setupArmKeyCommand(d);
    if (command == "setup_control_surface") return setupControlSurfaceCommand(d);
    if (command == "export_support_bundle") return exportSupportBundleCommand(d.params, d.router, d.supportBundleExporter);
    // The trace starts before the saga and is handed to `sagaExecute`, whereas the one for
    // saga_cancel is closed here by `finish`. The preflight and status branches start none.
    if (command == "saga_execute") {
        auto trace = CommandTraces::start(ToolID::logicSystem, command);
        return sagaExecute(d, trace);
    }
    if (command == "saga_preflight") return sagaPreflight(d);
    if (command == "saga_status") return sagaStatus(d.params, *journalOf(d));
    if (command == "saga_cancel") {
        auto trace = CommandTraces::start(ToolID::logicSystem, command);
        return CommandTraces::finish(sagaCancel(d.params, *journalOf(d)), trace);
    }
    if (command == "help") return help(d.params);
    return CommandTraces::unknownCommand(ToolID::logicSystem, "system", command);
}

// The record shares ownership of the handler's services. Params that are no object, such as null
// or an array, become an empty object, so commands can look up keys directly. Fields not set here
// keep their defaults, among them the live health probes and trace runtime.
Dependencies toolCallDependencies(const std::string& command, const json& params, const HandlerDependencies& h) {
    Dependencies d;
    d.command = command;
    d.params = params.is_object() ? params : json::object();
    d.router = h.router;
    d.cache = h.cache;
    d.poller = h.poller;
    d.supportBundleExporter = h.supportBundleExporter;
    d.targetRegistry = h.targetRegistry;
    d.targetCache = h.targetCache;
    d.dialogPresent = h.dialogPresent;
    d.sagaJournal = h.sagaJournal;
    d.mutationGate = h.mutationGate;
    d.projectChooserVisible = defaultProjectChooserVisible;
    d.liveTrackNames = h.liveTrackNames;
    d.sagaLiveReadback = h.liveReadback;
    d.sagaLifecycleDeadline = h.sagaLifecycleDeadline;
    d.sagaRuntime = h.sagaRuntime;
    d.sagaNestedCalls = h.sagaNestedCalls;
    d.armKeySetup = runArmKeySetup;
    d.controlSurfaceSetup = runMCUSetup;
    return d;
}

// Shares the caller's router and cache, but gets a registry and a journal of its own. If either
// pointer is null, `handle` answers with the not-available result.
Dependencies healthResourceDependencies(std::shared_ptr<ChannelRouter> router, std::shared_ptr<StateCache> cache) {
    Dependencies d;
    d.command = "health";
    d.router = std::move(router);
    d.cache = std::move(cache);
    // Nothing the resource runs may reach the server's own registry or journal.
    d.targetRegistry = std::make_shared<TargetRegistry>();
    d.sagaJournal = std::make_shared<SagaJournal>(1024, 65536);
    d.dialogPresent = noDialogPresent;
    d.projectChooserVisible = defaultProjectChooserVisible;
    d.armKeySetup = runArmKeySetup;
    d.controlSurfaceSetup = runMCUSetup;
    return d;
}

} // namespace corvane::SystemDispatcher
