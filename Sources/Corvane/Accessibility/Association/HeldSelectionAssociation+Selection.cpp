// The one step that moves the held selection (select a header, watch Logic Pro settle, record what
// is expected now), the arrange viewport restoration that writes each scroll and zoom control back,
// and the pair a walk builds for a header and the strip it saw. Every step proves ownership before
// it writes and records what it tried and what changed in the effects ledger.

#include <algorithm>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionSteps.hpp"
#include "Corvane/Accessibility/WriteContinuation.hpp"

namespace corvane {

using Association = AccessibilityChannel::HeldSelectionAssociation;

namespace {

// Logic Pro is looked at four times at most after a selection write, 30 ms apart.
constexpr int kLastObservation = 3;
// The pauses fall only between looks, so four looks wait at most 3 x 30 = 90 ms, plus the time the
// reads take.
constexpr double kObservationPause = 0.030;

// An element listed twice is refused just like a missing one, because its place would be
// ambiguous.
bool occursOnce(const std::vector<AXElement>& list, const AXElement& element) {
    return std::count(list.begin(), list.end(), element) == 1;
}

} // namespace

namespace HeldSelectionSteps {

// Keeps the ledger in order of first occurrence, so restoring three controls still leaves one
// "viewport" key.
void addOnce(std::vector<std::string>& list, const std::string& key) {
    if (std::find(list.begin(), list.end(), key) == list.end()) list.push_back(key);
}

// Entries are compared position by position, so the same controls in another order do not match.
bool entriesMatch(const std::vector<AccessibilityChannel::ViewportEntry>& a,
                  const std::vector<AccessibilityChannel::ViewportEntry>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!Association::viewportEntriesEqual(a[i], b[i], true)) return false;
    return true;
}

// The result reports cancellation, not whether any time passed: without a sleep function the looks
// follow each other at once, but a cancelled task still stops them.
bool pause(const AXLogicProElements::Runtime& logic, double seconds) {
    if (logic.sleep) logic.sleep(seconds);
    return !SessionPopulationObservation::isCurrentTaskCancelled();
}

std::optional<AXElement> readFocus(const Association& association) {
    return AXHelpers::readElementAttribute(association.app, "AXFocusedUIElement", association.logic.ax);
}

// An unset function, an unanswered query and a plain false all give false, so callers refuse
// before they write.
bool settableTrue(const AXLogicProElements::Runtime& logic, const AXElement& element, std::string_view attribute) {
    return logic.ax.attributeIsSettable && logic.ax.attributeIsSettable(element, attribute) == std::optional(true);
}

} // namespace HeldSelectionSteps

namespace S = HeldSelectionSteps;

// The strictest form of the proof, with census and transport on and no menu passed, so a missing
// focused window is not excused here.
bool Association::ownershipHeld() { return proveOwnership(true, std::nullopt, true, std::nullopt); }

// Compares with the last accepted viewport, which moves along with selections and restored
// controls, not with the original one.
bool Association::viewportMatches() {
    auto readings = proveViewportUnchanged();
    return readings && S::entriesMatch(*readings, expectedViewport);
}

