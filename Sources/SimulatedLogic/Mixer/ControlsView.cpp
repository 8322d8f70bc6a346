/*
 * Draws a plug-in editor's view switcher and its Controls table, and applies the presses made on
 * them. The state lives in the model's mixer.controlsView, held by insert (track and slot index)
 * rather than by window, while controlsRowsOf supplies the fixed rows and their starting values.
 * renderControlsView writes keys that controlsViewAction and controlsViewValue parse again, so the
 * key format must change on both sides together. A delayed switch is only noted by
 * controlsViewAction; controlsViewDue must be called with the time for it to take effect.
 */
#include "SimulatedLogic/SimulatedLogicProInternal.hpp"
#include "SimulatedLogic/ViewBuilder.hpp"

#include "SimulatedLogic/Mixer/ControlsView.hpp"
#include "SimulatedLogic/Mixer/MixerSlots.hpp"

#include <cmath>
#include <cstdio>

// A plug-in editor window's View menu button (described "View", titled with the view it shows) opens
// a menu scoped below it with the items "Editor" and "Controls"; AXPick on an item switches the
// window's content. The Controls view is one AXTable of AXRows, each with one AXCell holding the
// row's AXStaticText label and its control: a checkbox; two AXSliders and an AXValueIndicator with
// equal values and one value description (the second slider nested in a group, as Logic Pro draws
// a slider's track); two titled AXRadioButtons; or an AXPopUpButton. Labels as the stock plug-in
// catalogue records them. The table's controls are keyed below the strip, so that their presses
// and live values reach this file through the strip's slot dispatch.

