#pragma once
// The interface runtime a test hands the channel when it drives the simulated Logic Pro: the
// process id while the application runs, its live Accessibility record. Sleeps, clocks and window
// lists stay the caller's to set.

#include <cstdint>
#include <memory>
#include <optional>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"

namespace corvane::testsupport {

inline AXLogicProElements::Runtime simulatedLogicRuntime(const std::shared_ptr<simlogic::SimulatedHost>& host) {
    return AXLogicProElements::Runtime::make(
        [h = host]() -> std::optional<std::int32_t> {
            if (!h->logic()->running()) return std::nullopt;
            return h->logic()->pid();
        },
        AXHelpers::Runtime::live(host->accessibility()));
}

} // namespace corvane::testsupport
