/*
 * Opens, creates, reads and removes files and directories, mostly by single names relative to a
 * directory that is already open, so that a symbolic link in the walk is refused instead of
 * followed. `resolveUnderHome` splits an absolute path into an open home directory and the names
 * below it; the chain functions walk such names and answer the last directory, which the file,
 * staging and teardown functions take as their starting point. Device and inode numbers recorded
 * at one step are compared at a later one to notice that a name has come to mean something else.
 * Failures are returned as `FDError` values.
 */
#include "Corvane/Core/Host/SecureFD.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::SecureFD {
namespace {

// Has no O_NOFOLLOW, unlike the flags below: the home path itself may end in a link.
constexpr int kHomeFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// O_EXCL makes the open fail when the name exists in any form, so an existing file is never
// reused.
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
// O_NONBLOCK keeps the open from waiting on a FIFO; `checkedFile` can refuse other kinds of file
// only once the open has returned.
constexpr int kAppendFlags = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
// Takes the place of a component name in errors when copying the base descriptor fails, as no
// component is at fault then.
constexpr const char* kBaseDup = "<base-dup>";

std::unexpected<FDError> failure(FDError::Kind kind, std::string component = {}, int error = 0) {
    return std::unexpected(FDError{kind, std::move(component), error});
}

// An inode number is unique only within its device, so both are needed to tell two directories
// apart.
DirectoryIdentity identityOf(const struct stat& info) {
    return DirectoryIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// The walks replace and close their current descriptor at each level; starting from a copy leaves
// the caller's base open.
Result<UniqueFD> duplicate(int fd, const std::string& nameForErrors) {
    int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return failure(FDError::Kind::componentOpenFailed, nameForErrors, errno);
    return UniqueFD(copy);
}

// A regular file with exactly one link, or the descriptor is closed and the failure answered.
Result<UniqueFD> checkedFile(UniqueFD fd, const std::string& name) {
    struct stat info {};
    // Asks the open descriptor, not the name, so the answer is about the very file that will be
    // used.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return failure(FDError::Kind::notRegularFile, name);
    // A count above one means the same file can be reached under another name; zero means its name
    // is already gone.
    if (info.st_nlink != 1) return failure(FDError::Kind::notExclusive, name);
    return fd;
}

Result<UniqueFD> openChecked(int directory, const std::string& name, int flags) {
    if (auto valid = validateComponent(name); !valid) return std::unexpected(valid.error());
    int fd = ::openat(directory, name.c_str(), flags);
    if (fd < 0) return failure(FDError::Kind::componentOpenFailed, name, errno);
    return checkedFile(UniqueFD(fd), name);
}

// Run before a walk opens anything, so a bad name at the end of the list cannot leave the levels
// before it newly created.
Result<void> validateAll(const std::vector<std::string>& components) {
    for (const auto& component : components)
        if (auto valid = validateComponent(component); !valid) return valid;
    return {};
}

// Removes everything below an open directory, then the directory itself. Owns `directory`.
Result<void> removeTree(UniqueFD directory, int parent, const std::string& name, const DirectoryIdentity& expected) {
    struct Entry {
        std::string name;
        bool isDirectory;
        DirectoryIdentity identity;
    };
    // The whole listing is gathered before the first removal, so the directory does not change
    // while it is being read.
    std::vector<Entry> entries;
    {
        // `closedir` also closes the descriptor its stream was made from. The stream gets a copy,
        // and `directory` stays open for the calls below.
        int copy = ::fcntl(directory.get(), F_DUPFD_CLOEXEC, 0);
        if (copy < 0) return failure(FDError::Kind::teardownFailed, {}, errno);
        DIR* stream = ::fdopendir(copy);
        if (!stream) {
            // Saved first because `close` may overwrite errno.
            int error = errno;
            ::close(copy);
            return failure(FDError::Kind::teardownFailed, {}, error);
        }
        while (true) {
            // `readdir` answers null both at the end and on failure; only errno, cleared
            // beforehand, tells the two apart.
            errno = 0;
            dirent* entry = ::readdir(stream);
            if (!entry) {
                int error = errno;
                if (error != 0) {
                    ::closedir(stream);
                    return failure(FDError::Kind::teardownFailed, {}, error);
                }
                break;
            }
            std::string entryName = entry->d_name;
            if (entryName == "." || entryName == "..") continue;
            struct stat info {};
            // Describes a link itself, not its target. A link to a directory is therefore listed
            // as a non-directory and unlinked below, and the target keeps its contents.
            if (::fstatat(directory.get(), entryName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
                int error = errno;
                ::closedir(stream);
                return failure(FDError::Kind::teardownFailed, {}, error);
            }
            entries.push_back({entryName, S_ISDIR(info.st_mode), identityOf(info)});
        }
        ::closedir(stream);
    }
    for (const auto& entry : entries) {
        if (!entry.isDirectory) {
            // Looked up again right before the unlink: an entry replaced since the listing stops
            // the teardown. What was removed up to then stays removed.
            struct stat info {};
            if (::fstatat(directory.get(), entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                return failure(FDError::Kind::teardownFailed, {}, errno);
            if (identityOf(info) != entry.identity) return failure(FDError::Kind::verificationMismatch, entry.name);
            if (::unlinkat(directory.get(), entry.name.c_str(), 0) != 0)
                return failure(FDError::Kind::teardownFailed, {}, errno);
            continue;
        }
        // The flags refuse a link or a plain file that has taken the place of the listed
        // directory; the identity check below catches a different directory.
        int child = ::openat(directory.get(), entry.name.c_str(), kDirectoryFlags);
        if (child < 0) return failure(FDError::Kind::teardownFailed, {}, errno);
        UniqueFD childFD(child);
        struct stat info {};
        if (::fstat(childFD.get(), &info) != 0) return failure(FDError::Kind::identityReadFailed, entry.name, errno);
        if (identityOf(info) != entry.identity) return failure(FDError::Kind::verificationMismatch, entry.name);
        // Depth first: the child is emptied and removed before the next entry is looked at. Each
        // level of nesting keeps its own descriptor open until it returns.
        if (auto removed = removeTree(std::move(childFD), directory.get(), entry.name, entry.identity); !removed)
            return removed;
    }
    struct stat info {};
    // Emptying the directory takes time, so the name is compared with the expected identity once
    // more. AT_REMOVEDIR then fails if anything has been added meanwhile.
    if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return failure(FDError::Kind::teardownFailed, {}, errno);
    if (identityOf(info) != expected) return failure(FDError::Kind::verificationMismatch, name);
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) return failure(FDError::Kind::teardownFailed, {}, errno);
    return {};
}

} // namespace

UniqueFD& UniqueFD::operator=(UniqueFD&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        // The source is left with -1, so its destructor does not close the descriptor a second
        // time.
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

UniqueFD::~UniqueFD() {
    if (fd_ >= 0) ::close(fd_);
}

std::string FDError::description() const {
    static const char* names[] = {"badComponent",   "baseNotUnderHome", "componentOpenFailed", "verificationMismatch",
                                  "notDirectory",   "notRegularFile",   "notExclusive",        "stagingNotEmpty",
                                  "fullfsyncFailed", "teardownFailed",  "identityReadFailed",  "tooLarge",
                                  "readFailed"};
    // The kind's number is the index into the table, so the names must stand in the order of the
    // enumerators.
    std::string text = names[static_cast<int>(kind)];
    if (!component.empty()) text += " (" + component + ")";
    if (error != 0) text += ": " + std::string(std::strerror(error));
    return text;
}

std::string homeDirectory() {
    // A relative or empty HOME is passed over for the password database, and "/" is the last
    // resort.
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

Result<UniqueFD> openHome(const std::string& home) {
    int fd = ::open(home.c_str(), kHomeFlags);
    if (fd < 0) return failure(FDError::Kind::componentOpenFailed, home, errno);
    return UniqueFD(fd);
}

// Works on the text of the paths alone and resolves no links: with home "/home/me", the target
// "/home/me/logs/../data" gives the single name "data".
Result<std::pair<UniqueFD, std::vector<std::string>>> resolveUnderHome(const std::string& target,
                                                                       const std::string& home) {
    auto components = [](const std::string& path) {
        std::vector<std::string> parts;
        // A trailing slash yields an empty last part, which is dropped, so "/a/b/" and "/a/b"
        // compare equal.
        for (const auto& part : std::filesystem::path(path).lexically_normal())
            if (part != "/" && !part.empty()) parts.push_back(part.string());
        return parts;
    };
    if (target.empty() || target.front() != '/') return failure(FDError::Kind::baseNotUnderHome, target);
    auto targetParts = components(target);
    auto homeParts = components(home);
    // Whole names are compared, not characters, so "/home/me2" is not below "/home/me". The size
    // test refuses home itself and keeps `std::equal` from running past the end of the target.
    if (targetParts.size() <= homeParts.size() ||
        !std::equal(homeParts.begin(), homeParts.end(), targetParts.begin()))
        return failure(FDError::Kind::baseNotUnderHome, target);
    auto fd = openHome(home);
    if (!fd) return std::unexpected(fd.error());
    return std::pair{std::move(*fd), std::vector<std::string>(targetParts.begin() + static_cast<long>(homeParts.size()),
                                                              targetParts.end())};
}

// A slash would let one name cross several levels, and a NUL would cut the name short when it is
// passed on as a C string.
Result<void> validateComponent(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return failure(FDError::Kind::badComponent, std::string(name));
    return {};
}

// Opens each level below `base`, creating those that are missing; `mode`, narrowed by the umask,
// applies to new levels only. With no components the answer is a copy of `base`.
Result<UniqueFD> openDirectoryChain(int base, const std::vector<std::string>& components, mode_t mode) {
    if (auto valid = validateAll(components); !valid) return std::unexpected(valid.error());
    auto current = duplicate(base, kBaseDup);
    if (!current) return current;
    for (const auto& component : components) {
        int fd = ::openat(current->get(), component.c_str(), kDirectoryFlags);
        if (fd < 0 && errno == ENOENT) {
            // EEXIST means somebody else created the name since the failed open. The second open
            // decides whether it is a real directory.
            if (::mkdirat(current->get(), component.c_str(), mode) != 0 && errno != EEXIST)
                return failure(FDError::Kind::componentOpenFailed, component, errno);
            fd = ::openat(current->get(), component.c_str(), kDirectoryFlags);
        }
        if (fd < 0) return failure(FDError::Kind::componentOpenFailed, component, errno);
        *current = UniqueFD(fd);
    }
    return current;
}

Result<UniqueFD> createExclusiveFile(int directory, const std::string& name, mode_t mode) {
    if (auto valid = validateComponent(name); !valid) return std::unexpected(valid.error());
    int fd = ::openat(directory, name.c_str(), kCreateFlags, mode);
    if (fd < 0) return failure(FDError::Kind::componentOpenFailed, name, errno);
    return checkedFile(UniqueFD(fd), name);
}

// There is no O_CREAT in the flags, so a missing file is a failure and not a new file.
Result<UniqueFD> openExistingForAppend(int directory, const std::string& name) {
    return openChecked(directory, name, kAppendFlags);
}

Result<UniqueFD> openExistingForRead(int directory, const std::string& name) {
    return openChecked(directory, name, kReadFlags);
}

Result<void> assertDirectoryEmpty(int directory, const std::string& name) {
    // A copied descriptor shares its read position with the original, so the stream is rewound
    // before reading. Closing it closes only the copy.
    int copy = ::fcntl(directory, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return failure(FDError::Kind::componentOpenFailed, name, errno);
    DIR* stream = ::fdopendir(copy);
    if (!stream) {
        int error = errno;
        ::close(copy);
        return failure(FDError::Kind::componentOpenFailed, name, error);
    }
    ::rewinddir(stream);
    Result<void> result;
    while (true) {
        errno = 0;
        dirent* entry = ::readdir(stream);
        if (!entry) {
            if (errno != 0) result = failure(FDError::Kind::componentOpenFailed, name, errno);
            break;
        }
        std::string_view entryName = entry->d_name;
        if (entryName == "." || entryName == "..") continue;
        // One entry is enough to decide, so the rest is not read.
        result = failure(FDError::Kind::stagingNotEmpty, name);
        break;
    }
    ::closedir(stream);
    return result;
}

Result<std::pair<UniqueFD, DirectoryIdentity>> createStagingDirectory(int parent, const std::string& name, mode_t mode) {
    if (auto valid = validateComponent(name); !valid) return std::unexpected(valid.error());
    // An existing name is a failure here, unlike in `openDirectoryChain`: a staging directory has
    // to be new.
    if (::mkdirat(parent, name.c_str(), mode) != 0) return failure(FDError::Kind::componentOpenFailed, name, errno);
    int fd = ::openat(parent, name.c_str(), kDirectoryFlags);
    if (fd < 0) return failure(FDError::Kind::componentOpenFailed, name, errno);
    UniqueFD directory(fd);
    // The name may have changed hands between `mkdirat` and `openat`, so the directory that was
    // really opened must prove empty.
    if (auto empty = assertDirectoryEmpty(directory.get(), name); !empty) return std::unexpected(empty.error());
    struct stat info {};
    if (::fstat(directory.get(), &info) != 0) return failure(FDError::Kind::identityReadFailed, name, errno);
    return std::pair{std::move(directory), identityOf(info)};
}

// Opens existing directories only and records one identity per component, in order, without the
// base. Does not check the names; the caller does that first.
Result<Chain> identityChain(int base, const std::vector<std::string>& components) {
    auto current = duplicate(base, kBaseDup);
    if (!current) return std::unexpected(current.error());
    std::vector<DirectoryIdentity> identities;
    for (const auto& component : components) {
        int fd = ::openat(current->get(), component.c_str(), kDirectoryFlags);
        // Kept because closing the previous directory may overwrite errno before it is reported.
        int error = errno;
        *current = UniqueFD(); // the previous directory is closed before anything else
        if (fd < 0) return failure(FDError::Kind::componentOpenFailed, component, error);
        *current = UniqueFD(fd);
        struct stat info {};
        if (::fstat(current->get(), &info) != 0) return failure(FDError::Kind::identityReadFailed, component, errno);
        identities.push_back(identityOf(info));
    }
    return Chain{std::move(*current), std::move(identities)};
}

// Walks the chain twice and answers the second walk's directory only if both met the same
// directories at each level, and the `expected` ones where given.
Result<Chain> openVerifiedDirectoryChain(int base, const std::vector<std::string>& components,
                                         const std::optional<std::vector<DirectoryIdentity>>& expected) {
    if (auto valid = validateAll(components); !valid) return std::unexpected(valid.error());
    auto first = identityChain(base, components);
    if (!first) return first;
    // Only the identities of the first walk are still needed, so its descriptor is released before
    // the second.
    first->first = UniqueFD();
    auto second = identityChain(base, components);
    if (!second) return second;
    for (std::size_t i = 0; i < components.size(); ++i)
        if (first->second[i] != second->second[i]) return failure(FDError::Kind::verificationMismatch, components[i]);
    if (expected) {
        // The lengths must agree before the loop below may index both lists. The base is not
        // counted in either.
        if (expected->size() != second->second.size())
            return failure(FDError::Kind::verificationMismatch, components.empty() ? "" : components.back());
        for (std::size_t i = 0; i < components.size(); ++i)
            if ((*expected)[i] != second->second[i]) return failure(FDError::Kind::verificationMismatch, components[i]);
    }
    return second;
}

namespace {

Result<void> teardownDirectoryExpecting(int parent, const std::string& name,
                                        const std::optional<DirectoryIdentity>& expected) {
    if (auto valid = validateComponent(name); !valid) return valid;
    struct stat before {};
    if (::fstatat(parent, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0)
        return failure(FDError::Kind::teardownFailed, {}, errno);
    if (!S_ISDIR(before.st_mode)) return failure(FDError::Kind::notDirectory, name);
    // Refused before anything is opened or removed when the name no longer stands for the
    // directory the caller recorded.
    if (expected && identityOf(before) != *expected) return failure(FDError::Kind::verificationMismatch, name);
    int fd = ::openat(parent, name.c_str(), kDirectoryFlags);
    if (fd < 0) return failure(FDError::Kind::teardownFailed, {}, errno);
    UniqueFD directory(fd);
    // What is removed is judged by the descriptor, not by the name it was opened under.
    struct stat opened {};
    if (::fstat(directory.get(), &opened) != 0) return failure(FDError::Kind::identityReadFailed, name, errno);
    // The name may have been given to another directory between the lookup and the open.
    if (identityOf(opened) != identityOf(before)) return failure(FDError::Kind::verificationMismatch, name);
    return removeTree(std::move(directory), parent, name, identityOf(before));
}

} // namespace

// Without an expected identity, whatever directory bears the name when the call starts is the one
// removed.
Result<void> teardownDirectory(int parent, const std::string& name) {
    return teardownDirectoryExpecting(parent, name, std::nullopt);
}

Result<void> teardownDirectory(int parent, const std::string& name, const DirectoryIdentity& expected) {
    return teardownDirectoryExpecting(parent, name, expected);
}

Result<void> fullSync(int fd) {
    if (::fsync(fd) != 0) return failure(FDError::Kind::fullfsyncFailed, {}, errno);
    return {};
}

// Takes a whole path, not a directory and a name. `finalLink` governs the last component only;
// links earlier in the path are followed.
Result<std::string> readRegularFile(const std::string& path, std::size_t maximumBytes, FinalLink finalLink) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer that may never come.
    const int noFollow = finalLink == FinalLink::refuse ? O_NOFOLLOW : 0;
    UniqueFD fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | noFollow));
    if (!fd) return failure(FDError::Kind::componentOpenFailed, path, errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return failure(FDError::Kind::identityReadFailed, path, errno);
    if (!S_ISREG(info.st_mode)) return failure(FDError::Kind::notRegularFile, path);
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            // A signal interrupted the read before any data came; nothing is lost by trying again.
            if (errno == EINTR) continue;
            return failure(FDError::Kind::readFailed, path, errno);
        }
        if (n == 0) return content;
        // The content never outgrows the limit, so the subtraction cannot wrap. With a limit of
        // 100000, a first read of 65536 leaves room for 34464; a file of exactly the limit is
        // accepted. Counting what is read, not the size from `fstat`, also bounds a file that is
        // still growing.
        if (static_cast<std::size_t>(n) > maximumBytes - content.size()) return failure(FDError::Kind::tooLarge, path);
        content.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace corvane::SecureFD
