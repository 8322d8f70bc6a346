#pragma once

// Before anything types into Logic Pro it must own the keyboard: the gate checks, asks for activation
// when needed, and only trusts two consecutive positive reads. It keeps no state; callers hand it their
// probes.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::FrontmostGate {

enum class Preparation { alreadyFrontmost, activated, activationTimedOut, activationRefused };

std::string_view rawValue(Preparation preparation);
std::optional<Preparation> preparationFromRaw(std::string_view raw);
bool allowsSyntheticKeys(Preparation preparation);

using Probe = std::function<bool()>;
using Activate = std::function<bool()>;
using SleepMicros = std::function<void(std::uint32_t)>;

inline constexpr std::uint32_t readIntervalMicros = 50'000;
inline constexpr int activationAttempts = 20;

Preparation prepare(const Probe& isFrontmost, const Activate& activate, const SleepMicros& sleep);

// The same steps over a keyboard-ownership observer: `isOwner` judges an observation, and `last` holds the
// last observation taken when the call returns.
template <class Observation>
Preparation verifyKeyboardOwner(const Activate& activate, const SleepMicros& sleep,
                                const std::function<Observation()>& observe,
                                const std::function<bool(const Observation&)>& isOwner,
                                std::optional<Observation>& last) {
    auto read = [&] {
        last = observe();
        return isOwner(*last);
    };
    return prepare(read, activate, sleep);
}

// Rules for the keyboard-route evidence that results and traces may carry.
bool isObservationReason(std::string_view raw);
bool isKeyboardWindowLayer(std::int64_t layer);
bool isReportableBundleIdentifier(std::string_view bundleID);

} // namespace corvane::FrontmostGate
