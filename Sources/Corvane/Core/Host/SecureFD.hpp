#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace corvane::SecureFD {

// An owned file descriptor, closed when dropped.
class UniqueFD {
  public:
    UniqueFD() = default;
    explicit UniqueFD(int fd) : fd_(fd) {}
    UniqueFD(UniqueFD&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFD& operator=(UniqueFD&& other) noexcept;
    ~UniqueFD();
    UniqueFD(const UniqueFD&) = delete;
    UniqueFD& operator=(const UniqueFD&) = delete;

    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

struct DirectoryIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const DirectoryIdentity&, const DirectoryIdentity&) = default;
};

struct FDError {
    enum class Kind {
        badComponent,
        baseNotUnderHome,
        componentOpenFailed,
        verificationMismatch,
        notDirectory,
        notRegularFile,
        notExclusive,
        stagingNotEmpty,
        fullfsyncFailed,
        teardownFailed,
        identityReadFailed,
        tooLarge,
        readFailed,
    };
    Kind kind;
    std::string component; // the component or path at fault (empty where the case has none)
    int error = 0;         // errno where a system call failed

    friend bool operator==(const FDError&, const FDError&) = default;
    std::string description() const;
    friend void PrintTo(const FDError& error, std::ostream* os) { *os << error.description(); }
};

template <class T> using Result = std::expected<T, FDError>;
using Chain = std::pair<UniqueFD, std::vector<DirectoryIdentity>>;

// The current user's home directory: $HOME when it is an absolute path, else the password database's.
std::string homeDirectory();

Result<UniqueFD> openHome(const std::string& home = homeDirectory());
// The home descriptor and the components of `target` below it; the target must lie strictly below.
Result<std::pair<UniqueFD, std::vector<std::string>>> resolveUnderHome(const std::string& target,
                                                                       const std::string& home = homeDirectory());
Result<void> validateComponent(std::string_view name);

// Walks (creating missing directories with `mode`) without following any link.
Result<UniqueFD> openDirectoryChain(int base, const std::vector<std::string>& components, mode_t mode);
Result<UniqueFD> createExclusiveFile(int directory, const std::string& name, mode_t mode);
Result<UniqueFD> openExistingForAppend(int directory, const std::string& name);
Result<UniqueFD> openExistingForRead(int directory, const std::string& name);
Result<std::pair<UniqueFD, DirectoryIdentity>> createStagingDirectory(int parent, const std::string& name, mode_t mode);
Result<void> assertDirectoryEmpty(int directory, const std::string& name);
Result<Chain> identityChain(int base, const std::vector<std::string>& components);
// Walks twice and compares identities (and with `expected` when given) to catch a swapped directory.
Result<Chain> openVerifiedDirectoryChain(int base, const std::vector<std::string>& components,
                                         const std::optional<std::vector<DirectoryIdentity>>& expected = std::nullopt);
// Removes the named directory and everything below it, checking identities before each removal.
Result<void> teardownDirectory(int parent, const std::string& name);
// The same, only when the directory opened under `name` is `expected`: a directory that has since
// taken the name is left alone (verificationMismatch).
Result<void> teardownDirectory(int parent, const std::string& name, const DirectoryIdentity& expected);
// Flushes a written file to stable storage.
Result<void> fullSync(int fd);

enum class FinalLink { follow, refuse };

// The whole content of the regular file at `path` (links followed unless `finalLink` refuses a link
// as the last component: a caller that has already resolved and checked the path keeps it so). The
// open never waits, so a FIFO or a device planted where a file belongs cannot hold the caller;
// anything but a regular file is refused as notRegularFile, and content past `maximumBytes` as
// tooLarge.
Result<std::string> readRegularFile(const std::string& path,
                                    std::size_t maximumBytes = std::numeric_limits<std::size_t>::max(),
                                    FinalLink finalLink = FinalLink::follow);

} // namespace corvane::SecureFD
