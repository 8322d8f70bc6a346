/*
 * Pins how the setup checks behave when a tool gives no answer, and that reading a home directory
 * leaves it untouched. The first test runs install-source detection, the registration target check
 * and the binary inventory against a fake host that refuses each command, then compares the exact
 * commands asked for. The second fills a temporary home with good and damaged files, runs the
 * readers over it, and compares snapshots taken before and after.
 */
#include "Corvane/Setup/ClientRegistration.hpp"
#include "Corvane/Setup/InstallChecks.hpp"
#include "Corvane/Setup/LaunchContext.hpp"
#include "Corvane/Setup/LogicChecks.hpp"
#include "Setup/Doctor/DoctorFiles.hpp"
#include "Setup/Doctor/FakeDoctorRuntime.hpp"

#include <gtest/gtest.h>

namespace corvane::SetupDoctor {
namespace {

using testing::FakeDoctorHost;

// Whatever a tool would have said, a tool that did not answer decides nothing in the check's favour.
TEST(RefusedCommands, NoCheckPassesOnAnAnswerThatNeverCame) {
    const std::vector<std::pair<std::string, CommandResult>> refusals{
        {"spawn failed", CommandResult{CommandResult::SpawnFailed{"Could not launch '/usr/bin/which': No such file"}}},
        {"timed out", CommandResult{CommandResult::TimedOut{}}},
        {"not allowlisted", CommandResult{CommandResult::NotAllowlisted{}}},
    };
    for (const auto& [name, refusal] : refusals) {
        // A fresh host for each refusal keeps the command log at the end of the loop limited to
        // this one round.
        auto host = std::make_shared<FakeDoctorHost>();
        host->fallback = refusal;
        auto runtime = testing::makeFakeRuntime(host);

        auto source = detectInstallSource("/Users/a/bin/Corvane", runtime);
        EXPECT_EQ(source, InstallSource::unknown) << name;
        EXPECT_EQ(checkInstallSource(source, "/Users/a/bin/Corvane").status, CheckStatus::warn) << name;

        std::vector<Check> registered{checkClaudeCodeRegistration(ClaudeRegistration::registered("Corvane"),
                                                                  ClientProfile::claudeCode)};
        // The earlier registration check is handed in as input. The registered command is the bare
        // name Corvane, so finding its file depends on a lookup that is refused here.
        auto target = checkRegistrationTarget(ClaudeRegistration::registered("Corvane"), runtime, registered,
                                              [](const std::string&) { return StaticVersionResult::indeterminate({}); },
                                              ClientProfile::claudeCode);
        EXPECT_EQ(target.status, CheckStatus::skipped) << name;
        EXPECT_EQ(target.skipReason, DoctorSkipReason::pathDependentUnresolved) << name;

        host->regularFile("/usr/local/bin/Corvane");
        auto inventory = checkBinaryInventory("/usr/local/bin/Corvane", InstallSource::releaseBinary, runtime,
                                              ClaudeRegistration::notRegistered(),
                                              [](const std::string&) { return StaticVersionResult::found("3.18.0"); });
        // The version 3.18.0 comes from the injected lookup and not from a tool, so it survives
        // the refusal while the middle field stays unknown.
        EXPECT_EQ(inventory.evidence.at("candidates"), "/usr/local/bin/Corvane:unknown:3.18.0") << name;
        // The comparison is exact and ordered, so a retry or one more tool fails here.
        EXPECT_EQ(host->commandsRun,
                  (std::vector<std::string>{"/opt/homebrew/bin/brew list --versions corvane",
                                            "/usr/local/bin/brew list --versions corvane", "/usr/bin/which Corvane",
                                            "/usr/bin/lipo -archs /usr/local/bin/Corvane"}))
            << name;
    }
}

// The readers only read: the whole home tree is the same, byte for byte and time for time, afterwards.
TEST(RefusedCommands, ReadingTheHomeChangesNothingInIt) {
    testing::DoctorTree tree;
    testing::ScopedEnvironment homeVariable("HOME", tree.path());
    tree.write(".claude.json", R"({"mcpServers": {"corvane": {"command": "Corvane"}}, "projects": {"/p": {}}})");
    tree.write("Library/Application Support/Claude/claude_desktop_config.json", "{ not json");
    tree.bundle("Applications/Logic Pro.app", "com.apple.logic10", "12.3");
    tree.write("Applications/Logic Pro Creator Studio.app/Contents/Info.plist", "bplist00garbage");
    // Taken after the last write and before the first read, so a difference can come only from the
    // readers.
    auto before = tree.snapshot();

    EXPECT_EQ(readClaudeCodeRegistration(claudeCodeConfigPath(tree.path())).kind, ClaudeRegistration::Kind::registered);
    EXPECT_EQ(readClaudeDesktopRegistration(claudeDesktopConfigPath(tree.path())),
              ClaudeRegistration::configUnavailable("config_unreadable"));
    auto apps = findLogicApps(LogicAppSources::fromPlatform(
        HostPlatform::inert(), std::make_shared<const LogicProVariantTable>(LogicProVariantPolicy::embeddedRecords()),
        tree.path()));
    // Fatal on a wrong count because the next lines index the list. The bundle with the garbage
    // plist is still listed, marked unreadable, and comes first although it was written second.
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].path, tree.path("Applications/Logic Pro Creator Studio.app"));
    EXPECT_FALSE(apps[0].readable);
    EXPECT_EQ(apps[1].version, "12.3");
    readLaunchContext();

    EXPECT_EQ(tree.snapshot(), before);
}

} // namespace
} // namespace corvane::SetupDoctor