// False before the write means the selection was not touched. False after it means the selection
// may have moved, and the effects ledger is where to look. True needs both the observed selection
// and a write that reported success.
bool Association::selectHeader(std::size_t index, const Check& proveStillApplies, const Check& isCancelled,
                               bool requireCollapsed) {
    // Preparation: nothing is written unless every proof holds.
    if (lost || isCancelled()) return false;
    if (!AccessibilityChannel::checkpointPasses()) return false;
    if (index >= headers.size()) return false;
    if (!S::settableTrue(logic, rail, "AXSelectedChildren")) return false;
    if (!viewportMatches()) return false;
    if (!isStillHeld() || isCancelled()) return false;
    if (!AccessibilityChannel::checkpointPasses()) return false;
    if (!ownershipHeld() || !proveSelectedChildChain()) return false;
    // Only a definite answer passes: either no disclosure at all, or one known to be collapsed. A
    // disclosure whose state could not be read is refused. Ownership is proved again afterwards
    // because this read came after the earlier proof.
    if (requireCollapsed) {
        const auto disclosure = AXLogicProElements::readDisclosureExpanded(headers[index], logic.ax);
        const bool collapsed = disclosure.hasDisclosure == std::optional(false) ||
                               (disclosure.hasDisclosure == std::optional(true) &&
                                disclosure.collapsed == std::optional(true));
        if (!collapsed) return false;
        if (!ownershipHeld() || !proveSelectedChildChain()) return false;
    }
    if (expectedSelectedChild) {
        if (!proveStillApplies()) return false;
        if (!AccessibilityChannel::checkpointPasses()) return false;
    }
    if (expectedMixerViewport) {
        if (isCancelled() || !proveStillApplies()) return false;
        if (!proveMixerViewportUnchanged()) return false;
    }
    if (!AccessibilityChannel::checkpointPasses()) return false;

    // The write. The rail decides what happened, whatever the write answered.
    effects.navigationPerformed = true;
    // Recorded before the write, so each early return below leaves a ledger that already admits a
    // possible change.
    effects.restoration = "not_restored";
    S::addOnce(effects.attempted, "track_selection");
    // The old focus and child are kept because settling is judged as a difference from them, while
    // the expected fields stay untouched until acceptance.
    const AXElement previousFocus = expectedFocus;
    const std::optional<AXElement> previousChild = expectedSelectedChild;
    const bool written = logic.ax.setAttributeValue &&
                         logic.ax.setAttributeValue(rail, "AXSelectedChildren", AXValue::elements({headers[index]}));

    // Observations 0 to 3.
    AXElement focused;
    std::optional<AXElement> childRead;
    for (int observation = 0;; ++observation) {
        // Ownership is proved at every look, so a dialog or window switch during the wait ends the
        // step.
        if (!ownershipHeld()) return false;
        const bool selected =
            AccessibilityChannel::readExclusiveSelectedIndex(headers, logic.ax) == std::optional(index);
        if (selected) S::addOnce(effects.changed, "track_selection");
        auto focus = S::readFocus(*this);
        if (!focus) return loseHold();
        // Focus may rest only on a held strip or on the original rail focus; anywhere else loses
        // the association.
        if (!occursOnce(strips, *focus) && !(originalRailFocus && *originalRailFocus == *focus)) return loseHold();
        focused = *focus;
        // A header that is not yet selected gets another look. After look 3 the step fails, but
        // this branch does not itself mark the association lost.
        if (!selected) {
            if (observation == kLastObservation) return false;
            if (!S::pause(logic, kObservationPause)) return false;
            continue;
        }
        childRead.reset();
        if (previousChild) {
            auto child = readMixerSelectedChild();
            if (child.kind != MixerSelectedChild::Kind::element || !child.element) return loseHold();
            childRead = child.element;
        }
        bool settled;
        // Returning to the original index requires exactly the original child or focus; for any
        // other index a change is enough. With original index 2, moving from 2 to 5 settles once
        // the child differs from the one held at 2, and moving back settles only when it equals
        // the original child.
        if (previousChild && originalSelectedChild) {
            settled = index == originalIndex ? *childRead == *originalSelectedChild : !(*childRead == *previousChild);
        } else {
            settled = index == originalIndex ? focused == originalFocus : !(focused == previousFocus);
        }
        // An unsettled step is accepted at the last observation all the same: focus may not move.
        if (settled || observation == kLastObservation) break;
        if (!S::pause(logic, kObservationPause)) return false;
    }

    // Acceptance: the window may have scrolled; focus and the Mixer's selection must agree.
    auto newViewport = proveViewportUnchanged();
    if (!newViewport) return false;
    auto newFocus = S::readFocus(*this);
    if (!newFocus) return loseHold();
    std::optional<AXElement> newChild;
    if (*newFocus == focused) {
        newChild = childRead;
        // Focus has moved but the Mixer still reported its old child, so the child is read again.
        // With focus going from A to B and the child read as A, a fresh A or B is accepted and a C
        // loses the association.
        if (childRead && previousChild && *childRead == *previousChild && !(*newFocus == previousFocus)) {
            auto fresh = readMixerSelectedChild();
            if (fresh.kind != MixerSelectedChild::Kind::element || !fresh.element) return loseHold();
            if (!(*fresh.element == *childRead) && !(*fresh.element == *newFocus)) return loseHold();
            newChild = fresh.element;
        }
    } else {
        // Focus moved between the two reads: only onto a strip the Mixer newly selected.
        if (!(focused == previousFocus) || !previousChild) return loseHold();
        // Example: the loop ended with focus still on A, and the next read gives B. The Mixer must
        // now report B as its child, otherwise the two disagree and the hold is lost.
        auto fresh = readMixerSelectedChild();
        if (fresh.kind != MixerSelectedChild::Kind::element || !fresh.element) return loseHold();
        if (*fresh.element == *previousChild || !(*newFocus == *fresh.element)) return loseHold();
        newChild = fresh.element;
    }
    // The expected values change together, and only after focus and child agree, because later
    // proofs compare live readings with them.
    expectedIndex = index;
    expectedFocus = *newFocus;
    expectedSelectedChild = newChild;
    expectedViewport = *newViewport;
    if (expectedMixerViewport) {
        // Selecting a track may scroll the Mixer too, so its geometry is recorded anew; without
        // this the next Mixer viewport proof would compare with the old position.
        auto geometry = readMixerViewportGeometry();
        if (!geometry) return loseHold();
        expectedMixerViewport = *geometry;
    }
    // This is the first proof against the new expectations. If it fails, they stay in place
    // although the result is false.
    if (!isStillHeld() || isCancelled()) return false;
    // An observed selection whose write reported failure still returns false, with expectedIndex
    // already moved.
    return written;
}

