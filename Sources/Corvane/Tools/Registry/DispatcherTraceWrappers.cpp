/*
 * Turns typed Mixer edits into the text parameters the channel router takes and runs each route
 * inside a write-boundary arm. Calls that address a strip go through one shared helper that arms
 * first, binds the strip second, then routes and converts the answer while both still hold. Master
 * volume, banking, plugin insertion and caller-supplied bodies take the arm directly and bind no
 * strip themselves. Send and input edits also carry the value the caller expects to find, so the
 * parameters describe both the old and the new state.
 */
#include "Corvane/Tools/Registry/DispatcherTraceWrappers.hpp"

#include <memory>

#include <nlohmann/json.hpp>

#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Tools/Registry/DispatcherHelpers.hpp"
#include "Corvane/Core/Tracing/OperationTraceWriteBoundaryArm.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"

namespace corvane {

namespace DispatcherTraceWrappers {

namespace {

// The flag is taken before the text is moved out, because the answer's text must not be read after
// the move.
ToolResult toToolResult(ChannelResult answer) {
    bool isError = !answer.isSuccess();
    return makeToolResult(std::move(answer.text), isError);
}

// Arm, then bind the strip (an absent one is bound as absent), route and convert under both.
ToolResult routeArmed(const TraceIDOpt& trace, ChannelRouter& router, const std::optional<StripBinding>& strip,
                      const std::string& operation, const ChannelParams& params) {
    // Capturing by reference is sound here because the lambda's result is what this call returns,
    // so it has run before the arguments go out of scope.
    return OperationTraceWriteBoundaryArm::withArmed(trace, [&] {
        // The channel's strip readers act on exactly the strip held here (none for an explicit index).
        AXMixerStripBinding::HeldBindingScope binding(strip);
        // The conversion stays inside the lambda, so the strip binding, a local, is released only
        // once the tool result exists, and before the arm ends.
        return toToolResult(router.route(operation, params));
    });
}

// Keeps three states apart in text: no send gives "no_send", a send without an assignment gives an
// empty string, and an assigned one gives its canonical text.
std::string destinationText(const SendDestination& destination) {
    if (std::holds_alternative<NoSend>(destination)) return "no_send";
    const auto& assignment = std::get<std::optional<OutputAssignment>>(destination);
    return assignment ? assignment->canonicalText() : std::string();
}

} // namespace

std::optional<StripBinding> currentStripBinding() { return AXMixerStripBinding::heldBinding(); }

ToolResult armedRouteSendLevel(const TraceIDOpt& trace, ChannelRouter& router, const StripBinding& strip,
                               const std::string& operation, std::int64_t ordinal, const std::string& level,
                               const std::string& expectedCurrent) {
    return routeArmed(trace, router, strip, operation,
                      {{"ordinal", std::to_string(ordinal)}, {"level_db", level}, {"expected_current", expectedCurrent}});
}

ToolResult armedRouteSendMode(const TraceIDOpt& trace, ChannelRouter& router, const StripBinding& strip,
                              const std::string& operation, std::int64_t ordinal, const std::string& mode,
                              const std::string& expectedCurrent) {
    return routeArmed(trace, router, strip, operation,
                      {{"ordinal", std::to_string(ordinal)}, {"mode", mode}, {"expected_current", expectedCurrent}});
}

ToolResult armedRouteSendOutput(const TraceIDOpt& trace, ChannelRouter& router, const StripBinding& strip,
                                const std::string& operation, std::int64_t ordinal, const SendDestination& destination,
                                const SendDestination& expectedCurrent) {
    // Expecting no send means there is nothing to replace. An expected NoSend therefore goes out
    // as expected_current "no_send" with replace_existing "false", while an expected but
    // unassigned send goes out as "" with "true".
    bool creating = std::holds_alternative<NoSend>(expectedCurrent);
    return routeArmed(trace, router, strip, operation,
                      {{"send_ordinal", std::to_string(ordinal)},
                       {"destination", destinationText(destination)},
                       {"expected_current", destinationText(expectedCurrent)},
                       {"replace_existing", creating ? "false" : "true"}});
}

ToolResult armedRouteInputBus(const TraceIDOpt& trace, ChannelRouter& router, const StripBinding& strip,
                              const std::string& operation, std::int64_t destinationBus, std::int64_t expectedBus) {
    // Both bus numbers pass through the same canonical text form, so the expected and the new
    // value are written alike. An input edit always replaces, unlike a send, which may be created.
    return routeArmed(trace, router, strip, operation,
                      {{"destination", OutputAssignment::busNumber(destinationBus).canonicalText()},
                       {"expected_current", OutputAssignment::busNumber(expectedBus).canonicalText()},
                       {"replace_existing", "true"}});
}

ToolResult armedRouteVolume(const TraceIDOpt& trace, ChannelRouter& router, const std::optional<StripBinding>& strip,
                            std::int64_t trackIndex, double volume) {
    // The volume is written as the shortest text that reads back to the same double, so 0.5
    // becomes "0.5" and 1 becomes "1.0".
    return routeArmed(trace, router, strip, "mixer.set_volume",
                      {{"index", std::to_string(trackIndex)}, {"volume", shortestDoubleText(volume)}});
}

ToolResult armedRoutePan(const TraceIDOpt& trace, ChannelRouter& router, const std::optional<StripBinding>& strip,
                         std::int64_t trackIndex, double pan) {
    return routeArmed(trace, router, strip, "mixer.set_pan",
                      {{"index", std::to_string(trackIndex)}, {"pan", shortestDoubleText(pan)}});
}

ToolResult armedRouteMasterVolume(const TraceIDOpt& trace, ChannelRouter& router, double volume) {
    return OperationTraceWriteBoundaryArm::withArmed(trace, [&] {
        return toToolResult(router.route("mixer.set_master_volume", {{"volume", shortestDoubleText(volume)}}));
    });
}

ToolResult armedRouteBank(const TraceIDOpt& trace, ChannelRouter& router, const std::string& direction,
                          std::int64_t count) {
    return OperationTraceWriteBoundaryArm::withArmed(trace, [&] {
        return toToolResult(router.route("mixer.bank", {{"direction", direction}, {"count", std::to_string(count)}}));
    });
}

// The body must hold a callable, since invoking an empty std::function throws
// std::bad_function_call. Its result is passed back unchanged.
ToolResult armedRunMixerBody(const TraceIDOpt& trace, const std::function<ToolResult()>& body) {
    return OperationTraceWriteBoundaryArm::withArmed(trace, [&] { return body(); });
}

ChannelResult armedRoutePluginInsert(const TraceIDOpt& trace, ChannelRouter& router, std::int64_t trackIndex,
                                     std::int64_t slotIndex, const std::string& pluginName,
                                     const nlohmann::json& requestParams) {
    return OperationTraceWriteBoundaryArm::withArmed(trace, [&] {
        ChannelParams params = {{"track", std::to_string(trackIndex)},
                                {"slot", std::to_string(slotIndex)},
                                {"plugin_name", pluginName}};
        // Two aliases that disagree read as the "" default, so they leave the key out just as an
        // absent or blank value does. A value such as "  A " is sent as "A".
        auto configuration = trimWhitespaceAndNewlines(
            readAliasedStringParam(requestParams, {"configuration", "channel_configuration"}, ""));
        if (!configuration.empty()) params["configuration"] = configuration;
        return router.route("plugin.insert", params);
    });
}

} // namespace DispatcherTraceWrappers
} // namespace corvane
