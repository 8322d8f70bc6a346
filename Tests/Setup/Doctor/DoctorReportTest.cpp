/*
 * Follows a list of finished checks on its way to a report: the overall status, headline, fix
 * plan, counts and blocking dependencies, then the JSON document and its decoding. Most tests
 * build their checks with one helper and compare results with literals, so each rule can be read
 * from its inputs. Both JSON tests start from one sample report, whose summary, headline and plan
 * come from the functions tested earlier. Evidence redaction and version comparison are tested on
 * their own, without a report.
 */
#include "Corvane/Setup/DoctorReport.hpp"
#include "Corvane/Setup/SemanticVersion.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane::SetupDoctor {
namespace {

// Builds a check whose texts contain its id, so a headline shows which check it came from. The
// domain is the part before the dot and the category follows from it: logic.installation gives
// logic, then runtime. By default the check is a required one of warning severity.
Check check(std::string id, CheckStatus status, Severity severity = Severity::warning, bool optional = false) {
    Check c;
    c.id = std::move(id);
    // Reads c.id and not the parameter, which has just been moved from.
    c.domain = domainOf(c.id);
    c.category = categoryForDomain(c.domain);
    c.status = status;
    c.severity = severity;
    c.summary = "summary of " + c.id;
    c.optional = optional;
    c.remediation = {SetupRemediationType::docs, "anchor of " + c.id};
    return c;
}

TEST(DoctorReport, RollUpGivesPrecedenceToFailThenManualThenWarnOrCountedSkip) {
    using S = CheckStatus;
    struct Case {
        std::vector<Check> checks;
        ReportStatus expected;
    };
    // The worst status wins wherever it stands in the list, and an empty list is ok. A skipped
    // check lowers the result to degraded only when it is required; the optional one leaves it ok.
    const std::vector<Case> cases{
        {{}, ReportStatus::ok},
        {{check("a.a", S::pass)}, ReportStatus::ok},
        {{check("a.a", S::pass), check("a.b", S::warn)}, ReportStatus::degraded},
        {{check("a.a", S::skipped)}, ReportStatus::degraded},
        {{check("a.a", S::skipped, Severity::info, true)}, ReportStatus::ok},
        {{check("a.a", S::warn), check("a.b", S::manual)}, ReportStatus::manualActionRequired},
        {{check("a.a", S::manual), check("a.b", S::fail)}, ReportStatus::failed},
        {{check("a.a", S::fail), check("a.b", S::manual), check("a.c", S::warn)}, ReportStatus::failed},
    };
    // The cases have no labels, so the index is what identifies a failing one.
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(rollUpStatus(cases[i].checks), cases[i].expected) << "case " << i;
}

TEST(DoctorReport, HeadlinePicksTheEarliestMostSevereNonPassingCheck) {
    // This check only warns and stands second, yet it wins. Its error severity beats the failing
    // binary.path of warning severity, and it comes before the other error. Status matters only in
    // that the check did not pass.
    auto errorWarn = check("logic.installation", CheckStatus::warn, Severity::error);
    auto secondError = check("logic.version_support", CheckStatus::fail, Severity::error);
    auto warningFail = check("binary.path", CheckStatus::fail, Severity::warning);
    EXPECT_EQ(makeHeadline({warningFail, errorWarn, secondError}, ReportStatus::failed),
              "Next action [logic.installation]: summary of logic.installation \u2014 anchor of logic.installation");
    auto accessibility = check("permissions.accessibility", CheckStatus::fail, Severity::error);
    // The value is taken from the real table, so this case also shows that a settings path reaches
    // the headline unchanged.
    accessibility.remediation = {SetupRemediationType::systemSettings,
                                 remediationValue("permissions.accessibility", SetupRemediationType::systemSettings)};
    EXPECT_EQ(makeHeadline({accessibility}, ReportStatus::failed),
              "Next action [permissions.accessibility]: summary of permissions.accessibility \u2014 System Settings > "
              "Privacy & Security > Accessibility");
    auto noFix = check("install.source", CheckStatus::warn);
    // With no remediation the headline ends after the summary, without a dangling dash.
    noFix.remediation = {SetupRemediationType::none, ""};
    EXPECT_EQ(makeHeadline({noFix}, ReportStatus::degraded), "Next action [install.source]: summary of install.source");
    // A skipped check of info severity is no next action, so the headline falls back to the
    // sentence for the overall status.
    auto infoSkip = check("system.macos_version", CheckStatus::skipped, Severity::info);
    EXPECT_EQ(makeHeadline({infoSkip}, ReportStatus::degraded), "Corvane install is usable; some checks could not be verified.");
    EXPECT_EQ(makeHeadline({}, ReportStatus::ok), "Corvane install is healthy.");
    // Error severity alone is not enough: a check that passed is not picked.
    EXPECT_EQ(makeHeadline({check("a.a", CheckStatus::pass, Severity::error)}, ReportStatus::ok), "Corvane install is healthy.");
}

TEST(DoctorReport, FixPlanListsFailuresFirstThenWarningsAndManualInReportOrderWithoutBlockedChecks) {
    // This failure is a consequence of b.b, so it stays out of the plan; working on b.b comes
    // first.
    auto blocked = check("e.e", CheckStatus::fail);
    blocked.blockedBy = "b.b";
    std::vector<Check> checks{check("a.a", CheckStatus::warn),    check("b.b", CheckStatus::fail),
                              check("c.c", CheckStatus::manual),  check("d.d", CheckStatus::fail), blocked,
                              check("f.f", CheckStatus::skipped), check("g.g", CheckStatus::pass),
                              check("h.h", CheckStatus::warn)};
    // Failures b.b and d.d move to the front. Warnings and manual steps then share one group in
    // report order, which is why c.c stands between a.a and h.h. Skipped and passing checks are
    // left out.
    EXPECT_EQ(makeFixPlan(checks), (std::vector<std::string>{"b.b", "d.d", "a.a", "c.c", "h.h"}));
    EXPECT_TRUE(makeFixPlan({}).empty());
}

TEST(DoctorReport, SummaryCountsEveryCheckOptionalOnesIncluded) {
    auto summary = makeSummary({check("a.a", CheckStatus::pass), check("a.b", CheckStatus::warn, Severity::warning, true),
                                check("a.c", CheckStatus::warn), check("a.d", CheckStatus::skipped),
                                check("a.e", CheckStatus::fail), check("a.f", CheckStatus::manual)},
                               41.5);
    // Six checks in all: the 2 stands for the warnings, one of them optional, and the other
    // statuses occur once each. The duration is passed through as given and not added up from the
    // checks.
    EXPECT_EQ(summary, (Summary{6, 1, 1, 2, 1, 1, 41.5}));
    EXPECT_EQ(makeSummary({}, 0), Summary{});
}

TEST(DoctorReport, ADependencyBlocksUnlessItPassedEarlier) {
    std::vector<Check> earlier{check("logic.application_state", CheckStatus::pass),
                               check("permissions.accessibility", CheckStatus::warn)};
    // The first dependency passed, so the search goes on to the second, where a mere warning is
    // enough to block.
    EXPECT_EQ(firstBlockingDependency("logic.blocking_dialog", earlier), "permissions.accessibility");
    earlier[1].status = CheckStatus::pass;
    EXPECT_EQ(firstBlockingDependency("logic.blocking_dialog", earlier), std::nullopt);
    // Anything other than a pass blocks, a skipped dependency included.
    for (auto status : {CheckStatus::warn, CheckStatus::fail, CheckStatus::manual, CheckStatus::skipped}) {
        earlier[0].status = status;
        EXPECT_EQ(firstBlockingDependency("logic.blocking_dialog", earlier), "logic.application_state");
    }
    // A dependency with no earlier result blocks as well. The catalogue therefore has to list a
    // check after those it depends on.
    EXPECT_EQ(firstBlockingDependency("logic.version_support", {}), "logic.installation");
    EXPECT_EQ(firstBlockingDependency("binary.path", {}), std::nullopt);
}

TEST(DoctorReport, RemediationValuesAndCategoriesFollowTheCheckID) {
    EXPECT_EQ(remediationValue("permissions.automation_logic_pro", SetupRemediationType::systemSettings),
              "System Settings > Privacy & Security > Automation > Logic Pro");
    EXPECT_EQ(remediationValue("permissions.automation_system_events", SetupRemediationType::systemSettings),
              "System Settings > Privacy & Security > Automation > System Events");
    // No settings pane is given for this permission check, so even the systemSettings type leads
    // to its documentation anchor.
    EXPECT_EQ(remediationValue("permissions.launch_context", SetupRemediationType::systemSettings),
              "docs/SETUP.md#doctor-permissionslaunch-context");
    // Neither binary.version nor an unknown id has an anchor, and both get the general section, so
    // a caller asking for a remediation still has something to show.
    EXPECT_EQ(remediationValue("binary.version", SetupRemediationType::command), "docs/SETUP.md#doctor");
    EXPECT_EQ(remediationValue("no.such_check", SetupRemediationType::manual), "docs/SETUP.md#doctor");
    EXPECT_EQ(remediationValue("binary.path", SetupRemediationType::none), "");
    // The last row shows that matching is case-sensitive and that an unknown domain ends up in
    // runtime, the same category as logic.
    const std::vector<std::pair<std::string, Category>> categories{
        {"binary", Category::installation}, {"install", Category::installation}, {"release", Category::installation},
        {"system", Category::installation}, {"mcp", Category::configuration},    {"channels", Category::configuration},
        {"permissions", Category::permissions}, {"logic", Category::runtime},    {"dependencies", Category::dependencies},
        {"updates", Category::updates},     {"Binary", Category::runtime}};
    for (const auto& [domain, category] : categories) EXPECT_EQ(categoryForDomain(domain), category) << domain;
}

TEST(DoctorReport, EvidenceKeepsNoOutputNoCredentialAndNoHomeDirectory) {
    const std::string home = "/home/alice";
    // Captured output is reduced to a word: blank text becomes empty and other text becomes
    // present. The second entry shows that a value already reduced to present stays as it is.
    Evidence input{{"stdout", " \n"},
                   {"stderr", "present"},
                   {"path", "/home/alice/bin/Corvane:/home/alice/x"},
                   {"Authorization", "whatever"},
                   {"header", "Bearer abc"},
                   {"url", "https://x?TOKEN=1"},
                   {"plain", "/home/alicette/keep"},
                   {"api_key_hint", "none"},
                   {"other", "/usr/bin"}};
    // Credentials are recognised by key, as with Authorization and api_key_hint, or by value, as
    // with the Bearer text and the TOKEN parameter. In both cases the whole value is replaced, not
    // just the matching part. In path, both occurrences of the home directory are shortened.
    Evidence expected{{"stdout", "empty"},
                      {"stderr", "present"},
                      {"path", "~/bin/Corvane:~/x"},
                      {"Authorization", "redacted"},
                      {"header", "redacted"},
                      {"url", "redacted"},
                      {"plain", "~tte/keep"},
                      {"api_key_hint", "redacted"},
                      {"other", "/usr/bin"}};
    EXPECT_EQ(sanitizeEvidence(input, home), expected);
    // Only the fact that there was output is kept, not what it said.
    EXPECT_EQ(sanitizeEvidence({{"stdout", "secret output"}}, home), (Evidence{{"stdout", "present"}}));
}

TEST(SemanticVersion, ParsesAndComparesAsTheLogicAndUpdateChecksNeed) {
    // Surrounding white space and a leading v are dropped. The text after the hyphen becomes the
    // pre-release and the text after the plus the build.
    auto parsed = SemanticVersion::parse(" v3.18.0-rc.1+abc\n");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, (SemanticVersion{3, 18, 0, "rc.1", "abc"}));
    // An empty build is read as no build, whereas an empty pre-release, as in 3.18.0- below, makes
    // the whole text invalid.
    EXPECT_EQ(SemanticVersion::parse("3.18.0+")->build, std::nullopt);
    // The strict parser wants exactly three non-negative numbers. The last entry has too many
    // digits for a 64-bit integer and must be refused, not wrapped round.
    for (const char* invalid : {"3.18", "3.18.0-", "3..0", "3.18.0.1", "3.x.0", "", "v", "-1.0.0", "99999999999999999999.0.0"})
        EXPECT_FALSE(SemanticVersion::parse(invalid)) << invalid;
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Comparison is more forgiving than parsing. Missing parts count as zero, so 12.3 equals
    // 12.3.0 but is below 12.3.1, and 3.x equals 3.0. A pre-release sorts below its release, the
    // build is ignored, and an empty text sorts below 12.0.1.
    const std::vector<Case> cases{
        {"12.0.1", "12.0", 1},        {"12.3", "12.3.0", 0},        {"12.3", "12.3.1", -1},
        {"12.3.1", "12.3", 1},        {"12.3-beta", "12.3", -1},    {"12.0.0", "12.0.1", -1},
        {"3.18.0", "v3.18.0", 0},     {"3.18.0-rc.1", "3.18.0", -1}, {"3.18.0-beta", "3.18.0-alpha", 1},
        {"3.18.0+a", "3.18.0+b", 0},  {"3.18", "3.18.0", 0},        {"3.x", "3.0", 0},
        {"", "12.0.1", -1},           {"11.2.2", "12.0.1", -1},     {"12.4", "12.3", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(compareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    EXPECT_TRUE(*SemanticVersion::parse("3.18.0-rc.1") < *SemanticVersion::parse("3.18.0"));
    EXPECT_FALSE(*SemanticVersion::parse("3.18.0+b") < *SemanticVersion::parse("3.18.0+a"));
    // Display works on texts the parser refuses: two-part versions keep their two parts, and
    // whatever follows a hyphen is cut, even when the rest is no number.
    EXPECT_EQ(displayVersion(" V3.19 "), "3.19");
    EXPECT_EQ(displayVersion("v3.18.0-rc.1"), "3.18.0");
    EXPECT_EQ(displayVersion("nightly-2"), "nightly");
}

// A report with one passing and one blocked check, chosen so that each optional key is present in
// one place and absent in another.
Report sampleReport() {
    Report report;
    report.status = ReportStatus::degraded;
    report.version = "3.18.0";
    report.installSource = InstallSource::releaseBinary;
    auto first = check("binary.path", CheckStatus::pass, Severity::info);
    first.evidence = {{"path", "/usr/local/bin/Corvane"}};
    // One whole and one fractional duration, to test both ways of printing; together they make the
    // 14.5 passed to the summary.
    first.durationMs = 12;
    auto second = check("logic.version_support", CheckStatus::skipped, Severity::info);
    second.blockedBy = "logic.installation";
    second.skipReason = DoctorSkipReason::bundleUnreadable;
    second.durationMs = 2.5;
    report.checks = {first, second};
    // These three are computed from the checks, and the headline from the status too, so both have
    // to be set first. The fix plan comes out empty, as neither a pass nor a skip belongs in it.
    report.summary = makeSummary(report.checks, 14.5);
    report.headline = makeHeadline(report.checks, report.status);
    report.fixPlan = makeFixPlan(report.checks);
    report.doctorProfile = DoctorProfile::legacyScripter;
    report.doctorProfileBasis = "explicit";
    report.clientProfile = ClientProfile::claudeDesktop;
    report.clientProfileBasis = "launch_context";
    // This row fills every field, including one operation; core_transport below leaves the live
    // verification and operations empty.
    report.capabilities["mixer_mcu"] =
        CapabilityReadiness{CapabilityStatus::unknownLiveVerifyRequired, {"channels.mcu_wiring_hint"},
                            "logic://system/health mcu.connected",
                            {OperationReadinessRow{"mixer.set_volume", "ready_degraded", {"MCU"}, "channels.mcu_wiring_hint"}}};
    report.capabilities["core_transport"] = CapabilityReadiness{CapabilityStatus::ready, {"binary.path"}, std::nullopt, {}};
    return report;
}

TEST(DoctorReport, JSONDocumentHasSortedKeysWholeDurationsAndLeavesOutAbsentOptionalKeys) {
    auto text = encodeReport(sampleReport());
    // Parsing loses the key order and the way numbers were printed, so the raw text is kept for
    // the checks further down.
    auto json = nlohmann::json::parse(text);
    EXPECT_EQ(json["schema"], "corvane_doctor.v4");
    EXPECT_EQ(json["status"], "degraded");
    EXPECT_EQ(json["install_source"], "release_binary");
    EXPECT_EQ(json["doctor_profile"], "legacy-scripter");
    EXPECT_EQ(json["client_profile"], "claude-desktop");
    const auto& first = json["checks"][0];
    // An optional field without a value has no key at all, instead of a null.
    EXPECT_FALSE(first.contains("blocked_by"));
    EXPECT_FALSE(first.contains("skip_reason"));
    EXPECT_EQ(first["category"], "installation");
    EXPECT_EQ(json["checks"][1]["skip_reason"], "bundle_unreadable");
    EXPECT_EQ(json["checks"][1]["blocked_by"], "logic.installation");
    EXPECT_FALSE(json["capabilities"]["core_transport"].contains("live_verification"));
    EXPECT_EQ(json["capabilities"]["mixer_mcu"]["operations"][0]["executable_channels"], nlohmann::json::array({"MCU"}));
    // Whole milliseconds print without a fraction.
    EXPECT_NE(text.find("\"duration_ms\": 12,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"duration_ms\": 2.5"), std::string::npos) << text;
    // Keys in ascending order at the top level.
    std::vector<std::size_t> positions;
    // Status, summary and version are searched with part of their value. Each check also has a
    // status and a summary, and checks come earlier in the text, so the bare key would find the
    // wrong place.
    for (const char* key : {"\"capabilities\"", "\"checks\"", "\"client_profile\"", "\"client_profile_basis\"",
                            "\"doctor_profile\"", "\"doctor_profile_basis\"", "\"fix_plan\"", "\"headline\"",
                            "\"install_source\"", "\"schema\"", "\"status\": \"degraded\"", "\"summary\": {", "\"version\": \"3.18.0\""})
        positions.push_back(text.find(key));
    // Tested separately because a key that is not found gives the largest possible position, and
    // at the end of the list that would still look sorted.
    for (auto position : positions) EXPECT_NE(position, std::string::npos);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << text;
}

TEST(DoctorReport, DecodesItsOwnDocumentAndRefusesMissingKeysOrUnknownValues) {
    auto report = sampleReport();
    auto decoded = decodeJSONString<Report>(encodeReport(report));
    ASSERT_TRUE(decoded) << decoded.error().description();
    // Equality of the whole report shows that absent optional fields and empty lists come back as
    // they were.
    EXPECT_EQ(*decoded, report);

    auto json = nlohmann::json::parse(encodeReport(report));
    auto without = json;
    // Each variant starts from its own copy, so only one change is in play. The key is required
    // even though the plan in this report is empty.
    without.erase("fix_plan");
    EXPECT_FALSE(decodeJSONString<Report>(without.dump()));
    auto unknown = json;
    // The text for this status is pass; a near miss is refused and not replaced by a default.
    unknown["checks"][0]["status"] = "passed";
    EXPECT_FALSE(decodeJSONString<Report>(unknown.dump()));
    auto extra = json;
    extra["unexpected"] = 1;
    // Unknown keys are ignored, so a document with additional fields can still be read.
    EXPECT_TRUE(decodeJSONString<Report>(extra.dump()));
}

} // namespace
} // namespace corvane::SetupDoctor
