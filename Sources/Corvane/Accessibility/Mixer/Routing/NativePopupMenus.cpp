// Finding the routing pop-up menus Logic Pro has open: the menus listed under an element, and a
// native pop-up that opened as a window of its own at the pop-up-menu level.

#include "Corvane/Accessibility/Mixer/Routing/NativePopupMenus.hpp"

#include <algorithm>
#include <cmath>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"

namespace corvane {

namespace {

// A role that cannot be read counts as a different role, so the callers refuse it.
bool nativePopupHasRole(const AXElement& element, const char* role, const AXHelpers::Runtime& ax) {
    auto read = AXHelpers::readStringAttribute(element, "AXRole", ax);
    return read && *read == role;
}

// Calls the reader afresh each time, so a later check sees a process change. An unset reader or a
// missing value counts as a mismatch.
bool nativePopupPidHolds(const std::function<std::optional<std::int32_t>()>& read, std::int32_t pid) {
    if (!read) return false;
    auto current = read();
    return current && *current == pid;
}

// Keeps the surviving entries in list order, which lets locateOpenPopupMenu compare the lists from
// before and after its walk directly.
std::vector<LogicOnScreenWindows::Entry> nativePopupLevelEntries(const WindowList& list, std::int32_t pid,
                                                                 const WindowLevels& levels) {
    std::vector<LogicOnScreenWindows::Entry> kept;
    for (auto& entry : LogicOnScreenWindows::entries(list, pid))
        if (entry.layer == levels.popUpMenu) kept.push_back(std::move(entry));
    return kept;
}

} // namespace

// Nothing means the children could not be read in full, while an empty list means there is no
// menu. popupMenuClosed depends on that difference.
std::optional<std::vector<AXElement>> AccessibilityChannel::readChildMenu(const AXElement& element,
                                                                          const AXHelpers::Runtime& ax) {
    auto children = AXHelpers::readChildrenResult(element, ax);
    if (!children) return std::nullopt;
    std::vector<AXElement> menus;
    for (const auto& child : *children) {
        auto role = AXHelpers::readStringAttributeResult(child, "AXRole", ax);
        // One child with an unreadable or absent role fails the whole read, since that child might
        // be a menu and leaving it out could make an open menu look closed.
        if (!role || !*role) return std::nullopt;
        if (**role == "AXMenu") menus.push_back(child);
    }
    return menus;
}

// Starts from the single pop-up window on screen, hit-tests its centre, climbs from the item to
// its menu and button, and ties that button to the given Mixer area and window. Any failed read or
// mismatch gives nothing, and the window list and process ids are read again at the end.
std::optional<AccessibilityChannel::NativeOutputReadPopup> AccessibilityChannel::locateOpenPopupMenu(
    const AXElement& window, const AXElement& mixer, const AXElement& app, std::int32_t pid,
    const AXLogicProElements::Runtime& runtime) {
    const auto& ax = runtime.ax;
    if (SessionPopulationObservation::isCurrentTaskCancelled()) return std::nullopt;
    // Only while Logic Pro, the held process, is the frontmost application.
    if (!nativePopupPidHolds(runtime.logicProPID, pid) || !runtime.onScreenWindowList) return std::nullopt;
    auto before = runtime.onScreenWindowList();
    if (!before || !nativePopupPidHolds(runtime.focusedApplicationPID, pid)) return std::nullopt;
    // Comparing with an optional true refuses both a false value and a failed read.
    if (AXHelpers::readBoolAttribute(app, "AXFrontmost", ax) != std::optional<bool>(true)) return std::nullopt;
    const auto levels = WindowLevels::current();
    const auto windows = nativePopupLevelEntries(*before, pid, levels);
    // Exactly one pop-up window, with a real area: two could be anyone's menu.
    if (windows.size() != 1 || !windows.front().bounds) return std::nullopt;
    const auto& entry = windows.front();
    const auto& b = *entry.bounds;
    if (!std::isfinite(b.x) || !std::isfinite(b.y) || !std::isfinite(b.width) || !std::isfinite(b.height) ||
        !(b.width > 0) || !(b.height > 0))
        return std::nullopt;
    if (!ax.elementAtPosition) return std::nullopt;
    // The point is the window's centre: bounds at (100, 200) sized 80 by 40 are tested at (140,
    // 220).
    auto hit = ax.elementAtPosition(app, b.x + b.width / 2, b.y + b.height / 2);
    if (!hit || !*hit) return std::nullopt;
    // The item at the centre, its menu filling exactly the window, the one pop-up button holding
    // that menu, and the button under the held Mixer area of the held window.
    const AXElement item = **hit;
    if (!nativePopupHasRole(item, "AXMenuItem", ax)) return std::nullopt;
    auto menu = AXHelpers::readElementAttribute(item, "AXParent", ax);
    if (!menu || !nativePopupHasRole(*menu, "AXMenu", ax)) return std::nullopt;
    auto items = AXHelpers::readChildrenResult(*menu, ax);
    // The item's parent link is not enough; the menu must also list the item among its children,
    // exactly once.
    if (!items || !occursExactlyOnce(item, *items)) return std::nullopt;
    auto position = AXHelpers::readPosition(*menu, ax);
    auto size = AXHelpers::readSize(*menu, ax);
    // The comparison has no tolerance: a menu 80 wide in a window 80.5 wide is refused.
    if (!position || !size || position->x != b.x || position->y != b.y || size->width != b.width ||
        size->height != b.height)
        return std::nullopt;
    auto wrapper = AXHelpers::readElementAttribute(*menu, "AXParent", ax);
    if (!wrapper || !nativePopupHasRole(*wrapper, "AXPopUpButton", ax)) return std::nullopt;
    auto wrapped = AXHelpers::readChildrenResult(*wrapper, ax);
    if (!wrapped || wrapped->size() != 1 || !(wrapped->front() == *menu)) return std::nullopt;
    auto owner = AXHelpers::readElementAttribute(*wrapper, "AXParent", ax);
    auto wrapperWindow = AXHelpers::readElementAttribute(*wrapper, "AXWindow", ax);
    // The button's direct parent must be the Mixer area itself; a button nested deeper does not
    // pass.
    if (!owner || !(*owner == mixer) || !wrapperWindow || !(*wrapperWindow == window)) return std::nullopt;
    // A pop-up window that opened, moved or closed during the walk is not the one walked.
    auto after = runtime.onScreenWindowList();
    // Whole entries are compared, so a second pop-up window that appeared meanwhile is refused
    // too.
    if (!after || nativePopupLevelEntries(*after, pid, levels) != windows) return std::nullopt;
    if (SessionPopulationObservation::isCurrentTaskCancelled()) return std::nullopt;
    if (!nativePopupPidHolds(runtime.logicProPID, pid) || !nativePopupPidHolds(runtime.focusedApplicationPID, pid))
        return std::nullopt;
    return NativeOutputReadPopup{*menu, *wrapper, entry};
}

// Gives three answers: nothing when the state cannot be established or differs from the held
// pop-up, an empty list when no menu is open, or the open menus. Without a held pop-up, the menus
// found under `owner` are returned as they are.
std::optional<std::vector<AXElement>> AccessibilityChannel::openRoutingPopupMenu(
    const AXElement& window, const AXElement& owner, const AXLogicProElements::Runtime& runtime,
    const std::optional<NativeOutputReadPopup>& held, const std::optional<AXElement>& app, std::int32_t pid,
    const std::function<bool(const AXElement& menu)>& stillShowsExpected) {
    auto menus = readChildMenu(owner, runtime.ax);
    if (!menus) return std::nullopt;
    if (!held) return menus;
    // A natively presented pop-up leaves no menu under the owner.
    if (!menus->empty() || !app || !runtime.onScreenWindowList) return std::nullopt;
    auto list = runtime.onScreenWindowList();
    if (!list) return std::nullopt;
    // No pop-up window left means the held menu has closed, which is an answer and not a failure.
    if (LogicOnScreenWindows::popUpMenuWindowCount(*list, pid) == 0) return std::vector<AXElement>{};
    auto found = locateOpenPopupMenu(window, owner, *app, pid, runtime);
    // `owner` stands in as the Mixer area here, so the button must sit directly under it. A
    // different pop-up that opened in the meantime does not equal the held one and is refused.
    if (!found || !(*found == *held)) return std::nullopt;
    if (!stillShowsExpected || !stillShowsExpected(held->root)) return std::nullopt;
    return std::vector<AXElement>{held->root};
}

// Needs both sources to agree: no menu under the owner and no pop-up window for the process.
// Cancellation or a failed read also gives false, so false does not prove that a menu is open.
bool AccessibilityChannel::popupMenuClosed(const AXElement& owner, const AXLogicProElements::Runtime& runtime,
                                           std::int32_t pid) {
    if (SessionPopulationObservation::checkPopulationAcquisitionCancellation()) return false;
    auto menus = readChildMenu(owner, runtime.ax);
    if (!menus || !menus->empty() || !runtime.onScreenWindowList) return false;
    auto list = runtime.onScreenWindowList();
    return list && LogicOnScreenWindows::popUpMenuWindowCount(*list, pid) == 0;
}

} // namespace corvane
