#pragma once

// Strip titles that lag a rename, as a scene sets them: `mixer.presentTitles`, `mixer.titlesLagRenames`
// and `mixer.laggingTitlesStick`. Opening a strip's input pop-up and cancelling it renews the titles
// that lag on that strip, as Logic Pro redraws a strip whose pop-up closed.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "SimulatedLogic/Mixer/MixerModel.hpp"

namespace corvane::simlogic {

// The three members of the scene's mixer object `o` (named `where` in errors) into `mx`.
std::optional<std::string> readLaggingTitlesScene(const nlohmann::ordered_json& o, const std::string& where, MixerState& mx);
// Each member that is not its default.
void dumpLaggingTitlesScene(const MixerState& mx, nlohmann::ordered_json& out);
// The input pop-up of `track`'s strip closed without a choice.
void renewLaggingTitlesOnInputPopupCancel(MixerState& mx, std::uint64_t track);

} // namespace corvane::simlogic
