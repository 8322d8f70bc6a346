#pragma once

// Binding an answer to the exact bytes analysed: the held file's path and descriptor identity checks,
// the SHA-256 fingerprint of the open descriptor, the open that follows no symbolic link, and the
// errors of the spectral engine's file handling.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <variant>

#include <sys/stat.h>

namespace corvane::AudioFeatureExtractionEngine {

struct FeatureExtractionError {
    enum class Case { specialFile, unreadable, unsupportedFormat, decode, pathIdentityChanged, contentChanged };
    Case kind;
    std::string text; // empty for the two cases without one

    friend bool operator==(const FeatureExtractionError&, const FeatureExtractionError&) = default;
};

/// The open descriptor's status record as captured right after the open.
struct FileIdentity {
    std::int64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;

    static FileIdentity of(const struct stat& status);
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct DeviceAndInode {
    std::int64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const DeviceAndInode&, const DeviceAndInode&) = default;
};

/// stat of the path, following links; "stat failed: " and the system's text.
std::expected<DeviceAndInode, FeatureExtractionError> statIdentity(const std::string& path);
/// The real path, which must be the given (already canonical) path exactly.
std::expected<std::string, FeatureExtractionError> verifyCanonicalPath(const std::string& path);
/// Device, inode, size and both times (with nanoseconds) unchanged since the identity was captured.
std::expected<void, FeatureExtractionError> verifyDescriptorUnchanged(int descriptor, const FileIdentity& identity);
/// "sha256:" and 64 lower-case digits over the bytes [0, size) of the identity, read with pread.
/// `abandoned`, when given, is asked between pieces: once it answers true the digest ends unfinished
/// (as `unreadable`), for an analysis that stopped and will not use it.
std::expected<std::string, FeatureExtractionError> sha256Fingerprint(int descriptor, const FileIdentity& identity,
                                                                     const std::function<bool()>& abandoned = {});
std::string lowercaseHex(const unsigned char* bytes, std::size_t count);

/// Opens read-only and non-blocking with no symbolic link followed in any component: openat2 with
/// RESOLVE_NO_SYMLINKS, or, where the kernel lacks it, a walk of O_NOFOLLOW opens one component at a
/// time. Answers the descriptor or the errno.
std::expected<int, int> openWithoutLinks(const std::string& path);

} // namespace corvane::AudioFeatureExtractionEngine
