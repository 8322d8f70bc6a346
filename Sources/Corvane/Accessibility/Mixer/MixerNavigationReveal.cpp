/*
 * Shows a hidden Mixer by pressing its View menu item, and later undoes that. The toggle takes its
 * direction from revealedMixer: while it is empty the Mixer must be absent and the press shows it;
 * once revealMixer has filled it, exactly that Mixer must be found and the press hides it. restore
 * therefore runs after the reveal, gives focus back, closes the menu, toggles again and waits for
 * the Mixer to go. The steps share menuOpen and the effects ledger. Attempted entries are written
 * before the action itself, so a failed or unclear press still counts as something that may have
 * happened.
 */
#include "Corvane/Accessibility/Mixer/MixerNavigation.hpp"

#include <algorithm>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/TrackStacks/TrackStackReads.hpp"

// Showing and hiding the Mixer through the View menu, closing the menu the navigation opened,
// giving keyboard focus back, and the navigation's restoration.

namespace corvane {

namespace E = AXLogicProElements;
using Navigation = AccessibilityChannel::OwnedMixerObservationNavigation;
using TrackStackReads::countOf;
using TrackStackReads::sameElement;

namespace {

bool contains(const std::vector<std::string>& list, const std::string& entry) {
    return std::find(list.begin(), list.end(), entry) != list.end();
}

// One navigation can open the View menu twice, once to reveal and once to restore, so the ledger
// must tolerate the same entry again.
void addOnce(std::vector<std::string>& list, const std::string& entry) {
    if (!contains(list, entry)) list.push_back(entry);
}

// Without an action reader the answer is false, so a caller refuses to act on an element whose
// actions it cannot know.
bool hasActions(const AXElement& element, const AXHelpers::Runtime& ax, std::initializer_list<const char*> wanted) {
    if (!ax.actionNames) return false;
    const auto names = ax.actionNames(element);
    return std::all_of(wanted.begin(), wanted.end(), [&](const char* w) { return contains(names, w); });
}

bool press(const AXElement& element, const AXHelpers::Runtime& ax) {
    return AXHelpers::performActionResult(element, "AXPress", ax).has_value();
}

// A label read as a result: absent texts count as none, any other failure as unreadable.
std::optional<bool> itemMatches(const AXElement& item, const AXLocalePolicy::LabelSet& labels,
                                const AXHelpers::Runtime& ax) {
    bool matched = false;
    for (const char* attribute : {"AXTitle", "AXDescription"}) {
        auto read = AXHelpers::readStringAttributeResult(item, attribute, ax);
        if (!read) {
            // A real read failure outweighs a match: if the title matched but the description
            // cannot be read, the answer is still unreadable, and the toggle then refuses to
            // press.
            if (!read.error().isNothingThere()) return std::nullopt;
            continue;
        }
        if (labels.matches(*read, AXLocalePolicy::MatchMode::exact)) matched = true;
    }
    return matched;
}

} // namespace

// ---- View menu ----

bool Navigation::toggleMixerThroughViewMenu(std::optional<bool> desired, const Predicate& gate,
                                            const Predicate& isLost) {
    const auto& ax = runtime.ax;
    if (!reprove(isLost, false)) return false;
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid) return false;
    auto menuBar = AXHelpers::readElementAttribute(ax.axApp(*pid), "AXMenuBar", ax);
    if (!menuBar) return false;
    auto items = AXHelpers::readChildrenResult(*menuBar, ax);
    if (!items) return false;
    auto view = AccessibilityChannel::findUniqueLabeledChild(*items, "AXMenuBarItem", AXLocalePolicy::viewMenuTitle(), ax);
    if (!view || !hasActions(*view, ax, {"AXPress", "AXCancel"})) return false;
    // The menu must read as closed beforehand. An already open menu, or an unreadable state, is
    // refused, because the navigation may only close a menu that it opened itself.
    if (AXHelpers::readBoolAttribute(*view, "AXSelected", ax) != std::optional(false)) return false;
    if (!reprove(isLost, false)) return false;
    // A later toggle has to find the same View item as the first one. closeMenu and the closed
    // test work on this stored element.
    if (bar && !(*bar == *view)) return false;
    bar = *view;
    if (gate && !gate()) return false;
    // Set before the press, not after it. If the press fails or its effect is unclear, closeMenu
    // still looks at the menu; with the flag unset it would answer true at once and could leave
    // the menu open.
    menuOpen = true;
    // restore does nothing unless this is set, so it too precedes the press. The restoration state
    // stays not_restored until the final check in restore proves otherwise.
    effects.navigationPerformed = true;
    effects.restoration = "not_restored";
    addOnce(effects.attempted, "view_menu");
    const bool pressed = press(*view, ax);
    // The press result and the observed state are judged apart: a press that reports failure but
    // did open the menu is still recorded as a change before the method gives up.
    const bool open = AXHelpers::readBoolAttribute(*view, "AXSelected", ax) == std::optional(true);
    if (open) addOnce(effects.changed, "view_menu");
    if (!pressed || !open) return false;
    if (!pause(0.12)) return false;
    // From here the proof is asked in its owned-focus form, since focus may now sit inside the
    // opened menu.
    if (!reprove(isLost, true)) return false;

