// The Marker List's own Edit menu as the one delete route: the Edit menu button found and shown,
// its exact Delete entry found and proven enabled, the bound row proven the sole selection, the
// entry picked, and the menu left closed (or reported not confirmed closed).

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Accessibility/Markers/MarkerOperations.hpp"

#include <algorithm>

namespace corvane {

using Status = AXHelpers::AXStatusError;
using Route = AccessibilityChannel::MarkerDeleteRouteOutcome;

namespace {

// Handed to the sleep function between menu polls. A loop that uses up its six polls pauses six
// times, 1500000 in total, before it gives up.
constexpr std::uint32_t kRoutePause = 250000;

// An empty sleep function is accepted: the polls then run back to back, with the same limits on
// their number.
void pause(const AccessibilityChannel::SleepMicrosFunction& sleep) {
    if (sleep) sleep(kRoutePause);
}

// Untrimmed text equal to a form, ignoring case: a prefix or a containment never matches.
bool exactLabel(const std::optional<std::string>& text, const AXLocalePolicy::LabelSet& labels) {
    // Missing and empty text is turned away before the comparison, so an unlabelled element cannot
    // match, whatever forms the label set holds.
    if (!text || text->empty()) return false;
    for (const auto& form : labels.allLabels())
        if (TextRules::equalsIgnoringCase(*text, form)) return true;
    return false;
}

// Keeps the first failure and drops later ones, so the status that reaches a refusal is the
// earliest one met in the search.
void remember(std::optional<Status>& slot, const Status& status) {
    if (!slot) slot = status;
}

// The reader that returns a result is preferred because its error can be passed on. With neither
// reader set, the answer is a successful empty list, which callers treat as "action not
// advertised" and not as a failed read.
AXHelpers::Result<std::vector<std::string>> actionNames(const AXElement& element, const AXHelpers::Runtime& ax) {
    if (ax.actionNamesResult) return ax.actionNamesResult(element);
    if (ax.actionNames) return ax.actionNames(element);
    return std::vector<std::string>{};
}

// The outcome of the action is not looked at. Callers judge the effect by reading the interface
// again, so each use that matters is followed by a poll or a read-back.
void perform(const AXElement& element, const char* action, const AXHelpers::Runtime& ax) {
    if (ax.performAction) ax.performAction(element, action);
}

// One poll of a button's children: its AXMenu child, none, or a read that resets the count.
struct MenuPoll {
    std::optional<AXElement> menu;
    // Means the poll could not tell whether a menu is there. It can be set together with `menu`,
    // when one child's role fails and a later child is the menu, so callers test `menu` first.
    bool failed = false;
    std::optional<Status> status;
};

// With `toleratesMissing`, a "nothing there" answer for the children counts as a clean poll
// without a menu; otherwise it counts as a failed one. The tolerance covers the child list alone,
// not the roles read below.
MenuPoll pollMenu(const AXElement& button, bool toleratesMissing, const AXHelpers::Runtime& ax) {
    MenuPoll poll;
    auto kids = AXHelpers::readChildrenResult(button, ax);
    if (!kids) {
        if (!(toleratesMissing && kids.error().isNothingThere())) {
            poll.failed = true;
            poll.status = kids.error();
        }
        return poll;
    }
    for (const auto& child : *kids) {
        auto role = AXHelpers::readStringAttributeResult(child, "AXRole", ax);
        if (!role) {
            // The unread child might be the menu, so the poll cannot count as clean. The scan
            // still goes on, since a later child may prove to be the menu.
            poll.failed = true;
            if (!poll.status) poll.status = role.error();
            continue;
        }
        if (*role == std::optional<std::string>("AXMenu")) {
            poll.menu = child;
            return poll;
        }
    }
    return poll;
}

struct CancelOutcome {
    bool closed = false;
    // Set when the six polls settled nothing and the button itself was considered for AXCancel. It
    // stays empty when the menu was cancelled directly or two clean polls showed none.
    std::optional<Route::CancelActionState> state;
    std::optional<Status> status;
};

// Used when AXShowMenu was issued but no poll found the menu, which may still turn up late. It
// polls again and cancels the menu itself if it appears. Two clean polls in a row count as closed,
// and if neither happens the button's own AXCancel is the last resort.
CancelOutcome cancelEditMenu(const AXElement& button, const AXHelpers::Runtime& ax,
                             const AccessibilityChannel::SleepMicrosFunction& sleep) {
    int without = 0;
    for (int poll = 0; poll < 6; ++poll) {
        auto seen = pollMenu(button, true, ax);
        if (seen.menu) {
            perform(*seen.menu, "AXCancel", ax);
            return {AccessibilityChannel::confirmEditMenuClosed(button, true, ax, sleep), std::nullopt, std::nullopt};
        }
        // The two clean polls must be consecutive. Clean, failed, clean, clean returns closed on
        // the fourth poll, because the failed one sets the count back to zero.
        if (seen.failed) without = 0;
        else if (++without == 2) return {true, std::nullopt, std::nullopt};
        pause(sleep);
    }
    auto names = actionNames(button, ax);
    if (!names) return {false, Route::CancelActionState::unreadable, names.error()};
    // AXCancel goes to the button only if the button lists it. Otherwise nothing is issued and the
    // menu is reported as not closed.
    if (std::find(names->begin(), names->end(), "AXCancel") == names->end())
        return {false, Route::CancelActionState::notAdvertised, std::nullopt};
    perform(button, "AXCancel", ax);
    return {AccessibilityChannel::confirmEditMenuClosed(button, false, ax, sleep),
            Route::CancelActionState::advertisedAndIssued, std::nullopt};
}

// `closed` is more than a detail: deleteMarker turns it into `safe_to_retry`, so pass true only
// when no menu was opened or its closing was confirmed.
Route refused(Route::RouteState state, std::optional<Status> status, bool closed,
              std::optional<Route::CancelActionState> cancel = std::nullopt) {
    Route r;
    r.kind = Route::Kind::refused;
    r.state = state;
    r.status = status;
    r.menuClosed = closed;
    r.cancelAction = cancel;
    return r;
}

} // namespace

// These strings go into the evidence as `edit_menu_route_state`, so changing one changes what
// callers receive. The switch has no default, which lets a compiler warn when a new state lacks a
// text.
const char* Route::text(RouteState state) {
    switch (state) {
    case RouteState::menuAbsent: return "menu_absent";
    case RouteState::menuUnreadable: return "menu_unreadable";
    case RouteState::exactDeleteEntryMissingOrDisabled: return "exact_delete_entry_missing_or_disabled";
    case RouteState::targetSelectionChangedBeforePick: return "target_selection_changed_before_pick";
    case RouteState::targetSelectionUnreadableBeforePick: return "target_selection_unreadable_before_pick";
    }
    return "";
}

// Written to the evidence as `menu_cancel_action_state`, and only for a refusal whose menu was not
// confirmed closed.
const char* Route::text(CancelActionState state) {
    switch (state) {
    case CancelActionState::advertisedAndIssued: return "advertised_and_issued";
    case CancelActionState::notAdvertised: return "not_advertised";
    case CancelActionState::unreadable: return "unreadable";
    }
    return "";
}

// A second selected row makes the answer false even when the wanted row is among them. A selection
// attribute without a value is read as an empty list, so it gives false and not an error.
std::expected<bool, Status> AccessibilityChannel::isSoleSelectedMarkerListRow(const AXElement& row, const AXElement& table,
                                                                               const AXHelpers::Runtime& ax) {
    auto selected = AXHelpers::readElementsAttributeResult(table, "AXSelectedRows", ax);
    if (!selected) return std::unexpected(selected.error());
    const auto list = selected->value_or(std::vector<AXElement>{});
    return list.size() == 1 && list.front() == row;
}

// Walks the window breadth first, so buttons nearer the window come earlier in the list. A read
// failure is returned beside the buttons found, not instead of them, and the caller decides
// whether it matters.
std::pair<std::vector<AXElement>, std::optional<Status>>
AccessibilityChannel::collectMarkerListButtons(const AXElement& window, const AXHelpers::Runtime& ax) {
    std::vector<AXElement> found;
    std::optional<Status> failure;
    std::vector<AXElement> level{window};
    // Bounds the walk at twelve levels of children, so a very deep or cyclic tree cannot keep it
    // going for ever.
    for (int depth = 0; depth < 12 && !level.empty(); ++depth) {
        std::vector<AXElement> next;
        for (const auto& element : level) {
            auto kids = AXHelpers::readChildrenResult(element, ax);
            if (!kids) {
                if (!kids.error().isNothingThere()) remember(failure, kids.error());
                continue;
            }
            for (const auto& child : *kids) {
                auto role = AXHelpers::readStringAttributeResult(child, "AXRole", ax);
                if (!role) {
                    if (!role.error().isNothingThere()) remember(failure, role.error());
                } else if (*role == std::optional<std::string>("AXMenuButton") ||
                           *role == std::optional<std::string>("AXButton")) {
                    found.push_back(child);
                }
                // Queued even when the child is itself a button or its role could not be read, so
                // that buttons below it are still reached.
                next.push_back(child);
            }
        }
        level = std::move(next);
    }
    return {found, failure};
}

// Three answers are kept apart: the entry, no such entry, and an error. A match wins even if an
// earlier child could not be read.
std::expected<std::optional<AXElement>, Status> AccessibilityChannel::findExactDeleteMenuItem(const AXElement& menu,
                                                                                              const AXHelpers::Runtime& ax) {
    auto kids = AXHelpers::readChildrenResult(menu, ax);
    if (!kids) return std::unexpected(kids.error());
    std::optional<Status> failure;
    const auto& labels = AXLocalePolicy::markerListDeleteMenuItem();
    for (const auto& child : *kids) {
        auto role = AXHelpers::readStringAttributeResult(child, "AXRole", ax);
        if (!role) {
            if (!role.error().isNothingThere()) remember(failure, role.error());
            continue;
        }
        if (*role != std::optional<std::string>("AXMenuItem")) continue;
        auto title = AXHelpers::readStringAttributeResult(child, "AXTitle", ax);
        // A title that is simply not there lets the description decide. Another title error skips
        // the child and is remembered.
        if (!title && !title.error().isNothingThere()) {
            remember(failure, title.error());
            continue;
        }
        if (title && exactLabel(*title, labels)) return std::optional<AXElement>(child);
        auto description = AXHelpers::readStringAttributeResult(child, "AXDescription", ax);
        if (!description) {
            if (!description.error().isNothingThere()) remember(failure, description.error());
            continue;
        }
        if (exactLabel(*description, labels)) return std::optional<AXElement>(child);
    }
    // An entry that could not be read might have been Delete, so a search without a match reports
    // the failure and does not claim that the entry is missing.
    if (failure) return std::unexpected(*failure);
    return std::optional<AXElement>{};
}

// A menu seen in any poll gives false at once, without waiting for it to go. Otherwise two clean
// polls in a row are needed. When `strict` is set, a "nothing there" answer for the button's
// children counts as a failed poll and resets the count.
bool AccessibilityChannel::confirmEditMenuClosed(const AXElement& button, bool strict, const AXHelpers::Runtime& ax,
                                                 const SleepMicrosFunction& sleep) {
    int without = 0;
    for (int poll = 0; poll < 6; ++poll) {
        auto seen = pollMenu(button, !strict, ax);
        if (seen.menu) return false;
        if (seen.failed) without = 0;
        else if (++without == 2) return true;
        pause(sleep);
    }
    return false;
}

AccessibilityChannel::MarkerDeleteRouteOutcome AccessibilityChannel::pickMarkerListDelete(
    const AXElement& window, const AXElement& row, const AXElement& table, const AXHelpers::Runtime& ax,
    const SleepMicrosFunction& sleep) {
    using State = Route::RouteState;
    // 1-2: the Edit menu button, labelled Edit and advertising AXShowMenu.
    auto [candidates, failure] = collectMarkerListButtons(window, ax);
    const auto& editLabels = AXLocalePolicy::markerListEditMenuButton();
    std::optional<AXElement> button;
    for (const auto& candidate : candidates) {
        bool matched = false;
        auto title = AXHelpers::readStringAttributeResult(candidate, "AXTitle", ax);
        if (!title && !title.error().isNothingThere()) {
            remember(failure, title.error());
            continue;
        }
        // A matching title settles it. An absent, empty or different title leaves the decision to
        // the description.
        if (title && *title && !(*title)->empty() && exactLabel(*title, editLabels)) {
            matched = true;
        } else {
            auto description = AXHelpers::readStringAttributeResult(candidate, "AXDescription", ax);
            if (!description && !description.error().isNothingThere()) {
                remember(failure, description.error());
                continue;
            }
            matched = description && exactLabel(*description, editLabels);
        }
        if (!matched) continue;
        auto names = actionNames(candidate, ax);
        if (!names) {
            remember(failure, names.error());
            continue;
        }
        // A button with the right label but no AXShowMenu is passed over and the search goes on,
        // since a later candidate may offer it.
        if (std::find(names->begin(), names->end(), "AXShowMenu") == names->end()) continue;
        button = candidate;
        break;
    }
    // Nothing has been opened yet, so the menu is reported closed. A remembered failure turns
    // "absent" into "unreadable", because the button may be among the elements that could not be
    // read.
    if (!button) return refused(failure ? State::menuUnreadable : State::menuAbsent, failure, true);

    // 3: the menu shown.
    perform(*button, "AXShowMenu", ax);
    std::optional<AXElement> menu;
    std::optional<Status> remembered;
    int without = 0;
    for (int poll = 0; poll < 6 && !menu; ++poll) {
        auto seen = pollMenu(*button, true, ax);
        if (seen.menu) {
            menu = seen.menu;
            break;
        }
        if (seen.failed) {
            if (seen.status) remember(remembered, *seen.status);
            without = 0;
        } else if (++without == 2) {
            // AXShowMenu has been issued by now, so the menu is not claimed to be closed, and
            // deleteMarker reports the call as not safe to retry.
            return refused(State::menuAbsent, std::nullopt, false);
        }
        pause(sleep);
    }
    // Reached when six polls gave neither a menu nor two clean polls in a row. A status from those
    // polls takes precedence over one from the cancel attempt.
    if (!menu) {
        auto cancel = cancelEditMenu(*button, ax, sleep);
        return refused(State::menuUnreadable, remembered ? remembered : cancel.status, cancel.closed, cancel.state);
    }
    // Refusals once the menu is open close it first.
    auto refuseOpen = [&](State state, std::optional<Status> status) {
        perform(*menu, "AXCancel", ax);
        return refused(state, status, confirmEditMenuClosed(*button, true, ax, sleep));
    };
    // 4-5: the exact, enabled Delete entry.
    auto entry = findExactDeleteMenuItem(*menu, ax);
    if (!entry) return refuseOpen(State::menuUnreadable, entry.error());
    if (!*entry) return refuseOpen(State::exactDeleteEntryMissingOrDisabled, std::nullopt);
    auto enabled = AXHelpers::readBoolAttributeResult(**entry, "AXEnabled", ax);
    if (!enabled) return refuseOpen(State::menuUnreadable, enabled.error());
    // An AXEnabled attribute without a value is treated like false: only an explicit true lets the
    // pick go ahead.
    if (*enabled != std::optional<bool>(true)) return refuseOpen(State::exactDeleteEntryMissingOrDisabled, std::nullopt);
    // 6: the bound row is still the sole selection.
    auto sole = isSoleSelectedMarkerListRow(row, table, ax);
    // This check comes last before the pick to keep the time in which the selection could change
    // short. An unreadable selection and a changed one get separate states because the caller
    // reports them with different error codes.
    if (!sole) return refuseOpen(State::targetSelectionUnreadableBeforePick, sole.error());
    if (!*sole) return refuseOpen(State::targetSelectionChangedBeforePick, std::nullopt);
    // 7: the pick.
    perform(**entry, "AXPick", ax);
    bool closed = confirmEditMenuClosed(*button, true, ax, sleep);
    // The pick has been issued, so a menu that seems open gets one AXCancel and a second check.
    // The outcome stays `picked` either way; a failed close is reported through
    // `closeUnconfirmed`.
    if (!closed) {
        perform(*menu, "AXCancel", ax);
        closed = confirmEditMenuClosed(*button, true, ax, sleep);
    }
    Route picked;
    picked.kind = Route::Kind::picked;
    picked.closeUnconfirmed = !closed;
    return picked;
}

} // namespace corvane