namespace corvane::simlogic {

using platform::AXError;
using platform::AXValue;
using Kind = ControlsRowModel::Kind;

namespace {

// The initialisers in these helpers are positional and follow the field order of ControlsRowModel:
// label, kind, value, unit, off title, on title, choices. A field added in the middle would shift
// them.
ControlsRowModel slider(std::string label, double value, std::string unit) {
    return {std::move(label), Kind::slider, value, std::move(unit), {}, {}, {}};
}
ControlsRowModel checkbox(std::string label, bool on) { return {std::move(label), Kind::checkbox, on ? 1.0 : 0.0, {}, {}, {}, {}}; }
// The off title comes first; true selects the second button, so "Unit:" with true starts on
// "Samples".
ControlsRowModel radio(std::string label, std::string off, std::string on, bool value) {
    return {std::move(label), Kind::radio, value ? 1.0 : 0.0, {}, std::move(off), std::move(on), {}};
}
ControlsRowModel popup(std::string label, std::vector<std::string> choices, int index) {
    return {std::move(label), Kind::popup, static_cast<double>(index), {}, {}, {}, std::move(choices)};
}
// No unit is stored, since displayOf writes the word itself for this kind.
ControlsRowModel samples(std::string label, double value) { return {std::move(label), Kind::samples, value, {}, {}, {}, {}}; }

// A samples row of 35 reads "35 samples", and a slider of 40 with unit "dB" reads "40 dB". %g
// drops trailing zeros, and snprintf cuts a text longer than the buffer.
std::string displayOf(const ControlsRowModel& row, double value) {
    char text[64];
    if (row.kind == Kind::samples) std::snprintf(text, sizeof text, "%.0f samples", value);
    else std::snprintf(text, sizeof text, "%g %s", value, row.unit.c_str());
    return text;
}

// Translates a window's id into the insert it edits, which is the key of the view state. Nothing
// comes back when no open editor has that id.
std::optional<InsertKey> insertOfEditor(const Model& m, std::uint64_t editorId) {
    for (const auto& e : m.mixer.editors)
        if (e.id == editorId) return InsertKey{e.track, e.insert};
    return std::nullopt;
}

// Null when the track has no slots or the index is negative or past its inserts. The pointer
// refers into the model's own list, so it must not be kept across a change of the inserts.
const SimPlugin* pluginAt(const Model& m, const InsertKey& at) {
    auto it = m.mixer.slots.find(at.first);
    if (it == m.mixer.slots.end() || at.second < 0 || at.second >= static_cast<int>(it->second.inserts.size()))
        return nullptr;
    return &it->second.inserts[static_cast<std::size_t>(at.second)];
}

// Pressed controls leave an override under the row's label, and a row without one keeps its
// starting value. Labels must therefore be unique within a plug-in, or two rows would share one
// value.
double valueOf(const Model& m, const InsertKey& at, const ControlsRowModel& row) {
    auto values = m.mixer.controlsView.values.find(at);
    if (values != m.mixer.controlsView.values.end())
        if (auto v = values->second.find(row.label); v != values->second.end()) return v->second;
    return row.value;
}

// "mixer/strip/<track>/controlsview/<insert>/row/<i>[/...]": the insert and the row index.
bool parseRowKey(const std::string& rest, int& insert, int& row, std::string& what) {
    // For "controlsview/2/row/5/radio/1" the results are insert 2, row 5 and what "radio/1". The
    // outputs may be partly written when false is returned, so read them only after true.
    if (!startsWith(rest, "controlsview/")) return false;
    std::string tail = rest.substr(13);
    auto slash = tail.find('/');
    if (slash == std::string::npos) return false;
    // atoi turns text without a leading number into 0, so callers check the range but cannot
    // detect a malformed number.
    insert = std::atoi(tail.substr(0, slash).c_str());
    tail = tail.substr(slash + 1);
    if (!startsWith(tail, "row/")) return false;
    tail = tail.substr(4);
    slash = tail.find('/');
    // With no further slash, npos makes substr take the whole tail, and what is left empty: the
    // key names the row itself.
    row = std::atoi(tail.substr(0, slash).c_str());
    what = slash == std::string::npos ? std::string() : tail.substr(slash + 1);
    return true;
}

// "pluginwindow/7/view/menu/controls" yields 7 and sets rest to "view/menu/controls". rest is left
// untouched when nothing is returned.
std::optional<std::uint64_t> editorIdOf(const std::string& key, std::string& rest) {
    if (!startsWith(key, "pluginwindow/")) return std::nullopt;
    std::string tail = key.substr(13);
    auto slash = tail.find('/');
    if (slash == std::string::npos) return std::nullopt;
    rest = tail.substr(slash + 1);
    return std::strtoull(tail.substr(0, slash).c_str(), nullptr, 10);
}

void renderRow(ViewBuilder& b, const Model& m, const InsertKey& at, const ControlsRowModel& row, const std::string& table,
               const std::string& key, double x, double y) {
    NodeSpec& r = b.add(key, "AXRow", rect(x, y, 380, 20));
    (void)r;
    b.child(table, key);
    NodeSpec& cell = b.add(key + "/cell", "AXCell", rect(x, y, 380, 20));
    (void)cell;
    b.child(key, key + "/cell");
    NodeSpec& label = b.add(key + "/label", "AXStaticText", rect(x, y, 120, 20));
    label.attributes["AXValue"] = AXValue(row.label);
    b.child(key + "/cell", key + "/label");
    const double value = valueOf(m, at, row);
    const auto& cv = m.mixer.controlsView;
    switch (row.kind) {
    case Kind::checkbox: {
        NodeSpec& c = b.add(key + "/control", "AXCheckBox", rect(x + 130, y, 20, 20));
        // 2 is the accessibility value of a mixed checkbox. The mark is held per insert, so every
        // checkbox of that insert reads as mixed, whatever its stored value.
        c.attributes["AXValue"] = cv.mixed.contains(at) ? AXValue(2) : AXValue(value != 0 ? 1 : 0);
        c.actions = {"AXPress"};
        b.child(key + "/cell", key + "/control");
        break;
    }
    case Kind::slider:
    case Kind::samples: {
        const bool moving = cv.faults.movingRows.contains(row.label);
        NodeSpec& s = b.add(key + "/control", "AXSlider", rect(x + 130, y, 200, 20));
        // A dynamic attribute has no stored value; it is answered by controlsViewValue at each
        // read. The indicator and the nested slider keep the plain value, so on a moving row they
        // stop agreeing with this slider.
        if (moving) s.dynamic.push_back("AXValue");
        else s.attributes["AXValue"] = AXValue(value);
        s.attributes["AXValueDescription"] = AXValue(displayOf(row, value));
        b.child(key + "/cell", key + "/control");
        NodeSpec& indicator = b.add(key + "/control/indicator", "AXValueIndicator", rect(x + 130, y, 10, 20));
        indicator.attributes["AXValue"] = AXValue(value);
        b.child(key + "/control", key + "/control/indicator");
        NodeSpec& track = b.add(key + "/track", "AXGroup", rect(x + 130, y, 200, 20));
        (void)track;
        b.child(key + "/cell", key + "/track");
        NodeSpec& raw = b.add(key + "/track/slider", "AXSlider", rect(x + 130, y, 200, 20));
        raw.attributes["AXValue"] = AXValue(value);
        b.child(key + "/track", key + "/track/slider");
        break;
    }
    case Kind::radio: {
        int i = 0;
        for (const auto* title : {&row.offTitle, &row.onTitle}) {
            const std::string k = key + "/radio/" + std::to_string(i);
            NodeSpec& rb = b.add(k, "AXRadioButton", rect(x + 130 + 60 * i, y, 60, 20));
            rb.attributes["AXTitle"] = AXValue(*title);
            // The button is on when its index agrees with the value: for value 0 button 0 reads 1
            // and button 1 reads 0, and a nonzero value swaps them.
            rb.attributes["AXValue"] = AXValue((i == 1) == (value != 0) ? 1 : 0);
            rb.actions = {"AXPress"};
            b.child(key + "/cell", k);
            ++i;
        }
        break;
    }
    case Kind::popup: {
        NodeSpec& p = b.add(key + "/control", "AXPopUpButton", rect(x + 130, y, 120, 20));
        // A negative value is raised to 0 first, because converting a negative double to an
        // unsigned type is undefined. An index past the choices shows an empty text.
        const auto index = static_cast<std::size_t>(std::max(0.0, value));
        p.attributes["AXValue"] = AXValue(index < row.choices.size() ? row.choices[index] : std::string());
        p.actions = {"AXPress"};
        b.child(key + "/cell", key + "/control");
        break;
    }
    }
}

// Copy 0 gives "/menu" and copy 2 gives "/menu2". Both contain "/menu", which is how
// controlsViewAction tells an item from the switcher button.
void renderMenu(ViewBuilder& b, const Model& m, const std::string& switcher, int copy) {
    const std::string menu = switcher + "/menu" + (copy ? std::to_string(copy) : std::string());
    NodeSpec& n = b.add(menu, "AXMenu", rect(0, 0, 100, 40));
    (void)n;
    b.child(switcher, menu);
    for (const char* item : {"Editor", "Controls"}) {
        // The key ending stays English while the title is translated; controlsViewAction decides
        // by this ending.
        const std::string k = menu + "/" + (std::string(item) == "Editor" ? "editor" : "controls");
        NodeSpec& i = b.add(k, "AXMenuItem", rect(0, 0, 100, 20));
        i.attributes["AXTitle"] = AXValue(b.L(item));
        i.attributes["AXEnabled"] = AXValue(!m.mixer.controlsView.faults.itemsDisabled);
        i.actions = {"AXPick", "AXPress"};
        b.child(menu, k);
    }
}

} // namespace

// A row's position in the result is the index in its key, so the order must be the same at drawing
// and at pressing. The rows are rebuilt on each call and carry starting values only; the current
// ones come from valueOf.
std::vector<ControlsRowModel> controlsRowsOf(const std::string& name) {
    if (name == "Gain")
        return {slider("Gain:", 959, "dB"), radio("Phase Left:", "Norm", "Inv", false),
                radio("Phase Right:", "Norm", "Inv", false), radio("Swap L/R:", "Norm", "Swap", false),
                radio("Make Mono:", "Stereo", "Mono", false)};
    if (name == "Compressor")
        return {slider("Threshold", 40, "dB"), checkbox("Limiter On", false), checkbox("Auto Release", true),
                slider("Gain", 48, "dB"), slider("Ratio", 20, ": 1"),
                popup("Circuit Type", {"Platinum Digital", "Studio VCA", "Studio FET"}, 0)};
    if (name == "Noise Gate") {
        std::vector<ControlsRowModel> rows;
        for (auto [label, unit] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"Threshold:", "dB"}, {"Hysteresis:", "dB"}, {"Reduction:", "dB"}, {"Attack:", "ms"},
                 {"Hold:", "ms"}, {"Release:", "ms"}, {"High Cutoff:", "Hz"}, {"Low Cutoff:", "Hz"},
                 {"Lookahead:", "ms"}})
            rows.push_back(slider(label, 10, unit));
        rows.push_back(popup("Characteristics:", {"Bandpass", "Band Reject"}, 1));
        return rows;
    }
    if (name == "Sample Delay")
        return {radio("Unit:", "ms", "Samples", true), samples("Left Delay:", 1), samples("Right Delay:", 0),
                samples("Delay:", 35)};
    if (name == "Channel EQ") {
        std::vector<ControlsRowModel> rows;
        const std::vector<std::string> slopes = {"6 dB/Oct", "12 dB/Oct", "18 dB/Oct", "24 dB/Oct", "48 dB/Oct"};
        for (const char* band : {"Low Cut", "Low Shelf", "Peak 1", "Peak 2", "Peak 3", "Peak 4", "High Shelf", "High Cut"}) {
            const std::string b = band;
            // The two cut bands have a slope pop-up where the others have a gain slider, and they
            // start switched off. Each band thus takes four rows: "Peak 1", the third band, starts
            // at index 8, and its gain is row 9.
            const bool cut = b == "Low Cut" || b == "High Cut";
            rows.push_back(slider(b + " Frequency", 240, "Hz"));
            if (cut) rows.push_back(popup(b + " Slope", slopes, 1));
            else rows.push_back(slider(b + " Gain", 240, "dB"));
            rows.push_back(slider(b + " Q-Factor", 50, ""));
            rows.push_back(checkbox(b + " On/Off", !cut));
        }
        return rows;
    }
    // An unknown plug-in has no rows, so its Controls view is an empty table and a press on a row
    // key there is refused.
    return {};
}