    std::vector<AXElement> menuItems;
    auto walk = AXHelpers::collectDescendantsWithStatus(*view, AXHelpers::WalkFilter{"AXMenuItem"}, 5, ax, true, {},
                                                        {}, {}, menuItems);
    if (!walk) return false;
    auto item = AccessibilityChannel::findUniqueLabeledChild(menuItems, "AXMenuItem",
                                                             AXLocalePolicy::mixerActionDiscoveryLabel(), ax);
    if (!item) return false;
    if (AXHelpers::readBoolAttribute(*item, "AXEnabled", ax) != std::optional(true)) return false;
    if (!hasActions(*item, ax, {"AXPress"})) return false;
    if (!reprove(isLost, true)) return false;

    auto area = E::findMixerGroup(window, ax, desired.has_value());
    auto showMatch = itemMatches(*item, AXLocalePolicy::showMixerMenuItem(), ax);
    auto hideMatch = itemMatches(*item, AXLocalePolicy::hideMixerMenuItem(), ax);
    // Both labels must be readable, because each can veto the press: a Hide label contradicts a
    // reveal, and a Show label contradicts a wish to hide. An item matching neither is not refused
    // here; the Mixer area read decides.
    if (!showMatch || !hideMatch) return false;
    if (desired == std::optional(false) && *showMatch) return false;
    // An unknown area fails both branches. Pressing without knowing the present state could flip
    // the Mixer the wrong way.
    if (!revealedMixer) {
        if (area.kind != E::MixerAreaLookup::Kind::absent || *hideMatch) return false;
    } else {
        if (area.kind != E::MixerAreaLookup::Kind::found || !area.mixer || !(*area.mixer == *revealedMixer))
            return false;
    }
    // Applies to the reveal alone. Showing the Mixer can move keyboard focus, so the captured
    // focus must be proven restorable before that happens.
    if (!desired && !revealedMixer) {
        if (!proveFocusPlacement() || !reprove(isLost, true)) return false;
    }
    // The gate is asked a second time because the menu walk and label reads took time since it was
    // asked before opening the menu.
    if (gate && !gate()) return false;
    if ((isLost && isLost()) || !acquisitionCheckpointPasses()) return false;
    // This entry separates a refusal from an uncertain outcome: without it revealMixer reports
    // mixer_reveal_refused, with it the Mixer is still looked for even when the press reports
    // failure.
    addOnce(effects.attempted, "mixer_visibility");
    if (!press(*item, ax)) return false;
    // Only a clear reading of false clears the flag. An unreadable state counts as still open, so
    // closeMenu will check it.
    menuOpen = AXHelpers::readBoolAttribute(*view, "AXSelected", ax) != std::optional(false);
    return true;
}

