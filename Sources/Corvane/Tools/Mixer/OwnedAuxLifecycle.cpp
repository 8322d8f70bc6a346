/*
 * Decides whether a creation-time record still covers a given strip and element, stopping at the
 * first check that does not hold.
 */
#include "Corvane/Tools/Mixer/OwnedAuxLifecycle.hpp"

namespace corvane::OwnedAuxLifecycle {

bool InputInitializationProof::verify(const AXMixerStripBinding::Binding& strip,
                                      const std::optional<AXElement>& element) const {
    if (!pair.strip.equals(strip)) return false;
    if (!pair.track.stableHeaderIndex()) return false;
    if (!before.isPhysical()) return false;
    if (!checked.inputAssignment || !checked.inputAssignment->isPhysical() || *checked.inputAssignment != before)
        return false;
    if (!checked.inputSlot || !checked.inputSlot->owner.equals(strip)) return false;
    // No renewal is acceptable, but one whose callback is unset fails the proof.
    if (checked.inputRenewal &&
        !(checked.inputRenewal->isCurrent && checked.inputRenewal->isCurrent(pair.track, element)))
        return false;
    // An unset permission refuses; calling an empty std::function would throw.
    return permitting && permitting(element);
}

} // namespace corvane::OwnedAuxLifecycle
