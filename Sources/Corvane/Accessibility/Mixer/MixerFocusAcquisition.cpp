/*
 * Moves keyboard focus from a track header to the Mixer strip paired with it, has a nested
 * navigation read the Mixer selection there, and moves focus back. Everything up to the focus
 * write only checks, so a refusal there leaves the ledger as it was. After the write the ledger
 * says not restored until the return to the header is proven, and failures carry a reason. The
 * scope is told of the strip focus while it lasts and is cleared on each way out after that. The
 * selection is handed back only when focus has returned.
 */
#include <algorithm>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Mixer/MixerNavigation.hpp"
#include "Corvane/Accessibility/TrackStacks/TrackStackReads.hpp"

// Keyboard focus from a track header to its associated Mixer strip and back: a strip must hold
// focus for the Mixer selection read, which then runs on a second navigation acquired with focus on
// the strip; what that read recorded is merged into this navigation's ledger.

namespace corvane {

using Navigation = AccessibilityChannel::OwnedMixerObservationNavigation;
using TrackStackReads::sameElement;

std::optional<std::vector<AXMixerStripBinding::Binding>>
Navigation::acquireMixerFocus(const std::shared_ptr<PassiveHeaderReadFocus>& headerFocus,
                              AccessibilityChannel::HeldSelectionAssociation& association,
                              const AccessibilityChannel::HeldSelectionAssociation::Pair& pair,
                              const std::shared_ptr<ReadFocusScope>& scope, const AXMouseHelper::Runtime* mouse,
                              const Predicate& stopOverride, const Predicate& isLost) {
    const auto& ax = runtime.ax;
    const AXElement& strip = pair.strip.strip;
    auto lost = [&] { return isLost && isLost(); };
    auto current = [&] { return referenceIsCurrent && referenceIsCurrent(); };
    // For exits after the focus write. It records the reason but does not move focus back, so
    // restoration keeps the value "not_restored".
    auto fail = [&](const char* reason) -> std::optional<std::vector<AXMixerStripBinding::Binding>> {
        effects.reason = reason;
        return std::nullopt;
    };

    // Preconditions: nothing is changed and no reason recorded.
    if (effects.navigationPerformed || lost() || !acquisitionCheckpointPasses() || !current()) return std::nullopt;
    if (!proveHeld(isLost) || !isFocusUnchanged()) return std::nullopt;
    if (!headerFocus || !(headerFocus->focus == focus) || !(headerFocus->header == pair.track.header)) return std::nullopt;
    if (!proveFocusPlacement(std::nullopt, headerFocus, nullptr)) return std::nullopt;
    // Only a definite true passes; a failed read of whether focus can be set refuses just as false
    // does.
    if (!ax.attributeIsSettable || ax.attributeIsSettable(strip, "AXFocused") != std::optional(true)) return std::nullopt;
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid) return std::nullopt;
    auto menuBar = AXHelpers::readElementAttribute(ax.axApp(*pid), "AXMenuBar", ax);
    if (!menuBar) return std::nullopt;
    auto items = AXHelpers::readChildrenResult(*menuBar, ax);
    if (!items) return std::nullopt;
    auto edit = AccessibilityChannel::findUniqueLabeledChild(*items, "AXMenuBarItem", AXLocalePolicy::editMenuTitle(), ax);
    // The Edit menu item must be found as the unique match and read as not selected. An unreadable
    // state refuses, so an open menu is not mistaken for a closed one.
    if (!edit || AXHelpers::readBoolAttribute(*edit, "AXSelected", ax) != std::optional(false)) return std::nullopt;
    // Asked again because the reads above take time, in which the reference, the hold or the track
    // pairing may have changed.
    if (!current() || lost() || !association.matchesRetainedOriginalTrack(pair)) return std::nullopt;
    if (!acquisitionCheckpointPasses()) return std::nullopt;

    // The focus write.
    bar = *edit;
    // Set before the write, so that a write that fails or has an unclear outcome still counts as
    // navigation. It also makes a second call on this navigation stop at the first precondition.
    effects.navigationPerformed = true;
    effects.restoration = "not_restored";
    effects.attempted.push_back("mixer_focus_acquisition");
    // A false result does not end the attempt: the loop below looks at where focus really is. It
    // does matter later, since the nested read is skipped unless the write or a click succeeded.
    bool focusWritten = ax.setAttributeValue && ax.setAttributeValue(strip, "AXFocused", AXValue(true));
    bool clicked = false;
    if (!acquisitionCheckpointPasses()) return fail("mixer_focus_acquisition_unverified");

