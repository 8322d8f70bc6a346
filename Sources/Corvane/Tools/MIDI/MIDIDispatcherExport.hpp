#pragma once

// What the native MIDI export of one track answers and how it fails, as the `logic_midi` export and
// note-read commands read them. The export itself (Logic Pro's own file export driven through its
// interface into a managed temporary file, then parsed) belongs to the provider handed in.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Corvane/Export/MIDI/MIDITrackFileExport.hpp"

namespace corvane {


struct MIDITrackExportRequest {
    std::string projectRef;
    std::string targetRef;
    std::optional<std::string> path; // export_track_midi only
    bool allowTemporaryTrackRename = false;
};

/// One call is one request-owned export session.
using NativeMIDIExportProvider = std::function<std::expected<MIDITrackFileExport::Result, MIDITrackFileExport::ProviderError>(
    const MIDITrackExportRequest&)>;

} // namespace corvane
