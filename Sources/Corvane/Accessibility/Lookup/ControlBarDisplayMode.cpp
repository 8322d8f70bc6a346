/*
 * Drives the control bar's display mode pop-up through accessibility actions, switching it to
 * beats and later putting the recorded mode back. Both directions open the menu, read its items,
 * press one by title, and then check what the pop-up shows. The lease made during the switch
 * carries all that the restore needs, since nothing is kept here between calls. Unavailable means
 * the attempt ended with no menu left open by it, while unsettled means the menu, the window, the
 * project or the mode could not be confirmed.
 */
#include "Corvane/Accessibility/Lookup/ControlBarDisplayMode.hpp"

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Transport.hpp"
#include "Corvane/Accessibility/Lookup/LookupSupport.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

namespace corvane::ControlBarDisplayMode {

using LookupSupport::isMissing;

namespace {

bool matchesDisplayMode(const std::optional<std::string>& text) {
    return text && !text->empty() && LookupSupport::equalsAnyForm(*text, AXLocalePolicy::controlBarDisplayModePopupLabel());
}

bool isBeats(const std::optional<std::string>& text) {
    return AXLocalePolicy::displayModeBeatsMenuItem().matches(text, AXLocalePolicy::MatchMode::exact);
}

// Polls `ready` until it holds or the deadline passes; one more read decides after the deadline.
template <class Ready>
bool pollUntil(double seconds, const Timing& timing, Ready ready) {
    // With instant reads and exact sleeps, a wait of 0.12 s reads at 0, 0.05 and 0.10, sleeps the
    // remaining 0.02, then takes the deciding read at 0.12. A condition that fails is read at
    // least twice, even for a wait of zero, so it must tolerate being repeated.
    double deadline = timing.now() + seconds;
    while (true) {
        if (ready()) return true;
        double left = deadline - timing.now();
        if (left <= 0) break;
        timing.sleep(std::min(left, 0.05));
        // Leaving here goes straight to the deciding read; going round again would read twice in a
        // row once the time is up.
        if (!(timing.now() < deadline)) break;
    }
    return ready();
}

// Prefers the reader that can report an error, so that a failed read stays distinct from an
// element with no actions. With the plain reader `failed` stays false, and with neither reader the
// list is empty, which callers treat as the action not being offered.
std::vector<std::string> actionNamesOf(const AXElement& element, const AXHelpers::Runtime& ax, bool& failed) {
    failed = false;
    if (ax.actionNamesResult) {
        auto names = ax.actionNamesResult(element);
        if (!names) {
            failed = true;
            return {};
        }
        return *names;
    }
    return ax.actionNames ? ax.actionNames(element) : std::vector<std::string>{};
}

bool offers(const std::vector<std::string>& names, std::string_view action) {
    return std::find(names.begin(), names.end(), action) != names.end();
}

}  // namespace

// Only differences between readings mean anything, because the steady clock's epoch is arbitrary.
// Changes to the wall clock do not move a deadline.
Timing Timing::live() {
    return {[] {
                return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
            },
            [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }};
}

// Returns a pop-up only when exactly one in the bar matches by title or description. A candidate
// that cannot be judged ends the search with nothing, since it might be a second match.
std::optional<AXElement> findDisplayModePopup(const AXElement& window, const AXHelpers::Runtime& ax) {
    auto bar = AXLogicProElements::getControlBar(window, ax);
    if (!bar) return std::nullopt;
    std::vector<AXElement> popups;
    auto walk = AXHelpers::collectDescendantsWithStatus(*bar, {"AXPopUpButton", std::nullopt, std::nullopt}, 8, ax, true,
                                                        [] { return true; }, {}, {}, popups);
    if (!walk) return std::nullopt;
    std::vector<AXElement> matches;
    for (const auto& candidate : popups) {
        auto title = AXHelpers::readStringAttributeResult(candidate, "AXTitle", ax);
        // An unreadable title is not final yet, because the description may still identify this
        // pop-up. A title that is merely missing counts as no match, not as a failure.
        bool titleUnreadable = !title && !isMissing(title.error());
        if (title && matchesDisplayMode(*title)) {
            matches.push_back(candidate);
            continue;
        }
        auto description = AXHelpers::readStringAttributeResult(candidate, "AXDescription", ax);
        if (!description && !isMissing(description.error())) return std::nullopt;
        if (description && matchesDisplayMode(*description)) {
            matches.push_back(candidate);
            continue;
        }
        // Neither text matched, but the title was never seen, so this candidate cannot be ruled
        // out.
        if (titleUnreadable) return std::nullopt;
    }
    if (matches.size() != 1) return std::nullopt;
    return matches.front();
}

// The window can come back without a pop-up, which lets proveLease tell a changed window from a
// changed pop-up when this serves as its relocation.
std::pair<std::optional<AXElement>, std::optional<AXElement>> locateWindowAndPopup(
    const AXLogicProElements::Runtime& runtime) {
    auto window = AXLogicProElements::findMainWindow(runtime);
    if (!window) return {std::nullopt, std::nullopt};
    return {window, findDisplayModePopup(*window, runtime.ax)};
}

// Blank text counts as no document, but the text is returned untrimmed, so later comparisons with
// the lease are exact.
std::optional<std::string> readDocument(const AXElement& window, const AXHelpers::Runtime& ax) {
    auto v = AXHelpers::readAttributeResult(window, "AXDocument", ax);
    if (!v || !*v) return std::nullopt;
    auto text = (*v)->string();
    if (!text || TextRules::trim(*text).empty()) return std::nullopt;
    return text;
}

// An empty list means the pop-up was read and has no menu open, while nothing means the state is
// unknown. One child with an unreadable role makes the whole answer unknown, as that child could
// be the menu.
std::optional<std::vector<AXElement>> menuChildren(const AXElement& popup, const AXHelpers::Runtime& ax) {
    auto kids = LookupSupport::childrenPreferringClosure(popup, ax);
    if (!kids) return std::nullopt;
    std::vector<AXElement> menus;
    for (const auto& child : *kids) {
        auto role = AXHelpers::readStringAttributeResult(child, "AXRole", ax);
        if (!role || !*role) return std::nullopt;
        if (**role == "AXMenu") menus.push_back(child);
    }
    return menus;
}

// Waits up to two seconds for exactly one menu. Unreadable children or several menus keep the wait
// going and end as nothing.
std::optional<AXElement> waitForMenu(const AXElement& popup, const AXHelpers::Runtime& ax, const Timing& timing) {
    std::optional<AXElement> menu;
    pollUntil(2.0, timing, [&] {
        auto menus = menuChildren(popup, ax);
        if (menus && menus->size() == 1) {
            menu = menus->front();
            return true;
        }
        return false;
    });
    return menu;
}

// An unreadable child list does not count as closed, so true always rests on a successful read
// that found no menu.
bool waitForMenuClosed(const AXElement& popup, const AXHelpers::Runtime& ax, const Timing& timing) {
    return pollUntil(0.75, timing, [&] {
        auto menus = menuChildren(popup, ax);
        return menus && menus->empty();
    });
}

// True only once the menu has been seen to go. The cancel action is sent only if the menu lists
// it, and a refused action returns at once without waiting.
bool closeMenu(const AXElement& menu, const AXElement& popup, const AXHelpers::Runtime& ax, const Timing& timing) {
    bool failed = false;
    auto names = actionNamesOf(menu, ax, failed);
    if (failed || !offers(names, "AXCancel")) return false;
    if (!ax.performAction(menu, "AXCancel")) return false;
    return waitForMenuClosed(popup, ax, timing);
}

// On observed, the menu is left open and the caller must close it. On unavailable, the menu was
// last seen closed. On unsettled, it may still be open or its state could not be read.
MenuAcquisition acquireMenu(const AXElement& popup, const AXHelpers::Runtime& ax, const Timing& timing) {
    using Kind = MenuAcquisition::Kind;
    auto baseline = menuChildren(popup, ax);
    if (!baseline) return {Kind::unsettled, std::nullopt, "display_mode_menu_baseline_unreadable"};
    // A menu that is already open was not opened by this call, so it is left alone. Going on would
    // also let waitForMenu accept it as the result of the action below.
    if (!baseline->empty()) return {Kind::unsettled, std::nullopt, "display_mode_menu_already_open"};
    // The result is not acted on until after the wait, because a menu can appear even when the
    // action reports failure, and it must then be closed.
    bool shown = ax.performAction(popup, "AXShowMenu");
    auto menu = waitForMenu(popup, ax, timing);
    if (!menu) {
        // Running out of time does not prove the menu stayed shut, so one more read separates a
        // menu that never opened from an unknown state.
        auto after = menuChildren(popup, ax);
        if (!after || !after->empty()) return {Kind::unsettled, std::nullopt, "display_mode_menu_state_unverified"};
        return {Kind::unavailable, std::nullopt, "display_mode_menu_not_opened"};
    }
    // The given reason survives only if the menu closes; otherwise the open menu matters more and
    // the outcome becomes unsettled.
    auto closeWith = [&](const char* reason) -> MenuAcquisition {
        if (closeMenu(*menu, popup, ax, timing)) return {Kind::unavailable, std::nullopt, reason};
        return {Kind::unsettled, std::nullopt, "display_mode_menu_not_closed"};
    };
    if (!shown) return closeWith("display_mode_menu_not_opened");
    std::vector<AXElement> itemElements;
    auto walk = AXHelpers::collectDescendantsWithStatus(*menu, {"AXMenuItem", std::nullopt, std::nullopt}, 2, ax, true,
                                                        [] { return true; }, {}, {}, itemElements);
    if (!walk) return closeWith("display_mode_menu_unreadable");
    std::vector<MenuItem> items;
    for (const auto& e : itemElements) {
        auto title = AXHelpers::readAttributeResult(e, "AXTitle", ax);
        auto enabled = AXHelpers::readAttributeResult(e, "AXEnabled", ax);
        auto mark = AXHelpers::readAttributeResult(e, "AXMenuItemMarkChar", ax);
        if (!title || !*title || !(*title)->isString()) return closeWith("display_mode_menu_unreadable");
        if (!enabled || !*enabled || !(*enabled)->isBoolean()) return closeWith("display_mode_menu_unreadable");
        // A missing or null mark means unchecked, as does a blank one: a mark of "✓" gives true
        // and " " gives false. Any other read error, or a mark that is not text, rejects the whole
        // menu, because the selection could no longer be trusted.
        bool checked = false;
        if (!mark) {
            if (!isMissing(mark.error())) return closeWith("display_mode_menu_unreadable");
        } else if (*mark && !(*mark)->isNull()) {
            auto text = (*mark)->string();
            if (!text) return closeWith("display_mode_menu_unreadable");
            checked = !TextRules::trim(*text).empty();
        }
        items.push_back({e, *(*title)->string(), *(*enabled)->boolean(), checked});
    }
    int checkedCount = 0;
    std::optional<std::string> selected;
    for (const auto& item : items) {
        if (item.checked) {
            ++checkedCount;
            selected = item.title;
        }
    }
    // No checked item or two of them leaves the current mode ambiguous. Past this point `selected`
    // always holds a title.
    if (checkedCount != 1) return closeWith("display_mode_menu_selection_unreadable");
    return {Kind::observed, MenuObservation{*menu, std::move(items), selected}, {}};
}

// Returns nothing when the lease still holds, otherwise the reason. The window is compared before
// the project and the project before the pop-up, so the broadest change is the one reported. The
// lease's `original` plays no part.
std::optional<std::string> proveLease(const Lease& lease, const AXElement& window, const AXElement& popup,
                                      const AXHelpers::Runtime& ax, const Relocation& relocation) {
    if (!(window == lease.window)) return "display_mode_window_changed";
    if (AXHelpers::readStringAttribute(window, "AXTitle", ax) != lease.windowTitle) return "display_mode_window_changed";
    auto document = readDocument(window, ax);
    if (!document || *document != lease.document) return "display_mode_project_changed";
    if (!(popup == lease.popup)) return "display_mode_popup_changed";
    // The checks above use handles the caller already holds. Relocation searches afresh and must
    // arrive at the same two elements; an empty relocation skips this step.
    if (relocation) {
        auto [w, p] = relocation();
        if (!w || !(*w == window) || !(*w == lease.window)) return "display_mode_window_changed";
        if (!p || !(*p == popup) || !(*p == lease.popup)) return "display_mode_popup_changed";
    }
    return std::nullopt;
}

namespace {

Switch unsettled(std::optional<Lease> lease, std::string reason) {
    return {Switch::Kind::unsettled, std::move(lease), std::move(reason)};
}
Switch unavailable(std::string reason) { return {Switch::Kind::unavailable, std::nullopt, std::move(reason)}; }

}  // namespace

// Each outcome after the menu opens goes through a close attempt and, if that succeeds, a fresh
// proof. Unsettled results from then on carry the lease, so the caller still knows which mode was
// original.
Switch switchToBeats(const AXElement& popup, const AXElement& window, const AXHelpers::Runtime& ax,
                     const Relocation& relocation, const Timing& timing) {
    std::optional<std::string> value;
    if (ax.attributeValue)
        if (auto v = ax.attributeValue(popup, "AXValue")) value = v->string();
    if (!value) return unavailable("display_mode_unreadable");
    auto document = readDocument(window, ax);
    if (!document) return unavailable("display_mode_project_unreadable");
    auto windowTitle = AXHelpers::readStringAttribute(window, "AXTitle", ax);
    auto acquired = acquireMenu(popup, ax, timing);
    if (acquired.kind == MenuAcquisition::Kind::unsettled) return unsettled(std::nullopt, acquired.reason);
    if (acquired.kind == MenuAcquisition::Kind::unavailable) {
        // No menu was read, so there is no checked title to record. This temporary lease exists
        // only to let proveLease confirm that nothing moved during the attempt.
        Lease probe{*value, window, windowTitle, *document, popup};
        if (auto r = proveLease(probe, window, popup, ax, relocation)) return unsettled(std::nullopt, *r);
        return unavailable("display_mode_beats_item_not_pressed");
    }
    const auto& observation = *acquired.observation;
    if (!observation.selectedTitle) return unsettled(std::nullopt, "display_mode_menu_selection_unreadable");
    // The original mode is the checked item's title, not the pop-up's value read earlier, because
    // restoring looks the item up by title.
    Lease lease{*observation.selectedTitle, window, windowTitle, *document, popup};

    // The caller's reason is returned only after the menu has closed and the lease has been proved
    // again; a failure in either replaces it with an unsettled result.
    auto refuse = [&](const std::string& reason) -> Switch {
        if (!closeMenu(observation.menu, popup, ax, timing)) return unsettled(lease, "display_mode_menu_not_closed");
        if (auto r2 = proveLease(lease, window, popup, ax, relocation)) return unsettled(lease, *r2);
        return unavailable(reason);
    };
    if (auto r = proveLease(lease, window, popup, ax, relocation)) return refuse(*r);
    if (isBeats(observation.selectedTitle)) return refuse("display_mode_already_beats");
    std::vector<const MenuItem*> selectedItems;
    std::vector<const MenuItem*> beatsItems;
    for (const auto& item : observation.items) {
        if (item.title == *observation.selectedTitle) selectedItems.push_back(&item);
        if (isBeats(item.title)) beatsItems.push_back(&item);
    }
    // The original title must be unique and enabled as well as the beats item. With two items of
    // the same title, restoreOriginal could not tell which one to press.
    bool ok = selectedItems.size() == 1 && selectedItems.front()->checked && selectedItems.front()->enabled &&
              beatsItems.size() == 1 && beatsItems.front()->enabled && readDocument(window, ax) == lease.document;
    if (!ok) return refuse("display_mode_beats_item_not_pressed");
    bool failed = false;
    auto names = actionNamesOf(beatsItems.front()->element, ax, failed);
    if (failed || !offers(names, "AXPress")) return refuse("display_mode_beats_item_not_pressed");
    // The action's own result is ignored; the pop-up's value decides whether the mode changed.
    ax.performAction(beatsItems.front()->element, "AXPress");
    bool confirmed = pollUntil(0.75, timing, [&] {
        if (!ax.attributeValue) return false;
        auto v = ax.attributeValue(popup, "AXValue");
        return v && v->string() && isBeats(v->string());
    });
    // A press may close the menu by itself, so an explicit cancel is tried only when that wait
    // runs out.
    bool closed = waitForMenuClosed(popup, ax, timing) || closeMenu(observation.menu, popup, ax, timing);
    if (!closed) return unsettled(lease, "display_mode_menu_not_closed");
    // The proof comes before `confirmed` is considered, since a value read from the pop-up says
    // nothing about this project if the window or document has changed.
    if (auto r = proveLease(lease, window, popup, ax, relocation)) return unsettled(lease, *r);
    if (!confirmed) return unsettled(lease, "display_mode_change_unverified");
    return {Switch::Kind::switched, lease, {}};
}

// Opens the menu again and compares the checked title with the original. The menu must be closed
// on entry, because acquireMenu refuses one that is already open. A match is reported only after
// the menu has closed and the lease has been proved.
std::optional<std::string> verifyRestored(const Lease& lease, const AXElement& window, const AXElement& popup,
                                          const AXHelpers::Runtime& ax, const Relocation& relocation,
                                          const Timing& timing) {
    auto acquired = acquireMenu(popup, ax, timing);
    if (acquired.kind != MenuAcquisition::Kind::observed) {
        if (auto r = proveLease(lease, window, popup, ax, relocation)) return r;
        return acquired.reason;
    }
    bool matched = acquired.observation->selectedTitle == std::optional<std::string>(lease.original);
    if (!closeMenu(acquired.observation->menu, popup, ax, timing)) return "display_mode_menu_not_closed";
    if (auto r = proveLease(lease, window, popup, ax, relocation)) return r;
    if (matched) return std::nullopt;
    return "display_mode_not_restored";
}

// Returns nothing once the original mode is confirmed, otherwise the reason it is not. Only a mode
// that is still beats gets replaced.
std::optional<std::string> restoreOriginal(const Lease& lease, const AXElement& window,
                                           const std::optional<AXElement>& popupArg, const AXHelpers::Runtime& ax,
                                           const Relocation& relocation, const Timing& timing) {
    if (!popupArg) return "display_mode_popup_changed";
    const AXElement& popup = *popupArg;
    if (auto r = proveLease(lease, window, popup, ax, relocation)) return r;
    auto acquired = acquireMenu(popup, ax, timing);
    if (acquired.kind != MenuAcquisition::Kind::observed) return acquired.reason;
    const auto& observation = *acquired.observation;
    if (!observation.selectedTitle) return "display_mode_menu_selection_unreadable";
    // Proved a second time because opening the menu can take seconds, during which the window or
    // project may change.
    if (auto r = proveLease(lease, window, popup, ax, relocation)) {
        closeMenu(observation.menu, popup, ax, timing);
        return r;
    }
    // A null `otherwise` stands for success, which still depends on the menu closing and the lease
    // holding.
    auto closeThenProve = [&](const char* otherwise) -> std::optional<std::string> {
        if (!closeMenu(observation.menu, popup, ax, timing)) return "display_mode_menu_not_closed";
        if (auto r = proveLease(lease, window, popup, ax, relocation)) return r;
        if (!otherwise) return std::nullopt;
        return std::string(otherwise);
    };
    // Already back at the original, so nothing is pressed. A mode that is neither the original nor
    // beats was set after the switch, and the next check leaves it in place.
    if (*observation.selectedTitle == lease.original) return closeThenProve(nullptr);
    if (!isBeats(observation.selectedTitle)) return closeThenProve("display_mode_changed_since_switch");
    std::vector<const MenuItem*> originals;
    for (const auto& item : observation.items)
        if (item.title == lease.original) originals.push_back(&item);
    // The proof runs last, and only when there is a single enabled item to press, which keeps it
    // close to the press itself.
    if (originals.size() != 1 || !originals.front()->enabled || proveLease(lease, window, popup, ax, relocation)) {
        if (closeMenu(observation.menu, popup, ax, timing)) return "display_mode_not_restored";
        return "display_mode_menu_not_closed";
    }
    bool failed = false;
    auto names = actionNamesOf(originals.front()->element, ax, failed);
    if (failed || !offers(names, "AXPress")) return closeThenProve("display_mode_not_restored");
    ax.performAction(originals.front()->element, "AXPress");
    // The poll's result is dropped: it only gives the value time to change, and verifyRestored
    // makes the decision.
    pollUntil(0.75, timing, [&] {
        if (!ax.attributeValue) return false;
        auto v = ax.attributeValue(popup, "AXValue");
        return v && v->string() == std::optional<std::string>(lease.original);
    });
    bool closed = waitForMenuClosed(popup, ax, timing) || closeMenu(observation.menu, popup, ax, timing);
    if (!closed) return "display_mode_menu_not_closed";
    if (auto r = proveLease(lease, window, popup, ax, relocation)) return r;
    return verifyRestored(lease, window, popup, ax, relocation, timing);
}

}  // namespace corvane::ControlBarDisplayMode
