// library.resolve_path: whether a Library path exists in the recorded scans, what it names,
// whether set_instrument can load it, and which scan answered. Never touches Logic Pro.

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Library/LibraryOperations.hpp"
#include "Corvane/Core/JSONHelpers.hpp"

namespace corvane {

namespace {

using nlohmann::json;
using LibraryAccessor::PathResolution;

// Dereferences kind and matchedPath, so it is only for a resolution that exists and has both set.
// Without children the key is left out altogether, which differs from an empty list.
void putFound(json& out, const PathResolution& r) {
    out["exists"] = true;
    out["kind"] = std::string(rawValue(*r.kind));
    out["matchedPath"] = *r.matchedPath;
    if (r.children) out["children"] = *r.children;
}

// A leaf gets loadable true and nothing more. Other kinds get false and a warning; an unset kind
// is called "unknown" in that warning and gets no reason, because libraryPathReason has none for
// it.
void putKindRule(json& out, const std::string& path, std::optional<LibraryNodeKind> kind) {
    const bool leaf = kind == LibraryNodeKind::leaf;
    out["loadable"] = leaf;
    if (leaf) return;
    if (auto reason = libraryPathReason(kind)) out["reason"] = *reason;
    out["warning"] = libraryPathKindWarning(path, kind);
}

ChannelResult answer(const json& out) {
    auto text = writeJSON(out, true);
    if (!text) return ChannelResult::error("JSON encoding failed: " + text.error().description());
    return ChannelResult::success(*text);
}

} // namespace

// An empty answer covers both a leaf and an unset kind, so it does not mean "loadable";
// putKindRule compares the kind with leaf itself.
std::optional<std::string> libraryPathReason(std::optional<LibraryNodeKind> kind) {
    if (!kind || *kind == LibraryNodeKind::leaf) return std::nullopt;
    if (*kind == LibraryNodeKind::folder) return std::string("folder_path");
    return std::string("not_loadable_path");
}

std::string libraryPathKindWarning(const std::string& path, std::optional<LibraryNodeKind> kind) {
    return "Library path '" + path + "' resolves to " + (kind ? std::string(rawValue(*kind)) : std::string("unknown")) +
           "; set_instrument accepts only leaf preset paths.";
}

// Asks the panel scan, then the disk scan, then lastScan, and the first one that holds the path
// answers. When none does, the miss is explained from lastScan alone.
ChannelResult resolveLibraryPath(const ChannelParams& params, const RecordedLibraryScans& scans) {
    auto it = params.find("path");
    if (it == params.end() || it->second.empty())
        return ChannelResult::error("Missing 'path' parameter for library.resolve_path");
    const std::string& path = it->second;
    json out = json::object();

    if (scans.lastPanelScan) {
        auto p = LibraryAccessor::resolvePath(path, *scans.lastPanelScan);
        if (p.exists) {
            std::optional<PathResolution> q;
            if (scans.lastDiskScan) q = LibraryAccessor::resolvePath(path, *scans.lastDiskScan);
            // The disk scan can only take loadability away. If the panel calls 'Bass/Sub' a leaf
            // and the disk calls it a folder, the answer is folder, loadable false and reason
            // folder_path, with the source still "panel". A disk leaf leaves the panel's kind as
            // it was.
            const bool override = q && q->exists && q->kind != LibraryNodeKind::leaf;
            PathResolution chosen = p;
            if (override) {
                chosen.kind = q->kind;
                chosen.matchedPath = q->matchedPath;
                // The panel's children stay in the answer when the disk resolution brings none.
                if (q->children) chosen.children = q->children;
            }
            putFound(out, chosen);
            out["source"] = "panel";
            putKindRule(out, path, chosen.kind);
            return answer(out);
        }
    }
    // Reached when there is no panel scan or the panel scan does not hold the path; line order
    // matters, since a panel hit must win.
    if (scans.lastDiskScan) {
        auto q = LibraryAccessor::resolvePath(path, *scans.lastDiskScan);
        if (q.exists) {
            putFound(out, q);
            if (!scans.lastPanelScan) {
                out["source"] = "disk";
                putKindRule(out, path, q.kind);
            } else {
                // A panel scan exists and lacks this path, so even a disk leaf is not loadable.
                // Such a leaf carries the warning but no reason, as libraryPathReason answers
                // nothing for it.
                out["source"] = "disk-only";
                out["loadable"] = false;
                if (auto reason = libraryPathReason(q.kind)) out["reason"] = *reason;
                out["warning"] = "Path exists on disk but isn't exposed via Logic's Library Panel. set_instrument will "
                                 "fail for this entry; run scan_library with mode=ax to see Panel-loadable paths.";
            }
            return answer(out);
        }
    }
    // Without lastScan there is nothing to explain a miss from, so the reason asks for a scan. The
    // reply is still a success whose exists is false, not an error.
    if (!scans.lastScan) {
        out["exists"] = false;
        out["reason"] = "No cached library scan; call scan_library first";
        return answer(out);
    }
    const std::string source = scans.lastScanSource.value_or("");
    auto r = LibraryAccessor::resolvePath(path, *scans.lastScan);
    if (r.exists) {
        putFound(out, r);
        out["source"] = source;
        // False even for a leaf: a hit found only here was confirmed by neither the panel nor the
        // disk scan above.
        out["loadable"] = false;
        if (auto reason = libraryPathReason(r.kind)) out["reason"] = *reason;
        out["warning"] = "Path resolved from " + source + " cache; may not be loadable via Library Panel.";
        return answer(out);
    }
    out["exists"] = false;
    out["source"] = source;
    // An empty under means the first segment already failed, so the message names the library root
    // in place of a parent. Any other miss, or none recorded, is reported as a malformed path.
    if (r.miss && r.miss->kind == PathResolution::Miss::Kind::segmentNotFound) {
        out["reason"] = "Library path segment '" + r.miss->segment + "' was not found " +
                        (r.miss->under.empty() ? std::string("at the library root") : "under '" + r.miss->under + "'") +
                        " in the scanned library cache.";
    } else {
        out["reason"] = "Malformed library path; after trimming surrounding spaces and tabs and removing one unescaped "
                        "trailing '/', it must not be empty or contain an empty segment. Use non-empty slash-separated "
                        "segments such as 'Bass/Sub Bass'; escape literal '/' in a segment as '\\\\/'.";
    }
    return answer(out);
}

// The lambdas capture both scans by value, so the hooks stay usable after the arguments are gone
// but do not see later scans.
LibraryPanelHooks LibraryPanelHooks::overScans(const std::optional<LibraryRoot>& panel,
                                               const std::optional<LibraryRoot>& disk) {
    LibraryPanelHooks hooks;
    auto found = [](const std::optional<LibraryRoot>& root, const std::string& path) -> std::optional<PathResolution> {
        if (!root) return std::nullopt;
        auto r = LibraryAccessor::resolvePath(path, *root);
        if (!r.exists) return std::nullopt;
        return r;
    };
    hooks.inventoryKind = [panel, disk, found](const std::string& path) -> std::optional<LibraryNodeKind> {
        auto p = found(panel, path);
        auto d = found(disk, path);
        if (p) {
            // Same precedence as in resolveLibraryPath: a disk kind other than leaf beats the
            // panel's. Keep the two in step, or a path would be reported one way and treated
            // another.
            if (d && d->kind != LibraryNodeKind::leaf) return d->kind;
            return p->kind;
        }
        if (d) return d->kind;
        return std::nullopt;
    };
    // Once a panel scan exists it decides alone, so a path found only on disk gives false here
    // while inventoryKind still names its kind. Nothing means that no scan was recorded, which is
    // not the same as false.
    hooks.inventoryContains = [panel, disk](const std::string& path) -> std::optional<bool> {
        if (panel) return LibraryAccessor::resolvePath(path, *panel).exists;
        if (disk) return LibraryAccessor::resolvePath(path, *disk).exists;
        return std::nullopt;
    };
    return hooks;
}

} // namespace corvane
