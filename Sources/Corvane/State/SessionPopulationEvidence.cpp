// Per-strip evidence of a census capture that only the request's own held reads can give: the checked
// input, the send slots' checked destinations and the buses the output menu offered. Each answers
// nothing (or the plain cached form) unless every binding and text agrees exactly once.

#include <algorithm>

#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/State/SessionPopulationReport.hpp"

namespace corvane::SessionPopulationObservation {

namespace {

// Counts strips whose own binding equals this one; a strip without a binding never counts. Callers
// demand exactly one, so zero matches and a binding shared by two strips are refused alike.
std::size_t evidenceStripsBoundTo(const std::vector<ChannelStripState>& strips,
                                  const AXMixerStripBinding::Binding& binding) {
    return static_cast<std::size_t>(std::count_if(strips.begin(), strips.end(), [&](const ChannelStripState& s) {
        return s.physicalBinding && s.physicalBinding->equals(binding);
    }));
}

// The capture's project path, the fresh read's project path and the strip document's path are one text.
bool evidenceDocumentIsTheProject(const Capture& capture, const AXMixerStripBinding::Binding& binding) {
    // Dereferenced without a test, so callers must have passed evidenceFreshStable first.
    const auto& fresh = *capture.freshPopulation;
    // The capture's path is tested for presence first, so two absent paths cannot compare equal
    // and pass as agreement.
    if (!capture.project.filePath || !fresh.project || fresh.project->filePath != capture.project.filePath)
        return false;
    // The comparison is exact text with no path resolution here, so two spellings of one location
    // do not agree.
    auto path = documentURLPath(binding.document);
    return path && *path == *capture.project.filePath;
}

// Tests presence before stability; passing it is what lets the later code dereference the fresh
// population.
bool evidenceFreshStable(const Capture& capture) {
    return capture.freshPopulation && capture.freshPopulation->stable;
}

} // namespace

std::optional<CheckedInputObservation> Capture::checkedInputObservations(const ChannelStripState& strip,
                                                                         bool enabled) const {
    // Only an explicit mismatch refuses; an absent value, meaning the request named no project,
    // goes on.
    if (!enabled || requestedProjectMatches == std::optional<bool>(false) || before.axOccluded)
        return std::nullopt;
    // This must precede the project check, which dereferences the fresh population. The slot's
    // owner must be this very strip, or the menu could belong to a neighbour.
    if (!evidenceFreshStable(*this) || !strip.physicalBinding || !strip.inputSlotBinding ||
        !strip.inputSlotBinding->owner.equals(*strip.physicalBinding))
        return std::nullopt;
    const auto& binding = *strip.physicalBinding;
    const auto& slot = *strip.inputSlotBinding;
    if (!evidenceDocumentIsTheProject(*this, binding))
        return std::nullopt;
    // The source text the capture observed must equal the text stored with the slot binding; if
    // they differ, the slot changed between the two and the checkmark may describe another input.
    const auto& observation = strip.inputObservation;
    if (!observation || observation->state != InputSlotObservation::State::observedSource || !observation->source ||
        *observation->source != slot.source)
        return std::nullopt;
    if (evidenceStripsBoundTo(channelStrips, binding) != 1)
        return std::nullopt;
    const auto& fresh = *freshPopulation;
    if (!fresh.strips)
        return std::nullopt;
    // The fresh read must contain exactly one strip with the same binding, slot control and source
    // text. A slot that now shows another source gives zero matches and ends the proof.
    const auto freshMatches = std::count_if(fresh.strips->begin(), fresh.strips->end(), [&](const ChannelStripState& s) {
        return s.physicalBinding && s.physicalBinding->equals(binding) && s.inputSlotBinding &&
               s.inputSlotBinding->owner.equals(binding) && s.inputSlotBinding->control == slot.control &&
               s.inputSlotBinding->source == slot.source;
    });
    if (freshMatches != 1)
        return std::nullopt;
    // Points into the fresh population's list, so nothing is copied. A second held input for this
    // strip refuses the result, even when both carry the same assignment.
    const HeldCheckedInput* held = nullptr;
    for (const auto& input : fresh.checkedInputs) {
        if (!input.receiver.equals(binding))
            continue;
        if (held)
            return std::nullopt;
        held = &input;
    }
    if (!held)
        return std::nullopt;

    CheckedInputObservation out;
    const auto& value = held->assignment.value();
    if (const auto* bus = std::get_if<InputAssignment::Bus>(&value)) {
        if (bus->number < 1 || bus->number > 256)
            return std::nullopt;
        out.kind = "bus";
        out.number = bus->number;
    } else if (const auto* physical = std::get_if<InputAssignment::Physical>(&value)) {
        const auto& ports = physical->inputs;
        // One or two ports are accepted, each from 1 to 999999, and a pair must ascend: {3, 4}
        // passes, while {4, 3} and {3, 3} give nothing.
        if (ports.empty() || ports.size() > 2)
            return std::nullopt;
        for (auto port : ports)
            if (port < 1 || port > 999'999)
                return std::nullopt;
        if (ports.size() == 2 && !(ports[0] < ports[1]))
            return std::nullopt;
        out.kind = "physical";
        out.ports = ports;
    } else {
        // Neither a bus nor physical ports: the kind alone is reported, with number and ports left
        // absent.
        out.kind = "no_input";
    }
    return out;
}

SendSlotObservation censusSendSlot(const SendSlotObservation& slot, bool stripEvidence, const Capture& capture,
                                   const ChannelStripState& strip,
                                   const std::vector<SendSlotObservation>& stripSlots) {
    SendSlotObservation out;
    out.ordinal = slot.ordinal;
    // A known destination is not taken over from the incoming slot; it is lowered to unknown here,
    // and only a held checkmark read can raise it again below.
    out.state = slot.state == SendSlotState::occupiedKnownDestination ? SendSlotState::occupiedUnknownDestination
                                                                       : slot.state;
    out.levelRaw = slot.levelRaw;
    out.levelDescription = slot.levelDescription;
    out.bypassed = slot.bypassed;
    out.destinationDisplay = slot.destinationDisplay;

    // Returns the one held send read that proves this slot, or null. Null is not an error: the
    // caller then gets the plain copy made above.
    auto heldSend = [&]() -> const HeldCheckedOutput* {
        if (!stripEvidence || !evidenceFreshStable(capture) || !strip.physicalBinding)
            return nullptr;
        const auto& binding = *strip.physicalBinding;
        if (evidenceStripsBoundTo(capture.channelStrips, binding) != 1)
            return nullptr;
        if (slot.state != SendSlotState::occupiedUnknownDestination || slot.ordinal < 0)
            return nullptr;
        // Two slots with the same ordinal would make the held read's ordinal point at either of
        // them.
        if (std::count_if(stripSlots.begin(), stripSlots.end(),
                          [&](const SendSlotObservation& s) { return s.ordinal == slot.ordinal; }) != 1)
            return nullptr;
        const HeldCheckedOutput* found = nullptr;
        for (const auto& output : capture.freshPopulation->checkedOutputs) {
            // A held read without a send ordinal never equals the slot's ordinal, so such reads
            // are skipped here.
            if (!output.source.equals(binding) || output.sendOrdinal != std::optional<std::int64_t>(slot.ordinal))
                continue;
            if (found)
                return nullptr;
            found = &output;
        }
        // A checked "no output" contradicts a slot seen as occupied, so it proves no destination.
        if (!found || found->assignment.kind == OutputAssignment::Kind::noOutput)
            return nullptr;
        // The report carries only the text, so the text must parse back to the same assignment
        // before it is used.
        if (OutputAssignment::parseCanonicalText(found->assignment.canonicalText()) != found->assignment)
            return nullptr;
        return found;
    };
    const auto* held = heldSend();
    if (!held)
        return out;
    out.state = SendSlotState::occupiedKnownDestination;
    out.checkedDestination = held->assignment.canonicalText();
    out.destinationSource = "ax_send_menu_checkmark";
    // An empty list is left absent, so a source is named only when there are titles to go with it.
    if (held->sendNonRoutingChecks && !held->sendNonRoutingChecks->empty()) {
        out.checkedNonRoutingTitles = held->sendNonRoutingChecks;
        out.nonRoutingSource = "ax_send_menu_checkmark";
    }
    if (held->sendMode) {
        out.mode = held->sendMode->mode;
        out.independentPan = held->sendMode->independentPan;
        out.modeSource = "ax_send_mode_menu_census";
    }
    return out;
}

std::optional<ObservedBusNamespace> observedOutputBusNamespace(const ChannelStripState& strip,
                                                               const Capture& capture, bool stripEvidence) {
    if (!stripEvidence || capture.requestedProjectMatches == std::optional<bool>(false) || capture.before.axOccluded)
        return std::nullopt;
    if (!evidenceFreshStable(capture) || !strip.physicalBinding)
        return std::nullopt;
    const auto& binding = *strip.physicalBinding;
    if (!evidenceDocumentIsTheProject(capture, binding))
        return std::nullopt;
    const auto& fresh = *capture.freshPopulation;
    // The presence test on the fresh strips must stay ahead of the last count, which dereferences
    // them. The binding has to be unique in both the capture and the fresh read.
    if (evidenceStripsBoundTo(capture.channelStrips, binding) != 1 || !fresh.strips ||
        evidenceStripsBoundTo(*fresh.strips, binding) != 1)
        return std::nullopt;
    const HeldCheckedOutput* held = nullptr;
    for (const auto& output : fresh.checkedOutputs) {
        // Reads with a send ordinal belong to send slots; only the strip's own output read is
        // wanted.
        if (!output.source.equals(binding) || output.sendOrdinal)
            continue;
        if (held)
            return std::nullopt;
        held = &output;
    }
    if (!held || !held->observedBusNumbers || held->observedBusNumbers->empty())
        return std::nullopt;
    // Sorting a copy puts duplicates side by side and the extremes at the ends, so two checks
    // cover the whole list: {3, 1, 2} becomes {1, 2, 3}, while {1, 2, 2} and {0, 1} are refused.
    std::vector<std::int64_t> numbers(held->observedBusNumbers->begin(), held->observedBusNumbers->end());
    std::sort(numbers.begin(), numbers.end());
    if (std::adjacent_find(numbers.begin(), numbers.end()) != numbers.end() || numbers.front() < 1 ||
        numbers.back() > 256)
        return std::nullopt;
    ObservedBusNamespace out;
    out.busNumbers = std::move(numbers);
    return out;
}

} // namespace corvane::SessionPopulationObservation
