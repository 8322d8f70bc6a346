/*
 * Judges whether a public directory may serve an export and whether the release files in it match
 * the expected executable. The directory test climbs from both directories to the root and
 * compares device and inode pairs, so the spelling of a path plays no part. The artefact check
 * reads each file once into memory, then either compares its digest or hands the same bytes to a
 * Python child through a short-lived copy. The later second read only hashes, and its list can be
 * compared with the first because both follow the same name table.
 */
#include "Corvane/Qualification/Trusted/PublicArtifacts.hpp"

#include "Corvane/Core/Host/SecureFD.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Qualification/Evidence/EvidenceFileReader.hpp"
#include "Platform/Files/UserDirectories.hpp"

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::PublicArtifacts {

// The archive is read as a forward-only stream, so each member is judged, and the executable
// hashed, while the loop stands on it. Names are compared after decomposition and case folding:
// "README" and "readme" give one key, and the second is refused. Links and directory entries are
// refused because they are not regular files. The last loop refuses a file that is also a parent:
// with "a", "a-b" and "a/b", the search for "a/" skips "a-b", which sorts between them, and lands
// on "a/b". An exception, a missing argument included, ends in exit status 1.
const std::string archiveCheckScript = R"PY(import hashlib
import posixpath
import sys
import tarfile
import unicodedata
from bisect import bisect_left
from pathlib import PurePosixPath

MEMBER_LIMIT = 10000
MEMBER_SIZE_LIMIT = 268435456
TOTAL_SIZE_LIMIT = 1073741824
CHUNK = 65536


def key(name):
    return unicodedata.normalize("NFD", unicodedata.normalize("NFD", name).casefold())


def plain(name):
    path = PurePosixPath(name)
    return (bool(path.parts) and not path.is_absolute() and ".." not in path.parts and "\\" not in name
            and str(path) == name and posixpath.normpath(name) == name)


def accepted(archive_path, expected):
    keys = set()
    count = 0
    total = 0
    executables = 0
    with tarfile.open(archive_path, mode="r|gz") as archive:
        for member in archive:
            count += 1
            if count > MEMBER_LIMIT or not plain(member.name):
                return False
            name_key = key(member.name)
            if name_key in keys:
                return False
            keys.add(name_key)
            if not member.isreg() or member.size > MEMBER_SIZE_LIMIT:
                return False
            total += member.size
            if total > TOTAL_SIZE_LIMIT:
                return False
            if member.name == "Corvane":
                executables += 1
                if member.mode & 0o111 == 0:
                    return False
                digest = hashlib.sha256()
                content = archive.extractfile(member)
                while True:
                    chunk = content.read(CHUNK)
                    if not chunk:
                        break
                    digest.update(chunk)
                if digest.hexdigest() != expected:
                    return False
    ordered = sorted(keys)
    for name_key in ordered:
        prefix = name_key + "/"
        at = bisect_left(ordered, prefix)
        if at < len(ordered) and ordered[at].startswith(prefix):
            return False
    return executables == 1


try:
    passed = accepted(sys.argv[1], sys.argv[2])
except BaseException:
    passed = False
if not passed:
    sys.exit(1)
sys.stdout.write("ok\n")
)PY";

