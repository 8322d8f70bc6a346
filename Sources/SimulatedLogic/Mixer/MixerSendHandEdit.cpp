#include "SimulatedLogic/SimulatedLogicProInternal.hpp"

#include <cstdint>
#include <string>

// A strip's sends changed by the user between two of the system's actions: a send's bypass check box
// clicked, another mode picked in its pop-up or its knob turned; a send picked into the first empty
// slot (post-fader at level zero, as a pick in the slot's pop-up makes it), or one more empty slot
// shown below the others. Logic Pro shows each change at once on the strip and in the send's pop-up.

namespace corvane::simlogic {

void SimulatedLogicPro::Impl::editSendByHand(const SimulatedLogicPro::HandEdit& edit, std::uint64_t trackId) {
    auto slots = model.mixer.slots.find(trackId);
    if (slots == model.mixer.slots.end()) return;
    for (auto& send : slots->second.sends) {
        if (!send) continue;
        switch (edit.kind) {
        case HandEdit::Kind::bypassSend: send->bypassed = true; break;
        case HandEdit::Kind::setSendMode: send->mode = edit.text; break;
        case HandEdit::Kind::setSendLevel:
            send->level = edit.volume;
            send->levelText = edit.text;
            break;
        default: return;
        }
        model.project.dirty = true;
        return;
    }
}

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