void Navigation::revealMixer(const Predicate& isLost) {
    auto probe = E::mixerAreaCandidatesAtCheckpoint(window, runtime.ax, true, E::CheckpointEntry::mixerReveal);
    // A failed probe, an unknown area or a Mixer already shown ends here with no reason set and
    // nothing changed.
    if (!probe || probe->kind != E::MixerAreaLookup::Kind::absent) return;
    if (!proveFocusPlacement()) {
        effects.reason = "mixer_reveal_focus_unrestorable";
        return;
    }
    const bool pressed = toggleMixerThroughViewMenu(std::nullopt, {}, isLost);
    if (!pressed && !contains(effects.attempted, "mixer_visibility")) {
        effects.reason = "mixer_reveal_refused";
        return;
    }
    // With pauses of 0.1 s this allows about 25 rounds at most, fewer if the request deadline
    // comes first. The time is tested at the end of a round, so at least one search is made even
    // when the deadline has already passed.
    const auto end = settleDeadline(2.5);
    for (;;) {
        // Focus is left out of this proof because the appearing Mixer may have taken it; restore
        // deals with that later.
        if (!reproveWithoutFocus(isLost)) {
            effects.reason = "navigation_ownership_lost";
            return;
        }
        std::optional<AXElement> found =
            AXHelpers::findFirstDescendant(window, AXHelpers::WalkFilter{"AXGroup", std::nullopt, "Mixer"}, 10, runtime.ax);
        if (!found)
            found = AXHelpers::findFirstDescendant(window, AXHelpers::WalkFilter{"AXScrollArea", std::nullopt, "Mixer"},
                                                   10, runtime.ax);
        if (!found) {
            // The census runs only when both direct searches find nothing. An unknown answer ends
            // the wait, while an absent one lets it go on.
            auto census = E::mixerAreaCandidates(window, runtime.ax, true);
            if (!census || census->kind == E::MixerAreaLookup::Kind::unknown) {
                effects.reason = "mixer_children_unread";
                return;
            }
            found = census->mixer();
        }
        if (found) {
            revealedMixer = *found;
            addOnce(effects.changed, "mixer_visibility");
            return;
        }
        // A press that reported failure gets a single look at the window, not the whole wait.
        if (!pressed) {
            effects.reason = "mixer_reveal_unverified";
            return;
        }
        if (!pause(0.1)) {
            effects.reason = "navigation_cancelled";
            return;
        }
        if (now() >= end) {
            effects.reason = "mixer_reveal_unverified";
            return;
        }
    }
}

bool Navigation::closeMenu(const Predicate& preCancel, const Predicate& isLost) {
    const auto& ax = runtime.ax;
    if (!menuOpen) return true;
    if (!reprove(isLost, true) || !bar) return false;
    // Pressing a menu item may have closed the menu already. If it reads closed and focus is back
    // on the captured element, no cancel is sent.
    if (barReadsClosed() && isFocusUnchanged()) {
        menuOpen = false;
        return true;
    }
    if (!hasActions(*bar, ax, {"AXCancel"})) return false;
    if (!reprove(isLost, true)) return false;
    if (preCancel && !preCancel()) return false;
    if ((isLost && isLost()) || !acquisitionCheckpointPasses()) return false;
    if (!AXHelpers::performActionResult(*bar, "AXCancel", ax)) return false;
    if (!reprove(isLost, false)) return false;
    if (!barReadsClosed()) return false;
    // Cleared only once the bar reads closed. Every failure above leaves the flag set, so a later
    // call tries again.
    menuOpen = false;
    return true;
}

// ---- Keyboard focus ----

