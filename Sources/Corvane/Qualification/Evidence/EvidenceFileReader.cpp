/*
 * Reads evidence by walking from an open root directory through one descriptor per path piece,
 * then reading the last piece through its own descriptor. The file's status is taken before the
 * read, then compared with a second status and a fresh lookup by name, and the bytes are returned
 * only when these agree. The gated read first asks a separate check that works on path text and
 * canonical paths, and uses only whether it gives an answer. The presence test stands apart and
 * reads no content. The functions share no state between calls.
 */
#include "Corvane/Qualification/Evidence/EvidenceFileReader.hpp"

#include "Corvane/Core/Host/SecureFD.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

using SecureFD::UniqueFD;

// O_NOFOLLOW refuses a symbolic link only in the last component of the path given to the call,
// which is why each piece gets an open of its own.
constexpr int evidenceDirectoryFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
// Without O_NONBLOCK, opening a FIFO that has no writer would wait here, before the regular-file
// check could refuse it.
constexpr int evidenceFileFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
constexpr std::size_t evidenceReadChunk = 65'536;

std::unexpected<QualificationError> evidenceRefusal(const char* text) {
    return std::unexpected(QualificationError(RunnerError::invalidArguments(text)));
}

// The pieces between the slashes, empty ones kept ("a//b" has three).
std::vector<std::string_view> readerPathPieces(std::string_view path) {
    // The result always has at least one piece: an empty path gives one empty piece, and "a/"
    // gives "a" and an empty one. The caller can therefore take back() without a check, and its
    // test for empty pieces refuses both.
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        auto slash = path.find('/', start);
        pieces.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return pieces;
}

// Both parts count, since two changes within one second differ only in the nanoseconds.
bool sameFileTimestamp(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool sameManifestNameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

} // namespace

