// The "sliders" member of a plug-in in a scene (see PluginSliders.hpp); unknown members are refused
// by name, and a dump writes back only what differs from a plain slider.

#include "SimulatedLogic/Mixer/PluginSliders.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

namespace corvane::simlogic {

using nlohmann::ordered_json;

namespace {

// Read in both directions: readOneSlider looks a mode up by its name, the dump a name by its mode.
// A mode without an entry here could not be set by a scene, and its dump would lack "writes",
// which reads back as exact. The names are repeated in readOneSlider's error text.
constexpr std::array<std::pair<PluginSliderWrites, const char*>, 7> kSliderWriteNames{{
    {PluginSliderWrites::exact, "exact"},
    {PluginSliderWrites::quantise, "quantise"},
    {PluginSliderWrites::refuse, "refuse"},
    {PluginSliderWrites::ignore, "ignore"},
    {PluginSliderWrites::unit, "unit"},
    {PluginSliderWrites::overshoot, "overshoot"},
    {PluginSliderWrites::stall, "stall"},
}};

// Refuses non-objects first, so callers may look members up afterwards. It reports the first
// unknown name in the scene's order and does not ask for missing ones.
std::optional<std::string> sliderMembersKnown(const ordered_json& o, const std::string& where,
                                              std::initializer_list<const char*> known) {
    if (!o.is_object()) return where + ": must be an object";
    std::set<std::string> allowed(known.begin(), known.end());
    for (const auto& [key, value] : o.items())
        if (!allowed.contains(key)) return where + "." + key + ": unknown member \"" + key + "\"";
    return std::nullopt;
}

// A missing member leaves `out` alone, so the field keeps its default; a member that is present
// but null is an error. Whole numbers are accepted too.
std::optional<std::string> sliderNumber(const ordered_json& o, const std::string& where, const char* name, double& out) {
    if (!o.contains(name)) return std::nullopt;
    if (!o[name].is_number()) return where + "." + name + ": must be a number";
    out = o[name].get<double>();
    return std::nullopt;
}

// Fills in `s` over the defaults it arrives with. After an error it may be half filled, so the
// caller must not keep it.
std::optional<std::string> readOneSlider(const ordered_json& o, const std::string& w, PluginSliderBehaviour& s) {
    if (auto e = sliderMembersKnown(o, w,
                                    {"min", "max", "display", "writes", "quantum", "stallAfter", "step", "jitter",
                                     "drift", "readDelay"}))
        return e;
    // The list holds pointers to the fields, so the loop writes straight into `s`. Ranges are not
    // checked here: clampToRange copes with a min above max, and quantise sets the written value
    // when the quantum is not above 0.
    for (auto [name, field] : std::initializer_list<std::pair<const char*, double*>>{
             {"min", &s.min}, {"max", &s.max}, {"quantum", &s.quantum}, {"step", &s.step},
             {"jitter", &s.jitter}, {"drift", &s.drift}, {"readDelay", &s.readDelay}})
        if (auto e = sliderNumber(o, w, name, *field)) return e;
    if (o.contains("stallAfter")) {
        if (!o["stallAfter"].is_number_integer() || o["stallAfter"].get<int>() < 0)
            return w + ".stallAfter: must be a whole number, 0 or more";
        s.stallAfter = o["stallAfter"].get<int>();
    }
    if (o.contains("writes")) {
        const auto& v = o["writes"];
        // The type is tested before get<std::string>(), which throws on anything but a string. A
        // value of another type thus matches no name and gets the same error as an unknown one.
        auto it = std::find_if(kSliderWriteNames.begin(), kSliderWriteNames.end(),
                               [&](const auto& n) { return v.is_string() && v.get<std::string>() == n.second; });
        if (it == kSliderWriteNames.end())
            return w + ".writes: must be \"exact\", \"quantise\", \"refuse\", \"ignore\", \"unit\", \"overshoot\" or \"stall\"";
        s.writes = it->first;
    }
    if (o.contains("display")) {
        const auto& d = o["display"];
        const std::string dw = w + ".display";
        if (auto e = sliderMembersKnown(d, dw, {"unit", "low", "high", "decimals"})) return e;
        // The one required member, as the unit decides whether a display text exists at all. With
        // min 0, max 100, low -60, high 0 and unit "dB", a value of 50 shows as "-30.0 dB".
        if (!d.contains("unit") || !d["unit"].is_string()) return dw + ".unit: must be a string";
        s.display.unit = d["unit"].get<std::string>();
        if (auto e = sliderNumber(d, dw, "low", s.display.low)) return e;
        if (auto e = sliderNumber(d, dw, "high", s.display.high)) return e;
        if (d.contains("decimals")) {
            if (!d["decimals"].is_number_integer()) return dw + ".decimals: must be a whole number";
            // Taken as it stands; pluginSliderDisplayText clamps it to 0...6 when it writes the
            // text.
            s.display.decimals = d["decimals"].get<int>();
        }
    }
    return std::nullopt;
}

} // namespace

// The plug-in's parameters must be read before its sliders, because each name is checked against
// them. Sliders ahead of a faulty one stay in the plug-in.
std::optional<std::string> readPluginSlidersScene(const ordered_json& o, const std::string& where, SimPlugin& plugin) {
    if (!o.is_object()) return where + ": must be an object";
    for (const auto& [name, behaviour] : o.items()) {
        const std::string w = where + "." + name;
        if (!plugin.parameters.contains(name)) return w + ": names no parameter of the plug-in";
        // Fresh for each name, so nothing carries over from the slider before, and stored only
        // once it has been read in full.
        PluginSliderBehaviour s;
        if (auto e = readOneSlider(behaviour, w, s)) return e;
        plugin.sliders[name] = s;
    }
    return std::nullopt;
}

// Range and write mode are written for every slider listed, the other members only when they
// differ from the default. The transient counters are left out, so a scene read back starts with
// no writes or reads counted.
void dumpPluginSlidersScene(const SimPlugin& plugin, ordered_json& out) {
    const PluginSliderBehaviour plain;
    ordered_json sliders = ordered_json::object();
    for (const auto& [name, s] : plugin.sliders) {
        ordered_json j;
        j["min"] = s.min;
        j["max"] = s.max;
        // Without a unit the reader would refuse the display, and no text is shown anyway.
        if (!s.display.unit.empty())
            j["display"] = {{"unit", s.display.unit}, {"low", s.display.low}, {"high", s.display.high},
                            {"decimals", s.display.decimals}};
        for (const auto& [mode, text] : kSliderWriteNames)
            if (mode == s.writes) j["writes"] = text;
        if (s.quantum != plain.quantum) j["quantum"] = s.quantum;
        if (s.stallAfter != plain.stallAfter) j["stallAfter"] = s.stallAfter;
        if (s.step != plain.step) j["step"] = s.step;
        if (s.jitter != plain.jitter) j["jitter"] = s.jitter;
        if (s.drift != plain.drift) j["drift"] = s.drift;
        if (s.readDelay != plain.readDelay) j["readDelay"] = s.readDelay;
        sliders[name] = std::move(j);
    }
    // A plug-in without described sliders leaves `out` untouched, with no empty "sliders" member.
    if (!sliders.empty()) out["sliders"] = std::move(sliders);
}

} // namespace corvane::simlogic
