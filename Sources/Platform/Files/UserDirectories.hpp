#pragma once
// Per-user directories. Application support and logs keep the macOS layout under $HOME
// ("Library/Application Support/Corvane", "Library/Logs/Corvane"). The temporary directory is
// private: $XDG_RUNTIME_DIR/corvane when that is set, else /tmp/corvane-<uid>, created 0700 and
// checked (owned by us, a real directory, not a link, no access for others) before every use,
// because /tmp is shared between users.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

struct DirectoryError {
    enum class Kind {
        noHome,          // $HOME is unset or empty
        createFailed,    // mkdir failed (errno in `code`)
        notADirectory,   // the path exists and is something else
        isSymlink,       // the path is a symbolic link
        wrongOwner,      // owned by another user
        insecureMode,    // group or others have access
        statFailed,      // lstat failed (errno in `code`)
    };
    Kind kind;
    std::string path;
    int code = 0;
    std::string message() const;
};

class UserDirectories {
public:
    // Reads the environment through `getenv` (injected for tests).
    using Environment = std::function<std::optional<std::string>(std::string_view name)>;
    explicit UserDirectories(Environment environment = {});

    std::expected<std::filesystem::path, DirectoryError> home() const;
    // "$HOME/Library/Application Support/Corvane", created 0700 when missing.
    std::expected<std::filesystem::path, DirectoryError> applicationSupport() const;
    // "$HOME/Library/Logs/Corvane", created 0700 when missing.
    std::expected<std::filesystem::path, DirectoryError> logs() const;
    // The private temporary directory, created and checked on every call.
    std::expected<std::filesystem::path, DirectoryError> privateTemporary() const;

    // The checks of the private temporary directory on any path: created 0700 when missing, then
    // refused unless it is a real directory owned by the calling user with no access for others.
    static std::expected<std::filesystem::path, DirectoryError> ensurePrivateDirectory(const std::filesystem::path& path);

private:
    Environment environment_;
};

} // namespace corvane::platform
