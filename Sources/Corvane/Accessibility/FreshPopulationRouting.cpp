// The routing augmentation of the fresh population read. Until the verified routing pop-up read is
// built, the channel's production runtime holds a reading that opened nothing and proves nothing.

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"

namespace corvane {

AccessibilityChannel::RoutingPopupExecutor AccessibilityChannel::routingPopupUnavailable() {
    return [](const RoutingPopupRead& read) -> std::expected<CheckedOutputReading, SessionPopulationObservation::PopulationReadError> {
        CheckedOutputReading reading;
        reading.result = nlohmann::json{{"navigation_attempted", false},
                                        {"operation", read.operation},
                                        {"error", "The verified routing pop-up read is not available in this build."}}
                             .dump();
        return reading;
    };
}

} // namespace corvane
