/*
 * Canonicalises the part of a path that exists and falls back to a purely textual clean-up when
 * the file system reports an error.
 */
#include "Platform/Files/PathResolution.hpp"

#include <filesystem>
#include <system_error>

namespace corvane::platform {

std::string resolvedStandardPath(const std::string& path) {
    std::error_code error;
    auto resolved = std::filesystem::weakly_canonical(std::filesystem::path(path), error);
    if (error)
        return std::filesystem::path(path).lexically_normal().string();
    auto text = resolved.string();
    // Stopping at one character keeps the root as "/".
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace corvane::platform
