// Whether a published send level change still holds: the same held association and pair, the same
// send control, the written strip's census and every other strip's census as the write left them,
// the same Mixer population, and the knob still at the level the write set. Reads afresh on every
// call through the runtime of the pair's own track binding; presses nothing, answers only yes or no.

#include <algorithm>
#include <cmath>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Mixer/SendLevelRecords.hpp"

namespace corvane::SendLevelWrite {

bool readChangedSendLevel(const ChangedSendLevelObservation& o) {
    namespace E = AXLogicProElements;
    auto checkpoint = [] { return !SessionPopulationObservation::checkAcquisitionCheckpoint(); };
    const auto& runtime = o.pair.track.runtime;
    const auto& ax = runtime.ax;
    const auto& strip = o.pair.strip;
    // The checks that read no census come first, so a stale observation fails cheaply.
    if (!checkpoint() || !o.observation || !o.observation->isStillHeld()) return false;
    if (!(o.snapshot.physical == strip)) return false;
    if (!o.pair.track.stableHeaderIndex() || !strip.revalidate(runtime)) return false;
    if (strip.document != o.pair.track.document || o.before == o.after) return false;
    auto control = E::assignedSendControl(strip.strip, o.snapshot.control.ordinal, ax);
    if (!control || !E::AssignedSendMenuControl::equals(*control, o.snapshot.control)) return false;
    auto census = E::sendSlotCensus(strip.strip, ax);
    if (!census || *census != o.snapshot.slots) return false;
    auto strips = readCompleteMixerStrips(strip.mixer, ax);
    if (!strips || strips->size() != o.snapshot.population.size() || strips->size() != o.peerFootprints.size() ||
        *strips != o.snapshot.population || std::ranges::count(*strips, strip.strip) != 1)
        return false;
    if (!control->level) return false;
    const SendSlotObservation* slot = nullptr;
    for (const auto& s : o.snapshot.slots)
        if (s.ordinal == control->ordinal) {
            slot = &s;
            break;
        }
    if (!slot || !slot->levelDescription || AC::normalizeSemanticSendLevel(*slot->levelDescription) != o.after ||
        !slot->levelRaw)
        return false;
    if (readSendKnobValue(*control->level, ax) != slot->levelRaw) return false;
    for (std::size_t i = 0; i < strips->size(); ++i) {
        auto peer = E::sendSlotCensus((*strips)[i], ax);
        if (!peer || *peer != o.peerFootprints[i]) return false;
    }
    return o.observation->isStillHeld() && checkpoint();
}

} // namespace corvane::SendLevelWrite
