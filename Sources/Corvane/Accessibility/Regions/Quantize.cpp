// "edit.quantize": one item of the Region inspector's quantize value pop-up, chosen only on a held
// target that is re-proven before every press and during the read-back. The request owns the menu
// it opens, dismisses it, proves that no pop-up menu is left on screen and reports every step.

#include "Corvane/Accessibility/Regions/Quantize.hpp"

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Core/Host/LogicOnScreenWindows.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <thread>

namespace corvane {

namespace {

using json = nlohmann::json;
namespace LP = AXLogicProElements;
using Ch = AccessibilityChannel;
using Failure = Ch::QuantizeReadFailure;
using HonestContract::FailureError;

// What one request holds, shared with its dismissal.
struct Request {
    // Grows step by step and goes out with a refusal or the verified answer. A later write to the
    // same key replaces the earlier one, so "popup" ends up holding the last verdict of the
    // dismissal.
    json evidence = json::object();
    // Set just before the pop-up is pressed and not cleared again; refuse() derives
    // "safe_to_retry" from it.
    bool writeAttempted = false;
    // True from the pop-up press until dismiss() starts. It tells catchAll whether a menu may
    // still be open, and keeps a read failure after the dismissal from starting a second one.
    bool pressPending = false;
    std::optional<AXElement> ownedPopup;
    // Stays empty until exactly one menu has been seen under the pressed pop-up. Without it
    // dismiss() cancels nothing, since the menu on screen can't be shown to belong to this
    // request.
    std::optional<AXElement> ownedMenu;
};

// Retrying counts as safe only while nothing has been pressed. Once the press is under way the
// answer says "safe_to_retry": false, even if the press itself returned false.
ChannelResult refuse(Request& request, FailureError error, const std::string& reason) {
    request.evidence["quantize_refusal"] = reason;
    request.evidence["write_attempted"] = request.writeAttempted;
    request.evidence["safe_to_retry"] = !request.writeAttempted;
    return ChannelResult::error(HonestContract::encodeFailure(
        error, std::nullopt, "The retained Region inspector target could not be certified (" + reason + ").",
        request.evidence));
}

// "A pop-up menu is on screen": the pop-up has a menu, or the window list cannot rule one out.
bool popupMenuOnScreen(const std::vector<AXElement>& menus, const LP::Runtime& runtime) {
    if (!menus.empty()) return true;
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    // Doubt counts as a menu on screen: with no process id, no window-list reader or a failed list
    // the answer is true, so callers refuse or keep waiting rather than go on.
    if (!pid || !runtime.onScreenWindowList) return true;
    auto list = runtime.onScreenWindowList();
    if (!list) return true;
    return LogicOnScreenWindows::popUpMenuWindowCount(*list, *pid) != 0;
}

// Reads the pop-up's value (stage given): nothing when absent, a failure for errors and non-text.
Ch::QuantizeRead<std::optional<std::string>> readPopupValue(const AXElement& popup, const std::string& stage,
                                                            const AXHelpers::Runtime& ax) {
    auto read = AXHelpers::readAttributeResult(popup, "AXValue", ax);
    if (!read) {
        if (read.error().isNothingThere()) return std::optional<std::string>{};
        return std::unexpected(Failure{stage, read.error().code()});
    }
    if (!*read) return std::optional<std::string>{};
    auto text = (*read)->string();
    // A value that is present but not text, such as a number, is a failure and not an absence, so
    // it can't pass for an empty pop-up.
    if (!text) return std::unexpected(Failure{stage, "malformed"});
    return text;
}

// Unlike readPopupValue, an absent attribute is a failure here: neither "enabled" nor "disabled"
// may be assumed for something about to be pressed.
Ch::QuantizeRead<bool> readEnabled(const AXElement& element, const std::string& stage, const AXHelpers::Runtime& ax) {
    auto read = AXHelpers::readAttributeResult(element, "AXEnabled", ax);
    if (!read && !read.error().isNothingThere()) return std::unexpected(Failure{stage, read.error().code()});
    auto flag = read && *read ? (*read)->boolean() : std::nullopt;
    if (!flag) return std::unexpected(Failure{stage, "malformed_or_absent"});
    return *flag;
}

// Returns true only when the closed state has been proven, and leaves the verdict in
// evidence["popup"]. Cancelling is limited to the menu recorded in ownedMenu; if a different menu
// or several are found, they are left alone and the result is false.
bool dismiss(Request& request, const LP::Runtime& runtime, const Ch::QuantizeDismissalOverride& override_) {
    const auto& ax = runtime.ax;
    auto& evidence = request.evidence;
    request.pressPending = false;
    if (!request.ownedPopup || !request.ownedMenu) {
        evidence["popup"] = "ownership_unavailable";
        return false;
    }
    // The override's word is kept as the verdict, and just "closed" and "dismissed" let the
    // dismissal go on. Even then the final check below must agree.
    auto runOverride = [&] {
        const std::string answer = override_(runtime);
        evidence["popup"] = answer;
        return answer == "closed" || answer == "dismissed";
    };
    auto menus = Ch::popupMenus(*request.ownedPopup, ax);
    if (!menus) {
        evidence["popup"] = "unread";
        return false;
    }
    bool proceed = true;
    // The menu may have closed by itself, as after an item was chosen. "closed" is provisional
    // here: the final check can still replace it with "unread" or "still_open".
    if (menus->empty()) {
        if (override_) proceed = runOverride();
        else evidence["popup"] = "closed";
    } else if (menus->size() > 1 || !(menus->front() == *request.ownedMenu)) {
        evidence["popup"] = "ownership_changed";
        return false;
    } else if (override_) {
        proceed = runOverride();
    } else {
        std::optional<std::vector<std::string>> actions;
        // The plain reader serves only where the result-returning one is not supplied. A failed
        // read leaves the actions empty, which ends below as "still_open" without a cancel.
        if (ax.actionNamesResult) {
            auto names = ax.actionNamesResult(*request.ownedMenu);
            if (names) actions = *names;
        } else if (ax.actionNames) {
            actions = ax.actionNames(*request.ownedMenu);
        }
        if (!actions || std::find(actions->begin(), actions->end(), "AXCancel") == actions->end()) {
            evidence["popup"] = "still_open";
            return false;
        }
        // Asking for the action names takes time in which the menu can close or be replaced, so
        // ownership is proven again right before the cancel.
        auto again = Ch::popupMenus(*request.ownedPopup, ax);
        if (!again) {
            evidence["popup"] = "unread";
            return false;
        }
        if (again->size() != 1 || !(again->front() == *request.ownedMenu)) {
            evidence["popup"] = "ownership_changed";
            return false;
        }
        // The returned flag is recorded but decides nothing; whether the menu went away is settled
        // by the reads that follow.
        evidence["popup_cancel_returned"] = ax.performAction && ax.performAction(*request.ownedMenu, "AXCancel");
        evidence["popup"] = "dismissed";
    }
    if (!proceed) return false;
    // Final check: no menu under the pop-up and no pop-up-menu window of Logic Pro on screen.
    auto after = Ch::popupMenus(*request.ownedPopup, ax);
    if (!after) {
        evidence["popup"] = "unread";
        return false;
    }
    if (!after->empty()) {
        evidence["popup"] = "still_open";
        return false;
    }
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    // The list can be present only when the process id is, which is what makes dereferencing pid
    // below valid.
    auto list = pid && runtime.onScreenWindowList ? runtime.onScreenWindowList() : std::nullopt;
    if (!list) {
        evidence["popup"] = "unread";
        return false;
    }
    if (LogicOnScreenWindows::popUpMenuWindowCount(*list, *pid) != 0) {
        evidence["popup"] = "still_open";
        return false;
    }
    return true;
}

} // namespace

// Runs in a fixed order: hold the target, record the value, rule out an open menu, press the
// pop-up, find the one matching item, press it, close the menu, then poll the value. Before the
// pop-up press a refusal leaves the application untouched; after it, refusals go through dismiss()
// first.
ChannelResult AccessibilityChannel::quantizeSelectedRegions(const ChannelParams& params, const LP::Runtime& runtime,
                                                            int menuOpenWaitMs, int menuCloseWaitMs, int readbackWaitMs,
                                                            int pollMs, const QuantizeServices& services,
                                                            const QuantizeDismissalOverride& dismissalOverride) {
    const auto& ax = runtime.ax;
    auto cancelled = [&] { return services.isCancelled && services.isCancelled(); };
    // Without a clock the time stays at 0.0, so a deadline is then reached only where the wait is
    // zero or less. Callers that count on timeouts must supply one.
    auto now = [&] { return services.nowSeconds ? services.nowSeconds() : 0.0; };
    auto sleep = [&](int ms) {
        if (ms > 0 && services.sleepMillis) services.sleepMillis(ms);
    };

    std::string grid;
    // "value" wins whenever it is present, even if empty; "grid" is consulted only in its absence.
    if (auto it = params.find("value"); it != params.end()) grid = it->second;
    else if (auto g = params.find("grid"); g != params.end()) grid = g->second;

    Request request;
    // Replaces the whole object, so it has to come before any step that adds evidence.
    request.evidence = {{"operation", "edit.quantize"}, {"grid", grid}, {"method", "region_inspector"}};
    const auto& table = AXLocalePolicy::quantizeValueLabels();
    auto row = table.find(grid);
    // Decided before the first Accessibility read, so an unknown grid costs no access to the
    // application.
    if (row == table.end()) return refuse(request, FailureError::invalidParams, "unsupported_grid");
    const AXLocalePolicy::LabelSet& labels = row->second;
    // The same label row judges the starting value, the menu items and the read-back, so what is
    // pressed and what is accepted can't drift apart.
    auto shows = [&](const std::optional<std::string>& value) {
        return labels.matches(value, AXLocalePolicy::MatchMode::exact);
    };
    const auto unavailable = FailureError::readbackUnavailable;

    // Every read failure not handled at its step ends the request here.
    auto catchAll = [&](const Failure& failure) {
        if (request.pressPending) dismiss(request, runtime, dismissalOverride);
        request.evidence["read_stage"] = failure.stage;
        request.evidence["read_status"] = failure.status;
        return refuse(request, unavailable, failure.reason());
    };
    // The dismissal's result does not replace the reason given: the caller learns why the request
    // stopped, and evidence["popup"] tells how the cleanup went.
    auto dismissThenRefuse = [&](FailureError error, const std::string& reason) {
        dismiss(request, runtime, dismissalOverride);
        return refuse(request, error, reason);
    };

    if (cancelled()) return refuse(request, unavailable, "cancelled");
    // Every later comparison is made against this first reading, not against the latest one, so
    // slow drift of the target can't go unnoticed.
    auto held = readQuantizeTarget(runtime);
    if (!held) return catchAll(held.error());
    request.evidence["regions_selected"] = held->selected.size();
    request.evidence["selection_source"] = "AXSelectedChildren_and_complete_region_census";
    if (held->selected.empty()) return refuse(request, FailureError::elementNotFound, "selection_empty");

    auto before = readPopupValue(held->value, "before", ax);
    if (!before) return catchAll(before.error());
    if (!*before || (*before)->empty()) return refuse(request, unavailable, "before_unavailable");
    request.evidence["before"] = **before;

    // Must precede the press: a menu that was already open could not be told apart from one this
    // request opens.
    auto menus = popupMenus(held->value, ax);
    if (!menus) return catchAll(menus.error());
    if (popupMenuOnScreen(*menus, runtime)) return refuse(request, unavailable, "preexisting_or_unread_popup");

    // The target re-read and compared with the held one; a failure is handed back as such.
    auto stillHeld = [&]() -> QuantizeRead<bool> {
        auto again = readQuantizeTarget(runtime);
        if (!again) return std::unexpected(again.error());
        return held->sameAs(*again);
    };
    // The value and menu reads above took time; this shows that they still describe the held
    // target.
    if (auto same = stillHeld(); !same) return catchAll(same.error());
    else if (!*same) return refuse(request, unavailable, "target_changed");

    if (shows(*before)) {
        // Already on the grid: nothing is pressed, but the picture must still hold.
        if (cancelled()) return refuse(request, unavailable, "cancelled");
        auto unchanged = readPopupValue(held->value, "unchanged", ax);
        if (!unchanged) return catchAll(unchanged.error());
        if (!*unchanged || **unchanged != **before) return refuse(request, unavailable, "target_changed");
        if (auto same = stillHeld(); !same) return catchAll(same.error());
        else if (!*same) return refuse(request, unavailable, "target_changed");
        auto quiet = popupMenus(held->value, ax);
        if (!quiet || popupMenuOnScreen(*quiet, runtime)) return refuse(request, unavailable, "popup_cleanup_unconfirmed");
        if (cancelled()) return refuse(request, unavailable, "cancelled");
        request.evidence["after"] = **before;
        request.evidence["changed"] = false;
        request.evidence["verify_source"] = "region_inspector_quantize_value";
        request.evidence["write_attempted"] = false;
        return ChannelResult::success(HonestContract::encodeVerified(request.evidence));
    }

    // Checked after the branch above, so a disabled pop-up that already shows the grid still
    // answers with success.
    auto enabled = readEnabled(held->value, "popup_enabled", ax);
    if (!enabled) return catchAll(enabled.error());
    if (!*enabled) return refuse(request, FailureError::elementNotFound, "popup_disabled");
    if (cancelled()) return refuse(request, unavailable, "cancelled");

    // Set before the press, because a press may take effect even when the call reports failure.
    // From here on a refusal is no longer marked safe to retry, and a read failure triggers the
    // dismissal.
    request.writeAttempted = true;
    request.pressPending = true;
    request.ownedPopup = held->value;
    request.evidence["popup_press_returned"] = ax.performAction && ax.performAction(held->value, "AXPress");

    double deadline = now() + menuOpenWaitMs / 1000.0;
    auto opened = popupMenus(held->value, ax);
    if (!opened) return catchAll(opened.error());
    // Reads first, then pauses, then tests the deadline. With 1500 ms and 80 ms pauses, and reads
    // that take no time, the last read falls at 1440 ms; the pause ending at 1520 ms breaks the
    // loop without another.
    while (opened->empty() && !cancelled()) {
        sleep(pollMs);
        if (now() >= deadline) break;
        opened = popupMenus(held->value, ax);
        if (!opened) return catchAll(opened.error());
    }
    request.evidence["menus_opened"] = opened->size();
    if (cancelled()) {
        // A single menu is adopted even though the request is ending, because dismiss() needs it
        // to close what the press opened.
        if (opened->size() == 1) request.ownedMenu = opened->front();
        return dismissThenRefuse(unavailable, "cancelled");
    }
    // With none or several menus no owner is recorded, so the dismissal reports
    // "ownership_unavailable" and cancels nothing.
    if (opened->size() != 1) return dismissThenRefuse(FailureError::elementNotFound, "menu_unavailable");
    request.ownedMenu = opened->front();

    auto items = matchingQuantizeItems(*request.ownedMenu, labels, ax);
    if (!items) return catchAll(items.error());
    request.evidence["matching_items"] = items->size();
    // No match means the grid isn't offered; two or more leave it open which one is meant. Neither
    // is settled by guessing.
    if (items->size() != 1) return dismissThenRefuse(FailureError::elementNotFound, "grid_item_unavailable");
    const AXElement item = items->front();

    // Handled here instead of in catchAll so that a failed re-read is also answered as
    // "target_changed", with its stage and status kept as evidence.
    if (auto same = stillHeld(); !same) {
        request.evidence["read_stage"] = same.error().stage;
        request.evidence["read_status"] = same.error().status;
        return dismissThenRefuse(unavailable, "target_changed");
    } else if (!*same) {
        return dismissThenRefuse(unavailable, "target_changed");
    }

    // Re-reading the target leaves time for the menu to be rebuilt. The same menu and the same
    // item must be found again, or the press could land on a stale element.
    auto menusAgain = popupMenus(held->value, ax);
    if (!menusAgain) return catchAll(menusAgain.error());
    auto itemsAgain = matchingQuantizeItems(*request.ownedMenu, labels, ax);
    if (!itemsAgain) return catchAll(itemsAgain.error());
    if (menusAgain->size() != 1 || !(menusAgain->front() == *request.ownedMenu) || itemsAgain->size() != 1 ||
        !(itemsAgain->front() == item))
        return dismissThenRefuse(FailureError::elementNotFound, "grid_item_changed_or_disabled");
    auto itemEnabled = readEnabled(item, "item_enabled", ax);
    if (!itemEnabled) return catchAll(itemEnabled.error());
    if (!*itemEnabled) return dismissThenRefuse(FailureError::elementNotFound, "grid_item_changed_or_disabled");
    if (cancelled()) return dismissThenRefuse(unavailable, "cancelled");

    // This is the press that can change the regions. Its return value is only evidence; success
    // depends on the read-back.
    request.evidence["item_press_returned"] = ax.performAction && ax.performAction(item, "AXPress");

    deadline = now() + menuCloseWaitMs / 1000.0;
    if (!cancelled()) {
        auto open = popupMenus(held->value, ax);
        if (!open) return catchAll(open.error());
        // Running out of time is no refusal in itself: the loop just ends and the dismissal below
        // tries to close what is left.
        while (popupMenuOnScreen(*open, runtime)) {
            sleep(pollMs);
            if (now() >= deadline || cancelled()) break;
            open = popupMenus(held->value, ax);
            if (!open) return catchAll(open.error());
        }
    }

    // Runs even if the menu has already gone, since it also supplies the proof of that.
    // Cancellation is looked at afterwards so that a cancelled request still cleans up.
    const bool closed = dismiss(request, runtime, dismissalOverride);
    if (cancelled()) return refuse(request, unavailable, "cancelled");
    if (!closed) return refuse(request, unavailable, "popup_cleanup_unconfirmed");
    auto left = popupMenus(held->value, ax);
    if (!left) return catchAll(left.error());
    if (!left->empty()) return refuse(request, unavailable, "popup_cleanup_unconfirmed");

    deadline = now() + readbackWaitMs / 1000.0;
    while (true) {
        if (cancelled()) return refuse(request, unavailable, "cancelled");
        auto same = stillHeld();
        // By now the item has been pressed, so a target that can't be read is treated like one
        // that changed: the value shown might belong to another selection.
        if (!same || !*same) return refuse(request, unavailable, "target_changed");
        auto after = readPopupValue(held->value, "after", ax);
        if (!after) return catchAll(after.error());
        // Overwritten on each pass, so a mismatch reports the last value seen, or null if there
        // was none.
        request.evidence["after"] = *after ? json(**after) : json(nullptr);
        if (!shows(*after)) {
            // The pause comes before the deadline test, so at least one read always happens. With
            // 1500 ms and 80 ms, and instant reads, the 19th mismatch refuses, at 1520 ms.
            sleep(pollMs);
            if (now() >= deadline) return refuse(request, FailureError::readbackMismatch, "grid_readback_mismatch");
            continue;
        }
        // The target is proven on both sides of the value read, so the accepted value can't come
        // from a selection that changed in between.
        auto final = stillHeld();
        if (!final || !*final) return refuse(request, unavailable, "target_changed");
        auto quiet = popupMenus(held->value, ax);
        if (!quiet || popupMenuOnScreen(*quiet, runtime)) return refuse(request, unavailable, "popup_cleanup_unconfirmed");
        if (cancelled()) return refuse(request, unavailable, "cancelled");
        // Holds because a starting value that already matched returned earlier: here the value did
        // not show the grid before and does now.
        request.evidence["changed"] = true;
        request.evidence["write_attempted"] = true;
        request.evidence["verify_source"] = "region_inspector_quantize_value";
        return ChannelResult::success(HonestContract::encodeVerified(request.evidence));
    }
}

AccessibilityChannel::HandlerTable AccessibilityChannel::quantizeHandlers(const std::function<bool()>& isCancelled) {
    HandlerTable rows;
    rows["edit.quantize"] = [isCancelled](const HandlerContext& c) {
        if (!c.logicRuntime) return ChannelResult::error("Cannot locate Logic Pro main window");
        // Read by position: menu opening, menu closing, read-back, poll interval, in milliseconds.
        // Missing entries take their defaults, so a single 500 gives 500, 1000, 1500 and 80.
        const auto& t = c.timings;
        auto runtime = c.logicRuntime;
        QuantizeServices services;
        // A steady clock keeps the deadlines right when the system time is adjusted during a
        // request.
        services.nowSeconds = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
        // The record's pause, when it has one (virtual in tests), else a real one.
        services.sleepMillis = [runtime](int ms) {
            // The record's pause takes seconds, so 80 ms is passed as 0.08.
            if (runtime->sleep) runtime->sleep(ms / 1000.0);
            else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        };
        services.isCancelled = isCancelled;
        return quantizeSelectedRegions(c.params, *runtime, t.size() > 0 ? t[0] : 1500, t.size() > 1 ? t[1] : 1000,
                                       t.size() > 2 ? t[2] : 1500, t.size() > 3 ? t[3] : 80, services);
    };
    return rows;
}

} // namespace corvane
