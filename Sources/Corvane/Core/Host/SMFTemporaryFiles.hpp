#pragma once

// Where the server keeps the temporary MIDI files it writes, and the sweep that removes those a process
// left behind when it ended in the middle of its work. Each file lives alone in a private directory
// named "Corvane-<uid>-XXXXXX" (a per-track export's "CorvaneExport-<uid>-XXXXXX"); the sweep only ever
// considers this user's such directories, and in the legacy roots this user's ".mid" files.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane::SMFWriter {

// "$HOME/Library/Caches/Corvane/smf", created 0700 and used only when it is a real directory of this
// user closed to others; otherwise the private per-user temporary directory. None when neither is safe.
std::optional<std::filesystem::path> managedTemporaryDirectory();

// The roots a sweep visits besides the managed directory when no set is given.
std::vector<std::filesystem::path> legacyRoots();

// Sweeps one root: leaves it alone when it is missing or a link; otherwise removes the entries older
// than `maximumAge` (strictly before `now - maximumAge`) that belong to this user and have the managed
// form (a ".mid" entry in a legacy root, a "Corvane-<uid>-" or "CorvaneExport-<uid>-" directory
// elsewhere). Links are never
// followed or removed. Never fails: what cannot be removed stays.
void sweepRoot(const std::filesystem::path& root,
               const std::optional<std::vector<std::filesystem::path>>& legacy,
               std::chrono::seconds maximumAge, std::chrono::system_clock::time_point now);

// The managed directory, the private temporary directory when it is another one, then each legacy root.
void sweepStaleTemporaryFiles(const std::filesystem::path& managedDirectory,
                              const std::optional<std::vector<std::filesystem::path>>& legacy,
                              std::chrono::seconds maximumAge, std::chrono::system_clock::time_point now);

} // namespace corvane::SMFWriter
