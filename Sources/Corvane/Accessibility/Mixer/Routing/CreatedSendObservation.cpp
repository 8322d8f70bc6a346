// Whether a send the server created is still exactly as its creation proved it (Stereo Output,
// post-fader and nothing else, level zero, not bypassed, every strip's sends as the creation left
// them), and whether a later removal undid exactly that creation and nothing else. Both only read.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Accessibility/Mixer/Routing/MixerRoutingValues.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OriginalHeaderSourceRenewal.hpp"
#include "Corvane/Accessibility/Mixer/Routing/RoutingSendRecords.hpp"
#include "Corvane/Accessibility/Mixer/Routing/SendChangeObservers.hpp"
#include "Corvane/Accessibility/Mixer/Routing/SendLevelRecords.hpp"

namespace corvane {

namespace {

namespace E = AXLogicProElements;
using Census = std::vector<SendSlotObservation>;

// Points into the given footprint and is null when no slot has the ordinal; it must not be used
// after the footprint is gone.
const SendSlotObservation* createdSendRecordAt(const Census& footprint, std::int64_t ordinal) {
    auto found = std::ranges::find_if(footprint, [&](const SendSlotObservation& s) { return s.ordinal == ordinal; });
    return found == footprint.end() ? nullptr : &*found;
}

// Every strip (but `skipped`) still shows the census recorded at its position.
bool createdSendCensusesAre(const std::vector<AXElement>& strips, const std::vector<Census>& recorded,
                            const std::optional<AXElement>& skipped, const AXHelpers::Runtime& ax) {
    // Records are matched by position, so callers must first prove that recorded has as many
    // entries as strips.
    for (std::size_t i = 0; i < strips.size(); ++i) {
        // Skipping keeps the index: with strips A, B, C and B skipped, A is compared with record 0
        // and C with record 2.
        if (skipped && strips[i] == *skipped) continue;
        auto census = E::sendSlotCensus(strips[i], ax);
        // An unreadable census counts as a difference.
        if (!census || *census != recorded[i]) return false;
    }
    return true;
}

} // namespace

// Compares live reads with the records of the creation. The source is checked first and last, so a
// change during the reads between is caught as well.
bool AccessibilityChannel::CreatedSendObservation::isCurrent(const AXLogicProElements::Runtime& runtime,
                                                             const std::optional<AXElement>& popup) const {
    const auto& ax = runtime.ax;
    const auto& strip = source.pair.strip;
    if (!source.isCurrent(runtime, popup, false)) return false;
    // Any independent pan or other checked title in the recorded mode rules the send out.
    if (rawValue(mode.mode) != "post_fader" || mode.independentPan || !mode.otherChecks.empty()) return false;
    auto found = E::assignedSendControl(strip.strip, control.ordinal, ax);
    if (!found || !E::AssignedSendMenuControl::equals(*found, control)) return false;
    auto census = E::sendSlotCensus(strip.strip, ax);
    if (!census || *census != footprint) return false;
    const auto* record = createdSendRecordAt(footprint, control.ordinal);
    // The footprint was just found equal to the live census, so testing its record also tests the
    // live slot. A level or bypass that was never read fails like a wrong one.
    if (!record || record->levelRaw != std::optional<double>(0.0) || record->bypassed != std::optional<bool>(false))
        return false;
    if (!control.level) return false;
    auto strips = readCompleteMixerStrips(strip.mixer, ax);
    // These size checks protect the indexing of afterPeers in the census loop below.
    if (!strips || strips->size() != population.size() || strips->size() != beforePeers.size() ||
        strips->size() != afterPeers.size() || *strips != population)
        return false;
    // The level is also read from the knob itself, besides the value held in the census.
    if (SendLevelWrite::readSendKnobValue(*control.level, ax) != std::optional<double>(0.0)) return false;
    if (!createdSendCensusesAre(*strips, afterPeers, std::nullopt, ax)) return false;
    return source.isCurrent(runtime, popup, false);
}

// Holds only if the removal started from the created strip and track, took away the very send that
// was recorded, and left the rest as it was before the creation.
bool AccessibilityChannel::CreatedSendObservation::isUndoneByRemoval(const RemovedSendObservation& removed,
                                                                     const AXLogicProElements::Runtime& runtime) const {
    const auto& ax = runtime.ax;
    const auto& created = source.pair.strip;
    const auto& removalStrip = removed.source.pair.strip;
    if (!(removed.source.original == created) || !removed.source.originalTrack.equals(source.pair.track)) return false;
    if (removed.checkedDestination.kind != OutputAssignment::Kind::stereoOutput) return false;
    if (removed.nonRoutingChecks != nonRoutingChecks) return false;
    const auto* record = createdSendRecordAt(footprint, control.ordinal);
    // The record the removal saw beforehand must equal the one the creation left, so a send edited
    // in between does not count as undone.
    if (!record || !(removed.before == *record)) return false;
    if (!removed.isCurrent(runtime)) return false;
    auto strips = readCompleteMixerStrips(removalStrip.mixer, ax);
    if (!strips || strips->size() != population.size() || strips->size() != beforePeers.size()) return false;
    // The replacement below rewrites every match, so the created strip must occur exactly once.
    if (std::ranges::count(population, created.strip) != 1) return false;
    // The strip element may differ after the removal. With population A, B, C, a send created on B
    // and a removal strip D, the Mixer must now read A, D, C in that order.
    auto expected = population;
    std::ranges::replace(expected, created.strip, removalStrip.strip);
    if (expected != *strips) return false;
    // The other strips are held to beforePeers, the state ahead of the creation; the removal's own
    // strip is left to removed.isCurrent.
    if (!createdSendCensusesAre(*strips, beforePeers, removalStrip.strip, ax)) return false;
    return removed.isCurrent(runtime);
}

namespace SendChangeObservers {

// The observation is handed over together with its own check, made here without a pop-up, and the
// result is that of publishProven.
bool publishCreatedSend(const AC::CreatedSendObservation& observation, const AXLogicProElements::Runtime& runtime) {
    return publishProven<CreatedSendObserverTaskLocal>(
        observation, [&] { return observation.isCurrent(runtime, std::nullopt); });
}

} // namespace SendChangeObservers

} // namespace corvane
