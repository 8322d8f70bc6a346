/*
 * Tests how permission states, the launch context and rows of the macOS privacy database become
 * doctor results. The first tests feed prepared states to the individual checks and compare
 * status, severity, evidence and remediation. The database tests follow the data in steps: text
 * rows are parsed, the query outcome is interpreted into a probe of granted, denied or skipped,
 * and the last test maps that probe to a check. Between them, a fixture creates small databases
 * and queries them with the real sqlite3 tool, so that test needs the tool to be installed.
 */
#include "Corvane/Core/Host/HostProcessRunner.hpp"
#include "Corvane/Setup/PermissionChecks.hpp"
#include "Setup/Doctor/DoctorFiles.hpp"
#include "Setup/Doctor/FakeDoctorRuntime.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace corvane::SetupDoctor {
namespace {

using PermissionChecker::CheckState;

TEST(PermissionChecks, StatesGiveStatusSeverityAndSystemSettingsPaths) {
    struct Case {
        std::function<Check(const PermissionChecker::PermissionStatus&)> check;
        // Returns the address of the state that a row wants to set, so one loop can serve all the
        // permissions. It is a plain function pointer, which works only because the lambdas below
        // capture nothing.
        CheckState* (*field)(PermissionChecker::PermissionStatus&);
        CheckState state;
        CheckStatus status;
        Severity severity;
        Evidence evidence;
        std::string remediation;
    };
    auto accessibility = [](PermissionChecker::PermissionStatus& s) { return &s.accessibilityState; };
    auto logic = [](PermissionChecker::PermissionStatus& s) { return &s.automationState; };
    auto events = [](PermissionChecker::PermissionStatus& s) { return &s.systemEventsAutomationState; };
    auto post = [](PermissionChecker::PermissionStatus& s) { return &s.postEventAccessState; };
    const std::string axPath = "System Settings > Privacy & Security > Accessibility";
    const std::string logicPath = "System Settings > Privacy & Security > Automation > Logic Pro";
    // The same unverifiable state is judged differently by permission. For accessibility and event
    // posting it is a failure with error severity, while for the two automation permissions it
    // asks for a manual check with a warning. Event posting also folds it into denied in the
    // evidence, so the original state cannot be seen there.
    const std::vector<Case> cases{
        {checkAccessibility, accessibility, CheckState::granted, CheckStatus::pass, Severity::info, {{"state", "granted"}}, ""},
        {checkAccessibility, accessibility, CheckState::notVerifiable, CheckStatus::fail, Severity::error,
         {{"state", "not_verifiable"}}, axPath},
        {checkAutomationLogicPro, logic, CheckState::notGranted, CheckStatus::fail, Severity::error, {{"state", "not_granted"}},
         logicPath},
        {checkAutomationLogicPro, logic, CheckState::notVerifiable, CheckStatus::manual, Severity::warning,
         {{"state", "not_verifiable"}}, logicPath},
        {checkAutomationSystemEvents, events, CheckState::notVerifiable, CheckStatus::manual, Severity::warning,
         {{"state", "not_verifiable"}}, "System Settings > Privacy & Security > Automation > System Events"},
        {checkPostEventAccess, post, CheckState::notVerifiable, CheckStatus::fail, Severity::error,
         {{"post_event_access", "denied"}}, "docs/SETUP.md#doctor-permissionspost-event-access"},
        {checkPostEventAccess, post, CheckState::granted, CheckStatus::pass, Severity::info, {{"post_event_access", "granted"}}, ""},
    };
    for (const auto& c : cases) {
        // A new status for each row keeps the state set by one row from reaching the next.
        PermissionChecker::PermissionStatus status;
        *c.field(status) = c.state;
        auto check = c.check(status);
        EXPECT_EQ(check.status, c.status) << check.id;
        EXPECT_EQ(check.severity, c.severity) << check.id;
        EXPECT_EQ(check.evidence, c.evidence) << check.id;
        EXPECT_EQ(check.remediation.value, c.remediation) << check.id;
        EXPECT_EQ(check.category, Category::permissions);
    }
    PermissionChecker::PermissionStatus status;
    status.automationState = CheckState::notVerifiable;
    // The wording blames the application not running, because the automation state cannot be
    // determined in that case.
    EXPECT_EQ(checkAutomationLogicPro(status).summary, "Automation permission could not be verified because Logic Pro is not running.");
}

TEST(PermissionChecks, LaunchContextNamesTheResponsibleProcess) {
    auto host = std::make_shared<testing::FakeDoctorHost>();
    auto runtime = testing::makeFakeRuntime(host);
    host->launch = {"terminal", "Apple_Terminal"};
    auto check = checkLaunchContext(runtime);
    // Only the opening is compared, so the advice that follows can be reworded without breaking
    // the test.
    EXPECT_TRUE(check.summary.starts_with("This report measures the TCC responsible process of terminal; re-verify under a different app"));
    EXPECT_EQ(check.evidence, (Evidence{{"launch_context", "terminal"}, {"responsible_hint", "Apple_Terminal"}}));
    // An unknown context has its own sentence instead of being inserted into the usual one as if
    // it were a name.
    host->launch = {"unknown", "unknown"};
    EXPECT_TRUE(checkLaunchContext(runtime).summary.starts_with("Launch context is unknown;"));
}

TEST(TCC, RowsParseAndKnownHostsGiveFindings) {
    // Of the five non-empty and empty lines, two survive. The blank line and the one with two
    // fields are dropped, as is the one whose number is empty. In the last line the plus sign is
    // accepted, giving 3, and the fifth field is ignored.
    EXPECT_EQ(parseTCCRows("kTCCServiceAccessibility|/Applications/Zed.app|2|\n\nbad|line\nx|y||z\nx|y|+3|a|b\n"),
              (std::vector<TCCRow>{{"kTCCServiceAccessibility", "/Applications/Zed.app", 2, ""}, {"x", "y", 3, "a"}}));
    EXPECT_EQ(parseTCCRow("s|c|-1|t"), (TCCRow{"s", "c", -1, "t"}));
    // The number must fill its whole field, so a trailing letter rejects the row instead of
    // yielding 1.
    EXPECT_EQ(parseTCCRow("s|c|1x|t"), std::nullopt);
    // A known host may be given as a bundle identifier, a bare name, an application path or a path
    // inside a bundle.
    for (const char* known : {"com.anthropic.claudefordesktop", "/Applications/Zed.app", "/Applications/iTerm.app/x",
                              "Cursor", "/opt/corvane/bin/tool"})
        EXPECT_TRUE(isKnownMCPHost(known)) << known;
    EXPECT_FALSE(isKnownMCPHost("/usr/local/bin/node"));
    // Only the two automation targets the doctor cares about here get a suffix; another target
    // gives the bare label, and a service without a label gives unknown.
    EXPECT_EQ(tccServiceLabel("kTCCServiceAppleEvents", "com.apple.logic10"), "appleevents:logic10");
    EXPECT_EQ(tccServiceLabel("kTCCServiceAppleEvents", "com.apple.systemevents"), "appleevents:systemevents");
    EXPECT_EQ(tccServiceLabel("kTCCServiceAppleEvents", "org.x"), "appleevents");
    EXPECT_EQ(tccServiceLabel("kTCCServiceCamera", ""), "unknown");
    // A single quote inside an identifier is doubled, as SQL requires. Otherwise it would end the
    // string literal early and change the query.
    EXPECT_EQ(tccQuery({"it's"}).find("'it''s'") != std::string::npos, true);

    auto rows = [](std::vector<TCCRow> list) { return TCCQueryOutcome{TCCQueryOutcome::Kind::rows, std::move(list)}; };
    // One denied row makes the whole outcome denied, although the first row is a grant. The third
    // row is left out because its client is not a known host, and the application path is
    // shortened to the bundle's name.
    auto denied = interpretTCCQuery(rows({{"kTCCServiceAccessibility", "com.anthropic.claudefordesktop", 2, ""},
                                          {"kTCCServicePostEvent", "/Applications/Cursor.app", 0, ""},
                                          {"kTCCServicePostEvent", "/usr/bin/node", 0, ""}}));
    EXPECT_EQ(denied.kind, TCCCrossContextProbe::Kind::denied);
    EXPECT_EQ(denied.findings,
              "service=accessibility;principal_hint=com.anthropic.claudefordesktop;state=granted,"
              "service=post_event;principal_hint=Cursor.app;state=denied");
    // A row can exist and still give no finding. The result is then the same as for an empty list.
    EXPECT_EQ(interpretTCCQuery(rows({{"kTCCServiceAccessibility", "claude", 3, ""}})).reason, DoctorSkipReason::principalNotFound);
    EXPECT_EQ(interpretTCCQuery(rows({})).reason, DoctorSkipReason::principalNotFound);
    EXPECT_EQ(interpretTCCQuery({TCCQueryOutcome::Kind::noReadableDatabase, {}}).reason,
              DoctorSkipReason::fullDiskAccessUnavailable);
    EXPECT_EQ(interpretTCCQuery({TCCQueryOutcome::Kind::queryUnavailable, {}}).reason, DoctorSkipReason::tccQueryUnavailable);
    EXPECT_EQ(interpretTCCQuery({TCCQueryOutcome::Kind::schemaMismatch, {}}).reason, DoctorSkipReason::tccSchemaMismatch);
}

// The real sqlite3 over fixture databases: read only, through an immutable URI.
struct TCCDatabaseFixture : ::testing::Test {
    testing::DoctorTree tree;
    // The production code takes its process runner as a parameter; this one forwards to the real
    // bounded runner, so the output limit and the timeout apply here too.
    ProcessRunner runner = [](const std::string& executable, const std::vector<std::string>& arguments, std::int64_t cap,
                              double timeout) { return BoundedProcessRunner::run(executable, arguments, cap, timeout); };

