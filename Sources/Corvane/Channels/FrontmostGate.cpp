/*
 * Decides whether synthetic keys may be typed, by polling a probe, requesting activation at most
 * once and polling again. The result is an enum that converts to a raw string and back, and
 * allowsSyntheticKeys reduces it to yes or no. The remaining functions judge which observation
 * values count as valid evidence.
 */
#include "Corvane/Channels/FrontmostGate.hpp"

#include "Corvane/Core/Host/ProcessUtils.hpp"

namespace corvane::FrontmostGate {

std::string_view rawValue(Preparation preparation) {
    switch (preparation) {
    case Preparation::alreadyFrontmost: return "already_frontmost";
    case Preparation::activated: return "activated";
    case Preparation::activationTimedOut: return "activation_timed_out";
    case Preparation::activationRefused: return "activation_refused";
    }
    return "";
}

// Searches through rawValue, so the strings are written down in one place. A new enum value has to
// join this list to be readable again.
std::optional<Preparation> preparationFromRaw(std::string_view raw) {
    for (auto p : {Preparation::alreadyFrontmost, Preparation::activated, Preparation::activationTimedOut,
                   Preparation::activationRefused})
        if (rawValue(p) == raw) return p;
    return std::nullopt;
}

bool allowsSyntheticKeys(Preparation preparation) {
    return preparation == Preparation::alreadyFrontmost || preparation == Preparation::activated;
}

// With 20 attempts at 50 ms, a probe that stays negative after activation costs one second before
// the timeout. An attempt whose first read is positive adds a second 50 ms, so a flickering probe
// can stretch this to about two seconds.
Preparation prepare(const Probe& isFrontmost, const Activate& activate, const SleepMicros& sleep) {
    if (isFrontmost()) {
        sleep(readIntervalMicros);
        if (isFrontmost()) return Preparation::alreadyFrontmost;
    }
    if (!activate()) return Preparation::activationRefused;
    for (int attempt = 0; attempt < activationAttempts; ++attempt) {
        sleep(readIntervalMicros);
        // A positive read followed by a negative one uses up the attempt, and the next attempt
        // needs two fresh positive reads.
        if (!isFrontmost()) continue;
        sleep(readIntervalMicros);
        if (isFrontmost()) return Preparation::activated;
    }
    return Preparation::activationTimedOut;
}

} // namespace corvane::FrontmostGate

namespace corvane::FrontmostGate {

bool isObservationReason(std::string_view raw) { return ProcessUtils::keyboardOwnershipReasonFromRaw(raw).has_value(); }

// Layer 0 is the normal window level. The modal panel level is accepted as well because a dialog
// can hold the keyboard.
bool isKeyboardWindowLayer(std::int64_t layer) { return layer == 0 || layer == WindowLevels::current().modalPanel; }

bool isReportableBundleIdentifier(std::string_view id) { return ProcessUtils::reportableBundleIdentifier(id); }

} // namespace corvane::FrontmostGate
