/*
 * Turns the Mixer's part of a scene from JSON into a MixerState and back. Reading checks each
 * object for unknown members, then its values, and stops at the first problem with a text that
 * starts with the member's path. Strips and faults name tracks, which are turned into track ids on
 * reading and back into names on dumping, so the model's tracks must exist first. Both directions
 * share the name tables below. Larger members are handed to their own readers and dumpers.
 */
#include "SimulatedLogic/Mixer/MixerScene.hpp"

#include "SimulatedLogic/Mixer/MixerNavigationScene.hpp"
#include "SimulatedLogic/Mixer/MixerSlots.hpp"
#include "SimulatedLogic/Mixer/MixerInputPopup.hpp"
#include "SimulatedLogic/Mixer/RoutingPopups.hpp"
#include "SimulatedLogic/Mixer/InsertPopupMenu.hpp"
#include "SimulatedLogic/Mixer/MixerViewport.hpp"
#include "SimulatedLogic/Mixer/SelectionFollow.hpp"
#include "SimulatedLogic/Mixer/SendLevelEditor.hpp"
#include "SimulatedLogic/Mixer/ControlsView.hpp"
#include "SimulatedLogic/Mixer/LaggingTitles.hpp"

#include <array>
#include <set>
#include <utility>

namespace corvane::simlogic {

using nlohmann::ordered_json;

namespace {

// Scans the table for an exact, case-sensitive match: "scroll_area" gives identifiedScrollArea,
// "Scroll_Area" gives nullopt, which callers turn into an error listing the choices.
template <class E, std::size_t N>
std::optional<E> fromName(const std::array<std::pair<const char*, E>, N>& table, const std::string& name) {
    for (const auto& [text, value] : table)
        if (name == text)
            return value;
    return std::nullopt;
}

// The reverse of fromName. A value with no row comes out as an empty string, which fromName could
// not read back, so a new enumerator needs a row in its table.
template <class E, std::size_t N>
std::string nameOf(const std::array<std::pair<const char*, E>, N>& table, E value) {
    for (const auto& [text, v] : table)
        if (v == value)
            return text;
    return "";
}

// Builds the quoted list for error texts; kAreas gives "identified", "scroll_area", "labelled", in
// table order.
template <class E, std::size_t N> std::string choices(const std::array<std::pair<const char*, E>, N>& table) {
    std::string out;
    for (const auto& [text, v] : table)
        out += (out.empty() ? "\"" : ", \"") + std::string(text) + "\"";
    return out;
}

// The row count is written out. A row added without raising it does not compile, while raising it
// without a row leaves a null text that the lookups would compare with a string.
constexpr std::array<std::pair<const char*, MixerAreaForm>, 3> kAreas{{
    {"identified", MixerAreaForm::identifiedGroup},
    {"scroll_area", MixerAreaForm::identifiedScrollArea},
    {"labelled", MixerAreaForm::labelled},
}};
constexpr std::array<std::pair<const char*, FaderWriteMode>, 4> kWrites{{
    {"unit", FaderWriteMode::unit},
    {"exact", FaderWriteMode::exact},
    {"none", FaderWriteMode::none},
    {"away", FaderWriteMode::away},
}};
constexpr std::array<std::pair<const char*, MixerFaultKind>, 15> kFaults{{
    {"role_unreadable", MixerFaultKind::roleUnreadable},
    {"children_unreadable", MixerFaultKind::childrenUnreadable},
    {"children_malformed", MixerFaultKind::childrenMalformed},
    {"no_min_value", MixerFaultKind::noMinValue},
    {"duplicate_name_field", MixerFaultKind::duplicateNameField},
    {"name_field_zero_width", MixerFaultKind::nameFieldZeroWidth},
    {"name_field_nudged", MixerFaultKind::nameFieldNudged},
    {"editor_never_opens", MixerFaultKind::editorNeverOpens},
    {"editor_ignores_writes", MixerFaultKind::editorIgnoresWrites},
    {"editor_ignores_return", MixerFaultKind::editorIgnoresReturn},
    {"slot_off_column", MixerFaultKind::slotOffColumn},
    {"help_refused", MixerFaultKind::helpRefused},
    {"presentation_overflow", MixerFaultKind::presentationOverflow},
    {"strip_edits_text", MixerFaultKind::stripEditsText},
    {"stray_child_role_unreadable", MixerFaultKind::strayChildRoleUnreadable},
}};

// Doubles as the object check, so it runs before any member of the object is looked up. The first
// unknown key in document order is reported: a key "pan" in the first strip gives
// mixer.strips[0].pan, followed by the allowed names.
std::optional<std::string> onlyKnown(const ordered_json& o, const std::string& where,
                                     std::initializer_list<const char*> known) {
    if (!o.is_object())
        return where + ": must be an object";
    std::set<std::string> allowed(known.begin(), known.end());
    for (const auto& [key, value] : o.items()) {
        if (allowed.contains(key))
            continue;
        std::string list;
        for (const char* k : known)
            list += (list.empty() ? "" : ", ") + std::string(k);
        return where + "." + key + ": unknown member \"" + key + "\" (allowed: " + list + ")";
    }
    return std::nullopt;
}

// An absent member is no error and leaves out as it was, so a caller that reuses one variable must
// reset it first. A JSON null counts as present and is refused.
std::optional<std::string> readText(const ordered_json& o, const std::string& where, const char* key,
                                    std::optional<std::string>& out) {
    // Must come before o[key]: indexing a const JSON object with a missing key is undefined.
    if (!o.contains(key))
        return std::nullopt;
    if (!o[key].is_string())
        return where + "." + key + ": must be a string";
    out = o[key].get<std::string>();
    return std::nullopt;
}

// When several tracks share a name the first in track order wins, so a strip or fault cannot reach
// the later ones by name.
std::optional<std::uint64_t> trackIDNamed(const Model& m, const std::string& name) {
    for (const auto& t : m.tracks)
        if (t.name == name)
            return t.id;
    return std::nullopt;
}

} // namespace

// Values are gathered in mx and assigned to m.mixer only near the end, so this function does not
// replace the model's Mixer when an earlier member is refused. Members left out keep MixerState's
// defaults; nothing is merged with the Mixer state held before.
std::optional<std::string> readMixerScene(const ordered_json& o, Model& m) {
    const std::string w = "mixer";
    // A member read further down must also be listed here, or it is refused before its reader is
    // reached.
    if (auto e = onlyKnown(o, w, {"area", "window", "faderWrites", "presentNames", "presentTitles", "titlesLagRenames", "laggingTitlesStick", "strips", "faults", "presentation", "inspector", "navigation", "viewport", "inputPopup", "sendLevelEditor", "routingPopups", "insertPopup", "selectionFollow", "controlsView", "editors"}))
        return e;
    MixerState mx;
    std::optional<std::string> text;
    if (auto e = readText(o, w, "area", text))
        return e;
    if (text) {
        auto area = fromName(kAreas, *text);
        if (!area)
            return w + ".area: must be " + choices(kAreas);
        mx.area = *area;
    }
    // Without the reset, a scene with "area": "labelled" and no "window" would carry "labelled"
    // into the window check and be refused.
    text.reset();
    if (auto e = readText(o, w, "window", text))
        return e;
    if (text && *text != "main" && *text != "own")
        return w + ".window: must be \"main\" or \"own\"";
    // An absent window leaves text empty, which does not equal "own", so the Mixer then sits in
    // the main window.
    mx.ownWindow = text == std::optional<std::string>("own");
    if (o.contains("presentNames")) {
        if (!o["presentNames"].is_boolean())
            return w + ".presentNames: must be true or false";
        mx.presentNames = o["presentNames"].get<bool>();
    }
    // Gets the whole mixer object, since its members lie directly in it and not in an object of
    // their own.
    if (auto e = readLaggingTitlesScene(o, w, mx))
        return e;
    // Clears the window's text for the same reason as above: "own" would otherwise be looked up as
    // a write mode.
    text.reset();
    if (auto e = readText(o, w, "faderWrites", text))
        return e;
    if (text) {
        auto mode = fromName(kWrites, *text);
        if (!mode)
            return w + ".faderWrites: must be " + choices(kWrites);
        mx.faderWrites = *mode;
    }
    if (o.contains("strips")) {
        if (!o["strips"].is_array())
            return w + ".strips: must be a list";
        for (std::size_t i = 0; i < o["strips"].size(); ++i) {
            const std::string at = w + ".strips[" + std::to_string(i) + "]";
            const auto& s = o["strips"][i];
            if (auto e = onlyKnown(s, at, {"track", "input", "output", "sends", "inserts", "midiEffects", "instrument"}))
                return e;
            std::optional<std::string> track;
            StripRouting routing;
            if (auto e = readText(s, at, "track", track))
                return e;
            if (auto e = readText(s, at, "input", routing.input))
                return e;
            if (auto e = readText(s, at, "output", routing.output))
                return e;
            // Checked after the three texts are read, so an input of the wrong type is reported
            // before a missing track.
            if (!track)
                return at + ".track: is required";
            auto id = trackIDNamed(m, *track);
            if (!id)
                return at + ".track: names no track \"" + *track + "\"";
            // Stored even when neither input nor output is given. A second strip for the same
            // track replaces this entry.
            mx.routing[*id] = routing;
            StripSlots slots;
            if (auto e = readStripSlotsScene(s, at, slots))
                return e;
            // An entry is made only if a slot member is present, though an empty list is enough.
            // The difference shows: a track without an entry is drawn with no slots, one with an
            // empty entry still gets the empty insert slot.
            if (s.contains("sends") || s.contains("inserts") || s.contains("midiEffects") || s.contains("instrument"))
                mx.slots[*id] = std::move(slots);
        }
    }
    if (o.contains("presentation"))
        if (auto e = readPresentationScene(o["presentation"], mx.presentation))
            return e;
    if (o.contains("inspector")) {
        if (!o["inspector"].is_boolean())
            return w + ".inspector: must be true or false";
        mx.inspector = o["inspector"].get<bool>();
    }
    if (o.contains("routingPopups"))
        if (auto e = readRoutingPopupsScene(o["routingPopups"], mx.routingPopups))
            return e;
    if (o.contains("sendLevelEditor"))
        if (auto e = readSendLevelEditorScene(o["sendLevelEditor"], mx.sendLevelEditor))
            return e;
    if (o.contains("inputPopup"))
        if (auto e = readInputPopupScene(o["inputPopup"], mx.inputPopup))
            return e;
    if (o.contains("insertPopup"))
        if (auto e = readInsertPopupScene(o["insertPopup"], mx.insertPopup))
            return e;
    if (o.contains("viewport"))
        if (auto e = readMixerViewportScene(o["viewport"], mx.viewport))
            return e;
    if (o.contains("selectionFollow"))
        if (auto e = readSelectionFollowScene(o["selectionFollow"], m, mx.selectionFollow))
            return e;
    if (o.contains("controlsView"))
        if (auto e = readControlsViewScene(o["controlsView"], m, mx.controlsView))
            return e;
    // Takes mx as well as m because the strips and slots just read are not in m.mixer yet.
    if (o.contains("editors"))
        if (auto e = readPluginEditorBehaviourScene(o["editors"], m, mx))
            return e;
    if (o.contains("faults")) {
        if (!o["faults"].is_array())
            return w + ".faults: must be a list";
        for (std::size_t i = 0; i < o["faults"].size(); ++i) {
            const std::string at = w + ".faults[" + std::to_string(i) + "]";
            const auto& f = o["faults"][i];
            if (auto e = onlyKnown(f, at, {"kind", "track"}))
                return e;
            std::optional<std::string> kind, track;
            if (auto e = readText(f, at, "kind", kind))
                return e;
            if (auto e = readText(f, at, "track", track))
                return e;
            if (!kind)
                return at + ".kind: is required";
            auto parsed = fromName(kFaults, *kind);
            if (!parsed)
                return at + ".kind: must be " + choices(kFaults);
            // The track stays empty when the fault names none, and the dump then leaves the member
            // out.
            MixerFault fault{*parsed, std::nullopt};
            if (track) {
                fault.track = trackIDNamed(m, *track);
                if (!fault.track)
                    return at + ".track: names no track \"" + *track + "\"";
            }
            mx.faults.push_back(fault);
        }
    }
    // Has to precede the navigation reader, which works on the model itself: whatever it put into
    // m.mixer earlier would be overwritten here. If navigation is refused, the new Mixer state is
    // therefore already in place.
    m.mixer = std::move(mx);
    if (o.contains("navigation"))
        if (auto e = readMixerNavigationScene(o["navigation"], m))
            return e;
    return std::nullopt;
}

// The JSON type keeps insertion order, so the order of the assignments is the order of members in
// the dump.
ordered_json dumpMixerScene(const Model& m) {
    const MixerState& mx = m.mixer;
    ordered_json out;
    out["area"] = nameOf(kAreas, mx.area);
    out["window"] = mx.ownWindow ? "own" : "main";
    out["faderWrites"] = nameOf(kWrites, mx.faderWrites);
    if (mx.presentNames)
        out["presentNames"] = true;
    dumpLaggingTitlesScene(mx, out);
    ordered_json strips = ordered_json::array();
    // Walks the tracks and not the two maps, so strips come out in track order and entries whose
    // id belongs to no track are left out.
    for (const auto& t : m.tracks) {
        auto it = mx.routing.find(t.id);
        auto slots = mx.slots.find(t.id);
        // Routing and slots are independent maps; a track found in either one gets a strip, with
        // only the members it has.
        if (it == mx.routing.end() && slots == mx.slots.end())
            continue;
        ordered_json s = {{"track", t.name}};
        if (it != mx.routing.end() && it->second.input)
            s["input"] = *it->second.input;
        if (it != mx.routing.end() && it->second.output)
            s["output"] = *it->second.output;
        if (slots != mx.slots.end())
            dumpStripSlotsScene(slots->second, s);
        strips.push_back(std::move(s));
    }
    out["presentation"] = dumpPresentationScene(mx.presentation);
    out["inspector"] = mx.inspector;
    out["strips"] = std::move(strips);
    ordered_json faults = ordered_json::array();
    for (const auto& f : mx.faults) {
        ordered_json j = {{"kind", nameOf(kFaults, f.kind)}};
        if (f.track) {
            const Track* t = m.trackById(*f.track);
            // A fault whose track is gone is dropped. Written without its track, it would read
            // back as a fault that names none.
            if (!t)
                continue;
            j["track"] = t->name;
        }
        faults.push_back(std::move(j));
    }
    out["faults"] = std::move(faults);
    // The dumpers that return an optional decide themselves whether their member appears.
    if (auto navigation = dumpMixerNavigationScene(m))
        out["navigation"] = std::move(*navigation);
    if (!routingPopupsSceneIsDefault(mx.routingPopups)) out["routingPopups"] = dumpRoutingPopupsScene(mx.routingPopups);
    // One differing field is enough to write the whole member, for example three buses with all
    // else unchanged.
    if (mx.inputPopup.searchField != SearchFieldPlace::none || mx.inputPopup.focusSearchField ||
        mx.inputPopup.buses != 2 || mx.inputPopup.native || !mx.inputPopup.faults.empty())
        out["inputPopup"] = dumpInputPopupScene(mx.inputPopup);
    if (auto editor = dumpSendLevelEditorScene(mx.sendLevelEditor))
        out["sendLevelEditor"] = std::move(*editor);
    if (auto insertPopup = dumpInsertPopupScene(mx.insertPopup))
        out["insertPopup"] = std::move(*insertPopup);
    // While the viewport is not enabled, its other settings are not written either.
    if (mx.viewport.enabled)
        out["viewport"] = dumpMixerViewportScene(mx.viewport);
    if (mx.selectionFollow.enabled)
        out["selectionFollow"] = dumpSelectionFollowScene(mx.selectionFollow, m);
    if (auto controlsView = dumpControlsViewScene(m))
        out["controlsView"] = std::move(*controlsView);
    if (auto editors = dumpPluginEditorBehaviourScene(m))
        out["editors"] = std::move(*editors);
    return out;
}

} // namespace corvane::simlogic
