// Liveness of a held association and the checks that a binding a caller holds still belongs to it:
// the full check before every use, the strip and track binding revalidations, and the narrower
// proofs the association's own steps run (Mixer role, viewport controls, selected Mixer strip,
// track binding rows, a held pair). A failure that shows lost ownership sets the sticky flag; a
// binding that merely belongs elsewhere answers none and leaves the association usable.

#include <algorithm>
#include <string>
#include <vector>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"

namespace corvane {

using Association = AccessibilityChannel::HeldSelectionAssociation;

namespace {

// Roles accepted for the rail when a strip or track binding is revalidated.
const std::vector<std::string> kRailRoles = {"AXGroup", "AXList", "AXScrollArea", "AXOutline", "AXTable"};
// Narrower than kRailRoles: an AXOutline or AXTable rail passes the binding checks but fails
// proveRailRows.
const std::vector<std::string> kPairRailRoles = {"AXGroup", "AXList", "AXScrollArea"};
const std::vector<std::string> kMixerRoles = {"AXGroup", "AXScrollArea", "AXLayoutArea"};

// An unreadable role counts as a wrong one.
bool roleIn(const AXElement& element, const std::vector<std::string>& roles, const AXHelpers::Runtime& ax) {
    auto role = AXHelpers::readStringAttribute(element, "AXRole", ax);
    return role && std::find(roles.begin(), roles.end(), *role) != roles.end();
}

// Position matters: the same elements in another order are not the same list.
bool sameHeldList(const std::vector<AXElement>& a, const std::vector<AXElement>& b) {
    return a.size() == b.size() && AccessibilityChannel::elementsPairwiseEqual(a, b);
}

// A read without rows becomes nullopt, which the callers treat as a lost hold.
std::optional<std::vector<AXElement>> railItems(const AXElement& rail, const AXHelpers::Runtime& ax) {
    auto read = AXLogicProElements::layoutItemChildren(rail, ax);
    if (!read.hasRows()) return std::nullopt;
    return read.rows;
}

// An unset hook gives the same answer as a hook that cannot tell, so callers test only once.
std::optional<std::int32_t> readPID(const std::function<std::optional<std::int32_t>()>& read) {
    if (!read) return std::nullopt;
    return read();
}

} // namespace

// Cheap index and focus checks come first, then ownership, then selection and focus again. The
// second round is needed because ownership takes its own reads, during which the user may select
// another track or move focus.
bool Association::isStillHeld() {
    if (lost) return loseHold();
    if (!AccessibilityChannel::checkpointPasses()) return loseHold();
    auto index = AccessibilityChannel::readExclusiveSelectedIndex(headers, logic.ax);
    if (!index || *index != expectedIndex) return loseHold();
    if (!proveExpectedFocus()) return loseHold();
    if (!proveOwnership(true, std::nullopt, true, std::nullopt)) return false;
    return proveSelectionAndFocus();
}

// Returns the strip's position among the Mixer's layout items, so for strips A, B, C a binding to
// B gives 1. Nullopt covers both a foreign binding and a lost hold; the lost flag tells them
// apart.
std::optional<int> Association::revalidateStripBinding(const StripBinding& binding,
                                                       const std::optional<AXElement>& ownedMenu) {
    if (lost) return std::nullopt;
    if (!(binding.window == window) || !(binding.mixer == mixer) || binding.document != document ||
        !AccessibilityChannel::occursExactlyOnce(binding.strip, strips))
        return std::nullopt;
    // Nothing has been read yet, so a failed checkpoint here leaves the hold usable. The one after
    // the reads sets the flag.
    if (!AccessibilityChannel::checkpointPasses()) return std::nullopt;
    const auto& ax = logic.ax;
    auto fail = [this]() -> std::optional<int> {
        lost = true;
        return std::nullopt;
    };
    if (!roleIn(mixer, kMixerRoles, ax)) return fail();
    if (!roleIn(rail, kRailRoles, ax)) return fail();
    auto items = railItems(rail, ax);
    if (!items) return fail();
    // A retained stack whose exposed header left the rail is over; that alone does not end the hold.
    if (retainedTrackBindings)
        for (const auto& retained : *retainedTrackBindings)
            if (retained.exposure) retained.exposure->observeHeaderList(*items);
    // Compared only after the retained exposures have seen the list, so they learn of a changed
    // rail even when this comparison ends the hold.
    if (!sameHeldList(*items, headers)) return fail();
    auto children = AXLogicProElements::readChildren(mixer, ax);
    if (!children) return fail();
    auto layout = AXLogicProElements::filterLayoutItems(*children, ax);
    // One child with an unreadable role might be an extra strip, so the list cannot be trusted to
    // be complete.
    if (layout.unreadableRoles > 0 || !sameHeldList(layout.items, strips)) return fail();
    if (!proveOwnership(true, ownedMenu, true, std::nullopt)) return fail();
    if (!AccessibilityChannel::checkpointPasses()) return fail();
    std::optional<int> position;
    for (std::size_t i = 0; i < layout.items.size(); ++i) {
        if (!(layout.items[i] == binding.strip)) continue;
        // A second match would make the position ambiguous, so none is returned.
        if (position) return std::nullopt;
        position = static_cast<int>(i);
    }
    return position;
}

// Checks the binding against the recorded headers without any read and without touching the lost
// flag. proveTrackBindingRows uses it as its first gate.
bool Association::revalidateTrackBinding(const TrackBinding& binding) const {
    return !lost && binding.window == window && binding.document == document &&
           AccessibilityChannel::occursExactlyOnce(binding.header, headers);
}

// Returns the rail rows just read once they equal the held headers. With requireSelection, the
// expected header and focus are proven as well. Bindings turned away at the start leave the hold
// alone, while later failures end it.
std::optional<std::vector<AXElement>> Association::proveTrackBindingRows(const TrackBinding& binding,
                                                                         bool requireSelection,
                                                                         const std::optional<AXElement>& ownedMenu,
                                                                         const RowsObserver& observer) {
    // A selection proof cannot be combined with an owned menu. The combination is refused before
    // anything is read.
    if (requireSelection && ownedMenu) return std::nullopt;
    if (!revalidateTrackBinding(binding) || !AccessibilityChannel::checkpointPasses()) return std::nullopt;
    const auto& ax = logic.ax;
    // Ends the binding's exposure together with the hold, so it does not outlive the association
    // it was proven under.
    auto fail = [&]() -> std::optional<std::vector<AXElement>> {
        lost = true;
        if (binding.exposure) binding.exposure->end();
        return std::nullopt;
    };
    if (!roleIn(rail, kRailRoles, ax)) return fail();
    auto rows = railItems(rail, ax);
    if (!rows) return fail();
    // The observer and the exposures get the rows before they are compared with the headers, so
    // they also see a list that is about to fail.
    if (observer) observer(*rows);
    if (binding.exposure) binding.exposure->recordControls(*rows);
    if (retainedTrackBindings) AccessibilityChannel::recordRetainedExposureControls(*retainedTrackBindings, *rows);
    if (!sameHeldList(*rows, headers)) return fail();
    if (requireSelection) {
        // The flag is tested again because the window check runs outside this method and may take
        // time.
        if (!binding.revalidateWindow() || lost) return fail();
        if (!AccessibilityChannel::checkpointPasses()) return fail();
        auto index = AccessibilityChannel::readExclusiveSelectedIndex(headers, ax);
        if (!index || *index != expectedIndex) return fail();
        // Focus is proven before ownership and again after it, by proveSelectionAndFocus, so a
        // change during the ownership reads is caught.
        if (!proveExpectedFocus()) return fail();
    }
    if (!proveOwnership(true, ownedMenu, true, std::nullopt)) return fail();
    if (requireSelection && !proveSelectionAndFocus()) return fail();
    if (binding.exposure && !binding.exposure->isIntact()) return fail();
    if (!AccessibilityChannel::checkpointPasses()) return fail();
    return rows;
}

// The rail part of provesPairHeld. It passes no checkpoint and proves neither selection nor focus,
// so its caller has to cover what it needs of those.
bool Association::proveRailRows(const TrackBinding& binding) {
    if (lost) return false;
    const auto& ax = logic.ax;
    auto fail = [&]() {
        lost = true;
        if (binding.exposure) binding.exposure->end();
        return false;
    };
    if (!roleIn(rail, kPairRailRoles, ax)) return fail();
    auto rows = railItems(rail, ax);
    if (!rows) return fail();
    if (binding.exposure) binding.exposure->recordControls(*rows);
    if (retainedTrackBindings) AccessibilityChannel::recordRetainedExposureControls(*retainedTrackBindings, *rows);
    if (!sameHeldList(*rows, headers)) return fail();
    if (!proveOwnership(true, std::nullopt, false, std::nullopt)) return fail();
    return true;
}

// A failed checkpoint only answers false and keeps the hold, but a wrong or unreadable role ends
// it.
bool Association::proveMixerRole() {
    if (lost) return false;
    if (!AccessibilityChannel::checkpointPasses()) return false;
    if (!roleIn(mixer, kMixerRoles, logic.ax)) return loseHold();
    return true;
}

// Returns the fresh readings so that callers can adopt them as the new expectation. They are
// compared with the controls in viewport, not with expectedViewport.
std::optional<std::vector<Association::ViewportEntry>> Association::proveViewportUnchanged() {
    auto fail = [this]() -> std::optional<std::vector<ViewportEntry>> {
        lost = true;
        return std::nullopt;
    };
    if (lost) return std::nullopt;
    auto now = AccessibilityChannel::readViewportControls(window, logic, viewport);
    if (!now || now->size() != viewport.size()) return fail();
    for (std::size_t i = 0; i < viewport.size(); ++i)
        if (!viewportEntriesEqual((*now)[i], viewport[i], false)) return fail();
    // Controls can have equal entries and still sit elsewhere in the window, so their paths are
    // read from the fresh controls and compared as well.
    auto paths = AccessibilityChannel::readViewportPaths(*now, window, logic);
    if (!paths || !AccessibilityChannel::pathsPairwiseEqual(*paths, viewportPaths)) return fail();
    return now;
}

// Its own mismatches answer false and leave the flag alone. The rail proof near the end is the
// step that can lose the hold.
bool Association::provesPairHeld(const Pair& pair) {
    if (lost || !AccessibilityChannel::checkpointPasses()) return false;
    const auto& track = pair.track;
    const auto& strip = pair.strip;
    if (!(track.window == window) || !(strip.window == window) || !(strip.mixer == mixer)) return false;
    if (track.document != document || strip.document != document) return false;
    if (!AccessibilityChannel::occursExactlyOnce(track.header, headers) ||
        !AccessibilityChannel::occursExactlyOnce(strip.strip, strips))
        return false;
    auto current = readPID(logic.logicProPID);
    if (!current || *current != pid) return false;
    auto focusedApp = readPID(logic.focusedApplicationPID);
    if (!focusedApp || *focusedApp != pid) return false;
    // The track binding carries its own runtime, which could point at another process than the
    // association's, so its process ID is checked separately.
    auto bindingPID = readPID(track.runtime.logicProPID);
    if (!bindingPID || *bindingPID != pid) return false;
    auto bindingAgain = readPID(track.runtime.logicProPID);
    // The ID from the second read is used to get the application element, which must equal app.
    // That catches a process change between the two reads.
    if (!bindingAgain || !track.runtime.ax.axApp || !(track.runtime.ax.axApp(*bindingAgain) == app)) return false;
    auto shownDocument = AXLogicProElements::documentText(AXLogicProElements::readWindowDocument(window, logic));
    if (!shownDocument || *shownDocument != document) return false;
    if (!AccessibilityChannel::acquireRoutingTransport(transportPaths, transport.controlBar, transport.play,
                                                       transport.record, window, logic))
        return false;
    auto controlBar = AXLogicProElements::getControlBar(window, logic.ax);
    if (!controlBar || !(*controlBar == transport.controlBar)) return false;
    if (track.exposure) {
        // proveRailRows records controls into the exposure, which can alter its state, so it must
        // be intact both before and after.
        if (!track.exposure->isIntact() || !proveRailRows(track) || !track.exposure->isIntact()) return false;
    } else if (!proveRailRows(track)) {
        return false;
    }
    return AccessibilityChannel::checkpointPasses();
}

// Decides by the original rail focus: without one the answer is true, and with one a missing
// expected child loses the hold. proveSelectedChildChain differs, since it passes whenever no
// child is expected.
bool Association::proveSelectedChildUnchanged() {
    if (lost) return false;
    if (!originalRailFocus) return true;
    if (!expectedSelectedChild) return loseHold();
    auto selected = readMixerSelectedChild();
    if (selected.kind != MixerSelectedChild::Kind::element || !selected.element ||
        !(*selected.element == *expectedSelectedChild))
        return loseHold();
    // The header index is read after the child, so the two selections are shown to agree with what
    // is expected.
    auto index = AccessibilityChannel::readExclusiveSelectedIndex(headers, logic.ax);
    if (!index || *index != expectedIndex) return loseHold();
    return true;
}

} // namespace corvane
