/*
 * Walks the instrument patch folders of the home folder and the application and builds one tree of
 * categories, folders and patches. scan picks the roots and start time; scanRoots has
 * collectPatches gather each patch as a list of path components, removes duplicates, maps each
 * list through panelRoute and nests the results with buildChildren. One Accumulators object is
 * shared by all roots. Disk access goes through the FileSystem callbacks, so a caller can supply
 * its own. A bad folder costs a warning; the scan fails only when no root could be listed.
 */
#include "Corvane/Core/Library/LibraryDiskScanner.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <climits>
#include <cstdlib>

namespace corvane::LibraryDiskScanner {

namespace {

// A root's direct children are level 1. Folders below level 12 are left out without a warning or a
// count.
constexpr int kMaxDepth = 12;
// Later warnings are dropped, but the counters keep counting.
constexpr std::size_t kMaxWarnings = 64;

// Maps the first one or two folder names to a category. The two-name key is tried first, so
// "Strings/Studio Strings" becomes Studio Strings while other folders under "Strings" go to
// Orchestral.
const std::map<std::string, std::string>& categoryRoutes() {
    static const std::map<std::string, std::string> routes{
        {"Brass & Woodwind/Studio Horns", "Studio Horns"},
        {"Drums & Percussion/Acoustic Drums", "Acoustic Drums"},
        {"Drums & Percussion/Electronic Drums", "Electronic Drums"},
        {"Drums & Percussion/Percussion", "Percussion"},
        {"Keyboard/Acoustic Piano", "Acoustic Piano"},
        {"Keyboard/Clavinet", "Clavinet"},
        {"Keyboard/Electric Piano", "Electric Piano"},
        {"Keyboard/Mellotron", "Mellotron"},
        {"Keyboard/Organ", "Organ"},
        {"z_Legacy/Orchestral", "Orchestral"},
        {"z_Legacy/World", "World"},
        {"Strings/Studio Strings", "Studio Strings"},
        {"Strings", "Orchestral"}};
    return routes;
}

// Top folders that are categories under their own name.
const std::set<std::string>& passThrough() {
    static const std::set<std::string> names{"Bass", "Guitar", "Mallet", "Synthesizer"};
    return names;
}

// Applied to each component after the category, at any level.
const std::map<std::string, std::string>& renames() {
    static const std::map<std::string, std::string> names{{"z01 Kit Pieces", "Kit Pieces"},
                                                          {"z02 Multi-Channel Kits", "Multi-Channel Kits"}};
    return names;
}

// Full paths as they read after the .patch suffix is removed. They are compared before routing,
// because panelRoute would otherwise place them under Electronic Drums.
const std::set<std::string>& templatePaths() {
    static const std::set<std::string> paths{
        "Drums & Percussion/Electronic Drums/z01 Kit Pieces/Template/Empty Pad",
        "Drums & Percussion/Electronic Drums/z01 Kit Pieces/Template/Empty Quick Sampler"};
    return paths;
}

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

// Joins the parts from index from onwards, with the separator only between them; the result is
// empty when from is past the end.
std::string join(const std::vector<std::string>& parts, const std::string& sep, std::size_t from = 0) {
    std::string out;
    for (std::size_t i = from; i < parts.size(); ++i) out += (i > from ? sep : "") + parts[i];
    return out;
}

std::string trimAll(const std::string& s) {
    const char* ws = " \t\n\r\v\f";
    auto b = s.find_first_not_of(ws);
    if (b == std::string::npos) return "";
    auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

struct Accumulators {
    // Resolved paths of the directories entered so far, across all roots, so a folder reachable
    // from both is walked once.
    std::set<std::string> visited;
    std::vector<std::vector<std::string>> patches;
    int enumeratedRoots = 0;
    int skippedDirectories = 0;
    std::vector<std::string> warnings;

    void warn(std::string line) {
        if (warnings.size() < kMaxWarnings) warnings.push_back(std::move(line));
    }
};

// Names in byte order of their composed form, hidden names dropped.
std::vector<std::string> visibleSorted(std::vector<std::string> names) {
    std::erase_if(names, [](const std::string& n) { return n.empty() || n[0] == '.'; });
    // Only the comparison uses the composed form. The names returned keep their own bytes, which
    // the callers need to build paths.
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return LibraryAccessor::composed(a) < LibraryAccessor::composed(b);
    });
    return names;
}

// Walks depth first. A directory whose name ends in .patch is a patch and is not entered; plain
// files never get here because callers pass directories only. The component list is taken by
// value, so each branch can change its own copy, and it must not be empty.
void collectPatches(const std::string& directory, std::vector<std::string> components, int depth,
                    const FileSystem& fs, Accumulators& acc) {
    if (depth > kMaxDepth) return;
    // Comparing resolved paths ends symbolic link cycles and keeps a second alias of the same
    // directory from adding its patches again.
    if (!acc.visited.insert(fs.resolve(directory)).second) return;
    std::string& last = components.back();
    static const std::string suffix = ".patch";
    if (last.size() >= suffix.size() && last.compare(last.size() - suffix.size(), suffix.size(), suffix) == 0) {
        // Trimming follows the suffix removal, so "Grand Piano .patch" gives "Grand Piano" without
        // the space.
        last = trimAll(last.substr(0, last.size() - suffix.size()));
        acc.patches.push_back(std::move(components));
        return;
    }
    auto listed = fs.list(directory);
    // An unreadable folder loses only its own subtree; the walk goes on with its siblings.
    if (!listed) {
        ++acc.skippedDirectories;
        acc.warn("skipped_directory path=" + inQuotes(directory) + " reason=" + inQuotes(listed.error()));
        return;
    }
    for (const auto& name : visibleSorted(std::move(*listed))) {
        std::string child = directory + "/" + name;
        if (!fs.stat(child).isDirectory) continue;
        auto next = components;
        next.push_back(name);
        collectPatches(child, std::move(next), depth + 1, fs, acc);
    }
}

// Groups the lists by first name and recurses on the remainders: {A}, {B, C} and {B, D} give leaf
// A and folder B with leaves C and D. Repeated leaves collapse into one. A name that is both a
// leaf and a folder gives two nodes with the same path, the leaf first because leaves are added
// first and the sort is stable.
std::vector<LibraryNode> buildChildren(const std::string& parentPath, const std::vector<std::vector<std::string>>& lists) {
    std::vector<std::string> leaves;
    std::set<std::string> leafSeen;
    std::vector<std::string> groupOrder;
    std::map<std::string, std::vector<std::vector<std::string>>> groups;
    for (const auto& list : lists) {
        if (list.empty()) continue;
        if (list.size() == 1) {
            if (leafSeen.insert(list[0]).second) leaves.push_back(list[0]);
            continue;
        }
        auto [it, inserted] = groups.try_emplace(list[0]);
        // The map iterates in byte order, so first-seen order is kept apart; it settles ties
        // between names whose composed forms are equal.
        if (inserted) groupOrder.push_back(list[0]);
        it->second.emplace_back(list.begin() + 1, list.end());
    }
    std::vector<LibraryNode> nodes;
    for (const auto& leaf : leaves) nodes.push_back({leaf, parentPath + "/" + leaf, LibraryNodeKind::leaf, {}});
    for (const auto& name : groupOrder) {
        std::string path = parentPath + "/" + name;
        nodes.push_back({name, path, LibraryNodeKind::folder, buildChildren(path, groups[name])});
    }
    std::stable_sort(nodes.begin(), nodes.end(), [](const LibraryNode& a, const LibraryNode& b) {
        return LibraryAccessor::composed(a.name) < LibraryAccessor::composed(b.name);
    });
    return nodes;
}

} // namespace

