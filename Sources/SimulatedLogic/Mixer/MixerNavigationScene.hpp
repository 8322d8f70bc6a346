#pragma once
// The Mixer navigation's scene member, inside "mixer" and dumped in the same shape when anything
// differs from the defaults:
//   "navigation": {"visibility": "immediate" | "delayed" | "never", "delay": 0.5,
//                  "viewMenuStaysOpen": false, "focusEntersOpenMenu": false,
//                  "focus": "tracks" | "strip:<track>" | "field:<track>"}
// Every member is optional; unknown members are refused by name.

#include "SimulatedLogic/Model.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace corvane::simlogic {

std::optional<std::string> readMixerNavigationScene(const nlohmann::ordered_json& navigation, Model& model);
std::optional<nlohmann::ordered_json> dumpMixerNavigationScene(const Model& model);

} // namespace corvane::simlogic
