// Waiting for a routing pop-up, proving it is still ours, and dismissing it. An open pop-up blocks
// Logic Pro's AppleEvent handler, so a write that opened one ends by proving it closed or by telling
// the client to press Escape; it touches the pop-up (one Escape or one AXCancel) only while it still
// proves custody of the pop-up and its source.

#include "Corvane/Accessibility/Mixer/Routing/PopupMenuCustody.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Tracks/TrackSort.hpp"
#include "Corvane/Core/Host/LogicOnScreenWindows.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane {

namespace {

namespace E = AXLogicProElements;
using AC = AccessibilityChannel;
using Clock = std::chrono::steady_clock;

// Used where the window count did not read, so it speaks of a pop-up that may be open and never
// claims that one is.
const char* kUnavailableHint =
    "Whether the output popup closed could not be read. Dismiss any Logic popup menu with Escape before the next call.";
const char* kStayedOpenHint = "A Logic popup menu stayed open. Dismiss it with Escape before the next call, because "
                              "an open one blocks Logic's AppleEvent handler.";
// Goes with "custody_lost": the clean-up was not allowed and the window count did not read as
// zero.
const char* kCustodyLostHint = "Original popup/source/project custody was lost; cleanup was not authorized.";


// Logic Pro's pop-up-menu windows; nothing when its process id or the window list does not read.
std::optional<int> custodyPopupWindowCount(const E::Runtime& runtime, std::optional<std::int32_t> pid = std::nullopt) {
    // A pid passed in ties the count to the process recorded in the custody; without one, the
    // process Logic Pro runs as now is counted. An empty result means unknown, and callers must
    // keep it apart from 0, which means closed.
    if (!pid) pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid || !runtime.onScreenWindowList) return std::nullopt;
    auto list = runtime.onScreenWindowList();
    if (!list) return std::nullopt;
    return LogicOnScreenWindows::popUpMenuWindowCount(*list, *pid);
}

bool custodyCancelled() { return SessionPopulationObservation::isCurrentTaskCancelled(); }

// The extra proof for a change that involves No Output. Every read must succeed and agree with the
// record, so a value that cannot be read fails just like a wrong one. The pid read here is
// compared with the recorded one only later, in custodyShortChecks.
bool custodyFullChecks(const AC::OutputPopupCustody& c) {
    const auto& runtime = c.runtime;
    const auto& ax = runtime.ax;
    const auto& source = *c.source;
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid || !ax.axApp) return false;
    const AXElement app = ax.axApp(*pid);
    auto focused = runtime.focusedApplicationPID ? runtime.focusedApplicationPID() : std::nullopt;
    if (!focused || *focused != c.pid) return false;
    // Compared with a filled optional, so an attribute that does not read counts as not frontmost.
    if (AXHelpers::readBoolAttribute(app, "AXFrontmost", ax) != std::optional<bool>(true)) return false;
    if (E::censusReasonBlocks(E::blockingWindowCensus(runtime))) return false;
    auto slot = E::findOutputSlot(source.strip, ax);
    // The slot must still show the text recorded in the custody; another text means the output is
    // no longer the one the write started from.
    if (!slot || slot->description != c.slotText) return false;
    // The open menu has to agree as well: its checked entry must be the recorded current
    // assignment.
    auto checked = AC::readCheckedOutputMenuChoice(c.menu, ax);
    if (!checked || !(*checked == c.current)) return false;
    return AC::isTransportObservablyStopped(runtime);
}

bool custodyShortChecks(const AC::OutputPopupCustody& c) {
    const auto& source = *c.source;
    // Both an empty result and another index fail: a strip recorded at index 4 that now
    // revalidates at 5 is no longer accepted.
    if (source.revalidate(c.runtime) != std::optional<int>(c.stripIndex)) return false;
    auto pid = c.runtime.logicProPID ? c.runtime.logicProPID() : std::nullopt;
    if (!pid || *pid != c.pid) return false;
    auto window = E::findMainWindowWithStatus(c.runtime);
    if (!std::holds_alternative<AXElement>(window) || !(std::get<AXElement>(window) == source.window)) return false;
    // The same window is not enough, its document text must also equal the recorded one.
    if (E::documentText(E::readWindowDocument(source.window, c.runtime)) != std::optional<std::string>(source.document))
        return false;
    // Read last, so that a cancellation arriving during the reads above still denies custody.
    return !custodyCancelled();
}

} // namespace

