/*
 * Reads the scene's press faults into the model and dumps them back. Reading validates into a
 * local value and assigns it last, so an error text means the model is unchanged, while success
 * replaces the earlier faults as a whole.
 */
#include "SimulatedLogic/PressFaultsScene.hpp"

#include "SimulatedLogic/SceneMembers.hpp"

namespace corvane::simlogic {

std::optional<std::string> readPressFaultsScene(const nlohmann::ordered_json& o, Model& m) {
    const std::string w = "pressFaults";
    if (auto e = scene::onlyMembers(o, w, {"ignore", "delay"})) return e;
    PressFaults faults;
    if (o.contains("ignore")) {
        const auto& keys = o["ignore"];
        if (!keys.is_array()) return w + ".ignore: must be an array of element keys";
        for (const auto& key : keys) {
            if (!key.is_string() || key.get<std::string>().empty())
                return w + ".ignore: must be an array of element keys";
            faults.ignore.push_back(key.get<std::string>());
        }
    }
    if (o.contains("delay")) {
        const auto& delays = o["delay"];
        if (!delays.is_object()) return w + ".delay: must map element keys to seconds";
        for (const auto& [key, seconds] : delays.items()) {
            // Writing the test as "not above 0" also refuses NaN, which a plain "<= 0" would let
            // through. A delay of 0 is refused as well.
            if (key.empty() || !seconds.is_number() || !(seconds.get<double>() > 0))
                return w + ".delay." + key + ": must be a number of seconds above 0";
            faults.delay[key] = seconds.get<double>();
        }
    }
    m.pressFaults = std::move(faults);
    return std::nullopt;
}

std::optional<nlohmann::ordered_json> dumpPressFaultsScene(const Model& m) {
    // With no faults the member is left out altogether; below, an empty ignore or delay is
    // likewise omitted.
    if (m.pressFaults == PressFaults{}) return std::nullopt;
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    if (!m.pressFaults.ignore.empty()) o["ignore"] = m.pressFaults.ignore;
    if (!m.pressFaults.delay.empty()) {
        nlohmann::ordered_json delays = nlohmann::ordered_json::object();
        for (const auto& [key, seconds] : m.pressFaults.delay) delays[key] = seconds;
        o["delay"] = std::move(delays);
    }
    return o;
}

} // namespace corvane::simlogic