void renderControlsView(ViewBuilder& b, const Model& m, const SimEditorWindow& editor, const SimPlugin& plugin,
                        const std::string& window, double x, double y) {
    const auto& cv = m.mixer.controlsView;
    const InsertKey at{editor.track, editor.insert};
    const bool controls = cv.controls.contains(at);
    // The fault count sets how many switchers are drawn: 0 draws none, 2 draws "view" and "view1".
    for (int i = 0; i < cv.faults.switchers; ++i) {
        const std::string key = window + "/view" + (i ? std::to_string(i) : std::string());
        NodeSpec& s = b.add(key, "AXMenuButton", rect(x + 330, y, 60, 18));
        // The foreign description stays fixed whatever the interface language, so a lookup by the
        // translated "View" misses the button.
        s.attributes["AXDescription"] = AXValue(cv.faults.foreignSwitcher ? std::string("Affichage") : b.L("View"));
        s.attributes["AXTitle"] = AXValue(b.L(controls ? "Controls" : "Editor"));
        s.actions = {"AXPress"};
        b.child(window, key);
        // Only the first switcher carries the menu, and only while this editor's id is the open
        // one, even when several switchers are drawn.
        if (i == 0 && cv.menuOpen == editor.id && cv.faults.menu != ControlsViewFaults::Menu::absent) {
            renderMenu(b, m, key, 0);
            if (cv.faults.menu == ControlsViewFaults::Menu::doubled) renderMenu(b, m, key, 2);
        }
    }
    // In the Editor view the window's content stays as already drawn.
    if (!controls) return;
    // The editor's own described sliders give way to the table.
    b.node(window + "/controls").children.clear();
    // For track 3 and insert 0 the second row's key becomes "mixer/strip/3/controlsview/0/row/1".
    const std::string base = "mixer/strip/" + std::to_string(editor.track) + "/controlsview/" +
                             std::to_string(editor.insert);
    const std::string table = base + "/table";
    NodeSpec& t = b.add(table, "AXTable", rect(x, y + 30, 400, 240));
    (void)t;
    b.child(window + "/controls", table);
    if (cv.faults.twoTables) {
        b.add(base + "/table2", "AXTable", rect(x, y + 280, 400, 10));
        b.child(window + "/controls", base + "/table2");
    }
    double rowY = y + 32;
    const auto rows = controlsRowsOf(plugin.name);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Skipping leaves i counting, so the later rows keep the index that controlsViewAction
        // looks up. Numbering only the drawn rows would send presses to the wrong row.
        if (cv.faults.missingRows.contains(rows[i].label)) continue;
        const int copies = cv.faults.duplicateRows.contains(rows[i].label) ? 2 : 1;
        for (int c = 0; c < copies; ++c) {
            // The duplicate needs a key of its own; it shows the same value because both copies
            // read it by label.
            const std::string key = base + "/row/" + std::to_string(i) + (c ? "/copy" : "");
            renderRow(b, m, at, rows[i], table, key, x, rowY);
            rowY += 22;
        }
    }
}