// Starts from the evidence and lays the details over it, so details win on a shared key: evidence
// {"a": 1, "b": 2} with details {"b": 3} gives {"a": 1, "b": 3}. Either argument counts as empty
// when it is not an object.
nlohmann::json AccessibilityChannel::mergeEvidence(const nlohmann::json& details, const nlohmann::json& evidence) {
    nlohmann::json fields = evidence.is_object() ? evidence : nlohmann::json::object();
    if (details.is_object())
        for (const auto& [key, value] : details.items()) fields[key] = value;
    return fields;
}

// The refusal always reaches the caller as an encoded failure; the log line is added only while an
// approved session repair is current.
ChannelResult AccessibilityChannel::refuseCanonicalOutput(HonestContract::FailureError code, const std::string& message,
                                                          const nlohmann::json& details, const nlohmann::json& evidence) {
    if (ApprovedSessionRepair::current()) Log::info("Canonical output refused: " + message, "saga");
    return ChannelResult::error(HonestContract::encodeFailure(code, message, mergeEvidence(details, evidence)));
}

// A child whose role does not read is left out, and a runtime without a children reader gives an
// empty list, so an empty result does not prove that no menu is open.
std::vector<AXElement> AccessibilityChannel::menuChildren(const AXElement& element, const AXHelpers::Runtime& ax) {
    std::vector<AXElement> menus;
    const auto children = ax.children ? ax.children(element) : std::vector<AXElement>{};
    for (const auto& child : children)
        if (AXHelpers::readStringAttribute(child, "AXRole", ax) == std::optional<std::string>("AXMenu"))
            menus.push_back(child);
    return menus;
}

// Polls until the mixer area has a menu that is not in `before`, compared by element. It looks at
// least once, even with a timeout of 0, and tests the deadline only after a pause: with 100 ms and
// a poll of 40 it looks at about 0, 40 and 80, then gives up at 120 with an empty list.
std::vector<AXElement> AccessibilityChannel::awaitNewPopupMenus(const AXElement& mixerArea,
                                                                const std::vector<AXElement>& before, int timeoutMs,
                                                                int pollMs, const E::Runtime& runtime) {
    const auto deadline = routingPopupNow(runtime) + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::vector<AXElement> fresh;
        for (const auto& menu : menuChildren(mixerArea, runtime.ax))
            if (std::find(before.begin(), before.end(), menu) == before.end()) fresh.push_back(menu);
        if (!fresh.empty()) return fresh;
        routingPopupPause(runtime, pollMs);
        if (routingPopupNow(runtime) >= deadline) return {};
    }
}

