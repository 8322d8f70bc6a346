/*
 * Reads and writes the Mixer's three title flags through one table of names and fields, and drops
 * a track's lagging title when its input pop-up is cancelled.
 */
#include "SimulatedLogic/Mixer/LaggingTitles.hpp"

#include <utility>

namespace corvane::simlogic {

namespace {

constexpr std::pair<const char*, bool MixerState::*> kMembers[] = {
    {"presentTitles", &MixerState::presentTitles},
    {"titlesLagRenames", &MixerState::titlesLagRenames},
    {"laggingTitlesStick", &MixerState::laggingTitlesStick},
};

} // namespace

// An absent flag keeps its value, and flags stored before an error stay.
std::optional<std::string> readLaggingTitlesScene(const nlohmann::ordered_json& o, const std::string& where,
                                                  MixerState& mx) {
    for (const auto& [name, field] : kMembers) {
        if (!o.contains(name)) continue;
        if (!o[name].is_boolean()) return where + "." + name + ": must be true or false";
        mx.*field = o[name].get<bool>();
    }
    return std::nullopt;
}

// Writes true flags only, into the caller's object.
void dumpLaggingTitlesScene(const MixerState& mx, nlohmann::ordered_json& out) {
    for (const auto& [name, field] : kMembers)
        if (mx.*field) out[name] = true;
}

void renewLaggingTitlesOnInputPopupCancel(MixerState& mx, std::uint64_t track) { mx.laggingTitles.erase(track); }

} // namespace corvane::simlogic