// Handles two families of keys: the switcher and its menu below an editor window, and the table's
// controls below a mixer strip. Nothing is returned for other keys or for an action the element
// does not take.
std::optional<AXError> controlsViewAction(Model& m, const std::string& key, const std::string& action) {
    auto& cv = m.mixer.controlsView;
    std::string rest;
    if (auto id = editorIdOf(key, rest)) {
        if (!startsWith(rest, "view")) return std::nullopt;
        if (rest.find("/menu") == std::string::npos) {
            if (action != "AXPress") return std::nullopt;
            // One id is held for all editors, so at most one such menu is open. With 7 open, a
            // press on 7 closes it and a press on 9 moves it to 9.
            cv.menuOpen = cv.menuOpen == *id ? std::nullopt : std::optional<std::uint64_t>(*id);
            return AXError::success;
        }
        if (action != "AXPick" && action != "AXPress") return std::nullopt;
        // This returns before the menu is reset, so a pick on a disabled item fails and leaves the
        // menu open.
        if (cv.faults.itemsDisabled) return AXError::cannotComplete;
        auto at = insertOfEditor(m, *id);
        // The menu closes even when the editor's insert can no longer be found.
        cv.menuOpen.reset();
        if (!at) return AXError::invalidUIElement;
        const bool wantControls = rest.ends_with("/controls");
        // Success is reported although the view stays as it was; a caller notices only by reading
        // the window again.
        if (cv.faults.switchNever) return AXError::success;
        // A later pick overwrites a switch still waiting, so only the last one takes effect.
        if (cv.faults.switchLate > 0) {
            // Anchored on the clock when the application is next looked at.
            cv.pending = {std::nan(""), {*at, wantControls}};
            return AXError::success;
        }
        if (wantControls) cv.controls.insert(*at);
        else cv.controls.erase(*at);
        return AXError::success;
    }
    if (!startsWith(key, "mixer/strip/")) return std::nullopt;
    std::string tail = key.substr(12);
    auto slash = tail.find('/');
    if (slash == std::string::npos) return std::nullopt;
    const std::uint64_t track = std::strtoull(tail.substr(0, slash).c_str(), nullptr, 10);
    int insert = 0, row = 0;
    std::string what;
    if (!parseRowKey(tail.substr(slash + 1), insert, row, what) || action != "AXPress") return std::nullopt;
    const InsertKey at{track, insert};
    const SimPlugin* plugin = pluginAt(m, at);
    if (!plugin) return AXError::invalidUIElement;
    const auto rows = controlsRowsOf(plugin->name);
    if (row < 0 || row >= static_cast<int>(rows.size())) return AXError::invalidUIElement;
    const auto& model = rows[static_cast<std::size_t>(row)];
    // Checked after the key has been validated, so a press on a missing plug-in or row still
    // reports an invalid element.
    if (cv.faults.pressIgnored) return AXError::success;
    if (model.kind == Kind::checkbox && startsWith(what, "control")) {
        if (cv.faults.readMixed) cv.mixed.insert(at);
        // The right side is evaluated before the left side creates a map entry. In the other order
        // valueOf would find a fresh 0 and miss the row's starting value: "Auto Release" starts at
        // 1, so its first press must store 0.
        cv.values[at][model.label] = valueOf(m, at, model) != 0 ? 0 : 1;
        return AXError::success;
    }
    if (model.kind == Kind::radio && startsWith(what, "radio/")) {
        // A press selects rather than toggles, so pressing the chosen button again changes
        // nothing.
        cv.values[at][model.label] = what == "radio/1" ? 1 : 0;
        return AXError::success;
    }
    // Presses on the remaining controls, such as pop-ups, are accepted without changing a value.
    return AXError::success;
}

