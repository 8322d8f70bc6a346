#pragma once

// The Mixer tool's internals shared by its switch and its command bodies: the request context, the
// route steps that bind the held strip and pair for one routed call, and the bodies themselves.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Channels/Channel.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Tools/Mixer/MixerDispatcher.hpp"
#include "Corvane/Tools/Registry/DispatcherTraceWrappers.hpp"

namespace corvane::MixerSteps {

using TraceIDOpt = std::optional<TraceID>;
using StripBinding = MixerDispatcher::StripBinding;
using HeldPair = MixerDispatcher::HeldPair;
using Outcome = TargetRefResolver::Outcome;

/// One request as the switch hands it to a body.
struct Command {
    std::string command;
    std::string operation; // "mixer." + command
    const nlohmann::json& params;
    ChannelRouter& router;
    const MixerDispatcher::Runtime& runtime;
};

/// Whether a route step binds a held pair of its own, and which (absent included), or leaves the one
/// already visible to the task in place.
struct PairBinding {
    bool bind = false;
    std::optional<HeldPair> pair;
    static PairBinding leave() { return {}; }
    static PairBinding of(std::optional<HeldPair> pair) { return {true, std::move(pair)}; }
};

ToolResult toToolResult(ChannelResult answer);
/// Binds the held strip (absent binds absent) and the pair for the call, routes once, restores.
ChannelResult routeHeld(ChannelRouter& router, const std::string& operation, const ChannelParams& params,
                        const std::optional<StripBinding>& strip, const PairBinding& pair);
/// The same under a fresh write-boundary arm carrying `trace`, answered as a tool result.
ToolResult routeArmedMixerWrite(const TraceIDOpt& trace, ChannelRouter& router, const std::string& operation,
                                const ChannelParams& params, const std::optional<StripBinding>& strip,
                                const PairBinding& pair);

/// `target_ref` and `target_fingerprint` on a State A result of a resolved reference.
ToolResult attachIdentity(const ToolResult& result, const TargetRefResolver::Resolved& resolved);
/// The "stale_target_reference" refusal naming the caller's `target_ref` ("" when absent or not text).
ToolResult staleTargetRefusal(const Command& command);
/// The caller's `target_ref` as text, "" when absent or not a string.
std::string targetRefParamText(const nlohmann::json& params);

// Values the switch has checked, handed to the verified bodies.
struct VerifiedValues {
    std::int64_t ordinal = 0;
    ChannelParams record; // the parameter record of the reads and the send bypass commands
    std::string level;
    std::string expectedLevel;
    std::string mode;
    std::string expectedMode;
    SendDestination destination = NoSend{};
    SendDestination expected = NoSend{};
    bool removal = false;
    bool freshCreation = false;
    std::int64_t destinationBus = 0;
    std::int64_t expectedBus = 0;
};

// Bodies of the verified routing commands; the gate is held by the caller and released when they return.
ToolResult continueSendLevel(const Command& command, const Outcome& outcome, const VerifiedValues& values);
ToolResult continueSendBypass(const Command& command, const Outcome& outcome, const VerifiedValues& values);
ToolResult continueSendMode(const Command& command, const Outcome& outcome, const VerifiedValues& values);
ToolResult continueSendOutput(const Command& command, const Outcome& outcome, const VerifiedValues& values);
ToolResult continueInputBus(const Command& command, const Outcome& outcome, const VerifiedValues& values);
ToolResult continueVerifiedRead(const Command& command, const Outcome& outcome, const VerifiedValues& values);

// Bodies of the strip writes and the other commands.
ToolResult continueVolume(const Command& command, const Outcome& outcome);
ToolResult continuePan(const Command& command, const Outcome& outcome);
ToolResult continueOutput(const Command& command, const Outcome& outcome);
ToolResult continueMasterVolume(const Command& command, const TraceIDOpt& trace, double volume);
ToolResult continueBank(const Command& command, const TraceIDOpt& trace, const std::string& direction,
                        std::int64_t count);
ToolResult continueInsertPlugin(const Command& command, const TraceIDOpt& trace, std::int64_t track,
                                std::int64_t slot, const std::string& pluginName);
ToolResult continuePluginParam(const Command& command, const TraceIDOpt& trace, std::int64_t track,
                               std::int64_t param, double value);

/// The fixed tool description.
const std::string& toolDescription();

} // namespace corvane::MixerSteps
