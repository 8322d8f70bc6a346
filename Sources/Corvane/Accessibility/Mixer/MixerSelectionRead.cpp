/*
 * Runs as a chain of four stages on one SelectionRead object, each returning the result of the
 * next: run captures, selectAll presses the menu item, gate waits for a settled selection, inverse
 * writes the old one back. The captures must be complete before the first press, because
 * proveReadScope and the final comparisons measure the Mixer against them. The flag pressedFlag
 * and the holder selectAllFocus are shared with the navigation's own checks across the stages. A
 * stage that cannot prove its condition returns nothing, and nav.effects tells the caller what was
 * attempted, what changed and whether it was restored.
 */
#include <algorithm>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Transport.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Accessibility/Mixer/MixerNavigation.hpp"
#include "Corvane/Accessibility/TrackStacks/TrackStackReads.hpp"
#include "Corvane/Core/Log.hpp"

// The one read of a Mixer navigation that changes the Mixer's selection to read it: capture the Mixer
// and everything around it, Edit > Select All, prove the selection holds exactly the strips, put the
// original selection and focus back, and answer one strip binding per strip. It answers the strips
// only when the selection was proven global and everything it changed was proven restored.

namespace corvane {

namespace E = AXLogicProElements;
using Navigation = AccessibilityChannel::OwnedMixerObservationNavigation;
using Strips = std::vector<AXElement>;
using TrackStackReads::countOf;

namespace {

using Holder = std::shared_ptr<std::optional<PassiveMixerReadFocus>>;

// The test runs one way: strips of b that a lacks do not fail it, and an empty a passes. An empty
// selection is therefore valid here, and callers that need every strip compare the sizes or sets
// as well.
bool uniqueMembership(const Strips& a, const Strips& b) {
    return std::all_of(a.begin(), a.end(), [&](const AXElement& e) { return AccessibilityChannel::occursOnceInBoth(e, a, b); });
}

std::optional<Strips> elementArray(const AXElement& element, const char* attribute, const AXHelpers::Runtime& ax) {
    auto read = AXHelpers::readElementsAttributeResult(element, attribute, ax);
    if (!read || !*read) return std::nullopt;
    return **read;
}

std::optional<std::vector<AXRect>> framesOf(const Strips& strips, const AXHelpers::Runtime& ax) {
    // The guard is needed because the call below takes the first strip apart from the rest, and an
    // empty list has no front.
    if (strips.empty()) return std::vector<AXRect>{};
    return readElementFrames(strips.front(), Strips(strips.begin() + 1, strips.end()), ax);
}

bool selectionHasActions(const AXElement& element, const AXHelpers::Runtime& ax, std::initializer_list<const char*> wanted) {
    // Without a way to list actions the answer is no, so a runtime lacking that function ends the
    // read instead of leading to an unproven press.
    if (!ax.actionNames) return false;
    const auto names = ax.actionNames(element);
    return std::all_of(wanted.begin(), wanted.end(),
                       [&](const char* w) { return std::find(names.begin(), names.end(), w) != names.end(); });
}

// One run of the read: the arguments and everything captured before anything was pressed.
struct SelectionRead {
    SelectionRead(Navigation& n, std::shared_ptr<ReadFocusScope> s, Navigation::Predicate stop,
                  Navigation::Predicate lostTest)
        : nav(n), scope(std::move(s)), stopOverride(std::move(stop)), isLost(std::move(lostTest)) {}

    // Held by reference: the stages write the menu state, the effects and the pending flag
    // straight into the navigation that started the read.
    Navigation& nav;
    std::shared_ptr<ReadFocusScope> scope;
    Navigation::Predicate stopOverride;
    Navigation::Predicate isLost;

    std::optional<PassiveMixerReadFocus> capturedMixerFocus;
    MixerAreaBinding area;
    Strips strips;
    AXElement headerAnchor;
    MixerPresentationRead presentation;
    E::ObservedTransportActivity transport;
    Strips originalSelection;
    Strips visibleStrips;
    std::vector<AXRect> stripFrames;
    Strips mixerPath;
    AXElement editMenuItem;
    // False until the Select All press reports delivery. It is shared by pointer, so checks that
    // were handed it see the later value.
    std::shared_ptr<bool> pressedFlag = std::make_shared<bool>(false);
    // Starts empty. Whether it has been filled by the time inverse has written the selection
    // decides between the settling loop and the plain focus test.
    Holder selectAllFocus = std::make_shared<std::optional<PassiveMixerReadFocus>>();
    // The settled selection after the press. It can still equal the original one, so
    // allStripsSelected separately records whether it was proven to hold every strip.
    Strips globalSelection;
    bool allStripsSelected = false;

