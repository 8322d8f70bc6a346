/*
 * Reads and dumps the control bar's display mode, accepting only a name listed by displayModes()
 * and dumping nothing while the model holds the mode of a fresh InterfaceState.
 */
#include "SimulatedLogic/ControlBarScene.hpp"

#include "SimulatedLogic/SceneMembers.hpp"

#include <algorithm>

namespace corvane::simlogic {

std::optional<std::string> readControlBarScene(const nlohmann::ordered_json& o, Model& m) {
    const std::string w = "controlBar";
    if (auto e = scene::onlyMembers(o, w, {"displayMode"})) return e;
    if (o.contains("displayMode")) {
        const auto& modes = displayModes();
        const auto& mode = o["displayMode"];
        // The type test must come first, since get<std::string> throws on a JSON value that is not
        // a string.
        if (!mode.is_string() || std::find(modes.begin(), modes.end(), mode.get<std::string>()) == modes.end())
            return w + ".displayMode: must be one of the display modes";
        m.ui.displayMode = mode.get<std::string>();
    }
    return std::nullopt;
}

std::optional<nlohmann::ordered_json> dumpControlBarScene(const Model& m) {
    if (m.ui.displayMode == InterfaceState{}.displayMode) return std::nullopt;
    return nlohmann::ordered_json{{"displayMode", m.ui.displayMode}};
}

} // namespace corvane::simlogic
