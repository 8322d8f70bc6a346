// Pressing Logic Pro's menus with a verified outcome: the Window menu's Step Input Keyboard toggle,
// proved by the window appearing or going, and the Edit menu's Undo and Redo, proved by the
// entry's title changing. A menu this code opens is closed again with Escape before it answers.

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Lookup/LookupSupport.hpp"
#include "Corvane/Core/Host/ProcessUtils.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane {

using json = nlohmann::json;
using HonestContract::FailureError;
namespace E = AXLogicProElements;

namespace {

ChannelResult failure(FailureError error, const std::string& hint, const json& extra = json::object()) {
    return ChannelResult::error(HonestContract::encodeFailure(error, hint, extra));
}

// Without a sleep hook this returns at once, so the polls and menu waits below run back to back.
void pause(const E::Runtime& runtime, double seconds) {
    if (runtime.sleep) runtime.sleep(seconds);
}

void postEscape(const E::Runtime& runtime) {
    if (runtime.postPopupMenuEscape) runtime.postPopupMenuEscape();
}

// Answers nothing when there is no pid or no way to reach the application element, which callers
// treat the same as a menu that was not found.
std::optional<AXElement> menuBar(const E::Runtime& runtime) {
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid || !runtime.ax.axApp) return std::nullopt;
    return AXHelpers::readElementAttribute(runtime.ax.axApp(*pid), "AXMenuBar", runtime.ax);
}

std::optional<AXElement> menuBarItem(const E::Runtime& runtime, const AXLocalePolicy::LabelSet& title) {
    auto bar = menuBar(runtime);
    if (!bar) return std::nullopt;
    return AXLocalePolicy::findChildTitled(*bar, title, runtime.ax);
}

// A failed read of the children answers false, just like a closed menu, so a caller cannot tell
// the two apart.
bool hasOpenMenu(const AXElement& item, const AXHelpers::Runtime& ax) {
    auto children = AXHelpers::readChildrenResult(item, ax);
    if (!children) return false;
    for (const auto& child : *children)
        if (AXHelpers::readStringAttribute(child, "AXRole", ax) == "AXMenu") return true;
    return false;
}

// Whether the Step Input Keyboard window is open: nothing when the window list, or a window's
// title, cannot be read (a failed read is not an empty list).
std::optional<bool> stepInputWindowOpen(const E::Runtime& runtime) {
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid || !runtime.ax.axApp) return std::nullopt;
    // Two layers are tested: the read itself failing, and a read that returned no list. An empty
    // list passes both and leads to false, meaning not open.
    auto windows = AXHelpers::readElementsAttributeResult(runtime.ax.axApp(*pid), "AXWindows", runtime.ax);
    if (!windows || !*windows) return std::nullopt;
    const auto& label = AXLocalePolicy::stepInputKeyboardWindowTitle();
    for (const auto& window : **windows) {
        auto title = AXHelpers::readStringAttributeResult(window, "AXTitle", runtime.ax);
        if (!title) {
            // A window that simply has no title cannot be the one sought and is skipped. Any other
            // title error makes the whole answer unknown, because that window might have been it.
            // An earlier match has already returned true by then.
            if (title.error().isNothingThere()) continue;
            return std::nullopt;
        }
        if (label.matches(*title, AXLocalePolicy::MatchMode::contains)) return true;
    }
    return false;
}

const char* entryName(bool redo) { return redo ? "Redo" : "Undo"; }

} // namespace

// ---- Step Input Keyboard ----