namespace {

// O_PATH needs no read permission on the directory, yet the descriptor still serves fstat and
// openat. Together with O_DIRECTORY, O_NOFOLLOW makes the open fail when the last component is a
// symbolic link.
constexpr int searchOnly = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// An inode number is unique only within its device, so both are needed to recognise the same
// directory through two descriptors.
std::optional<SecureFD::DirectoryIdentity> identityOf(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return std::nullopt;
    return SecureFD::DirectoryIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

enum class WalkResult { found, reachedRoot, failed };

// Climbs ".." from `start` until it meets `target` or the root (a directory that is its own parent).
WalkResult walkUp(int start, const SecureFD::DirectoryIdentity& target) {
    SecureFD::UniqueFD current(::fcntl(start, F_DUPFD_CLOEXEC, 0));
    if (!current) return WalkResult::failed;
    auto identity = identityOf(current.get());
    if (!identity) return WalkResult::failed;
    for (int level = 0; level < directoryWalkLimit; ++level) {
        // Testing before climbing makes equal directories a hit at level 0. Starting in /a/b, the
        // loop tests b, then a, then the root, so a target that is the root itself is found before
        // the self-parent test ends the walk.
        if (*identity == target) return WalkResult::found;
        SecureFD::UniqueFD parent(::openat(current.get(), "..", searchOnly));
        if (!parent) return WalkResult::failed;
        auto parentIdentity = identityOf(parent.get());
        if (!parentIdentity) return WalkResult::failed;
        if (*parentIdentity == *identity) return WalkResult::reachedRoot;
        current = std::move(parent);
        identity = parentIdentity;
    }
    // Running out of levels proves nothing about the target, so it must not be mistaken for
    // reaching the root.
    return WalkResult::failed;
}

// Takes the error number as an argument because cleanup between the failed call and this one may
// overwrite errno.
QualificationError platformError(const std::string& what, const std::filesystem::path& path, int error) {
    return QualificationError::other("Unable to " + what + " " + path.string() + ": " + std::strerror(error));
}

// A result that is not an Output, a non-zero exit, cut output or one extra byte on stdout each
// count as a refusal.
bool passedTheCheck(const BoundedProcessRunner::Result& result) {
    const auto* output = std::get_if<BoundedProcessRunner::Output>(&result);
    return output && output->exitCode == 0 && !output->stdoutTruncated && !output->stderrTruncated &&
           output->stdout == "ok\n";
}

} // namespace

bool directoriesAreDisjoint(const std::filesystem::path& publicDirectory, const std::filesystem::path& bundleDirectory) {
    SecureFD::UniqueFD publicFD(::open(publicDirectory.c_str(), searchOnly));
    SecureFD::UniqueFD bundleFD(::open(bundleDirectory.c_str(), searchOnly));
    if (!publicFD || !bundleFD) return false;
    const auto publicIdentity = identityOf(publicFD.get());
    const auto bundleIdentity = identityOf(bundleFD.get());
    if (!publicIdentity || !bundleIdentity) return false;
    // One climb is not enough. With /srv/pub and /srv/pub/bundle, the climb from the bundle meets
    // the public directory; with /srv/bundle/pub and /srv/bundle it reaches the root, and only the
    // second climb finds the overlap.
    if (walkUp(bundleFD.get(), *publicIdentity) != WalkResult::reachedRoot) return false;
    return walkUp(publicFD.get(), *bundleIdentity) == WalkResult::reachedRoot;
}

std::expected<bool, QualificationError> archivePasses(const std::string& archive, const std::string& expectedDigest,
                                                      const std::filesystem::path& temporaryDirectory,
                                                      const ProcessRunner& runner) {
    const auto directory = temporaryDirectory / ("public-archive-" + makeRandomUUIDString());
    if (::mkdir(directory.c_str(), 0700) != 0) return std::unexpected(platformError("create", directory, errno));
    const auto copy = directory / "archive.tar.gz";
    // The file goes first because rmdir removes only an empty directory. Failures are ignored, so
    // the original error is the one reported.
    auto removeAll = [&] {
        ::unlink(copy.c_str());
        ::rmdir(directory.c_str());
    };

    SecureFD::UniqueFD out(::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) {
        const int error = errno;
        removeAll();
        return std::unexpected(platformError("create", copy, error));
    }
    std::size_t written = 0;
    while (written < archive.size()) {
        const ssize_t n = ::write(out.get(), archive.data() + written, archive.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            removeAll();
            return std::unexpected(platformError("write", copy, error));
        }
        written += static_cast<std::size_t>(n);
    }
    // release gives up ownership, so the destructor does not close the same number again. Closing
    // before the child starts also brings out write errors that are reported only at close.
    if (::close(out.release()) != 0) {
        const int error = errno;
        removeAll();
        return std::unexpected(platformError("close", copy, error));
    }

    // The interpreter sees only this PATH, none of our variables, no user site and no startup hooks.
    const auto result = runner("/usr/bin/env",
                               {"-i", "PATH=/usr/bin:/bin", "/usr/bin/python3", "-I", "-c", archiveCheckScript,
                                copy.string(), expectedDigest},
                               archiveCheckOutputLimit, archiveCheckDeadlineSeconds);
    // The child opens the copy by its path, so it may go only once the runner has returned.
    removeAll();
    return passedTheCheck(result);
}

std::expected<std::vector<QualificationPublicEvidence::Artifact>, QualificationError>
checkPublicArtifacts(const std::filesystem::path& publicDirectory, const std::string& expectedExecutableDigest,
                     const ProcessRunner& runner, const std::filesystem::path& temporaryDirectory) {
    std::vector<QualificationPublicEvidence::Artifact> artifacts;
    for (const auto name : QualificationPublicEvidence::artifactNames) {
        // The digest and the archive check both use these bytes, so a file replaced in the
        // meantime cannot pair one content's digest with another's verdict.
        auto bytes = readEvidenceBytes(name, publicDirectory, executableSizeLimit);
        if (!bytes) return std::unexpected(bytes.error());
        auto digest = QualificationPublicEvidence::hexDigest(*bytes);
        // The first name in the table is the executable and the others are archives. Callers rely
        // on the same order when they take front() for the executable's digest.
        if (name == QualificationPublicEvidence::artifactNames[0]) {
            if (digest != expectedExecutableDigest) return std::unexpected(QualificationPublicEvidence::invalid());
        } else {
            auto passes = archivePasses(*bytes, expectedExecutableDigest, temporaryDirectory, runner);
            if (!passes) return std::unexpected(passes.error());
            if (!*passes) return std::unexpected(QualificationPublicEvidence::invalid());
        }
        artifacts.push_back({std::string(name), std::move(digest)});
    }
    return artifacts;
}

std::expected<std::vector<QualificationPublicEvidence::Artifact>, QualificationError>
checkPublicArtifacts(const std::filesystem::path& publicDirectory, const std::string& expectedExecutableDigest,
                     const ProcessRunner& runner) {
    auto temporary = platform::UserDirectories().privateTemporary();
    if (!temporary) return std::unexpected(QualificationError::other(temporary.error().message()));
    return checkPublicArtifacts(publicDirectory, expectedExecutableDigest, runner, *temporary);
}

// Compares nothing itself: export holds the list against the one from checkPublicArtifacts,
// verification against the signed payload.
std::expected<std::vector<QualificationPublicEvidence::Artifact>, QualificationError>
readArtifactDigests(const std::filesystem::path& publicDirectory) {
    std::vector<QualificationPublicEvidence::Artifact> artifacts;
    for (const auto name : QualificationPublicEvidence::artifactNames) {
        auto bytes = readEvidenceBytes(name, publicDirectory, executableSizeLimit);
        if (!bytes) return std::unexpected(bytes.error());
        artifacts.push_back({std::string(name), QualificationPublicEvidence::hexDigest(*bytes)});
    }
    return artifacts;
}

} // namespace corvane::PublicArtifacts
