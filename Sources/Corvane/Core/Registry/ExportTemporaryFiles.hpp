#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

namespace corvane::ExportTemporaryFiles {

/// A private directory (0700, unguessable name) and the path of the one ".mid" file inside it. The
/// file itself is not created here.
struct TemporaryExportFile {
    std::filesystem::path fileURL;
    std::filesystem::path directoryURL;
    friend bool operator==(const TemporaryExportFile&, const TemporaryExportFile&) = default;
};

/// The process-wide set of export file paths handed out and not yet removed, by canonical path
/// (links resolved as far as the path exists, "." and ".." resolved).
class ManagedExportFileRegistry {
public:
    static ManagedExportFileRegistry& shared();

    void registerFile(const std::filesystem::path& file);
    /// Forgets every path inside the directory (not in siblings whose names merely share a prefix).
    void unregisterDirectory(const std::filesystem::path& directory);
    bool isManaged(const std::filesystem::path& file) const;

private:
    mutable std::mutex lock_;
    std::set<std::string> paths_;
};

/// The canonical path text used by the registry.
std::string canonicalPath(const std::filesystem::path& path);

/// Creates "<base>/CorvaneExport-<uid>-XXXXXX" with mkdtemp and names a random "<UUID>.mid" inside it.
/// Fails with the POSIX error of mkdtemp (EIO when the code is unknown); nothing is left behind then.
std::expected<TemporaryExportFile, std::error_code> makeTemporaryMIDIFile(const std::filesystem::path& baseDirectory);

/// Same, in the private per-user temporary directory (created 0700 and checked before use); fails
/// with EACCES when that directory is not safe to use.
std::expected<TemporaryExportFile, std::error_code> makeTemporaryMIDIFileInPrivateDirectory();

/// Unregisters the file's directory and deletes it with its contents; never fails.
void remove(const TemporaryExportFile& file);

} // namespace corvane::ExportTemporaryFiles
