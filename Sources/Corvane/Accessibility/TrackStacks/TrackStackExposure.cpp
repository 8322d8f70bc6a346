/*
 * Opens queued disclosure controls one at a time, by menu item or mouse click, and proves around
 * each press that the window, headers and focus are the expected ones. makeTrackExposure moves
 * targets from pending to acquired and stores the header list before and after each opening;
 * performRestoration walks acquired from the back and proves the same lists in reverse.
 * pressNavigationControl and readBack serve both directions, while the shared effects record tells
 * what was attempted, changed and put back. revealedTrackBindings gives results only between the
 * two phases, while nothing is pending and the exposure has not ended.
 */
#include <algorithm>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/TrackStacks/TrackStackNavigation.hpp"
#include "Corvane/Accessibility/TrackStacks/TrackStackReads.hpp"

// Opening the hidden-track view and the collapsed stacks, closing them again last opened first,
// and binding the tracks the openings revealed.

namespace corvane {

namespace E = AXLogicProElements;
using namespace TrackStackReads;
using Navigation = AccessibilityChannel::OwnedTrackStackObservationNavigation;
using UIEffects = SessionPopulationObservation::UIEffects;

namespace {

void addOnce(std::vector<std::string>& list, const std::string& text) {
    if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
}

std::vector<AXElement> notIn(const std::vector<AXElement>& list, const std::vector<AXElement>& excluded) {
    std::vector<AXElement> out;
    for (const auto& e : list)
        if (countOf(excluded, e) == 0) out.push_back(e);
    return out;
}

} // namespace

// Reads the control up to three times, 25 ms apart, because a press may show in its value with a
// delay. An unreadable value ends the wait at once, while a different value is retried: reads of
// 0, 0, 1 with wanted 1 succeed after 50 ms of sleeping.
bool Navigation::readBack(const AXElement& h, const AXElement& c, int wanted, const StopTest& stop) {
    for (int read = 1;; ++read) {
        if ((stop && stop()) || !checkpointPasses()) return false;
        auto value = readControlValue(h, c);
        if (value.unreadable) return false;
        if (value.value == wanted) return true;
        if (read >= 3) return false;
        sleepMillis(25);
    }
}

// True means that the press was delivered, not that the control changed, so callers follow it with
// readBack. A false return can come before or after input was sent; releaseUnverified marks the
// case where the mouse button may still be down.
bool Navigation::pressNavigationControl(const AXElement& h, const AXElement& c, const std::vector<AXElement>& expected,
                                        int v, const StopTest& stop) {
    const auto& ax = logic.ax;
    if (!proveOwnership(h, c, expected, v, false, stop)) return false;
    const bool hidden = hiddenControl && c == *hiddenControl;
    // Runs immediately before the input is sent. If the press then fails halfway, effects already
    // says that navigation was performed, so performRestoration does not take the session for an
    // untouched one.
    auto record = [&] {
        effects.navigationPerformed = true;
        effects.restoration = "not_restored";
        addOnce(effects.attempted, hidden ? "hidden_track_view" : "stack_disclosure");
    };
    if (hidden && hiddenMenuPath) {
        if (!matchesRetainedHeader(c) || hiddenMenuPath->empty()) return false;
        const AXElement item = hiddenMenuPath->back();
        if ((stop && stop()) || !checkpointPasses() || !proveMenuPressIdentity(stop)) return false;
        record();
        // The read-back decides whether the press took.
        if (ax.performAction) ax.performAction(item, "AXPress");
        // A menu press clicks no header control, so the controls list is empty and
        // passiveFocusTarget cannot match a focus through this record.
        completedClickFocus = PassiveFocusRecord{{h, c}, {}};
        return true;
    }
    // Stacks open by a click at the triangle's centre, never by AXPress.
    auto frame = AccessibilityChannel::elementFrame(c, ax);
    if (!frame) return false;
    // A frame at (100, 40) sized 12 by 12 is clicked at (106, 46).
    const double x = frame->origin.x + frame->size.width / 2, y = frame->origin.y + frame->size.height / 2;
    if (!mouse.prepareMouseClick) return false;
    auto click = mouse.prepareMouseClick(x, y, 1);
    if (!click) return false;
    auto controls = headerControlValues(h, *this);
    // The topmost element at the click point must be the control itself. If something covers the
    // triangle, the hit is another element and no click is sent.
    auto hitsControl = [&] {
        if (!ax.elementAtPosition) return false;
        auto hit = ax.elementAtPosition(app, x, y);
        return hit && *hit && **hit == c;
    };
    if (!hitsControl()) return false;
    // Ownership is proven a second time because preparing the click, reading the header's controls
    // and hit testing take time in which the window may change.
    if (!proveOwnership(h, c, expected, v, false, stop)) return false;
    if ((stop && stop()) || !checkpointPasses() || (stop && stop())) return false;
    auto p = logic.logicProPID ? logic.logicProPID() : std::nullopt;
    auto front = logic.focusedApplicationPID ? logic.focusedApplicationPID() : std::nullopt;
    if (p != std::optional(pid) || front != std::optional(pid) || !checkpointPasses()) return false;
    // The click point was fixed from the first frame. If scrolling or layout has moved the control
    // since, the press is dropped rather than aimed again.
    auto again = AccessibilityChannel::elementFrame(c, ax);
    if (!again || !(*again == *frame) || !hitsControl()) return false;
    if (!sameElement(AXHelpers::readElementAttribute(app, "AXFocusedUIElement", ax), observedFocus) ||
        !sameElement(AXHelpers::readElementAttribute(app, "AXMainWindow", ax), window) ||
        !sameElement(AXHelpers::readElementAttribute(app, "AXFocusedWindow", ax), window) ||
        AXHelpers::readStringAttribute(window, "AXTitle", ax) != std::optional(title) ||
        E::documentText(E::readWindowDocument(window, logic)) != std::optional(document))
        return false;
    record();
    if (!click->postDown()) return false;
    // The button is down between the two posts. If postUp fails the flag stays set;
    // performRestoration then presses nothing more and proveHeld refuses.
    releaseUnverified = true;
    if (!click->postUp()) return false;
    releaseUnverified = false;
    completedClickFocus = PassiveFocusRecord{{h, c}, controls};
    return true;
}

void Navigation::makeTrackExposure(const StopTest& stop) {
    exposure = std::make_shared<AXTrackBinding::Exposure>(header, disclosure, logic, originalHeaders,
                                                          hiddenControl ? std::optional(window) : std::nullopt);
    std::vector<AXElement> before = originalHeaders;
    auto fail = [&](const char* reason, bool endExposure) {
        if (endExposure) exposure->end();
        effects.reason = reason;
    };
    while (!pending.empty()) {
        const Target next = pending.front();
        const AXElement h = next.header, d = next.disclosure;
        const bool hidden = hiddenControl && d == *hiddenControl;
        if (!pressNavigationControl(h, d, before, 0, stop))
            return fail(releaseUnverified ? "stack_mouse_release_unverified" : "stack_expansion_unverified", false);
        if (!readBack(h, d, 1, stop)) return fail("stack_expansion_unverified", false);
        addOnce(effects.changed, hidden ? "hidden_track_view" : "stack_disclosure");
        if (!E::passesChooserTitleGuard(window, logic)) return fail("stack_expansion_unverified", false);
        auto census = readHeaderRows(window, logic, exposureInForce() ? exposure : nullptr);
        if (!census) return fail("stack_expansion_unverified", false);
        // Nothing that was listed may go or move; new headers may appear anywhere.
        std::vector<AXElement> kept;
        for (const auto& row : *census)
            if (countOf(before, row) != 0) kept.push_back(row);
        // Order counts as well as presence. With before [A, B], a census of [A, X, B] leaves [A,
        // B] and passes, while [B, X, A] leaves [B, A] and fails.
        if (kept != before) return fail("stack_expansion_unverified", false);
        if (!acceptClickFocus(h, d)) return fail("stack_navigation_ownership_lost", true);
        if (!proveOwnership(h, d, *census, 1, false, stop)) return fail("stack_navigation_ownership_lost", true);
        // The first control was handed to the exposure when it was built, so only later ones are
        // admitted here, with the exposure's lock held.
        if (!acquired.empty()) {
            std::lock_guard guard(exposure->lock());
            AXCallLockWitness witness;
            if (!exposure->admitControlLocked(h, d)) {
                effects.reason = "stack_navigation_ownership_lost";
                return;
            }
        }
        // Stored before the revealed headers are examined, so that if a later step fails,
        // performRestoration still finds this control and tries to close it.
        acquired.push_back({{h, d}, before, *census, false});
        pending.erase(pending.begin());
        expandedHeaders = *census;
        const auto revealed = notIn(*census, before);
        auto stacks = AccessibilityChannel::closedStackDisclosures(revealed, logic.ax);
        if (!stacks) return fail("stack_disclosure_unreadable", false);
        acquired.back().revealedStacksWereClosed = stacks->second;
        std::vector<Target> closed;
        for (const auto& [stackHeader, triangle] : stacks->first) closed.push_back({stackHeader, triangle});
        // A control that is already queued or opened would be pressed twice, and the second press
        // would undo the first.
        if (!allTargetsUnclaimed(closed, *this)) return fail("stack_navigation_ownership_lost", false);
        // Nested stacks go to the back of the queue. With S1 and S2 pending and S3 inside S1, the
        // opening order is S1, S2, S3, and closing from the back takes S3 before its parent S1.
        pending.insert(pending.end(), closed.begin(), closed.end());
        before = *census;
    }
}

UIEffects Navigation::restore(const StopTest& stop) {
    // The request's cancellation must not stop the closing; its stop test, gate and deadline still do.
    SessionPopulationObservation::ExemptionScope exempt(
        SessionPopulationObservation::CheckpointExemption::trackStackRestorationInProgress);
    return performRestoration(stop);
}

// Success and failure are both told through effects, in restoration and reason. An early return
// leaves in acquired the controls that are not yet proven closed.
UIEffects Navigation::performRestoration(const StopTest& stop) {
    const auto& ax = logic.ax;
    // Ended first, so that revealedTrackBindings hands out nothing from here on, while headers are
    // about to disappear.
    if (exposure) exposure->end();
    restorationStarted = true;
    if (!effects.navigationPerformed) return effects;
    if (releaseUnverified) return effects;
    auto lost = [&] {
        if (!effects.reason) effects.reason = "stack_navigation_ownership_lost";
        return effects;
    };
    if (exposure && exposure->observedLoss()) return lost();

    if (acquired.empty() && hiddenMenuPath && hiddenControl) {
        // The hidden view was toggled but its opening was never recorded.
        const bool toggled =
            std::find(effects.attempted.begin(), effects.attempted.end(), "hidden_track_view") != effects.attempted.end();
        // Reached when the menu press was sent but a check failed before the acquired entry was
        // stored. A value of 1 shows that the view did open; with another reading the code goes on
        // to lost().
        auto value = readControlValue(header, *hiddenControl);
        if (toggled && !value.unreadable && value.value == 1) {
            addOnce(effects.changed, "hidden_track_view");
            if (!E::passesChooserTitleGuard(window, logic)) return effects;
            auto rows = readHeaderRows(window, logic, nullptr);
            if (!rows || rows->empty()) return effects;
            if (!proveOwnership(header, *hiddenControl, *rows, 1, true, stop)) return effects;
            if (!matchesRetainedHeader(*hiddenControl) || hiddenMenuPath->empty()) return effects;
            if ((stop && stop()) || !checkpointPasses() || !proveMenuPressIdentity(stop)) return effects;
            if (ax.performAction) ax.performAction(hiddenMenuPath->back(), "AXPress");
            if (!readBack(header, *hiddenControl, 0, stop)) return effects;
            if (proveOwnership(header, *hiddenControl, originalHeaders, 0, true, stop) && observedFocus == originalFocus)
                effects.restoration = "restored";
            return effects;
        }
    }
    if (!expandedHeaders || acquired.empty()) return lost();

    while (!acquired.empty()) {
        // The stored lists swap roles here: afterHeaders must be showing before the press and
        // beforeHeaders after it. The entry is removed only once both are proven.
        const AcquiredDisclosure item = acquired.back();
        const AXElement h = item.target.header, d = item.target.disclosure;
        if (!proveOwnership(h, d, item.afterHeaders, 1, false, stop)) {
            effects.reason = "stack_navigation_ownership_lost";
            return effects;
        }
        // The hidden view is queued first and therefore closed last. If focus has moved, it is
        // given back while that view is still open, before the closing press.
        if (acquired.size() == 1 && hiddenControl && d == *hiddenControl && !(observedFocus == originalFocus)) {
            if (!restoreKeyboardFocus(true, stop)) {
                if (!effects.reason) effects.reason = "keyboard_focus_not_restored";
                return effects;
            }
        }
        if (!pressNavigationControl(h, d, item.afterHeaders, 1, stop)) {
            effects.reason = releaseUnverified ? "stack_mouse_release_unverified" : "stack_restoration_unverified";
            return effects;
        }
        if (!readBack(h, d, 0, stop) || !acceptClickFocus(h, d) ||
            !proveOwnership(h, d, item.beforeHeaders, 0, false, stop)) {
            effects.reason = "stack_restoration_unverified";
            return effects;
        }
        acquired.pop_back();
    }
    if (observedFocus == originalFocus) {
        effects.restoration = "restored";
    } else if (restoreKeyboardFocus(false, stop)) {
        effects.restoration = "restored";
    } else {
        // The acquired controls are all closed again at this point; only the keyboard focus is not
        // back where it was.
        effects.restoration = "partially_restored";
        if (!effects.reason) effects.reason = "keyboard_focus_not_restored";
    }
    return effects;
}

// ---- Revealed track bindings ----

std::optional<AXTrackBinding::Binding> Navigation::uniqueTrackBinding(const std::vector<TrackState>& tracks,
                                                                      const AXElement& h) const {
    // Two tracks bound to one header are refused like none, since the header could not be tied to
    // a single track.
    std::optional<AXTrackBinding::Binding> found;
    int count = 0;
    for (const auto& t : tracks)
        if (t.physicalBinding && t.physicalBinding->header == h) {
            found = t.physicalBinding;
            ++count;
        }
    if (count != 1) return std::nullopt;
    return found;
}

bool Navigation::trackMatchesExpandedHeader(const TrackState& t, const AXElement& h) const {
    const auto& b = t.physicalBinding;
    return b && b->header == h && b->window == window && b->document == document &&
           (!b->exposure || b->exposure == exposure);
}

// A header opened by this navigation must read as a stack that is not collapsed, and another
// revealed header as no stack at all. An unknown state equals neither, so it counts as unsettled.
bool Navigation::revealedHeaderIsSettled(const std::vector<TrackState>& tracks, const AXElement& h) const {
    auto track = std::find_if(tracks.begin(), tracks.end(),
                              [&](const auto& t) { return t.physicalBinding && t.physicalBinding->header == h; });
    if (track == tracks.end()) return false;
    const bool opened =
        std::any_of(acquired.begin(), acquired.end(), [&](const auto& a) { return a.target.header == h; });
    if (opened) return track->isStackHeader == std::optional(true) && track->stackCollapsed == std::optional(false);
    return track->isStackHeader == std::optional(false);
}

std::vector<SessionPopulationObservation::HeldDisclosureExposure>
Navigation::revealedTrackBindings(const std::vector<TrackState>& tracks) const {
    // Bindings are valid only while the queued controls are all open and closing has not begun, so
    // a failure, a leftover target or a started restoration gives an empty answer.
    if (effects.reason || !pending.empty() || restorationStarted || !exposure) return {};
    if (exposure->ended() || exposure->observedLoss()) return {};
    if (!expandedHeaders || expandedHeaders->size() != tracks.size()) return {};
    if (!tracksMatchHeaders(tracks, *expandedHeaders,
                            [this](const TrackState& t, const AXElement& h) { return trackMatchesExpandedHeader(t, h); }))
        return {};
    std::vector<SessionPopulationObservation::HeldDisclosureExposure> held;
    for (const auto& entry : acquired) {
        // The hidden view is merely paired with the first row, which is not a stack holding the
        // revealed tracks, so it yields no entry.
        if (hiddenControl && entry.target.disclosure == *hiddenControl) continue;
        auto stack = uniqueTrackBinding(tracks, entry.target.header);
        if (!stack) return {};
        const auto revealed = notIn(entry.afterHeaders, entry.beforeHeaders);
        std::vector<AXTrackBinding::Binding> exposed;
        for (const auto& h : revealed) {
            auto binding = uniqueTrackBinding(tracks, h);
            if (!binding) return {};
            exposed.push_back(*binding);
        }
        // A nested stack that was already open would mix its own tracks into revealed, so such an
        // entry is not settled.
        const bool settled = entry.revealedStacksWereClosed && allRevealedHeadersSettled(revealed, tracks, *this);
        if (!exposed.empty()) held.push_back({*stack, std::move(exposed), settled});
    }
    return held;
}

bool Navigation::tracksBoundToOriginalHeaders(const std::optional<std::vector<TrackState>>& tracks) const {
    if (!tracks || tracks->size() != originalHeaders.size()) return false;
    return tracksBoundWithoutExposure(*tracks, originalHeaders);
}

bool allRevealedHeadersSettled(const std::vector<AXElement>& headers, const std::vector<TrackState>& tracks,
                               const Navigation& navigation) {
    return std::all_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return navigation.revealedHeaderIsSettled(tracks, h); });
}

// Compares by position up to the shorter length: five tracks against three headers check three
// pairs. Callers that need equal lengths must test that themselves.
bool tracksMatchHeaders(const std::vector<TrackState>& tracks, const std::vector<AXElement>& headers,
                        const std::function<bool(const TrackState&, const AXElement&)>& matches) {
    const auto n = std::min(tracks.size(), headers.size());
    for (std::size_t i = 0; i < n; ++i)
        if (!matches(tracks[i], headers[i])) return false;
    return true;
}

} // namespace corvane
