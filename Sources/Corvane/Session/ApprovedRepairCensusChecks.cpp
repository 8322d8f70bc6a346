// The census checks an approved repair's goals stand on: whether one strip row was read cleanly, what a
// strip's input slot verifiably shows, the existing-receiver row of a kept bus, and whether a bus really
// has a receiver before an output or send may be moved onto it.

#include <algorithm>
#include <cmath>

#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Session/ApprovedRepairGoals.hpp"

namespace corvane::ApprovedSessionRepair {

namespace SPO = SessionPopulationObservation;
using nlohmann::json;

namespace {

std::size_t stripsBoundTo(const std::vector<ChannelStripState>& strips, const AXMixerStripBinding::Binding& binding) {
    // Strips without a physical binding never match, so they are left out of the count.
    return static_cast<std::size_t>(std::count_if(strips.begin(), strips.end(), [&](const ChannelStripState& s) {
        return s.physicalBinding && s.physicalBinding->equals(binding);
    }));
}

// An occupied slot of another strip counts as read only with its level, bypass and destination text.
bool foreignSlotClean(const SendSlotObservation& slot) {
    switch (slot.state) {
    case SendSlotState::observedEmpty:
        return true;
    case SendSlotState::occupiedUnknownDestination:
        // A level that is NaN or infinite counts as unread, and so does an empty destination text.
        return slot.levelRaw && std::isfinite(*slot.levelRaw) && slot.bypassed && slot.destinationDisplay &&
               !slot.destinationDisplay->empty();
    // Even a known destination fails here: on another strip, only empty slots and fully read slots
    // of unknown destination pass.
    case SendSlotState::occupiedKnownDestination:
    case SendSlotState::unreadable:
        return false;
    }
    // Reached only by a value outside the enumerators, which is treated as not clean.
    return false;
}

} // namespace

bool stripCleanlyObserved(const ChannelStripState& row, const SelectionPair& goalPair, const SPO::Capture& capture) {
    if (!row.physicalBinding) return false;
    if (!row.volumeReadback || !row.panReadback || !row.name || row.nameReadError || !row.pluginsSource) return false;
    if (*row.pluginsSource != "ax" || row.pluginsReadError || row.pluginsFullyObserved != std::optional<bool>(true))
        return false;
    if (!row.inputObservation || row.inputObservation->state == InputSlotObservation::State::unreadable) return false;
    // A missing list means the sends were not read and fails; a list that is present but has no
    // slots passes both loops below.
    if (!row.sendSlots) return false;
    // The goal's own strip must show every send slot empty, while other strips may have occupied
    // ones. One occupied slot with a finite level, bypass and destination text therefore fails the
    // goal strip but not its neighbour.
    if (row.physicalBinding->equals(goalPair.strip)) {
        for (const auto& slot : *row.sendSlots)
            if (slot.state != SendSlotState::observedEmpty) return false;
    } else {
        for (const auto& slot : *row.sendSlots)
            if (!foreignSlotClean(slot)) return false;
    }
    // The binding must identify one strip in the capture. A count of 0 means the row is not part
    // of this capture, and 2 means the binding cannot tell two strips apart.
    return stripsBoundTo(capture.channelStrips, *row.physicalBinding) == 1;
}

VerifiedInputSource verifiedInputSource(const ChannelStripState& row) {
    const VerifiedInputSource unverified{VerifiedInputSource::Kind::unverified, {}};
    const auto& observation = row.inputObservation;
    if (!observation) return unverified;
    switch (observation->state) {
    case InputSlotObservation::State::noSlot:
        // A strip said to have no slot must also carry no source text and no slot binding; either
        // one contradicts the state and leaves the row unverified.
        if (!observation->source && !row.inputSlotBinding) return {VerifiedInputSource::Kind::noInputSlot, {}};
        return unverified;
    case InputSlotObservation::State::unreadable:
        return unverified;
    case InputSlotObservation::State::observedSource:
        // The slot must belong to this very strip and its binding must repeat the observed text. A
        // row that shows "Bus 3" with a binding recorded for "Bus 4" is unverified.
        if (!observation->source || !row.physicalBinding || !row.inputSlotBinding ||
            !row.inputSlotBinding->owner.equals(*row.physicalBinding) ||
            row.inputSlotBinding->source != *observation->source)
            return unverified;
        return {VerifiedInputSource::Kind::verified, *observation->source};
    }
    return unverified;
}

// Reports only the kept receivers of this bus. The candidates can be an empty array, which does
// not mean that the bus has no receiver: the answer marks itself as not exhaustive.
json receiverObservation(std::int64_t bus, const std::vector<ReceiverKeep>& keeps) {
    json candidates = json::array();
    for (const auto& keep : keeps)
        if (keep.bus == bus)
            candidates.push_back({{"node_id", keep.reference.rawValue},
                                  {"target_ref", keep.reference.rawValue},
                                  {"observed_type_label", keep.label.label}});
    return {{"bus", bus},
            {"state", "observed"},
            {"scope", "approved_observed_receivers"},
            {"exhaustive", false},
            {"namespace_availability", "not_observed"},
            {"candidates", candidates}};
}

bool hasProvenBusReceiver(std::int64_t bus, const SPO::Capture& capture, std::size_t sourceIndex) {
    const auto& strips = capture.channelStrips;
    // An index outside the capture throws std::out_of_range here instead of answering false.
    const auto& source = strips.at(sourceIndex);
    // The source's own input must not be a bus: where it shows one at all, its checked read proves a
    // physical input.
    const auto own = verifiedInputSource(source);
    // A source with no input slot at all passes straight on to the search for a receiver.
    if (own.kind == VerifiedInputSource::Kind::unverified) return false;
    if (own.kind == VerifiedInputSource::Kind::verified) {
        if (RoutingGraph::classifyOutputSlotDescription(own.source).kind == RoutingOutputClassification::bus)
            return false;
        const auto checked = capture.checkedInputObservations(source, true);
        if (!checked || checked->kind != "physical") return false;
    }
    for (std::size_t index = 0; index < strips.size(); ++index) {
        // The source cannot count as the receiver of its own signal.
        if (index == sourceIndex) continue;
        const auto& strip = strips[index];
        const auto label = verifiedInputSource(strip);
        if (label.kind != VerifiedInputSource::Kind::verified) continue;
        const auto slot = RoutingGraph::classifyOutputSlotDescription(label.source);
        // Only a label for the same bus number goes further: when bus 5 is asked for, a strip
        // classified as bus 7 is skipped.
        if (slot.kind != RoutingOutputClassification::bus || slot.bus != bus) continue;
        // The strip's binding is known to hold a value here, because verifiedInputSource answers
        // verified only for a row that has one.
        const bool heldForStrip =
            capture.freshPopulation &&
            std::any_of(capture.freshPopulation->checkedInputs.begin(), capture.freshPopulation->checkedInputs.end(),
                        [&](const SPO::HeldCheckedInput& input) { return input.receiver.equals(*strip.physicalBinding); });
        // With no checked input held for this strip, the verified label is proof enough. Where one
        // is held, it must also name the same bus; if it disagrees, the strip is passed over and
        // the search goes on.
        if (!heldForStrip) return true;
        const auto checked = capture.checkedInputObservations(strip, true);
        if (checked && checked->kind == "bus" && checked->number == bus) return true;
    }
    return false;
}

} // namespace corvane::ApprovedSessionRepair
