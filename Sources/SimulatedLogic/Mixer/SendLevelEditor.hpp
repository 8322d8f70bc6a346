#pragma once
// The send level knob's numeric editor: rendering and scene member (behaviour is on
// SimulatedLogicPro::Impl).
//   "mixer": {"sendLevelEditor": {"focusStrip": false,
//             "faults": ["keeps_old_value" | "no_editor" | "two_fields" | "knob_moves" | "play_on_open"]}}

#include "SimulatedLogic/Model.hpp"
#include "SimulatedLogic/ViewBuilder.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace corvane::simlogic {

// The open editor's window (added to `windows`, focused) and the knob moved by its fault.
void renderSendLevelEditor(ViewBuilder& b, const Model& m, std::vector<std::string>& windows,
                           std::optional<std::string>& focusedWindow);
// The editor's field while the editor is open: it holds keyboard focus.
std::optional<std::string> sendLevelEditorFocusKey(const Model& m);

std::optional<std::string> readSendLevelEditorScene(const nlohmann::ordered_json& o, SendLevelEditorState& e);
std::optional<nlohmann::ordered_json> dumpSendLevelEditorScene(const SendLevelEditorState& e);

} // namespace corvane::simlogic
