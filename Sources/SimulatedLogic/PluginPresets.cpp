/*
 * Draws the simulated plug-in windows with their setting pop-up, answers the accessibility actions
 * on that pop-up and its menus, and reads and dumps the same state as a scene member. The parts
 * share one PluginPresetsState in the model: actions change menuOpen, openSubmenu and the chosen
 * value, and the next rendering turns these into nodes. Element keys tie the two together, since
 * rendering builds them from window and item indices and the action handler parses those indices
 * back out. A change to the key shape must therefore be made on both sides.
 */
#include "SimulatedLogic/PluginPresets.hpp"

#include "SimulatedLogic/SceneMembers.hpp"
#include "SimulatedLogic/SimulatedLogicProInternal.hpp"
#include "SimulatedLogic/ViewBuilder.hpp"

namespace corvane::simlogic {

using platform::AXError;
using platform::AXValue;

namespace {

constexpr const char* kPrefix = "presetwindow/";

// A separator is drawn disabled and without a title, and pressing it answers cannotComplete.
bool isSeparator(const SimPresetItem& item) { return item.name == "-"; }

// The menu at `menuKey`: its items, and below each open submenu item its own menu. Submenu items
// carry their (empty) menu while closed, as a closed submenu does.
void renderMenu(ViewBuilder& b, const std::string& parent, const std::string& menuKey,
                const std::vector<SimPresetItem>& items, const std::vector<std::size_t>& openPath, std::size_t depth,
                bool open, double x, double y) {
    // Rows are 22 high with 4 spare above and below, so four items give a height of 96.
    NodeSpec& menu = b.add(menuKey, "AXMenu", rect(x, y, 240, 22.0 * static_cast<double>(items.size()) + 8));
    menu.actions = {"AXCancel"};
    b.child(parent, menuKey);
    // The menu node is already added here, so a closed submenu shows as an AXMenu without
    // children, and nothing nested deeper is drawn.
    if (!open) return;
    double iy = y + 4;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        const std::string key = menuKey + "/item/" + std::to_string(i);
        NodeSpec& n = b.add(key, "AXMenuItem", rect(x, iy, 240, 22));
        n.attributes["AXTitle"] = AXValue(isSeparator(item) ? std::string() : item.name);
        n.attributes["AXEnabled"] = AXValue(!isSeparator(item));
        n.actions = {"AXPress", "AXCancel"};
        b.child(menuKey, key);
        if (!item.items.empty()) {
            // Each level compares only its own index: with openPath {3, 0}, item 3 opens at depth
            // 0 and item 0 at depth 1. An equal index under another branch cannot match, because a
            // closed menu returns before visiting its items.
            const bool subOpen = depth < openPath.size() && openPath[depth] == i;
            renderMenu(b, key, key + "/menu", item.items, openPath, depth + 1, subOpen, x + 240, iy);
        }
        iy += 22;
    }
}

// "presetwindow/<w>/popup/menu/item/<i>/menu/item/<j>" → w and {i, j}.
std::optional<std::pair<std::size_t, std::vector<std::size_t>>> itemPath(const std::string& key) {
    // For "presetwindow/0/popup/menu/item/3/menu/item/0" the window is 0 and "/item/3/menu/item/0"
    // remains after the menu part. The loop takes 3, drops "/menu", then takes 0, giving {3, 0}.
    if (!startsWith(key, kPrefix)) return std::nullopt;
    std::string rest = key.substr(std::string(kPrefix).size());
    auto slash = rest.find('/');
    if (slash == std::string::npos) return std::nullopt;
    std::size_t window = 0;
    try {
        window = std::stoul(rest.substr(0, slash));
    } catch (...) {
        return std::nullopt;
    }
    rest = rest.substr(slash);
    const std::string menu = "/popup/menu";
    if (!startsWith(rest, menu)) return std::nullopt;
    rest = rest.substr(menu.size());
    // Stays empty for the key of the top menu itself, which is still a valid result.
    std::vector<std::size_t> path;
    while (startsWith(rest, "/item/")) {
        rest = rest.substr(6);
        auto end = rest.find('/');
        try {
            path.push_back(std::stoul(rest.substr(0, end)));
        } catch (...) {
            return std::nullopt;
        }
        rest = end == std::string::npos ? std::string() : rest.substr(end);
        // A trailing "/menu" names the submenu instead of its item but gives the same path:
        // "/item/3" and "/item/3/menu" both yield {3}. Any other tail makes the key unrecognised.
        if (startsWith(rest, "/menu")) rest = rest.substr(5);
        else if (!rest.empty()) return std::nullopt;
    }
    return std::make_pair(window, path);
}

// Goes down one level per index; an empty path or an index past the end of its level gives null.
// The pointer refers into the caller's items, so it holds only while they stay unchanged.
const SimPresetItem* itemAt(const std::vector<SimPresetItem>& items, const std::vector<std::size_t>& path) {
    const std::vector<SimPresetItem>* level = &items;
    const SimPresetItem* item = nullptr;
    for (auto i : path) {
        if (i >= level->size()) return nullptr;
        item = &(*level)[i];
        level = &item->items;
    }
    return item;
}

} // namespace

