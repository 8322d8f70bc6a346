/*
 * Turns the "mixer.controlsView" scene member into a ControlsViewState and back. Reading checks
 * and stores in one pass: a helper returns nothing on success, or a message that starts with the
 * JSON path of the offending member, and the first message ends the read. What was stored before
 * the error stays in the output state. Dumping writes the views, values and faults in the form the
 * reader accepts, but leaves out the open menu, the pending switch, the mixed checkboxes and the
 * read counts, which exist only while the simulation runs.
 */
#include "SimulatedLogic/SimulatedLogicProInternal.hpp"

#include "SimulatedLogic/Mixer/ControlsView.hpp"

// Scene member "mixer.controlsView":
//   {"inserts": [{"track": "Vocal", "insert": 1, "view": "controls", "values": {"Limiter On": 1}}],
//    "faults": {"switchers": 2, "foreignSwitcher": true, "menu": "absent" | "doubled", "itemsDisabled": true,
//               "switchLate": 0.5, "switchNever": true, "twoTables": true, "missingRows": ["Peak 2 Gain"],
//               "duplicateRows": [...], "pressIgnored": true, "readMixed": true, "movingRows": [...]}}
// Unknown members are refused by name.

namespace corvane::simlogic {

using nlohmann::ordered_json;

namespace {

// Callers run this first, because it also proves that the value is an object; their later
// contains() and [] lookups depend on that. With several unknown members the first in document
// order is reported, since ordered_json keeps the order of insertion.
std::optional<std::string> controlsViewOnlyKnown(const ordered_json& o, const std::string& where,
                                     std::initializer_list<const char*> known) {
    if (!o.is_object()) return where + ": must be an object";
    for (const auto& [key, value] : o.items()) {
        (void)value;
        if (std::none_of(known.begin(), known.end(), [&](const char* k) { return key == k; }))
            return where + "." + key + ": unknown member \"" + key + "\"";
    }
    return std::nullopt;
}

// Adds to the set instead of replacing it, so a label listed twice counts once, and labels ahead
// of a non-string item stay in the set when the read fails.
std::optional<std::string> readLabels(const ordered_json& o, const std::string& where, std::set<std::string>& out) {
    if (!o.is_array()) return where + ": must be a list of row labels";
    for (const auto& v : o) {
        if (!v.is_string()) return where + ": must be a list of row labels";
        out.insert(v.get<std::string>());
    }
    return std::nullopt;
}

std::optional<std::string> readFaults(const ordered_json& o, ControlsViewFaults& f) {
    const std::string w = "mixer.controlsView.faults";
    if (auto e = controlsViewOnlyKnown(o, w, {"switchers", "foreignSwitcher", "menu", "itemsDisabled", "switchLate", "switchNever",
                                  "twoTables", "missingRows", "duplicateRows", "pressIgnored", "readMixed",
                                  "movingRows"}))
        return e;
    // An absent member leaves the field as it was. The contains() test has to come first: [] on a
    // const object is undefined for a key it does not hold.
    auto flag = [&](const char* name, bool& out) -> std::optional<std::string> {
        if (!o.contains(name)) return std::nullopt;
        if (!o[name].is_boolean()) return w + "." + name + ": must be true or false";
        out = o[name].get<bool>();
        return std::nullopt;
    };
    // The pointers lead straight into the faults, so each flag is stored as soon as it is checked.
    // Spelling out std::pair in the first element fixes the type that the braces after it convert
    // to.
    for (auto [name, out] : {std::pair{"foreignSwitcher", &f.foreignSwitcher}, {"itemsDisabled", &f.itemsDisabled},
                             {"switchNever", &f.switchNever}, {"twoTables", &f.twoTables},
                             {"pressIgnored", &f.pressIgnored}, {"readMixed", &f.readMixed}})
        if (auto e = flag(name, *out)) return e;
    if (o.contains("switchers")) {
        // The type test precedes get<int>(), which throws on a string. A number written as 1.0 is
        // a float to the parser and is refused as well.
        if (!o["switchers"].is_number_integer() || o["switchers"].get<int>() < 0 || o["switchers"].get<int>() > 2)
            return w + ".switchers: must be 0, 1 or 2";
        f.switchers = o["switchers"].get<int>();
    }
    // Comparing with a string is simply false for a number, a boolean or null, so a value of the
    // wrong type ends in the same message as an unknown word.
    if (o.contains("menu")) {
        const auto& m = o["menu"];
        if (m == "one") f.menu = ControlsViewFaults::Menu::one;
        else if (m == "absent") f.menu = ControlsViewFaults::Menu::absent;
        else if (m == "doubled") f.menu = ControlsViewFaults::Menu::doubled;
        else return w + ".menu: must be \"one\", \"absent\" or \"doubled\"";
    }
    // Whole numbers and fractions both pass, and 0 is allowed.
    if (o.contains("switchLate")) {
        if (!o["switchLate"].is_number() || o["switchLate"].get<double>() < 0)
            return w + ".switchLate: must be a number of seconds";
        f.switchLate = o["switchLate"].get<double>();
    }
    for (auto [name, out] : {std::pair{"missingRows", &f.missingRows}, {"duplicateRows", &f.duplicateRows},
                             {"movingRows", &f.movingRows}})
        if (o.contains(name))
            if (auto e = readLabels(o[name], w + "." + name, *out)) return e;
    return std::nullopt;
}

} // namespace

// The model must already hold its tracks, since the entries refer to them by name. Existing
// content of the output state is added to, not cleared.
std::optional<std::string> readControlsViewScene(const ordered_json& o, const Model& m, ControlsViewState& out) {
    const std::string w = "mixer.controlsView";
    if (auto e = controlsViewOnlyKnown(o, w, {"inserts", "faults"})) return e;
    if (o.contains("inserts")) {
        if (!o["inserts"].is_array()) return w + ".inserts: must be a list";
        for (const auto& entry : o["inserts"]) {
            const std::string we = w + ".inserts";
            if (auto e = controlsViewOnlyKnown(entry, we, {"track", "insert", "view", "values"})) return e;
            if (!entry.contains("track") || !entry["track"].is_string()) return we + ".track: must name a track";
            // The scene names the track but the state is keyed by its id. The loop runs to the
            // end, so of several tracks sharing a name the last one is taken.
            std::optional<std::uint64_t> track;
            for (const auto& t : m.tracks)
                if (t.name == entry["track"].get<std::string>()) track = t.id;
            if (!track) return we + ".track: no track named \"" + entry["track"].get<std::string>() + "\"";
            if (!entry.contains("insert") || !entry["insert"].is_number_integer())
                return we + ".insert: must be an insert index";
            const InsertKey at{*track, entry["insert"].get<int>()};
            // Only "controls" is stored; "editor" is the state of an insert missing from the set.
            // An "editor" entry therefore does not take back an earlier "controls" entry for the
            // same insert.
            if (entry.contains("view")) {
                if (entry["view"] == "controls") out.controls.insert(at);
                else if (entry["view"] != "editor") return we + ".view: must be \"editor\" or \"controls\"";
            }
            if (entry.contains("values")) {
                if (!entry["values"].is_object()) return we + ".values: must map row labels to numbers";
                // Values merge label by label: a second entry for the same insert overwrites the
                // labels it repeats and keeps the others. An empty object creates no entry in the
                // map.
                for (const auto& [label, value] : entry["values"].items()) {
                    if (!value.is_number()) return we + ".values." + label + ": must be a number";
                    out.values[at][label] = value.get<double>();
                }
            }
        }
    }
    if (o.contains("faults"))
        if (auto e = readFaults(o["faults"], out.faults)) return e;
    return std::nullopt;
}

// Returns nothing when no insert shows the Controls view, none has stored values and the faults
// equal their defaults, so an untouched state adds no member to the scene.
std::optional<ordered_json> dumpControlsViewScene(const Model& m) {
    const auto& cv = m.mixer.controlsView;
    // An insert can have changed values while it shows the editor view, so the list is the union
    // of both key sets. The set orders it by track id, then by insert index.
    std::set<InsertKey> inserts(cv.controls.begin(), cv.controls.end());
    for (const auto& [at, values] : cv.values) inserts.insert(at);
    if (inserts.empty() && cv.faults == ControlsViewFaults{}) return std::nullopt;
    ordered_json list = ordered_json::array();
    for (const auto& at : inserts) {
        // State can outlast its track. Without a track there is no name to write, so the entry is
        // skipped; "inserts" may then be an empty list.
        const Track* t = m.trackById(at.first);
        if (!t) continue;
        ordered_json entry = {{"track", t->name}, {"insert", at.second},
                              {"view", cv.controls.contains(at) ? "controls" : "editor"}};
        if (auto v = cv.values.find(at); v != cv.values.end()) {
            ordered_json values = ordered_json::object();
            for (const auto& [label, value] : v->second) values[label] = value;
            entry["values"] = std::move(values);
        }
        list.push_back(std::move(entry));
    }
    ordered_json out = {{"inserts", std::move(list)}};
    const auto& f = cv.faults;
    // One fault that differs from its default brings out the whole group, defaults included. A new
    // fault needs its name here, in the list of known members and in the code that reads it, or a
    // dumped scene will not read back.
    if (!(f == ControlsViewFaults{})) {
        auto labels = [](const std::set<std::string>& s) { return ordered_json(std::vector<std::string>(s.begin(), s.end())); };
        out["faults"] = {{"switchers", f.switchers},
                         {"foreignSwitcher", f.foreignSwitcher},
                         {"menu", f.menu == ControlsViewFaults::Menu::one      ? "one"
                                  : f.menu == ControlsViewFaults::Menu::absent ? "absent"
                                                                               : "doubled"},
                         {"itemsDisabled", f.itemsDisabled},
                         {"switchLate", f.switchLate},
                         {"switchNever", f.switchNever},
                         {"twoTables", f.twoTables},
                         {"missingRows", labels(f.missingRows)},
                         {"duplicateRows", labels(f.duplicateRows)},
                         {"pressIgnored", f.pressIgnored},
                         {"readMixed", f.readMixed},
                         {"movingRows", labels(f.movingRows)}};
    }
    return out;
}

} // namespace corvane::simlogic
