#pragma once
// A send's bypass check box in the simulated Mixer: the actions it offers, what a press does under
// its fault, and its scene members:
//   "sends": [{"destination": "Bus 1", "bypassFault": "press_ignored", "bypassPresses": 0}]
// "bypassFault" is one of "press_ignored", "press_error_toggles" and "no_press"; "bypassPresses"
// counts the presses the box received (dumped only once there was one).

#include "SimulatedLogic/Mixer/MixerSlotsModel.hpp"
#include "Platform/AX/AXError.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace corvane::simlogic {

std::vector<std::string> sendBypassActions(const SimSend& send);
// Counts the press and applies it as the box's fault says.
platform::AXError pressSendBypass(SimSend& send);
// Reads the two members of a send object; an error names the member.
std::optional<std::string> readSendBypassBox(const nlohmann::ordered_json& send, const std::string& where, SimSend& out);
void dumpSendBypassBox(const SimSend& send, nlohmann::ordered_json& out);

} // namespace corvane::simlogic
