#pragma once

// What the insert inventory and the menu-bar Mixer reveal share: the reveal's record and hooks, the
// three-way answer of a Mixer-area search, the menu-bar press answer, the pop-up menu census and the
// identity of one slot's plug-in. The operations themselves are `AccessibilityChannel` members
// (Plugins/PluginInventory.cpp, Plugins/MixerMenuBarReveal.cpp, Plugins/InventoryEntryPoints.cpp).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Accessibility/AXElement.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"

namespace corvane {

// What is known about the Mixer's visibility and about an attempt to reveal it.
struct AccessibilityChannel::MixerRevealResult {
    bool attempted = false;
    bool alreadyVisible = false;
    std::vector<std::string> strategies; // in order of use, each at most once
    bool menuItemFound = false;
    bool menuClicked = false;
    bool keySent = false;
    bool mixerVisible = false;
    bool mixerChildrenUnread = false;
    bool windowUnavailable = false;
    // The View menu offered the Hide direction: the Mixer is shown though its area was not found,
    // so the reveal pressed nothing (a press or the key X would have hidden it).
    bool hideOffered = false;

    static MixerRevealResult visibleWithoutReveal();
    static MixerRevealResult childrenUnreadWithoutReveal();
    static MixerRevealResult windowUnavailableWithoutReveal();
    bool operator==(const MixerRevealResult&) const = default;
};

// The three callbacks the reveal acts through; each answers whether it succeeded. Keys (the key X,
// Escape) go to Logic Pro's process only.
struct AccessibilityChannel::MixerRevealHooks {
    std::function<bool()> activateLogic;
    std::function<bool(std::uint16_t keyCode, std::uint64_t flags, std::int32_t pid)> postKeyEvent;
    std::function<bool()> raiseTrackWindow;
};

// A Mixer-area search: found (with the area), nothing matched after everything read, or part of
// the subtree was unreadable.
struct AccessibilityChannel::MixerAreaSearch {
    enum class Kind { found, notFound, unreadable };
    Kind kind = Kind::notFound;
    std::optional<AXElement> area;
    bool operator==(const MixerAreaSearch&) const = default;
};

// What a menu-bar press did. `refusedForm` is set when the matching item was one the caller never
// presses (the menu was closed again and nothing further was tried).
struct AccessibilityChannel::MenuBarPress {
    bool menuItemFound = false;
    bool menuClicked = false;
    bool refusedForm = false;
    bool operator==(const MenuBarPress&) const = default;
};

// Logic Pro's windows at the pop-up-menu level: how many when there is at least one, none, or
// unknown when its process or the window list could not be read.
struct AccessibilityChannel::PopupMenuCensus {
    enum class Kind { count, none, unknown };
    Kind kind = Kind::unknown;
    int count = 0;
    bool operator==(const PopupMenuCensus&) const = default;
};

// The identity of one slot's plug-in as the verified insert records it.
struct AccessibilityChannel::InventoryEntry {
    std::optional<std::string> pluginID;
    std::optional<std::string> name;
    bool operator==(const InventoryEntry&) const = default;
};

} // namespace corvane
