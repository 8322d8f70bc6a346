// Giving keyboard focus back to the strip that held it when the association was acquired: by an
// AXFocused write once the selection is back on the original header, or by one proven click on the
// strip's name field, followed by the arrange viewport. Focus is read back at most three times;
// a focus that lands anywhere but on the original strip, or never moves, loses the association.

#include <algorithm>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionSteps.hpp"

namespace corvane {

using Association = AccessibilityChannel::HeldSelectionAssociation;
namespace S = HeldSelectionSteps;

namespace {

// The entry that both restoration routes add to effects.attempted and effects.changed.
constexpr const char* kFocusKey = "keyboard_focus_restoration";
// Three reads have at most two pauses between them, since the last read returns before pausing.
constexpr int kFocusReads = 3;
constexpr double kFocusPause = 0.025;

// An absent process ID never matches.
bool sameOptional(const std::optional<std::int32_t>& a, std::int32_t pid) { return a && *a == pid; }

} // namespace

// True when the strip is not editing text and still hangs under the recorded path. Losing the text
// proof ends the hold, but a changed ancestry only returns false.
bool Association::originalFocusIsHeldStrip() {
    if (!proveStripNotEditing(originalFocus)) return false;
    auto ancestry = AccessibilityChannel::readAncestorPathToRoot(originalFocus, window, logic.ax);
    // The ancestry starts with the strip itself while path starts at its parent. With a path of 4
    // elements, the ancestry must have 5.
    if (!ancestry || ancestry->size() != path.size() + 1 || !(ancestry->front() == originalFocus)) return false;
    return AccessibilityChannel::elementsPairwiseEqual(std::vector<AXElement>(ancestry->begin() + 1, ancestry->end()),
                                                       path);
}

// Polls until focus arrives. If the reads give previous, previous, originalFocus, the third
// succeeds. A third previous, or some other element at any read, loses the hold. Ownership is
// proven again before each read, because time passes in the pauses.
bool Association::awaitOriginalFocus(const AXElement& previous) {
    for (int read = 1;; ++read) {
        if (!ownershipHeld()) return false;
        auto focus = S::readFocus(*this);
        if (!focus) return false;
        if (*focus == originalFocus) return true;
        if (!(*focus == previous) || read == kFocusReads) return loseHold();
        if (!S::pause(logic, kFocusPause)) return false;
    }
}

// Everything before the write only proves that it still applies. expectedFocus keeps its old value
// until the move has been read back, because the checks on the way compare against it.
bool Association::restoreKeyboardFocus(const Check& proveStillApplies, const Check& isCancelled) {
    // Also returns false when focus is already on the original strip, so false does not by itself
    // mean that a restoration failed.
    if (expectedIndex != originalIndex || expectedFocus == originalFocus) return false;
    if (isCancelled() || !proveStillApplies()) return false;
    if (!originalFocusIsHeldStrip()) return false;
    if (!S::settableTrue(logic, originalFocus, "AXFocused")) return false;
    if (!viewportMatches()) return false;
    if (!isStillHeld() || isCancelled()) return false;
    if (!ownershipHeld()) return false;
    auto focus = S::readFocus(*this);
    if (!focus || !(*focus == expectedFocus)) return false;
    // An unreadable index is an empty optional, which never equals the expected one, so it refuses
    // the write too.
    if (AccessibilityChannel::readExclusiveSelectedIndex(headers, logic.ax) != std::optional(expectedIndex))
        return false;
    auto main = AXHelpers::readElementAttribute(app, "AXMainWindow", logic.ax);
    auto focusedWindow = AXHelpers::readElementAttribute(app, "AXFocusedWindow", logic.ax);
    if (!main || !(*main == window) || !focusedWindow || !(*focusedWindow == window)) return false;
    if (!proveWindowIdentity()) return false;
    if (!logic.logicProPID || !sameOptional(logic.logicProPID(), pid)) return false;
    if (!logic.focusedApplicationPID || !sameOptional(logic.focusedApplicationPID(), pid)) return false;
    if (!proveStillApplies() || isCancelled() || !AccessibilityChannel::checkpointPasses()) return false;
    // This proof takes further reads, so the checkpoint is passed once more after it, directly
    // before the write.
    if (expectedMixerViewport) {
        if (isCancelled() || !proveStillApplies() || !proveMixerViewportUnchanged()) return false;
    }
    if (!AccessibilityChannel::checkpointPasses()) return false;

    // Listed before the write, so an attempt whose write fails is still reported. effects.changed
    // gets the key only after the final checks.
    S::addOnce(effects.attempted, kFocusKey);
    if (!logic.ax.setAttributeValue || !logic.ax.setAttributeValue(originalFocus, "AXFocused", AXValue(true)))
        return false;
    const AXElement previous = expectedFocus;
    if (!awaitOriginalFocus(previous)) return false;

    // The viewport is proven against the recorded controls before any expectation changes, and the
    // fresh readings then become the new expectedViewport.
    auto readings = proveViewportUnchanged();
    if (!readings) return false;
    expectedFocus = originalFocus;
    expectedViewport = *readings;
    if (expectedMixerViewport) {
        // The geometry after the focus move becomes the new baseline. Focus has already moved by
        // now, so an unreadable geometry loses the hold.
        auto geometry = readMixerViewportGeometry();
        if (!geometry) return loseHold();
        expectedMixerViewport = *geometry;
    }
    // isStillHeld compares with expectedFocus, so this must come after the assignments above or it
    // would fail on the restored focus.
    if (!isStillHeld() || isCancelled() || !proveStillApplies()) return false;
    S::addOnce(effects.changed, kFocusKey);
    return true;
}

// When focus is already on the original strip, the click is skipped and only the arrange viewport
// is restored. Otherwise the strip gets focus through a click, which needs a pointer runtime.
bool Association::restoreStripFocus(const StripBinding& stripBinding, const std::string& stripName,
                                    const std::optional<ExactTrackNameAdapter::NameFocusTransport>& pointerRuntime,
                                    const Check& stripStillApplies, const Check& proveStillApplies,
                                    const Check& isCancelled) {
    if (isCancelled() || !proveStillApplies() || !isStillHeld()) return false;
    if (!(expectedFocus == originalFocus)) {
        if (!pointerRuntime) return false;
        // The click acts on the binding's strip, while the wait watches originalFocus. Unless both
        // are the same strip in the same Mixer, window and document, the click would land
        // elsewhere.
        if (!(stripBinding.strip == originalFocus) || !(stripBinding.mixer == mixer) ||
            !(stripBinding.window == window) || stripBinding.document != document)
            return false;
        // The strip must already be the expected Mixer selection before its name field is clicked.
        if (!expectedSelectedChild || !(*expectedSelectedChild == originalFocus)) return false;
        if (!originalFocusIsHeldStrip()) return false;
        if (!stripStillApplies() || isCancelled() || !proveStillApplies()) return false;
        // Each click is an attempt of its own, so the key is listed once per click.
        effects.attempted.push_back(kFocusKey);
        const AXElement previous = expectedFocus;
        if (!AccessibilityChannel::clickHeldStripNameField(stripBinding, stripName, previous, logic, *pointerRuntime,
                                                           isCancelled, *this, stripStillApplies))
            return false;
        if (!awaitOriginalFocus(previous)) return false;
        auto readings = proveViewportUnchanged();
        if (!readings) return false;
        expectedFocus = originalFocus;
        expectedViewport = *readings;
        if (!isStillHeld() || !stripStillApplies() || isCancelled() || !proveStillApplies()) return false;
        effects.changed.push_back(kFocusKey);
    }
    if (!restoreArrangeViewport(proveStillApplies, isCancelled)) return false;
    // The viewport step ran after the earlier proofs, so the hold is proven again before the
    // outcome is reported as restored.
    if (!(expectedFocus == originalFocus) || !isStillHeld() || isCancelled() || !proveStillApplies()) return false;
    effects.restoration = "restored";
    return true;
}

// Compares recorded state only and reads nothing from the application. A caller that needs the
// current state must run a live check as well.
bool Association::provesStripAtOriginalSelection(const StripBinding& stripBinding) const {
    if (lost) return false;
    if (expectedIndex != originalIndex || !(expectedFocus == originalFocus)) return false;
    if (!(stripBinding.window == window) || !(stripBinding.mixer == mixer) || stripBinding.document != document)
        return false;
    if (std::count(strips.begin(), strips.end(), stripBinding.strip) != 1) return false;
    if (stripBinding.strip == originalFocus) return true;
    // When focus began on the rail instead of a strip, the strip is recognised by selection: it
    // must be the Mixer's selected child both at acquisition and in the current expectation.
    return originalRailFocus && *originalRailFocus == originalFocus && originalSelectedChild &&
           expectedSelectedChild && *originalSelectedChild == stripBinding.strip &&
           *expectedSelectedChild == stripBinding.strip;
}

} // namespace corvane
