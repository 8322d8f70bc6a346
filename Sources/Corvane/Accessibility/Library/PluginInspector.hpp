#pragma once

// The plug-in preset inspector as far as the preset menu scan uses it: the finders of a plug-in
// window's preset pop-up and of the open menu, the walk of that menu into a preset tree, the path
// hash, the live item reads and presses, and the preset cache document. The walk itself never
// touches the interface: it asks a PluginPresetProbe.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Accessibility/AXElement.hpp"
#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Channels/Channel.hpp"

namespace corvane {

namespace AXLogicProElements {
struct Runtime;
}

enum class PluginPresetNodeKind { folder, leaf, separator, action, truncated, probeTimeout, cycle };
std::string_view rawValue(PluginPresetNodeKind kind);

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
};

nlohmann::json toJSON(const PluginPresetNode& node);
nlohmann::json toJSON(const PluginPresetCache& cache);

// One item of an open menu as read.
struct PluginMenuItemInfo {
    std::string name;
    PluginPresetNodeKind kind = PluginPresetNodeKind::leaf;
    bool hasSubmenu = false;
    bool operator==(const PluginMenuItemInfo&) const = default;
};

struct PluginError {
    enum class Kind { invalidPath, pressFailedAt, openTimeout, menuMutated, focusLost };
    Kind kind = Kind::menuMutated;
    std::string detail; // the reason or the path
    std::int64_t trackIndex = 0;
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

// Holds one interface element across the walk's waits.
struct AXUIElementSendable {
    AXElement element;
};

inline constexpr int maxPluginMenuDepth = 10;

namespace PluginInspector {

std::optional<AXElement> isPresetPopup(const AXElement& element, int depth, int maxDepth, const AXHelpers::Runtime& ax);
std::optional<AXElement> findPresetPopupWindow(const AXElement& application, const AXHelpers::Runtime& ax);
std::optional<AXElement> findMenuWithChildren(const AXElement& element, int minChildren, int depth, int maxDepth,
                                              const AXHelpers::Runtime& ax);

struct MenuTree {
    PluginPresetNode root;
    int cycleCount = 0;
};
std::expected<MenuTree, PluginError> enumerateMenuTree(const PluginPresetProbe& probe, int maxDepth, int settleMs);

std::uint64_t menuPathHash(const std::vector<std::string>& path);
std::optional<std::vector<PluginMenuItemInfo>> liveMenuItems(const std::vector<std::string>& path,
                                                             const AXUIElementSendable& menu,
                                                             const AXHelpers::Runtime& ax);
bool livePressMenuItem(const std::vector<std::string>& path, const AXUIElementSendable& menu,
                       const AXHelpers::Runtime& ax);

} // namespace PluginInspector

// The counts of a preset tree.
struct PresetTreeCounts {
    int nodes = 0, leaves = 0, folders = 0, truncated = 0, probeTimeouts = 0;
};
PresetTreeCounts countPresetTree(const PluginPresetNode& node);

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
