#pragma once
// The input pop-up module's rendering and scene member (behaviour is on SimulatedLogicPro::Impl).
//   "mixer": {"inputPopup": {"searchField": "none" | "direct" | "group" | "menu_item" | "scroll_area",
//                            "focusSearchField": false, "focusApplication": false, "native": false,
//                            "faults": ["leaf_ignored" | "strip_rebuilt" | "cancel_ignored" |
//                                       "strip_rebuilt_on_cancel" | ...]}}

#include "SimulatedLogic/Model.hpp"
#include "SimulatedLogic/ViewBuilder.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace corvane::simlogic {

bool mixerInputPopupOpen(const Model& m);
// The open pop-up, as the last child of the Mixer area.
void renderMixerInputPopup(ViewBuilder& b, const Model& m, const std::string& area);
// The pop-up-level window of the open pop-up: the menu's own frame when shown natively.
std::optional<platform::AXRect> mixerInputPopupWindowFrame(const Model& m);
// Whether listing the pop-up's window moves it (the window_moved_between_reads fault): the desktop
// then counts each window-list read in `InputPopupState::windowListings`.
bool mixerInputPopupMovesWhenListed(const Model& m);
// The search field's key when keyboard focus rests in it.
std::optional<std::string> mixerInputPopupFocusKey(const Model& m);

std::optional<std::string> readInputPopupScene(const nlohmann::ordered_json& o, InputPopupState& p);
nlohmann::ordered_json dumpInputPopupScene(const InputPopupState& p);

} // namespace corvane::simlogic
