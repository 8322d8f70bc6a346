#include "SimulatedLogic/Mixer/RoutingPopups.hpp"

#include "SimulatedLogic/SimulatedLogicProInternal.hpp"

// What a leaf of a send pop-up does to the model, as Logic Pro answers it: a destination leaf points
// the send there (on an empty slot it creates a post-fader send at level zero, not bypassed), "No
// Send" removes the send and leaves the strip one empty slot, a mode leaf sets that send's mode and
// "Independent Pan" toggles the shared pan option. A send is drawn with its own slot button, which reads
// as an empty slot, so a created send comes with a new empty slot; Logic Pro may also even out the
// send area, giving each other strip that showed a single empty slot a second one.

namespace corvane::simlogic {

void applySendPopupLeaf(Model& m, std::uint64_t track, std::size_t slot, const std::string& assigns) {
    auto& sends = m.mixer.slots[track].sends;
    if (slot >= sends.size()) return;
    auto& send = sends[slot];
    if (assigns == "nosend") {
        if (!send) return;
        sends.erase(sends.begin() + static_cast<std::ptrdiff_t>(slot));
        while (!sends.empty() && !sends.back()) sends.pop_back();
        sends.emplace_back();
        return;
    }
    if (startsWith(assigns, "dest:")) {
        const std::string destination = assigns.substr(5);
        if (send) {
            send->destination = destination;
        } else {
            SimSend created{destination, 0, "", false};
            created.mode = "post_fader";
            send = created;
            if (m.mixer.routingPopups.hasFault(RoutingPopupFaultKind::peersGainEmptySlot))
                for (auto& [id, slots] : m.mixer.slots)
                    if (id != track && slots.sends.size() == 1 && !slots.sends.front()) slots.sends.emplace_back();
        }
        return;
    }
    if (startsWith(assigns, "mode:")) {
        if (send) send->mode = assigns.substr(5);
        return;
    }
    if (assigns == "pan") {
        auto& pan = m.mixer.routingPopups.independentPan;
        pan = pan == "checked" ? "unchecked" : "checked";
    }
}

void movePeerSendLevel(Model& m, std::uint64_t track) {
    for (auto& [id, slots] : m.mixer.slots) {
        if (id == track || slots.sends.empty() || !slots.sends.front()) continue;
        slots.sends.front()->level += 1;
        return;
    }
}

void sendPickSideEffects(Model& m, std::uint64_t track, std::size_t slot) {
    const auto& p = m.mixer.routingPopups;
    auto& sends = m.mixer.slots[track].sends;
    if (p.hasFault(RoutingPopupFaultKind::sendLevelAfterPick) && slot < sends.size() && sends[slot])
        sends[slot]->level += 1;
    if (p.hasFault(RoutingPopupFaultKind::sendAddedAfterPick)) sends.push_back(SimSend{"Bus 1", 0, "", false});
}

} // namespace corvane::simlogic