ChannelResult AccessibilityChannel::toggleStepInput(const E::Runtime& runtime) {
    // The item is found, checked for being enabled, and pressed once at most. The window state is
    // read before the press and polled afterwards, and a difference between the two is the only
    // proof accepted.
    const std::string operation = "edit.toggle_step_input";
    const std::string notFound = "Window > Step Input Keyboard was not found.";
    const auto& path = AXLocalePolicy::stepInputKeyboardMenuPath();
    auto windowItem = menuBarItem(runtime, path.bar);
    if (!windowItem) return failure(FailureError::elementNotFound, notFound);
    std::optional<AXElement> item;
    // The search goes down 5 levels and takes the first item whose title or description matches,
    // so an item labelled only through its description is found too.
    for (const auto& candidate : LookupSupport::descendantsByRole(*windowItem, std::string("AXMenuItem"), 5, runtime.ax)) {
        if (path.item.matches(AXHelpers::readStringAttribute(candidate, "AXTitle", runtime.ax), path.itemMode) ||
            path.item.matches(AXHelpers::readStringAttribute(candidate, "AXDescription", runtime.ax), path.itemMode)) {
            item = candidate;
            break;
        }
    }
    if (!item) return failure(FailureError::elementNotFound, notFound);
    // A missing AXEnabled counts as enabled.
    const auto enabledFlag = AXHelpers::readBoolAttribute(*item, "AXEnabled", runtime.ax);
    // The number is read only when the flag could not be read as a Boolean. A flag of false or a
    // number of 0.0 refuses. If both are empty, neither comparison holds and the item counts as
    // enabled.
    const auto enabledNumber =
        enabledFlag ? std::nullopt : AXHelpers::readNumberAttribute(*item, "AXEnabled", runtime.ax);
    if (enabledFlag == false || enabledNumber == 0.0)
        return failure(FailureError::elementNotFound, "Window > Step Input Keyboard is disabled.");

    // Without a reading before the press no flip could be proved: nothing is pressed.
    const auto previous = stepInputWindowOpen(runtime);
    if (!previous)
        return failure(FailureError::readbackUnavailable,
                       "Logic's window list could not be read, so whether the Step Input Keyboard is open is "
                       "unknown; nothing was pressed.",
                       {{"operation", operation}, {"write_attempted", false}, {"safe_to_retry", true}});
    const bool previousOpen = *previous;

    // A missing action hook is reported in the same way as a press that failed.
    if (!runtime.ax.performAction || !runtime.ax.performAction(*item, "AXPress"))
        return failure(FailureError::axWriteFailed, "AXPress failed on Window > Step Input Keyboard.");

    bool anyReadFailed = false;
    // The first look comes at once and the other 19 each follow a pause of 0.05 s, so the pauses
    // add up to 0.95 s, plus the time the reads take.
    for (int poll = 0; poll < 20; ++poll) {
        if (poll > 0) pause(runtime, 0.05);
        auto open = stepInputWindowOpen(runtime);
        // One failed read does not end the polling, since a later one can still prove the flip. It
        // is remembered because it decides which answer is given if no flip is seen.
        if (!open) {
            anyReadFailed = true;
            continue;
        }
        // A change in either direction is proof: closed to open, or open to closed.
        if (*open != previousOpen)
            return ChannelResult::success(HonestContract::encodeVerified({{"operation", operation},
                                                                          {"previous_open", previousOpen},
                                                                          {"observed_open", *open},
                                                                          {"via", "window-menu"}}));
    }
    pause(runtime, 0.05);
    // Both endings below share these fields. No poll saw another state, so observed_open repeats
    // the reading from before the press. A retry is marked unsafe because the item is a toggle: if
    // the first press did land, a second would reverse it.
    const json landed = {{"operation", operation},          {"previous_open", previousOpen},
                         {"observed_open", previousOpen},   {"write_attempted", true},
                         {"safe_to_retry", false},          {"fallback_unsafe", true}};
    // A single failed read among the 20 is enough to choose this answer over the mismatch, because
    // the flip may have been hidden at that moment.
    if (anyReadFailed) {
        // The press may have landed while the reads failed: not a mismatch, and not to be repeated.
        json fields = landed;
        fields["window_list_readable"] = false;
        return ChannelResult::success(
            HonestContract::encodeUnverified(HonestContract::UnverifiedReason::Case::readbackUnavailable, fields));
    }
    return failure(FailureError::readbackMismatch,
                   "Step Input Keyboard window state did not change after the menu action. The item was pressed and "
                   "may have landed with the window list lagging, so no other channel may press it: read Logic's "
                   "windows before retrying.",
                   landed);
}

// ---- Edit menu ----

void AccessibilityChannel::bringLogicProToFront() {
    // The activation also asks System Events to make Logic Pro's process frontmost.
    ProcessUtils::activateLogicPro();
}

// Presses twice at most, and each press happens only after the menu was not seen open, so a menu
// that is already showing is not pressed. The second attempt waits longer, 0.45 s against 0.2 s,
// before the final look.
bool AccessibilityChannel::openMenuBarItemMenu(const AXElement& item, const E::Runtime& runtime) {
    const auto& ax = runtime.ax;
    if (!hasOpenMenu(item, ax) && ax.performAction) ax.performAction(item, "AXPress");
    pause(runtime, 0.2);
    if (hasOpenMenu(item, ax)) return true;
    if (ax.performAction) ax.performAction(item, "AXPress");
    pause(runtime, 0.45);
    return hasOpenMenu(item, ax);
}

// The entry is recognised by its shortcut and not by its title, because the title changes with the
// last edit, which is the very thing the caller compares. The menu must already be open. Menus
// whose children cannot be read are passed over.
std::optional<AXElement> AccessibilityChannel::findUndoRedoEntry(const AXElement& editItem, bool redo,
                                                                 const E::Runtime& runtime) {
    const auto& ax = runtime.ax;
    auto menus = AXHelpers::readChildrenResult(editItem, ax);
    if (!menus) return std::nullopt;
    for (const auto& menu : *menus) {
        auto items = AXHelpers::readChildrenResult(menu, ax);
        if (!items) continue;
        for (const auto& item : *items) {
            auto character = AXHelpers::readStringAttribute(item, "AXMenuItemCmdChar", ax);
            if (!character || (*character != "Z" && *character != "z"))
                continue;
            auto modifiers = AXHelpers::readNumberAttribute(item, "AXMenuItemCmdModifiers", ax);
            // In the accessibility modifier mask 0 means Command alone and 1 adds Shift, so
            // Command-Z is Undo and Shift-Command-Z is Redo. The match is exact: a value of 2,
            // Option with Command, fits neither. An entry with no readable modifiers is never
            // chosen.
            if (modifiers && static_cast<std::int64_t>(*modifiers) == (redo ? 1 : 0)) return item;
        }
    }
    return std::nullopt;
}

