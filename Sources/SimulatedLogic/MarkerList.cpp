#include "SimulatedLogic/SimulatedLogicProInternal.hpp"
#include "SimulatedLogic/ViewBuilder.hpp"

#include <algorithm>

// The markers and the Marker List window: its table of rows (position and name), the item count,
// its Edit menu, and Create Marker.

namespace corvane::simlogic {

using platform::AXError;
using platform::AXValue;

// --- Rendering ------------------------------------------------------------------------------

void renderMarkerList(ViewBuilder& b, const Model& m) {
    const std::string key = "markerlist";
    NodeSpec& w = b.add(key, "AXWindow", rect(200, 200, 600, 400));
    w.attributes["AXTitle"] = AXValue(m.project.name + " - " + b.L("Marker List"));
    w.attributes["AXSubrole"] = AXValue("AXStandardWindow");
    w.attributes["AXMain"] = AXValue(false);
    w.attributes["AXModal"] = AXValue(false);
    w.attributes["AXMinimized"] = AXValue(false);
    w.attributes["AXDocument"] = m.project.path.empty() ? AXValue() : AXValue(fileURL(m.project.path));
    w.elementRefs["AXCloseButton"] = key + "/close";
    w.actions = {"AXRaise"};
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
    if (m.ui.markerEditMenuOpen) {
        bool anySelected = false;
        for (const auto& mk : m.markers) anySelected = anySelected || mk.selected;
        addMenu(b, key + "/edit", key + "/edit/menu", {{"Delete", anySelected}}, 210, 250);
    }
    NodeSpec& count = b.add(key + "/count", "AXStaticText", rect(280, 230, 120, 20));
    count.attributes["AXDescription"] = AXValue(b.L("Number of Items"));
    count.attributes["AXValue"] =
        AXValue(std::to_string(m.markers.size()) + " " + b.L(m.markers.size() == 1 ? "Marker" : "Markers"));
    b.child(key, key + "/count");
    b.add(key + "/scroll", "AXScrollArea", rect(200, 260, 600, 340));
    b.child(key, key + "/scroll");
    NodeSpec& table = b.add(key + "/table", "AXTable", rect(200, 260, 600, 340));
    table.settable = {"AXSelectedRows"};
    b.child(key + "/scroll", key + "/table");
    std::vector<std::string> rows, selectedRows;
    for (std::size_t i = 0; i < m.markers.size(); ++i) {
        const Marker& mk = m.markers[i];
        const std::string rk = key + "/row/" + std::to_string(i);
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
        const bool editing = m.ui.focusedField == rk + "/name";
        name.attributes["AXValue"] = AXValue(editing ? m.ui.editBuffer : mk.name);
        name.attributes["AXFocused"] = AXValue(editing);
        name.settable = {"AXValue", "AXFocused"};
        b.child(rk + "/cell/2", rk + "/name");
    }
    b.node(key + "/table").elementListRefs["AXRows"] = rows;
    b.node(key + "/table").elementListRefs["AXSelectedRows"] = selectedRows;
}

// --- Behaviour ------------------------------------------------------------------------------

Marker* SimulatedLogicPro::Impl::markerOfKey(const std::string& key, std::string* rest) {
    if (!startsWith(key, "markerlist/row/")) return nullptr;
    std::string tail = key.substr(15);
    auto slash = tail.find('/');
    std::size_t index = std::strtoull(tail.substr(0, slash).c_str(), nullptr, 10);
    if (rest) *rest = slash == std::string::npos ? "" : tail.substr(slash + 1);
    return index < model.markers.size() ? &model.markers[index] : nullptr;
}

void SimulatedLogicPro::Impl::createMarker() {
    BarPosition p = barPositionAt(currentTicks(), model.project.signature);
    Marker m;
    m.position = std::to_string(p.bar) + ".1.1.1";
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
}

std::optional<AXError> SimulatedLogicPro::Impl::markerListAction(const std::string& key, const std::string& action) {
    if (key == "markerlist/close") {
        model.windows.markerList = false;
        model.ui.markerEditMenuOpen = false;
        return AXError::success;
    }
    if (key == "markerlist/edit") {
        model.ui.markerEditMenuOpen = true;
        return AXError::success;
    }
    if (startsWith(key, "markerlist/edit/menu")) {
        model.ui.markerEditMenuOpen = false;
        if (key == "markerlist/edit/menu/Delete" && action == "AXPress") {
            std::erase_if(model.markers, [](const Marker& m) { return m.selected; });
            model.project.dirty = true;
        }
        return AXError::success;
    }
    return std::nullopt;
}

std::optional<AXError> SimulatedLogicPro::Impl::markerListWrite(const std::string& key, const std::string& attribute,
                                                                const AXValue& value) {
    if (key == "markerlist/table" && attribute == "AXSelectedRows") {
        auto list = value.elementArray();
        if (!list) return AXError::illegalArgument;
        std::set<const Marker*> chosen;
        for (const auto& e : *list) {
            auto k = keysBySerial.find(e.serial());
            std::string r;
            Marker* m = k == keysBySerial.end() ? nullptr : markerOfKey(k->second, &r);
            if (!m || !r.empty()) return AXError::illegalArgument;
            chosen.insert(m);
        }
        for (auto& m : model.markers) m.selected = chosen.contains(&m);
        return AXError::success;
    }
    std::string rest;
    if (Marker* m = markerOfKey(key, &rest)) {
        if (rest.empty() && attribute == "AXSelected") {
            auto on = value.boolean();
            if (!on) return AXError::illegalArgument;
            m->selected = *on;
            return AXError::success;
        }
        if (rest == "name" && attribute == "AXValue") {
            auto text = value.string();
            if (!text || trim(*text).empty()) return AXError::illegalArgument;
            m->name = *text;
            model.project.dirty = true;
            return AXError::success;
        }
        if (rest == "name" && attribute == "AXFocused") {
            auto on = value.boolean();
            if (!on) return AXError::illegalArgument;
            if (*on) focusField(key, m->name);
            else if (model.ui.focusedField == key) commitField();
            return AXError::success;
        }
    }
    return std::nullopt;
}

// An open Edit menu takes every key; Escape closes it.
bool SimulatedLogicPro::Impl::markerMenuTakesKey(const platform::KeyboardEvent& k) {
    if (!model.ui.markerEditMenuOpen) return false;
    if (k.virtualKey == platform::keycode::escape) model.ui.markerEditMenuOpen = false;
    return true;
}

} // namespace corvane::simlogic
