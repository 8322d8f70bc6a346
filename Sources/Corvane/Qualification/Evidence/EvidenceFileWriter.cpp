/*
 * Creates a temporary file, writes, flushes, closes and renames it, in that order, so the new name
 * never appears before its bytes are flushed. Once the temporary file exists, failures up to and
 * including the rename go through one lambda that removes it.
 */
#include "Corvane/Qualification/Evidence/EvidenceFileWriter.hpp"

#include "Corvane/Core/Host/SecureFD.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

std::unexpected<QualificationError> evidenceWriteFailure(const std::string& what, const std::filesystem::path& path,
                                                         int error) {
    return std::unexpected(QualificationError::other("Unable to " + what + " " + path.string() + ": " + std::strerror(error)));
}

} // namespace

std::expected<void, QualificationError> writeEvidenceFileAtomically(const std::filesystem::path& destination,
                                                                    std::string_view bytes) {
    // A bare "report.json" has no parent path and uses ".". The temporary file shares the
    // destination's directory because rename can't cross file systems.
    const auto directory = destination.parent_path().empty() ? std::filesystem::path(".") : destination.parent_path();
    const auto temporary =
        directory / ("." + destination.filename().string() + "." + makeRandomUUIDString() + ".tmp");
    SecureFD::UniqueFD file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file) return evidenceWriteFailure("create", temporary, errno);

    // The error is passed by value, since closing and unlinking may change errno before the
    // message is built.
    auto abandon = [&](const std::string& what, int error) {
        file = SecureFD::UniqueFD();
        ::unlink(temporary.c_str());
        return evidenceWriteFailure(what, destination, error);
    };
    std::size_t written = 0;
    // write may take fewer bytes than asked, so each pass continues after those already written.
    // Empty input skips the loop and produces an empty file.
    while (written < bytes.size()) {
        const ssize_t n = ::write(file.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return abandon("write", errno);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(file.get()) != 0) return abandon("flush", errno);
    // release gives up ownership first, so the descriptor isn't closed a second time when file is
    // reset or destroyed.
    if (::close(file.release()) != 0) return abandon("close", errno);
    if (::rename(temporary.c_str(), destination.c_str()) != 0) return abandon("rename over", errno);
    // The rename itself is made durable with the directory.
    SecureFD::UniqueFD parent(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The new file is already in place, so a failure here isn't reported as a failed write.
    if (parent) ::fsync(parent.get());
    return {};
}

} // namespace corvane
