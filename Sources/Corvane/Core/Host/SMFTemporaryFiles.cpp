#include "Corvane/Core/Host/SMFTemporaryFiles.hpp"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Files/UserDirectories.hpp"

namespace corvane::SMFWriter {
namespace {

namespace fs = std::filesystem;

std::string normalised(const fs::path& path) {
    std::error_code error;
    auto resolved = fs::weakly_canonical(path, error);
    return (error ? path.lexically_normal() : resolved).string();
}

std::chrono::system_clock::time_point modificationTime(const struct stat& info) {
    using namespace std::chrono;
    return system_clock::time_point(duration_cast<system_clock::duration>(seconds(info.st_mtim.tv_sec) +
                                                                          nanoseconds(info.st_mtim.tv_nsec)));
}

} // namespace

std::optional<fs::path> managedTemporaryDirectory() {
    platform::UserDirectories directories;
    if (auto home = directories.home()) {
        // Missing levels below the home directory are made owner-only; the last one is checked as well.
        fs::path level = *home;
        for (const char* part : {"Library", "Caches", "Corvane"}) {
            level /= part;
            ::mkdir(level.c_str(), 0700);
        }
        if (auto managed = platform::UserDirectories::ensurePrivateDirectory(level / "smf"))
            return *managed;
    }
    if (auto temporary = directories.privateTemporary())
        return *temporary;
    return std::nullopt;
}

// A fresh list each time: a sweep may still run while the process exits, so it touches no static.
std::vector<fs::path> legacyRoots() {
    return {"/tmp/Corvane", "/private/tmp/Corvane"};
}

void sweepRoot(const fs::path& root, const std::optional<std::vector<fs::path>>& legacy,
               std::chrono::seconds maximumAge, std::chrono::system_clock::time_point now) {
    struct stat rootInfo {};
    if (::lstat(root.c_str(), &rootInfo) != 0 || S_ISLNK(rootInfo.st_mode))
        return;
    const auto legacySet = legacy ? *legacy : legacyRoots();
    const std::string rootText = normalised(root);
    const bool isLegacy = std::any_of(legacySet.begin(), legacySet.end(),
                                      [&](const fs::path& p) { return normalised(p) == rootText; });
    const auto cutoff = now - maximumAge;
    const uid_t uid = ::getuid();
    // The per-track export's private directories hold a copy of the user's MIDI too; a crash leaves
    // them behind just the same, so they are swept by the same rules.
    const std::string prefix = "Corvane-" + std::to_string(uid) + "-";
    const std::string exportPrefix = "CorvaneExport-" + std::to_string(uid) + "-";

    std::error_code error;
    std::vector<std::string> names;
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    if (error)
        return;
    for (const auto& name : names) {
        if (isLegacy ? !name.ends_with(".mid") : !(name.starts_with(prefix) || name.starts_with(exportPrefix)))
            continue;
        const fs::path entry = root / name;
        struct stat info {};
        if (::lstat(entry.c_str(), &info) != 0 || S_ISLNK(info.st_mode))
            continue;
        if (!(modificationTime(info) < cutoff) || info.st_uid != uid)
            continue;
        // A managed file lives alone in its own directory; anything else under that name is not ours.
        if (!isLegacy && !S_ISDIR(info.st_mode))
            continue;
        std::error_code ignored;
        fs::remove_all(entry, ignored);
    }
}

void sweepStaleTemporaryFiles(const fs::path& managedDirectory,
                              const std::optional<std::vector<fs::path>>& legacy,
                              std::chrono::seconds maximumAge, std::chrono::system_clock::time_point now) {
    sweepRoot(managedDirectory, std::nullopt, maximumAge, now);
    if (auto temporary = platform::UserDirectories().privateTemporary();
        temporary && normalised(*temporary) != normalised(managedDirectory))
        sweepRoot(*temporary, std::nullopt, maximumAge, now);
    for (const auto& root : legacy ? *legacy : legacyRoots())
        sweepRoot(root, legacy, maximumAge, now);
}

} // namespace corvane::SMFWriter
