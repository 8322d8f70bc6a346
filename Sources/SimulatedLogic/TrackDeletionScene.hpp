#pragma once
// Track > Delete Track's confirmation as a scene carries it, dumped in the same shape when it
// differs from the defaults:
//   "trackDeletion": {"confirm": true, "deleteButton": "refuses"}
// `confirm` opens the "Delete Tracks" sheet before deleting; `deleteButton` is "works" (the
// default), "refuses" (the press answers an error status and deletes nothing) or "ignores" (the
// press answers success and deletes nothing). Unknown members are refused by name.

#include "SimulatedLogic/Model.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace corvane::simlogic {

std::optional<std::string> readTrackDeletionScene(const nlohmann::ordered_json& member, Model& model);
// Nothing when every member has its default.
std::optional<nlohmann::ordered_json> dumpTrackDeletionScene(const Model& model);

} // namespace corvane::simlogic
