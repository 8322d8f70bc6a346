/*
 * Compares the doctor's text report with literal expected output. One sample report, built afresh
 * by a helper on each call, is rendered at normal, verbose and quiet detail, with and without
 * colour. The expected text is assembled from two shared strings, the report header and the plain
 * fix plan, followed by the check lines of the chosen detail level. Changing the sample report
 * therefore means changing those strings and the tests that pick checks by position. The last two
 * tests feed hand-made summaries and capability maps straight to the line renderers.
 */
#include "Corvane/Setup/DoctorTextReport.hpp"

#include <gtest/gtest.h>

namespace corvane::SetupDoctor {
namespace {

// Builds one check with the fields that depend on others filled in: the domain comes from the id,
// the category from the domain and the severity from the status. Callers can therefore give only
// an id, such as "binary.path", and a status.
Check check(std::string id, CheckStatus status, std::string summary, SetupRemediation remediation,
            Evidence evidence = {}, double durationMs = 0) {
    Check c;
    c.id = std::move(id);
    // Reads c.id and not the parameter, which has already been moved from.
    c.domain = domainOf(c.id);
    c.category = categoryForDomain(c.domain);
    c.status = status;
    c.summary = std::move(summary);
    c.remediation = std::move(remediation);
    c.evidence = std::move(evidence);
    c.durationMs = durationMs;
    // Only a failure counts as an error; passed and skipped checks get warning severity too.
    c.severity = status == CheckStatus::fail ? Severity::error : Severity::warning;
    return c;
}

// Returns a new report by value, so a test can change its copy without affecting the others.
Report report() {
    Report r;
    r.status = ReportStatus::failed;
    r.version = "3.18.0";
    r.installSource = InstallSource::unknown;
    // Order matters here: index 0 is the failure, 1 the only pass and 4 the skipped check, and
    // code below picks them by those numbers.
    r.checks = {
        check("binary.path", CheckStatus::fail, "Corvane binary could not be resolved from argv0 or PATH.",
              {SetupRemediationType::docs, "docs/SETUP.md#doctor-binarypath"},
              {{"path", "<nil>"}, {"exit_code", "1"}, {"command_status", "non_zero_exit"}}, 2.5),
        check("install.source", CheckStatus::pass, "Install source detected as homebrew.", {SetupRemediationType::none, ""},
              {{"install_source", "homebrew"}}, 1),
        check("install.share_dir", CheckStatus::warn, "Installed share directory is missing helper assets.",
              {SetupRemediationType::command, "brew reinstall corvane"}, {}, 0.4),
        check("updates.latest_release", CheckStatus::warn, "A newer release is available.",
              {SetupRemediationType::command, "brew reinstall corvane"}, {}, 0),
        check("logic.version_support", CheckStatus::skipped, "Logic Pro version support cannot be checked.",
              {SetupRemediationType::command, ""}, {}, 0),
    };
    r.checks[4].skipReason = DoctorSkipReason::bundleUnreadable;
    // The counts and the headline are derived from the checks, so both calls must come after the
    // list is complete. The 1234.5 ms appears as 1235ms in the header, which shows that a half is
    // rounded up.
    r.summary = makeSummary(r.checks, 1234.5);
    r.headline = makeHeadline(r.checks, r.status);
    // The plan names one id no check has: its number is left out.
    r.fixPlan = {"binary.path", "no.such_check", "install.share_dir", "updates.latest_release"};
    r.doctorProfile = DoctorProfile::automatic;
    r.doctorProfileBasis = "default";
    r.clientProfile = ClientProfile::claudeCode;
    r.clientProfileBasis = "explicit";
    // One entry for each outcome the readiness line tells apart: ready, outside the profile,
    // blocked (notReady) and incomplete (unknownLiveVerifyRequired).
    r.capabilities["core_transport"] = {CapabilityStatus::ready, {}, std::nullopt, {}};
    r.capabilities["midi_import"] = {CapabilityStatus::notInProfile, {}, std::nullopt, {}};
    r.capabilities["mixer_mcu"] = {CapabilityStatus::notInProfile, {}, std::nullopt, {}};
    r.capabilities["mixer_ax"] = {CapabilityStatus::notReady, {}, std::nullopt, {}};
    r.capabilities["legacy_scripter"] = {CapabilityStatus::unknownLiveVerifyRequired, {}, std::nullopt, {}};
    // An unrecognised name has to be dropped: the expected capabilities line lists the other five
    // and not this one, even though it is marked ready.
    r.capabilities["not_a_capability"] = {CapabilityStatus::ready, {}, std::nullopt, {}};
    return r;
}

// Everything printed before the fix plan, the same at all three detail levels. The core is ready
// while the selected profile is blocked, because mixer_ax is not ready; the two entries outside
// the profile are listed but do not block. In the capabilities line legacy_scripter comes last,
// although it would be second in alphabetical order, so the renderer must use an order of its own.
const std::string header =
    "Next action [binary.path]: Corvane binary could not be resolved from argv0 or PATH. \u2014 docs/SETUP.md#doctor-binarypath\n"
    "summary: 1 passed, 1 failed, 2 warnings, 1 skipped (1235ms)\n"
    "Corvane doctor\n"
    "schema: corvane_doctor.v4\n"
    "status: failed\n"
    "version: 3.18.0\n"
    "install_source: unknown\n"
    "profile: auto (default)\n"
    "client: claude-code (explicit)\n"
    "readiness: core ready; selected profile blocked; blocked: mixer_ax; incomplete: legacy_scripter; not in selected "
    "profile: midi_import, mixer_mcu\n"
    "capabilities: core_transport=ready, midi_import=not_in_profile, mixer_ax=not_ready, mixer_mcu=not_in_profile, "
    "legacy_scripter=unknown_live_verify_required\n";

// The numbers run 1, 3, 4 because a plan entry keeps its position in the list. Entries 3 and 4
// share the command "brew reinstall corvane", and it is expected only after the first of them. The
// closing blank line separates the plan from the check lines.
const std::string fixPlanPlain =
    "Fix plan:\n"
    "1. [fail] binary.path \u2014 Corvane binary could not be resolved from argv0 or PATH. (docs/SETUP.md#doctor-binarypath)\n"
    "3. [warn] install.share_dir \u2014 Installed share directory is missing helper assets. (brew reinstall corvane)\n"
    "4. [warn] updates.latest_release \u2014 A newer release is available.\n"
    "\n";

// The remediation type, not its text, decides whether the arrow line appears. The passing check
// has type none and gets no arrow, while the skipped check has type command with an empty value
// and gets an arrow with nothing after it. The output ends without a newline.
TEST(DoctorTextReport, NormalDetailListsEveryCheckWithItsRemediationLine) {
    EXPECT_EQ(renderText(report(), DoctorDetailLevel::normal, false),
              header + fixPlanPlain +
                  "[fail] binary.path - Corvane binary could not be resolved from argv0 or PATH.\n"
                  "  \u2192 docs/SETUP.md#doctor-binarypath\n"
                  "[pass] install.source - Install source detected as homebrew.\n"
                  "[warn] install.share_dir - Installed share directory is missing helper assets.\n"
                  "  \u2192 brew reinstall corvane\n"
                  "[warn] updates.latest_release - A newer release is available.\n"
                  "  \u2192 brew reinstall corvane\n"
                  "[skipped] logic.version_support - Logic Pro version support cannot be checked.\n"
                  "  \u2192 ");
}

// Details follow the remediation line, indented by four spaces: evidence first, then the skip
// reason, then the duration. The evidence of binary.path is given as path, exit_code,
// command_status and must come out in key order. Durations are whole milliseconds, so 2.5 becomes
// 3 and 0.4 becomes 0, and a zero duration is still printed.
TEST(DoctorTextReport, VerboseDetailAddsSortedEvidenceSkipReasonAndRoundedDuration) {
    EXPECT_EQ(renderText(report(), DoctorDetailLevel::verbose, false),
              header + fixPlanPlain +
                  "[fail] binary.path - Corvane binary could not be resolved from argv0 or PATH.\n"
                  "  \u2192 docs/SETUP.md#doctor-binarypath\n"
                  "    command_status=non_zero_exit\n"
                  "    exit_code=1\n"
                  "    path=<nil>\n"
                  "    duration_ms: 3\n"
                  "[pass] install.source - Install source detected as homebrew.\n"
                  "    install_source=homebrew\n"
                  "    duration_ms: 1\n"
                  "[warn] install.share_dir - Installed share directory is missing helper assets.\n"
                  "  \u2192 brew reinstall corvane\n"
                  "    duration_ms: 0\n"
                  "[warn] updates.latest_release - A newer release is available.\n"
                  "  \u2192 brew reinstall corvane\n"
                  "    duration_ms: 0\n"
                  "[skipped] logic.version_support - Logic Pro version support cannot be checked.\n"
                  "  \u2192 \n"
                  "    skip_reason: bundle_unreadable\n"
                  "    duration_ms: 0");
}

TEST(DoctorTextReport, QuietDetailLeavesOutPassingChecksButKeepsTheHeader) {
    auto quiet = renderText(report(), DoctorDetailLevel::quiet, false);
    // The trailing " - " restricts the search to check lines.
    EXPECT_EQ(quiet.find("install.source - "), std::string::npos);
    EXPECT_TRUE(quiet.starts_with(header + fixPlanPlain + "[fail] binary.path - "));

    auto healthy = report();
    // The braces copy the passing check before the assignment replaces the list it came from.
    healthy.checks = {healthy.checks[1]};
    healthy.fixPlan.clear();
    healthy.capabilities.clear();
    // The summary is stored in the report and not recomputed while rendering, so it has to be
    // rebuilt after the checks change.
    healthy.summary = makeSummary(healthy.checks, 3);
    auto text = renderText(healthy, DoctorDetailLevel::quiet, false);
    // With no plan, no capabilities and its only check hidden, the text must stop right after the
    // client line, with no empty headings left behind.
    EXPECT_TRUE(text.ends_with("client: claude-code (explicit)\n")) << text;
    EXPECT_EQ(text.find("readiness:"), std::string::npos);
    EXPECT_EQ(text.find("capabilities:"), std::string::npos);
}

// The fix plan keeps its bracketed label and only colours it, whereas a check line replaces the
// label with a coloured symbol. The leading newline in the searches ties each symbol to the start
// of a line.
TEST(DoctorTextReport, ColourWrapsSymbolsAndFixPlanLabels) {
    auto text = renderText(report(), DoctorDetailLevel::normal, true);
    EXPECT_NE(text.find("1. \x1B[31m[fail]\x1B[0m binary.path \u2014 "), std::string::npos);
    EXPECT_NE(text.find("\n\x1B[31m\u2717\x1B[0m binary.path - Corvane binary"), std::string::npos);
    EXPECT_NE(text.find("\n\x1B[32m\u2713\x1B[0m install.source - "), std::string::npos);
    EXPECT_NE(text.find("\n\x1B[33m\u26A0\x1B[0m install.share_dir - "), std::string::npos);
    EXPECT_NE(text.find("\n\x1B[90m\u2205\x1B[0m logic.version_support - "), std::string::npos);
    // The plan's own [fail] cannot match here, since a reset code stands between the bracket and
    // the id.
    EXPECT_EQ(text.find("[fail] binary.path - "), std::string::npos);
    // The sample report has no manual check, so one is made from the failed check; changing the
    // status alone must change symbol and colour.
    auto manual = report().checks[0];
    manual.status = CheckStatus::manual;
    EXPECT_EQ(renderCheckLine(manual, true), "\x1B[34m\u2022\x1B[0m binary.path - " + manual.summary);
}

// The passed count stays even at zero, while the other counts vanish at zero. The first number of
// a summary is not printed: 27 appears nowhere in the first expected line. One warning is singular
// and two are plural, and 2.5 ms rounds to 3ms.
TEST(DoctorTextReport, SummaryLineShowsOnlyNonZeroCountsAndThePassedCount) {
    struct Case {
        Summary summary;
        std::string expected;
    };
    const std::vector<Case> cases{
        {{27, 20, 2, 1, 0, 3, 1234.5}, "summary: 20 passed, 2 failed, 1 warning, 3 skipped (1235ms)"},
        {{2, 0, 0, 2, 0, 0, 0.4}, "summary: 0 passed, 2 warnings (0ms)"},
        {{1, 0, 0, 0, 1, 0, 2.5}, "summary: 0 passed, 1 manual (3ms)"},
    };
    for (const auto& c : cases) EXPECT_EQ(renderSummaryLine(c.summary), c.expected);
}

// Without core_transport there is no readiness line at all, yet the capabilities line is still
// appended. With core_transport alone, an unverified status makes both the core and the profile
// incomplete.
TEST(DoctorTextReport, ReadinessLineNeedsCoreTransport) {
    std::map<std::string, CapabilityReadiness> withoutCore{{"mixer_ax", {CapabilityStatus::ready, {}, std::nullopt, {}}}};
    EXPECT_EQ(renderReadinessLine(withoutCore), std::nullopt);
    std::vector<std::string> lines;
    auto r = report();
    r.capabilities = withoutCore;
    appendCapabilityLines(r, lines);
    EXPECT_EQ(lines, std::vector<std::string>{"capabilities: mixer_ax=ready"});
    std::map<std::string, CapabilityReadiness> coreOnly{
        {"core_transport", {CapabilityStatus::unknownLiveVerifyRequired, {}, std::nullopt, {}}}};
    EXPECT_EQ(renderReadinessLine(coreOnly), "readiness: core incomplete; selected profile incomplete; incomplete: core_transport");
    // A capability outside the profile does not hold the profile back, so the profile counts as
    // ready even though its core is not part of it.
    coreOnly["core_transport"].status = CapabilityStatus::notInProfile;
    EXPECT_EQ(renderReadinessLine(coreOnly),
              "readiness: core not in selected profile; selected profile ready; not in selected profile: core_transport");
}

} // namespace
} // namespace corvane::SetupDoctor
