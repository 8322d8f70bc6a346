#pragma once
// The output pop-up module's rendering, window and scene member (behaviour is on SimulatedLogicPro::Impl).
//   "mixer": {"routingPopups": {"outputs": [[1, 2], [3, 4]], "buses": 8, "busRange": 0, "busNesting": 1, "labelLag": 0,
//             "sendMode": "post_fader", "independentPan": "unchecked",
//             "faults": [{"kind": "foreign_mark" | "mark_unreadable" | "cancel_ignored" | "escape_ignored" |
//                                  "window_outlives_menu" | "second_menu" | "repeated_title" | "disabled_entry" |
//                                  "strip_rebuilt" | "rail_ignored_after_pick" | "menu_lingers" |
//                                  "peer_send_after_pick" | "focus_after_pick" | "dialog_on_open" | ...,
//                         "title": "Bus 2", "status": -25204}]}}

#include "SimulatedLogic/Model.hpp"
#include "SimulatedLogic/ViewBuilder.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace corvane::simlogic {

// A strip's input and output slot texts ("" when it has no such slot); Mixer.cpp.
std::string mixerStripInput(const Model& m, const Track& t);
std::string mixerStripOutput(const Model& m, const Track& t);

bool outputPopupOpen(const Model& m);
// A send pop-up leaf's effect on the model ("dest:<destination>", "nosend", "mode:<raw>", "pan")
// and the peer fault's level move (SendPopupLeaves.cpp).
void applySendPopupLeaf(Model& m, std::uint64_t track, std::size_t slot, const std::string& assigns);
void movePeerSendLevel(Model& m, std::uint64_t track);
// The opening fault's blocking alert, put up over the open pop-up (RoutingPopupAlert.cpp).
void putUpAlertOverPopup(Model& m);
// The send pick faults that change the picked strip's own sends.
void sendPickSideEffects(Model& m, std::uint64_t track, std::size_t slot);
// The open pop-up under the Mixer area (an AXMenu child, or an AXPopUpButton holding it).
void renderOutputPopup(ViewBuilder& b, const Model& m, const std::string& area, double areaTop);
// The pop-up-level window of the open (or lingering) pop-up, as its frame.
std::optional<platform::AXRect> outputPopupWindowFrame(const Model& m);

std::optional<std::string> readRoutingPopupsScene(const nlohmann::ordered_json& o, RoutingPopupState& p);
nlohmann::ordered_json dumpRoutingPopupsScene(const RoutingPopupState& p);
bool routingPopupsSceneIsDefault(const RoutingPopupState& p);

} // namespace corvane::simlogic
