/*
 * Carries the arrange view's zoom, scroll and hidden-track setting between a scene's JSON and the
 * model. One table of names and field pointers serves both directions, so reading and dumping
 * agree on the three numbers. The reader returns an error text or nothing and stores each value as
 * it passes its check.
 */
#include "SimulatedLogic/ArrangeScene.hpp"

#include <array>
#include <cmath>
#include <utility>

namespace corvane::simlogic {

using nlohmann::ordered_json;

namespace {

// The three values and where the model keeps them.
template <class M> auto places(M& m) {
    using Place = decltype(&m.ui.horizontalZoom);
    // Place follows the constness of m: a const Model gives pointers to const, which lets the dump
    // share this table with the reader. The three fields must have one type.
    return std::array<std::pair<const char*, Place>, 3>{{{"verticalScroll", &m.trackStacks.verticalScroll},
                                                         {"horizontalZoom", &m.ui.horizontalZoom},
                                                         {"verticalZoom", &m.ui.verticalZoom}}};
}

} // namespace

std::optional<std::string> readArrangeScene(const ordered_json& member, Model& model) {
    const std::string w = "arrange";
    if (!member.is_object()) return w + std::string(": must be an object");
    const auto known = places(model);
    for (const auto& [key, value] : member.items()) {
        bool found = key == "hiddenTracksShown";
        for (const auto& [name, place] : known) found = found || key == name;
        if (!found)
            return w + "." + key + ": unknown member \"" + key +
                   "\" (allowed: verticalScroll, horizontalZoom, verticalZoom, hiddenTracksShown)";
    }
    for (const auto& [name, place] : known) {
        if (!member.contains(name)) continue;
        const auto& v = member[name];
        // is_number comes first because get<double> throws on a string. The bounds are inclusive:
        // 0 and 1 pass, 1.01 is refused.
        if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < 0 || v.get<double>() > 1)
            return w + "." + name + ": must be a number between 0 and 1";
        *place = v.get<double>();
    }
    if (member.contains("hiddenTracksShown")) {
        if (!member["hiddenTracksShown"].is_boolean()) return w + ".hiddenTracksShown: must be true or false";
        model.ui.hiddenTracksShown = member["hiddenTracksShown"].get<bool>();
    }
    return std::nullopt;
}

std::optional<ordered_json> dumpArrangeScene(const Model& model) {
    const Model defaults;
    const auto current = places(model);
    const auto standard = places(defaults);
    ordered_json out = ordered_json::object();
    bool differs = false;
    // The numbers go out together: if just horizontalZoom moved, the two others are still written,
    // while hiddenTracksShown is added only when it differs itself.
    for (std::size_t i = 0; i < current.size(); ++i) {
        out[current[i].first] = *current[i].second;
        differs = differs || *current[i].second != *standard[i].second;
    }
    if (model.ui.hiddenTracksShown != defaults.ui.hiddenTracksShown) {
        out["hiddenTracksShown"] = model.ui.hiddenTracksShown;
        differs = true;
    }
    if (!differs) return std::nullopt;
    return out;
}

} // namespace corvane::simlogic
