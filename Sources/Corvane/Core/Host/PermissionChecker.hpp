/*
 * Declares the permission states, the status that groups them, and the functions that probe, judge
 * and report them. check produces a PermissionStatus, which callers query through its members or
 * pass to report.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Corvane/Core/Host/BoundedProcessRunner.hpp"
#include "Corvane/Core/Host/ProcessUtils.hpp"

namespace corvane::PermissionChecker {

enum class CheckState { granted, notGranted, notVerifiable };

std::string_view rawValue(CheckState state);
std::optional<CheckState> checkStateFromRaw(std::string_view raw);

// Every state starts as notVerifiable, so a status that was never probed claims neither a grant
// nor a refusal.
struct PermissionStatus {
    CheckState accessibilityState = CheckState::notVerifiable;
    CheckState automationState = CheckState::notVerifiable; // Automation of Logic Pro
    CheckState systemEventsAutomationState = CheckState::notVerifiable;
    CheckState postEventAccessState = CheckState::notVerifiable;

    bool accessibilityGranted() const { return accessibilityState == CheckState::granted; }
    bool automationGranted() const { return automationState == CheckState::granted; }
    bool systemEventsAutomationGranted() const { return systemEventsAutomationState == CheckState::granted; }
    // True for a refusal as well: it tells that the probe got an answer, not that access was
    // given.
    bool automationVerifiable() const { return automationState != CheckState::notVerifiable; }
    bool allGranted() const;
    CheckState overallState() const;

    friend bool operator==(const PermissionStatus&, const PermissionStatus&) = default;
};

// Both limits go to each osascript run, the Logic Pro one and the System Events one alike.
inline constexpr std::int64_t scriptOutputCap = 4096;
inline constexpr double scriptTimeout = 1.0;

// Probes all four permissions without prompting.
PermissionStatus check(const ProcessUtils::Runtime& runtime = ProcessUtils::Runtime::live());
CheckState probeLogicProAutomation(const ProcessUtils::Runtime& runtime);
CheckState compareScriptOutput(const BoundedProcessRunner::Result& result, std::string_view expected);
// One line per permission, then the remediation lines; no trailing line break.
std::string report(const PermissionStatus& status);

} // namespace corvane::PermissionChecker