// Opens the menu, copies out the title and enabled state, and closes it again. The entry element
// is not handed back, so a caller that wants to press it has to open the menu and find it anew.
std::optional<AccessibilityChannel::UndoRedoEntryReading>
AccessibilityChannel::readUndoRedoEntry(const E::Runtime& runtime, const AXLocalePolicy::LabelSet& menuTitle, bool redo,
                                        const BringToFront& bringToFront) {
    if (bringToFront) bringToFront();
    auto edit = menuBarItem(runtime, menuTitle);
    if (!edit) return std::nullopt;
    if (!openMenuBarItemMenu(*edit, runtime)) return std::nullopt;
    auto entry = findUndoRedoEntry(*edit, redo, runtime);
    // The menu is open by now, so this early exit has to close it as well.
    if (!entry) {
        postEscape(runtime);
        return std::nullopt;
    }
    UndoRedoEntryReading reading;
    reading.title = AXHelpers::readStringAttribute(*entry, "AXTitle", runtime.ax).value_or("");
    // A missing enabled flag counts as enabled, so only an explicit false makes the caller report
    // that there is nothing to undo or redo.
    reading.enabled = AXHelpers::readBoolAttribute(*entry, "AXEnabled", runtime.ax).value_or(true);
    postEscape(runtime);
    // Gives the menu time to close before the caller opens it again or carries on.
    pause(runtime, 0.12);
    return reading;
}

// The Edit menu is opened three times: to read the entry, to press it, and to read it again. Logic
// Pro is brought to the front before each, if the caller supplied a way to do so. Failures before
// the press say that no write was attempted; from the press onward the answer is verified or
// unverified, never a failure.
ChannelResult AccessibilityChannel::undoRedoThroughEditMenu(bool redo, const E::Runtime& runtime,
                                                            const BringToFront& bringToFront) {
    const std::string operation = redo ? "edit.redo" : "edit.undo";
    const std::string name = entryName(redo);
    const auto& editTitle = AXLocalePolicy::editMenuTitle();
    auto before = readUndoRedoEntry(runtime, editTitle, redo, bringToFront);
    if (!before)
        return failure(FailureError::elementNotFound, "Logic's Edit menu did not offer a readable " + name + " entry",
                       {{"operation", operation}, {"write_attempted", false}});
    if (!before->enabled)
        return failure(FailureError::elementNotFound,
                       redo ? "there is nothing to redo: Logic's Edit menu entry is disabled"
                            : "there is nothing to undo: Logic's Edit menu entry is disabled",
                       {{"operation", operation}, {"entry_before", before->title}, {"write_attempted", false}});

    // The first reading closed the menu, so it is opened again and the entry is looked up afresh.
    if (bringToFront) bringToFront();
    auto edit = menuBarItem(runtime, editTitle);
    if (!edit || !openMenuBarItemMenu(*edit, runtime))
        return failure(FailureError::axWriteFailed, "Logic's Edit menu would not open",
                       {{"operation", operation}, {"write_attempted", false}});
    auto entry = findUndoRedoEntry(*edit, redo, runtime);
    if (!entry) {
        postEscape(runtime);
        return failure(FailureError::elementNotFound,
                       "the " + name + " entry vanished between reading it and pressing it",
                       {{"operation", operation}, {"write_attempted", false}});
    }
    // A press reported as failed does not end the operation. The report goes into the evidence,
    // and the entry's title decides the outcome.
    const bool pressReported = runtime.ax.performAction && runtime.ax.performAction(*entry, "AXPress");
    // The edit has to take effect and the menu title has to be updated before the second reading,
    // or the old title could be read again.
    pause(runtime, 0.7);
    auto after = readUndoRedoEntry(runtime, editTitle, redo, bringToFront);
    // When the second reading failed, entry_after is an empty string, and the readback-unavailable
    // reason below tells that case apart.
    json evidence = {{"operation", operation},
                     {"entry_before", before->title},
                     {"entry_after", after ? after->title : std::string()},
                     {"write_attempted", true},
                     {"press_reported", pressReported},
                     {"verify_source", "ax_edit_menu_entry"}};
    using Reason = HonestContract::UnverifiedReason::Case;
    if (!after) return ChannelResult::success(HonestContract::encodeUnverified(Reason::readbackUnavailable, evidence));
    // For example, "Undo Move" before and "Undo Cut" after shows that the stack moved on by an
    // edit.
    if (after->title != before->title) return ChannelResult::success(HonestContract::encodeVerified(evidence));
    // Two equal edits in a row cause this: undoing the second of two moves leaves "Undo Move" in
    // the menu, exactly as a press that did nothing would.
    evidence["reason_detail"] = "the Edit menu names the same entry before and after, so this surface cannot separate "
                                "a stack that moved from one that did not";
    return ChannelResult::success(HonestContract::encodeUnverified(Reason::noopUnobservable, evidence));
}

} // namespace corvane
