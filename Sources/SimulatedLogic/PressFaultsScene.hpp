#pragma once
// The press faults as a scene carries them, dumped in the same shape when there are any:
//   "pressFaults": {"ignore": ["controlbar/tempo", ...], "delay": {"controlbar/play": 2.5, ...}}
// The keys are the element keys the harness's --ignore-press and --delay-press take.

#include "SimulatedLogic/Model.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace corvane::simlogic {

std::optional<std::string> readPressFaultsScene(const nlohmann::ordered_json& member, Model& model);
std::optional<nlohmann::ordered_json> dumpPressFaultsScene(const Model& model);

} // namespace corvane::simlogic
