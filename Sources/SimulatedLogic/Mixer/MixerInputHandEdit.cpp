#include "SimulatedLogic/SimulatedLogicProInternal.hpp"

#include <cstdint>
#include <string>

// A strip's input changed by the user between two of the system's actions: Logic Pro shows the new
// source in the strip's input slot and checks it in the pop-up, exactly as after a pick there.

namespace corvane::simlogic {

void SimulatedLogicPro::Impl::setInputByHand(std::uint64_t trackId, const std::string& input) {
    if (!model.trackById(trackId)) return;
    model.mixer.routing[trackId].input = input;
    model.project.dirty = true;
}

} // namespace corvane::simlogic
