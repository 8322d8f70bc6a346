/*
 * Compares a fresh reading of the interface with the expectation held for a selection step, and
 * answers false both for a difference and for a read that failed. The reads of the Mixer's path,
 * strips, header anchor, presentation and transport sit between two rounds of stop, staleness and
 * hold checks, so a hold lost while reading still fails the step. Where the step names no target
 * element, a separate check of the stop predicate and the focus hold takes its place.
 */
#include <optional>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Transport.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Accessibility/Mixer/MixerNavigation.hpp"
#include "Corvane/Accessibility/TrackStacks/TrackStackReads.hpp"

// The check a Mixer navigation runs after every step that moves the Mixer's selection: nothing the
// step did not mean to change may have moved, and the navigation must still own the interface.

namespace corvane {

namespace E = AXLogicProElements;
using Navigation = AccessibilityChannel::OwnedMixerObservationNavigation;
using TrackStackReads::countOf;
using TrackStackReads::sameElement;

// One child whose role fails to read or is absent fails the whole list, because skipping it could
// hide a strip from the later comparison. An area without layout items gives an empty list, not a
// failure.
std::optional<std::vector<AXElement>> readMixerLayoutStrips(const AXElement& area, const AXHelpers::Runtime& ax) {
    auto children = E::readChildren(area, ax);
    if (!children) return std::nullopt;
    std::vector<AXElement> strips;
    for (const auto& child : *children) {
        auto role = AXHelpers::readStringAttributeResult(child, "AXRole", ax);
        if (!role || !*role) return std::nullopt;
        if (**role == "AXLayoutItem") strips.push_back(child);
    }
    return strips;
}

bool Navigation::checkSelectionStepWithoutTarget(const Predicate& secondStop, const Predicate& stop,
                                                 const std::shared_ptr<bool>& holdFlag,
                                                 const SelectionStepExpectation& expected,
                                                 const std::shared_ptr<std::optional<PassiveMixerReadFocus>>& holder,
                                                 const std::shared_ptr<ReadFocusScope>& scope) const {
    // A given secondStop replaces stop here; stop itself is still asked by the caller's own
    // staleness test.
    const Predicate& asked = secondStop ? secondStop : stop;
    if (asked && asked()) return false;
    // The full focus and selection check runs only when the hold flag is set and the focus has
    // changed. A null flag, a false flag or an unchanged focus passes.
    if (holdFlag && *holdFlag && !isFocusUnchanged())
        return verifyMixerFocusAndSelection(holdFlag, expected.strips, expected.area.mixer, holder, scope);
    return true;
}

bool Navigation::verifySelectionStepHeld(const std::optional<AXElement>& target, const Predicate& secondStop,
                                         const Predicate& stop, const std::shared_ptr<bool>& holdFlag,
                                         const SelectionStepExpectation& expected,
                                         const std::shared_ptr<std::optional<PassiveMixerReadFocus>>& holder,
                                         const std::shared_ptr<ReadFocusScope>& scope) const {
    const auto& ax = runtime.ax;
    bool targetFocused = false;
    if (target) {
        // A target listed zero times or twice does not fail the step by itself; it only loses the
        // right to vouch for the focus further down.
        targetFocused = countOf(expected.lookupStrips, *target) == 1 &&
                        sameElement(AXHelpers::readElementAttribute(acquiredApp, "AXFocusedUIElement", ax), *target);
    }
    auto targetOrAlternate = [&] {
        return target.has_value() || checkSelectionStepWithoutTarget(secondStop, stop, holdFlag, expected, holder, scope);
    };
    // An unset stop asks for nothing, but an unset referenceIsCurrent counts as stale.
    auto stoppedOrStale = [&] {
        return (stop && stop()) || !acquisitionCheckpointPasses() || !referenceIsCurrent || !referenceIsCurrent();
    };
    if (stoppedOrStale() || !targetOrAlternate()) return false;
    if (!proveHeld(stop)) return false;
    auto front = runtime.focusedApplicationPID ? runtime.focusedApplicationPID() : std::nullopt;
    if (front != std::optional(acquiredPID)) return false;
    // Owned focus, a focused target, or the full verification is enough, tried in that order.
    if (!isFocusOwned() && !targetFocused &&
        !verifyMixerFocusAndSelection(holdFlag, expected.strips, expected.area.mixer, holder, scope))
        return false;
    auto path = AccessibilityChannel::readAXParentPath(expected.area.mixer, window, ax);
    if (!path || *path != expected.mixerPath) return false;
    // The comparison covers count and order, so strips A, B read back as B, A fail just as a
    // missing strip does.
    auto strips = readMixerLayoutStrips(expected.area.mixer, ax);
    if (!strips || *strips != expected.strips) return false;
    auto anchor = E::verifyTrackHeaderAncestry(headers, window, runtime);
    if (!anchor || !(anchor->control == expected.headerAnchor) || !anchor->shown) return false;
    auto shown = E::readMixerPresentation(expected.area, ax);
    if (!shown || shown->elements != expected.presentation.elements ||
        shown->presentation != expected.presentation.presentation)
        return false;
    // A failed read and an absent observation both fail. The control bar and both buttons must be
    // the same elements as before, and playback or recording fails the step even then.
    auto t = E::observeTransportActivity(window, runtime, nullptr);
    if (!t || !*t || !((*t)->controlBar == expected.transport.controlBar) ||
        !((*t)->play == expected.transport.play) || !((*t)->record == expected.transport.record) ||
        (*t)->isPlaying || (*t)->isRecording)
        return false;
    // Asked again because the reads above take time in which a stop or a lost hold can arrive.
    if (stoppedOrStale() || !targetOrAlternate()) return false;
    return proveHeld(stop);
}

} // namespace corvane
