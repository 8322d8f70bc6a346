#pragma once
// The scene member "regions", read after the tracks (regions name their track) and dumped in the
// same shape:
//   "regions": {"items": [{"track": "Bass", "name": "Riff", "kind": "midi", "start": 1, "end": 5,
//                          "selected": false, "barForm": true, "quantize": "off"}],
//               "nonRegionItems": 1,
//               "faults": {"selectReportsFailure": false, "selectToggles": false, "moveIgnored": false,
//                          "quantizeMenuStaysOpen": false, "quantizeNotApplied": false, "selectionUnlisted": false}}
// Every member is optional; unknown members are refused by name.

#include "SimulatedLogic/Model.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace corvane::simlogic {

std::optional<std::string> readRegionsScene(const nlohmann::ordered_json& regions, Model& model);
nlohmann::ordered_json dumpRegionsScene(const Model& model);

} // namespace corvane::simlogic
