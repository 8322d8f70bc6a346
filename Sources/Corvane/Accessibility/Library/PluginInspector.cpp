#include "Corvane/Accessibility/Library/PluginInspector.hpp"

#include <functional>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXLocalePolicy.hpp"

namespace corvane {

namespace {

using json = nlohmann::json;

std::string joined(const std::vector<std::string>& path) {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) out += (i ? "/" : "") + path[i];
    return out;
}

std::string roleOf(const AXElement& e, const AXHelpers::Runtime& ax) {
    return AXHelpers::readStringAttribute(e, "AXRole", ax).value_or("");
}

std::vector<AXElement> childrenOf(const AXElement& e, const AXHelpers::Runtime& ax) {
    return ax.children ? ax.children(e) : std::vector<AXElement>{};
}

// The submenu of a menu item: its AXMenu child.
std::optional<AXElement> submenuOf(const AXElement& item, const AXHelpers::Runtime& ax) {
    for (const auto& c : childrenOf(item, ax))
        if (roleOf(c, ax) == "AXMenu") return c;
    return std::nullopt;
}

std::vector<AXElement> menuItems(const AXElement& menu, const AXHelpers::Runtime& ax) {
    std::vector<AXElement> items;
    for (const auto& c : childrenOf(menu, ax))
        if (roleOf(c, ax) == "AXMenuItem") items.push_back(c);
    return items;
}

std::string titleOf(const AXElement& item, const AXHelpers::Runtime& ax) {
    return AXHelpers::readStringAttribute(item, "AXTitle", ax).value_or("");
}

// The item at the end of `path` below the menu; none when a segment is not there.
std::optional<AXElement> itemAt(const std::vector<std::string>& path, const AXElement& menu,
                                const AXHelpers::Runtime& ax) {
    AXElement level = menu;
    std::optional<AXElement> item;
    for (std::size_t i = 0; i < path.size(); ++i) {
        item.reset();
        for (const auto& candidate : menuItems(level, ax))
            if (titleOf(candidate, ax) == path[i]) {
                item = candidate;
                break;
            }
        if (!item) return std::nullopt;
        if (i + 1 < path.size()) {
            auto sub = submenuOf(*item, ax);
            if (!sub) return std::nullopt;
            level = *sub;
        }
    }
    return item;
}

bool endsWith(const std::string& s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

struct Walk {
    const PluginPresetProbe& probe;
    int maxDepth;
    int settleMs;
    std::set<std::uint64_t> visited;
    int cycles = 0;

    std::expected<PluginPresetNode, PluginError> node(const std::string& name, const std::vector<std::string>& path,
                                                      int depth) {
        PluginPresetNode n{name, joined(path), PluginPresetNodeKind::folder, {}};
        if (depth > maxDepth) {
            n.kind = PluginPresetNodeKind::truncated;
            return n;
        }
        if (probe.mutationSinceLastCheck && probe.mutationSinceLastCheck())
            return std::unexpected(PluginError{PluginError::Kind::menuMutated, {}, 0});
        if (probe.focusOK && !probe.focusOK()) return std::unexpected(PluginError{PluginError::Kind::focusLost, {}, 0});
        const auto hash = probe.visitedHash ? probe.visitedHash(path) : PluginInspector::menuPathHash(path);
        if (!visited.insert(hash).second) {
            n.kind = PluginPresetNodeKind::cycle;
            ++cycles;
            return n;
        }
        auto items = probe.menuItemsAt ? probe.menuItemsAt(path) : std::nullopt;
        if (!items) {
            n.kind = PluginPresetNodeKind::probeTimeout;
            return n;
        }
        for (const auto& item : *items) {
            auto childPath = path;
            childPath.push_back(item.name);
            if (item.hasSubmenu) {
                // The submenu opens on a press and needs its settle time before it can be read.
                if (probe.pressMenuItem) probe.pressMenuItem(childPath);
                if (probe.sleep) probe.sleep(settleMs);
                auto child = node(item.name, childPath, depth + 1);
                if (!child) return child;
                n.children.push_back(std::move(*child));
            } else {
                n.children.push_back({item.name, joined(childPath), item.kind, {}});
            }
        }
        return n;
    }
};

} // namespace

std::string_view rawValue(PluginPresetNodeKind kind) {
    switch (kind) {
    case PluginPresetNodeKind::folder: return "folder";
    case PluginPresetNodeKind::leaf: return "leaf";
    case PluginPresetNodeKind::separator: return "separator";
    case PluginPresetNodeKind::action: return "action";
    case PluginPresetNodeKind::truncated: return "truncated";
    case PluginPresetNodeKind::probeTimeout: return "probeTimeout";
    case PluginPresetNodeKind::cycle: return "cycle";
    }
    return "leaf";
}

json toJSON(const PluginPresetNode& node) {
    json children = json::array();
    for (const auto& c : node.children) children.push_back(toJSON(c));
    return {{"name", node.name}, {"path", node.path}, {"kind", std::string(rawValue(node.kind))}, {"children", children}};
}

json toJSON(const PluginPresetCache& c) {
    json j{{"schemaVersion", c.schemaVersion},
           {"pluginName", c.pluginName},
           {"pluginIdentifier", c.pluginIdentifier},
           {"contentHash", c.contentHash},
           {"generatedAt", c.generatedAt},
           {"scanDurationMs", c.scanDurationMs},
           {"measuredSubmenuOpenDelayMs", c.measuredSubmenuOpenDelayMs},
           {"truncatedBranches", c.truncatedBranches},
           {"probeTimeouts", c.probeTimeouts},
           {"cycleCount", c.cycleCount},
           {"nodeCount", c.nodeCount},
           {"leafCount", c.leafCount},
           {"folderCount", c.folderCount},
           {"root", toJSON(c.root)}};
    if (c.pluginVersion) j["pluginVersion"] = *c.pluginVersion;
    return j;
}

PresetTreeCounts countPresetTree(const PluginPresetNode& node) {
    PresetTreeCounts c;
    c.nodes = 1;
    c.leaves = node.kind == PluginPresetNodeKind::leaf;
    c.folders = node.kind == PluginPresetNodeKind::folder;
    c.truncated = node.kind == PluginPresetNodeKind::truncated;
    c.probeTimeouts = node.kind == PluginPresetNodeKind::probeTimeout;
    for (const auto& child : node.children) {
        auto sub = countPresetTree(child);
        c.nodes += sub.nodes;
        c.leaves += sub.leaves;
        c.folders += sub.folders;
        c.truncated += sub.truncated;
        c.probeTimeouts += sub.probeTimeouts;
    }
    return c;
}

namespace PluginInspector {

std::optional<AXElement> isPresetPopup(const AXElement& element, int depth, int maxDepth,
                                       const AXHelpers::Runtime& ax) {
    if (depth > maxDepth) return std::nullopt;
    if (roleOf(element, ax) == "AXPopUpButton") {
        if (auto value = AXHelpers::readStringAttribute(element, "AXValue", ax))
            for (const auto& token : AXLocalePolicy::pluginPresetPopupTokens().allLabels())
                if (value->find(token) != std::string::npos) return element;
    }
    for (const auto& child : childrenOf(element, ax))
        if (auto hit = isPresetPopup(child, depth + 1, maxDepth, ax)) return hit;
    return std::nullopt;
}

std::optional<AXElement> findPresetPopupWindow(const AXElement& application, const AXHelpers::Runtime& ax) {
    auto windows = AXHelpers::readElementsAttribute(application, "AXWindows", ax).value_or(std::vector<AXElement>{});
    for (const auto& window : windows) {
        // Project windows are never plug-in windows, whatever pop-up they show.
        if (AXHelpers::readStringAttribute(window, "AXTitle", ax).value_or("").find(".logicx") != std::string::npos)
            continue;
        if (isPresetPopup(window, 0, 8, ax)) return window;
    }
    return std::nullopt;
}

std::optional<AXElement> findMenuWithChildren(const AXElement& element, int minChildren, int depth, int maxDepth,
                                              const AXHelpers::Runtime& ax) {
    if (depth > maxDepth) return std::nullopt;
    const auto role = roleOf(element, ax);
    // The menu bar's menus are always there and long enough; taking one for the preset menu would
    // list (and press) menu commands as presets.
    if (role == "AXMenuBar") return std::nullopt;
    const auto children = childrenOf(element, ax);
    if (role == "AXMenu" && static_cast<int>(children.size()) >= minChildren) return element;
    for (const auto& child : children)
        if (auto hit = findMenuWithChildren(child, minChildren, depth + 1, maxDepth, ax)) return hit;
    return std::nullopt;
}

std::expected<MenuTree, PluginError> enumerateMenuTree(const PluginPresetProbe& probe, int maxDepth, int settleMs) {
    Walk walk{probe, maxDepth, settleMs, {}, 0};
    auto root = walk.node("(root)", {}, 0);
    if (!root) return std::unexpected(root.error());
    return MenuTree{std::move(*root), walk.cycles};
}

std::uint64_t menuPathHash(const std::vector<std::string>& path) {
    return static_cast<std::uint64_t>(std::hash<std::string>{}(joined(path)));
}

std::optional<std::vector<PluginMenuItemInfo>> liveMenuItems(const std::vector<std::string>& path,
                                                             const AXUIElementSendable& menu,
                                                             const AXHelpers::Runtime& ax) {
    AXElement level = menu.element;
    if (!path.empty()) {
        auto item = itemAt(path, menu.element, ax);
        if (!item) return std::nullopt;
        auto sub = submenuOf(*item, ax);
        if (!sub) return std::nullopt;
        level = *sub;
    }
    const auto items = menuItems(level, ax);
    // A submenu that shows nothing has not opened (or closed again): it cannot be followed.
    if (items.empty() && !path.empty()) return std::nullopt;
    std::vector<PluginMenuItemInfo> out;
    for (const auto& item : items) {
        PluginMenuItemInfo info;
        info.name = titleOf(item, ax);
        info.hasSubmenu = submenuOf(item, ax).has_value();
        if (info.hasSubmenu) info.kind = PluginPresetNodeKind::folder;
        else if (info.name.empty()) info.kind = PluginPresetNodeKind::separator;
        // Commands such as "Save As…" open a dialog rather than choosing a preset.
        else if (endsWith(info.name, "\u2026") || endsWith(info.name, "...")) info.kind = PluginPresetNodeKind::action;
        else info.kind = PluginPresetNodeKind::leaf;
        out.push_back(std::move(info));
    }
    return out;
}

bool livePressMenuItem(const std::vector<std::string>& path, const AXUIElementSendable& menu,
                       const AXHelpers::Runtime& ax) {
    auto item = itemAt(path, menu.element, ax);
    if (!item) return false;
    return AXHelpers::performActionResult(*item, "AXPress", ax).has_value();
}

} // namespace PluginInspector

} // namespace corvane