std::expected<std::string, QualificationError> readEvidenceBytes(std::string_view relativePath,
                                                                 const std::filesystem::path& root, std::size_t limit,
                                                                 const EvidenceReadHook& hook) {
    if (relativePath.starts_with('/')) return evidenceRefusal("Invalid evidence path");
    const auto pieces = readerPathPieces(relativePath);
    // ".." is no symbolic link, so O_NOFOLLOW would let openat climb out of the root through it.
    for (auto piece : pieces)
        if (piece.empty() || piece == "." || piece == "..") return evidenceRefusal("Invalid evidence path");

    UniqueFD rootFD(::open(root.c_str(), evidenceDirectoryFlags));
    if (!rootFD) return evidenceRefusal("Unable to open evidence directory");

    // The directory the next piece is opened in; the root's descriptor stays open beside it.
    UniqueFD component;
    int directory = rootFD.get();
    // Stops one short of the last piece: "a/b/c.json" opens a, then b inside it, and leaves c.json
    // to the file open. A single piece skips the loop and is opened in the root.
    for (std::size_t index = 0; index + 1 < pieces.size(); ++index) {
        UniqueFD next(::openat(directory, std::string(pieces[index]).c_str(), evidenceDirectoryFlags));
        if (!next) return evidenceRefusal("Unable to open evidence directory component");
        // Replaced only after openat has used the old descriptor, because directory may be the one
        // component holds.
        component = std::move(next);
        directory = component.get();
    }

    const std::string last(pieces.back());
    UniqueFD file(::openat(directory, last.c_str(), evidenceFileFlags));
    if (!file) return evidenceRefusal("Unable to open evidence file");

    struct stat opened{};
    // A file already over the limit is refused here with this text. The size-limit text further
    // down is for a file that yields more bytes than the size reported now.
    if (::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_nlink != 1 || opened.st_size < 0 ||
        static_cast<std::uintmax_t>(opened.st_size) > limit)
        return evidenceRefusal("Evidence path is not a regular file");

    // The first status was taken before the hook, so a change made while it runs shows in the
    // comparison after the read.
    if (hook) hook(root / std::string(relativePath));

    // Read straight into the answer, never asking for more than a chunk or the remaining allowance.
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(opened.st_size));
    while (bytes.size() < limit) {
        const std::size_t held = bytes.size();
        // With a limit of 100,000 and full reads, the first call asks for 65,536 bytes and the
        // second for 34,464.
        const std::size_t wanted = std::min(evidenceReadChunk, limit - held);
        bytes.resize(held + wanted);
        const ssize_t got = ::read(file.get(), bytes.data() + held, wanted);
        // Saved at once, since later library calls may overwrite errno.
        const int readError = errno;
        // Cuts the string back to what arrived. A failed read counts as 0 bytes, so a retry after
        // EINTR continues from the same place.
        bytes.resize(held + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (got < 0) {
            if (readError == EINTR) continue;
            return std::unexpected(QualificationError::other(std::strerror(readError)));
        }
        if (got == 0) break;
    }
    // The loop can stop at the limit without having seen the end of the file. One more byte tells
    // a file of exactly limit bytes, which is accepted, from a longer one.
    if (bytes.size() == limit) {
        char probe = 0;
        while (true) {
            const ssize_t got = ::read(file.get(), &probe, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return std::unexpected(QualificationError::other(std::strerror(errno)));
            if (got > 0) return evidenceRefusal("Evidence file exceeds size limit");
            break;
        }
    }

    // The file read must still be the one opened, unchanged, and still be the entry at its path. The
    // modification and change times catch a rewrite in place that keeps the size.
    struct stat after{};
    // The size is compared with the bytes read, not with opened.st_size. A file cut from 500 to
    // 300 bytes before the read passes that test, and the timestamps are what refuse it.
    if (::fstat(file.get(), &after) != 0 || !S_ISREG(after.st_mode) || after.st_nlink != 1 ||
        after.st_dev != opened.st_dev || after.st_ino != opened.st_ino || after.st_size < 0 ||
        static_cast<std::uintmax_t>(after.st_size) != bytes.size() || bytes.size() > limit ||
        !sameFileTimestamp(after.st_mtim, opened.st_mtim) || !sameFileTimestamp(after.st_ctim, opened.st_ctim))
        return evidenceRefusal("Evidence path changed during read");
    struct stat entry{};
    // A descriptor keeps following its file after a rename, so the name is looked up again in the
    // same directory. Not following links makes a link put in its place show as a link and fail
    // S_ISREG.
    if (::fstatat(directory, last.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(entry.st_mode) ||
        entry.st_nlink != 1 || entry.st_dev != after.st_dev || entry.st_ino != after.st_ino ||
        entry.st_size != after.st_size)
        return evidenceRefusal("Evidence path changed during read");
    return bytes;
}

std::optional<std::filesystem::path> containedEvidenceURL(std::string_view relativePath, const std::filesystem::path& root) {
    if (relativePath.empty() || relativePath.starts_with('/')) return std::nullopt;
    // Only ".." is refused by piece here. "a//b" and "./a" are normalised below and can pass, but
    // readEvidenceBytes refuses them.
    for (auto piece : readerPathPieces(relativePath))
        if (piece == "..") return std::nullopt;
    if (sameManifestNameIgnoringCase(relativePath, "evidence-manifest.json") ||
        sameManifestNameIgnoringCase(relativePath, "case-manifest.json"))
        return std::nullopt;

    std::error_code error;
    // The root's own links are resolved first, so that they don't count as a difference when the
    // two paths are compared below. The weak form also accepts a path whose end doesn't exist.
    const auto resolvedRoot = std::filesystem::weakly_canonical(root.lexically_normal(), error);
    if (error) return std::nullopt;
    const auto standard = (resolvedRoot / std::string(relativePath)).lexically_normal();
    const auto resolved = std::filesystem::weakly_canonical(standard, error);
    if (error) return std::nullopt;
    // The closing slash keeps a sibling out: without it, "/data/run2/x" would count as inside
    // "/data/run".
    const std::string rootText = resolvedRoot.string() + (resolvedRoot.string().ends_with('/') ? "" : "/");
    if (!resolved.string().starts_with(rootText) || standard.string() != resolved.string()) return std::nullopt;
    return standard;
}

std::expected<std::string, QualificationError> readEvidenceFile(std::string_view relativePath,
                                                                const std::filesystem::path& root,
                                                                const EvidenceReadHook& hook) {
    // A link created between this check and the read is still refused by the walk in
    // readEvidenceBytes.
    if (!containedEvidenceURL(relativePath, root))
        return std::unexpected(QualificationError(
            RunnerError::invalidArguments("Invalid or unreadable evidence file: " + std::string(relativePath))));
    return readEvidenceBytes(relativePath, root, evidenceFileSizeLimit, hook);
}

bool isArtifactPresent(std::string_view name, const std::filesystem::path& bundle, std::string_view executableFileName,
                       const std::vector<std::string>& manifestPaths) {
    const bool known = name == "evidence-manifest.json" || name == executableFileName ||
                       std::ranges::find(manifestPaths, name) != manifestPaths.end();
    if (!known) return false;
    const std::filesystem::path path = name.starts_with('/') ? std::filesystem::path(std::string(name))
                                                             : bundle / std::string(name);
    // access follows symbolic links and lstat doesn't, so a link to a readable file passes this
    // line and fails the next.
    if (::access(path.c_str(), R_OK) != 0) return false;
    struct stat status{};
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace corvane
