#pragma once
// Plug-in windows showing a preset pop-up ("Setting" pop-up) in the simulated Logic Pro
// (PluginPresets.cpp). Each window is titled as the scene says and holds a Bypass check box, the
// plug-in's name and an AXPopUpButton whose value is the current setting. Showing the pop-up's
// menu (AXShowMenu, else AXPress) opens it below the pop-up; pressing an item with a submenu opens
// that submenu (closing other branches); pressing a plain item chooses it and closes the menu;
// AXCancel closes the menu. Its scene member, read and dumped in the same shape:
//   "pluginPresets": {"windows": [{"title": "Keys", "plugin": "Alchemy", "value": "Default Preset",
//                                  "items": ["Init", "-", "Save As…", {"name": "Pads", "items": ["Warm"]}]}],
//                     "menuOpen": false,
//                     "faults": {"ignoreShowMenu": false}}
// An item "-" is a separator; an item ending in "…" is a command, not a preset.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace corvane::simlogic {

struct Model;

struct SimPresetItem {
    std::string name;
    std::vector<SimPresetItem> items; // a submenu when not empty
};

struct SimPresetWindow {
    std::string title;
    std::string plugin = "Alchemy";
    std::string value = "Default Preset";
    std::vector<SimPresetItem> items;
};

struct PluginPresetsState {
    std::vector<SimPresetWindow> windows;
    std::optional<std::size_t> menuOpen;    // the window whose preset menu is open
    std::vector<std::size_t> openSubmenu;   // item indices of the open submenu branch (not in a scene)
    struct Faults {
        bool ignoreShowMenu = false; // AXShowMenu does nothing on the pop-up (AXPress still opens it)
    } faults;
};

std::optional<std::string> readPluginPresetsScene(const nlohmann::ordered_json& pluginPresets, Model& model);
nlohmann::ordered_json dumpPluginPresetsScene(const Model& model);

} // namespace corvane::simlogic
