/*
 * Publishes the evidence file so that its name appears only once all the bytes have been written.
 * They go to a randomly named file in the same directory, which is then hard-linked to the final
 * name and unlinked. Creating, linking and unlinking go through one directory descriptor, so a
 * path renamed midway cannot spread them over two directories.
 */
#include "Corvane/Qualification/Trusted/PublicEvidenceWriter.hpp"

#include "Corvane/Core/Host/SecureFD.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Qualification/Trusted/QualificationPublicEvidence.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::PublicArtifacts {

std::expected<void, QualificationError> writePublicEvidence(const std::string& bytes,
                                                            const std::filesystem::path& publicDirectory) {
    using QualificationPublicEvidence::invalid;
    SecureFD::UniqueFD directory(::open(publicDirectory.c_str(), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (!directory) return std::unexpected(invalid());
    struct stat opened {};
    if (::fstat(directory.get(), &opened) != 0) return std::unexpected(invalid());

    const std::string temporaryName = ".qualification-public-" + makeRandomUUIDString();
    // The link below shares this inode, so the published file keeps the mode given here.
    SecureFD::UniqueFD file(::openat(directory.get(), temporaryName.c_str(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) return std::unexpected(invalid());
    // From here on the temporary name goes whatever happens; the published name, once linked, stays.
    struct RemoveTemporary {
        // Borrowed, not owned. The guard is declared after the descriptor, so it is destroyed
        // first and unlinkat still finds the directory open.
        int directory;
        const std::string& name;
        ~RemoveTemporary() { ::unlinkat(directory, name.c_str(), 0); }
    } removeTemporary{directory.get(), temporaryName};

    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(file.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(QualificationError::other(std::string("Unable to write the public evidence: ") +
                                                             std::strerror(errno)));
        }
        // A write may take only part: of 10 bytes, a first call that takes 4 leaves 6 to go from
        // offset 4.
        written += static_cast<std::size_t>(n);
    }

    // The path must still name the directory the descriptor holds, or the link would land elsewhere.
    struct stat now {};
    // With AT_SYMLINK_NOFOLLOW, a symbolic link put in the directory's place shows its own inode
    // and fails the comparison, even if it leads to the same directory.
    if (::fstatat(AT_FDCWD, publicDirectory.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != opened.st_dev ||
        now.st_ino != opened.st_ino)
        return std::unexpected(invalid());
    // A hard link refuses an existing name: an earlier file is never replaced.
    if (::linkat(directory.get(), temporaryName.c_str(), directory.get(), QualificationPublicEvidence::fileName, 0) != 0)
        return std::unexpected(invalid());
    return {};
}

} // namespace corvane::PublicArtifacts
