#pragma once

// The Library inventory: the tree of categories and presets that the panel walk and the disk
// scanner both produce, its counts and its JSON document, the flat browser snapshot, and the
// parsing and resolution of Library paths against one tree. Pure values and functions; the
// producers live with the interface code (panel) and beside this file (disk).

#include <chrono>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace corvane {

enum class LibraryNodeKind { folder, leaf, truncated, probeTimeout, cycle };

std::string_view rawValue(LibraryNodeKind kind);
// Exact, case-sensitive match of the five raw values.
std::optional<LibraryNodeKind> libraryNodeKindFromRaw(std::string_view raw);

struct LibraryNode {
    std::string name;
    std::string path;
    LibraryNodeKind kind = LibraryNodeKind::folder;
    std::vector<LibraryNode> children;

    bool operator==(const LibraryNode&) const = default;
};

struct LibraryRoot {
    std::string generatedAt;
    int scanDurationMs = 0;
    int measuredSettleDelayMs = 0;
    bool selectionRestored = false;
    int truncatedBranches = 0;
    int probeTimeouts = 0;
    int cycleCount = 0;
    int nodeCount = 0;
    int leafCount = 0;
    int folderCount = 0;
    int candidatePatchCount = 0;
    int nonApplicablePatchCount = 0;
    LibraryNode root{"(library-root)", "", LibraryNodeKind::folder, {}};
    std::vector<std::string> categories;
    std::map<std::string, std::vector<std::string>> presetsByCategory;
    int skippedDirectoryCount = 0;
    std::vector<std::string> scanWarnings;

    bool operator==(const LibraryRoot&) const = default;
};

namespace LibraryAccessor {

// A flat snapshot of the browser: its categories, the open category's presets, the selection.
struct Inventory {
    std::vector<std::string> categories;
    std::map<std::string, std::vector<std::string>> presetsByCategory;
    std::optional<std::string> currentCategory;
    std::optional<std::string> currentPreset;

    bool operator==(const Inventory&) const = default;
};

struct NodeCounts {
    int nodes = 0;
    int leaves = 0;
    int folders = 0;
    bool operator==(const NodeCounts&) const = default;
};

void collectLeafNames(const LibraryNode& node, std::vector<std::string>& out);
std::map<std::string, std::vector<std::string>> buildPresetsByCategory(const std::vector<LibraryNode>& topLevel);
NodeCounts countNodes(LibraryNodeKind kind, const std::vector<LibraryNode>& children);

// A root whose counts, categories and preset lists are derived from `children`; the producer
// fills the timing and its own counters afterwards. candidatePatchCount starts as leafCount.
LibraryRoot assembleRoot(std::vector<LibraryNode> children, std::vector<std::string> categories);

// "2026-01-02T03:04:05Z": whole seconds, UTC.
std::string formatGeneratedAt(std::chrono::system_clock::time_point moment);

// ---- Paths ----

// Segments of a Library path, "\/" standing for a slash inside a segment; nothing when malformed
// (empty after trimming, a leading slash, an empty segment, two trailing slashes).
std::optional<std::vector<std::string>> parseLibraryPath(std::string_view path);

struct PathResolution {
    struct Miss {
        enum class Kind { segmentNotFound, malformedPath };
        Kind kind = Kind::malformedPath;
        std::string segment;
        std::string under;
        bool operator==(const Miss&) const = default;
    };
    bool exists = false;
    std::optional<LibraryNodeKind> kind;
    std::optional<std::string> matchedPath;
    std::optional<std::vector<std::string>> children;
    std::optional<Miss> miss;

    bool operator==(const PathResolution&) const = default;
};

PathResolution resolvePath(std::string_view path, const LibraryRoot& root);

// Canonically composed form of a text, for comparisons that treat equivalent texts as equal.
std::string composed(std::string_view text);

} // namespace LibraryAccessor

using LibraryPathResolution = LibraryAccessor::PathResolution;

// ---- JSON ----
void to_json(nlohmann::json& j, const LibraryNode& node);
void to_json(nlohmann::json& j, const LibraryRoot& root);
namespace LibraryAccessor {
void to_json(nlohmann::json& j, const Inventory& inventory);
}

// Strict decoding: a missing required member, a wrong type or an unknown kind fails the whole
// document with the parser's message. Unknown members (the file's "source") are ignored.
std::expected<LibraryRoot, std::string> decodeLibraryRoot(const nlohmann::json& document);
std::expected<LibraryAccessor::Inventory, std::string> decodeLibraryInventory(const nlohmann::json& document);

} // namespace corvane
