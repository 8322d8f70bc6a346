// "nav.capture_markers": the project's markers as the Marker List shows them. An open Marker List
// is read in place and proven unchanged by the read; otherwise the interface is recorded, the
// opener opens the list, and the capture owns exactly the one new window, reads it, closes it and
// gives back the main window, keyboard focus and every scroll value of the main window, proving
// between its writes that nothing but its own writes changed the interface.

#include "Corvane/Accessibility/Lookup/AXLogicProElements+MarkerList.hpp"
#include "Corvane/Accessibility/Markers/MarkerOperations.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane {

using nlohmann::json;
using FailureError = HonestContract::FailureError;
using namespace MarkerCaptureContext;
using CaptureState = MarkerCaptureContext::State;
namespace LP = AXLogicProElements;

namespace {

// A read of the capture that failed: it ends the whole capture with the unreadable-observation
// answer. It never leaves this file: the two entry points below turn it into that answer, so the
// many required reads stay one line each instead of a check after every one.
struct ReadFailed {
    Thrown error;
};

// Unwraps a reader's answer or throws its error as ReadFailed, so it may be called only beneath
// one of the two entry points that catch it. By then the reader has written its attribute name
// into s.site, and the answer names the read that failed.
template <class T> T need(std::expected<T, Thrown> value) {
    if (!value) throw ReadFailed{value.error()};
    return std::move(*value);
}

ChannelResult fail(CaptureState& s, const std::string& hint, FailureError code = FailureError::readbackUnavailable) {
    return captureFailure(code, hint, s.evidence, s.site);
}

struct FocusSet {
    AXElement main, focusedWindow, focusedElement;
};

// Braced initialisation evaluates from left to right, so a failure leaves s.site at the first
// attribute that could not be read. These are three separate reads, not one atomic snapshot.
FocusSet readFocusSet(CaptureState& s) {
    const auto& ax = s.runtime.ax;
    return {need(readRequiredElement(s.app, "AXMainWindow", s.site, ax)),
            need(readRequiredElement(s.app, "AXFocusedWindow", s.site, ax)),
            need(readRequiredElement(s.app, "AXFocusedUIElement", s.site, ax))};
}

// An absent or empty AXDocument throws instead of returning an empty string, so two windows
// without a document cannot pass as belonging to the same project.
std::string documentOf(CaptureState& s, const AXElement& window) {
    return need(readRequiredText(window, "AXDocument", s.site, s.runtime.ax));
}

AXElement windowOf(CaptureState& s, const AXElement& element) {
    return need(readRequiredElement(element, "AXWindow", s.site, s.runtime.ax));
}

// Both process IDs are asked for anew on each call. A missing callback yields no value, which
// cannot equal s.pid because that is known to be set here, so it counts as a lost process.
bool processesHold(CaptureState& s) {
    if (captureStopRequested() || !s.pid) return false;
    auto logic = s.runtime.logicProPID ? s.runtime.logicProPID() : std::nullopt;
    auto focused = s.runtime.focusedApplicationPID ? s.runtime.focusedApplicationPID() : std::nullopt;
    return logic == s.pid && focused == s.pid;
}

// Tests the state between opening and closing: the original windows plus exactly owned, the focus
// as first seen after opening, and one project throughout. With three windows before, four must be
// listed now. A mismatch returns false, while an unreadable attribute throws through need.
bool postOpenWorldHolds(CaptureState& s, const AXElement& owned, const FocusSet& postOpen) {
    if (!processesHold(s)) return false;
    auto windows = need(readWindowList(s.app, s.site, s.runtime.ax));
    if (windows.size() != s.windows.size() + 1 || !allContained(s.windows, windows)) return false;
    auto lists = need(markerListWindows(windows, s.document, s.site, s.runtime.ax));
    if (lists.size() != 1 || !(lists.front() == owned)) return false;
    auto now = readFocusSet(s);
    if (!(now.main == postOpen.main) || !(now.focusedWindow == postOpen.focusedWindow) ||
        !(now.focusedElement == postOpen.focusedElement))
        return false;
    if (documentOf(s, s.main) != s.document || documentOf(s, s.focusedWindow) != s.document ||
        documentOf(s, owned) != s.document)
        return false;
    return !shouldStop(s.pid, s.runtime);
}

// Tests the state after closing, when the original windows alone remain. Each focus attribute may
// hold its original or its postClose value, since the restoring writes move them from one to the
// other step by step; a third value means something else took focus. A true answer therefore does
// not prove that focus is back.
bool restorationWorldHolds(CaptureState& s, const FocusSet& postClose) {
    if (!processesHold(s)) return false;
    auto windows = need(readWindowList(s.app, s.site, s.runtime.ax));
    if (windows.size() != s.windows.size() || !allContained(s.windows, windows)) return false;
    auto now = readFocusSet(s);
    if (!(now.main == s.main || now.main == postClose.main)) return false;
    if (!(now.focusedWindow == s.focusedWindow || now.focusedWindow == postClose.focusedWindow)) return false;
    if (!(now.focusedElement == s.focusedElement || now.focusedElement == postClose.focusedElement)) return false;
    if (documentOf(s, s.main) != s.document || documentOf(s, s.focusedWindow) != s.document) return false;
    if (!(windowOf(s, s.focusedElement) == s.focusedWindow)) return false;
    return !shouldStop(s.pid, s.runtime);
}

ChannelResult finish(CaptureState& s, const ChannelResult& opened) {
    const auto& ax = s.runtime.ax;
    // 1. The opener's word.
    auto object = parseResultObject(opened.text);
    // Assumed true unless the opener says otherwise in a JSON object with a boolean
    // write_attempted. An unparsable text or a flag of another type thus goes on to the ownership
    // tests, so a window the opener may have opened is still looked for.
    bool wrote = true;
    if (object && object->contains("write_attempted") && (*object)["write_attempted"].is_boolean())
        wrote = (*object)["write_attempted"].get<bool>();
    s.evidence["write_attempted"] = wrote;
    if (!wrote) return fail(s, "The opener made no UI write; a concurrent window is not capture-owned.");
    if (shouldStop(s.pid, s.runtime)) return fail(s, "Capture abandoned; UI restoration is not promised.");

    // 2. Owning the new window.
    const std::string unowned = "The new Marker List could not be uniquely owned; no window was closed.";
    auto windows = need(readWindowList(s.app, s.site, ax));
    const FocusSet postOpen = readFocusSet(s);
    auto lists = need(markerListWindows(windows, s.document, s.site, ax));
    // Set difference by element equality: with {A, B} before and {A, B, C} now, fresh is {C}. Two
    // new windows, or none, are refused below, since it would be unclear which one to close.
    auto fresh = windowsNotIn(windows, s.windows);
    if (!containsElement(windows, s.main) || !containsElement(windows, s.focusedWindow) ||
        documentOf(s, s.main) != s.document || documentOf(s, s.focusedWindow) != s.document || lists.size() != 1 ||
        fresh.size() != 1)
        return fail(s, unowned);
    const AXElement owned = fresh.front();
    // Opening may leave main and focus where they were or move them to the new window, but nowhere
    // else. The focused element must also lie in the window reported as focused, which ties the
    // separate reads of postOpen together.
    if (!(owned == lists.front()) || !(postOpen.main == s.main || postOpen.main == owned) ||
        !(postOpen.focusedWindow == s.focusedWindow || postOpen.focusedWindow == owned) ||
        !(windowOf(s, postOpen.focusedElement) == postOpen.focusedWindow))
        return fail(s, unowned);
    auto mainAgain = need(readRequiredElement(s.app, "AXMainWindow", s.site, ax));
    if (documentOf(s, mainAgain) != s.document) return fail(s, unowned);
    auto focusedAgain = need(readRequiredElement(s.app, "AXFocusedWindow", s.site, ax));
    if (documentOf(s, focusedAgain) != s.document) return fail(s, unowned);

    // 3. The rows (none after an opener error).
    std::optional<std::vector<MarkerState>> rows;
    // The rows have to be read while the list is still open. A failed read leaves rows empty and
    // its reason in the evidence but does not return, so the window is still closed and the
    // interface restored before the failure is reported at the end.
    if (opened.isSuccess()) rows = readCapturedRows(owned, s.runtime, s.evidence);

    // 4. Closing exactly the owned window.
    if (!postOpenWorldHolds(s, owned, postOpen))
        return fail(s, "Capture lost window ownership; no cleanup write was attempted.");
    const std::string unpressable = "The owned Marker List close button could not be pressed.";
    auto close = need(readRequiredElement(owned, "AXCloseButton", s.site, ax));
    if (!(windowOf(s, close) == owned) || need(readRequiredText(close, "AXRole", s.site, ax)) != "AXButton")
        return fail(s, unpressable, FailureError::axWriteFailed);
    // A missing or non-boolean AXEnabled counts as not pressable; only another failed read is unreadable.
    s.site = "AXEnabled";
    auto enabled = AXHelpers::readAttributeResult(close, "AXEnabled", ax);
    if (!enabled && !enabled.error().isNothingThere()) throw ReadFailed{enabled.error()};
    const bool pressable = enabled && *enabled && (*enabled)->isBoolean() && (*enabled)->boolean() == true;
    // The world is proven a second time because the button reads came after the first proof; this
    // check is the last one before the press.
    if (!pressable || !postOpenWorldHolds(s, owned, postOpen))
        return fail(s, unpressable, FailureError::axWriteFailed);
    // Set before the press, so that a read failing right after it still produces an answer that
    // admits a write. The result of the press is ignored: whether it worked is judged from the
    // window list read next.
    s.evidence["write_attempted"] = true;
    if (ax.performAction) ax.performAction(close, "AXPress");
    auto afterClose = need(readWindowList(s.app, s.site, ax));
    const FocusSet postClose = readFocusSet(s);
    // The owned window must be gone and the original set back; equal size plus containment is
    // enough, because readWindowList refuses duplicates. Focus may sit at its original or its
    // postOpen place, and the original focused element must still belong to its window for the
    // focus writes below to make sense.
    if (containsElement(afterClose, owned) || afterClose.size() != s.windows.size() ||
        !allContained(s.windows, afterClose) || !(postClose.main == s.main || postClose.main == postOpen.main) ||
        !(postClose.focusedWindow == s.focusedWindow || postClose.focusedWindow == postOpen.focusedWindow) ||
        !(postClose.focusedElement == s.focusedElement || postClose.focusedElement == postOpen.focusedElement) ||
        documentOf(s, s.main) != s.document || documentOf(s, s.focusedWindow) != s.document ||
        !(windowOf(s, s.focusedElement) == s.focusedWindow))
        return fail(s, "Marker List closure or original UI ownership could not be verified.");

    // 5. The main window and focus.
    auto set = [&ax](const AXElement& e, const char* attribute, const AXValue& v) {
        if (ax.setAttributeValue) ax.setAttributeValue(e, attribute, v);
    };
    if (!restorationWorldHolds(s, postClose)) return fail(s, "Capture lost ownership before restoration.");
    set(s.main, "AXMain", AXValue(true));
    if (!restorationWorldHolds(s, postClose)) return fail(s, "Capture lost ownership during restoration.");
    set(s.focusedWindow, "AXFocused", AXValue(true));
    if (!restorationWorldHolds(s, postClose)) return fail(s, "Capture lost ownership during restoration.");
    set(s.focusedElement, "AXFocused", AXValue(true));
    const std::string focusNotBack = "Original main window and focus were not observed restored.";
    if (!restorationWorldHolds(s, postClose)) return fail(s, focusNotBack);
    // The check above also accepts the postClose focus, so a write that was ignored would pass it.
    // Reading once more and comparing with the originals alone shows that all three are back.
    auto restored = readFocusSet(s);
    if (!(restored.main == s.main) || !(restored.focusedWindow == s.focusedWindow) ||
        !(restored.focusedElement == s.focusedElement))
        return fail(s, focusNotBack);

    // 6. The scroll values.
    for (const auto& [bar, value] : s.before) {
        // The inventory is taken anew for each bar, because writing one bar may move another or
        // rebuild the controls. The same bars in the same order must come back before a stored
        // element is written to.
        auto fresh1 = need(scrollInventory(s.main, s.site, s.boundaries, ax));
        if (!sameBarsInOrder(fresh1, s.before) || !restorationWorldHolds(s, postClose))
            return fail(s, "Original scroll controls are no longer owned; no replacement was changed.");
        auto current = scrollValue(fresh1, bar);
        if (!current) return fail(s, "Original scroll control could not be read.");
        // The comparison is exact and spares needless writes: a bar stored at 0.25 that now reads
        // 0.25 is left alone, while one reading 0.4 goes on and is set to 0.25.
        if (*current == value) continue;
        const std::string unsafe = "Original scroll value cannot be safely restored.";
        if (!ax.attributeIsSettable || ax.attributeIsSettable(bar, "AXValue") != true) return fail(s, unsafe);
        auto fresh2 = need(scrollInventory(s.main, s.site, s.boundaries, ax));
        if (!sameBarsInOrder(fresh2, s.before) || !restorationWorldHolds(s, postClose)) return fail(s, unsafe);
        set(bar, "AXValue", AXValue(value));
        if (!restorationWorldHolds(s, postClose)) return fail(s, "Capture lost ownership during scroll restoration.");
    }

    // 7. The final proof.
    auto last = need(scrollInventory(s.main, s.site, s.boundaries, ax));
    // Focus is read only when the world still holds, and an empty optional fails the test below.
    // The scroll values must equal the stored ones exactly, so a bar set to 0.25 that settles at
    // 0.26 ends as not restored.
    auto focus = restorationWorldHolds(s, postClose) ? std::optional(readFocusSet(s)) : std::nullopt;
    if (!scrollInventoriesEqual(last, s.before) || !focus || !(focus->main == s.main) ||
        !(focus->focusedWindow == s.focusedWindow) || !(focus->focusedElement == s.focusedElement))
        return fail(s, "Original scroll positions and focus were not observed restored.");
    s.evidence["ui_restored"] = true;
    if (!opened.isSuccess()) {
        s.evidence["opener_error"] = opened.text;
        return fail(s, "Opening failed; the owned window was cleaned up.", FailureError::axWriteFailed);
    }
    if (rows) return encodeCapturedMarkers(*rows, s.evidence, s.site);
    return fail(s, "Marker List rows could not be read; UI was restored.");
}

ChannelResult capture(CaptureState& s, const std::function<ChannelResult()>& opener) {
    const auto& ax = s.runtime.ax;
    auto logicPID = [&s] { return s.runtime.logicProPID ? s.runtime.logicProPID() : std::nullopt; };
    s.pid = logicPID();
    if (captureStopRequested()) return fail(s, "Capture stopped before any UI write.");
    auto again = logicPID();
    if (!again || !ax.axApp) return fail(s, "Capture stopped before any UI write.");
    s.app = ax.axApp(*again);
    s.windows = need(readWindowList(s.app, s.site, ax));
    s.main = need(readRequiredElement(s.app, "AXMainWindow", s.site, ax));
    s.focusedWindow = need(readRequiredElement(s.app, "AXFocusedWindow", s.site, ax));
    s.focusedElement = need(readRequiredElement(s.app, "AXFocusedUIElement", s.site, ax));
    s.document = documentOf(s, s.main);
    if (!containsElement(s.windows, s.main) || !containsElement(s.windows, s.focusedWindow) ||
        documentOf(s, s.focusedWindow) != s.document || !(windowOf(s, s.focusedElement) == s.focusedWindow))
        return fail(s, "Original project and focused UI could not be bound.");
    s.markerLists = need(markerListWindows(s.windows, s.document, s.site, ax));
    if (s.markerLists.size() >= 2) return fail(s, "More than one Marker List matches the project.");

    if (s.markerLists.size() == 1) {
        const AXElement list = s.markerLists.front();
        // Scroll bars are collected by walking s.main, so the rows of the list matter to that walk
        // when the list itself is the main window. For that case each row is paired with its first
        // cell, and scrollInventory does not descend into that cell.
        if (list == s.main) {
            auto table = LP::findMarkerListTable(list, ax);
            if (!table) throw ReadFailed{table.error()};
            if (!*table) return fail(s, "The Marker List table could not be bound.");
            auto rowElements = LP::collectMarkerListRowElements(**table, list, ax);
            if (!rowElements) {
                s.evidence["marker_read_failure_site"] =
                    std::string(LP::markerListReadFailureSiteText(rowElements.error().site));
                s.evidence["marker_read_status"] = rowElements.error().status.code();
                return fail(s, "The Marker List row structure could not be bound.");
            }
            const std::string lockUnbound = "The retained Marker List Lock cell could not be bound.";
            for (const auto& row : *rowElements) {
                std::vector<AXElement> kids;
                if (ax.childrenResult) {
                    kids = need(ax.childrenResult(row));
                } else {
                    kids = need(AXHelpers::readChildrenResult(row, ax));
                }
                if (kids.empty()) return fail(s, lockUnbound);
                // The Lock cell is identified by position and role: the first child of an AXRow,
                // itself an AXCell. A row that does not fit ends the capture before its pair can
                // steer the scroll walk.
                if (need(readRequiredText(row, "AXRole", s.site, ax)) != "AXRow" ||
                    need(readRequiredText(kids.front(), "AXRole", s.site, ax)) != "AXCell")
                    return fail(s, lockUnbound);
                s.boundaries.push_back({row, kids.front()});
            }
        }
        s.before = need(scrollInventory(s.main, s.site, s.boundaries, ax));
        s.evidence["already_open"] = true;
        auto rows = readCapturedRows(list, s.runtime, s.evidence);
        const std::string changed = "The already-open Marker List changed during inventory read.";
        auto windows = need(readWindowList(s.app, s.site, ax));
        auto lists = need(markerListWindows(windows, s.document, s.site, ax));
        if (captureStopRequested() || windows.size() != s.windows.size() || !allContained(s.windows, windows) ||
            lists.size() != 1 || !(lists.front() == list))
            return fail(s, changed);
        auto focus = readFocusSet(s);
        if (!(focus.main == s.main) || !(focus.focusedWindow == s.focusedWindow) ||
            !(focus.focusedElement == s.focusedElement) || documentOf(s, s.main) != s.document ||
            documentOf(s, s.focusedWindow) != s.document || documentOf(s, list) != s.document ||
            !(windowOf(s, s.focusedElement) == s.focusedWindow))
            return fail(s, changed);
        auto after = need(scrollInventory(s.main, s.site, s.boundaries, ax));
        // This road writes nothing to the interface, and it asks for Logic's process alone, not
        // for the application in focus as shouldStop does.
        if (!scrollInventoriesEqual(after, s.before) || captureStopRequested() || logicPID() != s.pid)
            return fail(s, changed);
        s.evidence["ui_restored"] = true;
        if (rows) return encodeCapturedMarkers(*rows, s.evidence, s.site);
        return fail(s, "Marker List rows could not be read.");
    }

    // The road through the opener.
    s.before = need(scrollInventory(s.main, s.site, {}, ax));
    // The baseline above takes no boundaries because no Marker List of the project is open on this
    // road; s.boundaries stays empty, so later inventories walk the same way. Passing this check
    // also proves that s.pid is set, which the dereference below needs.
    if (shouldStop(s.pid, s.runtime)) return fail(s, "Capture stopped before opening Marker List.");
    s.evidence["already_open"] = false;
    ChannelResult opened;
    {
        // Lives for the opener's call and no longer: the end of the block puts back the previous
        // authority before finishing starts. Through it the opener can compare its own view with
        // the elements bound here.
        AuthorityBinding bind(Authority{*s.pid, s.app, s.main, s.focusedWindow, s.focusedElement, s.document});
        opened = opener ? opener() : ChannelResult::error("no opener");
    }
    return finishCaptureAfterOpener(s, opened);
}

} // namespace