// Does not check that the row is a moving one; it relies on renderRow marking only those as
// dynamic.
std::optional<std::expected<AXValue, AXError>> controlsViewValue(const Model& m, const Track& t,
                                                                 const std::string& rest) {
    int insert = 0, row = 0;
    std::string what;
    if (!parseRowKey(rest, insert, row, what)) return std::nullopt;
    const InsertKey at{t.id, insert};
    const SimPlugin* plugin = pluginAt(m, at);
    if (!plugin) return std::unexpected(AXError::invalidUIElement);
    const auto rows = controlsRowsOf(plugin->name);
    if (row < 0 || row >= static_cast<int>(rows.size())) return std::unexpected(AXError::invalidUIElement);
    // A moving row: its value plus one for every read so far.
    int& reads = m.mixer.controlsView.reads[std::to_string(t.id) + "/" + rest];
    // The counter rises after use: a "Threshold" of 40 reads 40, then 41, then 42. It is kept per
    // track and key, so rows move independently.
    return AXValue(valueOf(m, at, rows[static_cast<std::size_t>(row)]) + reads++);
}

// Must be called repeatedly. The first call after a pick only starts the wait: with a delay of 2
// and a time of 10, the switch is due at 12. Calls before 12 return false, and the first at 12 or
// later applies it and returns true.
bool controlsViewDue(Model& m, double now) {
    auto& pending = m.mixer.controlsView.pending;
    if (!pending) return false;
    // NaN marks a wait not yet started. It needs isnan, because comparing with NaN is false and
    // the test below would let the switch through at once.
    if (std::isnan(pending->first)) {
        pending->first = now + m.mixer.controlsView.faults.switchLate;
        return false;
    }
    if (now < pending->first) return false;
    const auto [at, controls] = pending->second;
    if (controls) m.mixer.controlsView.controls.insert(at);
    else m.mixer.controlsView.controls.erase(at);
    // Cleared so that the switch is applied and reported once.
    pending.reset();
    return true;
}

} // namespace corvane::simlogic
