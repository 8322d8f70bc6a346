#pragma once
// How a send's bypass check box answers AXPress, and how often it was pressed. Plain data; the
// scene members are a send's "bypassFault" and "bypassPresses" (Mixer/SendBypassBox.cpp).

namespace corvane::simlogic {

enum class SendBypassFault {
    pressIgnored,      // AXPress answers success and the bypass stays as it was
    pressErrorToggles, // AXPress answers -25204 (cannot complete) yet the bypass toggles
    noPress,           // the check box offers no AXPress at all
};

} // namespace corvane::simlogic