bool Navigation::restoreCapturedFocus(bool mixerExpectedHidden, const std::optional<AXElement>& mixerArea,
                                      const std::shared_ptr<PassiveHeaderReadFocus>& headerFocus,
                                      std::optional<PassiveMixerReadFocus>* mixerFocus,
                                      const AXMouseHelper::Runtime* mouse, const FocusCheck& focusCheck,
                                      const Predicate& isLost) {
    const auto& ax = runtime.ax;
    auto lost = [&] { return isLost && isLost(); };
    // A missing reference predicate counts as a failed proof, not as consent.
    auto reproof = [&] { return !lost() && acquisitionCheckpointPasses() && referenceIsCurrent && referenceIsCurrent(); };
    // Preconditions: nothing is touched yet.
    if (!contains(effects.attempted, "mixer_visibility")) {
        if (!focusCheck) return false;
        // When the Mixer's visibility was not touched, the caller must bring its own focus check
        // and a cause for moved focus: a selection still to be restored, or a strip focus
        // acquisition made from a header.
        if (!mixerSelectionRestorationPending &&
            (!headerFocus || !contains(effects.attempted, "mixer_focus_acquisition")))
            return false;
    }
    if (focusRestoreAttempted || !pidAndAppUnchanged() || !barReadsClosed() || !reproof()) return false;

    // First focus check.
    if (!proveHeld(isLost) || !pidAndAppUnchanged()) return false;
    auto moved = AXHelpers::readElementAttribute(acquiredApp, "AXFocusedUIElement", ax);
    // Focus already on the captured element also answers false: there is nothing to give back, and
    // the single attempt is not used up.
    if (!moved || *moved == focus || *moved == window) return false;
    const PassiveMixerReadFocus* heldMixer = mixerFocus && *mixerFocus ? &**mixerFocus : nullptr;
    if (focusCheck) {
        if (!focusCheck(*moved) || !proveFocusPlacement(mixerArea, headerFocus, heldMixer)) return false;
    } else {
        // Without a caller's check, only a group that the navigation itself could have left focus
        // on is accepted. Focus the user moved elsewhere must not be pulled back.
        if (AXHelpers::readStringAttribute(*moved, "AXRole", ax) != std::optional<std::string>("AXGroup")) return false;
        if (!isFocusWhereNavigationLeftIt(*moved, mixerExpectedHidden)) return false;
    }
    if (!focusPathUnchanged()) return false;
    if (!ax.attributeIsSettable || ax.attributeIsSettable(focus, "AXFocused") != std::optional(true)) return false;
    if (!reproof()) return false;

    // Second focus check, just before acting.
    if (!proveHeld(isLost) || !pidAndAppUnchanged()) return false;
    // Focus is read on both sides of the menu bar and path reads, so a move during those reads is
    // noticed before anything is changed.
    if (!sameElement(AXHelpers::readElementAttribute(acquiredApp, "AXFocusedUIElement", ax), *moved)) return false;
    if (!barReadsClosed() || !focusPathUnchanged()) return false;
    if (!sameElement(AXHelpers::readElementAttribute(acquiredApp, "AXFocusedUIElement", ax), *moved)) return false;
    if (focusCheck && !focusCheck(*moved)) return false;
    if (lost() || !acquisitionCheckpointPasses()) return false;

    // Set before the write or click, so any failure from here on is final and no second attempt
    // follows.
    focusRestoreAttempted = true;
    // The bar has just read closed twice. Clearing the flag also narrows isFocusOwned to the
    // captured element for the verification below.
    menuOpen = false;
    if (!headerFocus) {
        if (!ax.setAttributeValue || !ax.setAttributeValue(focus, "AXFocused", AXValue(true))) return false;
        if (!reproof()) return false;
    } else {
        if (!heldMixer || !mouse || !mouse->prepareMouseClick || !ax.elementAtPosition) return false;
        std::optional<AXElement> onlySelected;
        // Exactly one header must have been selected at acquisition. With selected as false, true,
        // false the second header is taken; with true, true, false the second hit refuses, and
        // with none selected the test below refuses.
        for (std::size_t i = 0; i < headers.size() && i < selected.size(); ++i)
            if (selected[i]) {
                if (onlySelected) return false;
                onlySelected = headers[i];
            }
        if (!onlySelected || !(*onlySelected == headerFocus->header)) return false;
        if (!heldMixer->proveHeldWithHeader(*headerFocus)) return false;
        // The rail must show this one header as its only selection before the click and again
        // after it, which proves that the click left the track selection alone.
        auto railSelection = [&] {
            auto read = AXHelpers::readElementsAttribute(headerFocus->rail, "AXSelectedChildren", ax);
            return read && read->size() == 1 && read->front() == headerFocus->header;
        };
        if (!railSelection()) return false;
        auto frame = readFocusFrame();
        if (!frame) return false;
        // The click goes to the centre of the element: an origin x of 100 and a width of 40 give
        // 120.
        const double x = frame->origin.x + frame->size.width / 2;
        const double y = frame->origin.y + frame->size.height / 2;
        auto click = mouse->prepareMouseClick(x, y, 1);
        if (!click) return false;
        // The element under the point must be the captured focus itself. A failed lookup, an empty
        // hit or something covering it all refuse the click.
        auto hitsFocus = [&] {
            auto hit = ax.elementAtPosition(acquiredApp, x, y);
            return hit && *hit && **hit == focus;
        };
        if (!hitsFocus() || !reproof()) return false;
        // Everything is proven again after the click was prepared. The point was computed from the
        // earlier frame, so if the element has moved or been resized since, the click could land
        // elsewhere.
        if (!proveHeld(isLost) || !railSelection() || readFocusFrame() != frame || !hitsFocus() ||
            !heldMixer->proveHeldWithHeader(*headerFocus) || lost() || !acquisitionCheckpointPasses())
            return false;
        effects.attempted.push_back("header_focus_click");
        if (!click->postDown()) return false;
        if (!click->postUp()) {
            // Has a reason of its own because the button went down without a confirmed release.
            effects.reason = "header_focus_release_unverified";
            return false;
        }
        if (!railSelection() || lost() || !reproof()) return false;
    }

    // Verify twice.
    if (!proveHeld(isLost) || !isFocusOwned() || !isFocusUnchanged() || !pidAndAppUnchanged()) return false;
    if (!sameElement(AXHelpers::readElementAttribute(acquiredApp, "AXFocusedUIElement", ax), focus)) return false;
    if (!focusPathUnchanged() || lost() || !reproof()) return false;
    if (!proveHeld(isLost) || !isFocusUnchanged() || lost()) return false;
    return acquisitionCheckpointPasses();
}