    std::string database(const std::string& name, const std::string& schema, const std::vector<std::string>& inserts) {
        auto path = tree.path(name);
        // The schema and the inserts are joined by semicolons into one script, which sqlite3
        // receives as a single argument and uses to create the file.
        std::string script = schema + ";";
        for (const auto& insert : inserts) script += insert + ";";
        auto result = BoundedProcessRunner::run("/usr/bin/sqlite3", {path, script}, 1 << 20, 10);
        // The result is a variant, and the pointer is null when it holds something other than
        // output. The message below therefore covers both a tool that ran and failed and one that
        // did not run.
        auto* output = std::get_if<BoundedProcessRunner::Output>(&result);
        EXPECT_TRUE(output && output->exitCode == 0) << (output ? output->stderr : "sqlite3 did not run");
        return path;
    }
    // These are the four columns that the queries in this fixture rely on. The test leaves out the
    // last one to provoke a schema mismatch.
    std::string accessTable() const {
        return "CREATE TABLE access (service TEXT, client TEXT, auth_value INTEGER, indirect_object_identifier TEXT)";
    }
    TCCCrossContextProbe probe(const std::vector<std::string>& databases) {
        return interpretTCCQuery(readTCCDatabases(databases, {"com.apple.logic10", "com.apple.mobilelogic"}, runner));
    }
};

TEST_F(TCCDatabaseFixture, GrantsDenialsSchemaAndAbsence) {
    // Without the tool every later expectation would fail for an unrelated reason, so the test
    // stops here.
    ASSERT_EQ(::access("/usr/bin/sqlite3", X_OK), 0) << "sqlite3 is one of the build's packages";
    // The third row is a denial for a target outside the two that are queried. It must not reach
    // the findings, or the outcome would be denied instead of granted.
    auto user = database("user.db", accessTable(),
                         {"INSERT INTO access VALUES ('kTCCServiceAccessibility', 'com.anthropic.claudefordesktop', 2, '')",
                          "INSERT INTO access VALUES ('kTCCServiceAppleEvents', '/Applications/iTerm.app', 2, 'com.apple.logic10')",
                          "INSERT INTO access VALUES ('kTCCServiceAppleEvents', '/Applications/iTerm.app', 0, 'com.apple.finder')"});
    auto granted = probe({user});
    EXPECT_EQ(granted.kind, TCCCrossContextProbe::Kind::granted);
    EXPECT_EQ(granted.findings,
              "service=accessibility;principal_hint=com.anthropic.claudefordesktop;state=granted,"
              "service=appleevents:logic10;principal_hint=iTerm.app;state=granted");

    // Rows from both databases are judged together, so the one denial here turns the granted
    // result of the first database into denied.
    auto system = database("system.db", accessTable(),
                           {"INSERT INTO access VALUES ('kTCCServicePostEvent', 'com.microsoft.VSCode', 0, '')"});
    EXPECT_EQ(probe({user, system}).kind, TCCCrossContextProbe::Kind::denied);

    // This table lacks the target column. The mismatch is reported even though the second database
    // is readable and holds usable rows.
    auto old = database("old.db", "CREATE TABLE access (service TEXT, client TEXT, auth_value INTEGER)", {});
    EXPECT_EQ(probe({old, user}).reason, DoctorSkipReason::tccSchemaMismatch);

    // A file that is not a database is reported in the same way as one that does not exist.
    tree.write("garbage.db", "this is not a database at all, not even close.........................................");
    EXPECT_EQ(probe({tree.path("garbage.db")}).reason, DoctorSkipReason::fullDiskAccessUnavailable);
    EXPECT_EQ(probe({tree.path("none.db")}).reason, DoctorSkipReason::fullDiskAccessUnavailable);
    // One readable database is enough to get past the access problem: the unreadable one beside it
    // is ignored, and the reason becomes that no matching host was found.
    auto empty = database("empty.db", accessTable(), {});
    EXPECT_EQ(probe({empty, tree.path("garbage.db")}).reason, DoctorSkipReason::principalNotFound);

    // Compares the tree before and after a probe, to show that querying leaves the databases and
    // their folder as they were.
    auto before = tree.snapshot();
    probe({user, system});
    EXPECT_EQ(tree.snapshot(), before);
}

TEST(TCC, CrossContextCheckMapsTheProbe) {
    auto host = std::make_shared<testing::FakeDoctorHost>();
    auto runtime = testing::makeFakeRuntime(host);
    struct Case {
        TCCCrossContextProbe probe;
        CheckStatus status;
        Evidence evidence;
    };
    // A schema mismatch still counts as readable with disk access, since the file had to be opened
    // to notice it. When the query could not be run at all, both values stay unknown instead of
    // false.
    const std::vector<Case> cases{
        {{TCCCrossContextProbe::Kind::granted, "f", {}}, CheckStatus::pass,
         {{"tcc_db_readable", "true"}, {"full_disk_access", "true"}, {"findings", "f"}}},
        {{TCCCrossContextProbe::Kind::denied, "f", {}}, CheckStatus::warn,
         {{"tcc_db_readable", "true"}, {"full_disk_access", "true"}, {"findings", "f"}}},
        {{TCCCrossContextProbe::Kind::skipped, "", DoctorSkipReason::fullDiskAccessUnavailable}, CheckStatus::skipped,
         {{"tcc_db_readable", "false"}, {"full_disk_access", "false"}, {"reason", "full_disk_access_unavailable"}}},
        {{TCCCrossContextProbe::Kind::skipped, "", DoctorSkipReason::tccQueryUnavailable}, CheckStatus::skipped,
         {{"tcc_db_readable", "unknown"}, {"full_disk_access", "unknown"}, {"reason", "tcc_query_unavailable"}}},
        {{TCCCrossContextProbe::Kind::skipped, "", DoctorSkipReason::tccSchemaMismatch}, CheckStatus::skipped,
         {{"tcc_db_readable", "true"}, {"full_disk_access", "true"}, {"reason", "tcc_schema_mismatch"}}},
    };
    for (const auto& c : cases) {
        // The row is captured by copy, so the stored callback does not depend on the loop
        // variable.
        runtime.tccCrossContextProbe = [c] { return c.probe; };
        auto check = checkTCCCrossContext(runtime);
        EXPECT_EQ(check.status, c.status);
        EXPECT_EQ(check.evidence, c.evidence);
    }
}

} // namespace
} // namespace corvane::SetupDoctor
