#pragma once
// The menu bar's scene member, dumped in the same shape when anything differs from the defaults:
//   "menus": {"undo": ["Create Marker"], "redo": [], "listedOnlyWhenOpen": false, "opensOnPress": 1,
//             "stepInputKeyboard": false, "stepInputLagReads": 0, "windowListReadFails": false,
//             "cancelLeavesOpen": false,
//             "undoFault": "none" | "other_action" | "disabled" | "missing" | "no_effect"}
// Every member is optional; unknown members are refused by name.

#include "SimulatedLogic/Model.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace corvane::simlogic {

std::optional<std::string> readMenuBarScene(const nlohmann::ordered_json& menus, Model& model);
// Nothing when every member has its default, so scenes without one dump as before.
std::optional<nlohmann::ordered_json> dumpMenuBarScene(const Model& model);

} // namespace corvane::simlogic
