#pragma once
// Accessibility status codes, with the platform's numeric values so that code written against
// the real interface keeps its meaning here.

#include <cstdint>
#include <string_view>

namespace corvane::platform {

enum class AXError : std::int32_t {
    success = 0,
    failure = -25200,
    illegalArgument = -25201,
    invalidUIElement = -25202,
    invalidUIElementObserver = -25203,
    cannotComplete = -25204,
    attributeUnsupported = -25205,
    actionUnsupported = -25206,
    notificationUnsupported = -25207,
    notImplemented = -25208,
    notificationAlreadyRegistered = -25209,
    notificationNotRegistered = -25210,
    apiDisabled = -25211,
    noValue = -25212,
    parameterizedAttributeUnsupported = -25213,
    notEnoughPrecision = -25214,
};

constexpr std::int32_t rawValue(AXError error) { return static_cast<std::int32_t>(error); }

// The case name of a raw code ("cannotComplete"), or the empty text for a code the platform does
// not define.
std::string_view axErrorName(std::int32_t code);
inline std::string_view axErrorName(AXError error) { return axErrorName(rawValue(error)); }

// True when `code` is one of the platform's defined statuses.
bool isKnownAXError(std::int32_t code);

} // namespace corvane::platform
