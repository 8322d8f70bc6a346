/*
 * Probes four macOS permissions and reduces the answers to one three-valued state each, then to an
 * overall state or a text report. check fills a PermissionStatus: two fields come from yes/no
 * platform calls, the two automation fields from osascript runs judged by compareScriptOutput. The
 * Logic Pro script runs only once logicProIsRunning has found the application. The overall state
 * and the report work from the filled status alone and probe nothing again.
 */
#include "Corvane/Core/Host/PermissionChecker.hpp"

namespace corvane::PermissionChecker {
namespace {

std::string_view stateText(CheckState state) {
    switch (state) {
    case CheckState::granted: return "granted";
    case CheckState::notGranted: return "NOT GRANTED";
    case CheckState::notVerifiable: return "NOT VERIFIABLE";
    }
    // Reached only when the value is none of the enumerators, for instance after a cast; such a
    // value must not read as granted.
    return "NOT VERIFIABLE";
}

// Returns a view into the argument, so the text behind it has to outlive the result. Text made
// only of whitespace gives an empty view.
std::string_view trim(std::string_view text) {
    constexpr std::string_view whitespace = " \t\n\r\v\f";
    auto first = text.find_first_not_of(whitespace);
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(whitespace);
    return text.substr(first, last - first + 1);
}

// Tries four lookups in turn and stops at the first hit. An unavailable window list is no answer
// in itself, the search just moves on; false needs all four to find nothing.
bool logicProIsRunning(const ProcessUtils::Runtime& runtime) {
    if (LogicProTarget::findRunningLogicPro(runtime.targetOperations)) return true;
    if (auto list = runtime.platform.onScreenWindowList())
        if (ProcessUtils::logicProPIDFromWindowList(*list, runtime)) return true;
    if (ProcessUtils::logicProPID(runtime)) return true;
    return ProcessUtils::logicProPIDViaSystemEvents(runtime).has_value();
}

} // namespace

std::string_view rawValue(CheckState state) {
    switch (state) {
    case CheckState::granted: return "granted";
    case CheckState::notGranted: return "not_granted";
    case CheckState::notVerifiable: return "not_verifiable";
    }
    return "not_verifiable";
}

// The exact inverse of rawValue, case included: the report's wording "NOT GRANTED" is not accepted
// and gives nullopt.
std::optional<CheckState> checkStateFromRaw(std::string_view raw) {
    if (raw == "granted") return CheckState::granted;
    if (raw == "not_granted") return CheckState::notGranted;
    if (raw == "not_verifiable") return CheckState::notVerifiable;
    return std::nullopt;
}

bool PermissionStatus::allGranted() const {
    return accessibilityGranted() && automationGranted() && systemEventsAutomationGranted() &&
           postEventAccessState == CheckState::granted;
}

// A refusal outranks an unknown, hence two passes. For granted, notVerifiable, notGranted, granted
// the first pass already returns notGranted, although the unknown comes earlier in the array. The
// last return needs four granted states, so it agrees with allGranted.
CheckState PermissionStatus::overallState() const {
    const CheckState states[] = {accessibilityState, automationState, systemEventsAutomationState,
                                 postEventAccessState};
    for (auto s : states)
        if (s == CheckState::notGranted) return CheckState::notGranted;
    for (auto s : states)
        if (s == CheckState::notVerifiable) return CheckState::notVerifiable;
    return CheckState::granted;
}

// A result holding no Output says nothing about the permission and stays notVerifiable, while a
// non-zero exit code counts as a refusal. With exit code 0 the trimmed text decides: "System
// Events\n" matches "System Events" and is granted, any other text is notVerifiable.
CheckState compareScriptOutput(const BoundedProcessRunner::Result& result, std::string_view expected) {
    const auto* output = std::get_if<BoundedProcessRunner::Output>(&result);
    if (!output) return CheckState::notVerifiable;
    if (output->exitCode != 0) return CheckState::notGranted;
    return trim(output->stdout) == expected ? CheckState::granted : CheckState::notVerifiable;
}

CheckState probeLogicProAutomation(const ProcessUtils::Runtime& runtime) {
    auto target = LogicProTarget::resolveCurrent(runtime.targetOperations);
    auto fragments = LogicProAppleScriptTarget::make(target);
    auto result = runtime.runProcess("/usr/bin/osascript", {"-e", fragments.tellApplicationByBundleID + " to return name"},
                                     scriptOutputCap, scriptTimeout);
    // Resolved a second time after the script, so the answer is compared with the name of the
    // target that is current once osascript has returned.
    auto again = LogicProTarget::resolveCurrent(runtime.targetOperations);
    return compareScriptOutput(result, again.processName);
}

PermissionStatus check(const ProcessUtils::Runtime& runtime) {
    PermissionStatus status;
    status.accessibilityState = runtime.platform.isProcessTrusted() ? CheckState::granted : CheckState::notGranted;
    // Without a running Logic Pro no script is started, and the state is unknown rather than
    // refused.
    status.automationState =
        logicProIsRunning(runtime) ? probeLogicProAutomation(runtime) : CheckState::notVerifiable;
    status.systemEventsAutomationState = compareScriptOutput(
        runtime.runProcess("/usr/bin/osascript", {"-e", "tell application \"System Events\" to return name"},
                           scriptOutputCap, scriptTimeout),
        "System Events");
    status.postEventAccessState =
        runtime.platform.preflightPostEventAccess() ? CheckState::granted : CheckState::notGranted;
    return status;
}

std::string report(const PermissionStatus& status) {
    std::string text;
    // Puts the break before each line except the first, which is why the text ends without one.
    auto line = [&](std::string_view content) {
        if (!text.empty()) text += '\n';
        text += content;
    };
    line("Accessibility: " + std::string(stateText(status.accessibilityState)));
    if (status.automationState == CheckState::notVerifiable)
        line("Automation (Logic Pro): NOT VERIFIABLE (Logic Pro not running)");
    else
        line(std::string("Automation (Logic Pro): ") +
             (status.automationState == CheckState::granted ? "granted" : "NOT GRANTED"));
    line("Automation (System Events): " + std::string(stateText(status.systemEventsAutomationState)));
    line("PostEvent (CGEvent): " + std::string(stateText(status.postEventAccessState)));
    // The remedies follow the order of the state lines. An unknown System Events state adds no
    // remedy, and a fully granted status ends after its four state lines.
    if (status.accessibilityState == CheckState::notGranted)
        line("  \u2192 System Settings > Privacy & Security > Accessibility \u2192 add your terminal app");
    if (status.automationState == CheckState::notGranted)
        line("  \u2192 System Settings > Privacy & Security > Automation \u2192 allow control of Logic Pro");
    else if (status.automationState == CheckState::notVerifiable)
        line("  \u2192 Launch Logic Pro once, then rerun --check-permissions to verify Automation access");
    if (status.systemEventsAutomationState == CheckState::notGranted)
        line("  \u2192 System Settings > Privacy & Security > Automation \u2192 allow control of System Events");
    if (status.postEventAccessState == CheckState::notGranted)
        line("  \u2192 System Settings > Privacy & Security > Accessibility \u2192 grant PostEvent access to the host app");
    return text;
}

} // namespace corvane::PermissionChecker
