/*
 * Proves that the interface is still the one the navigation recorded at creation, and accounts for
 * keyboard focus after a click and when it is put back. The proofs compare fresh reads with the
 * held process, window, title, document, header rows, selection, scroll bars and transport, and a
 * failed or absent read counts as a refusal. Until restoration starts, opened stacks are tracked
 * in a shared exposure object that is handed to the reads. The last accepted focus lives in
 * observedFocus, which the later identity checks compare with. Focus restoration runs the full
 * proof both before and after its single focus write.
 */
#include <algorithm>
#include <cmath>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Transport.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Accessibility/TrackStacks/TrackStackNavigation.hpp"
#include "Corvane/Accessibility/TrackStacks/TrackStackReads.hpp"
#include "Corvane/Core/Log.hpp"

// The track-stack navigation's ownership re-proof, the smaller proofs it is built from, and the
// handling of keyboard focus after a click and at restoration.

namespace corvane {

namespace E = AXLogicProElements;
using namespace TrackStackReads;
using Navigation = AccessibilityChannel::OwnedTrackStackObservationNavigation;

namespace {

// Returns false so a caller can log the failed group and refuse in one return statement.
bool refuseOwnership(const char* group) {
    Log::info(std::string("Population navigation ownership unavailable: ") + group, Log::Subsystem::ax);
    return false;
}

// Keeps the first occurrence and the order of the list, so repeated clicks or restoration attempts
// leave one entry per effect.
void addOwnershipEffectOnce(std::vector<std::string>& list, const std::string& text) {
    if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
}

// The rows of `rows` that are among `original`, in row order.
std::vector<AXElement> keptOriginals(const std::vector<AXElement>& rows, const std::vector<AXElement>& original) {
    std::vector<AXElement> kept;
    for (const auto& row : rows)
        if (countOf(original, row) != 0) kept.push_back(row);
    return kept;
}

} // namespace

// Turns true with the first acquired opening and false once restoration starts, because from then
// on closing stacks is expected and must not count as a loss.
bool Navigation::exposureInForce() const { return !restorationStarted && !acquired.empty(); }

// Resolves the menu path afresh on each call and compares it element by element with the held one,
// so a changed order or a replaced menu item fails. proveOwnership uses the answer to choose which
// process checks apply.
bool Navigation::matchesRetainedHeader(const AXElement& control) const {
    if (!hiddenControl || !hiddenMenuPath || !(control == *hiddenControl)) return false;
    auto again = AccessibilityChannel::toggleHideViewMenuPath(app, logic);
    return again && *again == *hiddenMenuPath;
}

// Starts from unreadable with value 0 and fills in the answer only after a complete read, so
// callers must test unreadable before trusting a 0.
Navigation::ControlValue Navigation::readControlValue(const AXElement& h, const AXElement& c) {
    ControlValue answer;
    // The hidden control is not read as a triangle: its state is found through the ancestry of the
    // current header rows, with shown as 1 and not shown as 0. The control found there must be the
    // one asked about, otherwise the answer stays unreadable.
    if (hiddenControl && c == *hiddenControl) {
        if (E::passesChooserTitleGuard(window, logic)) {
            if (auto rows = readHeaderRows(window, logic, nullptr)) {
                auto found = E::verifyTrackHeaderAncestry(*rows, window, logic);
                if (found && found->control == c) answer = {found->shown ? 1 : 0, false};
            }
        }
    } else if (auto value = E::readDisclosureTriangleValue(h, c, logic); value && (*value == 0 || *value == 1)) {
        // A triangle reading other than 0 or 1, such as 2, leaves the answer unreadable instead of
        // being rounded to open or closed.
        answer = {*value, false};
    }
    const bool acquiredTarget = std::any_of(acquired.begin(), acquired.end(),
                                            [&](const auto& a) { return a.target == Target{h, c}; });
    // Failed readings are reported too, so the exposure hears of a triangle that stopped
    // answering. Reporting ends when restoration starts, since the values then change on purpose.
    if (!restorationStarted && acquiredTarget && exposure)
        exposure->observeDisclosureValue(h, c, answer.value, answer.unreadable);
    return answer;
}

// Compares process, app element, focus, windows, title and document with the held ones. Focus must
// equal observedFocus exactly; unlike proveOwnership, this const check cannot accept a new focus.
bool Navigation::proveMenuPressIdentity(const StopTest& stop) const {
    const auto& ax = logic.ax;
    if ((stop && stop()) || !checkpointPasses()) return false;
    auto p = logic.logicProPID ? logic.logicProPID() : std::nullopt;
    if (p != std::optional(pid) || !ax.axApp || !(ax.axApp(*p) == app)) return false;
    // The process id is read a second time after the app element was compared, which catches a
    // process replaced between the two reads.
    if ((stop && stop()) || logic.logicProPID() != std::optional(pid) || !checkpointPasses()) return false;
    if (!sameElement(AXHelpers::readElementAttribute(app, "AXFocusedUIElement", ax), observedFocus)) return false;
    if (!sameElement(AXHelpers::readElementAttribute(app, "AXMainWindow", ax), window)) return false;
    if (!sameElement(AXHelpers::readElementAttribute(app, "AXFocusedWindow", ax), window)) return false;
    if (AXHelpers::readStringAttribute(window, "AXTitle", ax) != std::optional(title)) return false;
    return E::documentText(E::readWindowDocument(window, logic)) == std::optional(document);
}

// Passes when each header has exactly one hide checkbox, in the held window, with value 0. An
// empty header list passes, while a header without such a checkbox fails.
bool Navigation::headersNotMarkedHidden(const std::vector<AXElement>& headers) const {
    const auto& ax = logic.ax;
    const auto labels = AXLocalePolicy::hideTrackCheckboxLabel().allLabels();
    for (const auto& header : headers) {
        auto children = AXHelpers::readChildrenResult(header, ax);
        if (!children) return false;
        std::vector<AXElement> marks;
        for (const auto& child : *children) {
            auto role = AXHelpers::readStringAttributeResult(child, "AXRole", ax);
            // One child with an unreadable role refuses the whole header, because that child could
            // be a second hide checkbox.
            if (!role || !*role) return false;
            if (**role != "AXCheckBox") continue;
            auto description = AXHelpers::readStringAttributeResult(child, "AXDescription", ax);
            // A failed description read refuses, whereas a description that reads as absent or
            // blank just means the checkbox is not a candidate.
            if (!description) return false;
            if (!*description) continue;
            const auto trimmed = TextRules::trim(**description);
            if (trimmed.empty()) continue;
            if (std::any_of(labels.begin(), labels.end(),
                            [&](const std::string& l) { return TextRules::equalsIgnoringCase(trimmed, l); }))
                marks.push_back(child);
        }
        // Zero matches prove nothing about the track and two leave it unclear which one counts, so
        // both refuse.
        if (marks.size() != 1) return false;
        if (!sameElement(AXHelpers::readElementAttribute(marks.front(), "AXWindow", ax), window)) return false;
        if (AXHelpers::readNumberAttribute(marks.front(), "AXValue", ax) != std::optional(0.0)) return false;
    }
    return true;
}

// Feeds the current rows to the exposure before asking about losses, so the answer includes this
// very read. With no opening in force there is nothing to lose and the result is true.
bool Navigation::exposureIntact(const std::vector<AXElement>& headers) const {
    if (restorationStarted || acquired.empty() || !exposure) return true;
    exposure->observeHeaderList(headers);
    return !exposure->observedLoss();
}

// Expects header h to be on the rail once and control c to read v, so callers pass the old value
// before a press and the new one after it. The groups run in a fixed order and the first failure
// ends the proof.
bool Navigation::proveOwnership(const AXElement& h, const AXElement& c,
                                const std::optional<std::vector<AXElement>>& expectedHeaders, int v,
                                bool hiddenViewRestoration, const StopTest& stop) {
    const auto& ax = logic.ax;
    // Null before the first opening and after restoration starts, so the reads below run without
    // exposure tracking in those phases.
    const auto inForce = exposureInForce() ? exposure : nullptr;
    // When c is the held hidden control with its menu path intact, the focused-application and
    // frontmost checks are skipped. The process id, main window and focused window are still
    // compared.
    const bool heldPath = matchesRetainedHeader(c);
    const char* membership = "process, project or held rail membership";

    // Group 1: membership.
    if ((stop && stop()) || !checkpointPasses()) return refuseOwnership(membership);
    if (!referenceIsCurrent || !referenceIsCurrent()) return refuseOwnership(membership);
    auto p = logic.logicProPID ? logic.logicProPID() : std::nullopt;
    if (p != std::optional(pid)) return refuseOwnership(membership);
    if (!heldPath && (!logic.focusedApplicationPID || logic.focusedApplicationPID() != std::optional(pid)))
        return refuseOwnership(membership);
    if (!ax.axApp || !(ax.axApp(*p) == app)) return refuseOwnership(membership);
    auto windows = AXHelpers::readElementsAttribute(app, "AXWindows", ax);
    if (!windows || countOf(*windows, window) != 1) return refuseOwnership(membership);
    if (!heldPath && AXHelpers::readBoolAttribute(app, "AXFrontmost", ax) != std::optional(true))
        return refuseOwnership(membership);
    if (!sameElement(AXHelpers::readElementAttribute(app, "AXMainWindow", ax), window) ||
        !sameElement(AXHelpers::readElementAttribute(app, "AXFocusedWindow", ax), window))
        return refuseOwnership(membership);
    // While openings are in force, a missing exposure refuses just like a broken one.
    if (exposureInForce() && (!exposure || !exposure->isIntact())) return refuseOwnership(membership);
    if (AXHelpers::readStringAttribute(window, "AXTitle", ax) != std::optional(title) ||
        E::documentText(E::readWindowDocument(window, logic)) != std::optional(document))
        return refuseOwnership(membership);
    if (E::censusReasonBlocks(E::blockingWindowCensus(logic))) return refuseOwnership(membership);
    auto foundRail = E::findTrackHeaderContainer(window, logic, inForce);
    if (!foundRail || !(*foundRail == rail)) return refuseOwnership(membership);
    if (!E::passesChooserTitleGuard(window, logic)) return refuseOwnership(membership);
    auto rows = readHeaderRows(window, logic, inForce);
    if (!rows) return refuseOwnership(membership);
    if (!exposureIntact(*rows)) return refuseOwnership(membership);
    if (countOf(*rows, h) != 1) return refuseOwnership(membership);
    // Each other opening must still stand once on the rail and read 1. The control c itself is
    // left out because it may be closed or about to change; group 3 compares it with v.
    for (const auto& entry : acquired) {
        if (countOf(*rows, entry.target.header) != 1) return refuseOwnership(membership);
        if (entry.target.disclosure == c) continue;
        auto value = readControlValue(entry.target.header, entry.target.disclosure);
        if (value.unreadable || value.value != 1) return refuseOwnership(membership);
    }
    // Extra rows are allowed but the original ones must all remain, once each and in order. With
    // originals A, B the rows A, X, B pass, while B, A or A, X fail.
    if (keptOriginals(*rows, originalHeaders) != originalHeaders) return refuseOwnership(membership);
    // Without an expected list the check above suffices; with one, the revealed rows must match
    // exactly too.
    if (expectedHeaders && *rows != *expectedHeaders) return refuseOwnership(membership);

    // Group 2: selection.
    auto nowSelected = AccessibilityChannel::selectedHeaders(*rows, ax);
    if (!nowSelected) return false;
    if (!hiddenViewRestoration) {
        // Compares elements and their order, so a selection of the same tracks through different
        // elements refuses.
        if (*nowSelected != selected) return refuseOwnership("selection");
    } else {
        // Toggling the hidden view back may have changed which rows show; the selection is
        // compared by its presentation instead.
        if (!restorationStarted || !acquired.empty() || !heldPath || !originalSelectionPresentation) return false;
        // Held elements cannot be relied on here, so role, track name and description must match
        // those recorded at creation.
        auto presentation = AccessibilityChannel::selectionPresentation(*nowSelected, *rows, ax);
        if (!presentation || *presentation != *originalSelectionPresentation) return false;
        // While the control is still expected to read 1, the selected headers must also carry an
        // unticked hide checkbox. Once it is expected to read 0, the originally selected elements
        // themselves must be back.
        if (v != 0 && !headersNotMarkedHidden(*nowSelected)) return false;
        if (v == 0 && *nowSelected != selected) return false;
    }

    // Group 3: held control value.
    auto value = readControlValue(h, c);
    if (value.unreadable || value.value != v) return refuseOwnership("held control value");

    // Group 4: viewport.
    auto bars = AccessibilityChannel::scrollBarValues(window, ax, inForce);
    // The sizes are compared first because the loop indexes both lists by position; a scroll bar
    // that appeared, vanished or moved by any amount refuses.
    if (!bars || bars->size() != viewport.size()) return refuseOwnership("viewport");
    for (std::size_t i = 0; i < bars->size(); ++i)
        if (!((*bars)[i].first == viewport[i].control) || !((*bars)[i].second == viewport[i].value))
            return refuseOwnership("viewport");

    // Group 5: transport.
    auto observed = E::observeTransportActivity(window, logic, inForce);
    // Both levels of the optional must be filled: the read has to succeed and has to find a
    // transport. Playing or recording refuses even when the buttons are the held ones.
    if (!observed || !*observed || !((*observed)->controlBar == transport.controlBar) ||
        !((*observed)->play == transport.play) || !((*observed)->record == transport.record) ||
        (*observed)->isPlaying || (*observed)->isRecording)
        return refuseOwnership("transport");

    // Group 6: final focus or process.
    const char* final = "final focus or process";
    // Focus is judged last and then read again below, so a focus that moves during the closing
    // checks refuses.
    auto focused = AXHelpers::readElementAttribute(app, "AXFocusedUIElement", ax);
    if (!focused || !acceptObservedFocus(*focused)) return refuseOwnership(final);
    if (stop && stop()) return refuseOwnership(final);
    // Calling logicProPID without a null test is fine here, since group 1 has already refused when
    // it is empty.
    if (logic.logicProPID() != std::optional(pid)) return refuseOwnership(final);
    if (!heldPath && logic.focusedApplicationPID() != std::optional(pid)) return refuseOwnership(final);
    if (!checkpointPasses()) return refuseOwnership(final);
    if (!sameElement(AXHelpers::readElementAttribute(app, "AXFocusedUIElement", ax), *focused) ||
        !sameElement(AXHelpers::readElementAttribute(app, "AXMainWindow", ax), window) ||
        !sameElement(AXHelpers::readElementAttribute(app, "AXFocusedWindow", ax), window) ||
        E::documentText(E::readWindowDocument(window, logic)) != std::optional(document))
        return refuseOwnership(final);
    return true;
}

// ---- Click focus and focus restoration ----

bool Navigation::acceptClickFocus(const AXElement& h, const AXElement& d) {
    auto focused = AXHelpers::readElementAttribute(app, "AXFocusedUIElement", logic.ax);
    if (!focused) return false;
    const AXElement f = *focused;
    // Focus may stay put, return to the original element, or land on the clicked triangle or its
    // header; any other element needs a completed click on this same pair and a passing proveHeld.
    const bool expected = f == observedFocus || f == originalFocus || f == d || f == h;
    if (!expected) {
        if (!completedClickFocus || !(completedClickFocus->target == Target{h, d}) || !proveHeld()) return false;
    }
    bool passiveControl = false;
    if (completedClickFocus) {
        const auto matching = std::count_if(completedClickFocus->controls.begin(), completedClickFocus->controls.end(),
                                            [&](const auto& c) { return c.element == f; });
        // The element must match exactly one recorded control, so a duplicate entry does not count
        // as a passive focus.
        if (matching == 1 && proveHeld()) {
            acceptedPassiveClickFocus = completedClickFocus;
            passiveControl = true;
        }
    }
    // A focus that moved to something other than a proven passive control voids the earlier
    // acceptance; an unchanged focus leaves it standing.
    if (!passiveControl && !(f == observedFocus)) acceptedPassiveClickFocus.reset();
    // Must run before observedFocus is overwritten, or the move could no longer be detected and
    // reported.
    if (!(f == observedFocus)) addOwnershipEffectOnce(effects.changed, "keyboard_focus");
    observedFocus = f;
    return true;
}

bool Navigation::isHeldHeaderFocus(const AXElement& e) const {
    const auto& ax = logic.ax;
    if (!(e == header) || AXHelpers::readStringAttribute(e, "AXRole", ax) != std::optional<std::string>("AXLayoutItem"))
        return false;
    if (!sameElement(AXHelpers::readElementAttribute(e, "AXParent", ax), rail)) return false;
    if (!sameElement(AXHelpers::readElementAttribute(e, "AXWindow", ax), window)) return false;
    auto children = AXHelpers::readChildrenResult(rail, ax);
    if (!children || countOf(*children, e) != 1) return false;
    // Either text attribute being present would point to an edit in progress, so both must read as
    // absent.
    return readsAbsent(e, "AXInsertionPointLineNumber", ax) && readsAbsent(e, "AXSelectedTextRange", ax);
}

// Gives three grounds for moving focus: the held proof, the navigation's own stack closed again,
// or focus resting on the clicked hidden control.
bool Navigation::focusRestorationPermitted() {
    if (proveHeld()) return true;
    const auto& ax = logic.ax;
    const auto readFocus = [&] { return AXHelpers::readElementAttribute(app, "AXFocusedUIElement", ax); };
    if (!releaseUnverified && restorationStarted && acquired.empty() && !hiddenControl && completedClickFocus &&
        completedClickFocus->target == Target{header, disclosure}) {
        auto f = readFocus();
        if (f && *f == observedFocus) {
            const bool onTriangle = *f == disclosure && AXHelpers::readStringAttribute(*f, "AXRole", ax) ==
                                                            std::optional<std::string>("AXDisclosureTriangle");
            if (onTriangle || isHeldHeaderFocus(*f)) {
                auto value = E::readDisclosureTriangleValue(header, disclosure, logic);
                // Focus is read again after the triangle reads 0, so a move during that read
                // denies this ground.
                if (value == std::optional(0) && sameElement(readFocus(), *f)) return true;
            }
        }
    }
    if (hiddenControl && completedClickFocus && completedClickFocus->target.disclosure == *hiddenControl) {
        auto f = readFocus();
        if (f && *f == *hiddenControl && observedFocus == *hiddenControl) return true;
    }
    return false;
}

// Run directly before the focus write as a short recheck, since the full ownership proof before it
// takes many reads during which focus, window or document could change.
bool Navigation::proveWindowIdentity(const StopTest& stop) const {
    const auto& ax = logic.ax;
    if ((stop && stop()) || !checkpointPasses()) return false;
    auto p = logic.logicProPID ? logic.logicProPID() : std::nullopt;
    if (p != std::optional(pid) || !ax.axApp || !(ax.axApp(*p) == app)) return false;
    if (!sameElement(AXHelpers::readElementAttribute(app, "AXFocusedUIElement", ax), observedFocus)) return false;
    if (!sameElement(AXHelpers::readElementAttribute(app, "AXMainWindow", ax), window) ||
        !sameElement(AXHelpers::readElementAttribute(app, "AXFocusedWindow", ax), window))
        return false;
    if (AXHelpers::readStringAttribute(window, "AXTitle", ax) != std::optional(title)) return false;
    return E::documentText(E::readWindowDocument(window, logic)) == std::optional(document);
}

// The sleep hook takes seconds, so 25 becomes 0.025. Without a hook the call returns at once and
// polling continues without a pause.
void Navigation::sleepMillis(double millis) const {
    if (logic.sleep) logic.sleep(millis / 1000.0);
}

bool Navigation::restoreKeyboardFocus(bool hiddenViewOnly, const StopTest& stop) {
    const auto& ax = logic.ax;
    Target target;
    std::vector<AXElement> headers;
    int value = 0;
    if (!hiddenViewOnly) {
        // The ordinary mode needs all openings closed, and so expects the original header list and
        // a triangle reading 0.
        if (!acquired.empty()) return false;
        target = {header, disclosure};
        headers = originalHeaders;
    } else {
        // The hidden-view mode needs the hidden control to be the one opening left, made from the
        // original header list, so that closing it leads back to that list.
        if (!restorationStarted || acquired.size() != 1 || !hiddenControl ||
            !(acquired.front().target.disclosure == *hiddenControl) || !matchesRetainedHeader(*hiddenControl) ||
            acquired.front().beforeHeaders != originalHeaders)
            return false;
        target = acquired.front().target;
        // The hidden view is still open at this point, hence the list from after its opening and
        // an expected value of 1.
        headers = acquired.front().afterHeaders;
        value = 1;
    }
    if (releaseUnverified || !originalWorkspacePath || !focusRestorationPermitted()) return false;
    if (!proveOwnership(target.header, target.disclosure, headers, value, false, stop)) return false;
    const bool admitList = hiddenControl.has_value();
    auto chain = AccessibilityChannel::ancestorChain(originalFocus, window, ax, admitList);
    // The original focus must still hang under the same ancestors; an element moved elsewhere in
    // the window is not written to.
    if (!chain || *chain != *originalWorkspacePath) return false;
    if (!ax.attributeIsSettable || ax.attributeIsSettable(originalFocus, "AXFocused") != std::optional(true))
        return false;
    if (!sameElement(AXHelpers::readElementAttribute(app, "AXFocusedUIElement", ax), observedFocus)) return false;
    if (!focusRestorationPermitted() || (stop && stop()) || !checkpointPasses() || !proveWindowIdentity(stop))
        return false;
    // Recorded before the write, so an attempt that fails still shows up in the effects.
    addOwnershipEffectOnce(effects.attempted, "keyboard_focus_restoration");
    if (!ax.setAttributeValue || !ax.setAttributeValue(originalFocus, "AXFocused", AXValue(true))) return false;
    // Waits for the write to show: with focus still on the old element at reads 1 and 2 it sleeps
    // 25 ms each, and at read 3 it gives up after about 50 ms. Focus on a third element fails at
    // once.
    for (int read = 1;; ++read) {
        if ((stop && stop()) || !checkpointPasses()) return false;
        auto focused = AXHelpers::readElementAttribute(app, "AXFocusedUIElement", ax);
        if (!focused) return false;
        if (*focused == originalFocus) {
            // Updated before the second proof, so later identity checks compare with the restored
            // focus.
            observedFocus = *focused;
            break;
        }
        if (!(*focused == observedFocus) || read >= 3) return false;
        sleepMillis(25);
    }
    // The write itself may have disturbed the interface, so ownership and the ancestor chain are
    // proved again before success is reported.
    if (proveOwnership(target.header, target.disclosure, headers, value, false, stop)) {
        auto again = AccessibilityChannel::ancestorChain(originalFocus, window, ax, admitList);
        if (again && *again == *originalWorkspacePath) return true;
    }
    // An earlier reason is kept, because the first failure is the one to report.
    if (!effects.reason) effects.reason = "stack_navigation_ownership_lost";
    return false;
}

} // namespace corvane
