// Finding the routing pop-up menus Logic Pro has open: the menus listed under an element, and a
// native pop-up that opened as a window of its own at the pop-up-menu level.

#include "Corvane/Accessibility/Mixer/NativePopupMenus.hpp"

#include <algorithm>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"

namespace corvane {

namespace {

// Limits the climb through AXParent. The chain starts with the button itself, so at most 31
// ancestors are read.
constexpr int kMaxAncestors = 32;

// A failed role read counts as a mismatch, which makes the search below pass over that window.
bool hasRole(const AXElement& element, const char* role, const AXHelpers::Runtime& ax) {
    auto read = AXHelpers::readStringAttribute(element, "AXRole", ax);
    return read && *read == role;
}

} // namespace

// All or nothing: one child whose role cannot be read could be a menu, so it spoils the whole
// answer. An empty list therefore means no menu, and nullopt means unknown.
std::optional<std::vector<AXElement>> AccessibilityChannel::readChildMenu(const AXElement& element,
                                                                          const AXHelpers::Runtime& ax) {
    auto children = AXHelpers::readChildrenResult(element, ax);
    if (!children) return std::nullopt;
    std::vector<AXElement> menus;
    for (const auto& child : *children) {
        auto role = AXHelpers::readStringAttributeResult(child, "AXRole", ax);
        if (!role || !*role) return std::nullopt;
        if (**role == "AXMenu") menus.push_back(child);
    }
    return menus;
}

// Goes from the screen back to the element tree: takes on-screen windows at the pop-up level, asks
// which element lies at each one's centre, then climbs its parents. The first window that passes
// every test is returned.
std::optional<AccessibilityChannel::NativeOutputReadPopup> AccessibilityChannel::locateOpenPopupMenu(
    const AXElement& window, const AXElement& mixer, const AXElement& app, std::int32_t pid,
    const AXLogicProElements::Runtime& runtime) {
    const auto& ax = runtime.ax;
    // Only while Logic Pro is the frontmost process.
    auto current = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!current || *current != pid) return std::nullopt;
    auto frontmost = AXHelpers::readAttribute(app, "AXFrontmost", ax);
    if (!frontmost || frontmost->boolean() != std::optional<bool>(true)) return std::nullopt;
    if (!runtime.onScreenWindowList || !ax.elementAtPosition) return std::nullopt;
    auto list = runtime.onScreenWindowList();
    if (!list) return std::nullopt;
    const auto levels = WindowLevels::current();
    for (const auto& entry : LogicOnScreenWindows::entries(*list, pid)) {
        if (entry.layer != levels.popUpMenu || !entry.bounds) continue;
        const auto& b = *entry.bounds;
        // The centre is used as the probe point: a window at x 100 with width 200 is probed at x
        // 200.
        auto hit = ax.elementAtPosition(app, b.x + b.width / 2, b.y + b.height / 2);
        if (!hit || !*hit) continue;
        // Menu item, then its menu, then the pop-up button, then up to the window.
        const AXElement item = **hit;
        if (!hasRole(item, "AXMenuItem", ax)) continue;
        auto menu = AXHelpers::readElementAttribute(item, "AXParent", ax);
        if (!menu || !hasRole(*menu, "AXMenu", ax)) continue;
        auto button = AXHelpers::readElementAttribute(*menu, "AXParent", ax);
        if (!button || !hasRole(*button, "AXPopUpButton", ax)) continue;
        std::vector<AXElement> chain{*button};
        bool reachesWindow = false;
        while (static_cast<int>(chain.size()) < kMaxAncestors) {
            auto parent = AXHelpers::readElementAttribute(chain.back(), "AXParent", ax);
            // A parent already in the chain means a cycle, so the climb stops without reaching the
            // window.
            if (!parent || std::find(chain.begin(), chain.end(), *parent) != chain.end()) break;
            chain.push_back(*parent);
            if (*parent == window) {
                reachesWindow = true;
                break;
            }
        }
        // Reaching the window is not enough, since a pop-up elsewhere in it would pass too; the
        // held Mixer must lie on the path.
        if (!reachesWindow || std::find(chain.begin(), chain.end(), mixer) == chain.end()) continue;
        return NativeOutputReadPopup{*menu, *button, entry};
    }
    return std::nullopt;
}

} // namespace corvane
