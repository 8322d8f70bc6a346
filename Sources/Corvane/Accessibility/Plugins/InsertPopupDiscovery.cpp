/*
 * Works out how a slot's plug-in menu can be opened and which open menu belongs to it. The caller
 * takes the menus from searchablePopupMenus as a baseline before opening the slot;
 * awaitNewPopupMenu then polls the same reading for one outside that baseline, and
 * isMenuAnchoredToSlot checks its position against the slot. Opening goes through the slot's
 * custom action, if legacyPluginMenuActionState finds it, or through clickElementCentre.
 * closeStaleGoToPositionDialog stands apart and clears a leftover dialog from the way.
 */
#include "Corvane/Accessibility/Plugins/VerifiedInsert.hpp"

#include <algorithm>
#include <chrono>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"

// Finding the slot's own pop-up: the searchable menus open now, how the slot can be opened (its
// custom action or a click at its centre), the wait for a menu that was not open before, and the
// rule that the menu sits beside the slot. Also the dismissal of a Go To Position dialog left open,
// which would swallow the insert's presses and keys.

namespace corvane::VerifiedPluginInsert {

namespace E = AXLogicProElements;
namespace H = AXHelpers;

namespace {

struct InsertFrame {
    double x = 0, y = 0, width = 0, height = 0;
};

// AXPosition as a point value and AXSize, both read; nothing otherwise.
std::optional<InsertFrame> insertPopupFrame(const AXElement& element, const H::Runtime& ax) {
    if (!ax.attributeValue) return std::nullopt;
    auto position = ax.attributeValue(element, "AXPosition");
    auto point = position ? position->point() : std::nullopt;
    auto size = H::readSize(element, ax);
    if (!point || !size) return std::nullopt;
    return InsertFrame{point->x, point->y, size->width, size->height};
}

bool hasMenuItemChild(const AXElement& menu, const H::Runtime& ax) {
    if (!ax.children) return false;
    for (const auto& child : ax.children(menu))
        if (H::readStringAttribute(child, "AXRole", ax) == std::optional<std::string>("AXMenuItem")) return true;
    return false;
}

// Uses the runtime's clock when it has one, so the deadline and the checks against it follow the
// same source.
std::chrono::steady_clock::time_point insertPopupNow(const E::Runtime& runtime) {
    return runtime.monotonicNow ? runtime.monotonicNow() : std::chrono::steady_clock::now();
}

} // namespace

// No result means the application could not be reached, while an empty list means it was searched
// and no menu qualified. The search starts at the application element, so menus outside the main
// window are found too.
std::optional<std::vector<AXElement>> searchablePopupMenus(const E::Runtime& runtime) {
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid || !runtime.ax.axApp) return std::nullopt;
    const auto& ax = runtime.ax;
    std::vector<AXElement> menus;
    H::collectDescendants(ax.axApp(*pid), H::WalkFilter{"AXMenu"}, 9, ax, menus);
    std::vector<AXElement> kept;
    for (const auto& menu : menus) {
        auto frame = insertPopupFrame(menu, ax);
        if (!frame || frame->x <= 0 || frame->y <= 0 || frame->width <= 20 || frame->height <= 20) continue;
        // The text field is what marks a menu as searchable. Together with the size test and the
        // need for at least one direct menu item, it keeps ordinary menus and empty shells out.
        if (!H::findFirstDescendant(menu, H::WalkFilter{"AXTextField"}, 3, ax)) continue;
        if (!hasMenuItemChild(menu, ax)) continue;
        kept.push_back(menu);
    }
    return kept;
}

// Keeps a failed read apart from a slot that lacks the action, so the caller need not treat an
// unknown state as absent.
LegacyMenuAction legacyPluginMenuActionState(const AXElement& slot, const H::Runtime& ax) {
    std::vector<std::string> names;
    // The result form is preferred because it can report failure. The plain list cannot, so with
    // it the answer is either present or absent.
    if (ax.actionNamesResult) {
        auto read = ax.actionNamesResult(slot);
        if (!read) return LegacyMenuAction::unreadable;
        names = std::move(*read);
    } else if (ax.actionNames) {
        names = ax.actionNames(slot);
    } else {
        return LegacyMenuAction::unreadable;
    }
    return std::find(names.begin(), names.end(), kLegacyPluginMenuAction) != names.end() ? LegacyMenuAction::present
                                                                                          : LegacyMenuAction::absent;
}

// The click goes to the middle of the frame: a slot at 100, 200 measuring 80 by 20 is clicked at
// 140, 210. An unreadable or tiny frame is reported before any event is sent, separately from a
// click that could not be posted.
CentreClick clickElementCentre(const AXElement& element, const H::Runtime& ax,
                               const std::function<bool(double x, double y)>& click) {
    auto frame = insertPopupFrame(element, ax);
    if (!frame || frame->width <= 1 || frame->height <= 1) return CentreClick::frameUnreadable;
    if (!click || !click(frame->x + frame->width * 0.5, frame->y + frame->height * 0.5))
        return CentreClick::eventsUnavailable;
    return CentreClick::clicked;
}

