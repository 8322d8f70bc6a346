#pragma once
// The scene member "projectPanels", dumped in the same shape when it differs from the defaults:
//   "projectPanels": {"newProject": "chooser", "newTrackSheetDelay": 1.0, "savePanel": "sheet",
//                     "goToFolderKeys": "both", "chooserOpen": false, "bounceOpen": false,
//                     "faults": {"saveWritesNothing": false, "replaceSheet": false, "escapeIgnored": false,
//                                "createIgnored": false, "bounceNeverOpens": false}}
// Every member is optional; unknown members are refused by name.

#include "SimulatedLogic/Model.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace corvane::simlogic {

std::optional<std::string> readProjectPanelsScene(const nlohmann::ordered_json& member, Model& model);
// Nothing when every member has its default.
std::optional<nlohmann::ordered_json> dumpProjectPanelsScene(const Model& model);

} // namespace corvane::simlogic
