#include "SimulatedLogic/MenuBarScene.hpp"
#include "SimulatedLogic/SimulatedLogicProInternal.hpp"
#include "SimulatedLogic/ViewBuilder.hpp"

#include <algorithm>
#include <array>

// The menu bar as a user meets it: a menu-bar item opens its menu when pressed (on the first press,
// or on the second when the scene says so) and reads selected while it is open; Escape, AXCancel or
// choosing an item closes it. The Edit menu's Undo and Redo name the next entry of the undo history
// (Command-Z and Shift-Command-Z), disabled when it is empty; undoing a plug-in insert takes the
// plug-in out again, undoing a rename puts the old name back (RenameUndo.cpp). The scene's undo faults show another action on top, disable or drop the Undo
// item, or make its press change nothing. Window > Step Input Keyboard opens and
// closes that window; the window list may lag behind the press, or fail to read.

namespace corvane::simlogic {

using nlohmann::ordered_json;
using platform::AXError;
using platform::AXValue;

namespace {

constexpr const char* kStepInputKey = "stepinput";

constexpr std::array<std::pair<const char*, UndoFault>, 5> kEditMenuUndoFaults{{
    {"none", UndoFault::none},
    {"other_action", UndoFault::otherAction},
    {"disabled", UndoFault::disabled},
    {"missing", UndoFault::missing},
    {"no_effect", UndoFault::noEffect},
}};

// What the undo fault "other_action" shows on top of the history.
constexpr const char* kEditMenuOtherUndoAction = "Move Region";
constexpr const char* kEditMenuInsertUndoAction = "Insert Plug-in in Channel Strip";

} // namespace

std::vector<MenuEntry> editMenuEntries(const Model& m) {
    const auto fault = m.menus.undoFault;
    std::vector<MenuEntry> entries;
    if (fault != UndoFault::missing)
        entries.push_back({"Undo", fault == UndoFault::otherAction ||
                                       (!m.menus.undo.empty() && fault != UndoFault::disabled)});
    entries.push_back({"Redo", !m.menus.redo.empty()});
    return entries;
}

void decorateMenuBar(ViewBuilder& b, const Model& m) {
    const auto& menus = m.menus;
    auto entry = [&](const std::string& name, const std::vector<std::string>& history, int modifiers) {
        const std::string key = "menubar/Edit/menu/" + name;
        if (!b.index.contains(key)) return;
        NodeSpec& n = b.node(key);
        std::optional<std::string> top;
        if (!history.empty()) top = history.back();
        if (name == "Undo" && menus.undoFault == UndoFault::otherAction) top = kEditMenuOtherUndoAction;
        n.attributes["AXTitle"] = AXValue(top ? b.L(name) + " " + *top : b.L(name));
        n.attributes["AXMenuItemCmdChar"] = AXValue(std::string("Z"));
        n.attributes["AXMenuItemCmdModifiers"] = AXValue(modifiers);
    };
    entry("Undo", menus.undo, 0);
    entry("Redo", menus.redo, 1);
    const std::string step = "menubar/Window/menu/Step Input Keyboard";
    if (b.index.contains(step))
        b.node(step).attributes["AXTitle"] =
            AXValue(b.L(menus.stepInputKeyboard ? "Hide" : "Show") + " " + b.L("Step Input Keyboard"));
}

void renderStepInputKeyboard(ViewBuilder& b, const Model& m, std::vector<std::string>& windows) {
    // A window that is closing stays in the tree while the window list still lags behind.
    if (!m.menus.stepInputKeyboard && m.menus.stepInputPendingReads == 0) return;
    NodeSpec& w = b.add(kStepInputKey, "AXWindow", rect(300, 600, 700, 160));
    w.attributes["AXTitle"] = AXValue(b.L("Step Input Keyboard"));
    w.attributes["AXSubrole"] = AXValue(std::string("AXFloatingWindow"));
    w.attributes["AXModal"] = AXValue(false);
    w.attributes["AXMain"] = AXValue(false);
    w.attributes["AXMinimized"] = AXValue(false);
    windows.push_back(kStepInputKey);
}

bool stepInputWindowsLive(const Model& m) {
    return m.menus.windowListReadFails || m.menus.stepInputLagReads > 0 || m.menus.stepInputPendingReads > 0;
}

std::expected<AXValue, AXError> SimulatedLogicPro::Impl::applicationWindowsValue() {
    if (model.menus.windowListReadFails) return std::unexpected(AXError::cannotComplete);
    const NodeSpec* app = renderedNode("app");
    std::vector<platform::AXElement> list;
    if (!app) return AXValue::elements(list);
    auto refs = app->elementListRefs.find("AXWindows");
    std::set<std::string> unlisted = exportPanelWindowListRead();
    unlisted.merge(midiExportPanelWindowListRead());
    // While the list lags, it shows the Step Input Keyboard as it was before the last toggle.
    bool listStepInput = model.menus.stepInputKeyboard;
    if (model.menus.stepInputPendingReads > 0) {
        --model.menus.stepInputPendingReads;
        listStepInput = !listStepInput;
    }
    if (refs != app->elementListRefs.end())
        for (const auto& key : refs->second) {
            if (key == kStepInputKey && !listStepInput) continue;
            if (unlisted.contains(key)) continue;
            if (auto it = elements.find(key); it != elements.end()) list.push_back(it->second);
        }
    return AXValue::elements(list);
}

std::optional<AXError> SimulatedLogicPro::Impl::menuBarItemAction(const std::string& bar, const std::string& action) {
    auto& menus = model.menus;
    if (action == "AXCancel") {
        if (menus.openMenu == bar && !menus.cancelLeavesOpen) menus.openMenu.clear();
        menus.pressesTowardOpen = 0;
        return AXError::success;
    }
    if (action != "AXPress") return AXError::success;
    if (menus.openMenu == bar) return AXError::success;
    if (++menus.pressesTowardOpen >= std::max(1, menus.opensOnPress)) {
        menus.openMenu = bar;
        menus.pressesTowardOpen = 0;
    }
    return AXError::success;
}

void SimulatedLogicPro::Impl::closeMenus() {
    model.menus.openMenu.clear();
    model.menus.pressesTowardOpen = 0;
}

bool SimulatedLogicPro::Impl::menuBarTakesKey(const platform::KeyboardEvent& k) {
    if (model.menus.openMenu.empty()) return false;
    // An open menu holds the keyboard; Escape closes it.
    if (k.keyDown && k.virtualKey == platform::keycode::escape) closeMenus();
    return true;
}

std::optional<AXError> SimulatedLogicPro::Impl::editMenuCommand(const std::string& bar, const std::string& item) {
    auto& menus = model.menus;
    auto move = [](std::vector<std::string>& from, std::vector<std::string>& to) {
        if (from.empty()) return AXError::cannotComplete;
        to.push_back(from.back());
        from.pop_back();
        return AXError::success;
    };
    if (bar == "Edit" && item == "Undo") {
        // The action on top is another one (nothing of the history moves), or the press does nothing.
        if (menus.undoFault == UndoFault::otherAction || menus.undoFault == UndoFault::noEffect) return AXError::success;
        if (menus.undoFault == UndoFault::missing) return AXError::cannotComplete;
        const bool insert = !menus.undo.empty() && menus.undo.back() == kEditMenuInsertUndoAction;
        const bool rename = nextUndoIsRename(false);
        const AXError status = move(menus.undo, menus.redo);
        if (insert && status == AXError::success) undoLastInsertMount();
        if (rename && status == AXError::success) stepRenameHistory(false);
        return status;
    }
    if (bar == "Edit" && item == "Redo") {
        const bool rename = nextUndoIsRename(true);
        const AXError status = move(menus.redo, menus.undo);
        if (rename && status == AXError::success) stepRenameHistory(true);
        return status;
    }
    if (bar == "Window" && item == "Step Input Keyboard") {
        menus.stepInputKeyboard = !menus.stepInputKeyboard;
        menus.stepInputPendingReads = menus.stepInputLagReads;
        return AXError::success;
    }
    return std::nullopt;
}

// --- Scene ----------------------------------------------------------------------------------

std::optional<std::string> readMenuBarScene(const ordered_json& o, Model& m) {
    const std::string w = "menus";
    if (!o.is_object()) return w + ": must be an object";
    static const std::vector<std::string> known = {"undo",           "redo",
                                                   "listedOnlyWhenOpen", "opensOnPress",
                                                   "stepInputKeyboard",  "stepInputLagReads",
                                                   "windowListReadFails", "cancelLeavesOpen",
                                                   "undoFault"};
    for (const auto& [key, value] : o.items()) {
        (void)value;
        if (std::find(known.begin(), known.end(), key) == known.end())
            return w + ": unknown member \"" + key + "\"";
    }
    MenuBarState menus;
    try {
        if (o.contains("undo")) menus.undo = o["undo"].get<std::vector<std::string>>();
        if (o.contains("redo")) menus.redo = o["redo"].get<std::vector<std::string>>();
        if (o.contains("listedOnlyWhenOpen")) menus.listedOnlyWhenOpen = o["listedOnlyWhenOpen"].get<bool>();
        if (o.contains("opensOnPress")) menus.opensOnPress = o["opensOnPress"].get<int>();
        if (o.contains("stepInputKeyboard")) menus.stepInputKeyboard = o["stepInputKeyboard"].get<bool>();
        if (o.contains("stepInputLagReads")) menus.stepInputLagReads = o["stepInputLagReads"].get<int>();
        if (o.contains("windowListReadFails")) menus.windowListReadFails = o["windowListReadFails"].get<bool>();
        if (o.contains("cancelLeavesOpen")) menus.cancelLeavesOpen = o["cancelLeavesOpen"].get<bool>();
        if (o.contains("undoFault")) {
            const auto name = o["undoFault"].get<std::string>();
            auto it = std::find_if(kEditMenuUndoFaults.begin(), kEditMenuUndoFaults.end(), [&](const auto& f) { return name == f.first; });
            if (it == kEditMenuUndoFaults.end()) return w + ".undoFault: unknown fault \"" + name + "\"";
            menus.undoFault = it->second;
        }
    } catch (const nlohmann::json::exception& e) {
        return w + ": " + e.what();
    }
    if (menus.opensOnPress < 1 || menus.opensOnPress > 2) return w + ".opensOnPress: must be 1 or 2";
    if (menus.stepInputLagReads < 0) return w + ".stepInputLagReads: must not be negative";
    m.menus = std::move(menus);
    return std::nullopt;
}

std::optional<ordered_json> dumpMenuBarScene(const Model& m) {
    const auto& s = m.menus;
    const MenuBarState defaults;
    if (s.undo.empty() && s.redo.empty() && s.listedOnlyWhenOpen == defaults.listedOnlyWhenOpen &&
        s.opensOnPress == defaults.opensOnPress && !s.stepInputKeyboard && s.stepInputLagReads == 0 &&
        !s.windowListReadFails && !s.cancelLeavesOpen && s.undoFault == UndoFault::none)
        return std::nullopt;
    std::string undoFault = "none";
    for (const auto& [name, fault] : kEditMenuUndoFaults)
        if (fault == s.undoFault) undoFault = name;
    return ordered_json{{"undo", s.undo},
                        {"redo", s.redo},
                        {"listedOnlyWhenOpen", s.listedOnlyWhenOpen},
                        {"opensOnPress", s.opensOnPress},
                        {"stepInputKeyboard", s.stepInputKeyboard},
                        {"stepInputLagReads", s.stepInputLagReads},
                        {"windowListReadFails", s.windowListReadFails},
                        {"cancelLeavesOpen", s.cancelLeavesOpen},
                        {"undoFault", undoFault}};
}

} // namespace corvane::simlogic
