// The Library panel: a browser described "Library" in the main window whose left column lists the
// categories and whose right column, once a category is clicked and a short delay has passed,
// lists its presets. Only the rows in view exist; each column's vertical scroll bar chooses them.
// A click at a row's centre selects it; a double click on a preset loads it onto the selected
// track. View > "Show Library" opens the panel.

#include "SimulatedLogic/LibraryScene.hpp"
#include "SimulatedLogic/SceneMembers.hpp"
#include "SimulatedLogic/SimulatedLogicProInternal.hpp"
#include "SimulatedLogic/ViewBuilder.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace corvane::simlogic {

using platform::AXError;
using platform::AXValue;
using nlohmann::ordered_json;

namespace {

// Sizes of the panel, shared by every node it draws.
constexpr double kTop = 140;
constexpr double kRow = 20;
constexpr std::size_t kRowsInView = 20;
constexpr double kColumnWidth = 200;
constexpr double kColumnGap = 20;
// A whole number of rows, 20 * 20 = 400, so the rows in view fill a column exactly.
constexpr double kBrowserHeight = kRowsInView * kRow;

// Column 0 starts at x 0 and column 1 at 220, one width plus one gap further right.
double columnX(int column) { return column * (kColumnWidth + kColumnGap); }

// The scroll is a fraction of the rows out of view, not of the whole list, so the last page stays
// full: with 50 rows, 0 starts at row 0, 0.5 at row 15 and 1 at row 30. A list that fits returns 0
// early, which also keeps the unsigned subtraction from wrapping.
std::size_t firstInView(std::size_t count, double scroll) {
    if (count <= kRowsInView) return 0;
    return static_cast<std::size_t>(std::lround(std::clamp(scroll, 0.0, 1.0) * static_cast<double>(count - kRowsInView)));
}

// Draws one column as a scroll area holding a list and its scroll bar. A row's key carries its
// index in the whole list, not its place in view, so rowIndex gets the right entry back at any
// scroll position.
void renderColumn(ViewBuilder& b, int column, const std::vector<std::string>& rows, double scroll,
                  std::optional<std::size_t> selected) {
    const std::string base = "library/col" + std::to_string(column);
    const double x = columnX(column);
    b.add(base, "AXScrollArea", rect(x, kTop, kColumnWidth, kBrowserHeight));
    b.child("library", base);
    // Ten points narrower than the column, which leaves the strip that the scroll bar takes below.
    NodeSpec& list = b.add(base + "/list", "AXList", rect(x, kTop, kColumnWidth - 10, kBrowserHeight));
    list.settable = {"AXSelectedChildren"};
    b.child(base, base + "/list");
    const std::size_t first = firstInView(rows.size(), scroll);
    std::vector<std::string> selectedKeys;
    for (std::size_t i = first; i < rows.size() && i < first + kRowsInView; ++i) {
        const std::string key = base + "/row/" + std::to_string(i);
        // The height comes from the place in view: with 15 rows scrolled off, row 15 sits at kTop
        // and row 16 one kRow lower.
        NodeSpec& row = b.add(key, "AXStaticText",
                              rect(x, kTop + static_cast<double>(i - first) * kRow, kColumnWidth - 10, kRow));
        row.attributes["AXValue"] = AXValue(rows[i]);
        // An empty optional equals no index, so without a selection each row reports false.
        row.attributes["AXSelected"] = AXValue(selected == i);
        row.actions = {"AXPress"};
        b.child(base + "/list", key);
        if (selected == i) selectedKeys.push_back(key);
    }
    // Holds keys of drawn rows only. A selected row that is scrolled out of view leaves this list
    // empty, although the model still has the selection.
    b.node(base + "/list").elementListRefs["AXSelectedChildren"] = selectedKeys;
    NodeSpec& bar = b.add(base + "/vscroll", "AXScrollBar", rect(x + kColumnWidth - 10, kTop, 10, kBrowserHeight));
    bar.attributes["AXOrientation"] = AXValue("AXVerticalOrientation");
    bar.attributes["AXValue"] = AXValue(scroll);
    bar.settable = {"AXValue"};
    b.child(base, base + "/vscroll");
}

// Turns a row key back into its index, "library/col1/row/12" with column 1 giving 12; keys of
// lists, scroll bars and the other column give nullopt. The index is not checked against the list
// here: librarySelectCategory and libraryLoadSelected do that before they use it.
std::optional<std::size_t> rowIndex(const std::string& key, int column) {
    const std::string prefix = "library/col" + std::to_string(column) + "/row/";
    if (!startsWith(key, prefix)) return std::nullopt;
    return static_cast<std::size_t>(std::strtoull(key.c_str() + prefix.size(), nullptr, 10));
}

} // namespace

