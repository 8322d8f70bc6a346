#pragma once

// One server-made MIDI file: a fresh private directory holding nothing but "<UUID>.mid". The path is
// registered as importable when it is made and forgotten when the directory is removed, so only files
// the server itself wrote can ever reach Logic Pro's import.

#include <expected>
#include <filesystem>
#include <system_error>
#include <vector>

namespace corvane::SMFWriter {

struct TemporaryMIDIFile {
    std::filesystem::path fileURL;
    std::filesystem::path directoryURL;

    /// "<parent>/Corvane-<uid>-XXXXXX" made with mkdtemp (0700) and a new upper-case UUID file name in
    /// it, registered; the directory's creation error otherwise, with nothing registered.
    static std::expected<TemporaryMIDIFile, std::error_code> create(const std::filesystem::path& parent);
    /// Unregisters the file and deletes the directory with everything in it; never fails.
    static void remove(const TemporaryMIDIFile& file);
    /// Removes every such directory made and not yet removed, as `remove` would, and answers them. The
    /// server calls it on its way out, for files of work it abandoned there.
    static std::vector<std::filesystem::path> removeAll();
};

} // namespace corvane::SMFWriter
