/*
 * Builds the clock on the steady clock, and the wait loop reads time through the same function
 * that callers get, so a deadline and the wait for it share one time base.
 */
#include "Corvane/Channels/MIDI/TimedNotes.hpp"

#include <chrono>
#include <thread>

namespace corvane {

MIDIClock MIDIClock::live() {
    MIDIClock clock;
    clock.nowNanos = [] {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    };
    clock.sleepUntil = [now = clock.nowNanos](std::uint64_t deadline, const std::function<bool()>& interrupted) {
        constexpr std::uint64_t slice = 5 * nanosPerMilli;
        while (true) {
            if (interrupted && interrupted()) return;
            const auto current = now();
            if (current >= deadline) return;
            // With 12 ms left this sleeps 5, 5 and 2 ms, asking `interrupted` before each slice.
            std::this_thread::sleep_for(std::chrono::nanoseconds(std::min(slice, deadline - current)));
        }
    };
    return clock;
}

} // namespace corvane
