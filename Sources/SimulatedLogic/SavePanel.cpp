/*
 * Runs the Save panel from opening to the written project. openSavePanel fills the panel's state
 * in model.projectPanels, renderSavePanel draws that state, and presses, text writes and
 * keystrokes change it through the node keys. The Save button, the Replace button and Return all
 * end in pressSave, which works out the target, may ask first, and hands over to saveLocked. The
 * handlers themselves neither lock nor render; systemEventsKeystroke shows the pattern of taking
 * the mutex, passing the key on and rendering afterwards.
 */
#include "SimulatedLogic/SimulatedLogicProInternal.hpp"
#include "SimulatedLogic/ViewBuilder.hpp"

#include <filesystem>

// File > Save As…: the Save panel (a sheet of the main window, or a dialog window as a scene says)
// titled "Save", with its focused name field, the directory it shows, the Package and Folder
// choices, Cancel and Save; its Go to Folder sheet (opened by Command-Shift-G or a typed "/", as a
// scene says, closed by Return with the typed directory taken); Save writing the package on the
// real file system, or, with a fault armed, writing nothing or asking in a replace sheet first.

namespace corvane::simlogic {

using platform::AXError;
using platform::AXValue;

namespace {

// Root of the panel's node keys. Rendering and the handlers build the same strings from it, such
// as "savepanel/options/folder", so a key changed on one side must change on the other.
const std::string kPanel = "savepanel";

// Stops at one character so that the root "/" survives: "/a/b//" becomes "/a/b", while "/" and an
// empty path stay as they are.
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// A project that has a path offers the folder around its package: "/x/Song.logicx" gives "/x". One
// without a path gets the fixed folder.
std::string defaultDirectory(const Model& m) {
    if (!m.project.path.empty()) return std::filesystem::path(m.project.path).parent_path().string();
    return "/home/user/Music";
}

// Where Save writes: the directory and the name, with ".logicx" added as Logic Pro adds it.
std::string saveTarget(const ProjectPanelsState& p) {
    std::string name = p.saveName;
    // A name that already has the suffix is kept, so "Song" and "Song.logicx" lead to the same
    // target. The comparison minds upper and lower case.
    if (!name.ends_with(".logicx")) name += ".logicx";
    return withoutTrailingSlashes(p.saveDirectory) + "/" + name;
}

// The title goes through the label lookup while the key stays fixed, so savePanelAction recognises
// the button whatever language is shown.
void panelButton(ViewBuilder& b, const std::string& parent, const std::string& key, std::string_view english,
                 platform::AXRect frame, bool enabled) {
    NodeSpec& n = b.add(key, "AXButton", frame);
    n.attributes["AXTitle"] = AXValue(b.L(english));
    n.attributes["AXEnabled"] = AXValue(enabled);
    n.actions = {"AXPress"};
    b.child(parent, key);
}

void radio(ViewBuilder& b, const std::string& parent, const std::string& key, std::string_view english, bool on,
           platform::AXRect frame) {
    NodeSpec& n = b.add(key, "AXRadioButton", frame);
    n.attributes["AXTitle"] = AXValue(b.L(english));
    n.attributes["AXValue"] = AXValue(on ? 1 : 0);
    n.actions = {"AXPress"};
    b.child(parent, key);
}

} // namespace

void renderSavePanel(ViewBuilder& b, const Model& m, std::vector<std::string>& windows,
                     std::optional<std::string>& focusedWindow) {
    const auto& p = m.projectPanels;
    if (!p.savePanelOpen || !m.project.open) return;
    // Any value other than "dialog" gives a sheet.
    const bool sheet = p.savePanel != "dialog";
    const double x = 420, y = sheet ? 52 : 200;
    NodeSpec& panel = b.add(kPanel, sheet ? "AXSheet" : "AXWindow", rect(x, y, 600, 400));
    panel.attributes["AXTitle"] = AXValue(b.L("Save"));
    // A dialog is a window of its own, so it joins the window list, takes the focus and hangs
    // under the application. A sheet stays a child of the main window and leaves both outputs
    // untouched.
    if (!sheet) {
        panel.attributes["AXSubrole"] = AXValue("AXDialog");
        panel.attributes["AXModal"] = AXValue(true);
        windows.push_back(kPanel);
        focusedWindow = kPanel;
        b.child("app", kPanel);
    } else {
        b.child("main", kPanel);
    }
    NodeSpec& name = b.add(kPanel + "/name", "AXTextField", rect(x + 100, y + 20, 300, 22));
    name.attributes["AXValue"] = AXValue(p.saveName);
    // Gives up the focus while either sheet is open, so the name field and the Go to Folder field
    // never both claim it.
    name.attributes["AXFocused"] = AXValue(!p.goToFolderOpen && !p.replaceSheetOpen);
    name.settable = {"AXValue"};
    name.actions = {"AXConfirm"};
    b.child(kPanel, kPanel + "/name");
    NodeSpec& where = b.add(kPanel + "/where", "AXPopUpButton", rect(x + 100, y + 50, 300, 22));
    where.attributes["AXValue"] = AXValue(p.saveDirectory);
    b.child(kPanel, kPanel + "/where");
    b.add(kPanel + "/options", "AXGroup", rect(x + 20, y + 300, 560, 40));
    b.child(kPanel, kPanel + "/options");
    radio(b, kPanel + "/options", kPanel + "/options/package", "Package", !p.saveAsFolder, rect(x + 20, y + 300, 100, 20));
    radio(b, kPanel + "/options", kPanel + "/options/folder", "Folder", p.saveAsFolder, rect(x + 130, y + 300, 100, 20));
    panelButton(b, kPanel, kPanel + "/cancel", "Cancel", rect(x + 380, y + 360, 90, 28), true);
    panelButton(b, kPanel, kPanel + "/save", "Save", rect(x + 480, y + 360, 90, 28), !p.saveName.empty());
    b.node(kPanel).elementRefs["AXDefaultButton"] = kPanel + "/save";
    b.node(kPanel).elementRefs["AXCancelButton"] = kPanel + "/cancel";
    if (p.goToFolderOpen) {
        const std::string key = kPanel + "/gotofolder";
        NodeSpec& s = b.add(key, "AXSheet", rect(x + 50, y + 20, 500, 120));
        s.attributes["AXTitle"] = AXValue(std::string());
        b.child(kPanel, key);
        NodeSpec& field = b.add(key + "/field", "AXTextField", rect(x + 70, y + 60, 460, 22));
        field.attributes["AXValue"] = AXValue(p.goToFolderText);
        field.attributes["AXFocused"] = AXValue(true);
        field.settable = {"AXValue"};
        b.child(key, key + "/field");
    }
    if (p.replaceSheetOpen) {
        const std::string key = kPanel + "/replace";
        NodeSpec& s = b.add(key, "AXSheet", rect(x + 50, y + 20, 500, 140));
        s.attributes["AXTitle"] = AXValue(std::string());
        b.child(kPanel, key);
        NodeSpec& text = b.add(key + "/text", "AXStaticText", rect(x + 70, y + 40, 460, 40));
        // The name is taken from the full target, so the question for "Song" speaks of
        // "Song.logicx", the file that would be replaced.
        text.attributes["AXValue"] =
            AXValue("\u201c" + std::filesystem::path(saveTarget(p)).filename().string() +
                    "\u201d already exists. Do you want to replace it?");
        b.child(key, key + "/text");
        panelButton(b, key, key + "/cancel", "Cancel", rect(x + 300, y + 120, 90, 28), true);
        panelButton(b, key, key + "/replace", "Replace", rect(x + 400, y + 120, 90, 28), true);
    }
}

// Resets the name, directory, format choice and both sheets, so nothing typed into an earlier
// panel carries over.
void SimulatedLogicPro::Impl::openSavePanel() {
    auto& p = model.projectPanels;
    p.savePanelOpen = true;
    p.saveDirectory = defaultDirectory(model);
    p.saveName = model.project.name;
    p.saveAsFolder = false;
    p.goToFolderOpen = p.replaceSheetOpen = false;
    p.goToFolderText.clear();
}

// Both sheets have flags of their own and are closed along with the panel, so that neither
// outlives it.
void SimulatedLogicPro::Impl::closeSavePanel() {
    auto& p = model.projectPanels;
    p.savePanelOpen = p.goToFolderOpen = p.replaceSheetOpen = false;
}

// With saveWritesNothing armed the panel closes just as after a real save, but saveLocked is never
// reached. Pass true for replacing once the user has agreed; without it the check below would only
// open the replace sheet again.
void SimulatedLogicPro::Impl::pressSave(bool replacing) {
    auto& p = model.projectPanels;
    if (p.faults.saveWritesNothing) return closeSavePanel();
    const std::string target = saveTarget(p);
    std::error_code ec;
    // The error code overload keeps a file system error from throwing; exists then gives false and
    // the save goes ahead without asking.
    if (!replacing && p.faults.replaceSheet && std::filesystem::exists(target, ec)) {
        p.replaceSheetOpen = true;
        return;
    }
    closeSavePanel();
    saveLocked(target);
}

std::optional<AXError> SimulatedLogicPro::Impl::savePanelAction(const std::string& key, const std::string& action) {
    if (!startsWith(key, kPanel)) return std::nullopt;
    auto& p = model.projectPanels;
    // Has to come before the AXPress check, which would refuse the field's only action. Confirming
    // changes nothing in the model.
    if (key == kPanel + "/name") return action == "AXConfirm" ? AXError::success : AXError::actionUnsupported;
    if (action != "AXPress") return AXError::actionUnsupported;
    if (key == kPanel + "/cancel") closeSavePanel();
    else if (key == kPanel + "/save") pressSave(false);
    else if (key == kPanel + "/options/package") p.saveAsFolder = false;
    else if (key == kPanel + "/options/folder") p.saveAsFolder = true;
    else if (key == kPanel + "/replace/cancel") p.replaceSheetOpen = false;
    else if (key == kPanel + "/replace/replace") pressSave(true);
    return AXError::success;
}

// An empty result means the key lies outside the panel. The attribute and the value's type are
// checked before the key, so a wrong type is illegalArgument for any node of the panel.
std::optional<AXError> SimulatedLogicPro::Impl::projectPanelsWrite(const std::string& key, const std::string& attribute,
                                                                   const AXValue& value) {
    if (!startsWith(key, kPanel)) return std::nullopt;
    auto text = value.string();
    if (attribute != "AXValue" || !text) return AXError::illegalArgument;
    if (key == kPanel + "/name") model.projectPanels.saveName = *text;
    else if (key == kPanel + "/gotofolder/field") model.projectPanels.goToFolderText = *text;
    else return AXError::attributeUnsupported;
    return AXError::success;
}

// Tells whether the key was used. Escape is handled first and undoes one layer per press: the
// replace sheet, Go to Folder, the panel, the bounce panel, then the menus. With Go to Folder open
// it takes two presses to close the panel.
bool SimulatedLogicPro::Impl::projectPanelsKey(std::string_view key) {
    auto& p = model.projectPanels;
    if (key == "escape") {
        if (p.savePanelOpen) {
            if (p.replaceSheetOpen) p.replaceSheetOpen = false;
            else if (p.goToFolderOpen) p.goToFolderOpen = false;
            else if (!p.faults.escapeIgnored) closeSavePanel();
            return true;
        }
        if (p.bounceOpen) {
            p.bounceOpen = false;
            return true;
        }
        closeMenus();
        return true;
    }
    if (!p.savePanelOpen) return false;
    if (key == "command_shift_g" || key == "slash") {
        // The scene's setting must be "both" or name the very key pressed: with "slash",
        // Command-Shift-G opens nothing and the key counts as unused.
        const bool opens = p.goToFolderKeys == "both" || p.goToFolderKeys == (key == "slash" ? "slash" : "command_shift_g");
        if (!opens || p.goToFolderOpen || p.replaceSheetOpen) return false;
        p.goToFolderOpen = true;
        p.goToFolderText = key == "slash" ? "/" : "";
        return true;
    }
    if (key == "return") {
        if (p.goToFolderOpen) {
            // "/tmp/mix/" is taken as "/tmp/mix". Empty or relative text leaves the directory
            // alone, though the sheet closes either way.
            std::string typed = withoutTrailingSlashes(p.goToFolderText);
            if (!typed.empty() && typed.front() == '/') p.saveDirectory = typed;
            p.goToFolderOpen = false;
        } else if (p.replaceSheetOpen) {
            pressSave(true);
        } else if (!p.saveName.empty()) {
            pressSave(false);
        }
        return true;
    }
    return false;
}

// Keystrokes are dropped unless the application is running and frontmost. A render follows whether
// or not the key was used.
void SimulatedLogicPro::systemEventsKeystroke(std::string_view key) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->model.application.running || !impl_->model.ui.frontmost) return;
    impl_->projectPanelsKey(key);
    impl_->render();
}

} // namespace corvane::simlogic
