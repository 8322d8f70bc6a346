#include "SimulatedLogic/SimulatedLogicProInternal.hpp"

// A strip's send changed by the user between two of the system's actions: its bypass check box
// clicked, another mode picked in its pop-up, or its knob turned. Logic Pro shows the change at once
// on the strip and in the send's pop-up.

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

} // namespace corvane::simlogic
