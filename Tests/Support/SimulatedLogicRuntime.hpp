#pragma once
// The interface runtime a test hands the channel when it drives the simulated Logic Pro: the
// process id while the application runs, its live Accessibility record and Escape posted to its
// process. Sleeps, clocks and window lists stay the caller's to set.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"

namespace corvane::testsupport {

// Escape down and up posted to one process through the host's event system, as the live runtime
// posts it through the platform's.
inline std::function<void(std::int32_t)>
simulatedEscapeToProcess(const std::shared_ptr<simlogic::SimulatedHost>& host) {
    return [h = host](std::int32_t pid) {
        auto events = h->events();
        auto source = events->createSource(platform::EventSourceState::hidSystem);
        for (bool down : {true, false})
            if (auto key = events->createKeyboardEvent(source ? &*source : nullptr, 53, down))
                events->postToPid(pid, *key);
    };
}

inline AXLogicProElements::Runtime simulatedLogicRuntime(const std::shared_ptr<simlogic::SimulatedHost>& host) {
    auto runtime = AXLogicProElements::Runtime::make(
        [h = host]() -> std::optional<std::int32_t> {
            if (!h->logic()->running()) return std::nullopt;
            return h->logic()->pid();
        },
        AXHelpers::Runtime::live(host->accessibility()));
    runtime.postEscapeToProcess = simulatedEscapeToProcess(host);
    return runtime;
}

} // namespace corvane::testsupport
