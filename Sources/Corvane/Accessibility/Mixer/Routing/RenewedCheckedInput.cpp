// The bookends of an input read taken through a renewed source: the renewed strip's input control is
// adopted only when it reads as the original label twice as the same control, no routing pop-up is
// left open and the renewal still holds. Nothing here presses.

#include <optional>
#include <string>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OriginalHeaderSourceRenewal.hpp"
#include "Corvane/Core/Log.hpp"

namespace corvane {

namespace {

namespace E = AXLogicProElements;

// Text for the refusal log only; a kind without a case of its own also reads as "unreadable".
std::string renewedInputReadingText(const E::InputSlotReading& reading) {
    switch (reading.kind) {
    case E::InputSlotReading::Kind::source: return "source(\"" + reading.source + "\")";
    case E::InputSlotReading::Kind::noSlot: return "noSlot";
    case E::InputSlotReading::Kind::unreadable: break;
    }
    return "unreadable";
}

} // namespace

// Reads the slot afresh from the renewed strip and wants both the same element and the expected
// label. A replaced control with the same label fails, and so does the same control with a new
// label.
bool AccessibilityChannel::inputControlBookendHolds(const AXElement& control, const OriginalHeaderSourceRenewal& renewal,
                                                    const E::Runtime& runtime, const std::string& expectedLabel) {
    auto [reading, button] = E::readInputSlot(renewal.pair.strip.strip, runtime.ax);
    return reading.kind == E::InputSlotReading::Kind::source && button && *button == control &&
           reading.source == expectedLabel;
}

// Runs the checks in order and stops at the first that fails, whose stage name goes to the log.
// Success returns the control that was passed in; a refusal returns nothing.
std::optional<AXElement> AccessibilityChannel::verifyRenewedCheckedInput(
    const E::InputSlotReading& reading, const std::optional<AXElement>& control, const E::Runtime& runtime,
    const std::string& expectedLabel, const OriginalHeaderSourceRenewal& renewal, const AXElement& owner,
    std::int32_t pid) {
    const char* stage = nullptr;
    if (reading.kind != E::InputSlotReading::Kind::source || !control) {
        // This also rules out an empty control, which the later branches dereference.
        stage = "input_slot";
    } else if (auto label = AXHelpers::readStringAttributeResult(*control, "AXDescription", runtime.ax);
               !label || !*label || **label != expectedLabel) {
        // A failed read, an absent description and a different label all end here.
        stage = "input_description";
    } else if (!inputControlBookendHolds(*control, renewal, runtime, expectedLabel)) {
        stage = "input_control_bookend";
    } else if (!popupMenuClosed(owner, runtime, pid)) {
        stage = "popup_absence";
    } else if (!renewal.isCurrent(runtime)) {
        // The renewal is checked last, so it must still hold after all the reads before it.
        stage = "source_bookend";
    }
    if (!stage) return control;
    // Shows in the log whether the help-read guard had refused; with no guard bound it logs false.
    auto guard = AXHelpers::currentHelpReadGuard();
    Log::info(std::string("Renewed checked input refused at ") + stage + ": " + renewedInputReadingText(reading) +
                  ", help_stopped=" + (guard && guard->refused() ? "true" : "false"),
              Log::Subsystem::ax);
    return std::nullopt;
}

} // namespace corvane
