#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Core/ToolResult.hpp"

namespace corvane {

class ChannelRouter;

/// The Library commands of the `logic_tracks` tool (list_library, scan_library, resolve_path,
/// set_instrument, scan_plugin_presets): each turns its params into the channel operation's text params and routes it.
/// The tracks dispatcher, once it stands, takes these rows over.
class TracksDispatcherLibrary {
public:
    /// Whether the command is one of the Library commands.
    static bool handles(const std::string& command);
    /// Never throws; every outcome is a tool result.
    static ToolResult handle(const std::string& command, const nlohmann::json& params, ChannelRouter& router);
};

} // namespace corvane
