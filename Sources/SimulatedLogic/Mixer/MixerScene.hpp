#pragma once
// The Mixer's scene members, read after the tracks (strips and faults name tracks) and dumped in
// the same shape:
//   "mixer": {"area": "identified" | "scroll_area" | "labelled", "window": "main" | "own",
//             "faderWrites": "unit" | "exact" | "none" | "away",
//             "strips": [{"track": "Bass", "input": "Input 1", "output": "Bus 1"}],
//             "faults": [{"kind": "role_unreadable", "track": "Bass"}]}
// Every member is optional; unknown members are refused by name.

#include "SimulatedLogic/Model.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace corvane::simlogic {

// Reads the member into the model (whose tracks have their ids); the error names the member.
std::optional<std::string> readMixerScene(const nlohmann::ordered_json& mixer, Model& model);
nlohmann::ordered_json dumpMixerScene(const Model& model);

} // namespace corvane::simlogic
