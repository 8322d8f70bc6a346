/*
 * Runs the doctor against a fake machine, first in parts and then as a whole. The parts are the
 * choice of doctor and client profile, the enforcement of required checks and the readiness of
 * capabilities. The fake runtime answers from a shared host object, so a test can change the host
 * after building the runtime and the next call sees the change. Whole runs start from a fixture
 * that describes a healthy install; each test alters one thing and reads status, exit code or
 * checks from the report.
 */
#include "Corvane/Setup/DoctorProfiles.hpp"
#include "Corvane/Setup/DoctorRun.hpp"
#include "Setup/Doctor/FakeDoctorRuntime.hpp"

#include <gtest/gtest.h>

namespace corvane::SetupDoctor {
namespace {

using testing::FakeDoctorHost;
using PermissionChecker::CheckState;

// Only the kind is filled in; the remaining fields stay empty because these tests vary nothing but
// the kind.
ManualValidationApproval approval(ManualValidationApproval::Kind kind = ManualValidationApproval::Kind::approved) {
    return ManualValidationApproval{{}, std::nullopt, kind};
}

TEST(DoctorProfiles, DoctorProfileFromTheOptionOrTheApprovalsAndLaunchContext) {
    auto host = std::make_shared<FakeDoctorHost>();
    auto runtime = testing::makeFakeRuntime(host);
    using C = ManualValidationChannel;
    struct Case {
        std::vector<std::string> arguments;
        ManualValidationApprovals approvals;
        std::string launch;
        ResolvedProfile<DoctorProfile> expected;
    };
    // A named profile wins over everything. With auto, or no usable option, the stored approvals
    // decide, and then the default core. The basis records the path taken, so auto adds the prefix
    // explicit_auto. An approval marked as intentionally skipped still counts, which makes the
    // third case full. Mixer with a capital letter and an option without a value are treated as if
    // no option had been given.
    const std::vector<Case> cases{
        {{"Corvane", "doctor"}, {}, "terminal", {DoctorProfile::core, "default_core"}},
        {{"Corvane", "doctor"}, {}, "cursor", {DoctorProfile::core, "launch_context_default_core"}},
        {{"Corvane", "doctor"},
         {{C::midiKeyCommands, approval()}, {C::scripter, approval(ManualValidationApproval::Kind::intentionallySkipped)}},
         "unknown", {DoctorProfile::full, "manual_store_all_channels"}},
        {{"Corvane", "doctor", "--profile", "auto"}, {{C::scripter, approval()}}, "unknown",
         {DoctorProfile::legacyScripter, "explicit_auto_manual_store_scripter"}},
        {{"Corvane", "doctor", "--profile", "mixer"}, {{C::scripter, approval()}}, "unknown", {DoctorProfile::mixer, "explicit_flag"}},
        {{"Corvane", "doctor", "--profile", "Mixer"}, {}, "unknown", {DoctorProfile::core, "default_core"}},
        {{"Corvane", "doctor", "--profile"}, {{C::midiKeyCommands, approval()}}, "unknown",
         {DoctorProfile::keycmd, "manual_store_midi_key_commands"}},
    };
    for (const auto& c : cases) {
        // The runtime already exists, but it asks the host at each call, so this takes effect for
        // the case at hand.
        host->launch = {c.launch, c.launch};
        EXPECT_EQ(resolveDoctorProfile(c.arguments, runtime, c.approvals), c.expected) << c.expected.basis;
    }
}

TEST(DoctorProfiles, ClientProfileFromTheOptionLaunchContextOrConfigurations) {
    auto host = std::make_shared<FakeDoctorHost>();
    auto runtime = testing::makeFakeRuntime(host);
    host->launch = {"cursor", "Cursor"};
    // Passing auto is the same as leaving the choice open, so the launch context decides here,
    // while an explicit custom below overrides it.
    EXPECT_EQ(resolveClientProfile({"C", "--client", "auto"}, runtime, ClaudeRegistration::notRegistered()),
              (ResolvedProfile<ClientProfile>{ClientProfile::cursor, "launch_context"}));
    EXPECT_EQ(resolveClientProfile({"C", "--client", "custom"}, runtime, ClaudeRegistration::notRegistered()),
              (ResolvedProfile<ClientProfile>{ClientProfile::custom, "explicit_flag"}));
    // With no help from the launch context, the registrations are consulted. For the first client
    // a matching name alone is enough.
    host->launch = {"unknown", "unknown"};
    EXPECT_EQ(resolveClientProfile({"C"}, runtime, ClaudeRegistration::nameOnly("corvane", "x")),
              (ResolvedProfile<ClientProfile>{ClientProfile::claudeCode, "registration_config"}));
    host->claudeDesktop = ClaudeRegistration::registered("Corvane");
    // An unknown option value is ignored. Claude Code is not registered, so the desktop
    // registration on the host decides.
    EXPECT_EQ(resolveClientProfile({"C", "--client", "nope"}, runtime, ClaudeRegistration::notRegistered()),
              (ResolvedProfile<ClientProfile>{ClientProfile::claudeDesktop, "registration_config"}));
    host->claudeDesktop = ClaudeRegistration::configUnavailable("config_unreadable");
    // When neither configuration can be read the answer is still claude-code, but the basis shows
    // that it is a default and not a finding.
    EXPECT_EQ(resolveClientProfile({"C"}, runtime, ClaudeRegistration::configUnavailable("config_absent")),
              (ResolvedProfile<ClientProfile>{ClientProfile::claudeCode, "default_claude_code"}));
}

// Sets just the fields that enforcement and readiness are tested on and leaves severity, category
// and remediation at their defaults.
Check make(const std::string& id, CheckStatus status, bool optional = false) {
    Check c;
    c.id = id;
    c.domain = domainOf(id);
    c.status = status;
    c.optional = optional;
    return c;
}

TEST(DoctorProfiles, RequiredChecksAreEnforcedInPlaceAndAppendedInCatalogueOrder) {
    // The required set follows both profiles: full brings in the wiring hint, and the desktop
    // client swaps one registration check for the other.
    auto required = requiredCheckIDs(DoctorProfile::full, ClientProfile::claudeDesktop);
    EXPECT_TRUE(required.contains("channels.mcu_wiring_hint"));
    EXPECT_TRUE(required.contains("mcp.claude_desktop_registration"));
    EXPECT_FALSE(required.contains("mcp.claude_code_registration"));
    EXPECT_FALSE(required.contains("updates.latest_release"));
    EXPECT_FALSE(requiredCheckIDs(DoctorProfile::core, ClientProfile::automatic).contains("mcp.claude_desktop_registration"));

    std::vector<Check> checks;
    // Starts from the whole catalogue less two required checks, so exactly two have to be added
    // again.
    for (const auto& id : checkIDsInCatalogueOrder())
        if (id != "logic.installation" && id != "system.macos_version") checks.push_back(make(id, CheckStatus::pass));
    checks[0].optional = true; // binary.path
    auto enforced = enforceRequiredChecks(checks, DoctorProfile::core, ClientProfile::claudeCode);
    // Two checks are added and none removed: the wrongly optional one is replaced at its own
    // index. The size is asserted because the lines below index into the result.
    ASSERT_EQ(enforced.size(), checks.size() + 2);
    // The check had passed, yet being optional turns it into a failure, since a required result
    // must not be one that the roll-up may disregard.
    EXPECT_EQ(enforced[0].status, CheckStatus::fail);
    EXPECT_EQ(enforced[0].evidence, (Evidence{{"reason", "required_check_marked_optional"}}));
    EXPECT_EQ(enforced[0].summary, "Required doctor check was emitted as optional; readiness cannot be claimed.");
    // Missing checks go to the end in catalogue order, not back to their usual places, so
    // system.macos_version precedes logic.installation.
    EXPECT_EQ(enforced[enforced.size() - 2].id, "system.macos_version");
    EXPECT_EQ(enforced.back().id, "logic.installation");
    EXPECT_EQ(enforced.back().remediation.value, "Report this doctor bug with the missing check id: logic.installation");
    EXPECT_EQ(enforced.back().category, Category::runtime);
}

TEST(DoctorProfiles, ReadinessIsTheLessReadyOfTheChecksAndThePlanner) {
    std::vector<Check> checks;
    for (const auto& id : checkIDsInCatalogueOrder()) checks.push_back(make(id, CheckStatus::pass));
    auto all = capabilityReadiness(checks, DoctorProfile::full);
    ASSERT_EQ(all.size(), 9u);
    // Passing every check is not enough for this row, because it names a live reading that the
    // checks do not replace.
    EXPECT_EQ(all.at("mixer_mcu").status, CapabilityStatus::unknownLiveVerifyRequired);
    EXPECT_EQ(all.at("mixer_mcu").liveVerification, "logic://system/health mcu.connected");
    auto keycmd = capabilityReadiness(checks, DoctorProfile::keycmd);
    // A capability outside the profile keeps its row and its list of checks but carries no
    // operations, so a reader can still see what it would depend on.
    EXPECT_EQ(keycmd.at("mixer_ax").status, CapabilityStatus::notInProfile);
    EXPECT_TRUE(keycmd.at("mixer_ax").operations.empty());
    EXPECT_FALSE(keycmd.at("mixer_ax").checks.empty());

    for (auto& check : checks)
        if (check.id == "permissions.accessibility") check.status = CheckStatus::warn;
    auto warned = capabilityReadiness(checks, DoctorProfile::automatic);
    EXPECT_EQ(warned.at("core_transport").status, CapabilityStatus::notReady);
    EXPECT_EQ(warned.at("midi_import").status, CapabilityStatus::notInProfile);
    checks.erase(checks.begin()); // binary.path serves every capability
    EXPECT_EQ(capabilityReadiness(checks, DoctorProfile::core).at("track_management").status, CapabilityStatus::notReady);
}

struct RunFixture : ::testing::Test {
    // Declared before the runtime because members are initialised in order and the runtime is
    // built from this host.
    std::shared_ptr<FakeDoctorHost> host = std::make_shared<FakeDoctorHost>();
    Runtime runtime = testing::makeFakeRuntime(host);
    PermissionChecker::PermissionStatus granted{CheckState::granted, CheckState::granted, CheckState::granted, CheckState::granted};

