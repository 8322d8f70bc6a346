#pragma once
// The arrange view's scroll and zoom as a scene carries them, dumped in the same shape when they
// differ from the defaults:
//   "arrange": {"verticalScroll": 0.25, "horizontalZoom": 0.5, "verticalZoom": 0.5, "hiddenTracksShown": true}
// Every member is optional; the three numbers lie between 0 and 1, and "hiddenTracksShown" is whether
// the track list shows hidden tracks (false by default). Unknown members are refused by name.

#include "SimulatedLogic/Model.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace corvane::simlogic {

std::optional<std::string> readArrangeScene(const nlohmann::ordered_json& member, Model& model);
// Nothing when every member has its default.
std::optional<nlohmann::ordered_json> dumpArrangeScene(const Model& model);

} // namespace corvane::simlogic
