#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Core/ToolResult.hpp"
#include "Corvane/Tools/MIDI/MIDIDispatcherExport.hpp"
#include "Corvane/Tools/Transport/TransportDispatcher.hpp"

namespace corvane {

class ChannelRouter;

/// The `logic_midi` tool: checks and normalises every parameter, then routes one channel operation
/// (CoreMIDI, or the key-command port for `port: "keycmd"`) inside the command's trace and answers the
/// channel's result. A locate to a bar is a playhead move proved by reading the transport back; the
/// track export and note read go to the native export provider.
class MIDIDispatcher {
public:
    /// Never throws; every outcome is a tool result. `transport` serves the live reads of a locate to
    /// a bar; `exportProvider` may be empty (the export commands then answer that it is unavailable).
    static ToolResult handle(const std::string& command, const nlohmann::json& params, ChannelRouter& router,
                             const TransportDispatcher::Runtime& transport = {},
                             const NativeMIDIExportProvider& exportProvider = {});

    /// export_track_midi and read_track_notes: parameter checks, one provider call inside the trace.
    static ToolResult handleTrackMIDIExport(const std::string& command, const nlohmann::json& params,
                                            const NativeMIDIExportProvider& provider);
    /// The map written with sorted keys as the only content, without structured content.
    static ToolResult makeSortedJSONToolResult(const nlohmann::json& map, bool isError);

    /// The tool's definition as tools/list serves it, built once.
    static const ToolDefinition& toolDefinition();

    /// The canonical path of a server-managed temporary .mid file, or the refusal text.
    static std::expected<std::string, std::string> readImportPath(const nlohmann::json& params);
};

} // namespace corvane
