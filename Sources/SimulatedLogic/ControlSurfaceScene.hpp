#pragma once
// Whether a Mackie Control surface is installed on "Corvane-MCU-Internal", as a scene carries it:
//   "controlSurface": {"installed": true, "silent": false}
// "installed" true: a Mackie Control with both ports on the internal pair, and Logic Pro talking to
// it; false: no surface in the Setup window, and Logic Pro silent on the pair until one is bound.
// "silent": Logic Pro sends the surface nothing. Without the member the Setup window shows no surface
// while Logic Pro still answers the server's surface (the older scenes' behaviour). Dumped in the
// same shape once the scene or the Setup window said anything.

#include "SimulatedLogic/Model.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace corvane::simlogic {

std::optional<std::string> readControlSurfaceScene(const nlohmann::ordered_json& member, Model& model);
// Nothing while the surface is as the older scenes had it.
std::optional<nlohmann::ordered_json> dumpControlSurfaceScene(const Model& model);

} // namespace corvane::simlogic
