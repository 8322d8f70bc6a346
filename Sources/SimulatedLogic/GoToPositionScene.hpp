#pragma once
// The Go To Position dialog as a scene carries it, dumped in the same shape when it differs from
// the defaults:
//   "goToPosition": {"form": "dialog" | "floating", "open": false}
// "floating" shows it as a modal floating window with a Cancel and a close button.

#include "SimulatedLogic/Model.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace corvane::simlogic {

std::optional<std::string> readGoToPositionScene(const nlohmann::ordered_json& member, Model& model);
std::optional<nlohmann::ordered_json> dumpGoToPositionScene(const Model& model);

} // namespace corvane::simlogic
