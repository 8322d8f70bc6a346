/*
 * Loads and saves the scene's "markerList" object, opens and closes the window, and handles the
 * actions and writes that MarkerList.cpp passes on. The state in model.markerListUI ties these
 * together: the main flag says which window is in front, and the editor fields hold a draft apart
 * from the marker's name. A rename through the editor runs in order: check box on, exactly one
 * marker selected, press Edit, focus the editor, enter text, press Edit again. The two script
 * functions at the end take the mutex and render themselves; the Impl methods here do neither.
 */
#include "SimulatedLogic/MarkerListEditing.hpp"

#include "SimulatedLogic/SceneMembers.hpp"
#include "SimulatedLogic/SimulatedLogicProInternal.hpp"
#include "SimulatedLogic/ViewBuilder.hpp"

#include <cmath>

// The Marker List's editing side: which window is main, the "Edit Marker" check box, the marker
// group's Edit button that opens the text editor and commits it when pressed again, the main
// window's scroll bar taking value writes, the Navigate menu's items, the menu choice and rename
// script the osascript substitute runs, and the faults of the marker operations.

namespace corvane::simlogic {

using platform::AXError;
using platform::AXValue;

// --- Scene member ---------------------------------------------------------------------------

std::optional<std::string> readMarkerListScene(const nlohmann::ordered_json& o, Model& m) {
    using scene::onlyMembers;
    using scene::readAs;
    // A returned string is the error text, prefixed with the member's path where it is built here;
    // an empty optional means success.
    const std::string w = "markerList";
    if (auto e = onlyMembers(o, w, {"main", "faults"})) return e;
    // Filled apart from the model and moved in at the end, so a scene refused halfway leaves the
    // model's interface state as it was.
    MarkerListInterface ui;
    if (auto e = readAs(o, w, "main", ui.main)) return e;
    if (o.contains("faults")) {
        const auto& f = o["faults"];
        const std::string fw = w + ".faults";
        if (auto e = onlyMembers(f, fw,
                                 {"secondWindow", "duplicateOpenRow", "openIgnored", "commitIgnored", "closeIgnored",
                                  "pickIgnored", "deleteEntryTitle", "perturbOnOpen", "deletesNextRow",
                                  "staleItemCount", "deleteLeavesMenuOpen", "clickRowAsMenuOpens"}))
            return e;
        auto& x = ui.faults;
        // The first pair spells out its type so that the rest can be plain braces. A new flag has
        // to be added to the list of allowed members above, to this table and to the one in
        // dumpMarkerListScene.
        for (auto [name, flag] : {std::pair{"secondWindow", &x.secondWindow}, {"duplicateOpenRow", &x.duplicateOpenRow},
                                  {"openIgnored", &x.openIgnored}, {"commitIgnored", &x.commitIgnored},
                                  {"closeIgnored", &x.closeIgnored}, {"pickIgnored", &x.pickIgnored},
                                  {"perturbOnOpen", &x.perturbOnOpen}, {"deletesNextRow", &x.deletesNextRow},
                                  {"staleItemCount", &x.staleItemCount}, {"deleteLeavesMenuOpen", &x.deleteLeavesMenuOpen}})
            if (auto e = readAs(f, fw, name, *flag)) return e;
        if (auto e = readAs(f, fw, "deleteEntryTitle", x.deleteEntryTitle)) return e;
        // Looked for first because the field is optional: absent means no click at all, while 0
        // means the first row.
        if (f.contains("clickRowAsMenuOpens")) {
            int row = -1;
            if (auto e = readAs(f, fw, "clickRowAsMenuOpens", row)) return e;
            // Checked before the cast, which would turn -1 into a huge unsigned index. There is no
            // upper check here; markerListAction ignores an index beyond the rows.
            if (row < 0) return fw + ".clickRowAsMenuOpens: must be a row index (0 or more)";
            x.clickRowAsMenuOpens = static_cast<std::size_t>(row);
        }
    }
    // Replaces the whole interface state, so the check box, the editor and the shown count return
    // to their defaults as well.
    m.markerListUI = std::move(ui);
    return std::nullopt;
}

// Writes just what differs from the defaults: with pickIgnored alone set, the result is {"faults":
// {"pickIgnored": true}}, and with nothing to tell it is an empty optional. The check box, the
// editor's state and the frozen item count are not saved.
std::optional<nlohmann::ordered_json> dumpMarkerListScene(const Model& m) {
    const auto& ui = m.markerListUI;
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    if (ui.main && m.windows.markerList) o["main"] = true;
    nlohmann::ordered_json f = nlohmann::ordered_json::object();
    const auto& x = ui.faults;
    for (auto [name, flag] : {std::pair{"secondWindow", x.secondWindow}, {"duplicateOpenRow", x.duplicateOpenRow},
                              {"openIgnored", x.openIgnored}, {"commitIgnored", x.commitIgnored},
                              {"closeIgnored", x.closeIgnored}, {"pickIgnored", x.pickIgnored},
                              {"perturbOnOpen", x.perturbOnOpen}, {"deletesNextRow", x.deletesNextRow},
                              {"staleItemCount", x.staleItemCount}, {"deleteLeavesMenuOpen", x.deleteLeavesMenuOpen}})
        if (flag) f[name] = true;
    if (!x.deleteEntryTitle.empty()) f["deleteEntryTitle"] = x.deleteEntryTitle;
    // The value is cleared when the click is played, so a dump taken afterwards no longer contains
    // it.
    if (x.clickRowAsMenuOpens) f["clickRowAsMenuOpens"] = *x.clickRowAsMenuOpens;
    if (!f.empty()) o["faults"] = f;
    if (o.empty()) return std::nullopt;
    return o;
}

// --- Rendering ------------------------------------------------------------------------------

std::vector<MenuEntry> navigateMenuEntries(const Model& m) {
    const bool hasProject = m.project.open;
    // Both entries stay in the menu without a project, but disabled.
    std::vector<MenuEntry> entries{{"Open Marker List", hasProject}, {"Create Marker", hasProject}};
    // The duplicate's title differs only by a trailing space (its own element key); a reader that
    // trims titles sees two "Open Marker List" rows.
    if (m.markerListUI.faults.duplicateOpenRow) entries.insert(entries.begin() + 1, {"Open Marker List ", hasProject});
    return entries;
}

// --- Behaviour ------------------------------------------------------------------------------

void SimulatedLogicPro::Impl::openMarkerListWindow() {
    auto& ui = model.markerListUI;
    if (ui.faults.openIgnored) return;
    // Has to come before the flag is set below, since it applies to the change from closed to
    // open; opening a window that is already open does not move the scroll bar.
    if (!model.windows.markerList && ui.faults.perturbOnOpen) model.trackStacks.verticalScroll = 0.75;
    model.windows.markerList = true;
    ui.main = true; // the window opened comes to the front as main and focused window
}

void SimulatedLogicPro::Impl::closeMarkerListWindow() {
    auto& ui = model.markerListUI;
    model.windows.markerList = false;
    // Menu and editor are closed too, or they would reappear when the window is next opened. An
    // uncommitted draft is dropped, while the "Edit Marker" setting survives.
    model.ui.markerEditMenuOpen = false;
    ui.main = false;
    ui.editorOpen = false;
    ui.editorFocused = false;
}

// Removes the row elements from all three places that know them: the serial lookup, the tree and
// the key map. The window, table and buttons keep their elements.
void SimulatedLogicPro::Impl::renewMarkerRows() {
    for (auto it = elements.begin(); it != elements.end();) {
        if (startsWith(it->first, "markerlist/row/")) {
            // The serial is read from the map entry, so this must happen before the entry is
            // erased; erase then returns the next valid iterator.
            keysBySerial.erase(it->second.serial());
            tree().removeElement(it->second);
            it = elements.erase(it);
        } else {
            ++it;
        }
    }
}

std::optional<AXError> SimulatedLogicPro::Impl::markerEditingAction(const std::string& key, const std::string& action) {
    auto& ui = model.markerListUI;
    if (key == "markerlist") return AXError::success; // AXRaise: the window already shows
    if (key == "main" && action == "AXRaise") {
        ui.main = false; // raising the arrange window brings it in front of the Marker List
        return AXError::success;
    }
    if (key == "markerlist/editmarker") {
        ui.editMarker = !ui.editMarker;
        // Switching the box off closes the editor without committing its text.
        if (!ui.editMarker) ui.editorOpen = ui.editorFocused = false;
        return AXError::success;
    }
    if (key == "markerlist/marker/edit") {
        // Ends up pointing at the last selected marker, so it may be used only where count is 1;
        // with no selection it is null.
        Marker* selected = nullptr;
        int count = 0;
        for (auto& mk : model.markers)
            if (mk.selected) selected = &mk, ++count;
        if (ui.editorOpen) {
            // The second press commits the editor's text to the selected marker.
            if (!ui.faults.commitIgnored && count == 1 && !trim(ui.editorText).empty()) {
                // The target is the marker selected at this press. Blank text, or a selection of
                // none or several, skips the rename, but the editor closes all the same.
                selected->name = ui.editorText;
                model.project.dirty = true;
            }
            ui.editorOpen = ui.editorFocused = false;
            return AXError::success;
        }
        if (!ui.editMarker || count != 1) return AXError::success; // nothing to edit
        ui.editorOpen = true;
        // The editor opens unfocused, so AXFocused has to be written before typeIntoMarkerEditor
        // accepts text.
        ui.editorFocused = false;
        ui.editorText = selected->name;
        return AXError::success;
    }
    return std::nullopt;
}

std::optional<AXError> SimulatedLogicPro::Impl::markerEditingWrite(const std::string& key, const std::string& attribute,
                                                                   const AXValue& value) {
    auto& ui = model.markerListUI;
    // Writing false to the Marker List hands the main role back to the arrange window; writing
    // false to "main" succeeds and changes nothing.
    if ((key == "markerlist" || key == "main") && (attribute == "AXMain" || attribute == "AXFocused")) {
        auto on = value.boolean();
        if (!on) return AXError::illegalArgument;
        // Focus follows the main window: the two windows take turns.
        if (key == "markerlist") ui.main = *on;
        else if (*on) ui.main = false;
        return AXError::success;
    }
    if (key == "markerlist/editor" && attribute == "AXFocused") {
        auto on = value.boolean();
        if (!on) return AXError::illegalArgument;
        ui.editorFocused = *on;
        // Focusing the editor also brings its window to the front; removing the focus leaves the
        // window main.
        if (*on) ui.main = true;
        return AXError::success;
    }
    if (key == "markerlist/editor" && attribute == "AXValue") {
        auto text = value.string();
        if (!text) return AXError::illegalArgument;
        // Changes the draft alone, so the project is not marked dirty until a commit. Empty text
        // is accepted here and turned away at the commit.
        ui.editorText = *text;
        return AXError::success;
    }
    if (key == "tracks/vscroll" && attribute == "AXValue") {
        auto v = value.number();
        // Accepts 0 to 1, both ends included. NaN needs the isfinite test, since it would pass
        // both comparisons.
        if (!v || !std::isfinite(*v) || *v < 0 || *v > 1) return AXError::illegalArgument;
        model.trackStacks.verticalScroll = *v;
        return AXError::success;
    }
    return std::nullopt;
}

// --- Scripts --------------------------------------------------------------------------------

bool SimulatedLogicPro::chooseMenuItem(std::string_view bar, std::string_view item) {
    // False means that the application is not running or no project is open. True does not promise
    // that the command had an effect.
    std::lock_guard lock(impl_->mutex);
    if (!impl_->model.application.running || !impl_->model.project.open) return false;
    // System Events clicks the item as a press of its element, so a press fault holds here too.
    const std::string key = "menubar/" + std::string(bar) + "/menu/" + std::string(item);
    // A fault taken here ends the call before the command runs, and the caller still sees true.
    if (impl_->takeActionFault(key, "AXPress")) return true;
    impl_->menuCommand(std::string(bar), std::string(item));
    impl_->render();
    return true;
}

std::optional<std::string> SimulatedLogicPro::typeIntoMarkerEditor(const std::string& windowTitle,
                                                                   const std::string& text) {
    std::lock_guard lock(impl_->mutex);
    auto& m = impl_->model;
    auto& ui = m.markerListUI;
    // Built the same way as the AXTitle in renderMarkerList; the caller's title must match it
    // exactly, including the project name.
    const std::string title = m.project.name + " - " + impl_->label("Marker List");
    if (!m.application.running || !m.project.open || !m.windows.markerList || windowTitle != title)
        return std::string("Can\u2019t get window \"") + windowTitle + "\".";
    if (!ui.editorOpen || !ui.editorFocused) return std::string("marker editor is not focused");
    ui.editorText = text; // Command-A, then the keystrokes
    // The editor is known to be open here, so this is the second press and commits. Its result is
    // not looked at: with blank text or several markers selected the editor closes, no name
    // changes, and the caller still gets the empty optional that means success.
    impl_->markerEditingAction("markerlist/marker/edit", "AXPress");
    impl_->render();
    return std::nullopt;
}

} // namespace corvane::simlogic
