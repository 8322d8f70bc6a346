#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Core/ToolResult.hpp"

namespace corvane {

class ChannelRouter;

/// The `logic_midi` tool: checks and normalises every parameter, then routes one channel operation
/// (CoreMIDI, or the key-command port for `port: "keycmd"`) and answers the channel's result.
class MIDIDispatcher {
public:
    /// Never throws; every outcome is a tool result.
    static ToolResult handle(const std::string& command, const nlohmann::json& params, ChannelRouter& router);
};

} // namespace corvane
