/*
 * Maps raw accessibility status codes to their case names through one switch, which also decides
 * whether a code counts as known.
 */
#include "Platform/AX/AXError.hpp"

namespace corvane::platform {

std::string_view axErrorName(std::int32_t code) {
    switch (code) {
    case 0: return "success";
    case -25200: return "failure";
    case -25201: return "illegalArgument";
    case -25202: return "invalidUIElement";
    case -25203: return "invalidUIElementObserver";
    case -25204: return "cannotComplete";
    case -25205: return "attributeUnsupported";
    case -25206: return "actionUnsupported";
    case -25207: return "notificationUnsupported";
    case -25208: return "notImplemented";
    case -25209: return "notificationAlreadyRegistered";
    case -25210: return "notificationNotRegistered";
    case -25211: return "apiDisabled";
    case -25212: return "noValue";
    case -25213: return "parameterizedAttributeUnsupported";
    case -25214: return "notEnoughPrecision";
    default: return "";
    }
}

// Relies on each defined code having a non-empty name: 0 gives "success" and is known, while
// -25215 reaches the default and is not.
bool isKnownAXError(std::int32_t code) { return !axErrorName(code).empty(); }

} // namespace corvane::platform
