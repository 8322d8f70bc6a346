#pragma once

// The plug-in preset inspector: the walk of a plug-in window's preset menu into a preset tree, the
// menu paths that name its entries (and turn back into presses), the live item reads and presses,
// the finders of a plug-in window's preset pop-up and of the open menu, the track plug-in window
// operations over an injected runtime, and the preset cache records with their JSON form. The walk
// and the path operations never touch the interface: they ask a PluginPresetProbe.
//
// PluginInspector.cpp: the walk, paths and live menu; PluginPresetRecords.cpp: the records' JSON
// and counts; PluginWindowFinding.cpp: window and pop-up finders, track windows, AU versions.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Accessibility/AXElement.hpp"
#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Channels/Channel.hpp"

namespace corvane {

namespace AXLogicProElements {
struct Runtime;
}

// ---- Preset records ----

enum class PluginPresetNodeKind { folder, leaf, separator, action, truncated, probeTimeout, cycle };
std::string_view rawValue(PluginPresetNodeKind kind);
// Exactly one of the raw values (case-sensitive); anything else is none.
std::optional<PluginPresetNodeKind> pluginPresetNodeKindFromRaw(std::string_view raw);

struct PluginPresetNode {
    std::string name;
    std::string path;
    PluginPresetNodeKind kind = PluginPresetNodeKind::leaf;
    std::vector<PluginPresetNode> children;
    bool operator==(const PluginPresetNode&) const = default;
};

struct PluginPresetCache {
    int schemaVersion = 1;
    std::string pluginName;
    std::string pluginIdentifier;
    std::optional<std::string> pluginVersion;
    std::string contentHash;
    std::string generatedAt;
    std::int64_t scanDurationMs = 0;
    std::int64_t measuredSubmenuOpenDelayMs = 0;
    int truncatedBranches = 0;
    int probeTimeouts = 0;
    int cycleCount = 0;
    int nodeCount = 0;
    int leafCount = 0;
    int folderCount = 0;
    PluginPresetNode root;
    bool operator==(const PluginPresetCache&) const = default;
};

struct PluginPresetInventory {
    int schemaVersion = 1;
    std::string generatedAt;
    std::map<std::string, PluginPresetCache> plugins;
    bool operator==(const PluginPresetInventory&) const = default;
};

nlohmann::json toJSON(const PluginPresetNode& node);
nlohmann::json toJSON(const PluginPresetCache& cache);
nlohmann::json toJSON(const PluginPresetInventory& inventory);

// Decoding needs every key but pluginVersion, each of its type; the error names the key path
// ("root.children[1].kind") and what was wrong with it.
struct PresetDecodeError {
    std::string key;
    std::string problem;
    bool operator==(const PresetDecodeError&) const = default;
};
std::expected<PluginPresetNode, PresetDecodeError> decodePluginPresetNode(const nlohmann::json& json);
std::expected<PluginPresetCache, PresetDecodeError> decodePluginPresetCache(const nlohmann::json& json);
std::expected<PluginPresetInventory, PresetDecodeError> decodePluginPresetInventory(const nlohmann::json& json);

// The counts of a preset tree, each node once by its kind.
struct PresetTreeCounts {
    int nodes = 0, leaves = 0, folders = 0, truncated = 0, probeTimeouts = 0;
};
PresetTreeCounts countPresetTree(const PluginPresetNode& node);

// ---- The walk and its paths ----

// One item of an open menu as read.
struct PluginMenuItemInfo {
    std::string name;
    PluginPresetNodeKind kind = PluginPresetNodeKind::leaf;
    bool hasSubmenu = false;
    bool operator==(const PluginMenuItemInfo&) const = default;
};

// One step of a resolved path: the child's index among its parent's children, and the segment
// that chose it.
struct MenuHop {
    std::int64_t indexInParent = 0;
    std::string name;
    bool operator==(const MenuHop&) const = default;
};

struct PluginError {
    enum class Kind { invalidPath, pressFailedAt, openTimeout, menuMutated, focusLost };
    Kind kind = Kind::menuMutated;
    std::string reason;             // invalidPath
    std::vector<std::string> path;  // pressFailedAt
    std::int64_t trackIndex = 0;    // openTimeout
    bool operator==(const PluginError&) const = default;

