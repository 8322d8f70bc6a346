#include "SimulatedLogic/SimulatedLogicProInternal.hpp"

#include <cstdint>
#include <string>

// A strip's send slots changed by the user between two of the system's actions: a send picked into
// its first empty slot (post-fader at level zero, as a pick in the slot's pop-up makes it), or one
// more empty slot shown below the others.

namespace corvane::simlogic {

void SimulatedLogicPro::Impl::fillEmptySendSlotByHand(std::uint64_t trackId, const std::string& destination) {
    if (!model.trackById(trackId)) return;
    for (auto& slot : model.mixer.slots[trackId].sends) {
        if (slot) continue;
        SimSend send{destination, 0, "", false};
        send.mode = "post_fader";
        slot = send;
        return;
    }
}

void SimulatedLogicPro::Impl::addSendSlotByHand(std::uint64_t trackId) {
    if (!model.trackById(trackId)) return;
    model.mixer.slots[trackId].sends.emplace_back();
}

} // namespace corvane::simlogic
