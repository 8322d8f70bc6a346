// The proof the track-stack and Mixer navigation run before they rely on a pair while the
// association sits at its original selection: the pair's track is the retained binding of the
// original track, its strip is where focus (or the Mixer's selection) is held, and every held
// proof still passes. It reads the interface only through those proofs.

#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"

namespace corvane {

using Association = AccessibilityChannel::HeldSelectionAssociation;

bool Association::matchesRetainedOriginalTrack(const Pair& pair) {
    if (!retainedTrackBindings || expectedIndex >= retainedTrackBindings->size()) return false;
    if (!originalHeaderFocus || expectedIndex != originalIndex) return false;
    if (!(*retainedTrackBindings)[expectedIndex].equals(pair.track)) return false;
    const auto& strip = pair.strip;
    if (!(strip.window == window) || !(strip.mixer == mixer) || strip.document != document) return false;
    const AXElement target = expectedSelectedChild ? *expectedSelectedChild : expectedFocus;
    if (!(target == strip.strip)) return false;
    if (!isStillHeld()) return false;
    if (!proveStripNotEditing(strip.strip)) return false;
    if (!proveOwnership(true, std::nullopt, true, std::nullopt) || !proveSelectedChildChain()) return false;
    return AccessibilityChannel::checkpointPasses();
}

} // namespace corvane