// Windows cascade by 30 in both directions per index, and their keys are appended in model order.
void renderPluginPresetWindows(ViewBuilder& b, const Model& m, std::vector<std::string>& windows) {
    const auto& p = m.pluginPresets;
    for (std::size_t i = 0; i < p.windows.size(); ++i) {
        const auto& pw = p.windows[i];
        const double offset = 30.0 * static_cast<double>(i);
        const std::string key = kPrefix + std::to_string(i);
        NodeSpec& w = b.add(key, "AXWindow", rect(360 + offset, 160 + offset, 480, 320));
        w.attributes["AXSubrole"] = AXValue("AXStandardWindow");
        w.attributes["AXTitle"] = AXValue(pw.title);
        w.attributes["AXMain"] = AXValue(false);
        w.attributes["AXModal"] = AXValue(false);
        w.actions = {"AXRaise"};
        b.child("app", key);
        NodeSpec& bypass = b.add(key + "/bypass", "AXCheckBox", rect(370 + offset, 185 + offset, 60, 18));
        bypass.attributes["AXDescription"] = AXValue(b.L("Bypass"));
        bypass.attributes["AXValue"] = AXValue(0);
        b.child(key, key + "/bypass");
        b.add(key + "/header", "AXGroup", rect(440 + offset, 182 + offset, 380, 24));
        b.child(key, key + "/header");
        // The pop-up is a child of the header, but its key leaves the header out
        // ("presetwindow/0/popup"), which is the shape itemPath expects.
        NodeSpec& popup = b.add(key + "/popup", "AXPopUpButton", rect(440 + offset, 185 + offset, 200, 18));
        popup.attributes["AXValue"] = AXValue(pw.value);
        popup.attributes["AXDescription"] = AXValue(b.L("Setting"));
        popup.actions = {"AXPress", "AXShowMenu"};
        b.child(key + "/header", key + "/popup");
        NodeSpec& name = b.add(key + "/name", "AXStaticText", rect(650 + offset, 185 + offset, 160, 18));
        name.attributes["AXValue"] = AXValue(pw.plugin);
        b.child(key + "/header", key + "/name");
        // An empty menuOpen equals no index, so at most one window shows its menu.
        if (p.menuOpen == i)
            renderMenu(b, key + "/popup", key + "/popup/menu", pw.items, p.openSubmenu, 0, true, 440 + offset,
                       205 + offset);
        windows.push_back(key);
    }
}

// An empty result means the key or action is not handled here; otherwise the status is the answer
// to the action. State changes only on the paths that answer success.
std::optional<AXError> SimulatedLogicPro::Impl::pluginPresetAction(const std::string& key, const std::string& action) {
    if (!startsWith(key, kPrefix)) return std::nullopt;
    auto& p = model.pluginPresets;
    const auto parsed = itemPath(key);
    // Menu and item keys contain "/popup" but do not end in it, so the suffix singles out the
    // button.
    const bool isPopup = key.size() > 6 && key.substr(key.size() - 6) == "/popup";
    if (isPopup) {
        std::size_t window = 0;
        try {
            // Parsing stops at the first non-digit, so "2/popup" gives 2.
            window = std::stoul(key.substr(std::string(kPrefix).size()));
        } catch (...) {
            return AXError::illegalArgument;
        }
        if (window >= p.windows.size()) return AXError::invalidUIElement;
        // Answers success before touching the state, so the caller sees no error although no menu
        // opened.
        if (action == "AXShowMenu" && p.faults.ignoreShowMenu) return AXError::success;
        if (action != "AXShowMenu" && action != "AXPress") return std::nullopt;
        p.menuOpen = window;
        // A path left from an earlier menu would otherwise open a submenu at once, perhaps in
        // another window.
        p.openSubmenu.clear();
        return AXError::success;
    }
    // Only the window whose menu is open takes menu actions; with no menu open the comparison
    // fails for every key.
    if (!parsed || p.menuOpen != parsed->first || parsed->first >= p.windows.size()) return std::nullopt;
    // Cancelling on a submenu or an item closes the whole menu, not just that branch.
    if (action == "AXCancel") {
        p.menuOpen.reset();
        p.openSubmenu.clear();
        return AXError::success;
    }
    // The top menu has an empty path and cannot be pressed.
    if (action != "AXPress" || parsed->second.empty()) return std::nullopt;
    auto& window = p.windows[parsed->first];
    const SimPresetItem* item = itemAt(window.items, parsed->second);
    if (!item) return AXError::invalidUIElement;
    if (isSeparator(*item)) return AXError::cannotComplete;
    if (!item->items.empty()) {
        // Replacing the whole path closes sibling branches: pressing item 1 while {3, 0} is open
        // leaves only {1}.
        p.openSubmenu = parsed->second;
        return AXError::success;
    }
    // A plain item chooses that setting and the menu closes.
    window.value = item->name;
    p.menuOpen.reset();
    p.openSubmenu.clear();
    return AXError::success;
}