// Has its own catch, so a ReadFailed from finish is answered here and does not reach
// captureMarkers. The state must already hold the original interface, as capture fills it.
ChannelResult finishCaptureAfterOpener(CaptureState& state, const ChannelResult& opened) {
    try {
        return finish(state, opened);
    } catch (const ReadFailed& failed) {
        return unreadableObservation(failed.error, state.evidence, state.site);
    }
}

ChannelResult AccessibilityChannel::captureMarkers(const LP::Runtime& runtime, const std::function<ChannelResult()>& opener) {
    CaptureState state;
    state.runtime = runtime;
    state.evidence = startingEvidence();
    try {
        return capture(state, opener);
    } catch (const ReadFailed& failed) {
        return unreadableObservation(failed.error, state.evidence, state.site);
    }
}

AccessibilityChannel::HandlerTable AccessibilityChannel::markerHandlers() {
    HandlerTable rows;
    rows["nav.capture_markers"] = [](const HandlerContext& c) -> ChannelResult {
        if (!c.logicRuntime) return ChannelResult::error("Logic Pro's interface is not available");
        return captureMarkers(*c.logicRuntime, c.opener);
    };
    rows["nav.open_marker_list_for_capture"] = [](const HandlerContext& c) -> ChannelResult {
        if (!c.logicRuntime) return ChannelResult::error("Logic Pro's interface is not available");
        return openMarkerListForCapture(*c.logicRuntime);
    };
    return rows;
}

} // namespace corvane
