/*
 * Turns a finished report into the plain text shown to a user, without changing it. `renderText`
 * collects lines in a vector: the header, the capability lines, the fix plan, a blank line and
 * then the checks, joined at the end by newlines. The detail level affects only the check section,
 * while colour also reaches the labels in the fix plan. Capabilities follow catalogue order, so
 * output does not depend on how the map sorts its keys.
 */
#include "Corvane/Setup/DoctorTextReport.hpp"

#include "Corvane/Setup/DoctorText.hpp"

#include <cmath>
#include <set>

namespace corvane::SetupDoctor {

namespace {

struct StatusPresentation {
    std::string_view symbol;
    // The number inside a terminal colour sequence, kept as text because it is only ever pasted
    // between the escape and the "m".
    std::string_view colourCode;
};

StatusPresentation presentation(CheckStatus status) {
    switch (status) {
    case CheckStatus::pass: return {"\u2713", "32"};
    case CheckStatus::warn: return {"\u26A0", "33"};
    case CheckStatus::fail: return {"\u2717", "31"};
    case CheckStatus::manual: return {"\u2022", "34"};
    // Leaves the switch for the shared return below, which also covers a value outside the
    // enumerators.
    case CheckStatus::skipped: break;
    }
    return {"\u2205", "90"};
}

// Ends with the reset code so the colour does not run into the id and summary that follow. A pass
// gives escape, "[32m", the text, escape, "[0m".
std::string coloured(std::string_view text, CheckStatus status) {
    return "\x1B[" + std::string(presentation(status).colourCode) + "m" + std::string(text) + "\x1B[0m";
}

// Halves away from zero, written as a whole number.
std::string wholeMilliseconds(double milliseconds) {
    auto rounded = std::round(milliseconds);
    // NaN and infinity have no whole-number form, and converting them would be undefined, so they
    // print as "0".
    if (!std::isfinite(rounded)) return "0";
    return std::to_string(static_cast<long long>(rounded));
}

} // namespace

std::string renderSummaryLine(const Summary& summary) {
    // The passed count is shown even at zero; the others appear only above zero. Two passed, one
    // warning and 40 ms give "summary: 2 passed, 1 warning (40ms)".
    std::vector<std::string> parts{std::to_string(summary.passed) + " passed"};
    if (summary.failed > 0) parts.push_back(std::to_string(summary.failed) + " failed");
    if (summary.warnings > 0)
        parts.push_back(std::to_string(summary.warnings) + (summary.warnings == 1 ? " warning" : " warnings"));
    if (summary.manual > 0) parts.push_back(std::to_string(summary.manual) + " manual");
    if (summary.skipped > 0) parts.push_back(std::to_string(summary.skipped) + " skipped");
    return "summary: " + text::joined(parts, ", ") + " (" + wholeMilliseconds(summary.durationMs) + "ms)";
}

std::optional<std::string> renderReadinessLine(const std::map<std::string, CapabilityReadiness>& capabilities) {
    auto core = capabilities.find("core_transport");
    // Without the core capability there is no readiness line at all, even if others are present.
    if (core == capabilities.end()) return std::nullopt;
    std::string corePart;
    switch (core->second.status) {
    case CapabilityStatus::ready: corePart = "core ready"; break;
    case CapabilityStatus::notReady: corePart = "core blocked"; break;
    case CapabilityStatus::unknownLiveVerifyRequired: corePart = "core incomplete"; break;
    case CapabilityStatus::notInProfile: corePart = "core not in selected profile"; break;
    }
    // Ready capabilities go into none of these lists, since the line names only what is held back
    // or left out.
    std::vector<std::string> blocked, incomplete, excluded;
    for (const auto& definition : capabilityCatalogue()) {
        auto entry = capabilities.find(definition.id);
        if (entry == capabilities.end()) continue;
        switch (entry->second.status) {
        case CapabilityStatus::notReady: blocked.push_back(definition.id); break;
        case CapabilityStatus::unknownLiveVerifyRequired: incomplete.push_back(definition.id); break;
        case CapabilityStatus::notInProfile: excluded.push_back(definition.id); break;
        case CapabilityStatus::ready: break;
        }
    }
    // Blocked outranks incomplete, and capabilities outside the profile do not affect the verdict.
    // With one blocked and one incomplete, the line says "selected profile blocked" but still
    // lists both.
    std::vector<std::string> parts{corePart, !blocked.empty()      ? "selected profile blocked"
                                             : !incomplete.empty() ? "selected profile incomplete"
                                                                   : "selected profile ready"};
    if (!blocked.empty()) parts.push_back("blocked: " + text::joined(blocked, ", "));
    if (!incomplete.empty()) parts.push_back("incomplete: " + text::joined(incomplete, ", "));
    if (!excluded.empty()) parts.push_back("not in selected profile: " + text::joined(excluded, ", "));
    return "readiness: " + text::joined(parts, "; ");
}

void appendCapabilityLines(const Report& report, std::vector<std::string>& lines) {
    std::vector<std::string> entries;
    for (const auto& definition : capabilityCatalogue()) {
        auto entry = report.capabilities.find(definition.id);
        if (entry != report.capabilities.end())
            entries.push_back(definition.id + "=" + std::string(rawValue(entry->second.status)));
    }
    // Returns before either line is added, so a report without catalogued capabilities shows no
    // empty heading.
    if (entries.empty()) return;
    if (auto readiness = renderReadinessLine(report.capabilities)) lines.push_back(*readiness);
    lines.push_back("capabilities: " + text::joined(entries, ", "));
}

void appendFixPlanLines(const Report& report, std::vector<std::string>& lines, bool colour) {
    if (report.fixPlan.empty()) return;
    // Points into `report.checks`, which must outlive this map and not change while it is used.
    // `emplace` keeps the first check if an id occurs twice.
    std::map<std::string, const Check*> byID;
    for (const auto& check : report.checks) byID.emplace(check.id, &check);
    lines.push_back("Fix plan:");
    std::set<std::string> shownRemediations;
    for (std::size_t index = 0; index < report.fixPlan.size(); ++index) {
        auto found = byID.find(report.fixPlan[index]);
        // The number comes from the position in the plan, so an id without a check leaves a gap:
        // if the second of three is missing, the lines are numbered 1 and 3.
        if (found == byID.end()) continue;
        const Check& check = *found->second;
        std::string label = "[" + std::string(rawValue(check.status)) + "]";
        if (colour) label = coloured(label, check.status);
        std::string line = std::to_string(index + 1) + ". " + label + " " + check.id + " \u2014 " + check.summary;
        const auto& value = check.remediation.value;
        // `insert` reports whether the value is new, so several steps with the same remedy print
        // it only once. It stands last so that values which are not printed are not recorded as
        // shown.
        if (check.remediation.type != SetupRemediationType::none && !value.empty() && shownRemediations.insert(value).second)
            line += " (" + value + ")";
        lines.push_back(std::move(line));
    }
}

// With colour the status is a symbol; without it the status is spelled out in brackets, so nothing
// is lost in a plain log.
std::string renderCheckLine(const Check& check, bool colour) {
    if (colour) return coloured(presentation(check.status).symbol, check.status) + " " + check.id + " - " + check.summary;
    return "[" + std::string(rawValue(check.status)) + "] " + check.id + " - " + check.summary;
}

// Expects a complete report: the headline, counts and plan are printed as stored, not recomputed
// from the checks.
std::string renderText(const Report& report, DoctorDetailLevel detail, bool colour) {
    std::vector<std::string> lines{
        report.headline,
        renderSummaryLine(report.summary),
        "Corvane doctor",
        "schema: " + report.schema,
        "status: " + std::string(rawValue(report.status)),
        "version: " + report.version,
        "install_source: " + std::string(rawValue(report.installSource)),
        "profile: " + std::string(rawValue(report.doctorProfile)) + " (" + report.doctorProfileBasis + ")",
        "client: " + std::string(rawValue(report.clientProfile)) + " (" + report.clientProfileBasis + ")",
    };
    appendCapabilityLines(report, lines);
    appendFixPlanLines(report, lines, colour);
    lines.emplace_back();
    for (const auto& check : report.checks) {
        // Quiet drops passing checks from this list only; the summary line above still counts
        // them.
        if (detail == DoctorDetailLevel::quiet && check.status == CheckStatus::pass) continue;
        lines.push_back(renderCheckLine(check, colour));
        // Printed at each detail level, and repeated for each check that has one, unlike in the
        // fix plan.
        if (check.remediation.type != SetupRemediationType::none) lines.push_back("  \u2192 " + check.remediation.value);
        if (detail != DoctorDetailLevel::verbose) continue;
        // The evidence map is sorted by key, so these lines keep the same order from run to run.
        for (const auto& [key, value] : check.evidence) lines.push_back("    " + key + "=" + value);
        if (check.skipReason) lines.push_back("    skip_reason: " + std::string(rawValue(*check.skipReason)));
        lines.push_back("    duration_ms: " + wholeMilliseconds(check.durationMs));
    }
    return text::joined(lines, "\n");
}

} // namespace corvane::SetupDoctor