    // Focus is read up to three times, with a pause after the first two. It may still be on the
    // original element on passes 0 and 1; on pass 2 that fails, and focus on a third element fails
    // at once. The click is tried on pass 0 only.
    for (int pass = 0;; ++pass) {
        if (!current() || !proveHeld()) return fail("mixer_focus_acquisition_unverified");
        auto focused = AXHelpers::readElementAttribute(acquiredApp, "AXFocusedUIElement", ax);
        if (!focused) return fail("mixer_focus_acquisition_unverified");
        if (*focused == strip) break;
        if (!(*focused == focus) || pass >= 2) return fail("mixer_focus_acquisition_unverified");
        if (pass == 0 && mouse) {
            const bool done = focusMixerStripByClick(headerFocus, association, pair.strip, pair.track, *mouse, isLost);
            // The click's false result has two meanings, and the ledger tells them apart. With the
            // entry present, events may have been sent, so the outcome is unknown and the attempt
            // fails. Without it, the click was refused beforehand and waiting can go on if the
            // header still holds focus.
            const bool attempted = std::find(effects.attempted.begin(), effects.attempted.end(), "mixer_focus_click") !=
                                   effects.attempted.end();
            if (attempted) {
                if (!done) return fail("mixer_focus_click_unverified");
                clicked = focusWritten = true;
            } else if (done) {
                clicked = true;
            } else if (!headerFocus->proveHeld(headerFocus->focus)) {
                return fail("mixer_focus_acquisition_unverified");
            }
        } else if (!clicked && !headerFocus->proveHeld(headerFocus->focus)) {
            return fail("mixer_focus_acquisition_unverified");
        }
        if (!pause(0.025) || !acquisitionCheckpointPasses()) return fail("mixer_focus_acquisition_unverified");
    }

    // Focus is on the strip.
    auto mixerFocus = AccessibilityChannel::focusedMixerContainer(window, runtime);
    if (!mixerFocus || !(mixerFocus->focus == strip) || !(mixerFocus->binding.mixer == pair.strip.mixer) ||
        !mixerFocus->proveHeld())
        return fail("mixer_focus_acquisition_unverified");
    if (!proveFocusPlacement(std::nullopt, headerFocus, &*mixerFocus)) return fail("mixer_focus_acquisition_unverified");
    effects.changed.push_back("keyboard_focus");
    if (scope) scope->setMixerInverseFocus(mixerFocus);

    std::optional<std::vector<AXMixerStripBinding::Binding>> result;
    auto nested = acquire(window, runtime, std::nullopt, false, referenceIsCurrent);
    // The nested navigation must have started from the same strip, document and headers. If not,
    // the result stays empty but focus is still moved back, so an empty return can go with a
    // restoration marked "restored".
    if (focusWritten && nested && nested->focus == mixerFocus->focus && nested->document == document &&
        nested->headers == headers) {
        result = nested->readMixerSelectionState(scope, stopOverride, isLost);
        // The comparison uses a copy taken before the merge. Entries this ledger already held are
        // dropped, while one that occurs twice in the nested ledger is added twice.
        const auto attemptedBefore = effects.attempted;
        for (const auto& entry : nested->effects.attempted)
            if (std::find(attemptedBefore.begin(), attemptedBefore.end(), entry) == attemptedBefore.end())
                effects.attempted.push_back(entry);
        const auto changedBefore = effects.changed;
        for (const auto& entry : nested->effects.changed)
            if (std::find(changedBefore.begin(), changedBefore.end(), entry) == changedBefore.end())
                effects.changed.push_back(entry);
        // If the nested read changed something and did not restore it, this returns without trying
        // to move focus, and restoration here stays "not_restored".
        if (nested->effects.navigationPerformed && nested->effects.restoration != "restored") {
            effects.reason = nested->effects.reason.value_or("mixer_selection_restoration_unverified");
            if (scope) scope->setMixerInverseFocus(std::nullopt);
            return std::nullopt;
        }
    }

    // Focus back to the track header.
    std::optional<PassiveMixerReadFocus> cell = mixerFocus;
    // Focus is expected on the strip the Mixer focus holds, while that focus still proves held.
    const PassiveMixerReadFocus held = *mixerFocus;
    // Captures its own copy of the Mixer focus, so the test does not depend on what the
    // restoration does with the cell it is given by address.
    auto isHeldOn = [held](const AXElement& element) { return element == held.focus && held.proveHeld(); };
    const bool back = restoreCapturedFocus(false, pair.strip.mixer, headerFocus, &cell, mouse, isHeldOn, isLost);
    // The call's own success is not enough: the header focus and the navigation's original focus
    // are both proven again before the ledger says restored.
    if (back && headerFocus->proveHeld(headerFocus->focus) && isFocusUnchanged()) {
        effects.changed.push_back("keyboard_focus_restoration");
        effects.restoration = "restored";
        if (scope) scope->setMixerInverseFocus(std::nullopt);
        return result;
    }
    if (effects.reason == std::optional<std::string>("header_focus_release_unverified") && scope)
        scope->setNavigation(nullptr);
    // A reason already recorded is more specific and is kept; the general one only fills the gap.
    if (!effects.reason) effects.reason = "mixer_focus_restoration_unverified";
    if (scope) scope->setMixerInverseFocus(std::nullopt);
    return std::nullopt;
}

} // namespace corvane
