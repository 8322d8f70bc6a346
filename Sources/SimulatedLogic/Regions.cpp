/*
 * Draws the model's regions as accessibility nodes, lets callers select and move them, and reads
 * and writes them as JSON. renderRegions keys each region's node by its id, and regionOfKey turns
 * such a key back into the Region, which is how a write to AXSelected finds its target. Selecting
 * and moving change only the model; the nodes follow at the next render, which
 * moveSelectedRegionsToPlayhead runs itself under the lock. Reading a scene needs the tracks in
 * place first, since a region is tied to its track by name.
 */
#include "SimulatedLogic/RegionsScene.hpp"
#include "SimulatedLogic/SceneMembers.hpp"
#include "SimulatedLogic/SimulatedLogicProInternal.hpp"
#include "SimulatedLogic/ViewBuilder.hpp"

#include <set>

// The regions of the arrangement in the Track Contents group: one AXLayoutItem per region on a shown
// track, described with its name, whose help names its kind and, in the bar form, where it starts and
// ends; its frame follows its bars (regions far to the right lie outside the window) and its track's
// row. Edit > Deselect All clears the region selection, Edit > Move > To Playhead moves the selected
// regions to the playhead's bar.

namespace corvane::simlogic {

using platform::AXError;
using platform::AXValue;
using nlohmann::ordered_json;

namespace {

// Width of one bar: a region from bar 5 to bar 9 starts at 300 + 40 * 4 = 460 and is 160 wide.
constexpr double kBarWidth = 40;
constexpr double kContentLeft = 300;

std::string kindWord(const std::string& kind) {
    if (kind == "audio") return "Audio";
    if (kind == "drummer") return "Drummer";
    return "MIDI";
}

// Replaces the first match alone and returns the text unchanged when there is none. regionHelp
// builds on this: its first call uses up the first %@, so the second call meets the next one.
std::string replaceFirst(std::string text, std::string_view from, const std::string& to) {
    auto at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Without the bar form the help is just "MIDI Region" or the like. With it, and an English label,
// bars 1 to 5 add "Region starts at 1 1 1 1 and ends at 5 1 1 1".
std::string regionHelp(const ViewBuilder& b, const Region& r) {
    std::string help = kindWord(r.kind) + " Region";
    if (!r.barForm) return help;
    // Logic Pro spells positions with spaces ("5 1 1 1").
    std::string sentence = b.L("Region starts at %@ and ends at %@");
    sentence = replaceFirst(sentence, "%@", std::to_string(r.startBar) + " 1 1 1");
    sentence = replaceFirst(sentence, "%@", std::to_string(r.endBar) + " 1 1 1");
    return help + ". " + sentence;
}

} // namespace

// Goes through the visible tracks row by row and draws the regions that name each one. A region
// whose track is hidden gets no node, and so is missing from the selected children too.
void renderRegions(ViewBuilder& b, const Model& m) {
    // Scenes without regions keep the Track Contents group empty, as before regions were modelled.
    if (m.regions.items.empty() && m.regions.nonRegionItems == 0) return;
    const std::string area = "regions/area";
    NodeSpec& layout = b.add(area, "AXLayoutArea", rect(kContentLeft, kHeaderTop, 1125, kHeaderBottom - kHeaderTop));
    layout.attributes["AXDescription"] = AXValue(b.L("Tracks"));
    b.child("tracks/contents", area);
    std::vector<std::string> selected;
    auto visible = m.visibleTracks();
    for (std::size_t row = 0; row < visible.size(); ++row) {
        const double y = kHeaderTop + kRowHeight * static_cast<double>(row);
        for (const auto& r : m.regions.items) {
            if (r.track != visible[row]->name) continue;
            const std::string key = "region/" + std::to_string(r.id);
            const double x = kContentLeft + kBarWidth * static_cast<double>(r.startBar - 1);
            // endBar is exclusive, so the plain difference is the length; the floor of one bar
            // keeps the frame from ever having no width.
            const double width = kBarWidth * static_cast<double>(std::max(1LL, r.endBar - r.startBar));
            NodeSpec& item = b.add(key, "AXLayoutItem", rect(x, y + 5, width, kRowHeight - 10));
            item.attributes["AXDescription"] = AXValue(r.name);
            item.attributes["AXHelp"] = AXValue(regionHelp(b, r));
            item.attributes["AXSelected"] = AXValue(r.selected);
            item.settable = {"AXSelected"};
            b.child(area, key);
            if (r.selected) selected.push_back(key);
        }
    }
    // Items that are not regions (automation points, say): their help never names a region.
    for (int i = 0; i < m.regions.nonRegionItems; ++i) {
        // The s in "regions/" keeps these keys from matching the "region/" prefix, so regionOfKey
        // never takes one for a region.
        const std::string key = "regions/other/" + std::to_string(i);
        NodeSpec& item = b.add(key, "AXLayoutItem", rect(kContentLeft + 10.0 * i, kHeaderTop, 8, 8));
        item.attributes["AXHelp"] = AXValue(std::string("Automation point"));
        b.child(area, key);
    }
    // Only the area's list is emptied; each item's own AXSelected still tells its real state.
    if (m.regions.faults.selectionUnlisted) selected.clear();
    b.node(area).elementListRefs["AXSelectedChildren"] = selected;
    renderRegionInspector(b, m);
}

// Gives null when the prefix or the id does not match. The pointer leads into model.regions.items,
// so it must not be kept across a change to that vector.
Region* SimulatedLogicPro::Impl::regionOfKey(const std::string& key) {
    if (!startsWith(key, "region/")) return nullptr;
    // The prefix has 7 characters, so "region/12" is parsed from index 7 and gives 12.
    const std::uint64_t id = std::strtoull(key.c_str() + 7, nullptr, 10);
    for (auto& r : model.regions.items)
        if (r.id == id) return &r;
    return nullptr;
}

// An empty result means the key names no region, which is different from an error about a region
// that was found.
std::optional<AXError> SimulatedLogicPro::Impl::regionsWrite(const std::string& key, const std::string& attribute,
                                                             const AXValue& value) {
    Region* r = regionOfKey(key);
    if (!r) return std::nullopt;
    if (attribute != "AXSelected") return AXError::attributeUnsupported;
    auto on = value.boolean();
    if (!on) return AXError::illegalArgument;
    const auto& faults = model.regions.faults;
    // With selectToggles the written value stops mattering: writing true to a selected region
    // clears it. The change is made before the result is chosen, so a reported failure still
    // leaves it in the model.
    r->selected = faults.selectToggles ? !r->selected : *on;
    return faults.selectReportsFailure ? AXError::cannotComplete : AXError::success;
}

void SimulatedLogicPro::Impl::deselectAllRegions() {
    for (auto& r : model.regions.items) r.selected = false;
}

// The caller must hold the mutex. False means that no project is open; true does not prove that a
// region moved, since it is also the answer with nothing selected or with moveIgnored armed.
bool SimulatedLogicPro::Impl::moveSelectedRegionsToPlayheadLocked() {
    if (!model.project.open) return false;
    if (model.regions.faults.moveIgnored) return true;
    // Runs before the position is read, so that the bar comes from the transport as this call
    // leaves it.
    settlePlayhead();
    const long long bar = parsePosition(model.transport.position).bar;
    for (auto& r : model.regions.items) {
        if (!r.selected) continue;
        // Taken before startBar is overwritten, so the length survives: bars 3 to 7 with the
        // playhead at bar 10 become 10 to 14.
        const long long length = r.endBar - r.startBar;
        r.startBar = bar;
        r.endBar = bar + length;
        model.project.dirty = true;
    }
    return true;
}

std::string SimulatedLogicPro::interfaceLabel(std::string_view english) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->label(english);
}

bool SimulatedLogicPro::moveSelectedRegionsToPlayhead() {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->model.application.running) return false;
    const bool moved = impl_->moveSelectedRegionsToPlayheadLocked();
    // Runs after a refused move as well; only an application that is not running returns earlier,
    // without a render.
    impl_->render();
    return moved;
}