// Compares the interface with the record from the strip outward: strip role, output slot, pop-up,
// then application, window and document. The first mismatch or failed read denies custody. Without
// a recorded source there is nothing to compare and the answer is true, even after a cancellation.
bool AccessibilityChannel::outputPopupCustodyHolds(const OutputPopupCustody& c) {
    if (!c.source) return true;
    if (custodyCancelled()) return false;
    const auto& ax = c.runtime.ax;
    const auto& source = *c.source;
    if (AXHelpers::readStringAttribute(source.strip, "AXRole", ax) != std::optional<std::string>("AXLayoutItem"))
        return false;
    auto slot = E::findOutputSlot(source.strip, ax);
    if (!slot || !(slot->control == c.outputSlot)) return false;
    auto stripChildren = AXHelpers::readChildrenResult(source.strip, ax);
    // Exactly one occurrence is required: none means the slot has left the strip, and two would
    // leave its identity ambiguous.
    if (!stripChildren || std::count(stripChildren->begin(), stripChildren->end(), c.outputSlot) != 1) return false;
    if (c.nativePopup) {
        auto pid = c.runtime.logicProPID ? c.runtime.logicProPID() : std::nullopt;
        if (!pid || !ax.axApp) return false;
        const AXElement app = ax.axApp(*pid);
        auto menus = readChildMenu(c.mixerArea, ax);
        // A native pop-up does not hang under the mixer area, so a child menu there means a second
        // menu is open and the proof fails.
        if (!menus || !menus->empty()) return false;
        // The pop-up is searched for again, and its root, wrapper and window must all be the
        // recorded elements; the menu to act on must be that root.
        auto located = locateOpenPopupMenu(source.window, source.mixer, app, *pid, c.runtime);
        if (!located || !(located->root == c.nativePopup->root) || !(located->wrapper == c.nativePopup->wrapper) ||
            !(located->window == c.nativePopup->window) || !(c.menu == c.nativePopup->root))
            return false;
    } else {
        auto children = AXHelpers::readChildrenResult(c.mixerArea, ax);
        if (!children || std::count(children->begin(), children->end(), c.menu) != 1) return false;
        if (c.full) {
            // The full proof also wants this menu to be the only one under the mixer area, and its
            // parent to point back there.
            auto menus = readChildMenu(c.mixerArea, ax);
            if (!menus || menus->size() != 1 || !(menus->front() == c.menu)) return false;
            auto parent = AXHelpers::readElementAttribute(c.menu, "AXParent", ax);
            if (!parent || !(*parent == c.mixerArea)) return false;
        }
    }
    // The short checks run in both modes and come last, so their cancellation test covers the full
    // checks too.
    if (c.full && !custodyFullChecks(c)) return false;
    return custodyShortChecks(c);
}

DismissOutcome AccessibilityChannel::cancelNativeOutputPopup(const E::Runtime& runtime, const OutputPopupCustody& c) {
    auto initial = custodyPopupWindowCount(runtime, c.pid);
    if (!initial) return DismissOutcome::windowCountUnavailable();
    // Tested before custody, so a pop-up that has already closed is reported as such and not as a
    // failed dismissal.
    if (*initial == 0) return DismissOutcome::noPopupObserved();
    // Nothing has been pressed yet, so the initial count also serves as the remaining one, for
    // example 1 and 1.
    if (!outputPopupCustodyHolds(c)) return DismissOutcome::couldNotBeDismissed(*initial, *initial);
    const auto& ax = runtime.ax;
    std::optional<std::vector<std::string>> names;
    // When the reader that can report failure exists, its failure is final: the plain reader is
    // not tried, and without names nothing is pressed.
    if (ax.actionNamesResult) {
        if (auto read = ax.actionNamesResult(c.menu)) names = *read;
    } else if (ax.actionNames) {
        names = ax.actionNames(c.menu);
    }
    if (!names) return DismissOutcome::couldNotBeDismissed(*initial, *initial);
    // Custody is proven a second time right before the press, because the interface may have
    // changed while the action names were read.
    if (std::find(names->begin(), names->end(), "AXCancel") == names->end() || !outputPopupCustodyHolds(c))
        return DismissOutcome::couldNotBeDismissed(*initial, *initial);
    // Whether it closed is the window count's answer, not the action's.
    (void)AXHelpers::performActionResult(c.menu, "AXCancel", ax);
    // Only a count of 0 means dismissed. A drop from 2 to 1 is still reported as not dismissed,
    // with both counts.
    auto after = custodyPopupWindowCount(runtime, c.pid);
    if (!after) return DismissOutcome::windowCountUnavailable();
    if (*after == 0) return DismissOutcome::dismissed();
    return DismissOutcome::couldNotBeDismissed(*initial, *after);
}

