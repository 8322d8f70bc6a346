// Scene members of the strip slots and the Mixer's presentation:
//   "strips": [{"track": "Bass", "sends": [null, {"destination": "Bus 1", "level": 90,
//               "levelText": "-3.0 dB", "bypassed": true, "mode": "pre_fader"}],   (bypass check box faults: SendBypassBox.hpp)
//               "inserts": [{"name": "Channel EQ", "bypassed": false, "parameters": {"Gain": 0.5},
//                            "genericLabel": false}],
//               "midiEffects": ["Arpeggiator"], "instrument": {"name": "Alchemy"}}]
//   "presentation": {"shown": true, "mode": "all", "filters": {"audio": true, ...}}
// Unknown members are refused by name.

#include "SimulatedLogic/Mixer/MixerSlots.hpp"
#include "SimulatedLogic/Mixer/PluginSliders.hpp"
#include "SimulatedLogic/Mixer/SendBypassBox.hpp"

#include <set>

namespace corvane::simlogic {

using nlohmann::ordered_json;

namespace {

// Gives nothing when the object is acceptable and an error text otherwise, so callers treat a
// filled result as failure. It stops at the first unknown member. Because anything but an object
// is refused here, callers can look members up by name straight afterwards.
std::optional<std::string> slotsOnlyKnown(const ordered_json& o, const std::string& where,
                                     std::initializer_list<const char*> known) {
    if (!o.is_object())
        return where + ": must be an object";
    std::set<std::string> allowed(known.begin(), known.end());
    for (const auto& [key, value] : o.items())
        if (!allowed.contains(key))
            return where + "." + key + ": unknown member \"" + key + "\"";
    return std::nullopt;
}

// Shared by the inserts and the instrument. It fills the plug-in as it goes, so after an error the
// output is half read; both callers pass a local and drop it then. An optional member that is
// absent leaves the default from SimPlugin in place.
std::optional<std::string> readPlugin(const ordered_json& o, const std::string& where, SimPlugin& out) {
    if (auto e = slotsOnlyKnown(o, where, {"name", "bypassed", "parameters", "genericLabel", "sliders"}))
        return e;
    // The object is const, and the const operator[] of nlohmann::json needs the key to exist, so
    // contains has to be tested before each lookup here and below.
    if (!o.contains("name") || !o["name"].is_string())
        return where + ".name: must be a string";
    out.name = o["name"].get<std::string>();
    if (o.contains("bypassed")) {
        if (!o["bypassed"].is_boolean())
            return where + ".bypassed: must be true or false";
        out.bypassed = o["bypassed"].get<bool>();
    }
    if (o.contains("genericLabel")) {
        if (!o["genericLabel"].is_boolean())
            return where + ".genericLabel: must be true or false";
        out.genericLabel = o["genericLabel"].get<bool>();
    }
    if (o.contains("parameters")) {
        if (!o["parameters"].is_object())
            return where + ".parameters: must be an object";
        for (const auto& [name, value] : o["parameters"].items()) {
            if (!value.is_number())
                return where + ".parameters." + name + ": must be a number";
            out.parameters[name] = value.get<double>();
        }
    }
    // Runs last and gets the whole plug-in, so the parameters are already in place when the
    // sliders are read.
    if (o.contains("sliders"))
        if (auto e = readPluginSlidersScene(o["sliders"], where + ".sliders", out))
            return e;
    return std::nullopt;
}

// Writes the name and bypass state in every case, but the label flag and the parameters only when
// they differ from the defaults. Reading an absent member gives that same default, so nothing is
// lost.
ordered_json dumpPlugin(const SimPlugin& p) {
    ordered_json o = {{"name", p.name}, {"bypassed", p.bypassed}};
    if (p.genericLabel)
        o["genericLabel"] = true;
    if (!p.parameters.empty()) {
        ordered_json params = ordered_json::object();
        // The parameters come from a std::map, so they are written sorted by name and not in the
        // order of the scene that was read.
        for (const auto& [name, value] : p.parameters)
            params[name] = value;
        o["parameters"] = params;
    }
    dumpPluginSlidersScene(p, o);
    return o;
}

} // namespace

// Appends to the lists in the output without clearing them, so the caller should pass empty slots
// or entries pile up. On an error the entries read before it stay there. Only the four slot
// members are looked at; other members of the strip raise no error here.
std::optional<std::string> readStripSlotsScene(const ordered_json& s, const std::string& where, StripSlots& out) {
    if (s.contains("sends")) {
        if (!s["sends"].is_array())
            return where + ".sends: must be a list";
        for (std::size_t i = 0; i < s["sends"].size(); ++i) {
            const auto& e = s["sends"][i];
            const std::string at = where + ".sends[" + std::to_string(i) + "]";
            if (e.is_null()) {
                // Adds an empty optional, not a default send, so that later sends keep their slot
                // number. For [null, {"destination": "Bus 1"}] the list has two entries and the
                // send sits at index 1. This must come before the member check, which would refuse
                // null as not being an object.
                out.sends.emplace_back();
                continue;
            }
            if (auto err = slotsOnlyKnown(e, at, {"destination", "level", "levelText", "bypassed", "mode", "bypassFault", "bypassPresses"}))
                return err;
            SimSend send;
            if (!e.contains("destination") || !e["destination"].is_string())
                return at + ".destination: must be a string";
            send.destination = e["destination"].get<std::string>();
            if (e.contains("level")) {
                if (!e["level"].is_number())
                    return at + ".level: must be a number";
                send.level = e["level"].get<double>();
            }
            if (e.contains("levelText")) {
                if (!e["levelText"].is_string())
                    return at + ".levelText: must be a string";
                send.levelText = e["levelText"].get<std::string>();
            }
            if (e.contains("bypassed")) {
                if (!e["bypassed"].is_boolean())
                    return at + ".bypassed: must be true or false";
                send.bypassed = e["bypassed"].get<bool>();
            }
            // The members bypassFault and bypassPresses are let through by the check above but not
            // read in this function; this call gets the whole entry for them.
            if (auto err = readSendBypassBox(e, at, send))
                return err;
            if (e.contains("mode")) {
                const auto& mode = e["mode"];
                // An empty text is refused although it is the field's default: a send that uses
                // the shared mode is written by leaving the member out, which is also how the dump
                // does it.
                if (!mode.is_string() || (mode != "post_pan" && mode != "post_fader" && mode != "pre_fader"))
                    return at + ".mode: must be \"post_pan\", \"post_fader\" or \"pre_fader\"";
                send.mode = mode.get<std::string>();
            }
            out.sends.push_back(send);
        }
    }
    if (s.contains("inserts")) {
        if (!s["inserts"].is_array())
            return where + ".inserts: must be a list";
        for (std::size_t i = 0; i < s["inserts"].size(); ++i) {
            SimPlugin p;
            if (auto err = readPlugin(s["inserts"][i], where + ".inserts[" + std::to_string(i) + "]", p))
                return err;
            // Added only once it has been read completely, so the list holds no half-read plug-in.
            out.inserts.push_back(std::move(p));
        }
    }
    if (s.contains("midiEffects")) {
        if (!s["midiEffects"].is_array())
            return where + ".midiEffects: must be a list";
        for (const auto& e : s["midiEffects"]) {
            if (!e.is_string())
                return where + ".midiEffects: must hold texts";
            out.midiEffects.push_back(e.get<std::string>());
        }
    }
    // A strip without an instrument leaves the member out. An explicit null counts as present and
    // is refused by readPlugin, unlike null among the sends.
    if (s.contains("instrument")) {
        SimPlugin p;
        if (auto err = readPlugin(s["instrument"], where + ".instrument", p))
            return err;
        out.instrument = std::move(p);
    }
    return std::nullopt;
}

// The three lists are written even when empty, as [], while the instrument appears only if there
// is one, since the reader would refuse null for it.
void dumpStripSlotsScene(const StripSlots& slots, ordered_json& s) {
    ordered_json sends = ordered_json::array();
    for (const auto& send : slots.sends) {
        if (!send) {
            // Keeps the empty slot as null, so the sends after it come back at the same index.
            sends.push_back(nullptr);
            continue;
        }
        ordered_json dumped = {{"destination", send->destination},
                               {"level", send->level},
                               {"levelText", send->levelText},
                               {"bypassed", send->bypassed}};
        if (!send->mode.empty()) dumped["mode"] = send->mode;
        dumpSendBypassBox(*send, dumped);
        sends.push_back(std::move(dumped));
    }
    s["sends"] = sends;
    ordered_json inserts = ordered_json::array();
    for (const auto& p : slots.inserts)
        inserts.push_back(dumpPlugin(p));
    s["inserts"] = inserts;
    s["midiEffects"] = slots.midiEffects;
    if (slots.instrument)
        s["instrument"] = dumpPlugin(*slots.instrument);
}

// Overwrites only the members that are present, so the rest keep what the output already held.
// Values accepted before an error remain set.
std::optional<std::string> readPresentationScene(const ordered_json& p, MixerPresentationState& out) {
    const std::string w = "mixer.presentation";
    if (auto e = slotsOnlyKnown(p, w, {"shown", "mode", "filters"}))
        return e;
    if (p.contains("shown")) {
        if (!p["shown"].is_boolean())
            return w + ".shown: must be true or false";
        out.shown = p["shown"].get<bool>();
    }
    if (p.contains("mode")) {
        const auto& m = p["mode"];
        if (!m.is_string() || (m != "single" && m != "tracks" && m != "all"))
            return w + ".mode: must be \"single\", \"tracks\" or \"all\"";
        out.mode = m.get<std::string>();
    }
    if (p.contains("filters")) {
        if (!p["filters"].is_object())
            return w + ".filters: must be an object";
        for (const auto& [key, value] : p["filters"].items()) {
            // The keys already in the output are the list of allowed filter names, so it must
            // arrive with its default map; with an empty map each name would be refused. A partial
            // object is fine: {"audio": false} on the defaults leaves the other seven filters on.
            if (!out.filters.contains(key))
                return w + ".filters." + key + ": unknown filter \"" + key + "\"";
            if (!value.is_boolean())
                return w + ".filters." + key + ": must be true or false";
            out.filters[key] = value.get<bool>();
        }
    }
    return std::nullopt;
}

ordered_json dumpPresentationScene(const MixerPresentationState& p) {
    ordered_json filters = ordered_json::object();
    for (const auto& [key, on] : p.filters)
        filters[key] = on;
    // Each inner pair starts with a string, which makes nlohmann::json build an object from this
    // list and not an array of arrays.
    return {{"shown", p.shown}, {"mode", p.mode}, {"filters", filters}};
}

} // namespace corvane::simlogic
