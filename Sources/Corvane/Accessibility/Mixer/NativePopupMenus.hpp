#pragma once

// An open native pop-up menu of Logic Pro: the menu, the pop-up button that carries it and the
// on-screen window it opened in.

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Core/Host/LogicOnScreenWindows.hpp"

namespace corvane {

struct AccessibilityChannel::NativeOutputReadPopup {
    AXElement root;    // the pop-up's menu
    AXElement wrapper; // the pop-up button the menu hangs from
    LogicOnScreenWindows::Entry window;
    bool operator==(const NativeOutputReadPopup&) const = default;
};

} // namespace corvane
