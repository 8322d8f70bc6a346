#pragma once

// The clock, timer and workers a saga's run and its lifecycle timer use. The server builds it from its
// worker pool, as it does for tool calls; tests hand in virtual time. Nothing here sleeps.

#include <chrono>
#include <functional>
#include <string>

namespace corvane {

struct SagaRuntime {
    using Instant = std::chrono::steady_clock::time_point;

    std::function<Instant()> now;
    /// Runs `fire` once at `due`; answers a canceller (no effect once fired).
    std::function<std::function<void()>(Instant due, std::function<void()> fire)> schedule;
    /// Hands `work` to a worker; false when no worker can take it.
    std::function<bool(std::function<void()> work, std::string label)> spawn;
};

} // namespace corvane
