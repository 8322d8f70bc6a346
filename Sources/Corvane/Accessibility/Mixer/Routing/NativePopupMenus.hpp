#pragma once

// An open native pop-up menu of Logic Pro: the menu, the pop-up button that carries it and the
// on-screen window it opened in.

#include <memory>
#include <optional>
#include <string>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/ReadFocusScope.hpp"
#include "Corvane/Core/Host/LogicOnScreenWindows.hpp"

namespace corvane {

struct AccessibilityChannel::NativeOutputReadPopup {
    AXElement root;    // the pop-up's menu
    AXElement wrapper; // the pop-up button the menu hangs from
    LogicOnScreenWindows::Entry window;
    bool operator==(const NativeOutputReadPopup&) const = default;
};

// What the held native pop-up's focus proof needs, kept for as long as the caller may ask it.
struct AccessibilityChannel::NativePopupFocusSubject {
    std::shared_ptr<const AXLogicProElements::Runtime> runtime;
    std::int32_t pid = 0;
    AXElement app;
    AXMixerStripBinding::Binding binding;
    NativeOutputReadPopup held;
    bool isInput = false;
    bool busOnlyInput = false;
    std::string originalLabel;
    std::optional<AXMixerInputSlotBinding> inputSlot; // the pressed input slot of an input pop-up
    std::optional<PassiveMixerReadFocus> mixerFocus;  // the request's passive Mixer read focus
};

} // namespace corvane
