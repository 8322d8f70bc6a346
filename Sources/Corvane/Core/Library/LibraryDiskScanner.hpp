#pragma once

// The Library inventory built from Logic Pro's patch folders on disk, without touching the
// interface: both patch roots are walked (user library first, then the application's), every
// ".patch" bundle is kept, and each patch's folder path is mapped onto the categories the
// Library panel shows. Read only; bounded by depth and by a visited set of resolved paths, so
// link loops and folders reachable twice cost one visit.

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Core/Library/LibraryModel.hpp"

namespace corvane::LibraryDiskScanner {

// What the scanner asks of the file system; `standard()` is the process's own.
struct FileSystem {
    struct Entry {
        bool exists = false;
        bool isDirectory = false; // a link to a directory counts
    };
    std::function<Entry(const std::string& path)> stat;
    // The names in a directory, or the error's description.
    std::function<std::expected<std::vector<std::string>, std::string>(const std::string& path)> list;
    // The path with symbolic links resolved (the path itself when it cannot be resolved).
    std::function<std::string(const std::string& path)> resolve;

    static FileSystem standard();
};

struct ScanError {
    std::string path; // the user library root
    // bundleNotFound("<path>")
    std::string description() const;
};

// The user-library and application-library patch roots, in that order. An unknown
// application gives the bare "/Contents/Resources/..." root, which normally does not exist.
std::vector<std::string> patchRoots(const std::string& home, const std::string& applicationPath);

// Scans both roots; fails only when neither could be listed.
std::expected<LibraryRoot, ScanError> scan(const std::string& home, const std::string& applicationPath,
                                           const FileSystem& fs,
                                           std::function<std::chrono::system_clock::time_point()> now = {});
std::expected<LibraryRoot, ScanError> scanRoots(const std::vector<std::string>& roots, const FileSystem& fs,
                                                std::chrono::system_clock::time_point start,
                                                const std::function<std::chrono::system_clock::time_point()>& now);

// The panel route of one patch's disk components (category first), or nothing.
std::optional<std::vector<std::string>> panelRoute(const std::vector<std::string>& components);

} // namespace corvane::LibraryDiskScanner
