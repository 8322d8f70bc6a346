/*
 * Works out what a pressed menu leaf left on screen and tries to clear it. settle drives the work:
 * readScreen compares the current windows with the earlier census, decide maps that reading to one
 * action, and Escapes go out one at a time until nothing is left to do, a refusal comes up or the
 * limit is reached. evidence then reports the first and last readings with the actions decided on
 * them.
 */
#include "Corvane/Accessibility/Modal/PostLeafSettlement.hpp"

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"

namespace corvane {

using json = nlohmann::json;
using Menu = PostLeafScreenReading::Menu;
using Dialog = PostLeafScreenReading::Dialog;
using Kind = PostLeafAction::Kind;

std::string_view rawValue(EscapeOverDialogPolicy policy) {
    switch (policy) {
    case EscapeOverDialogPolicy::withheldWhileDialogPresent: return "withheld_while_dialog_present";
    case EscapeOverDialogPolicy::menuEscapeMeasuredToLeaveDialog: return "menu_escape_measured_to_leave_dialog";
    }
    return "withheld_while_dialog_present";
}

std::string_view PostLeafAction::text() const {
    switch (kind) {
    case Kind::refuseToAct: return "refuse_to_act";
    case Kind::none: return "none";
    case Kind::menuEscapeLoop: return "menu_escape_loop";
    case Kind::dialogCancel: return "dialog_cancel";
    }
    // A kind outside the list reads as a refusal, not as leave to act.
    return "refuse_to_act";
}

PostLeafScreenReading PostLeafSettlement::readScreen(const std::optional<std::set<std::int64_t>>& census,
                                                     std::optional<std::int32_t> pid,
                                                     const AXLogicProElements::Runtime& runtime) {
    // A closure that is not set passes on nothing, just like one that has no answer.
    auto list = runtime.onScreenWindowList ? runtime.onScreenWindowList() : std::nullopt;
    auto focused = runtime.focusedApplicationPID ? runtime.focusedApplicationPID() : std::nullopt;
    return PostLeafScreenReading::read(census, pid, list, focused,
                                       AXLocalePolicy::goToPositionDialogTitle().allLabels());
}

// The order carries the meaning: windows that cannot be told are ruled out before any Escape is
// considered, and keyboard ownership matters only once there is something to send.
PostLeafAction PostLeafSettlement::decide(const PostLeafScreenReading& reading, EscapeOverDialogPolicy policy) {
    if (reading.menu == Menu::unreadable) return PostLeafAction::refuse("window_list_unreadable");
    if (reading.dialog == Dialog::unidentified) return PostLeafAction::refuse("unidentified_dialog_present");
    if (reading.dialog == Dialog::unreadable) return PostLeafAction::refuse("dialog_reading_unreadable");
    // An ownership that cannot be told counts as not owned: an Escape that may land elsewhere is not sent.
    const bool owned = reading.logicOwnsKeyboard == true;
    if (reading.menu == Menu::closed) {
        if (reading.dialog == Dialog::absent) return PostLeafAction::of(Kind::none);
        return owned ? PostLeafAction::of(Kind::dialogCancel) : PostLeafAction::refuse("logic_not_keyboard_owner");
    }
    // With menuEscapeMeasuredToLeaveDialog an open menu over the identified dialog gives
    // menuEscapeLoop; if the dialog still stands once the menu has closed, the next pass gives
    // dialogCancel.
    if (reading.dialog == Dialog::identifiedOurs && policy == EscapeOverDialogPolicy::withheldWhileDialogPresent)
        return PostLeafAction::refuse("dialog_present_escape_withheld");
    return owned ? PostLeafAction::of(Kind::menuEscapeLoop) : PostLeafAction::refuse("logic_not_keyboard_owner");
}

PostLeafSettlement PostLeafSettlement::settle(const std::optional<std::set<std::int64_t>>& census,
                                              const AXLogicProElements::Runtime& runtime,
                                              EscapeOverDialogPolicy policy, const SleepMicros& sleep) {
    const auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    PostLeafSettlement s;
    s.policy = policy;
    // initial and decided are only recorded; the loop below takes its own readings.
    s.initial = readScreen(census, pid, runtime);
    s.decided = decide(s.initial, policy);
    // Each pass either returns or adds one target, so the loop ends after three Escapes at most.
    while (static_cast<int>(s.escapeTargets.size()) < maxEscapes) {
        // Each pass acts on what the screen shows now, not on an earlier decision.
        auto reading = readScreen(census, pid, runtime);
        auto action = decide(reading, policy);
        if (action.kind == Kind::none || action.kind == Kind::refuseToAct) {
            s.final = std::move(reading);
            s.finalAction = std::move(action);
            return s;
        }
        if (!runtime.postPopupMenuEscape) {
            // No way to send the key: report the screen and the Escape it still calls for, unsettled.
            s.final = std::move(reading);
            s.finalAction = std::move(action);
            return s;
        }
        const bool menu = action.kind == Kind::menuEscapeLoop;
        runtime.postPopupMenuEscape();
        s.escapeTargets.push_back(menu ? "menu" : "dialog");
        // Up to 20 polls of 50 ms give each Escape about one second to take effect, so three take
        // about three seconds besides the reads.
        for (int poll = 0; poll < pollsPerEscape; ++poll) {
            if (sleep) sleep(pollMicros);
            reading = readScreen(census, pid, runtime);
            // A menu that has become unreadable also ends the wait; the next decision then
            // refuses.
            if (menu ? reading.menu != Menu::open : reading.dialog != Dialog::identifiedOurs) break;
        }
        s.final = reading;
    }
    // Reached only when all three Escapes were sent: the last reading is judged once more, so a
    // third Escape that worked still counts as settled.
    s.finalAction = decide(s.final, policy);
    return s;
}

json PostLeafSettlement::evidence() const {
    json body = {{"policy", rawValue(policy)},
                 {"read", initial.evidence()},
                 {"action", decided.text()},
                 {"escapes_sent", escapeTargets.size()},
                 {"escape_targets", escapeTargets},
                 {"final_action", finalAction.text()},
                 {"settled", settled()},
                 {"after", final.evidence()}};
    if (decided.kind == Kind::refuseToAct) body["refusal_reason"] = decided.reason;
    if (finalAction.kind == Kind::refuseToAct) body["final_refusal_reason"] = finalAction.reason;
    return {{"post_leaf_settlement", std::move(body)}};
}

} // namespace corvane