// Adds the "library" node first, because the columns and the horizontal bar attach themselves to
// it by key.
void renderLibraryPanel(ViewBuilder& b, const Model& m) {
    const auto& lib = m.library;
    if (!lib.shown) return;
    // 420 wide for two columns and the gap, and 12 higher than the columns to make room for the
    // horizontal scroll bar.
    NodeSpec& browser = b.add("library", "AXBrowser", rect(0, kTop, 2 * kColumnWidth + kColumnGap, kBrowserHeight + 12));
    browser.attributes["AXDescription"] = AXValue(b.L("Library"));
    b.child("main", "library");
    std::vector<std::string> names;
    for (const auto& c : lib.categories) names.push_back(c.name);
    renderColumn(b, 0, names, lib.categoryScroll, lib.selectedCategory);
    // Between a category's selection and its deadline columnOpen is false, so the second column is
    // absent rather than empty.
    if (lib.columnOpen && lib.selectedCategory && *lib.selectedCategory < lib.categories.size())
        renderColumn(b, 1, lib.categories[*lib.selectedCategory].presets, lib.presetScroll, lib.selectedPreset);
    NodeSpec& h = b.add("library/hscroll", "AXScrollBar", rect(0, kTop + kBrowserHeight, 2 * kColumnWidth + kColumnGap, 12));
    h.attributes["AXOrientation"] = AXValue("AXHorizontalOrientation");
    h.attributes["AXValue"] = AXValue(lib.horizontalScroll);
    h.settable = {"AXValue"};
    b.child("library", "library/hscroll");
}

// The one path for a category selection, whether it comes from a click, a press or a written
// AXSelectedChildren. Selecting the current category again also closes its column and restarts the
// delay.
void SimulatedLogicPro::Impl::librarySelectCategory(std::size_t index) {
    auto& lib = model.library;
    if (index >= lib.categories.size()) return;
    lib.selectedCategory = index;
    // The preset index counts within the old category's list, so it cannot outlive the change of
    // category.
    lib.selectedPreset.reset();
    lib.columnOpen = false;
    lib.presetScroll = 0;
    // Only the deadline is set here; libraryDue opens the column. With a delay of 0.05 and 2 slow
    // seconds that is 2.05 seconds from now. A newer selection overwrites a pending deadline, so
    // the wait starts over.
    lib.columnOpensAt = clock() + lib.columnDelay + lib.faults.slowColumnSeconds;
    ++lib.categorySelections;
    // Compared for equality after the increment, so the list changes once, at exactly that
    // selection: 2 lets the first pass and changes it on the second.
    if (lib.faults.categoriesChangeAfterSelections && lib.categorySelections == *lib.faults.categoriesChangeAfterSelections) {
        lib.categories.insert(lib.categories.begin(), LibraryCategory{"New Arrivals", {"Fresh"}});
        // The insertion moves each category down by one, so the selection moves too and stays on
        // the category that was chosen. Row keys now name different entries: row 0 is the new one.
        lib.selectedCategory = index + 1;
    }
    if (lib.faults.focusLeavesOnSelection) model.ui.frontmost = false;
}