// Works through the controls one at a time, pairing original and expected entries by index. A
// failure midway leaves the controls already written back as they are, and expectedViewport
// describes the last accepted state.
bool Association::restoreArrangeViewport(const Check& proveStillApplies, const Check& isCancelled) {
    if (!viewportMatches()) return false;
    if (expectedViewport.size() != viewport.size()) return false;
    for (std::size_t i = 0; i < viewport.size(); ++i) {
        const double target = viewport[i].value;
        if (target == expectedViewport[i].value) continue; // a NaN always differs
        const AXElement control = viewport[i].element;
        if (isCancelled() || !proveStillApplies() || !isStillHeld()) return false;
        // Written as a negated range test so that a NaN is refused as well, since its comparisons
        // are false.
        if (!(target >= 0 && target <= 1)) return false;
        if (!S::settableTrue(logic, control, "AXValue")) return false;
        if (!viewportMatches() || !isStillHeld() || !ownershipHeld()) return false;
        if (!proveStillApplies() || isCancelled() || !AccessibilityChannel::checkpointPasses()) return false;
        if (expectedMixerViewport) {
            if (isCancelled() || !proveStillApplies() || !proveMixerViewportUnchanged()) return false;
            if (!AccessibilityChannel::checkpointPasses()) return false;
        }
        S::addOnce(effects.attempted, "viewport");
        const bool written = logic.ax.setAttributeValue && logic.ax.setAttributeValue(control, "AXValue", AXValue(target));
        auto after = proveViewportUnchanged();
        if (!after || after->size() != viewport.size()) return false;
        // The value must read back exactly: a target of 0.25 that comes back as 0.26 is not
        // entered as changed and ends the restoration.
        const bool readsBack = (*after)[i].value == target;
        if (readsBack) S::addOnce(effects.changed, "viewport");
        if (!written || !readsBack) return false;
        // Writing one control must not move another: with three controls and i at 1, entries 0 and
        // 2 must still have their expected values.
        for (std::size_t j = 0; j < after->size(); ++j)
            if (j != i && !((*after)[j].value == expectedViewport[j].value)) return false;
        if (!isStillHeld() || !ownershipHeld() || isCancelled()) return false;
        // Without this update the next control would be refused, because viewportMatches would
        // still expect the value from before this write.
        expectedViewport = *after;
        // The written control may be one of the Mixer's own bars: its strips then moved with it.
        if (!acceptMixerViewportScroll(control, target)) return false;
    }
    // Uses the readings already accepted and compares whole entries, not just the values the loop
    // looked at.
    return S::entriesMatch(expectedViewport, viewport);
}

// A retained binding is preferred so the pair carries the track identity recorded earlier; a new
// one is built only when none is held for this index. In that case an index outside headers throws
// from at().
Association::Pair Association::makePair(std::size_t index, const AXElement& strip,
                                        const std::vector<AXElement>& headerRows) const {
    std::optional<TrackBinding> track;
    if (retainedTrackBindings && index < retainedTrackBindings->size()) track = (*retainedTrackBindings)[index];
    if (!track) {
        std::optional<bool> stackHeader;
        // When writing may no longer continue, the disclosure is not read and stackHeader stays
        // unset, which is different from a known false.
        if (operationMayContinueWriting())
            stackHeader = AXLogicProElements::readDisclosureExpanded(headers.at(index), logic.ax).hasDisclosure;
        track = TrackBinding(window, headers.at(index), document, logic, nullptr,
                             std::make_shared<TrackBinding::ShapeContinuity>(stackHeader, headerRows));
    }
    // The text records which evidence backs the pair: the Mixer's selected child if one was held
    // at the start, otherwise focus.
    return Pair{*track, StripBinding{window, mixer, strip, document},
                originalSelectedChild ? "held_exclusive_selection_selected_child" : "held_exclusive_selection_focus"};
}

} // namespace corvane
