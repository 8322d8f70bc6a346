#pragma once

// Puts a built support bundle on disk below the user's home directory: a staging directory of
// owner-only files, each flushed, moved into place by an exclusive rename and read back. The bundle
// is either complete, durably synced and verified, or absent.

#include "Corvane/Core/Host/SecureFD.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::SupportBundleBuilder {

// File name to bytes: exactly the six bundle files.
using Files = std::map<std::string, std::string>;

struct FileDigest {
    std::string name;
    std::string sha256;
    friend bool operator==(const FileDigest&, const FileDigest&) = default;
};

struct Result {
    std::filesystem::path directory; // as passed to `write`
    std::vector<FileDigest> files;   // SHA256SUMS first, digests of the bytes read back
    friend bool operator==(const Result&, const Result&) = default;
};

struct WriteError {
    enum class Kind { fileExists, noPermission, noSuchFile, corruptFile, systemCall, descriptor };
    Kind kind;
    int error = 0;                            // errno where a system call failed
    std::optional<SecureFD::FDError> fdError; // the descriptor layer's own error
    std::string description() const;
};

template <class T> using Expected = std::expected<T, WriteError>;

// The five files SHA256SUMS lists, in its order.
const std::vector<std::string>& checksummedFileNames();
// The six bundle files sorted by character code: SHA256SUMS first.
const std::vector<std::string>& sortedManifestFileNames();

// The system calls a test forces to fail; each answers 0 or an errno.
struct WriteRuntime {
    std::function<int(int fd)> syncFile;
    std::function<int(int fd)> syncDirectory;
    // Moves `from` to `to` inside `parent`, never replacing an existing `to`.
    std::function<int(int parent, const std::string& from, const std::string& to)> renameExclusive;
    // Runs after the rename, before the read-back (a test changes a file here).
    std::function<void(const std::filesystem::path& directory)> beforeReadBack;
    std::function<std::string()> home;

    static WriteRuntime live();
};

// Succeeds only when nothing at all (not even a dangling link) is at `path`.
Expected<void> ensureTargetDoesNotExist(const std::filesystem::path& path);
// The components of `path` with the links of its existing prefix resolved; nothing when that prefix
// cannot be resolved.
std::optional<std::vector<std::string>> resolvedPathComponents(const std::filesystem::path& path);

Expected<Result> write(const std::filesystem::path& directory, const Files& files,
                       const WriteRuntime& runtime = WriteRuntime::live());

// What one successful write created, as it can be proven later: the home directory's real path and
// identity, the parent chain below it with the identity of each directory, and the bundle's name and
// identity. Kept for the bundle directory it was written to.
struct WrittenDirectory {
    std::string homeRealPath;
    SecureFD::DirectoryIdentity home;
    std::vector<std::string> parentComponents;
    std::vector<SecureFD::DirectoryIdentity> parentChain;
    std::string name;
    SecureFD::DirectoryIdentity bundle;
};
// The record of the last write to `directory` in this process, taken out of the record.
std::optional<WrittenDirectory> takeWrittenDirectory(const std::filesystem::path& directory);
// Removes the bundle the record names, reaching it through the recorded directories only: nothing is
// removed when any of them is no longer the one the write saw.
bool removeWrittenDirectory(const WrittenDirectory& written);

} // namespace corvane::SupportBundleBuilder