// Puts the highlighted preset on the first selected track in model order and stops there; further
// selected tracks keep their patches. Nothing happens without a category, a preset or a selected
// track.
void SimulatedLogicPro::Impl::libraryLoadSelected() {
    auto& lib = model.library;
    if (!lib.selectedCategory || !lib.selectedPreset) return;
    const auto& category = lib.categories[*lib.selectedCategory];
    if (*lib.selectedPreset >= category.presets.size()) return;
    for (const auto& t : model.tracks)
        if (t.selected) {
            // Keyed by track id, so the patch does not depend on the track's name. The text has
            // the same "Category/Preset" form that libraryShowLoadedPatch compares with.
            lib.patches[t.id] = category.name + "/" + category.presets[*lib.selectedPreset];
            model.project.dirty = true;
            return;
        }
}

// True exactly once for each deadline, at the first call at or after it, since the deadline is
// cleared as the column opens.
bool SimulatedLogicPro::Impl::libraryDue() {
    auto& lib = model.library;
    if (!lib.columnOpensAt || clock() < *lib.columnOpensAt) return false;
    lib.columnOpensAt.reset();
    lib.columnOpen = true;
    return true;
}

// The result says whether the key belongs to the panel, not whether anything changed, so clicks on
// scroll bars or ignored clicks also return true.
bool SimulatedLogicPro::Impl::libraryClick(const std::string& key, std::int64_t clickCount) {
    auto& lib = model.library;
    if (!startsWith(key, "library")) return false;
    if (lib.faults.ignoreClicks) return true;
    if (auto i = rowIndex(key, 0)) {
        librarySelectCategory(*i);
    } else if (auto p = rowIndex(key, 1)) {
        lib.selectedPreset = *p;
        // The preset is selected before this test, so a click with count 2 loads the row it hit
        // without needing an earlier single click. Higher counts load as well.
        if (clickCount >= 2) {
            if (!lib.faults.ignoreDoubleClick) libraryLoadSelected();
            else libraryShowLoadedPatch(); // the load failed: the highlight returns to what the track has
        }
    }
    return true;
}

// Sets the highlight from the patch of the first selected track. It is cleared first, so a track
// without a patch, or with one from another category, ends with no preset highlighted.
void SimulatedLogicPro::Impl::libraryShowLoadedPatch() {
    auto& lib = model.library;
    lib.selectedPreset.reset();
    if (!lib.selectedCategory) return;
    const auto& category = lib.categories[*lib.selectedCategory];
    for (const auto& t : model.tracks) {
        if (!t.selected) continue;
        auto it = lib.patches.find(t.id);
        if (it == lib.patches.end()) return;
        // Comparing the full "Category/Preset" text keeps an equally named preset of another
        // category from matching.
        for (std::size_t i = 0; i < category.presets.size(); ++i)
            if (it->second == category.name + "/" + category.presets[i]) lib.selectedPreset = i;
        return;
    }
}

// nullopt means that the key is not the panel's, while any other answer settles the action. A
// press selects a row but loads no preset; that takes a double click.
std::optional<AXError> SimulatedLogicPro::Impl::libraryAction(const std::string& key, const std::string& action) {
    if (!startsWith(key, "library")) return std::nullopt;
    if (action != "AXPress") return AXError::actionUnsupported;
    // The fault still reports success, so a caller learns of the missing effect only by reading
    // the selection back.
    if (model.library.faults.ignoreSelection) return AXError::success;
    if (auto i = rowIndex(key, 0)) librarySelectCategory(*i);
    else if (auto p = rowIndex(key, 1)) model.library.selectedPreset = *p;
    return AXError::success;
}

