#pragma once
// The Library panel's scene members, read after the tracks (patches name tracks) and dumped in the
// same shape:
//   "library": {"shown": true, "columnDelay": 0.05,
//               "categories": [{"name": "Bass", "presets": ["Sub Bass", "Fingered Bass"]}],
//               "patches": {"Inst 1": "Bass/Sub Bass"},
//               "faults": {"categoriesChangeAfterSelections": 2, "focusLeavesOnSelection": false,
//                          "ignoreClicks": false, "ignoreDoubleClick": false, "ignoreSelection": false,
//                          "slowColumnSeconds": 0}}
// Every member is optional; unknown members are refused by name.

#include "SimulatedLogic/Model.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace corvane::simlogic {

std::optional<std::string> readLibraryScene(const nlohmann::ordered_json& library, Model& model);
nlohmann::ordered_json dumpLibraryScene(const Model& model);

} // namespace corvane::simlogic