    const AXHelpers::Runtime& ax() const { return nav.runtime.ax; }
    // A given stopOverride replaces isLost rather than adding to it. That is why the steps just
    // before a press or a write also call lost() themselves.
    bool stop() const { return stopOverride ? stopOverride() : (isLost && isLost()); }
    bool lost() const { return isLost && isLost(); }
    // A missing predicate counts as a failed reference, whereas in lost() a missing predicate
    // counts as not lost.
    bool reference() const { return nav.referenceIsCurrent && nav.referenceIsCurrent(); }

    // Every end removes the read's own Mixer-inverse owner.
    std::optional<std::vector<AXMixerStripBinding::Binding>> end(std::optional<std::string> reason = std::nullopt) {
        // Without a reason the one already in nav.effects stays. The capture stage uses this form,
        // as it has pressed nothing that needs explaining.
        if (reason) nav.effects.reason = *reason;
        ReadFocusScope::clearMixerInverseFocusIfHolding(*selectAllFocus, scope);
        return std::nullopt;
    }
    std::optional<std::vector<AXMixerStripBinding::Binding>> closeAndEnd(const std::string& reason) {
        // The outcome of closing the menu is not looked at, and end runs afterwards, so the reason
        // passed in is the one that remains.
        nav.closeMenu({}, isLost);
        return end(reason);
    }

    std::optional<Strips> selection() const { return elementArray(area.mixer, "AXSelectedChildren", ax()); }

    // The read-scope proof: the selection step check over what the read captured. With a held
    // element the focus condition is replaced by that element being Logic Pro's focus and occurring
    // once in the original selection.
    bool proveReadScope(const std::optional<AXElement>& held) const {
        // All seven values must have been captured before the first call, which is why run makes
        // that call only after its last capture.
        const Navigation::SelectionStepExpectation expected{area,      strips,       originalSelection, mixerPath,
                                                            headerAnchor, presentation, transport};
        return nav.verifySelectionStepHeld(held, stopOverride, isLost, pressedFlag, expected, selectAllFocus, scope);
    }

