// The three verified reads and the insert target check. A read accepts only a reference to an
// occupied insert, proves before the read that it still names that insert in the open project, runs
// the read (or the plan), and proves afterwards that target and project are still current; only then
// does the read's own answer reach the client, stamped with the reference.

#include <cctype>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Channels/AppleScriptChannel.hpp"
#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Core/Catalogs/StockPluginCatalog.hpp"
#include "Corvane/Core/ParamValues.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "Corvane/Tools/Plugins/PluginsDispatcher.hpp"
#include "Corvane/Tools/Plugins/PluginsDispatcherSteps.hpp"

namespace corvane {

using nlohmann::json;
using HonestContract::FailureError;

namespace {

// Turns a request into text arguments for a routed read, taking the identity facts from the
// registry's binding and using the caller's selectors only to confirm them. runVerifiedRead
// resolves the reference, captures the project descriptor and fills the map;
// checkPluginInsertTarget then adds the insert, slot status and plug-in identity before anything
// is routed. The captured descriptor is the yardstick for stillCurrent afterwards, so it has to be
// taken before the read. A plan goes through the same steps but reaches the router through
// callbacks.
const char* const channelEQ = "logic.stock.effect.channel_eq";

// The stock id of a stated plug-in, or the stated text itself (letter case kept).
std::string statedPluginID(const std::string& trimmed) {
    // Only the lookup key is lowered: "Channel EQ" is looked up as "channel eq", while text
    // without an entry comes back as typed and must then equal the bound id letter for letter. The
    // cast to unsigned char is needed because tolower is undefined for negative values, which
    // UTF-8 bytes can give.
    const auto& table = stockPluginAliasTable();
    std::string lower;
    for (char c : trimmed) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto it = table.find(lower);
    return it != table.end() ? it->second : trimmed;
}

std::string canonicalPlugin(const std::string& name) {
    auto id = stockPluginIDForAlias(name);
    return id ? *id : name;
}

// The reference's binding still resolves and the registry still records the captured project.
bool stillCurrent(TargetRegistry& registry, const std::string& reference, const TargetDescriptor& captured,
                  const std::function<bool()>& isCancelled) {
    // Cancellation counts as no longer current, so a request cancelled during its read ends in the
    // stale or context-lost answer even when the read succeeded.
    if (isCancelled && isCancelled()) return false;
    if (!registry.resolveBinding(reference)) return false;
    auto now = registry.currentProjectDescriptor();
    return now && *now == captured;
}

} // namespace

// An empty return means the target passed. The arguments are written only after the last check, so
// a refusal leaves the map as it was.
std::optional<ToolResult> PluginsDispatcher::checkPluginInsertTarget(const TargetRefResolver::Resolved& resolved,
                                                                     const json& params, Arguments& arguments,
                                                                     const std::string& operation) {
    if (!resolved.binding || resolved.binding->kind != TargetKind::pluginInsert) return std::nullopt;
    const auto& binding = *resolved.binding;
    auto refuse = [&] { return PluginsSteps::staleTargetResult(params, operation); };
    auto bound = binding.boundPluginName();
    // A missing name and an empty one differ: missing means the slot's content is unknown and is
    // refused here, empty means the slot was seen to be empty, which insert_verified requires
    // below.
    if (!binding.pluginInsertIndex || !bound) return refuse();
    // Both keys are checked, not just the first found. With a binding to insert 2, insert 2
    // together with slot 3 is refused, and so is a value that does not read as an integer.
    for (const char* key : {"insert", "slot"}) {
        auto it = params.find(key);
        if (it == params.end()) continue;
        auto value = intFromParamValue(*it);
        if (!value || *value < 0 || *value != *binding.pluginInsertIndex) return refuse();
    }
    if (operation == "logic_plugins.insert_verified") {
        if (!bound->empty()) return refuse();
    } else {
        if (bound->empty()) return refuse();
        std::optional<std::string> expected;
        if (operation == "logic_plugins.set_eq_band_verified") {
            expected = channelEQ;
        } else if (auto it = arguments.find("plugin"); it != arguments.end()) {
            expected = it->second;
        }
        // For the reads this compares the binding with itself, since runVerifiedRead fills
        // "plugin" from the bound name; the names the client stated are compared there beforehand.
        if (!expected || canonicalPlugin(*expected) != canonicalPlugin(*bound)) return refuse();
    }
    arguments["insert"] = std::to_string(*binding.pluginInsertIndex);
    arguments["expected_slot_read_status"] = bound->empty() ? "empty" : "ok";
    arguments["expected_plugin_identity"] = *bound;
    return std::nullopt;
}

ToolResult PluginsDispatcher::runVerifiedRead(const std::string& command, const json& params, ChannelRouter& router,
                                              const Runtime& runtime) {
    const std::string toolName = "logic_plugins." + command;
    const bool isChannelEQ = command == "get_channel_eq_state_verified";
    const bool isPlan = command == "plan_parameter_changes";
    auto stale = [&] { return PluginsSteps::staleTargetResult(params, toolName); };

    auto outcome = TargetRefResolver::resolveForPluginGetParamVerified(params, runtime.registry.get(),
                                                                       runtime.targetCache, toolName);
    if (const auto* refusal = outcome.refusal()) return *refusal;
    const auto& resolved = *outcome.resolved();
    if (!runtime.registry || !resolved.binding) return stale();
    auto& registry = *runtime.registry;
    const auto& binding = *resolved.binding;
    auto captured = registry.currentProjectDescriptor();
    // The path is required because it is dereferenced below and sent as project_expected_path,
    // whether or not the caller gave one.
    if (!captured || !captured->projectFilePath) return stale();
    auto bound = binding.boundPluginName();
    if (!bound || bound->empty()) return stale();
    if (isChannelEQ && *bound != channelEQ) return stale();
    if (auto path = PluginsSteps::trimmedText(params, "project_expected_path");
        path && !AppleScriptChannel::pathsReferToSameFile(*path, *captured->projectFilePath))
        return makeToolResult(HonestContract::encodeFailureV2(FailureError::projectIdentityMismatch,
                                                              json{{"operation", toolName}, {"write_attempted", false}}),
                              true);

    Arguments arguments;
    arguments["track"] = std::to_string(resolved.index);
    arguments["plugin"] = *bound;
    arguments["project_expected_path"] = *captured->projectFilePath;
    arguments["expected_track_name"] = binding.descriptor.trackName;
    if (auto param = PluginsSteps::trimmedText(params, "param")) arguments["param"] = *param;
    if (auto unit = PluginsSteps::trimmedText(params, "unit")) arguments["unit"] = *unit;
    // Every alias present has to agree, so a correct "plugin" does not excuse a different
    // "plugin_name".
    for (const char* key : {"plugin", "plugin_id", "plugin_name"})
        if (auto stated = PluginsSteps::trimmedText(params, key); stated && statedPluginID(*stated) != *bound)
            return stale();
    if (auto refusal = checkPluginInsertTarget(resolved, params, arguments, toolName)) return *refusal;

    const std::string reference = binding.reference.rawValue;
    std::pair<std::string, bool> read;
    if (isPlan) {
        PlanServices services;
        services.readParameter = [&router](const Arguments& a) {
            auto answer = router.route("plugin.get_param_verified", a);
            return std::pair<std::string, bool>{answer.text, !answer.isSuccess()};
        };
        // The callbacks hold references to locals of this function, so the services must not
        // outlive the plan call below.
        services.targetStillCurrent = [&] { return stillCurrent(registry, reference, *captured, runtime.isCancelled); };
        services.isCancelled = runtime.isCancelled;
        services.catalogEntry = [](const std::string& id) { return stockPluginCatalogEntry(id); };
        // at() throws when "changes" is absent; the validation in runVerifiedCommand has to come
        // first.
        read = planParameterChanges(params.at("changes"), *bound, arguments, services);
    } else {
        auto answer = router.route("plugin." + command, arguments);
        read = {answer.text, !answer.isSuccess()};
    }

    // Checked after the read because the project or insert can change while it runs; a value read
    // successfully is then still not reported as a success.
    if (!stillCurrent(registry, reference, *captured, runtime.isCancelled)) {
        if (isPlan) return makeToolResult(markPlanContextLost(read.first), true);
        auto [text, isError] = AccessibilityChannel::verifiedPluginFailurePayload(
            read.first, read.second, FailureError::staleTargetReference, toolName);
        return makeToolResult(std::move(text), isError);
    }
    // A read that failed by itself also arrives here, and its error flag is passed on unchanged.
    return TargetRefResolver::attachTargetIdentity(makeToolResult(std::move(read.first), read.second),
                                                   resolved.reference, binding.observedFingerprint, false);
}

} // namespace corvane
