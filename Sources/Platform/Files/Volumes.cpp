/*
 * Finds a mount point by comparing device numbers up the parent chain, then names it from its
 * path.
 */
#include "Platform/Files/Volumes.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace corvane::platform {

std::string volumeDisplayName(const std::string& root) {
    if (root.empty() || root == "/") return "Macintosh HD";
    // "/Volumes/Data" gives "Data"; a root ending in a slash has an empty filename and is returned
    // whole.
    const std::string name = std::filesystem::path(root).filename().string();
    return name.empty() ? root : name;
}

std::optional<Volume> volumeOfPath(const std::string& path) {
    if (path.empty()) return std::nullopt;
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(path, error);
    if (error) return std::nullopt;
    struct stat own {};
    if (::stat(resolved.c_str(), &own) != 0) return std::nullopt;
    std::filesystem::path current = resolved;
    // Ends at "/" at the latest, since the root has no relative part. With links already resolved,
    // parent_path gives the real parent.
    while (current.has_relative_path()) {
        const std::filesystem::path parent = current.parent_path();
        struct stat above {};
        if (::stat(parent.c_str(), &above) != 0) return std::nullopt;
        if (above.st_dev != own.st_dev) break;
        current = parent;
    }
    std::string root = current.string();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return Volume{root, volumeDisplayName(root)};
}

} // namespace corvane::platform
