// The Mixer tool's strip writes (volume, pan, output), the master volume, banking, the plug-in insert
// and the plug-in parameter, and the route steps every Mixer body shares.

#include <cmath>

#include <nlohmann/json.hpp>

#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Core/Tracing/OperationTraceWriteBoundaryArm.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "Corvane/Tools/Mixer/MixerDispatcherSteps.hpp"
#include "Corvane/Tools/Registry/CommandTraces.hpp"
#include "Corvane/Tools/Registry/DispatcherHelpers.hpp"

namespace corvane::MixerSteps {

using nlohmann::json;

ToolResult toToolResult(ChannelResult answer) {
    // The success flag is read before the text is moved out, so the verdict comes from an answer
    // that is still whole.
    bool isError = !answer.isSuccess();
    return makeToolResult(std::move(answer.text), isError);
}

ChannelResult routeHeld(ChannelRouter& router, const std::string& operation, const ChannelParams& params,
                        const std::optional<StripBinding>& strip, const PairBinding& pair) {
    // Both scopes are locals, so they last until the routed call has returned and then end in
    // reverse order: the pair first, then the strip.
    AXMixerStripBinding::HeldBindingScope held(strip);
    // Without a bind request no pair scope is opened at all. Opening one with an empty pair would
    // hide a pair that an outer step had already put in place for this task.
    if (!pair.bind) return router.route(operation, params);
    AXMixerStripBinding::HeldSelectionPairScope heldPair(pair.pair);
    return router.route(operation, params);
}

ToolResult routeArmedMixerWrite(const TraceIDOpt& trace, ChannelRouter& router, const std::string& operation,
                                const ChannelParams& params, const std::optional<StripBinding>& strip,
                                const PairBinding& pair) {
    // The nesting is arm, strip, pair, route. Opening the holding scopes inside the callback keeps
    // them within the armed stretch, and the answer is turned into a tool result there too.
    return OperationTraceWriteBoundaryArm::withArmed(
        trace, [&] { return toToolResult(routeHeld(router, operation, params, strip, pair)); });
}

ToolResult attachIdentity(const ToolResult& result, const TargetRefResolver::Resolved& resolved) {
    // A target resolved without a binding has no observed fingerprint, so the value stays absent
    // instead of becoming an empty text.
    std::optional<std::string> fingerprint;
    if (resolved.binding) fingerprint = resolved.binding->observedFingerprint;
    return TargetRefResolver::attachTargetIdentity(result, resolved.reference, fingerprint, false);
}

std::string targetRefParamText(const json& params) {
    auto found = params.find("target_ref");
    // The type test must precede the read, because get<std::string>() throws on a value of another
    // type. A target_ref of 7 therefore gives "" and not an exception.
    return found != params.end() && found->is_string() ? found->get<std::string>() : std::string();
}

ToolResult staleTargetRefusal(const Command& command) {
    return TargetRefResolver::staleReferenceResult(targetRefParamText(command.params), command.operation);
}

namespace {

// What differs between volume and pan. The upper bound is 1.0 for both and so is not a field;
// `range` is an unfinished sentence, to which the rejected value and a closing bracket are
// appended.
struct StripValueRule {
    const char* alias;
    double low;
    const char* requiresMessage;
    const char* range;
};

// Common body of set_volume and set_pan. The target's refusal comes first, then a missing value,
// then the range; the trace starts only after these, so a rejected request opens none.
ToolResult continueStripValue(const Command& command, const Outcome& outcome, const StripValueRule& rule, bool isPan) {
    if (!outcome.isSuccess()) return *outcome.refusal();
    const auto& resolved = *outcome.resolved();
    std::optional<StripBinding> strip;
    // With no binding the strip stays absent and the call is routed by index alone.
    if (resolved.binding) strip = resolved.binding->physicalMixerStrip;
    auto value = readAliasedDoubleParam(command.params, {"value", rule.alias});
    if (!value) return makeInvalidParamsResult(rule.requiresMessage, json::object());
    // The test is written as a negated "inside the range" so that NaN, which fails both
    // comparisons, is rejected; "below low or above 1.0" would let it pass. A volume of -0.5 is
    // refused because the low bound is 0.0, while the same number is a valid pan.
    if (!(*value >= rule.low && *value <= 1.0))
        return makeInvalidParamsResult(std::string(rule.range) + shortestDoubleText(*value) + ")", json::object());
    auto trace = CommandTraces::start(ToolID::logicMixer, command.command);
    ChannelParams params = {{"index", std::to_string(resolved.index)}, {isPan ? "pan" : "volume", shortestDoubleText(*value)}};
    // The pair is left alone because this body looks none up; just the strip is bound for the
    // call.
    auto result = routeArmedMixerWrite(trace, command.router, isPan ? "mixer.set_pan" : "mixer.set_volume", params, strip,
                                       PairBinding::leave());
    return CommandTraces::finish(attachIdentity(result, resolved), trace);
}

} // namespace

ToolResult continueVolume(const Command& command, const Outcome& outcome) {
    // Volume runs from 0.0, so a negative number is refused before anything is routed.
    return continueStripValue(command, outcome,
                              {"volume", 0.0, "set_volume requires explicit numeric 'value' or 'volume'",
                               "set_volume 'volume' must be in 0.0..1.0 (got "},
                              false);
}

ToolResult continuePan(const Command& command, const Outcome& outcome) {
    // Pan is signed, which is why its low bound is -1.0; the final flag selects both the "pan"
    // parameter key and the pan operation.
    return continueStripValue(command, outcome,
                              {"pan", -1.0, "set_pan requires explicit numeric 'value' or 'pan'",
                               "set_pan 'value' must be in -1.0..1.0 (got "},
                              true);
}

// Finds the strip first, then checks the destinations, then routes. A stale track reference is
// therefore reported ahead of a malformed destination, and neither case starts a trace.
ToolResult continueOutput(const Command& command, const Outcome& outcome) {
    if (!outcome.isSuccess()) return *outcome.refusal();
    const auto& resolved = *outcome.resolved();
    const auto& runtime = command.runtime;
    std::optional<StripBinding> strip;
    std::optional<HeldPair> pair;
    if (resolved.reference && resolved.binding && resolved.binding->kind == TargetKind::track) {
        // A track reference names a header; the strip to touch is the one its retained association proves.
        if (resolved.binding->physicalTrack && runtime.registry && runtime.retainedSelectionPairForCapture) {
            // The lookup is keyed by the reference text and the physical track, against a registry
            // snapshot taken at this moment.
            pair = runtime.retainedSelectionPairForCapture(resolved.reference->rawValue, *resolved.binding->physicalTrack,
                                                           runtime.registry->snapshot());
        }
        // Reached both when something needed for the lookup is missing and when the lookup finds
        // nothing. Returning here, ahead of the route, is what makes "write_attempted": false
        // true.
        if (!pair) {
            return makeFailureToolResult(HonestContract::FailureError::staleTargetReference,
                                         "The track reference has no current retained physical Mixer association. "
                                         "Capture an actual association or use a fresh physical Mixer reference; "
                                         "nothing was pressed.",
                                         json{{"operation", "mixer.set_output_verified"},
                                              {"target_ref", resolved.reference->rawValue},
                                              {"write_attempted", false}});
        }
        // The strip is taken from the pair, so the strip scope and the pair scope opened later
        // name the same one.
        strip = pair->strip;
    } else if (resolved.binding) {
        // A reference that is not a track carries its strip directly; it may be absent, and the
        // call then goes on with an absent strip.
        strip = resolved.binding->physicalMixerStrip;
    }

    if (!command.params.contains("destination")) {
        return makeInvalidParamsResult(
            "set_output_verified requires 'destination': {kind:\"bus\", number:N}, {kind:\"physical\", ports:[a,b]}, "
            "{kind:\"stereo_output\"}, or bounded physical-source {kind:\"no_output\"}",
            json::object());
    }
    // The presence check above has to come first: `params` is const, and operator[] on a const
    // json object must not be given a missing key.
    auto destination = MixerDispatcher::parseDestination(command.params["destination"], "destination");
    if (!destination) return makeInvalidParamsResult(destination.error(), json::object());
    ChannelParams params = {{"destination", destination->canonicalText()}};
    // An optional guard on the present output. When the caller omits it the key is left out of the
    // route parameters altogether, not sent as an empty text.
    if (command.params.contains("expected_current")) {
        auto expected = MixerDispatcher::parseDestination(command.params["expected_current"], "expected_current");
        if (!expected) return makeInvalidParamsResult(expected.error(), json::object());
        params["expected_current"] = expected->canonicalText();
    }
    params["index"] = std::to_string(resolved.index);

    // The track branch already has its pair, so this serves the other references. Finding none is
    // no refusal here, unlike for a track reference.
    if (!pair && strip && resolved.reference && runtime.registry && runtime.retainedSelectionPair)
        pair = runtime.retainedSelectionPair(resolved.reference->rawValue, *strip, runtime.registry->snapshot());

    auto trace = CommandTraces::start(ToolID::logicMixer, command.command);
    // The pair is bound even when empty, so the routed call sees no pair left visible by an outer
    // step that might belong to another strip.
    auto result = routeArmedMixerWrite(trace, command.router, "mixer.set_output_verified", params, strip,
                                       PairBinding::of(pair));
    return CommandTraces::finish(attachIdentity(result, resolved), trace);
}

ToolResult continueMasterVolume(const Command& command, const TraceIDOpt& trace, double volume) {
    // The master volume addresses no channel strip, so absence is bound and a strip held further
    // out does not reach this call. The trace was handed in by the caller and is ended here.
    auto result = routeArmedMixerWrite(trace, command.router, "mixer.set_master_volume",
                                       {{"volume", shortestDoubleText(volume)}}, std::nullopt, PairBinding::leave());
    return CommandTraces::finish(std::move(result), trace);
}

ToolResult continueBank(const Command& command, const TraceIDOpt& trace, const std::string& direction,
                        std::int64_t count) {
    // Banking names no strip either, so it binds absence as the master volume does; the count
    // travels as decimal text, 2 as "2".
    auto result = routeArmedMixerWrite(trace, command.router, "mixer.bank",
                                       {{"direction", direction}, {"count", std::to_string(count)}}, std::nullopt,
                                       PairBinding::leave());
    return CommandTraces::finish(std::move(result), trace);
}

ToolResult continueInsertPlugin(const Command& command, const TraceIDOpt& trace, std::int64_t track,
                                std::int64_t slot, const std::string& pluginName) {
    auto answer = DispatcherTraceWrappers::armedRoutePluginInsert(trace, command.router, track, slot, pluginName,
                                                                  command.params);
    // Taken before the text is moved, since both the verification test and the final result need
    // it.
    bool isError = !answer.isSuccess();
    // A proven new insert changes the strip's topology: every reference issued before it is stale.
    if (resultReportsVerified(answer.text, isError) && command.runtime.registry)
        command.runtime.registry->advanceTopologyGeneration();
    // The text is moved only here, after the test above has read it.
    return CommandTraces::finish(makeToolResult(std::move(answer.text), isError), trace);
}

ToolResult continuePluginParam(const Command& command, const TraceIDOpt& trace, std::int64_t track,
                               std::int64_t param, double value) {
    // The selection is a routed step of its own with its own arm, and must succeed and be verified
    // before the parameter is sent. Its text is kept because it decides whether the next step may
    // run.
    auto select = OperationTraceWriteBoundaryArm::withArmed(
        trace, [&] { return command.router.route("track.select", {{"index", std::to_string(track)}}); });
    // A failed selection ends the command with the selection's own answer, and the parameter route
    // is not reached.
    if (!select.isSuccess()) return CommandTraces::finish(makeToolResult(std::move(select.text), true), trace);
    if (!resultReportsVerified(select.text, false)) {
        // Scripter writes to whatever track is selected: an unproven selection could move another track's plug-in.
        auto refusal = makeFailureToolResult(
            HonestContract::FailureError::readbackMismatch,
            "set_plugin_param refused: track " + std::to_string(track) +
                " selection unverified (State B). Cannot safely write plugin parameter to an unverified selected track.",
            json{{"operation", "mixer.set_plugin_param"}, {"requested_track", track}, {"select_response", select.text}});
        return CommandTraces::finish(std::move(refusal), trace);
    }
    // The insert is fixed at 0 and is not a caller's choice. Track 3 with param 5 is sent as track
    // "3", insert "0", param "5".
    auto result = routeAsToolResult(command.router, "plugin.set_param",
                                    {{"track", std::to_string(track)},
                                     {"insert", "0"},
                                     {"param", std::to_string(param)},
                                     {"value", shortestDoubleText(value)}});
    return CommandTraces::finish(std::move(result), trace);
}

} // namespace corvane::MixerSteps
