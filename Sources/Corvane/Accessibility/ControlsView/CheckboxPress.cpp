/*
 * Presses a checkbox and judges the result by reading its value again, and puts a window back into
 * the view it had at the start. The press runs read, guard, action, read, and each early exit
 * returns the outcome as filled in so far, with a failure text unless the state is verified.
 * Restoring keeps its progress in the session, so a later call sees that an earlier one already
 * ran. It goes through selectView and, if that fails, classifies the view again to report what is
 * showing.
 */
#include "Corvane/Accessibility/ControlsView/CheckboxPress.hpp"

#include "Corvane/Accessibility/Lookup/AXLogicProElements+Values.hpp"

namespace corvane::ControlsViewBooleanParameterWriter {

namespace H = AXHelpers;

PressOutcome readCheckboxBeforePress(const AXElement& checkbox, bool requested, const H::Runtime& ax,
                                     const PressGuard& guard) {
    PressOutcome out;
    auto before = AXLogicProElements::readCheckboxState(checkbox, ax);
    if (!before) {
        out.failure = "the Controls-view AXCheckBox AXValue read failed before AXPress (status " +
                      statusText(before.error()) + ")";
        return out;
    }
    // A read that succeeds without yielding a Boolean is kept apart from a read error, because
    // there is no status to report here.
    if (!*before) {
        out.failure = "the Controls-view AXCheckBox AXValue could not be read before AXPress";
        return out;
    }
    const bool b = **before;
    out.beforeBoolean = b;
    out.observedBoolean = b;
    // An empty guard refuses just as a false answer does, since calling an empty std::function
    // would throw. It is asked before the comparison below, so even a checkbox already in the
    // requested state needs its consent.
    if (!guard || !guard(checkbox, b)) {
        out.failure = "the approved before-state, target or operation ownership ended before AXPress";
        return out;
    }
    if (b == requested) {
        out.verified = true;
        out.restoreObserved = b;
        out.restoreObservedBoolean = b;
        return out;
    }
    // Only the readback counts; the action's status is not looked at.
    (void)H::performActionResult(checkbox, "AXPress", ax);
    out.writeAttempted = true;
    // Drops the pre-press value so that a failed readback leaves the observed state unknown
    // instead of passing off the old one as current.
    out.observedBoolean.reset();
    auto after = AXLogicProElements::readCheckboxState(checkbox, ax);
    if (!after) {
        out.failure = "the Controls-view AXCheckBox AXValue read failed after AXPress (status " +
                      statusText(after.error()) + "); no inverse was sent because the current state is unknown";
        return out;
    }
    if (!*after) {
        out.failure = "the Controls-view AXCheckBox state was unreadable after AXPress; AX status is not "
                      "confirmation, and no inverse was sent";
        return out;
    }
    const bool a = **after;
    out.observedBoolean = a;
    if (a == requested) {
        out.verified = true;
        return out;
    }
    // With two possible values, missing the request means nothing moved: for requested true, b was
    // false and a is false too.
    out.restoreObserved = true;
    out.restoreObservedBoolean = a;
    out.failure = "the Controls-view AXCheckBox did not change to the requested state after AXPress; the observed "
                  "state already equals the pre-press state, so no compensating press was sent";
    return out;
}

ViewRestoration restore(ViewSession& session, const AcquiredTargetContext& context) {
    const PluginWindowView entry = session.entryView;
    if (session.restorationFinished) return {false, true, std::nullopt, entry};
    // Set before any step that can fail, so a failed restoration is not tried again by a later
    // call.
    session.restorationFinished = true;
    const bool isRead = context.access.isRead();
    if (isRead && !context.recheck()) {
        *context.contextEnded = true;
        return {false, false, std::nullopt, entry};
    }
    if (!session.didSwitch) return {false, true, rawName(entry), entry};
    ViewSwitchRequest request{session.window, session.windowRefresher, session.headerBoundUndescribedView,
                              session.menuAppearanceTimeout, 3.0, session.runtime, session.timing};
    auto outcome = selectView(entry, request, context);
    if (outcome.succeeded()) return {outcome.didSwitch, true, rawName(entry), entry};
    if (isRead && !context.recheck()) {
        *context.contextEnded = true;
        return {true, false, std::nullopt, entry};
    }
    // A failed switch does not settle which view is showing, so it is classified again; if the
    // entry view turns up after all, the second result field is still true.
    auto seen = classifyWithRereads(request);
    if (!seen.view) return {true, false, std::nullopt, entry};
    return {true, *seen.view == entry, rawName(*seen.view), entry};
}

bool elementListsAgree(const std::vector<AXElement>& a, const std::vector<AXElement>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

} // namespace corvane::ControlsViewBooleanParameterWriter