// --- Scene -----------------------------------------------------------------------------------

using scene::onlyMembers;
using scene::readAs;

namespace {

// Returns the error text, or nothing on success. Notes are appended one by one, so after an error
// out may hold the earlier ones; readRegionsScene then drops the whole region.
std::optional<std::string> readRegionNotes(const ordered_json& item, const std::string& at, std::vector<RegionNote>& out) {
    if (!item.contains("notes")) return std::nullopt;
    if (!item["notes"].is_array()) return at + ".notes: must be an array";
    for (const auto& note : item["notes"]) {
        const std::string nw = at + ".notes[]";
        if (auto e = onlyMembers(note, nw, {"tick", "length", "pitch", "velocity", "channel"})) return e;
        RegionNote n;
        // The members are split over two loops because their pointer types differ. The first pair
        // spells out its type so that the list's element type can be deduced.
        for (auto [key, field] : {std::pair<const char*, long long*>{"tick", &n.tick}, {"length", &n.length}})
            if (auto e = readAs(note, nw, key, *field)) return e;
        for (auto [key, field] : {std::pair<const char*, int*>{"pitch", &n.pitch}, {"velocity", &n.velocity}, {"channel", &n.channel}})
            if (auto e = readAs(note, nw, key, *field)) return e;
        if (n.tick < 0 || n.length < 1) return nw + ": needs tick >= 0 and length >= 1";
        if (n.pitch < 0 || n.pitch > 127 || n.velocity < 1 || n.velocity > 127 || n.channel < 1 || n.channel > 16)
            return nw + ": needs pitch 0-127, velocity 1-127 and channel 1-16";
        out.push_back(n);
    }
    return std::nullopt;
}

} // namespace

