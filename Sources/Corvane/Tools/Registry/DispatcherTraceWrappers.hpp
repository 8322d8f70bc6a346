#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Accessibility/Mixer/AXMixerBindings.hpp"
#include "Corvane/Channels/Channel.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Core/ToolResult.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OutputAssignment.hpp"

namespace corvane {

class ChannelRouter;

/// A send's destination: no send at all, or an (optional) output assignment.
struct NoSend {
    friend bool operator==(const NoSend&, const NoSend&) = default;
};
using SendDestination = std::variant<NoSend, std::optional<OutputAssignment>>;

/// The Mixer tool's routed writes as one call each: a fresh write-boundary arm made current (so the
/// router records the first crossing on the request's trace), the addressed strip bound for the
/// channel's strip readers, the text parameters built, the route run and its answer converted while
/// the bindings hold; the bindings never outlive the call.
namespace DispatcherTraceWrappers {

using TraceIDOpt = std::optional<TraceID>;
using StripBinding = AXMixerStripBinding::Binding;

/// The strip bound for the channel (its held Mixer strip) on this thread, if any.
std::optional<StripBinding> currentStripBinding();

ToolResult armedRouteSendLevel(const TraceIDOpt& trace, ChannelRouter& router, const StripBinding& strip,
                               const std::string& operation, std::int64_t ordinal, const std::string& level,
                               const std::string& expectedCurrent);
ToolResult armedRouteSendMode(const TraceIDOpt& trace, ChannelRouter& router, const StripBinding& strip,
                              const std::string& operation, std::int64_t ordinal, const std::string& mode,
                              const std::string& expectedCurrent);
ToolResult armedRouteSendOutput(const TraceIDOpt& trace, ChannelRouter& router, const StripBinding& strip,
                                const std::string& operation, std::int64_t ordinal, const SendDestination& destination,
                                const SendDestination& expectedCurrent);
ToolResult armedRouteInputBus(const TraceIDOpt& trace, ChannelRouter& router, const StripBinding& strip,
                              const std::string& operation, std::int64_t destinationBus, std::int64_t expectedBus);
ToolResult armedRouteVolume(const TraceIDOpt& trace, ChannelRouter& router, const std::optional<StripBinding>& strip,
                            std::int64_t trackIndex, double volume);
ToolResult armedRoutePan(const TraceIDOpt& trace, ChannelRouter& router, const std::optional<StripBinding>& strip,
                         std::int64_t trackIndex, double pan);
ToolResult armedRouteMasterVolume(const TraceIDOpt& trace, ChannelRouter& router, double volume);
ToolResult armedRouteBank(const TraceIDOpt& trace, ChannelRouter& router, const std::string& direction,
                          std::int64_t count);
/// Runs a body of the Mixer tool (which binds its own strip and routes) under a fresh arm.
ToolResult armedRunMixerBody(const TraceIDOpt& trace, const std::function<ToolResult()>& body);
/// Routes "plugin.insert"; "configuration" (or "channel_configuration") is passed only when it reads
/// as non-blank text. Answers the channel's result itself.
ChannelResult armedRoutePluginInsert(const TraceIDOpt& trace, ChannelRouter& router, std::int64_t trackIndex,
                                     std::int64_t slotIndex, const std::string& pluginName,
                                     const nlohmann::json& requestParams);

} // namespace DispatcherTraceWrappers
} // namespace corvane