// Handles the two writable attributes: a scroll bar's value and a list's selected row. As in
// libraryAction, nullopt leaves the key to others.
std::optional<AXError> SimulatedLogicPro::Impl::libraryWrite(const std::string& key, const std::string& attribute,
                                                             const AXValue& value) {
    if (!startsWith(key, "library")) return std::nullopt;
    auto& lib = model.library;
    if (attribute == "AXValue") {
        auto v = value.number();
        if (!v) return AXError::illegalArgument;
        // Out-of-range numbers are accepted and pulled to the nearest end, so 1.7 is stored as 1.
        const double clamped = std::clamp(*v, 0.0, 1.0);
        if (key == "library/hscroll") lib.horizontalScroll = clamped;
        else if (key == "library/col0/vscroll") lib.categoryScroll = clamped;
        else if (key == "library/col1/vscroll") lib.presetScroll = clamped;
        else return AXError::attributeUnsupported;
        return AXError::success;
    }
    if (attribute == "AXSelectedChildren") {
        auto list = value.elementArray();
        // The shape is checked before the fault is looked at, so an empty or multiple selection is
        // refused even while selections are ignored.
        if (!list || list->size() != 1) return AXError::illegalArgument;
        if (lib.faults.ignoreSelection) return AXError::success;
        // The written element is known only by its serial, which leads back to the node key and
        // from there to the row index.
        auto it = keysBySerial.find(list->front().serial());
        if (it == keysBySerial.end()) return AXError::illegalArgument;
        // The row has to belong to the list being written: a preset row given to the category list
        // is an illegal argument.
        if (auto i = rowIndex(it->second, 0); i && key == "library/col0/list") librarySelectCategory(*i);
        else if (auto p = rowIndex(it->second, 1); p && key == "library/col1/list") lib.selectedPreset = *p;
        else return AXError::illegalArgument;
        return AXError::success;
    }
    return AXError::attributeUnsupported;
}

// --- Scene -----------------------------------------------------------------------------------

using scene::onlyMembers;
using scene::readAs;

// Returns an error text, or nullopt on success. All is gathered in a local state and moved into
// the model at the end, so a refused scene leaves the old panel untouched.
std::optional<std::string> readLibraryScene(const ordered_json& o, Model& m) {
    const std::string w = "library";
    if (auto e = onlyMembers(o, w, {"shown", "columnDelay", "categories", "selection", "patches", "faults"})) return e;
    LibraryPanelState lib;
    if (auto e = readAs(o, w, "shown", lib.shown)) return e;
    if (auto e = readAs(o, w, "columnDelay", lib.columnDelay)) return e;
    if (o.contains("categories")) {
        if (!o["categories"].is_array()) return w + ".categories: must be an array";
        for (const auto& c : o["categories"]) {
            if (auto e = onlyMembers(c, w + ".categories[]", {"name", "presets"})) return e;
            LibraryCategory category;
            if (auto e = readAs(c, w + ".categories[]", "name", category.name)) return e;
            if (auto e = readAs(c, w + ".categories[]", "presets", category.presets)) return e;
            lib.categories.push_back(std::move(category));
        }
    }
    if (o.contains("selection")) {
        // {"category": "Bass", "preset": "Sub Bass"}: that category open, that preset highlighted.
        const auto& sel = o["selection"];
        if (auto e = onlyMembers(sel, w + ".selection", {"category", "preset"})) return e;
        std::string category, preset;
        if (auto e = readAs(sel, w + ".selection", "category", category)) return e;
        if (auto e = readAs(sel, w + ".selection", "preset", preset)) return e;
        // Works on the categories read above, so they have to come first. The first category of
        // that name is taken and its column opens at once, without the delay.
        for (std::size_t i = 0; i < lib.categories.size(); ++i) {
            if (lib.categories[i].name != category) continue;
            lib.selectedCategory = i;
            lib.columnOpen = true;
            const auto& presets = lib.categories[i].presets;
            for (std::size_t p = 0; p < presets.size(); ++p)
                if (presets[p] == preset) lib.selectedPreset = p;
            break;
        }
        if (!lib.selectedCategory) return w + ".selection.category: no such category";
        // An empty preset is allowed and means a category open with nothing highlighted, which is
        // also how dumpLibraryScene writes that state.
        if (!preset.empty() && !lib.selectedPreset) return w + ".selection.preset: no such preset";
    }
    if (o.contains("patches")) {
        if (!o["patches"].is_object()) return w + ".patches: must be an object";
        for (const auto& [track, patch] : o["patches"].items()) {
            const Track* t = m.trackByName(track);
            if (!t) return w + ".patches." + track + ": no such track";
            if (!patch.is_string()) return w + ".patches." + track + ": must be a string";
            lib.patches[t->id] = patch.get<std::string>();
        }
    }
    if (o.contains("faults")) {
        const auto& f = o["faults"];
        const std::string fw = w + ".faults";
        if (auto e = onlyMembers(f, fw, {"categoriesChangeAfterSelections", "focusLeavesOnSelection", "ignoreClicks",
                                         "ignoreDoubleClick", "ignoreSelection", "slowColumnSeconds"}))
            return e;
        if (f.contains("categoriesChangeAfterSelections")) {
            // Read through a plain int because the field is optional: it is set only when the
            // member is present, and otherwise the fault stays off.
            int n = 0;
            if (auto e = readAs(f, fw, "categoriesChangeAfterSelections", n)) return e;
            lib.faults.categoriesChangeAfterSelections = n;
        }
        if (auto e = readAs(f, fw, "focusLeavesOnSelection", lib.faults.focusLeavesOnSelection)) return e;
        if (auto e = readAs(f, fw, "ignoreClicks", lib.faults.ignoreClicks)) return e;
        if (auto e = readAs(f, fw, "ignoreDoubleClick", lib.faults.ignoreDoubleClick)) return e;
        if (auto e = readAs(f, fw, "ignoreSelection", lib.faults.ignoreSelection)) return e;
        if (auto e = readAs(f, fw, "slowColumnSeconds", lib.faults.slowColumnSeconds)) return e;
    }
    m.library = std::move(lib);
    return std::nullopt;
}