    std::optional<std::vector<AXMixerStripBinding::Binding>> run();
    std::optional<std::vector<AXMixerStripBinding::Binding>> selectAll();
    std::optional<std::vector<AXMixerStripBinding::Binding>> gate(bool proof, const Strips& firstReadBack);
    std::optional<std::vector<AXMixerStripBinding::Binding>> inverse(bool current);
    std::optional<std::vector<AXMixerStripBinding::Binding>> refuse(const std::string& text);
};

// ---- Stage 1: captures and preconditions, nothing pressed ----

std::optional<std::vector<AXMixerStripBinding::Binding>> SelectionRead::run() {
    const auto& ax = this->ax();
    // selectAll sets this flag before its first press, so a navigation that has already performed
    // one cannot start another here.
    if (nav.effects.navigationPerformed) return end();
    if (!nav.isStillHeld(isLost) || !nav.isFocusUnchanged()) return end();
    capturedMixerFocus = AccessibilityChannel::focusedMixerContainer(nav.window, nav.runtime);
    // Later stages dereference capturedMixerFocus without testing it and rely on this exit.
    if (!capturedMixerFocus || !capturedMixerFocus->proveHeld()) return end();
    auto probe = E::mixerAreaCandidatesAtCheckpoint(nav.window, ax, true, E::CheckpointEntry::mixerReveal);
    if (!probe || probe->kind != E::MixerAreaLookup::Kind::found || !probe->binding) return end();
    area = *probe->binding;
    auto found = readMixerLayoutStrips(area.mixer, ax);
    if (!found || found->empty()) return end();
    strips = *found;
    if (countOf(strips, nav.focus) != 1) return end();
    // Putting the selection back means writing this attribute. If it cannot be written, the read
    // ends before it changes a selection it could not restore.
    if (!ax.attributeIsSettable || ax.attributeIsSettable(area.mixer, "AXSelectedChildren") != std::optional(true))
        return end();
    auto anchor = E::verifyTrackHeaderAncestry(nav.headers, nav.window, nav.runtime);
    if (!anchor || !anchor->shown) return end();
    headerAnchor = anchor->control;
    auto shown = E::readMixerPresentation(area, ax);
    // Any other mode, or a filter that is off, may hide strips, and a selection of the shown ones
    // would not be global. The size alone proves little, since readMixerPresentation keeps all
    // eight keys even when their states are unknown; the loop below checks the states.
    if (!shown || shown->presentation.mode != std::optional<std::string>("all") || !shown->presentation.typeFilters ||
        shown->presentation.typeFilters->size() != 8)
        return end();
    for (const auto& [name, on] : *shown->presentation.typeFilters)
        if (on != std::optional(true)) return end();
    presentation = *shown;
    auto t = E::observeTransportActivity(nav.window, nav.runtime, nullptr);
    if (!t || !*t || (*t)->isPlaying || (*t)->isRecording) return end();
    transport = **t;
    auto original = selection();
    // An empty original selection is accepted; a selected element that is not one of the captured
    // strips is not.
    if (!original || !uniqueMembership(*original, strips)) return end();
    originalSelection = *original;
    auto visible = elementArray(area.mixer, "AXVisibleChildren", ax);
    if (!visible || !uniqueMembership(*visible, strips)) return end();
    visibleStrips = *visible;
    auto frames = framesOf(strips, ax);
    if (!frames) return end();
    stripFrames = *frames;
    auto path = AccessibilityChannel::readAXParentPath(area.mixer, nav.window, ax);
    if (!path) return end();
    mixerPath = *path;
    auto pid = nav.runtime.logicProPID ? nav.runtime.logicProPID() : std::nullopt;
    if (!pid) return end();
    auto menuBar = AXHelpers::readElementAttribute(ax.axApp(*pid), "AXMenuBar", ax);
    if (!menuBar) return end();
    auto barItems = AXHelpers::readChildrenResult(*menuBar, ax);
    if (!barItems) return end();
    auto edit = AccessibilityChannel::findUniqueLabeledChild(*barItems, "AXMenuBarItem", AXLocalePolicy::editMenuTitle(), ax);
    if (!edit || !selectionHasActions(*edit, ax, {"AXPress", "AXCancel"})) return end();
    // The menu must read as closed now, so that reading it as open after the press shows that the
    // press opened it.
    if (AXHelpers::readBoolAttribute(*edit, "AXSelected", ax) != std::optional(false)) return end();
    editMenuItem = *edit;
    // The scope is proven on both sides of the second selection read, so the read does not rest on
    // a proof that was already out of date. The same pattern comes back before the Select All
    // press and at the end of inverse.
    if (!proveReadScope(std::nullopt)) return end();
    auto again = selection();
    if (!nav.isFocusUnchanged() || !again || !AccessibilityChannel::elementsEqualAsSet(*again, originalSelection))
        return end();
    if (!proveReadScope(std::nullopt)) return end();
    if (!reference()) return end();
    return selectAll();
}

// ---- Stage 2: Select All and the global selection ----

std::optional<std::vector<AXMixerStripBinding::Binding>> SelectionRead::selectAll() {
    const auto& ax = this->ax();
    if (lost() || !acquisitionCheckpointPasses()) return end();
    // The bookkeeping comes before the press, so even a press that fails is reported as attempted
    // and not restored. Only the end of inverse changes restoration to restored.
    nav.bar = editMenuItem;
    nav.menuOpen = true;
    nav.effects.navigationPerformed = true;
    nav.effects.restoration = "not_restored";
    nav.effects.attempted.push_back("edit_menu");
    const bool opened = AXHelpers::performActionResult(editMenuItem, "AXPress", ax).has_value() &&
                        AXHelpers::readBoolAttribute(editMenuItem, "AXSelected", ax) == std::optional(true);
    if (!opened || !proveReadScope(std::nullopt)) return closeAndEnd("mixer_select_all_menu_unverified");
    auto walk = AXHelpers::walkDescendantsBatched(editMenuItem, AXHelpers::WalkFilter{"AXMenuItem"}, 5, ax, false, true);
    if (!walk) return closeAndEnd("mixer_select_all_menu_unverified");
    nav.effects.changed.push_back("edit_menu");
    Strips collected;
    for (const auto& item : walk->matches) {
        // Items are recognised by identifier rather than title, so the language of the menu does
        // not matter.
        auto identifier = AXHelpers::readStringAttributeResult(item, "AXIdentifier", ax);
        if (!identifier) {
            // An item without an identifier cannot be the wanted one and is skipped. Any other
            // failure ends the read, since the unread item might be a second match.
            if (identifier.error().isNothingThere()) continue;
            return closeAndEnd("mixer_select_all_menu_unread");
        }
        if (*identifier == std::optional<std::string>("selectAll:")) collected.push_back(item);
    }
    if (collected.size() != 1) return closeAndEnd("mixer_select_all_refused");
    const AXElement selectAllItem = collected.front();
    if (AXHelpers::readBoolAttribute(selectAllItem, "AXEnabled", ax) != std::optional(true) ||
        !selectionHasActions(selectAllItem, ax, {"AXPress"}))
        return closeAndEnd("mixer_select_all_refused");
    if (!proveReadScope(std::nullopt)) return closeAndEnd("mixer_select_all_refused");
    auto unchanged = selection();
    if (!unchanged || !AccessibilityChannel::elementsEqualAsSet(*unchanged, originalSelection))
        return closeAndEnd("mixer_select_all_refused");
    if (!proveReadScope(std::nullopt) || !reference() || lost() || !acquisitionCheckpointPasses())
        return closeAndEnd("mixer_select_all_refused");

    nav.effects.attempted.push_back("mixer_select_all");
    // Set before the press, because a press that reports failure may still have reached the Mixer.
    // It is cleared only once inverse has proven the restoration.
    nav.mixerSelectionRestorationPending = true;
    const bool delivered = AXHelpers::performActionResult(selectAllItem, "AXPress", ax).has_value();
    // Only a clear false marks the menu as closed. An unreadable state leaves it marked open, so
    // it still gets closed below.
    if (AXHelpers::readBoolAttribute(editMenuItem, "AXSelected", ax) == std::optional(false)) nav.menuOpen = false;
    *pressedFlag = delivered;
    if (delivered && scope) scope->setPassiveMixer(*capturedMixerFocus);
    nav.verifyMixerFocusAndSelection(pressedFlag, strips, area.mixer, selectAllFocus, scope);

    bool closed = false;
    if (!delivered) {
        // An undelivered press does not end the read: the menu is closed and the later stages
        // still check and write back the selection. With pressedFlag false, no strips are
        // answered.
        closed = nav.closeMenu({}, isLost);
    } else {
        // Counts the pauses taken. The loop makes at most three passes, with counter at 0, 1 and
        // 2, and both the focus branch and the normal path share this bound.
        int counter = 0;
        for (;;) {
            bool focusHolds = nav.isFocusUnchanged() ||
                              nav.verifyMixerFocusAndSelection(pressedFlag, strips, area.mixer, selectAllFocus, scope);
            if (focusHolds) focusHolds = proveReadScope(std::nullopt);
            if (!focusHolds) {
                if (counter > 1 || stop() || !reference()) return closeAndEnd("mixer_global_selection_unverified");
                // Focus moved while the selection grows: the first strip must hold it, alone in the
                // same Mixer, and the selection must be the original one or every strip.
                auto moved = AccessibilityChannel::focusedMixerContainer(nav.window, nav.runtime);
                auto now = readMixerLayoutStrips(area.mixer, ax);
                auto selected = selection();
                bool waits = !stop() && !strips.empty() && moved && moved->focus == strips.front() &&
                             moved->binding.mixer == area.mixer && now && *now == strips && selected &&
                             moved->proveHeld() &&
                             (AccessibilityChannel::elementsEqualAsSet(*selected, originalSelection) ||
                              (AccessibilityChannel::elementsEqualAsSet(*selected, strips) &&
                               nav.verifyMixerFocusAndSelection(pressedFlag, strips, area.mixer, selectAllFocus, scope))) &&
                             !stop();
                if (!waits) return closeAndEnd("mixer_global_selection_unverified");
                if (!nav.pause(0.1)) return end("navigation_cancelled");
                ++counter;
                continue;
            }
            // The first pass uses the state read right after the press; later passes read it
            // again, and an unreadable state counts as open.
            if (counter > 0)
                nav.menuOpen = AXHelpers::readBoolAttribute(editMenuItem, "AXSelected", ax) != std::optional(false);
            // While the menu is open the selection is not judged; the loop only waits for the next
            // pass.
            if (!nav.menuOpen) {
                auto selected = selection();
                if (!nav.verifyHeldFocusThenSelection(*capturedMixerFocus, pressedFlag, strips, area.mixer,
                                                      selectAllFocus, scope) ||
                    !selected || !uniqueMembership(*selected, strips))
                    return end("mixer_global_selection_unverified");
                // Each selected element has just been matched to a strip, so equal sizes mean
                // every strip is selected. With 5 strips, a selection of 3 waits for another pass
                // and one of 5 leaves the loop.
                if (selected->size() == strips.size()) break;
            }
            // Running out of passes is not a failure here. The code below takes a fresh reading,
            // and gate decides whether the selection has settled.
            if (counter > 1) break;
            if (!nav.pause(0.1)) return closeAndEnd("navigation_cancelled");
            ++counter;
        }
        closed = nav.closeMenu({}, isLost);
    }
    if (!closed) return end("mixer_global_selection_unverified");
    const bool proof = proveReadScope(std::nullopt);
    auto first = selection();
    if (!proof ||
        !nav.verifyHeldFocusThenSelection(*capturedMixerFocus, pressedFlag, strips, area.mixer, selectAllFocus, scope) ||
        !first || !uniqueMembership(*first, strips))
        return end("mixer_global_selection_unverified");
    // If every strip was selected from the start, Select All changes nothing and no change is
    // reported.
    if (!AccessibilityChannel::elementsEqualAsSet(*first, originalSelection))
        nav.effects.changed.push_back("mixer_selection");
    return gate(proveReadScope(std::nullopt), *first);
}

// ---- Stage 3: the selection must have stopped moving before it is undone ----

std::optional<std::vector<AXMixerStripBinding::Binding>> SelectionRead::gate(bool proof, const Strips& firstReadBack) {
    const auto& ax = this->ax();
    const std::string conflict = "mixer_selection_restoration_conflict";
    if (!proof) return end(conflict);
    auto second = selection();
    if (!second) return end(conflict);
    auto settable = [&] {
        return ax.attributeIsSettable &&
               ax.attributeIsSettable(area.mixer, "AXSelectedChildren") == std::optional(true);
    };
    // Two equal readings in a row count as settled, even when they show only some strips. The
    // selection is then still written back, but allStripsSelected stays false and no bindings are
    // returned.
    if (AccessibilityChannel::elementsEqualAsSet(*second, firstReadBack)) {
        allStripsSelected = *pressedFlag && AccessibilityChannel::elementsEqualAsSet(firstReadBack, strips);
        globalSelection = firstReadBack;
    } else {
        if (!*pressedFlag) return end(conflict);
        // The one movement accepted is a late Select All, from the original selection to every
        // strip. With strips 1, 2, 3 and an original of 2, a second reading of 1, 2, 3 goes on to
        // a confirming third, while 1, 2 is a conflict that something else may have caused.
        if (!AccessibilityChannel::elementsEqualAsSet(firstReadBack, originalSelection) ||
            !AccessibilityChannel::elementsEqualAsSet(*second, strips))
            return end(conflict);
        if (!proveReadScope(std::nullopt) ||
            !nav.verifyHeldFocusThenSelection(*capturedMixerFocus, pressedFlag, strips, area.mixer, selectAllFocus, scope))
            return end(conflict);
        auto third = selection();
        if (!third || !AccessibilityChannel::elementsEqualAsSet(*third, strips)) return end(conflict);
        if (!AccessibilityChannel::elementsEqualAsSet(*third, originalSelection))
            nav.effects.changed.push_back("mixer_selection");
        globalSelection = *third;
        allStripsSelected = true;
    }
    // Asked again because the answer from run predates the press, and the write comes next.
    if (!settable()) return end(conflict);
    if (!proveReadScope(std::nullopt)) return end(conflict);
    return inverse(reference());
}

// ---- Stage 4: the inverse puts the original selection and focus back ----

std::optional<std::vector<AXMixerStripBinding::Binding>> SelectionRead::refuse(const std::string& text) {
    // The detail goes only to the log. The caller sees one fixed reason, with the pending flag
    // still set and restoration still not_restored.
    Log::info("Mixer selection inverse refused: " + text, Log::Subsystem::ax);
    return end("mixer_selection_restoration_unverified");
}

std::optional<std::vector<AXMixerStripBinding::Binding>> SelectionRead::inverse(bool current) {
    const auto& ax = this->ax();
    // Nothing has been written back yet, so this exit reports a conflict; failures after the write
    // go through refuse instead.
    if (!current || lost() || !acquisitionCheckpointPasses()) return end("mixer_selection_restoration_conflict");
    nav.effects.attempted.push_back("mixer_selection_restoration");
    if (!ax.setAttributeValue || !ax.setAttributeValue(area.mixer, "AXSelectedChildren", AXValue::elements(originalSelection)))
        return refuse("final original focus, selection or viewport");
    // If the holder is still empty, the check runs once more with it after the write, before the
    // branch below depends on it.
    if (!*selectAllFocus && !stop())
        nav.verifyMixerFocusAndSelection(pressedFlag, strips, area.mixer, selectAllFocus, scope);

    std::optional<AXElement> focusedStrip;
    bool returnFocus = false;
    if (*selectAllFocus) {
        const auto deadline = nav.settleDeadline(0.2);
        // Each attempt proves the whole scene again: strips, frames, track header, presentation
        // and idle transport. Any difference refuses at once, and only a selection or focus that
        // is still on its way back earns another attempt.
        for (int attempt = 1;; ++attempt) {
            const std::string readback = "settlement scope or native readback";
            if (!nav.proveHeldUnlessStopped({}, [this] { return stop(); })) return refuse(readback);
            auto now = readMixerLayoutStrips(area.mixer, ax);
            auto frames = framesOf(strips, ax);
            auto anchor = E::verifyTrackHeaderAncestry(nav.headers, nav.window, nav.runtime);
            auto shown = E::readMixerPresentation(area, ax);
            auto t = E::observeTransportActivity(nav.window, nav.runtime, nullptr);
            if (!now || *now != strips || !frames || *frames != stripFrames || !anchor ||
                !(anchor->control == headerAnchor) || !anchor->shown || !shown ||
                shown->elements != presentation.elements || !shown->presentation.mode ||
                shown->presentation != presentation.presentation || !t || !*t ||
                !((*t)->controlBar == transport.controlBar) || !((*t)->play == transport.play) ||
                !((*t)->record == transport.record) || (*t)->isPlaying || (*t)->isRecording)
                return refuse(readback);
            // The old global selection is tolerated because the write may not have taken effect
            // yet. Any third state means something else changed the selection.
            auto selected = selection();
            if (!selected || (!AccessibilityChannel::elementsEqualAsSet(*selected, originalSelection) &&
                              !AccessibilityChannel::elementsEqualAsSet(*selected, globalSelection)))
                return refuse(readback);
            if (stop()) return refuse(readback);
            auto focused = AXHelpers::readElementAttribute(nav.acquiredApp, "AXFocusedUIElement", ax);
            if (!focused) return refuse(readback);
            if (AccessibilityChannel::elementsEqualAsSet(*selected, originalSelection) &&
                countOf(originalSelection, *focused) == 1)
                break;
            const bool focusProof = ((*selectAllFocus) && (*selectAllFocus)->proveHeld()) ||
                                    (nav.isFocusUnchanged() && capturedMixerFocus->proveHeld());
            // The third attempt refuses before pausing, so there are at most two pauses, and the
            // deadline can end the loop sooner.
            if (attempt == 3 || nav.now() >= deadline || !focusProof || stop())
                return refuse("pending focus or settlement bound");
            if (!nav.pause(0.1)) return end("navigation_cancelled");
            if (stop()) return refuse(readback);
        }
        // Focus already back on the captured element needs only to be held through the final
        // proof. Focus on another originally selected strip has to be moved back explicitly.
        if (nav.isFocusUnchanged()) focusedStrip = nav.focus;
        else returnFocus = true;
    } else if (!nav.isFocusUnchanged()) {
        returnFocus = true;
    }
    if (returnFocus) {
        const std::string proof = "returned original-subset focus proof";
        if (!acquisitionCheckpointPasses() || !nav.isStillHeld()) return refuse(proof);
        auto focused = AXHelpers::readElementAttribute(nav.acquiredApp, "AXFocusedUIElement", ax);
        auto selected = selection();
        // Focus is moved only from a strip of the original selection, and only once that selection
        // is confirmed to be back.
        if (!focused || countOf(originalSelection, *focused) != 1 || !selected ||
            !AccessibilityChannel::elementsEqualAsSet(*selected, originalSelection))
            return refuse(proof);
        auto returned = AccessibilityChannel::focusedMixerContainer(nav.window, nav.runtime);
        if (!returned || !(returned->focus == *focused) || !returned->proveHeld()) return refuse(proof);
        // Registered before the scope proof that holds this strip. Each exit from here on clears
        // it again, on failure as well as success, so the scope does not keep a stale focus.
        if (scope) scope->setMixerInverseFocus(returned);
        if (!proveReadScope(*focused)) {
            ReadFocusScope::clearMixerInverseFocus(scope);
            return refuse("original-subset custody");
        }
        nav.effects.attempted.push_back("mixer_focus_restoration");
        std::optional<PassiveMixerReadFocus> cell = returned;
        const AXElement strip = *focused;
        SelectionRead* self = this;
        // The callback uses this object through a raw pointer, so it must not be kept beyond the
        // restoreCapturedFocus call. It accepts only the strip that had focus, with the original
        // selection still in place.
        auto check = [self, strip, returned](const AXElement& element) {
            if (!(element == strip) || !returned->proveHeld()) return false;
            auto selected = self->selection();
            if (!selected || !AccessibilityChannel::elementsEqualAsSet(*selected, self->originalSelection)) return false;
            // The scope proof with the strip held, stopped only by the caller's lost predicate.
            auto saved = self->stopOverride;
            // proveReadScope passes the member on, so the member is emptied for this one call and
            // put back straight after. A return added between the two would leave stop() relying
            // on isLost alone for the rest of the read.
            self->stopOverride = {};
            const bool held = self->proveReadScope(strip);
            self->stopOverride = saved;
            return held;
        };
        if (!nav.restoreCapturedFocus(false, area.mixer, nullptr, &cell, nullptr, check, isLost)) {
            ReadFocusScope::clearMixerInverseFocus(scope);
            return refuse("captured-focus restoration");
        }
        nav.effects.changed.push_back("mixer_focus_restoration");
        ReadFocusScope::clearMixerInverseFocus(scope);
        focusedStrip.reset();
    }

    const std::string finalText = "final original focus, selection or viewport";
    const bool proof = proveReadScope(focusedStrip);
    auto selected = selection();
    auto visible = elementArray(area.mixer, "AXVisibleChildren", ax);
    auto frames = framesOf(strips, ax);
    // Visible strips are compared in order and frames value by value, so a Mixer that scrolled or
    // shifted is refused even when its selection and focus are back.
    if (!proof || !nav.isFocusUnchanged() || !capturedMixerFocus->proveHeld() || !selected ||
        !AccessibilityChannel::elementsEqualAsSet(*selected, originalSelection) || !visible || *visible != visibleStrips ||
        !frames || *frames != stripFrames)
        return refuse(finalText);
    if (!proveReadScope(focusedStrip)) return refuse(finalText);
    // As in selectAll, a change is listed only if the selection really differed; if the global
    // selection equalled the original, the write restored nothing new.
    if (!AccessibilityChannel::elementsEqualAsSet(globalSelection, originalSelection))
        nav.effects.changed.push_back("mixer_selection_restoration");
    nav.mixerSelectionRestorationPending = false;
    nav.effects.restoration = "restored";
    ReadFocusScope::clearMixerInverseFocusIfHolding(*selectAllFocus, scope);
    // The Mixer is restored but the selection was never proven global, so nothing is answered
    // although the effects say restored.
    if (!allStripsSelected) return std::nullopt;
    std::vector<AXMixerStripBinding::Binding> bindings;
    // Bindings follow the captured order of the strips, one for each.
    for (const auto& strip : strips) bindings.push_back({nav.window, area.mixer, strip, nav.document});
    return bindings;
}

} // namespace

std::optional<std::vector<AXMixerStripBinding::Binding>>
Navigation::readMixerSelectionState(const std::shared_ptr<ReadFocusScope>& scope, const Predicate& stopOverride,
                                    const Predicate& isLost) {
    // The object lives only for this call and refers back to the navigation, so each read starts
    // with fresh captures and an unset press flag.
    SelectionRead read(*this, scope, stopOverride, isLost);
    return read.run();
}

} // namespace corvane