FileSystem FileSystem::standard() {
    FileSystem fs;
    fs.stat = [](const std::string& path) {
        struct stat st {};
        // Follows links, so a link to a directory counts as a directory and is walked.
        if (::stat(path.c_str(), &st) != 0) {
            struct stat lst {};
            // A dangling link still "exists" as something that is not a directory.
            if (::lstat(path.c_str(), &lst) == 0) return Entry{true, false};
            return Entry{false, false};
        }
        return Entry{true, S_ISDIR(st.st_mode)};
    };
    fs.list = [](const std::string& path) -> std::expected<std::vector<std::string>, std::string> {
        DIR* dir = ::opendir(path.c_str());
        // errno is read at once, before another library call can change it.
        if (!dir) return std::unexpected(std::string(std::strerror(errno)));
        std::vector<std::string> names;
        while (auto* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(std::move(name));
        }
        ::closedir(dir);
        return names;
    };
    fs.resolve = [](const std::string& path) {
        char buf[PATH_MAX];
        if (::realpath(path.c_str(), buf)) return std::string(buf);
        // An unresolvable path stands for itself, so the visited set still has a key for it.
        return path;
    };
    return fs;
}

std::string ScanError::description() const { return "bundleNotFound(\"" + path + "\")"; }

// The home folder comes first, so its path is the one a failed scan reports.
std::vector<std::string> patchRoots(const std::string& home, const std::string& applicationPath) {
    std::string user = home;
    if (!user.empty() && user.back() == '/') user.pop_back();
    return {user + "/Music/Logic Pro Library.bundle/Patches/Instrument",
            applicationPath + "/Contents/Resources/Library.bundle/Patches/Instrument"};
}

// Turns folder names into a route that starts with the category, so a returned route is never
// empty. {Keyboard, Organ, Jazz} becomes {Organ, Jazz}, and {Drums & Percussion, Electronic Drums,
// z01 Kit Pieces, Kick} becomes {Electronic Drums, Kit Pieces, Kick}. {Keyboard, Other} has no
// route, since Keyboard alone is in neither table.
std::optional<std::vector<std::string>> panelRoute(const std::vector<std::string>& components) {
    if (components.empty()) return std::nullopt;
    std::vector<std::string> route;
    std::size_t rest = 0;
    const auto& routes = categoryRoutes();
    if (components.size() >= 2) {
        if (auto it = routes.find(components[0] + "/" + components[1]); it != routes.end()) {
            route.push_back(it->second);
            // Number of leading components the category has used up; copying resumes from there.
            rest = 2;
        }
    }
    if (route.empty()) {
        if (auto it = routes.find(components[0]); it != routes.end()) {
            route.push_back(it->second);
            rest = 1;
        } else if (passThrough().count(components[0])) {
            route.push_back(components[0]);
            rest = 1;
        } else {
            return std::nullopt;
        }
    }
    for (std::size_t i = rest; i < components.size(); ++i) {
        auto it = renames().find(components[i]);
        route.push_back(it != renames().end() ? it->second : components[i]);
    }
    return route;
}