// The states that may leave a pop-up open carry a recovery hint; "closed" and "dismissed" carry
// none.
nlohmann::json AccessibilityChannel::popupMenuStateEvidence(const DismissOutcome& outcome) {
    using Kind = DismissOutcome::Kind;
    switch (outcome.kind) {
    case Kind::noPopupObserved: return {{"popup_menu_state", "closed"}};
    case Kind::dismissed: return {{"popup_menu_state", "dismissed"}};
    case Kind::windowCountUnavailable:
        return {{"popup_menu_state", "window_count_unavailable"}, {"recovery_hint", kUnavailableHint}};
    case Kind::couldNotBeDismissed:
        return {{"popup_menu_state", "could_not_be_dismissed"},
                {"popup_menu_initial_window_count", outcome.initialWindowCount},
                {"popup_menu_remaining_window_count", outcome.remainingWindowCount},
                {"recovery_hint", kStayedOpenHint}};
    }
    return {{"popup_menu_state", "window_count_unavailable"}, {"recovery_hint", kUnavailableHint}};
}

nlohmann::json AccessibilityChannel::dismissOpenPopupMenu(const E::Runtime& runtime, int timeoutMs, int pollMs,
                                                          bool waitFirst, const PopupDismiss& dismiss,
                                                          const std::function<bool()>& mayCleanUp) {
    if (waitFirst) {
        const auto deadline = routingPopupNow(runtime) + std::chrono::milliseconds(timeoutMs);
        // Counts at least once, even with a timeout of 0. An unreadable count is not zero, so the
        // wait then goes on to the deadline.
        do {
            if (custodyPopupWindowCount(runtime) == std::optional<int>(0)) break;
            routingPopupPause(runtime, pollMs);
        } while (routingPopupNow(runtime) < deadline);
    }
    // Permission is asked only after the wait, and an empty `mayCleanUp` grants none. Without
    // permission or a dismiss function, the pop-up is left alone and only counted.
    if (mayCleanUp && mayCleanUp() && dismiss) return popupMenuStateEvidence(dismiss(runtime));
    if (custodyPopupWindowCount(runtime) == std::optional<int>(0)) return {{"popup_menu_state", "closed"}};
    return {{"popup_menu_state", "custody_lost"}, {"recovery_hint", kCustodyLostHint}};
}

nlohmann::json AccessibilityChannel::dismissOutputPopupMenu(
    const E::Runtime& runtime, int timeoutMs, int pollMs, bool waitFirst, const PopupDismiss& dismiss,
    const std::shared_ptr<std::optional<AXElement>>& menuCell,
    const std::shared_ptr<std::optional<NativeOutputReadPopup>>& nativePopupCell, const OutputPopupCustody& custody) {
    // The cells are read when the decision is taken, after the wait.
    auto mayCleanUp = [&] {
        // With no menu captured there is nothing to prove, so clean-up is allowed only for a write
        // that holds no source.
        if (!menuCell || !*menuCell) return !custody.source.has_value();
        // A copy takes the captured menu and pop-up, leaving the caller's record unchanged. An
        // empty native cell sends the proof down the child-menu path.
        auto held = custody;
        held.menu = **menuCell;
        held.nativePopup = nativePopupCell ? *nativePopupCell : std::nullopt;
        return outputPopupCustodyHolds(held);
    };
    return dismissOpenPopupMenu(runtime, timeoutMs, pollMs, waitFirst, dismiss, mayCleanUp);
}

// Deadlines and the checks against them must both use this clock; mixing virtual with real time
// would break the waits.
std::chrono::steady_clock::time_point routingPopupNow(const E::Runtime& runtime) {
    return runtime.monotonicNow ? runtime.monotonicNow() : Clock::now();
}

const char* routingPopupStayedOpenHint() { return kStayedOpenHint; }

void routingPopupPause(const E::Runtime& runtime, int ms) {
    if (ms <= 0) return;
    if (runtime.sleep) {
        // The runtime sleeps in seconds: 50 ms becomes 0.05, where integer division would give 0.
        runtime.sleep(ms / 1000.0);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace corvane
