#include "Corvane/Accessibility/Plugins/VerifiedInsert.hpp"

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Lookup/LookupSupport.hpp"

// Window > All Plug-in Windows is a toggle: pressed while the plug-in windows are hidden, it shows
// the user's editors again. So its check mark is read first and the item is pressed only while it
// says the windows are shown; whether they ended up hidden is read from the mark afterwards, never
// taken from the press. A menu opened only to read is closed again with AXCancel on its title.

namespace corvane::VerifiedPluginInsert {

namespace E = AXLogicProElements;
namespace H = AXHelpers;
using Mark = AccessibilityChannel::MenuMarkState;

namespace {

constexpr std::uint16_t kHidingEscapeKey = 53;

void hidingPause(const E::Runtime& runtime, double seconds) {
    if (runtime.sleep) runtime.sleep(seconds);
}

// The Window menu closed: AXCancel on its title, and Escape to Logic Pro's process only when the
// title still reads selected afterwards.
void closeWindowMenu(const AXElement& bar, std::int32_t pid, const AccessibilityChannel::MixerRevealHooks& hooks,
                     const H::Runtime& ax) {
    (void)H::performActionResult(bar, "AXCancel", ax);
    if (H::readBoolAttribute(bar, "AXSelected", ax) == std::optional(false)) return;
    if (hooks.postKeyEvent) (void)hooks.postKeyEvent(kHidingEscapeKey, 0, pid);
}

// Opens Window, reads the item's mark and, when asked to and the mark says shown, presses the item
// (which closes the menu). `pressed` tells whether that press was accepted.
Mark visitAllPluginWindows(const E::Runtime& runtime, const AccessibilityChannel::MixerRevealHooks& hooks,
                           bool hideWhenShown, bool& pressed) {
    const auto& ax = runtime.ax;
    const auto& path = AXLocalePolicy::allPluginWindowsMenuPath();
    if (hooks.activateLogic) (void)hooks.activateLogic();
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid || !ax.axApp) return Mark::unreadable;
    auto menuBar = H::readElementAttribute(ax.axApp(*pid), "AXMenuBar", ax);
    if (!menuBar) return Mark::unreadable;
    auto bar = AXLocalePolicy::findChildTitled(*menuBar, path.bar, ax);
    if (!bar || !H::performActionResult(*bar, "AXPress", ax)) return Mark::unreadable;
    hidingPause(runtime, 0.12);

    std::optional<AXElement> item;
    for (const auto& candidate : LookupSupport::descendantsByRole(*bar, std::string("AXMenuItem"), 5, ax))
        if (path.item.matches(H::readStringAttribute(candidate, "AXTitle", ax), path.itemMode) ||
            path.item.matches(H::readStringAttribute(candidate, "AXDescription", ax), path.itemMode)) {
            item = candidate;
            break;
        }
    const Mark mark = item ? AccessibilityChannel::readMenuItemMarkState(*item, ax) : Mark::unreadable;
    if (mark == Mark::checked && hideWhenShown &&
        H::readBoolAttribute(*item, "AXEnabled", ax) != std::optional(false) &&
        H::performActionResult(*item, "AXPress", ax)) {
        pressed = true;
        return mark;
    }
    closeWindowMenu(*bar, *pid, hooks, ax);
    return mark;
}

} // namespace

PluginWindowsHiding hidePluginWindows(const E::Runtime& runtime, const AccessibilityChannel::MixerRevealHooks& hooks) {
    PluginWindowsHiding out;
    const Mark before = visitAllPluginWindows(runtime, hooks, true, out.pressed);
    if (before == Mark::unchecked) {
        out.hidden = true;
        return out;
    }
    // Unreadable, or shown and the press refused: nothing was changed, and nothing is known hidden.
    if (!out.pressed) return out;
    hidingPause(runtime, 0.15);
    bool again = false;
    out.hidden = visitAllPluginWindows(runtime, hooks, false, again) == Mark::unchecked;
    return out;
}

} // namespace corvane::VerifiedPluginInsert