// Collects everything in a local state and moves it into the model as the last step, so a refused
// scene leaves m.regions as it was. An empty result means success.
std::optional<std::string> readRegionsScene(const ordered_json& o, Model& m) {
    const std::string w = "regions";
    if (auto e = onlyMembers(o, w, {"items", "nonRegionItems", "faults", "quantizeMenuOpen"})) return e;
    RegionsState state;
    if (auto e = readAs(o, w, "quantizeMenuOpen", state.quantizeMenuOpen)) return e;
    if (auto e = readAs(o, w, "nonRegionItems", state.nonRegionItems)) return e;
    if (state.nonRegionItems < 0) return w + ".nonRegionItems: must not be negative";
    if (o.contains("items")) {
        if (!o["items"].is_array()) return w + ".items: must be an array";
        for (const auto& item : o["items"]) {
            const std::string at = w + ".items[]";
            if (auto e = onlyMembers(item, at, {"track", "name", "kind", "start", "end", "selected", "barForm",
                                                "quantize", "notes"}))
                return e;
            Region r;
            if (auto e = readAs(item, at, "track", r.track)) return e;
            if (auto e = readAs(item, at, "name", r.name)) return e;
            if (auto e = readAs(item, at, "kind", r.kind)) return e;
            if (auto e = readAs(item, at, "start", r.startBar)) return e;
            if (auto e = readAs(item, at, "end", r.endBar)) return e;
            if (auto e = readAs(item, at, "selected", r.selected)) return e;
            if (auto e = readAs(item, at, "barForm", r.barForm)) return e;
            if (auto e = readAs(item, at, "quantize", r.quantize)) return e;
            if (auto e = readRegionNotes(item, at, r.notes)) return e;
            if (!m.trackByName(r.track)) return at + ".track: no such track \"" + r.track + "\"";
            if (r.kind != "midi" && r.kind != "audio" && r.kind != "drummer")
                return at + ".kind: must be \"midi\", \"audio\" or \"drummer\"";
            if (r.startBar < 1 || r.endBar <= r.startBar) return at + ": needs 1 <= start < end";
            // Ids go on from the counter the tracks used, so a region never shares a number with a
            // track numbered from it before.
            r.id = m.nextId++;
            state.items.push_back(std::move(r));
        }
    }
    if (o.contains("faults")) {
        const auto& f = o["faults"];
        const std::string at = w + ".faults";
        if (auto e = onlyMembers(f, at, {"selectReportsFailure", "selectToggles", "moveIgnored", "quantizeMenuStaysOpen",
                                         "quantizeNotApplied", "selectionUnlisted"}))
            return e;
        if (auto e = readAs(f, at, "selectionUnlisted", state.faults.selectionUnlisted)) return e;
        if (auto e = readAs(f, at, "quantizeMenuStaysOpen", state.faults.quantizeMenuStaysOpen)) return e;
        if (auto e = readAs(f, at, "quantizeNotApplied", state.faults.quantizeNotApplied)) return e;
        if (auto e = readAs(f, at, "selectReportsFailure", state.faults.selectReportsFailure)) return e;
        if (auto e = readAs(f, at, "selectToggles", state.faults.selectToggles)) return e;
        if (auto e = readAs(f, at, "moveIgnored", state.faults.moveIgnored)) return e;
    }
    m.regions = std::move(state);
    return std::nullopt;
}

ordered_json dumpRegionsScene(const Model& m) {
    ordered_json items = ordered_json::array();
    for (const auto& r : m.regions.items) {
        ordered_json j = {{"track", r.track}, {"name", r.name},         {"kind", r.kind},
                          {"start", r.startBar}, {"end", r.endBar}, {"selected", r.selected}};
        // Written only when it differs from Region's default of true, which keeps the usual region
        // short; notes are likewise left out when there are none.
        if (!r.barForm) j["barForm"] = false;
        j["quantize"] = r.quantize;
        if (!r.notes.empty()) {
            ordered_json notes = ordered_json::array();
            for (const auto& n : r.notes)
                notes.push_back({{"tick", n.tick}, {"length", n.length}, {"pitch", n.pitch}, {"velocity", n.velocity},
                                 {"channel", n.channel}});
            j["notes"] = std::move(notes);
        }
        items.push_back(std::move(j));
    }
    ordered_json o = {{"items", std::move(items)}};
    if (m.regions.nonRegionItems) o["nonRegionItems"] = m.regions.nonRegionItems;
    return o;
}

} // namespace corvane::simlogic