// ---- Restoration ----

SessionPopulationObservation::UIEffects Navigation::restore(const Predicate& isLost) {
    // A cancelled request still hides the Mixer it revealed (the restoration of an owned navigation);
    // its stop test, gate and deadline still stop it.
    SessionPopulationObservation::ExemptionScope exempt(
        SessionPopulationObservation::CheckpointExemption::trackStackRestorationInProgress);
    // Records the reason but leaves the restoration state alone, so a stopped run still reports
    // not_restored.
    auto stop = [&](const char* reason) {
        effects.reason = reason;
        return effects;
    };
    auto menuCheck = [&] {
        // The only place that declares the interface restored; it also drops a reason left by an
        // earlier step.
        if (isFocusUnchanged() && barReadsClosed()) {
            effects.restoration = "restored";
            effects.reason.reset();
        } else {
            effects.reason = "menu_restoration_unverified";
        }
        return effects;
    };
    if (!effects.navigationPerformed) return effects;
    // With the strips' selection still unrestored, only the menu is closed and the Mixer stays as
    // it is. A more specific reason set earlier is kept.
    if (mixerSelectionRestorationPending) {
        closeMenu({}, isLost);
        if (!effects.reason) effects.reason = "mixer_selection_restoration_unverified";
        return effects;
    }
    if ((isLost && isLost()) || !acquisitionCheckpointPasses() || !referenceIsCurrent || !referenceIsCurrent() ||
        !proveHeld(isLost))
        return stop("navigation_ownership_lost");
    // Focus must be back before the Mixer is hidden, because the checks below demand the captured
    // focus.
    if (!isFocusOwned() && revealedMixer) {
        if (!restoreCapturedFocus(false, std::nullopt, nullptr, nullptr, nullptr, {}, isLost))
            return stop("mixer_restoration_conflict");
    }
    if (menuOpen && !closeMenu({}, isLost)) return stop("menu_restoration_failed");
    if (!revealedMixer) {
        // The item was pressed or about to be pressed, but no Mixer was ever confirmed. A second
        // press could show it instead of hiding it, so none is made.
        if (contains(effects.attempted, "mixer_visibility")) return stop("mixer_reveal_unverified");
        return menuCheck();
    }
    if (!isFocusUnchanged()) {
        closeMenu({}, isLost);
        return stop("mixer_restoration_conflict");
    }
    // The same toggle now hides, because revealedMixer is set; it refuses if the Mixer in the
    // window is a different element.
    if (!toggleMixerThroughViewMenu(std::nullopt, {}, isLost)) {
        closeMenu({}, isLost);
        return stop("mixer_restoration_conflict");
    }
    const auto end = settleDeadline(2.5);
    if ((isLost && isLost()) || !acquisitionCheckpointPasses()) return stop("mixer_restoration_unverified");
    auto probe = [&] {
        return E::mixerAreaCandidatesAtCheckpoint(window, runtime.ax, true, E::CheckpointEntry::mixerReveal);
    };
    auto heldUnchanged = [&] {
        return referenceIsCurrent && referenceIsCurrent() && proveHeld(isLost) && isFocusUnchanged();
    };
    for (;;) {
        if (!heldUnchanged() || now() >= end) return stop("mixer_restoration_unverified");
        auto census = probe();
        if (!census) return stop("mixer_restoration_unverified");
        if ((isLost && isLost()) || !acquisitionCheckpointPasses() || !heldUnchanged())
            return stop("mixer_restoration_unverified");
        if (census->kind == E::MixerAreaLookup::Kind::unknown) return stop("mixer_restoration_unverified");
        if (census->kind == E::MixerAreaLookup::Kind::found) {
            // Seeing the revealed Mixer still there just means waiting longer. Another Mixer in
            // its place means the interface changed under the navigation, and the wait ends.
            if (!census->mixer() || !(*census->mixer() == *revealedMixer)) return stop("mixer_restoration_unverified");
            if (!pause(0.1) || now() >= end || (isLost && isLost()) || !acquisitionCheckpointPasses())
                return stop("mixer_restoration_unverified");
            continue;
        }
        // Absence must be read twice in a row, so that a single reading taken while the window is
        // being rebuilt does not count as hidden.
        auto second = probe();
        if (!second || second->kind != E::MixerAreaLookup::Kind::absent) return stop("mixer_restoration_unverified");
        if (!proveHeld(isLost) || !isFocusUnchanged()) return stop("mixer_restoration_unverified");
        return menuCheck();
    }
}

} // namespace corvane
