#pragma once
// The control bar as a scene sets it up, dumped in the same shape when it differs from the default:
//   "controlBar": {"displayMode": "Beats"}
// "Beats" shows the playhead to the division and tick; the default "Beats & Project" only to the beat.

#include "SimulatedLogic/Model.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace corvane::simlogic {

std::optional<std::string> readControlBarScene(const nlohmann::ordered_json& member, Model& model);
std::optional<nlohmann::ordered_json> dumpControlBarScene(const Model& model);

} // namespace corvane::simlogic
