/*
 * Turns the model's markers into a tree of string-keyed nodes, and turns actions and writes on
 * those keys back into changes of the model. The key is the link between the two halves: rendering
 * builds "markerlist/row/2/name", and markerOfKey takes it apart again to find the marker.
 * Rendering reads the model without changing it, so a handler's effect shows at the next render.
 * Handlers try their own keys first and pass the rest to markerEditingAction or
 * markerEditingWrite. Code that adds or removes markers has to call renewMarkerRows, because row
 * keys carry the index and not the marker's identity.
 */
#include "SimulatedLogic/SimulatedLogicProInternal.hpp"
#include "SimulatedLogic/ViewBuilder.hpp"

#include <algorithm>

// The markers and the Marker List window: its table of rows (position and name), the item count,
// its Edit menu, the marker group with its editor, and Create Marker. Rows are rendered by index:
// a change of the rows (a marker created or deleted) gives every row a new element, so an element
// held from before reads invalid.

namespace corvane::simlogic {

using platform::AXError;
using platform::AXValue;

// --- Rendering ------------------------------------------------------------------------------

void renderMarkerList(ViewBuilder& b, const Model& m, const std::string& key) {
    // Only the first window answers to actions; a second one (a fault) is a look-alike of it.
    const bool first = key == "markerlist";
    const auto& ui = m.markerListUI;
    NodeSpec& w = b.add(key, "AXWindow", rect(200, 200, 600, 400));
    w.attributes["AXTitle"] = AXValue(m.project.name + " - " + b.L("Marker List"));
    w.attributes["AXSubrole"] = AXValue("AXStandardWindow");
    w.attributes["AXMain"] = AXValue(first && ui.main);
    w.attributes["AXFocused"] = AXValue(first && ui.main);
    w.attributes["AXModal"] = AXValue(false);
    w.attributes["AXMinimized"] = AXValue(false);
    w.attributes["AXDocument"] = m.project.path.empty() ? AXValue() : AXValue(fileURL(m.project.path));
    w.elementRefs["AXCloseButton"] = key + "/close";
    w.actions = {"AXRaise"};
    w.settable = {"AXMain", "AXFocused"};
    b.child("app", key);
    NodeSpec& close = b.add(key + "/close", "AXButton", rect(208, 206, 14, 14));
    close.attributes["AXSubrole"] = AXValue("AXCloseButton");
    close.actions = {"AXPress"};
    b.child(key, key + "/close");
    NodeSpec& edit = b.add(key + "/edit", "AXMenuButton", rect(210, 230, 60, 20));
    edit.attributes["AXTitle"] = AXValue(b.L("Edit"));
    edit.attributes["AXDescription"] = AXValue(b.L("Edit"));
    edit.actions = {"AXPress", "AXShowMenu"};
    b.child(key, key + "/edit");
    // The open flag is a single one in the model, so the menu hangs under the first window alone
    // even when a second is drawn.
    if (first && m.ui.markerEditMenuOpen) {
        bool anySelected = false;
        for (const auto& mk : m.markers) anySelected = anySelected || mk.selected;
        // The title also becomes the last part of the entry's key. markerListAction compares that
        // key with ".../menu/Delete", so a substituted title yields an entry that closes the menu
        // and deletes nothing.
        const std::string entry = ui.faults.deleteEntryTitle.empty() ? "Delete" : ui.faults.deleteEntryTitle;
        addMenu(b, key + "/edit", key + "/edit/menu", {{"Create Marker", true}, {entry, anySelected}}, 210, 250);
        // AXPick is appended after addMenu has made the entries; markerListAction treats it the
        // same as AXPress.
        b.node(key + "/edit/menu/" + entry).actions.push_back("AXPick");
        b.node(key + "/edit/menu/Create Marker").actions.push_back("AXPick");
    }
    NodeSpec& count = b.add(key + "/count", "AXStaticText", rect(280, 230, 120, 20));
    count.attributes["AXDescription"] = AXValue(b.L("Number of Items"));
    // shownItemCount, once set, overrides the real size: with 3 markers and one deleted under
    // staleItemCount, the text still says 3 while two rows are drawn.
    const std::size_t shownCount = ui.shownItemCount.value_or(m.markers.size());
    // Just the number 1 takes the singular, so an empty list reads "0 Markers" before translation.
    count.attributes["AXValue"] = AXValue(std::to_string(shownCount) + " " + b.L(shownCount == 1 ? "Marker" : "Markers"));
    b.child(key, key + "/count");
    checkBox(b, key, key + "/editmarker", "Edit Marker", ui.editMarker, rect(420, 230, 100, 20));
    b.add(key + "/scroll", "AXScrollArea", rect(200, 260, 600, 290));
    b.child(key, key + "/scroll");
    NodeSpec& table = b.add(key + "/table", "AXTable", rect(200, 260, 600, 290));
    table.settable = {"AXSelectedRows"};
    b.child(key + "/scroll", key + "/table");
    std::vector<std::string> rows, selectedRows;
    for (std::size_t i = 0; i < m.markers.size(); ++i) {
        const Marker& mk = m.markers[i];
        const std::string rk = key + "/row/" + std::to_string(i);
        // Rows are 20 high and start at the table's top edge: index 2 lies at 260 + 40 = 300.
        // Nothing is clipped or scrolled, so index 15 lies at 560, below the table's bottom edge
        // of 550.
        const double y = 260 + 20.0 * static_cast<double>(i);
        NodeSpec& row = b.add(rk, "AXRow", rect(200, y, 600, 20));
        row.attributes["AXSelected"] = AXValue(mk.selected);
        row.settable = {"AXSelected"};
        b.child(key + "/table", rk);
        rows.push_back(rk);
        if (mk.selected) selectedRows.push_back(rk);
        b.add(rk + "/cell/0", "AXCell", rect(200, y, 30, 20));
        b.child(rk, rk + "/cell/0");
        b.add(rk + "/cell/1", "AXCell", rect(230, y, 150, 20));
        b.child(rk, rk + "/cell/1");
        NodeSpec& pos = b.add(rk + "/position", "AXStaticText", rect(230, y, 150, 20));
        std::string shown = mk.position;
        for (auto& c : shown)
            if (c == '.') c = ' ';
        pos.attributes["AXValue"] = AXValue(shown);
        b.child(rk + "/cell/1", rk + "/position");
        b.add(rk + "/cell/2", "AXCell", rect(380, y, 420, 20));
        b.child(rk, rk + "/cell/2");
        NodeSpec& name = b.add(rk + "/name", "AXTextField", rect(380, y, 420, 20));
        // focusedField holds a complete key, so one name field at most shows the edit buffer; the
        // marker keeps its old name until the field is committed.
        const bool editing = m.ui.focusedField == rk + "/name";
        name.attributes["AXValue"] = AXValue(editing ? m.ui.editBuffer : mk.name);
        name.attributes["AXFocused"] = AXValue(editing);
        name.settable = {"AXValue", "AXFocused"};
        b.child(rk + "/cell/2", rk + "/name");
    }
    // Set after the loop, when both lists are complete. They hold node keys in row order, and with
    // no selection the second one is an empty list.
    b.node(key + "/table").elementListRefs["AXRows"] = rows;
    b.node(key + "/table").elementListRefs["AXSelectedRows"] = selectedRows;
    // The marker group: the Edit button that opens and commits the text editor, and the editor.
    NodeSpec& group = b.add(key + "/marker", "AXGroup", rect(200, 555, 600, 40));
    group.attributes["AXDescription"] = AXValue(b.L("marker"));
    b.child(key, key + "/marker");
    // The button is drawn whatever the check box says; markerEditingAction decides whether a press
    // opens anything.
    button(b, key + "/marker", key + "/marker/edit", "Edit", rect(210, 565, 50, 20));
    if (first && ui.editorOpen) {
        b.add(key + "/marker/scroll", "AXScrollArea", rect(270, 560, 520, 30));
        b.child(key + "/marker", key + "/marker/scroll");
        NodeSpec& editor = b.add(key + "/editor", "AXTextArea", rect(270, 560, 520, 30));
        // This is the draft, not the marker's name; the two can differ until the Edit button is
        // pressed again.
        editor.attributes["AXValue"] = AXValue(ui.editorText);
        editor.attributes["AXFocused"] = AXValue(ui.editorFocused);
        editor.settable = {"AXValue", "AXFocused"};
        b.child(key + "/marker/scroll", key + "/editor");
    }
}

// Amends nodes drawn earlier, so "main" and "tracks/vscroll" must have been added before this
// runs; comparing the returned node's key skips the change when it is not the node asked for. Keys
// of the windows drawn here are appended to the caller's list, the real window ahead of its
// look-alike.
void renderMarkerLists(ViewBuilder& b, const Model& m, std::vector<std::string>& windows) {
    // The main window's scroll bar takes value writes (a restoration writes it back).
    NodeSpec& scroll = b.node("tracks/vscroll");
    if (scroll.key == "tracks/vscroll") scroll.settable.push_back("AXValue");
    NodeSpec& main = b.node("main");
    if (main.key == "main") {
        // Derived from the same state as the list's own flag, so raising one window needs no
        // second update for the other.
        main.attributes["AXMain"] = AXValue(!markerListIsMain(m));
        main.settable.push_back("AXMain");
        main.settable.push_back("AXFocused");
    }
    if (!m.windows.markerList) return;
    renderMarkerList(b, m, "markerlist");
    windows.push_back("markerlist");
    if (m.markerListUI.faults.secondWindow) {
        renderMarkerList(b, m, "markerlist2");
        windows.push_back("markerlist2");
    }
}

// The main flag alone is not enough: a scene may set it while the list is closed, and it counts
// for nothing without an open project and window.
bool markerListIsMain(const Model& m) { return m.project.open && m.windows.markerList && m.markerListUI.main; }

// Gives the editor's key just when it is both open and focused. It does not ask whether the list
// is the main window; markerListIsMain answers that.
std::string markerListFocusKey(const Model& m) {
    return m.markerListUI.editorOpen && m.markerListUI.editorFocused ? "markerlist/editor" : "markerlist";
}

// --- Behaviour ------------------------------------------------------------------------------

Marker* SimulatedLogicPro::Impl::markerOfKey(const std::string& key, std::string* rest) {
    // The slash after "markerlist" matters: "markerlist2/row/0" does not match, so rows of the
    // look-alike window resolve to no marker.
    if (!startsWith(key, "markerlist/row/")) return nullptr;
    // 15 is the length of "markerlist/row/" and has to change with that prefix.
    std::string tail = key.substr(15);
    auto slash = tail.find('/');
    std::size_t index = std::strtoull(tail.substr(0, slash).c_str(), nullptr, 10);
    // "markerlist/row/2/name" gives index 2 and rest "name"; "markerlist/row/2" gives an empty
    // rest, which is how callers tell the row from its parts.
    if (rest) *rest = slash == std::string::npos ? "" : tail.substr(slash + 1);
    // The pointer leads into the vector and must not be kept across an insertion or deletion of
    // markers.
    return index < model.markers.size() ? &model.markers[index] : nullptr;
}

void SimulatedLogicPro::Impl::createMarker() {
    BarPosition p = barPositionAt(currentTicks(), model.project.signature);
    Marker m;
    m.position = std::to_string(p.bar) + ".1.1.1";
    // The new marker becomes the Marker List's sole selection.
    for (auto& x : model.markers) x.selected = false;
    m.selected = true;
    // Finds the lowest free number: with "Marker 1" and "Marker 3" present, the new one is "Marker
    // 2". The search ends because n markers can occupy at most n numbers.
    int n = 1;
    for (;; ++n) {
        bool used = false;
        for (const auto& x : model.markers) used = used || x.name == "Marker " + std::to_string(n);
        if (!used) break;
    }
    m.name = "Marker " + std::to_string(n);
    auto pos = std::find_if(model.markers.begin(), model.markers.end(), [&](const Marker& x) {
        return ticksOf(x.position, model.project.signature) > ticksOf(m.position, model.project.signature);
    });
    model.markers.insert(pos, std::move(m));
    model.project.dirty = true;
    // The insertion shifts the index of later markers, so without this an element held for row 2
    // would quietly stand for another marker.
    renewMarkerRows();
}

// An empty optional means that no handler here or in markerEditingAction knows the key; success
// means it was handled, even if nothing changed.
std::optional<AXError> SimulatedLogicPro::Impl::markerListAction(const std::string& key, const std::string& action) {
    if (key == "markerlist/close") {
        if (model.markerListUI.faults.closeIgnored) return AXError::success;
        closeMarkerListWindow();
        return AXError::success;
    }
    if (key == "markerlist/edit") {
        // Another hand's click on a row is handled first; the menu then opens over the new selection.
        auto& click = model.markerListUI.faults.clickRowAsMenuOpens;
        if (click) {
            // An index past the last row leaves the selection as it was, yet the click is still
            // used up below, so it happens once.
            if (*click < model.markers.size())
                for (std::size_t i = 0; i < model.markers.size(); ++i) model.markers[i].selected = i == *click;
            click.reset();
        }
        model.ui.markerEditMenuOpen = true;
        return AXError::success;
    }
    if (startsWith(key, "markerlist/edit/menu")) {
        const bool choose = action == "AXPress" || action == "AXPick";
        auto& ui = model.markerListUI;
        const bool deletes = key == "markerlist/edit/menu/Delete" && choose;
        // Any action on the menu or an entry closes it; a chosen Delete under deleteLeavesMenuOpen
        // is the one exception.
        model.ui.markerEditMenuOpen = deletes && ui.faults.deleteLeavesMenuOpen;
        if (deletes && !ui.faults.pickIgnored) {
            // Must be taken before the deletion, while the size is still the old one. Later
            // deletions keep the first number.
            if (ui.faults.staleItemCount && !ui.shownItemCount) ui.shownItemCount = model.markers.size();
            // Marks first and removes afterwards, so the indexes stay those of the unchanged list.
            // With deletesNextRow the row after the selected one goes, wrapping round: of 3 rows
            // with row 2 selected, (2 + 1) % 3 removes row 0.
            std::vector<bool> doomed(model.markers.size(), false);
            for (std::size_t i = 0; i < model.markers.size(); ++i)
                if (model.markers[i].selected)
                    doomed[ui.faults.deletesNextRow ? (i + 1) % model.markers.size() : i] = true;
            std::vector<Marker> kept;
            for (std::size_t i = 0; i < model.markers.size(); ++i)
                if (!doomed[i]) kept.push_back(model.markers[i]);
            model.markers = std::move(kept);
            model.project.dirty = true;
            renewMarkerRows();
        }
        if (key == "markerlist/edit/menu/Create Marker" && choose) createMarker();
        return AXError::success;
    }
    return markerEditingAction(key, action);
}

std::optional<AXError> SimulatedLogicPro::Impl::markerListWrite(const std::string& key, const std::string& attribute,
                                                                const AXValue& value) {
    if (key == "markerlist/table" && attribute == "AXSelectedRows") {
        auto list = value.elementArray();
        if (!list) return AXError::illegalArgument;
        // Selection changes after the whole list has been checked, so one bad element leaves it
        // untouched. An element given twice counts once.
        std::set<const Marker*> chosen;
        for (const auto& e : *list) {
            // Elements dropped by renewMarkerRows have no serial here any more and are refused, as
            // are cells and name fields, whose rest is not empty.
            auto k = keysBySerial.find(e.serial());
            std::string r;
            Marker* m = k == keysBySerial.end() ? nullptr : markerOfKey(k->second, &r);
            if (!m || !r.empty()) return AXError::illegalArgument;
            chosen.insert(m);
        }
        // An empty list clears the selection. Unlike a write to AXSelected, this path can select
        // several rows.
        for (auto& m : model.markers) m.selected = chosen.contains(&m);
        return AXError::success;
    }
    std::string rest;
    if (Marker* m = markerOfKey(key, &rest)) {
        if (rest.empty() && attribute == "AXSelected") {
            auto on = value.boolean();
            if (!on) return AXError::illegalArgument;
            // A single-selection table: selecting a row deselects the others.
            if (*on)
                for (auto& other : model.markers) other.selected = false;
            // Comes after the others are cleared, since that loop clears this marker too. Writing
            // false deselects this row alone.
            m->selected = *on;
            return AXError::success;
        }
        if (rest == "name" && attribute == "AXValue") {
            auto text = value.string();
            // Blank text is refused, but accepted text is stored untrimmed, with any outer spaces.
            if (!text || trim(*text).empty()) return AXError::illegalArgument;
            m->name = *text;
            model.project.dirty = true;
            return AXError::success;
        }
        if (rest == "name" && attribute == "AXFocused") {
            auto on = value.boolean();
            if (!on) return AXError::illegalArgument;
            // Editing starts from the present name. Taking focus away commits only if this field
            // holds it, so a write to another row's field cannot end the edit.
            if (*on) focusField(key, m->name);
            else if (model.ui.focusedField == key) commitField();
            return AXError::success;
        }
    }
    return markerEditingWrite(key, attribute, value);
}

// An open Edit menu takes every key; Escape closes it.
bool SimulatedLogicPro::Impl::markerMenuTakesKey(const platform::KeyboardEvent& k) {
    if (!model.ui.markerEditMenuOpen) return false;
    if (k.virtualKey == platform::keycode::escape) model.ui.markerEditMenuOpen = false;
    return true;
}

} // namespace corvane::simlogic
