#pragma once
// The interface drift as a scene carries it, dumped in the same shape only when set:
//   "interfaceDrift": {"removeHeaderControl": [{"track": "Keys", "control": "mute"}],
//                      "describe": [{"key": "controlbar/play", "description": "Start"}]}
// A removed control is left out of that track's header row; a described element shows the given
// AXDescription. Unknown members, unknown controls and tracks the scene does not have are refused.

#include "SimulatedLogic/Model.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace corvane::simlogic {

std::optional<std::string> readInterfaceDriftScene(const nlohmann::ordered_json& member, Model& model);
std::optional<nlohmann::ordered_json> dumpInterfaceDriftScene(const Model& model);

} // namespace corvane::simlogic
