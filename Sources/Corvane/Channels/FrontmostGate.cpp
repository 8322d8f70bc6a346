#include "Corvane/Channels/FrontmostGate.hpp"

#include <array>
#include <cctype>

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

std::optional<Preparation> preparationFromRaw(std::string_view raw) {
    for (auto p : {Preparation::alreadyFrontmost, Preparation::activated, Preparation::activationTimedOut,
                   Preparation::activationRefused})
        if (rawValue(p) == raw) return p;
    return std::nullopt;
}

bool allowsSyntheticKeys(Preparation preparation) {
    return preparation == Preparation::alreadyFrontmost || preparation == Preparation::activated;
}

Preparation prepare(const Probe& isFrontmost, const Activate& activate, const SleepMicros& sleep) {
    if (isFrontmost()) {
        sleep(readIntervalMicros);
        if (isFrontmost()) return Preparation::alreadyFrontmost;
    }
    if (!activate()) return Preparation::activationRefused;
    for (int attempt = 0; attempt < activationAttempts; ++attempt) {
        sleep(readIntervalMicros);
        if (!isFrontmost()) continue;
        sleep(readIntervalMicros);
        if (isFrontmost()) return Preparation::activated;
    }
    return Preparation::activationTimedOut;
}

} // namespace corvane::FrontmostGate

// Interim: these answer from the keyboard-ownership observation's own rules once they are in this branch.
namespace corvane::FrontmostGate {

bool isObservationReason(std::string_view raw) {
    static constexpr std::array<std::string_view, 7> reasons{
        "window_list_unavailable",  "keyboard_window_absent",  "keyboard_owner_unavailable",
        "keyboard_bundle_unavailable", "keyboard_owner_not_logic", "focused_application_mismatch",
        "logic_owns_keyboard"};
    for (auto r : reasons)
        if (r == raw) return true;
    return false;
}

bool isKeyboardWindowLayer(std::int64_t layer) { return layer == 0 || layer == 8; }

bool isReportableBundleIdentifier(std::string_view id) {
    if (id.empty() || id.size() > 255 || id.find('.') == std::string_view::npos) return false;
    if (id.front() == '.' || id.back() == '.' || id.find("..") != std::string_view::npos) return false;
    if (id.find("sk-") != std::string_view::npos || id.find("ghp_") != std::string_view::npos) return false;
    for (unsigned char c : id)
        if (!std::isalnum(c) && c != '-' && c != '.' && c != '_') return false;
    return true;
}

} // namespace corvane::FrontmostGate
