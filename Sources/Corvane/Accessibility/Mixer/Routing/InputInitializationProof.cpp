/*
 * Checks a retained creation proof against a strip and menu, comparing the held values first and
 * leaving the renewal and the creator's callback to the end; the first mismatch refuses.
 */
#include "Corvane/Accessibility/Mixer/Routing/InputInitializationProof.hpp"

#include "Corvane/Accessibility/Mixer/Routing/OriginalHeaderSourceRenewal.hpp"

namespace corvane::OwnedAuxLifecycle {

bool InputInitializationProof::verify(const AXMixerStripBinding::Binding& strip,
                                      const std::optional<AXElement>& menu) const {
    if (!(pair.strip == strip)) return false;
    if (!pair.track.stableHeaderIndex()) return false;
    if (!before.isPhysical()) return false;
    if (!checked.inputAssignment || !checked.inputAssignment->isPhysical() || *checked.inputAssignment != before)
        return false;
    if (!checked.inputSlot || !(checked.inputSlot->owner == strip)) return false;
    if (checked.inputRenewal && !checked.inputRenewal->isCurrent(pair.track.runtime, menu, false)) return false;
    // An unset callback refuses; calling it would throw std::bad_function_call.
    return permitting && permitting(menu);
}

} // namespace corvane::OwnedAuxLifecycle
