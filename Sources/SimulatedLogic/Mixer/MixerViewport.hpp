#pragma once
// The Mixer viewport module's rendering and scene members (behaviour is on SimulatedLogicPro::Impl).
// Scene member, every field optional; its presence turns the viewport on:
//   "mixer": {"viewport": {"horizontal": 0.25, "vertical": 0.5, "horizontalBar": true,
//             "verticalBar": true, "valueIndicators": false, "horizontalRange": 400,
//             "verticalRange": 100, "followSelection": false, "barsIgnoreWrites": false,
//             "viewButtonDescribed": false, "secondViewButton": false,
//             "fault": "none" | "never_opens" | "never_closes" | "opens_though_refused" | "leaf_ignored"}}

#include "SimulatedLogic/Model.hpp"
#include "SimulatedLogic/ViewBuilder.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace corvane::simlogic {

// The viewport is shown (its scene member is present and the Mixer area is an identified one).
bool mixerViewportShown(const Model& m);
bool mixerViewportMenuOpen(const Model& m);
// How far the strips are scrolled away from their unscrolled places, in points.
double mixerStripShiftX(const Model& m);
double mixerStripShiftY(const Model& m);
// The owner group the Mixer area goes into; answers its key.
std::string renderMixerOwner(ViewBuilder& b, const std::string& parent, platform::AXRect area);
// The View button (with its menu when open) and the scroll bars, after the area's strips.
void renderMixerViewport(ViewBuilder& b, const Model& m, const std::string& owner, platform::AXRect area);

std::optional<std::string> readMixerViewportScene(const nlohmann::ordered_json& o, MixerViewportState& v);
nlohmann::ordered_json dumpMixerViewportScene(const MixerViewportState& v);

} // namespace corvane::simlogic
