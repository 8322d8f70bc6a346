/*
 * Draws the tempo list held in the model as a tree of accessibility nodes, and reads and writes
 * that same state as scene JSON. Rows and cells are fixed when a render runs, whereas the first
 * window's count is computed again on each read. That read also advances a counter which can add
 * an event, so reading the count may change the model and trigger a new render. The faults live in
 * the same state and are applied while drawing or counting.
 */
#include "SimulatedLogic/TempoList.hpp"

#include "SimulatedLogic/SceneMembers.hpp"
#include "SimulatedLogic/SimulatedLogicProInternal.hpp"
#include "SimulatedLogic/ViewBuilder.hpp"

// The Tempo List window: read only. What it shows comes from the scene; the count text is answered
// live so that a scene can change the list between two reads of it.

namespace corvane::simlogic {

using platform::AXError;
using platform::AXValue;

namespace {

// A replacement text is returned unchanged, even if it disagrees with the rows. Otherwise the
// wording is the same for any number, so one event reads "1 items".
std::string countText(const TempoListState& t) {
    if (t.faults.itemCount) return *t.faults.itemCount;
    return std::to_string(t.events.size()) + " items";
}

// Every node key starts with the window's key, which lets the same list be drawn twice without the
// keys colliding.
void renderOne(ViewBuilder& b, const TempoListState& t, const std::string& key, double x, bool live) {
    NodeSpec& w = b.add(key, "AXWindow", rect(x, 120, 520, 400));
    w.attributes["AXSubrole"] = AXValue("AXStandardWindow");
    w.attributes["AXTitle"] = AXValue(b.L("Tempo List"));
    w.attributes["AXMain"] = AXValue(false);
    w.attributes["AXModal"] = AXValue(false);
    w.actions = {"AXRaise"};
    b.child("app", key);

    b.add(key + "/header", "AXGroup", rect(x, 145, 520, 24));
    b.child(key, key + "/header");
    NodeSpec& label = b.add(key + "/count", "AXStaticText", rect(x + 380, 148, 130, 18));
    label.attributes["AXDescription"] = AXValue(b.L("Number of Items"));
    label.attributes["AXValue"] = AXValue(countText(t));
    // Only the first window is live, because tempoListValue answers for its key alone. The second
    // window keeps the count text from the last render.
    if (live) label.dynamic = {"AXValue"};
    b.child(key + "/header", key + "/count");
    // A plain title text beside it, as the window shows: not the count.
    NodeSpec& title = b.add(key + "/caption", "AXStaticText", rect(x + 8, 148, 120, 18));
    title.attributes["AXValue"] = AXValue(b.L("Tempo"));
    b.child(key + "/header", key + "/caption");

    b.add(key + "/scroll", "AXScrollArea", rect(x, 172, 520, 340));
    b.child(key, key + "/scroll");
    // This reference is used again after the loop has added the rows, so it relies on add leaving
    // earlier nodes in place.
    NodeSpec& table = b.add(key + "/table", "AXTable", rect(x, 172, 520, 340));
    b.child(key + "/scroll", key + "/table");
    std::vector<std::string> rows;
    double y = 176;
    for (std::size_t i = 0; i < t.events.size(); ++i) {
        const auto& e = t.events[i];
        const std::string row = key + "/row/" + std::to_string(i);
        b.add(row, "AXRow", rect(x, y, 520, 20));
        b.child(key + "/table", row);
        rows.push_back(row);
        std::vector<std::string> texts{e.position, e.tempo, e.smpte};
        // The default of -1 equals no index, and a number past the last row has no effect. The
        // fourth cell starts at x + 510, just inside the right edge of the 520 wide window.
        if (t.faults.extraCellRow == static_cast<int>(i)) texts.push_back("");
        for (std::size_t c = 0; c < texts.size(); ++c) {
            const std::string cell = row + "/cell/" + std::to_string(c);
            b.add(cell, "AXCell", rect(x + 170.0 * static_cast<double>(c), y, 170, 20));
            b.child(row, cell);
            NodeSpec& group = b.add(cell + "/group", "AXGroup", rect(x + 170.0 * static_cast<double>(c), y, 170, 20));
            group.attributes["AXDescription"] = AXValue(texts[c]);
            b.child(cell, cell + "/group");
        }
        y += 20;
    }
    table.elementListRefs["AXRows"] = rows;
}

} // namespace

// Appends the key of each window it draws, the first before the second, and leaves the list alone
// while the window is closed.
void renderTempoList(ViewBuilder& b, const Model& m, std::vector<std::string>& windows) {
    if (!m.tempoList.open) return;
    renderOne(b, m.tempoList, "tempolist", 460, true);
    windows.push_back("tempolist");
    if (m.tempoList.faults.secondWindow) {
        renderOne(b, m.tempoList, "tempolist2", 520, false);
        windows.push_back("tempolist2");
    }
}

// Nullopt means that the key is not the live count, which is different from an AXError.
std::optional<std::expected<AXValue, AXError>> SimulatedLogicPro::Impl::tempoListValue(const std::string& key) {
    if (key != "tempolist/count") return std::nullopt;
    auto& t = model.tempoList;
    // The text is taken before an event can be added, so the read that triggers the change still
    // returns the old count.
    const std::string text = countText(t);
    ++t.countReads;
    // The counter keeps rising and is tested for equality, so the event is added once. With two
    // events and a setting of 1, the first read gives "2 items" and the next "3 items".
    if (t.faults.addEventAfterCountReads > 0 && t.countReads == t.faults.addEventAfterCountReads) {
        // Someone adds a tempo event just after the count was read.
        const auto n = t.events.size() + 1;
        // For the third event n is 3, which gives position "13 1 1 1" and time "01:00:03:00.00".
        t.events.push_back({std::to_string(n * 4 + 1) + " 1 1 1", "96.0000", "01:00:0" + std::to_string(n) + ":00.00"});
        // The rows are built only by a render, so the new event needs one to get its own.
        render();
    }
    return AXValue(text);
}

// --- Scene -----------------------------------------------------------------------------------

std::optional<std::string> readTempoListScene(const nlohmann::ordered_json& o, Model& m) {
    using scene::onlyMembers;
    using scene::readAs;
    const std::string w = "tempoList";
    if (auto e = onlyMembers(o, w, {"open", "events", "faults"})) return e;
    // The scene is read into a local state and moved into the model at the end, so a rejected
    // scene leaves the model's list unchanged. An accepted one also starts countReads at zero
    // again.
    TempoListState t;
    if (auto e = readAs(o, w, "open", t.open)) return e;
    if (o.contains("events")) {
        if (!o["events"].is_array()) return w + ".events: must be an array";
        for (const auto& item : o["events"]) {
            const std::string ew = w + ".events[]";
            if (auto e = onlyMembers(item, ew, {"position", "tempo", "smpte"})) return e;
            SimTempoEvent event;
            if (auto e = readAs(item, ew, "position", event.position)) return e;
            if (auto e = readAs(item, ew, "tempo", event.tempo)) return e;
            if (auto e = readAs(item, ew, "smpte", event.smpte)) return e;
            t.events.push_back(std::move(event));
        }
    }
    if (o.contains("faults")) {
        const auto& f = o["faults"];
        const std::string fw = w + ".faults";
        if (auto e = onlyMembers(f, fw, {"itemCount", "addEventAfterCountReads", "secondWindow", "extraCellRow"}))
            return e;
        // The optional is set only if the member is present, so an empty text in the scene still
        // replaces the count, while a missing member leaves the computed one.
        if (f.contains("itemCount")) {
            std::string text;
            if (auto e = readAs(f, fw, "itemCount", text)) return e;
            t.faults.itemCount = text;
        }
        if (auto e = readAs(f, fw, "addEventAfterCountReads", t.faults.addEventAfterCountReads)) return e;
        if (auto e = readAs(f, fw, "secondWindow", t.faults.secondWindow)) return e;
        if (auto e = readAs(f, fw, "extraCellRow", t.faults.extraCellRow)) return e;
    }
    m.tempoList = std::move(t);
    return std::nullopt;
}

// Faults are written only where they differ from having no effect, and the whole member is left
// out if there are none. The read counter is not saved.
nlohmann::ordered_json dumpTempoListScene(const Model& m) {
    const auto& t = m.tempoList;
    nlohmann::ordered_json o;
    o["open"] = t.open;
    auto events = nlohmann::ordered_json::array();
    for (const auto& e : t.events) events.push_back({{"position", e.position}, {"tempo", e.tempo}, {"smpte", e.smpte}});
    o["events"] = events;
    nlohmann::ordered_json f = nlohmann::ordered_json::object();
    if (t.faults.itemCount) f["itemCount"] = *t.faults.itemCount;
    if (t.faults.addEventAfterCountReads > 0) f["addEventAfterCountReads"] = t.faults.addEventAfterCountReads;
    if (t.faults.secondWindow) f["secondWindow"] = true;
    if (t.faults.extraCellRow >= 0) f["extraCellRow"] = t.faults.extraCellRow;
    if (!f.empty()) o["faults"] = f;
    return o;
}

} // namespace corvane::simlogic
