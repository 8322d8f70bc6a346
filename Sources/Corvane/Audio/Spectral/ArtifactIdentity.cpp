/*
 * Opens a file without following links and lets a caller check later that the path and the
 * descriptor still mean the same unchanged file. The descriptor from openWithoutLinks is described
 * by FileIdentity::of, and verifyDescriptorUnchanged and sha256Fingerprint compare it with that
 * record afterwards. The record has to be captured before hashing, because its size also bounds
 * the bytes digested. Path checks are separate from descriptor checks, since a path can come to
 * name another file while an open descriptor stays on the first. No state is kept between calls.
 */
#include "Corvane/Audio/Spectral/ArtifactIdentity.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "Corvane/Audio/AudioAnalyzer.hpp"

namespace corvane::AudioFeatureExtractionEngine {

namespace {

using Case = FeatureExtractionError::Case;

constexpr std::size_t identityBlockBytes = 65536;

// Removes "." and each ".." with its predecessor and a trailing separator, as file URLs standardise.
std::string identityStandardized(const std::string& path) {
    // Works on the text alone, without touching the disk: "/a/./b/../c/" keeps a, drops b again at
    // "..", and gives "/a/c". A ".." at the root is ignored, and a path with nothing left becomes
    // "/".
    std::vector<std::string> kept;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..") {
            if (!kept.empty()) kept.pop_back();
        } else if (!part.empty() && part != ".") {
            kept.push_back(part);
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    std::string out;
    for (const std::string& part : kept) out += "/" + part;
    return out.empty() ? "/" : out;
}

// The component-wise walk for kernels without openat2: every directory opened with O_NOFOLLOW from the
// one before, the last component too.
std::expected<int, int> identityWalkOpen(const std::string& path) {
    // The search for components starts behind the leading slash, so the path must be absolute. One
    // directory is held at a time: for "/a/b.wav" the root is opened, then a, then b.wav, each
    // parent being closed once its child has been tried.
    int directory = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return std::unexpected(errno);
    std::size_t start = 1;
    while (true) {
        const std::size_t slash = path.find('/', start);
        const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        const bool last = slash == std::string::npos;
        if (part.empty() || part == ".") {
            if (last) break;
            start = slash + 1;
            continue;
        }
        // O_NONBLOCK keeps the open from waiting for a writer when the last component is a FIFO.
        // O_DIRECTORY makes the walk fail when a component on the way is not a directory.
        const int flags = last ? (O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)
                               : (O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int next = ::openat(directory, part.c_str(), flags);
        // Saved before the close below, which may overwrite errno.
        const int saved = errno;
        ::close(directory);
        if (next < 0) return std::unexpected(saved);
        if (last) return next;
        directory = next;
        start = slash + 1;
    }
    ::close(directory);
    // Reached when the path is "/" or ends in a slash or ".", so that it names a directory rather
    // than a file.
    return std::unexpected(EISDIR);
}

} // namespace

// The change time is kept beside the modification time because a program can set the latter back,
// while doing so updates the former.
FileIdentity FileIdentity::of(const struct stat& status) {
    return {static_cast<std::int64_t>(status.st_dev),
            static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::int64_t>(status.st_size),
            static_cast<std::int64_t>(status.st_mtim.tv_sec),
            static_cast<std::int64_t>(status.st_mtim.tv_nsec),
            static_cast<std::int64_t>(status.st_ctim.tv_sec),
            static_cast<std::int64_t>(status.st_ctim.tv_nsec)};
}

// Two paths that reach one file through a hard or symbolic link give equal pairs, so the pair
// compares files rather than spellings.
std::expected<DeviceAndInode, FeatureExtractionError> statIdentity(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::unexpected(FeatureExtractionError{Case::unreadable, std::string("stat failed: ") + std::strerror(errno)});
    }
    return DeviceAndInode{static_cast<std::int64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

std::expected<std::string, FeatureExtractionError> verifyCanonicalPath(const std::string& path) {
    char resolved[PATH_MAX + 1] = {};
    if (::realpath(path.c_str(), resolved) == nullptr) {
        return std::unexpected(FeatureExtractionError{Case::unreadable, "could not resolve the validated input"});
    }
    const std::string text(resolved);
    // A path that now runs through a link resolves to different text and fails here. So does one
    // given with a trailing slash or "..", as only the resolved side is standardised.
    if (identityStandardized(text) != path) return std::unexpected(FeatureExtractionError{Case::pathIdentityChanged, {}});
    return text;
}

std::expected<void, FeatureExtractionError> verifyDescriptorUnchanged(int descriptor, const FileIdentity& identity) {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) return std::unexpected(FeatureExtractionError{Case::unreadable, "fstat failed"});
    // Compares the whole record, so an edit that leaves the size alone still shows through the
    // times.
    if (FileIdentity::of(status) != identity) return std::unexpected(FeatureExtractionError{Case::contentChanged, {}});
    return {};
}

std::string lowercaseHex(const unsigned char* bytes, std::size_t count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::expected<std::string, FeatureExtractionError> sha256Fingerprint(int descriptor, const FileIdentity& identity,
                                                                     const std::function<bool()>& abandoned) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        return std::unexpected(FeatureExtractionError{Case::unreadable, "could not start the content digest"});
    }
    std::vector<unsigned char> block(identityBlockBytes);
    std::int64_t offset = 0;
    // An empty file skips the loop and gets the digest of no bytes. For 150000 bytes the pieces
    // asked for are 65536, 65536 and 18928.
    while (offset < identity.size) {
        if (abandoned && abandoned()) {
            return std::unexpected(FeatureExtractionError{Case::unreadable, "content digest abandoned"});
        }
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(identity.size - offset, identityBlockBytes));
        // pread takes its own offset, so the descriptor's read position, which a decoder may
        // share, does not move.
        const ssize_t got = ::pread(descriptor, block.data(), want, offset);
        if (got < 0 && errno == EINTR) continue;
        // The end of the file before the recorded size means it has shrunk since the capture; a
        // read error is reported the same way.
        if (got <= 0) return std::unexpected(FeatureExtractionError{Case::contentChanged, {}});
        EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(got));
        offset += got;
    }
    // Checked after the last byte, so that a write during the digest is noticed and no fingerprint
    // of mixed content is returned.
    if (auto unchanged = verifyDescriptorUnchanged(descriptor, identity); !unchanged) {
        return std::unexpected(unchanged.error());
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    return "sha256:" + lowercaseHex(digest, length);
}

std::expected<int, int> openWithoutLinks(const std::string& path) {
    struct open_how how {};
    how.flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    // glibc 2.36 has no wrapper for openat2.
    const long opened = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (opened >= 0) return static_cast<int>(opened);
    // Only a kernel without the call leads to the walk. Other errors, such as ELOOP for a link,
    // are final.
    if (errno == ENOSYS) return identityWalkOpen(path);
    return std::unexpected(errno);
}

} // namespace corvane::AudioFeatureExtractionEngine