    // Everything a core profile asks for passes.
    void SetUp() override {
        host->regularFile("/usr/local/bin/Corvane");
        // Answers are registered under the complete command line, so they must be kept in step
        // with the arguments the doctor passes.
        host->answer("/usr/bin/codesign --verify --strict --verbose=2 /usr/local/bin/Corvane", FakeDoctorHost::completed(0, ""));
        // Exit code 1 is the good outcome here: the tool fails because the file has no quarantine
        // attribute.
        host->answer("/usr/bin/xattr -p com.apple.quarantine /usr/local/bin/Corvane",
                     FakeDoctorHost::completed(1, "", "No such xattr: com.apple.quarantine"));
        // The installed version is read from this marker in the output; the update test below
        // expects the same 3.18.0 in its summary.
        host->answer("/usr/bin/strings -a /usr/local/bin/Corvane", FakeDoctorHost::completed(0, "CORVANE_VERSION=3.18.0\n"));
        host->shareDir = ShareDirProbe{ShareDirProbe::Kind::complete, "/usr/local/share/corvane", "brew_pkgshare", {}};
        host->apps = {LogicAppInfo{"/Applications/Logic Pro.app", "12.3", "com.apple.logic10", true}};
        host->logicRunning = host->logicVisible = true;
        host->launch = {"terminal", "Apple_Terminal"};
        runtime.tccCrossContextProbe = [] { return TCCCrossContextProbe{TCCCrossContextProbe::Kind::granted, "f", {}}; };
        // Each probe of the clock moves it on by 1.6 ms.
        runtime.monotonicNowMs = [this] { return host->nowMs += 1.6; };
    }
    // Runs the doctor with the client fixed to custom, so the result does not hang on which
    // registrations the fake host reports. The first argument is the path that SetUp registered.
    // Approvals are empty and the store is healthy, so only the host and the permissions vary.
    Report doctor(std::vector<std::string> extra = {}, PermissionChecker::PermissionStatus status = {}) {
        std::vector<std::string> arguments{"/usr/local/bin/Corvane", "doctor", "--client", "custom"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return run(arguments, status, {}, runtime, ManualValidationStoreHealth::healthy());
    }
};

TEST_F(RunFixture, AHealthyInstallIsOkAndEveryCatalogueRowButTheUpdateCheckRuns) {
    auto report = doctor({}, granted);
    EXPECT_EQ(report.status, ReportStatus::ok) << report.headline;
    EXPECT_EQ(report.headline, "Corvane install is healthy.");
    // All 27 rows of the catalogue except the update check, which needs a lookup.
    EXPECT_EQ(report.checks.size(), 26u);
    EXPECT_EQ(report.checks.front().id, "binary.path");
    EXPECT_EQ(report.checks.back().id, "dependencies.click_fallback");
    EXPECT_EQ(report.installSource, InstallSource::releaseBinary);
    EXPECT_EQ(report.clientProfileBasis, "explicit_flag");
    // A check lasts one step of the fake clock, 1.6 ms, which is rounded to 2.
    for (const auto& check : report.checks) EXPECT_EQ(check.durationMs, 2) << check.id;
    // The total is the sum of the rounded durations, 26 times 2, and not 26 times 1.6, which would
    // be 41.6.
    EXPECT_EQ(report.summary.durationMs, 52);
    // One strings run answers every reader of the binary.
    EXPECT_EQ(std::count(host->commandsRun.begin(), host->commandsRun.end(), "/usr/bin/strings -a /usr/local/bin/Corvane"), 1);
}

TEST_F(RunFixture, StatusesAndExitCodes) {
    struct Case {
        std::function<void()> arrange;
        ReportStatus status;
        int plain, strict;
    };
    // Without strict mode only a failed report gives a non-zero exit code. Strict mode keeps 1 for
    // failed and adds 2 for manual action and 3 for degraded, so a script can tell them apart.
    const std::vector<Case> cases{
        {[] {}, ReportStatus::ok, 0, 0},
        {[this] { host->shareDir = ShareDirProbe{}; }, ReportStatus::degraded, 0, 3},
        {[this] { host->logicRunning = false; }, ReportStatus::manualActionRequired, 0, 2},
        {[this] { host->apps.clear(); }, ReportStatus::failed, 1, 1},
    };
    for (const auto& c : cases) {
        // All cases share one fixture object, so the healthy state is set up again before each;
        // otherwise the missing share directory of the second case would carry over.
        SetUp();
        c.arrange();
        auto report = doctor({}, granted);
        EXPECT_EQ(report.status, c.status) << report.headline;
        EXPECT_EQ(doctorExitStatus(report.status, false), c.plain);
        EXPECT_EQ(doctorExitStatus(report.status, true), c.strict);
    }
}

TEST_F(RunFixture, TheUpdateCheckRunsOnlyWithALookup) {
    auto without = doctor({}, granted);
    EXPECT_EQ(std::count_if(without.checks.begin(), without.checks.end(),
                            [](const Check& c) { return c.id == "updates.latest_release"; }),
              0);
    // Setting the lookup is what brings the check into the run; no command line option is
    // involved.
    runtime.latestReleaseLookup = [] { return UpdateOutcome{UpdateOutcome::Kind::found, "3.19.0"}; };
    auto report = doctor({}, granted);
    EXPECT_EQ(report.checks.back().id, "updates.latest_release");
    EXPECT_EQ(report.checks.back().summary, "A newer release is available: 3.19.0 (installed 3.18.0).");
    // The catalogue marks this row as optional by default, yet its warning still lowers the
    // overall status.
    EXPECT_EQ(report.status, ReportStatus::degraded);
}

} // namespace
} // namespace corvane::SetupDoctor
