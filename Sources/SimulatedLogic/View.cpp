/*
 * Builds the whole accessibility tree of the simulated application from the model, and supplies
 * the menu, check box, button and slider builders that the control bar also uses. renderView lets
 * each module add its nodes to one ViewBuilder while it collects a list of windows and the focused
 * window. From these it then fills in the application's children, window list, main window and
 * focused element. Order matters: a window drawn later stands further in front, and a later claim
 * on the focus replaces an earlier one.
 */
#include "SimulatedLogic/View.hpp"

#include "SimulatedLogic/ViewBuilder.hpp"
#include "SimulatedLogic/ExportPanel/ExportPanel.hpp"
#include "SimulatedLogic/MIDIExportPanel/MIDIExportPanel.hpp"
#include "SimulatedLogic/Mixer/MixerSlots.hpp"
#include "SimulatedLogic/Mixer/SelectionFollow.hpp"
#include "SimulatedLogic/Mixer/SendLevelEditor.hpp"

#include <cctype>
#include <cstdio>

namespace corvane::simlogic {

using platform::AXRect;
using platform::AXValue;

std::string fileURL(const std::string& path) {
    std::string out = "file://";
    for (unsigned char c : path) {
        bool plain = std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    if (!out.empty() && out.back() != '/') out += '/'; // a package is a directory
    return out;
}

// --- Controls shared by the modules --------------------------------------------------------

void addMenu(ViewBuilder& b, const std::string& parentKey, const std::string& menuKey,
             const std::vector<MenuEntry>& items, double x, double y) {
    // Each row is 22 high with a margin of 4 above and below, so three items make a menu 3 * 22 +
    // 8 = 74 high.
    NodeSpec& menu = b.add(menuKey, "AXMenu", rect(x, y, 260, 22.0 * items.size() + 8));
    menu.actions = {"AXCancel"};
    b.child(parentKey, menuKey);
    double iy = y + 4;
    for (const auto& item : items) {
        // Built from the English title, so the key stays the same in each interface language and
        // can be read back from a press. Two items with the same title in one menu would share a
        // key.
        std::string key = menuKey + "/" + item.title;
        NodeSpec& n = b.add(key, "AXMenuItem", rect(x, iy, 260, 22));
        n.attributes["AXTitle"] = AXValue(item.shown.empty() ? b.L(item.title) : item.shown);
        n.attributes["AXEnabled"] = AXValue(item.enabled);
        // An unchecked item still has the attribute, with an empty value.
        n.attributes["AXMenuItemMarkChar"] = item.checked ? AXValue(std::string("\u2713")) : AXValue();
        if (!item.identifier.empty()) n.attributes["AXIdentifier"] = AXValue(item.identifier);
        n.actions = {"AXPress", "AXPick", "AXCancel"};
        b.child(menuKey, key);
        // The submenu hangs under its item, with "/menu" added to the key, and opens at the right
        // edge level with the item's row. It is drawn together with its parent, with no open state
        // of its own.
        if (!item.submenu.empty()) addMenu(b, key, key + "/menu", item.submenu, x + 260, iy);
        iy += 22;
    }
}

void checkBox(ViewBuilder& b, const std::string& parent, const std::string& key, std::string_view english, bool on,
              AXRect frame) {
    NodeSpec& n = b.add(key, "AXCheckBox", frame);
    n.attributes["AXDescription"] = AXValue(b.L(english));
    // The state is a number, 1 or 0, not a boolean.
    n.attributes["AXValue"] = AXValue(on ? 1 : 0);
    n.actions = {"AXPress"};
    b.child(parent, key);
}

void button(ViewBuilder& b, const std::string& parent, const std::string& key, std::string_view english, AXRect frame) {
    NodeSpec& n = b.add(key, "AXButton", frame);
    n.attributes["AXDescription"] = AXValue(b.L(english));
    n.actions = {"AXPress"};
    b.child(parent, key);
}

void slider(ViewBuilder& b, const std::string& parent, const std::string& key, std::string_view english, double value,
            double min, double max, AXRect frame, bool settable) {
    NodeSpec& n = b.add(key, "AXSlider", frame);
    n.attributes["AXDescription"] = AXValue(b.L(english));
    n.attributes["AXValue"] = AXValue(value);
    n.attributes["AXMinValue"] = AXValue(min);
    n.attributes["AXMaxValue"] = AXValue(max);
    n.attributes["AXOrientation"] = AXValue("AXHorizontalOrientation");
    // A slider that is not settable, such as the division and tick of the position, still shows
    // its value and range but offers neither a value write nor the step actions.
    if (settable) {
        n.settable = {"AXValue"};
        n.actions = {"AXIncrement", "AXDecrement"};
    }
    b.child(parent, key);
}

// --- The application and its windows ---------------------------------------------------------

std::vector<NodeSpec> renderView(const Model& m, const ViewContext& ctx) {
    ViewBuilder b(ctx);
    NodeSpec& app = b.add("app", "AXApplication");
    app.attributes["AXTitle"] = AXValue(ctx.processName);
    app.attributes["AXFrontmost"] = AXValue(m.ui.frontmost);
    app.attributes["AXHidden"] = AXValue(false);
    app.attributes["AXEnhancedUserInterface"] = AXValue(false);
    app.settable = {"AXFrontmost"};
    app.elementRefs["AXMenuBar"] = "menubar";

    // Collected back to front. The focused window is the last one claimed below, so moving a call
    // changes both the stacking and the focus.
    std::vector<std::string> windows;
    std::optional<std::string> focusedWindow;
    if (m.project.open) {
        renderMainWindow(b, m);
        renderLibraryPanel(b, m);
        windows.push_back("main");
        focusedWindow = "main";
        // A sheet belongs to the main window: it becomes a child of "main" and is not added to the
        // window list.
        for (const auto& d : m.dialogs)
            if (d.sheet) renderDialog(b, d, "main", true);
        disableNewTrackSheetCancel(b, m);
        renderMarkerLists(b, m, windows);
        if (markerListIsMain(m)) focusedWindow = "markerlist";
        renderStepInputKeyboard(b, m, windows);
        if (auto mixerWindow = renderMixer(b, m)) windows.push_back(*mixerWindow);
        for (auto& editor : renderPluginWindows(b, m)) windows.push_back(editor);
        decoratePluginEditors(b, m, focusedWindow);
        renderPluginPresetWindows(b, m, windows);
        renderTempoList(b, m, windows);
        renderTrackRenameWindows(b, m, windows);
        renderSendLevelEditor(b, m, windows, focusedWindow);
    }
    renderControlSurfaceWindows(b, m, windows);
    renderKeyCommandsWindow(b, m, windows);
    if (m.keyCommands.open) focusedWindow = "keycommands";
    for (const auto& d : m.dialogs) {
        // Sheets were already drawn on the main window above. With no project open there is no
        // main window to hold them, so they go on to be drawn as windows of their own.
        if (d.sheet && m.project.open) continue;
        renderDialog(b, d, "app", false);
        windows.push_back("dialog/" + std::to_string(d.id));
        // These two styles are listed as windows but leave the focus where it was, even when
        // blocking. Among the other dialogs, the last one that blocks or is a system dialog gets
        // it.
        const bool lookAlike = d.style == DialogStyle::inputSource || d.style == DialogStyle::smartControls;
        if (!lookAlike && (d.blocking || d.style == DialogStyle::systemDialog))
            focusedWindow = "dialog/" + std::to_string(d.id);
    }
    renderProjectPanels(b, m, windows, focusedWindow);
    renderExportPanel(b, m, windows, focusedWindow);
    renderMIDIExportPanel(b, m, windows, focusedWindow);
    if (m.project.open && m.ui.goToPositionOpen) {
        renderGoToPosition(b, m);
        windows.push_back("gotoposition");
        focusedWindow = "gotoposition";
    }
    renderMenuBar(b, m);
    applyInterfaceDrift(b, m);

    NodeSpec& root = b.node("app");
    // AXChildren lists the windows front to back (hit tests walk it in that order), then the menu
    // bar; AXWindows keeps the main window first.
    std::vector<std::string> front;
    // With windows "main" and "dialog/3", the children are "dialog/3", "main", "menubar", while
    // AXWindows stays "main", "dialog/3".
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) front.push_back(*it);
    front.push_back("menubar");
    root.children = front;
    root.elementListRefs["AXWindows"] = windows;
    if (stepInputWindowsLive(m) || exportPanelWindowsLive(m) || midiExportPanelWindowsLive(m)) root.dynamic.push_back("AXWindows");
    if (m.project.open) root.elementRefs["AXMainWindow"] = markerListIsMain(m) ? "markerlist" : "main";
    else root.attributes["AXMainWindow"] = AXValue();
    // An open Mixer menu may blank this attribute alone; the choice of focused element below still
    // goes by focusedWindow.
    if (focusedWindow && !mixerMenuHidesFocusedWindow(m)) root.elementRefs["AXFocusedWindow"] = *focusedWindow;
    else root.attributes["AXFocusedWindow"] = AXValue();
    // The first match wins: an open menu, the send level editor, a field being edited, then
    // whatever the focused window puts forward, and at last that window itself. The Mixer and the
    // tracks area are asked just when the main window is focused, the Mixer first, so a focus it
    // reports hides one in the tracks area. With no focused window the attribute is empty.
    if (auto menu = openMenuFocusKey(m)) root.elementRefs["AXFocusedUIElement"] = *menu;
    else if (auto editor = sendLevelEditorFocusKey(m)) root.elementRefs["AXFocusedUIElement"] = *editor;
    else if (m.ui.focusedField) root.elementRefs["AXFocusedUIElement"] = *m.ui.focusedField;
    else if (focusedWindow == std::string("markerlist"))
        root.elementRefs["AXFocusedUIElement"] = markerListFocusKey(m);
    else if (focusedWindow == std::string("keycommands") && m.keyCommands.searchFocused)
        root.elementRefs["AXFocusedUIElement"] = "keycommands/search";
    else if (auto mixerFocus = focusedWindow == std::string("main") ? mixerFocusKey(m) : std::nullopt)
        root.elementRefs["AXFocusedUIElement"] = *mixerFocus;
    else if (auto tracksFocus = focusedWindow == std::string("main") ? trackStackFocusKey(b, m) : std::nullopt)
        root.elementRefs["AXFocusedUIElement"] = *tracksFocus;
    else if (focusedWindow) root.elementRefs["AXFocusedUIElement"] = *focusedWindow;
    else root.attributes["AXFocusedUIElement"] = AXValue();
    decorateSelectionFollow(b, m);
    // Set at the end because dialogs, panels and other windows drawn after the main one may have
    // taken the focus from it.
    if (m.project.open) b.node("main").attributes["AXFocused"] = AXValue(focusedWindow == std::string("main"));
    // Moves the nodes out of the builder, so nothing may read them through it after this.
    return std::vector<NodeSpec>(std::make_move_iterator(b.nodes.begin()), std::make_move_iterator(b.nodes.end()));
}

} // namespace corvane::simlogic
