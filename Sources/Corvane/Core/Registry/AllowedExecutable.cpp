/*
 * Maps an absolute path to its enumerator by a linear search of a fixed table, where brew and gh
 * each have two accepted locations. A differently spelled path to the same program finds nothing.
 */
#include "Corvane/Core/Registry/AllowedExecutable.hpp"

#include <array>
#include <utility>

namespace corvane {

std::optional<AllowedExecutable> allowedExecutableFromPath(std::string_view path) {
    // Keep the count equal to the rows: a larger one would add value-initialised entries that pair
    // an empty path with codesign.
    static constexpr std::array<std::pair<std::string_view, AllowedExecutable>, 13> accepted = {{
        {"/usr/bin/codesign", AllowedExecutable::codesign},
        {"/usr/bin/xattr", AllowedExecutable::xattr},
        {"/usr/bin/lipo", AllowedExecutable::lipo},
        {"/usr/bin/strings", AllowedExecutable::strings},
        {"/usr/bin/sqlite3", AllowedExecutable::sqlite3},
        {"/usr/bin/plutil", AllowedExecutable::plutil},
        {"/usr/bin/which", AllowedExecutable::which},
        {"/opt/homebrew/bin/brew", AllowedExecutable::brew},
        {"/usr/local/bin/brew", AllowedExecutable::brew},
        {"/usr/bin/osascript", AllowedExecutable::osascript},
        {"/usr/bin/curl", AllowedExecutable::curl},
        {"/opt/homebrew/bin/gh", AllowedExecutable::gh},
        {"/usr/local/bin/gh", AllowedExecutable::gh},
    }};
    for (const auto& [candidate, executable] : accepted) {
        if (candidate == path) return executable;
    }
    return std::nullopt;
}

} // namespace corvane
