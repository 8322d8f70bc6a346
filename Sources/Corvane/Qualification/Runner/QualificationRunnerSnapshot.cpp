/*
 * Copies an executable into a fresh private directory and later removes the copy. The source is
 * read whole, within a size limit, then written under its own file name into a randomly named
 * directory. The returned path is all the caller keeps, and removal works out the directory from
 * it.
 */
#include "Corvane/Qualification/Runner/QualificationRunner.hpp"

#include "Corvane/Core/Host/SecureFD.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Platform/Files/UserDirectories.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

constexpr std::string_view snapshotDirectoryPrefix = "qualification-executable-snapshot-";

QualificationError snapshotFailure(const std::string& what, const std::filesystem::path& path, int error) {
    return QualificationError::other("Unable to " + what + " " + path.string() + ": " + std::strerror(error));
}

// Writes the whole of `bytes` into a new file that must not exist yet, then makes it read-and-run only.
std::expected<void, QualificationError> writeSnapshotFile(const std::filesystem::path& file, std::string_view bytes) {
    // `O_EXCL` refuses a name that already exists, a symbolic link included, so nothing is
    // overwritten.
    SecureFD::UniqueFD out(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
    if (!out) return std::unexpected(snapshotFailure("create", file, errno));
    std::size_t written = 0;
    // `write` may accept fewer bytes than asked: if 10 of 25 are taken, the next call starts at
    // offset 10 with 15 left.
    while (written < bytes.size()) {
        const ssize_t n = ::write(out.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(snapshotFailure("write", file, errno));
        }
        written += static_cast<std::size_t>(n);
    }
    // Unlike the mode given to `open`, this one is not narrowed by the umask.
    if (::fchmod(out.get(), 0500) != 0) return std::unexpected(snapshotFailure("set the mode of", file, errno));
    // `release` comes first so the destructor does not close the descriptor a second time, and an
    // error from `close` still reaches the caller.
    if (::close(out.release()) != 0) return std::unexpected(snapshotFailure("close", file, errno));
    return {};
}

} // namespace

std::expected<std::filesystem::path, QualificationError>
QualificationRunner::snapshotExecutable(const std::filesystem::path& executable) {
    auto temporary = platform::UserDirectories().privateTemporary();
    if (!temporary) return std::unexpected(QualificationError::other(temporary.error().message()));
    return snapshotExecutable(executable, *temporary);
}

std::expected<std::filesystem::path, QualificationError>
QualificationRunner::snapshotExecutable(const std::filesystem::path& executable, const std::filesystem::path& temporaryDirectory) {
    // A bare name such as `tool` has an empty parent and is read from the current directory.
    const auto parent = executable.parent_path().empty() ? std::filesystem::path(".") : executable.parent_path();
    // Reading comes before `mkdir`, so a failed read leaves no directory to clean up.
    auto bytes = readEvidenceBytes(executable.filename().string(), parent, executableSizeLimit);
    if (!bytes) return std::unexpected(bytes.error());

    const auto directory = temporaryDirectory / (std::string(snapshotDirectoryPrefix) + makeRandomUUIDString());
    if (::mkdir(directory.c_str(), 0700) != 0) return std::unexpected(snapshotFailure("create", directory, errno));
    const auto snapshot = directory / executable.filename();
    if (auto written = writeSnapshotFile(snapshot, *bytes); !written) {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
        return std::unexpected(written.error());
    }
    return snapshot;
}

void QualificationRunner::removeSnapshot(const std::filesystem::path& snapshot) {
    // Deletes the whole parent directory, so pass only a path that `snapshotExecutable` returned.
    std::error_code ignored;
    std::filesystem::remove_all(snapshot.parent_path(), ignored);
}

} // namespace corvane