    static PluginError invalidPath(std::string reason) { return {Kind::invalidPath, std::move(reason), {}, 0}; }
    static PluginError pressFailedAt(std::vector<std::string> path) { return {Kind::pressFailedAt, {}, std::move(path), 0}; }
    static PluginError openTimeout(std::int64_t track) { return {Kind::openTimeout, {}, {}, track}; }
    static PluginError menuMutated() { return {Kind::menuMutated, {}, {}, 0}; }
    static PluginError focusLost() { return {Kind::focusLost, {}, {}, 0}; }
};

// The walk's operations, so that it runs against a fixture as well as the live menu.
struct PluginPresetProbe {
    std::function<std::optional<std::vector<PluginMenuItemInfo>>(const std::vector<std::string>& path)> menuItemsAt;
    std::function<bool(const std::vector<std::string>& path)> pressMenuItem;
    std::function<bool()> focusOK;
    std::function<bool()> mutationSinceLastCheck;
    std::function<void(int millis)> sleep;
    std::function<std::uint64_t(const std::vector<std::string>& path)> visitedHash;
};

// Holds one interface element across the walk's waits and between threads.
struct AXUIElementSendable {
    AXElement element;
};

// One on-screen window as the window server and the Accessibility interface describe it.
struct ScannerWindowRecord {
    std::uint32_t cgWindowID = 0;
    std::string bundleID;
    std::string windowTitle;
    AXUIElementSendable element;
};

// What a plug-in window says about the plug-in it shows.
struct PluginIdentity {
    std::string name;
    std::string bundleID;
    std::optional<std::string> version;
    bool operator==(const PluginIdentity&) const = default;
};

// A failure of the runtime's own window opening, passed on as it came.
struct PluginWindowOpenFailure {
    std::string message;
    bool operator==(const PluginWindowOpenFailure&) const = default;
};

// The track plug-in window operations, injected.
struct PluginWindowRuntime {
    std::function<std::optional<AXUIElementSendable>(std::int64_t trackIndex)> findWindow;
    std::function<std::expected<AXUIElementSendable, PluginWindowOpenFailure>(std::int64_t trackIndex)> openWindow;
    std::function<bool(const AXUIElementSendable& window)> closeWindow;
    std::function<std::vector<AXUIElementSendable>()> listOpenWindows;
    std::function<std::optional<PluginIdentity>(const AXUIElementSendable& window)> identifyPlugin;
    std::function<std::int64_t()> nowMs;
};

inline constexpr int maxPluginMenuDepth = 10;

namespace PluginInspector {

struct MenuTree {
    PluginPresetNode root;
    int cycleCount = 0;
};
std::expected<MenuTree, PluginError> enumerateMenuTree(const PluginPresetProbe& probe, int maxDepth, int settleMs);

// A path text is its segments joined by "/"; a backslash escapes a slash or a backslash.
std::expected<std::vector<std::string>, PluginError> parsePath(std::string_view text);
std::string encodePath(const std::vector<std::string>& segments);
// "Init[1]" → {"Init", 1}; none for a segment that carries no occurrence number.
std::optional<std::pair<std::string, std::int64_t>> parseIndexedSegment(std::string_view segment);
// The hops from the root to the entry the text names; none when the tree has no such entry.
std::expected<std::optional<std::vector<MenuHop>>, PluginError> resolveMenuPath(std::string_view text,
                                                                                const PluginPresetNode& root);
std::expected<void, PluginError> selectMenuPath(const std::vector<MenuHop>& hops, const PluginPresetProbe& probe,
                                                int settleMs);

std::uint64_t menuPathHash(const std::vector<std::string>& path);

// Live operations on an open menu. Every item on the path is pressed (the last one too) and
// settles for settleMs through `sleep`.
using MenuSleep = std::function<void(int millis)>;
std::optional<AXElement> navigateMenuPath(const std::vector<std::string>& path, const AXUIElementSendable& menu,
                                          int settleMs, const AXHelpers::Runtime& ax, const MenuSleep& sleep);
std::optional<std::vector<PluginMenuItemInfo>> listMenuItems(const std::vector<std::string>& path,
                                                             const AXUIElementSendable& menu, int settleMs,
                                                             const AXHelpers::Runtime& ax, const MenuSleep& sleep);
bool pressMenuPath(const std::vector<std::string>& path, const AXUIElementSendable& menu, int settleMs,
                   const AXHelpers::Runtime& ax, const MenuSleep& sleep);
std::optional<PluginMenuItemInfo> menuItemInfo(const AXElement& element, const AXHelpers::Runtime& ax);
// The probe over the open menu: listings and presses navigate afresh from it; focus and menu
// changes are not observed.
PluginPresetProbe liveProbe(const AXUIElementSendable& menu, int settleMs, const AXHelpers::Runtime& ax,
                            MenuSleep sleep);

// ---- Windows ----

std::optional<AXElement> isPresetPopup(const AXElement& element, int depth, int maxDepth, const AXHelpers::Runtime& ax);
std::optional<AXElement> findPresetPluginWindow(const AXElement& application, const AXHelpers::Runtime& ax);
std::optional<AXElement> findMenuWithChildren(const AXElement& element, int minChildren, int depth, int maxDepth,
                                              const AXHelpers::Runtime& ax);

std::optional<AXUIElementSendable> findPluginWindow(std::int64_t trackIndex, const PluginWindowRuntime& runtime);
std::optional<PluginIdentity> identifyPlugin(const AXUIElementSendable& window, const PluginWindowRuntime& runtime);
using OpenPluginWindowError = std::variant<PluginWindowOpenFailure, PluginError>;
std::expected<AXUIElementSendable, OpenPluginWindowError>
openPluginWindow(std::int64_t trackIndex, const PluginWindowRuntime& runtime,
                 const std::function<void(int millis)>& probeSleep, std::int64_t timeoutMs);
bool closePluginWindow(const AXUIElementSendable& window, const PluginWindowRuntime& runtime);

std::optional<std::string> decodeAUVersion(std::uint32_t version);

} // namespace PluginInspector

// What plugin.scan_presets needs beyond the interface runtime: its waits and clocks.
struct PluginScanServices {
    std::function<void(int millis)> sleep;
    std::function<std::chrono::steady_clock::time_point()> monotonicNow;
    std::function<std::chrono::system_clock::time_point()> wallNow;
};

// plugin.scan_presets: the open plug-in window's preset menu walked into the cache document.
ChannelResult scanPluginPresets(const AXLogicProElements::Runtime& runtime, std::int64_t submenuOpenDelayMs,
                                const PluginScanServices& services);

} // namespace corvane
