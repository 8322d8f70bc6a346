// The held association's small readers: the Mixer's selected strip, the window's identity and the
// viewport entry comparison. They read, answer, and never log or mark the association.

#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"

namespace corvane {

using Association = AccessibilityChannel::HeldSelectionAssociation;

Association::MixerSelectedChild Association::readMixerSelectedChild() const {
    return AccessibilityChannel::readMixerSelectedChild(mixer, strips, logic.ax);
}

bool Association::proveWindowIdentity() const {
    return AccessibilityChannel::proveWindowIdentity(window, title, document, logic);
}

bool Association::viewportEntriesEqual(const ViewportEntry& a, const ViewportEntry& b, bool compareValues) {
    return AccessibilityChannel::viewportEntriesEqual(a, b, compareValues);
}

} // namespace corvane
