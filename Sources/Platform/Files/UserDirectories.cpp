/*
 * Builds per-user paths from environment values, creates the directories on demand and returns
 * either the path or a DirectoryError. Application support and logs start from HOME and go through
 * ensureDirectory, which accepts existing directories whatever their owner or mode. The temporary
 * directory goes through ensurePrivateDirectory, which makes one level only and then checks type,
 * owner and mode. Nothing is cached, so each call reads the environment and the file system again.
 */
#include "Platform/Files/UserDirectories.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::platform {

// Only createFailed and statFailed read code, as an errno value; the other kinds carry 0 there.
std::string DirectoryError::message() const {
    switch (kind) {
    case Kind::noHome: return "HOME is not set";
    case Kind::createFailed: return "cannot create directory " + path + ": " + std::strerror(code);
    case Kind::notADirectory: return path + " exists and is not a directory";
    case Kind::isSymlink: return path + " is a symbolic link; refusing to use it";
    case Kind::wrongOwner: return path + " is owned by another user; refusing to use it";
    case Kind::insecureMode: return path + " is accessible to other users; refusing to use it";
    case Kind::statFailed: return "cannot inspect " + path + ": " + std::strerror(code);
    }
    return path;
}

UserDirectories::UserDirectories(Environment environment) : environment_(std::move(environment)) {
    if (!environment_) {
        environment_ = [](std::string_view name) -> std::optional<std::string> {
            // getenv needs a terminated string, which a string_view does not promise, hence the
            // copy.
            const char* v = std::getenv(std::string(name).c_str());
            if (!v) return std::nullopt;
            return std::string(v);
        };
    }
}

std::expected<std::filesystem::path, DirectoryError> UserDirectories::home() const {
    auto h = environment_("HOME");
    // An empty HOME counts as unset; otherwise the paths built on it would be relative.
    if (!h || h->empty()) return std::unexpected(DirectoryError{DirectoryError::Kind::noHome, "", 0});
    return std::filesystem::path(*h);
}

namespace {
// Creates every missing component (0700 for the ones we create) and checks the last one is a
// directory.
std::expected<std::filesystem::path, DirectoryError> ensureDirectory(const std::filesystem::path& path) {
    std::filesystem::path current;
    for (const auto& part : path) {
        current /= part;
        if (current == current.root_path()) continue;
        struct stat st {};
        // stat follows links, so a component that links to a directory is accepted, unlike in
        // ensurePrivateDirectory.
        if (::stat(current.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return std::unexpected(DirectoryError{DirectoryError::Kind::notADirectory, current.string(), 0});
            continue;
        }
        if (errno != ENOENT)
            return std::unexpected(DirectoryError{DirectoryError::Kind::statFailed, current.string(), errno});
        // EEXIST is accepted because another process may create the component between the stat and
        // this call.
        if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST)
            return std::unexpected(DirectoryError{DirectoryError::Kind::createFailed, current.string(), errno});
    }
    return path;
}
} // namespace

std::expected<std::filesystem::path, DirectoryError> UserDirectories::applicationSupport() const {
    auto h = home();
    if (!h) return std::unexpected(h.error());
    return ensureDirectory(*h / "Library" / "Application Support" / "Corvane");
}

std::expected<std::filesystem::path, DirectoryError> UserDirectories::logs() const {
    auto h = home();
    if (!h) return std::unexpected(h.error());
    return ensureDirectory(*h / "Library" / "Logs" / "Corvane");
}

std::expected<std::filesystem::path, DirectoryError> UserDirectories::privateTemporary() const {
    std::filesystem::path dir;
    auto runtime = environment_("XDG_RUNTIME_DIR");
    // A relative XDG_RUNTIME_DIR is ignored like an empty one; user 501 then gets
    // /tmp/corvane-501.
    if (runtime && !runtime->empty() && (*runtime)[0] == '/') dir = std::filesystem::path(*runtime) / "corvane";
    else dir = std::filesystem::path("/tmp") / ("corvane-" + std::to_string(::getuid()));
    return ensurePrivateDirectory(dir);
}

std::expected<std::filesystem::path, DirectoryError>
UserDirectories::ensurePrivateDirectory(const std::filesystem::path& path) {
    // mkdir comes first and the checks run on whatever is there afterwards, so a new and an
    // existing directory pass the same tests. The parent must exist, else this ends as
    // createFailed.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(DirectoryError{DirectoryError::Kind::createFailed, path.string(), errno});
    struct stat st {};
    // lstat: a link planted in the shared directory must not redirect us.
    if (::lstat(path.c_str(), &st) != 0)
        return std::unexpected(DirectoryError{DirectoryError::Kind::statFailed, path.string(), errno});
    // Tested before S_ISDIR, which is also false for a link and would report notADirectory
    // instead.
    if (S_ISLNK(st.st_mode)) return std::unexpected(DirectoryError{DirectoryError::Kind::isSymlink, path.string(), 0});
    if (!S_ISDIR(st.st_mode))
        return std::unexpected(DirectoryError{DirectoryError::Kind::notADirectory, path.string(), 0});
    if (st.st_uid != ::geteuid())
        return std::unexpected(DirectoryError{DirectoryError::Kind::wrongOwner, path.string(), 0});
    // Mode 0755 gives 0055 here and is refused rather than repaired; 0700 gives 0.
    if ((st.st_mode & 0077) != 0)
        return std::unexpected(DirectoryError{DirectoryError::Kind::insecureMode, path.string(), 0});
    return path;
}

} // namespace corvane::platform
