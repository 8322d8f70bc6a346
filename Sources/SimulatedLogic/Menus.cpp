/*
 * Builds the menu bar as accessibility nodes and turns actions on those nodes back into changes of
 * the model. renderMenuBar keys each menu by its untranslated title. menuAction splits such a key
 * into bar and item, closes the open menu and hands both to menuCommand. The commands compare
 * plain English names, so a title changed in the table must also change where it is compared.
 */
#include "SimulatedLogic/SimulatedLogicProInternal.hpp"
#include "SimulatedLogic/ViewBuilder.hpp"
#include "SimulatedLogic/ExportPanel/ExportPanel.hpp"
#include "SimulatedLogic/Mixer/InsertPopupMenu.hpp"

// The menu bar: its menus and items (enabled, marked, identified as Logic Pro's are), and what
// choosing an item does. The items act through the modules that own what they change.

namespace corvane::simlogic {

using platform::AXError;
using platform::AXValue;

void renderMenuBar(ViewBuilder& b, const Model& m) {
    NodeSpec& bar = b.add("menubar", "AXMenuBar", rect(0, 0, kScreenWidth, kMenuBarHeight));
    (void)bar;
    b.child("app", "menubar");
    const bool hasProject = m.project.open;
    std::vector<std::pair<std::string, std::vector<MenuEntry>>> menus = {
        {"Apple", {{"About This Mac"}}},
        {"Logic Pro", {{"About Logic Pro"}, {"Control Surfaces", true, false, {}, controlSurfacesMenu(m)}, {"Quit Logic Pro"}}},
        {"File", fileMenuEntries(b, m)},
        {"Edit", [&] {
             // The entries from editMenuEntries come first; the three general ones are appended
             // after them.
             auto entries = editMenuEntries(m);
             entries.push_back({"Select All", hasProject, false, "selectAll:"});
             entries.push_back({"Deselect All", hasProject, false, "deselectAll:"});
             entries.push_back({"Move", hasProject, false, {}, {{"To Playhead", hasProject}}});
             return entries;
         }()},
        {"Track", trackMenuEntries(m)},
        {"Navigate", navigateMenuEntries(m)},
        {"View", {{m.windows.mixer ? "Hide Mixer" : "Show Mixer", hasProject},
                  {m.library.shown ? "Hide Library" : "Show Library", hasProject}}},
        {"Window", {{"All Plug-in Windows", hasProject, pluginWindowsShown(m)}, {"Step Input Keyboard", hasProject}}},
    };
    double x = 10;
    for (const auto& [title, items] : menus) {
        // The key keeps the English title while AXTitle may be translated, so menuCommand's
        // comparisons hold in each language.
        std::string key = "menubar/" + title;
        NodeSpec& item = b.add(key, "AXMenuBarItem", rect(x, 0, 80, kMenuBarHeight));
        item.attributes["AXTitle"] =
            AXValue(title == "Apple" ? std::string("Apple") : title == "File" ? fileMenuBarTitle(b.ctx.language, b.ctx.label) : b.L(title));
        item.attributes["AXSelected"] = AXValue(m.menus.openMenu == title);
        item.actions = {"AXPress", "AXCancel"};
        b.child("menubar", key);
        // With listedOnlyWhenOpen set, a closed menu is a bar item without children, and a client
        // must open it before it can see the entries.
        if (!m.menus.listedOnlyWhenOpen || m.menus.openMenu == title)
            addMenu(b, key, key + "/menu", items, x, kMenuBarHeight);
        x += 80;
    }
    // The decorators run last because the menus they work on must already be in the builder.
    decorateMenuBar(b, m);
    decorateExportPanelMenu(b, m);
}

// Returns nothing for a key outside the menu bar, so the caller can tell "not mine" from a status.
std::optional<AXError> SimulatedLogicPro::Impl::menuAction(const std::string& key, const std::string& action) {
    if (!startsWith(key, "menubar/")) return std::nullopt;
    // "menubar/<Bar>/menu/<Item>", items of submenus are not used yet.
    std::string rest = key.substr(8);
    // The first "/menu/" divides bar from item: "Edit/menu/Move/menu/To Playhead" gives "Edit" and
    // "Move/menu/To Playhead", so a submenu path stays whole in the item.
    auto sep = rest.find("/menu/");
    if (sep == std::string::npos) {
        // A key that ends at the menu itself, such as "Edit/menu", is accepted and does nothing.
        if (rest.find('/') != std::string::npos) return AXError::success;
        return menuBarItemAction(rest, action);
    }
    // The export panels are asked before closeMenus, so they still see which menu is open.
    if (auto status = exportPanelMenuAction(rest, action)) return *status;
    if (auto status = midiExportPanelMenuAction(rest, action)) return *status;
    if (action == "AXCancel") {
        closeMenus();
        return AXError::success;
    }
    // Choosing an item closes the menu it stands in.
    closeMenus();
    return menuCommand(rest.substr(0, sep), rest.substr(sep + 6));
}

// The first match wins, and a handler that returns nothing passes the command on.
AXError SimulatedLogicPro::Impl::menuCommand(const std::string& bar, const std::string& item) {
    if (auto status = editMenuCommand(bar, item)) return *status;
    if (bar == "Logic Pro" && startsWith(item, "Control Surfaces/menu/"))
        return *controlSurfacesMenuCommand(item.substr(22));
    if (bar == "Logic Pro" && item == "Quit Logic Pro") {
        quitLocked();
        return AXError::success;
    }
    // An item answered by projectMenuCommand never reaches the Close Project and Save branches
    // below.
    if (bar == "File")
        if (auto status = projectMenuCommand(item)) return *status;
    if (bar == "File" && item == "Close Project") {
        model.project.open = false;
        // The Marker List window goes with its project.
        model.windows.markerList = false;
        return AXError::success;
    }
    if (bar == "File" && item == "Save") {
        return saveLocked(std::nullopt) ? AXError::success : AXError::cannotComplete;
    }
    if (bar == "Track")
        if (auto status = trackMenuCommand(item)) return *status;
    if (bar == "Track" && item == "Rename Track") {
        renameSelectedTrack();
        return AXError::success;
    }
    if (bar == "Track" && item == "Delete Track") {
        // When askTrackDeletion returns true, the tracks stay for now; only false deletes them at
        // once.
        if (!askTrackDeletion()) deleteSelectedTracks();
        return AXError::success;
    }
    if (bar == "Navigate" && item == "Open Marker List") {
        openMarkerListWindow();
        return AXError::success;
    }
    if (bar == "Navigate" && item == "Create Marker") {
        createMarker();
        return AXError::success;
    }
    if (bar == "Edit" && item == "Deselect All") return deselectAllRegions(), AXError::success;
    if (bar == "Edit" && item == "Move/menu/To Playhead")
        return moveSelectedRegionsToPlayheadLocked() ? AXError::success : AXError::cannotComplete;
    if (auto status = mixerNavigationMenuCommand(bar, item)) return *status;
    if (auto status = insertPopupMenuCommand(bar, item)) return *status;
    // Both titles lead to the same toggle, since renderMenuBar names the entry after the current
    // state.
    if (bar == "View" && (item == "Show Library" || item == "Hide Library")) return toggle(model.library.shown);
    // About boxes, "Deselect All" without regions, no plug-in windows: nothing to change.
    return AXError::success;
}

} // namespace corvane::simlogic