std::expected<LibraryRoot, ScanError> scanRoots(const std::vector<std::string>& roots, const FileSystem& fs,
                                                std::chrono::system_clock::time_point start,
                                                const std::function<std::chrono::system_clock::time_point()>& now) {
    Accumulators acc;
    for (const auto& root : roots) {
        auto entry = fs.stat(root);
        if (!entry.exists) {
            acc.warn("missing_bundle path=" + inQuotes(root));
            continue;
        }
        if (!entry.isDirectory) {
            acc.warn("not_directory path=" + inQuotes(root));
            continue;
        }
        auto listed = fs.list(root);
        if (!listed) {
            acc.warn("enumeration_failed path=" + inQuotes(root));
            continue;
        }
        ++acc.enumeratedRoots;
        for (const auto& name : visibleSorted(std::move(*listed))) {
            std::string child = root + "/" + name;
            if (fs.stat(child).isDirectory) collectPatches(child, {name}, 1, fs, acc);
        }
    }
    // A root that was listed but is empty counts as success and gives a tree without patches. On
    // failure the collected warnings are not passed on.
    if (acc.enumeratedRoots == 0) return std::unexpected(ScanError{roots.empty() ? "" : roots.front()});

    // Distinct patch paths, first occurrence kept.
    std::set<std::string> seen;
    std::vector<std::vector<std::string>> unique;
    // The joining character is NUL, which cannot occur in a POSIX file name, so different
    // component lists cannot produce the same key.
    for (auto& patch : acc.patches)
        if (seen.insert(join(patch, std::string(1, '\0'))).second) unique.push_back(patch);

    int nonApplicable = 0;
    std::map<std::string, std::vector<std::vector<std::string>>> byCategory;
    for (const auto& patch : unique) {
        std::string key = join(patch, "/");
        if (templatePaths().count(key)) {
            ++nonApplicable;
            acc.warn("unmapped_patch path=" + inQuotes(key) + " reason=" + inQuotes("non_applicable:no_panel_template_route"));
            continue;
        }
        auto route = panelRoute(patch);
        if (!route) {
            ++nonApplicable;
            acc.warn("unmapped_patch path=" + inQuotes(key) + " reason=" + inQuotes("non_applicable:no_panel_taxonomy_route"));
            continue;
        }
        // Different source folders can meet in one category: Strings and z_Legacy/Orchestral both
        // arrive in Orchestral.
        byCategory[route->front()].push_back(*route);
    }

    std::vector<std::string> categoryNames;
    for (const auto& [name, _] : byCategory) categoryNames.push_back(name);
    // The map's raw byte order can differ from the order of the composed names, so the categories
    // are sorted again.
    std::stable_sort(categoryNames.begin(), categoryNames.end(), [](const std::string& a, const std::string& b) {
        return LibraryAccessor::composed(a) < LibraryAccessor::composed(b);
    });
    std::vector<LibraryNode> categories;
    for (const auto& name : categoryNames) {
        // A route of length one, such as a Bass.patch directly in a root, creates its category but
        // adds no child to it.
        std::vector<std::vector<std::string>> rests;
        for (const auto& route : byCategory[name])
            if (route.size() >= 2) rests.emplace_back(route.begin() + 1, route.end());
        categories.push_back({name, name, LibraryNodeKind::folder, buildChildren(name, rests)});
    }

    LibraryRoot r = LibraryAccessor::assembleRoot(std::move(categories), categoryNames);
    // Counts distinct patches including the non-applicable ones. The tree may hold fewer leaves
    // than the difference, because equal routes merge.
    r.candidatePatchCount = static_cast<int>(unique.size());
    r.nonApplicablePatchCount = nonApplicable;
    r.skippedDirectoryCount = acc.skippedDirectories;
    r.scanWarnings = std::move(acc.warnings);
    r.generatedAt = LibraryAccessor::formatGeneratedAt(start);
    auto end = now ? now() : std::chrono::system_clock::now();
    // The system clock can be set back during a scan, so a negative duration is raised to 0.
    r.scanDurationMs = static_cast<int>(std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count()));
    return r;
}

std::expected<LibraryRoot, ScanError> scan(const std::string& home, const std::string& applicationPath,
                                           const FileSystem& fs,
                                           std::function<std::chrono::system_clock::time_point()> now) {
    // The start is taken before any disk access, and the same clock is passed on to measure the
    // end; an empty now means the system clock for both.
    auto start = now ? now() : std::chrono::system_clock::now();
    return scanRoots(patchRoots(home, applicationPath), fs, start, now);
}

} // namespace corvane::LibraryDiskScanner
