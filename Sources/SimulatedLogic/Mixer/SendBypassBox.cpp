// A send's bypass check box: a press toggles the send's bypass unless the box's fault says
// otherwise; every press is counted so that a test can tell one press from three.

#include "SimulatedLogic/Mixer/SendBypassBox.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace corvane::simlogic {

namespace {

using platform::AXError;

// Serves both reading and dumping, so a fault added to the enum needs its scene name here.
constexpr std::array<std::pair<std::string_view, SendBypassFault>, 3> kSendBypassFaultNames = {{
    {"press_ignored", SendBypassFault::pressIgnored},
    {"press_error_toggles", SendBypassFault::pressErrorToggles},
    {"no_press", SendBypassFault::noPress},
}};

} // namespace

// An empty list means the box offers no press at all, unlike press_ignored, which still offers one
// and then does nothing.
std::vector<std::string> sendBypassActions(const SimSend& send) {
    if (send.bypassFault == SendBypassFault::noPress) return {};
    return {"AXPress"};
}

AXError pressSendBypass(SimSend& send) {
    // Counted before the fault is looked at, so an ignored press is counted too.
    ++send.bypassPresses;
    if (send.bypassFault == SendBypassFault::pressIgnored) return AXError::success;
    send.bypassed = !send.bypassed;
    // With press_error_toggles the caller sees a failure although the state has changed; retrying
    // on that error would toggle the bypass back.
    return send.bypassFault == SendBypassFault::pressErrorToggles ? AXError::cannotComplete : AXError::success;
}

// Both members are optional, and an absent one leaves out as it was. An accepted bypassFault stays
// stored even if bypassPresses is then rejected.
std::optional<std::string> readSendBypassBox(const nlohmann::ordered_json& send, const std::string& where, SimSend& out) {
    if (send.contains("bypassFault")) {
        const auto& fault = send["bypassFault"];
        bool known = false;
        if (fault.is_string())
            for (const auto& [name, kind] : kSendBypassFaultNames)
                if (fault.get<std::string>() == name) {
                    out.bypassFault = kind;
                    known = true;
                }
        if (!known) return where + ".bypassFault: must be \"press_ignored\", \"press_error_toggles\" or \"no_press\"";
    }
    if (send.contains("bypassPresses")) {
        const auto& presses = send["bypassPresses"];
        if (!presses.is_number_integer() || presses.get<int>() < 0)
            return where + ".bypassPresses: must be a whole number, zero or more";
        out.bypassPresses = presses.get<int>();
    }
    return std::nullopt;
}

// Writes only what differs from the plain box: no member for a missing fault or a count of zero.
void dumpSendBypassBox(const SimSend& send, nlohmann::ordered_json& out) {
    if (send.bypassFault)
        for (const auto& [name, kind] : kSendBypassFaultNames)
            if (kind == *send.bypassFault) out["bypassFault"] = std::string(name);
    if (send.bypassPresses > 0) out["bypassPresses"] = send.bypassPresses;
}

} // namespace corvane::simlogic