// --- Scene -----------------------------------------------------------------------------------

namespace {

// Returns the error text, or nothing on success. Items before a bad entry are already in out by
// then, so callers must drop it on error.
std::optional<std::string> readItems(const nlohmann::ordered_json& list, const std::string& where,
                                     std::vector<SimPresetItem>& out) {
    if (!list.is_array()) return where + ": must be an array";
    for (const auto& entry : list) {
        SimPresetItem item;
        if (entry.is_string()) {
            item.name = entry.get<std::string>();
        } else {
            if (auto e = scene::onlyMembers(entry, where + "[]", {"name", "items"})) return e;
            if (auto e = scene::readAs(entry, where + "[]", "name", item.name)) return e;
            // Plain items are written as strings, so the object form must carry items. An empty
            // array is accepted and makes a plain item, as a submenu is recognised by having
            // items.
            if (!entry.contains("items")) return where + "[].items: a submenu needs items";
            if (auto e = readItems(entry["items"], where + "[].items", item.items)) return e;
        }
        out.push_back(std::move(item));
    }
    return std::nullopt;
}

// Mirrors readItems: an item without children becomes a string, so {"name": "Pads", "items": []}
// is dumped as "Pads".
nlohmann::ordered_json dumpItems(const std::vector<SimPresetItem>& items) {
    auto list = nlohmann::ordered_json::array();
    for (const auto& item : items) {
        if (item.items.empty()) list.push_back(item.name);
        else list.push_back({{"name", item.name}, {"items", dumpItems(item.items)}});
    }
    return list;
}

} // namespace

// Fills a local state and moves it into the model only at the end, so a refused scene leaves the
// model as it was.
std::optional<std::string> readPluginPresetsScene(const nlohmann::ordered_json& o, Model& m) {
    const std::string w = "pluginPresets";
    if (auto e = scene::onlyMembers(o, w, {"windows", "menuOpen", "faults"})) return e;
    PluginPresetsState p;
    if (o.contains("windows")) {
        if (!o["windows"].is_array()) return w + ".windows: must be an array";
        for (const auto& item : o["windows"]) {
            const std::string ww = w + ".windows[]";
            if (auto e = scene::onlyMembers(item, ww, {"title", "plugin", "value", "items"})) return e;
            SimPresetWindow window;
            if (auto e = scene::readAs(item, ww, "title", window.title)) return e;
            if (auto e = scene::readAs(item, ww, "plugin", window.plugin)) return e;
            if (auto e = scene::readAs(item, ww, "value", window.value)) return e;
            if (item.contains("items"))
                if (auto e = readItems(item["items"], ww + ".items", window.items)) return e;
            p.windows.push_back(std::move(window));
        }
    }
    bool menuOpen = false;
    if (auto e = scene::readAs(o, w, "menuOpen", menuOpen)) return e;
    // The scene says only whether a menu is open, so reading opens the one of the first window,
    // with no submenu open.
    if (menuOpen) {
        if (p.windows.empty()) return w + ".menuOpen: no window to open it in";
        p.menuOpen = 0;
    }
    if (o.contains("faults")) {
        const auto& f = o["faults"];
        if (auto e = scene::onlyMembers(f, w + ".faults", {"ignoreShowMenu"})) return e;
        if (auto e = scene::readAs(f, w + ".faults", "ignoreShowMenu", p.faults.ignoreShowMenu)) return e;
    }
    m.pluginPresets = std::move(p);
    return std::nullopt;
}

nlohmann::ordered_json dumpPluginPresetsScene(const Model& m) {
    const auto& p = m.pluginPresets;
    nlohmann::ordered_json o;
    auto windows = nlohmann::ordered_json::array();
    for (const auto& w : p.windows)
        windows.push_back({{"title", w.title}, {"plugin", w.plugin}, {"value", w.value}, {"items", dumpItems(w.items)}});
    o["windows"] = windows;
    o["menuOpen"] = p.menuOpen.has_value();
    // The faults member is written only when its fault is armed.
    if (p.faults.ignoreShowMenu) o["faults"] = {{"ignoreShowMenu", true}};
    return o;
}

} // namespace corvane::simlogic