// Returns the first searchable menu that is not in the baseline. A menu already open before the
// slot was pressed is therefore never taken for the slot's own.
std::optional<AXElement> awaitNewPopupMenu(const E::Runtime& runtime, int timeoutMs,
                                           const std::vector<AXElement>& baseline) {
    constexpr int kPollMs = 80;
    const auto deadline = insertPopupNow(runtime) + std::chrono::milliseconds(std::max(0, timeoutMs));
    // Bounded by count as well as by the clock, so a sleep cut short never makes the poll spin.
    const int maxPolls = std::max(0, timeoutMs) / kPollMs + 2;
    for (int poll = 0; poll < maxPolls; ++poll) {
        // A failed reading counts as no menus for this round, and the polling goes on.
        for (const auto& menu : searchablePopupMenus(runtime).value_or(std::vector<AXElement>{}))
            if (std::find(baseline.begin(), baseline.end(), menu) == baseline.end()) return menu;
        if (runtime.sleep) runtime.sleep(kPollMs / 1000.0);
        if (insertPopupNow(runtime) >= deadline) break;
    }
    return std::nullopt;
}

// Judges by geometry alone whether the menu belongs to the slot. If either frame cannot be read
// the answer is no, so an unplaced menu is not accepted.
bool isMenuAnchoredToSlot(const AXElement& menu, const AXElement& slot, const H::Runtime& ax) {
    auto m = insertPopupFrame(menu, ax);
    auto slotPosition = H::readPosition(slot, ax);
    auto slotSize = H::readSize(slot, ax);
    if (!m || !slotPosition || !slotSize) return false;
    const double sx = slotPosition->x, sy = slotPosition->y, sw = slotSize->width, sh = slotSize->height;
    if (m->width <= 20 || m->height <= 20 || sw <= 1 || sh <= 1) return false;
    const double centre = sy + sh * 0.5;
    // The slot's centre must lie within the menu's height, widened by 96 at both ends. A slot at y
    // 300 with height 20 has its centre at 310, so a menu spanning 100 to 220 still passes because
    // 220 + 96 = 316.
    if (centre < m->y - 96 || centre > m->y + m->height + 96) return false;
    // For a slot at x 500 with width 80, the menu's left edge may lie between 360 and 940. A wide
    // menu that starts further left still passes if it reaches across the slot.
    const bool nearLeft = m->x >= sx - 140 && m->x <= sx + sw + 360;
    const bool overlaps = m->x <= sx + sw && m->x + m->width >= sx;
    return nearLeft || overlaps;
}

// Returns true when such a dialog was found, whether or not closing it succeeded. False means that
// none matched or that the application could not be reached. Each matching window gets at most one
// successful way of closing: Cancel, then the close button, then Escape.
bool closeStaleGoToPositionDialog(const E::Runtime& runtime,
                                  const std::function<bool(std::int32_t pid)>& postEscapeToLogic) {
    const auto& ax = runtime.ax;
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid || !ax.axApp) return false;
    auto windows = H::readElementsAttribute(ax.axApp(*pid), "AXWindows", ax).value_or(std::vector<AXElement>{});
    const auto titles = AXLocalePolicy::goToPositionDialogTitle().allLabels();
    const auto cancelLabels = AXLocalePolicy::dialogCancelButton();
    bool found = false;
    for (const auto& window : windows) {
        // The window must be floating, modal and titled like the dialog. The title alone could
        // also fit a window that blocks nothing.
        if (H::readStringAttribute(window, "AXSubrole", ax) != std::optional<std::string>("AXFloatingWindow")) continue;
        if (H::readBoolAttribute(window, "AXModal", ax) != std::optional<bool>(true)) continue;
        // The title is compared as read: a form with stray blanks is another window.
        auto title = H::readStringAttribute(window, "AXTitle", ax);
        if (!title || title->empty() ||
            std::none_of(titles.begin(), titles.end(),
                         [&](const std::string& form) { return AXLocalePolicy::equalIgnoringCase(*title, form); }))
            continue;
        auto role = H::readStringAttributeResult(window, "AXRole", ax);
        // Only a role that was read and names a help tag rules the window out; a failed read
        // leaves it in.
        if (role && *role == std::optional<std::string>("AXHelpTag")) continue;
        found = true;

        std::vector<AXElement> buttons;
        H::collectDescendants(window, H::WalkFilter{"AXButton"}, 4, ax, buttons);
        std::vector<AXElement> cancels;
        for (const auto& button : buttons)
            if (cancelLabels.matches(H::readStringAttribute(button, "AXTitle", ax), AXLocalePolicy::MatchMode::exact) ||
                cancelLabels.matches(H::readStringAttribute(button, "AXDescription", ax),
                                     AXLocalePolicy::MatchMode::exact))
                cancels.push_back(button);
        // Cancel is pressed only if exactly one button matches, as several would leave the choice
        // open. If the press is refused, the next ways are tried.
        if (cancels.size() == 1 && ax.performAction && ax.performAction(cancels.front(), "AXPress")) continue;

        // The buttons are read again because the refused press may still have changed the window.
        buttons.clear();
        H::collectDescendants(window, H::WalkFilter{"AXButton"}, 4, ax, buttons);
        auto close = std::find_if(buttons.begin(), buttons.end(), [&](const AXElement& b) {
            return H::readStringAttribute(b, "AXSubrole", ax) == std::optional<std::string>("AXCloseButton");
        });
        if (close != buttons.end()) {
            if (ax.performAction) ax.performAction(*close, "AXPress");
        } else if (postEscapeToLogic) {
            // To Logic Pro's process only: nothing has brought it to the front yet, and an Escape at
            // the system tap could cancel another application's dialog.
            postEscapeToLogic(*pid);
        }
    }
    return found;
}

} // namespace corvane::VerifiedPluginInsert