// Writes the members that readLibraryScene accepts. Scroll positions, a pending deadline and the
// selection count are not among them, so they start afresh when the scene is read.
ordered_json dumpLibraryScene(const Model& m) {
    const auto& lib = m.library;
    ordered_json out;
    out["shown"] = lib.shown;
    out["columnDelay"] = lib.columnDelay;
    out["categories"] = ordered_json::array();
    for (const auto& c : lib.categories) out["categories"].push_back({{"name", c.name}, {"presets", c.presets}});
    // The range checks here and on the preset leave out an index that no longer fits its list.
    if (lib.selectedCategory && *lib.selectedCategory < lib.categories.size()) {
        const auto& category = lib.categories[*lib.selectedCategory];
        ordered_json sel{{"category", category.name}, {"preset", ""}};
        if (lib.selectedPreset && *lib.selectedPreset < category.presets.size())
            sel["preset"] = category.presets[*lib.selectedPreset];
        out["selection"] = sel;
    }
    out["patches"] = ordered_json::object();
    // Stored by id but written by track name; a patch whose track is gone has no name to go under
    // and is dropped.
    for (const auto& [id, patch] : lib.patches)
        if (const Track* t = m.trackById(id)) out["patches"][t->name] = patch;
    ordered_json faults = ordered_json::object();
    // Written only when set, since its mere presence arms the fault on reading.
    if (lib.faults.categoriesChangeAfterSelections)
        faults["categoriesChangeAfterSelections"] = *lib.faults.categoriesChangeAfterSelections;
    faults["focusLeavesOnSelection"] = lib.faults.focusLeavesOnSelection;
    faults["ignoreClicks"] = lib.faults.ignoreClicks;
    faults["ignoreDoubleClick"] = lib.faults.ignoreDoubleClick;
    faults["ignoreSelection"] = lib.faults.ignoreSelection;
    faults["slowColumnSeconds"] = lib.faults.slowColumnSeconds;
    out["faults"] = faults;
    return out;
}

} // namespace corvane::simlogic
