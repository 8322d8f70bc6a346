#pragma once

// The bus loop and receiver check's answers: whether following the requested bus through the strips
// that receive it reaches the bus the written strip reads, and which strips receive the bus.

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane {

struct AccessibilityChannel::BusLoopFinding {
    enum class Kind { none, loop, inconclusive };
    Kind kind = Kind::none;
    std::int64_t inputBus = 0; // loop
    std::size_t strip = 0;     // inconclusive
    std::string unread;        // inconclusive: "input", "output", "sends" or "send"

    static BusLoopFinding noLoop() { return {}; }
    static BusLoopFinding loop(std::int64_t bus) { return {Kind::loop, bus, 0, {}}; }
    static BusLoopFinding inconclusive(std::size_t strip, std::string unread) {
        return {Kind::inconclusive, 0, strip, std::move(unread)};
    }
    bool operator==(const BusLoopFinding&) const = default;
};

struct AccessibilityChannel::BusReceiverCheck {
    bool refused = false;
    std::vector<std::size_t> receivers; // ascending strip indices, when not refused
    HonestContract::FailureError code = HonestContract::FailureError::routingDependencyUnknown;
    std::string message;
    nlohmann::json details = nlohmann::json::object();
};

} // namespace corvane
