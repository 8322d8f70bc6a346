#pragma once

#include <optional>
#include <string_view>

namespace corvane {

/// The programs the setup doctor may start, each only at its fixed absolute paths.
enum class AllowedExecutable { codesign, xattr, lipo, strings, sqlite3, plutil, which, brew, osascript, curl, gh };

/// Exact text match with an accepted path: no normalisation, no PATH search, no link resolution.
std::optional<AllowedExecutable> allowedExecutableFromPath(std::string_view path);

} // namespace corvane
