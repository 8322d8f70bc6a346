// Whether a published send level or send mode change still holds: the same held association and
// pairs, the same send control, the written strip's census and every other strip's census as the
// change left them, the same Mixer population, and the knob at the level the change left. Reads
// afresh on every call; presses nothing, answers only yes or no. Also the publication of a mode
// change to a bound observer.

#include <algorithm>
#include <cmath>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Mixer/Routing/SendLevelRecords.hpp"
#include "Corvane/Accessibility/Mixer/Routing/SendModeRecords.hpp"

namespace corvane {

namespace {

// What both re-reads prove of the interface, in this order: the strip's send control at its ordinal,
// the strip's census, the Mixer's strips (the strip among them once), the knob at the census's raw
// level, and every strip's census as recorded (the changed strip's after the change).
bool changedSendStripsHold(const AXHelpers::Runtime& ax, const AXMixerStripBinding::Binding& strip,
                           const AXLogicProElements::AssignedSendMenuControl& recorded,
                           const AccessibilityChannel::SendCensus& footprint, const std::vector<AXElement>& population,
                           const AccessibilityChannel::PeerCensuses& peerFootprints) {
    namespace E = AXLogicProElements;
    auto control = E::assignedSendControl(strip.strip, recorded.ordinal, ax);
    if (!control || !E::AssignedSendMenuControl::equals(*control, recorded)) return false;
    auto census = E::sendSlotCensus(strip.strip, ax);
    if (!census || *census != footprint) return false;
    auto strips = readCompleteMixerStrips(strip.mixer, ax);
    if (!strips || strips->size() != population.size() || strips->size() != peerFootprints.size() ||
        *strips != population || std::ranges::count(*strips, strip.strip) != 1)
        return false;
    if (!recorded.level) return false;
    auto slot = std::ranges::find_if(footprint, [&](const SendSlotObservation& s) { return s.ordinal == recorded.ordinal; });
    if (slot == footprint.end() || !slot->levelRaw) return false;
    if (SendLevelWrite::readSendKnobValue(*recorded.level, ax) != slot->levelRaw) return false;
    for (std::size_t i = 0; i < strips->size(); ++i) {
        auto peer = E::sendSlotCensus((*strips)[i], ax);
        if (!peer || *peer != peerFootprints[i]) return false;
    }
    return true;
}

} // namespace

} // namespace corvane

namespace corvane::SendLevelWrite {

bool readChangedSendLevel(const ChangedSendLevelObservation& o) {
    auto checkpoint = [] { return !SessionPopulationObservation::checkAcquisitionCheckpoint(); };
    const auto& runtime = o.pair.track.runtime;
    const auto& strip = o.pair.strip;
    // The checks that read no census come first, so a stale observation fails cheaply.
    if (!checkpoint() || !o.observation || !o.observation->isStillHeld()) return false;
    if (!(o.snapshot.physical == strip)) return false;
    if (!o.pair.track.stableHeaderIndex() || !strip.revalidate(runtime)) return false;
    if (strip.document != o.pair.track.document || o.before == o.after) return false;
    // The level the write set, as the slot's text shows it.
    auto slot = std::ranges::find_if(o.snapshot.slots,
                                     [&](const SendSlotObservation& s) { return s.ordinal == o.snapshot.control.ordinal; });
    if (slot == o.snapshot.slots.end() || !slot->levelDescription ||
        AC::normalizeSemanticSendLevel(*slot->levelDescription) != o.after)
        return false;
    if (!changedSendStripsHold(runtime.ax, strip, o.snapshot.control, o.snapshot.slots, o.snapshot.population,
                               o.peerFootprints))
        return false;
    return o.observation->isStillHeld() && checkpoint();
}

} // namespace corvane::SendLevelWrite

namespace corvane::SendModeObservations {

bool readChangedSendMode(const AXLogicProElements::Runtime& runtime, const ChangedSendModeObservation& o) {
    using Mode = AC::SendMode;
    auto checkpoint = [] { return !SessionPopulationObservation::checkAcquisitionCheckpoint(); };
    if (!checkpoint() || !o.observation || !o.observation->isStillHeld()) return false;
    if (!o.current.track.equals(o.original.track) || !o.current.track.stableHeaderIndex() ||
        !o.current.strip.revalidate(runtime) || o.current.strip.document != o.current.track.document)
        return false;
    if (o.before.mode == o.after.mode) return false;
    // Only a change to or from post-fader: pre-fader and post-pan never swap directly.
    if (o.before.mode != Mode::postFader && o.after.mode != Mode::postFader) return false;
    if (o.before.independentPan != o.after.independentPan || o.before.otherChecks != o.after.otherChecks) return false;
    if (o.renewal) {
        const auto& r = *o.renewal;
        if (!(r.original == o.original.strip) || !r.originalTrack.equals(o.original.track) ||
            !r.pair.track.equals(o.current.track) || !(r.pair.strip == o.current.strip) || !r.isCurrent(runtime))
            return false;
    } else if (!(o.current.strip == o.original.strip)) {
        return false;
    }
    // A mode change leaves the level where it was.
    if (!changedSendStripsHold(runtime.ax, o.current.strip, o.control, o.footprint, o.population, o.peerFootprints))
        return false;
    if (!o.observation->isStillHeld()) return false;
    if (o.renewal && !o.renewal->isCurrent(runtime)) return false;
    return checkpoint();
}

bool publishChangedSendMode(const std::optional<Pair>& original,
                            const std::optional<AC::OriginalHeaderSourceRenewal>& renewal,
                            const AXLogicProElements::AssignedSendMenuControl& control, const AC::SendCensus& footprint,
                            const std::optional<std::vector<AXElement>>& population,
                            const std::optional<AC::PeerCensuses>& peerFootprints,
                            const std::optional<OutputAssignment>& checkedDestination,
                            const std::optional<AC::SendModeState>& before,
                            const std::optional<AC::SendModeState>& after, const AXLogicProElements::Runtime& runtime) {
    auto observer = ChangedSendModeObserverTaskLocal::get();
    if (!observer || !*observer) return true; // nobody asked: nothing is read
    if (!original || !population || !peerFootprints || !checkedDestination || !before || !after) return false;
    const Pair& current = renewal ? renewal->pair : *original;
    auto association = AC::acquireHeldSelectionAssociation(current.strip.window, runtime, std::nullopt, false, nullptr,
                                                           std::nullopt, nullptr, std::nullopt);
    if (!association) return false;
    ChangedSendModeObservation observation{*original,   current, renewal, control, footprint, *population,
                                           *peerFootprints, *checkedDestination, *before, *after, association};
    if (!readChangedSendMode(runtime, observation)) return false;
    (*observer)(observation);
    return true;
}

} // namespace corvane::SendModeObservations
