// The tool side of the verified writes (parameter, EQ band) and of the verified insert: admission
// through the gate, the operation's text arguments, the reference's binding and corroboration, the
// routed operation inside the trace's armed write boundary, the gate given back, a State A result
// stamped with the target's identity, and the trace closed. The writing and proving is the
// Accessibility operation's.

#include <nlohmann/json.hpp>

#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Core/ParamValues.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/Tracing/OperationTraceWriteBoundaryArm.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "Corvane/Tools/Plugins/PluginsDispatcher.hpp"
#include "Corvane/Tools/Plugins/PluginsDispatcherSteps.hpp"
#include "Corvane/Tools/Registry/CommandTraces.hpp"
#include "Corvane/Tools/Registry/DispatcherHelpers.hpp"

namespace corvane {

using nlohmann::json;

namespace {

void setIf(PluginsDispatcher::Arguments& arguments, const std::string& key, const std::optional<std::string>& value) {
    if (value) arguments[key] = *value;
}

void setInteger(PluginsDispatcher::Arguments& arguments, const json& params, const std::string& key) {
    auto it = params.find(key);
    if (it == params.end()) return;
    if (auto value = intFromParamValue(*it)) arguments[key] = std::to_string(*value);
}

// The common part of both writes: track, insert, value, unit, mode and expected path.
PluginsDispatcher::Arguments writeArguments(const json& params) {
    PluginsDispatcher::Arguments arguments;
    setInteger(arguments, params, "track");
    setInteger(arguments, params, "insert");
    if (auto value = readAliasedDoubleParam(params, {"value"})) arguments["value"] = shortestDoubleText(*value);
    for (const char* key : {"unit", "mode", "project_expected_path"})
        setIf(arguments, key, PluginsSteps::trimmedText(params, key));
    return arguments;
}

// What a resolved reference contributes to the arguments, and the identity kept for the stamp.
struct Identity {
    std::optional<TargetReference> reference;
    std::optional<std::string> fingerprint;
};

using Resolver = TargetRefResolver::Outcome (*)(const json&, TargetRegistry*, const TargetRefResolver::CacheAccess&);

// Resolves and corroborates "target_ref" into the arguments; a refusal otherwise.
std::optional<ToolResult> bindReference(const json& params, const PluginsDispatcher::Runtime& runtime, Resolver resolve,
                                        const std::string& operation, PluginsDispatcher::Arguments& arguments,
                                        Identity& identity) {
    auto outcome = resolve(params, runtime.registry.get(), runtime.targetCache);
    if (const auto* refusal = outcome.refusal()) return *refusal;
    const auto& resolved = *outcome.resolved();
    arguments["track"] = std::to_string(resolved.index);
    identity.reference = resolved.reference;
    if (resolved.binding) {
        identity.fingerprint = resolved.binding->observedFingerprint;
        arguments["expected_track_name"] = resolved.binding->descriptor.trackName;
    }
    return PluginsDispatcher::checkPluginInsertTarget(resolved, params, arguments, operation);
}

// The routed operation inside the trace's armed write boundary.
std::pair<std::string, bool> armedRoute(ChannelRouter& router, const std::string& routed,
                                        const PluginsDispatcher::Arguments& arguments,
                                        const std::optional<TraceID>& trace) {
    return OperationTraceWriteBoundaryArm::withArmed(trace, [&] {
        auto answer = router.route(routed, arguments);
        return std::pair<std::string, bool>{answer.text, !answer.isSuccess()};
    });
}

// A State A result gains the reference and fingerprint; anything else is answered unchanged.
ToolResult stamp(ToolResult result, const Identity& identity) {
    if (!identity.reference) return result;
    auto document = parseJSONObject(result.text);
    if (!document) return result;
    auto state = document->find("state");
    if (state == document->end() || *state != "A") return result;
    json extra{{"target_ref", identity.reference->rawValue}};
    if (identity.fingerprint) extra["target_fingerprint"] = *identity.fingerprint;
    auto merged = HonestContract::mergeFields(extra, result.text);
    if (merged == result.text) return result;
    result.text = std::move(merged);
    auto structured = decodeStructuredContent(result.text);
    result.structuredContent = structured ? std::make_shared<const json>(std::move(*structured)) : nullptr;
    return result;
}

ToolResult finish(ToolResult result, const std::optional<TraceID>& trace) {
    return CommandTraces::finish(std::move(result), trace, false);
}

// set_param_verified by a plug-in insert reference corroborates the insert's plug-in with the
// request's own "plugin": without one there is nothing to compare, which is the request's fault, not
// the reference's. Judged before the gate, like every malformed request.
std::optional<ToolResult> pluginRequiredRefusal(const json& params) {
    auto ref = PluginsSteps::trimmedText(params, "target_ref");
    const auto prefix = std::string(referencePrefix(TargetKind::pluginInsert)) + "_";
    if (!ref || !ref->starts_with(prefix) || PluginsSteps::statedPlugin(params)) return std::nullopt;
    return makeToolResult(
        HonestContract::encodeFailure(HonestContract::FailureError::invalidParams,
                                      std::string("set_param_verified with a plug-in insert target_ref (ins_...) "
                                                  "requires plugin (a canonical logic.stock.* id or alias of the "
                                                  "referenced insert's plug-in); nothing was written"),
                                      json{{"operation", "logic_plugins.set_param_verified"},
                                           {"target_ref", params.at("target_ref")},
                                           {"write_attempted", false}}),
        true);
}

} // namespace

PluginsDispatcher::Arguments PluginsDispatcher::setParamArguments(const json& params) {
    auto arguments = writeArguments(params);
    setIf(arguments, "plugin", PluginsSteps::statedPlugin(params));
    setIf(arguments, "param", PluginsSteps::trimmedText(params, "param"));
    return arguments;
}

PluginsDispatcher::Arguments PluginsDispatcher::setEQBandArguments(const json& params) {
    auto arguments = writeArguments(params);
    setIf(arguments, "band", PluginsSteps::trimmedText(params, "band"));
    setIf(arguments, "parameter", PluginsSteps::trimmedText(params, "parameter"));
    return arguments;
}

PluginsDispatcher::Arguments PluginsDispatcher::insertArguments(const json& params) {
    Arguments arguments;
    setInteger(arguments, params, "track");
    // "insert" and "slot" name the same slot: one unreadable or the two disagreeing leaves it out.
    std::optional<std::int64_t> slot;
    bool usable = true;
    for (const char* key : {"insert", "slot"}) {
        auto it = params.find(key);
        if (it == params.end()) continue;
        auto value = intFromParamValue(*it);
        if (!value || (slot && *slot != *value)) usable = false;
        else slot = value;
    }
    if (usable && slot) arguments["insert"] = std::to_string(*slot);
    setIf(arguments, "plugin", PluginsSteps::statedPlugin(params));
    for (const char* key : {"mode", "project_expected_path"})
        setIf(arguments, key, PluginsSteps::trimmedText(params, key));
    return arguments;
}

ToolResult PluginsDispatcher::runVerifiedWrite(const std::string& command, const json& params, ChannelRouter& router,
                                               const Runtime& runtime, const std::optional<TraceID>& trace) {
    const bool eqBand = command == "set_eq_band_verified";
    const std::string operation = "logic_plugins." + command;
    if (!eqBand)
        if (auto refusal = pluginRequiredRefusal(params)) return finish(std::move(*refusal), trace);
    PluginsSteps::Admission admission(PluginsSteps::gateOf(runtime.gate));
    if (admission.refused()) return finish(PluginsSteps::gateBusyResult(operation), trace);

    auto arguments = eqBand ? setEQBandArguments(params) : setParamArguments(params);
    Identity identity;
    std::optional<ToolResult> result;
    if (params.contains("target_ref"))
        result = bindReference(params, runtime,
                               eqBand ? &TargetRefResolver::resolveForPluginSetEQBandVerified
                                      : &TargetRefResolver::resolveForPluginSetParamVerified,
                               operation, arguments, identity);
    if (!result) {
        auto [text, isError] = armedRoute(router, "plugin." + command, arguments, trace);
        result = makeToolResult(std::move(text), isError);
    }
    admission.release();
    return finish(stamp(std::move(*result), identity), trace);
}

ToolResult PluginsDispatcher::runInsertVerified(const json& params, ChannelRouter& router, const Runtime& runtime,
                                                const std::optional<TraceID>& trace) {
    const std::string operation = "logic_plugins.insert_verified";
    PluginsSteps::Admission admission(PluginsSteps::gateOf(runtime.gate));
    if (admission.refused()) return finish(PluginsSteps::gateBusyResult(operation), trace);

    auto arguments = insertArguments(params);
    Identity identity;
    std::optional<ToolResult> result;
    if (params.contains("target_ref"))
        result = bindReference(params, runtime, &TargetRefResolver::resolveForPluginInsertVerified, operation,
                               arguments, identity);
    if (!result) {
        auto [text, isError] = armedRoute(router, "plugin.insert_verified", arguments, trace);
        // A proven insert moves every slot after it: every reference issued before turns stale while
        // the gate is still held, so no verified command resolves one in between.
        if (resultReportsVerified(text, isError) && runtime.registry) runtime.registry->advanceTopologyGeneration();
        result = makeToolResult(std::move(text), isError);
    }
    admission.release();
    return finish(TargetRefResolver::attachTargetIdentity(*result, identity.reference, identity.fingerprint, false),
                  trace);
}

} // namespace corvane
