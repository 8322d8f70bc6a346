/*
 * Checks how install, update and uninstall plans are derived from the state of a machine, how a
 * plan is written as text and JSON, and how the install directory is chosen from the environment.
 * The plan tests fill in a fake machine, hand its probes to buildPlan and compare the steps, so
 * they depend on nothing installed on the host. The directory test works on real directories
 * instead, because permissions decide part of its outcome.
 */
#include "Corvane/Core/Log.hpp"
#include "Corvane/Setup/SetupLifecycle.hpp"
#include "Setup/Doctor/DoctorFiles.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace corvane::SetupLifecycle {
namespace {

// Answers the probes from plain fields. A path exists or is writable only if it is listed, so a
// default machine has nothing installed and needs sudo for /usr/local/bin, while the Claude CLI is
// available.
struct FakeMachine {
    std::set<std::string> files;
    std::set<std::string> writable;
    SetupDoctor::ClaudeRegistration registration = SetupDoctor::ClaudeRegistration::notRegistered();
    bool claudeCLI = true;
    std::optional<std::string> version;
    std::string installDir = "/usr/local/bin";

    // The closures read the fields when called, not when the runtime is made. They hold this, so
    // the machine has to outlive the runtime.
    Runtime runtime() {
        Runtime r;
        r.installDirectory = [this] { return installDir; };
        r.fileExists = [this](const std::string& path) { return files.contains(path); };
        r.isWritable = [this](const std::string& path) { return writable.contains(path); };
        r.readClaudeRegistration = [this] { return registration; };
        r.isClaudeCLIAvailable = [this] { return claudeCLI; };
        r.installedBinaryVersion = [this] { return version; };
        r.homeDirectory = [] { return std::string("/Users/a"); };
        return r;
    }
};

TEST(SetupLifecycle, InstallPlanStepsFollowTheMachine) {
    FakeMachine machine;
    auto plan = buildPlan(Command::install, machine.runtime());
    EXPECT_EQ(plan.schema, "corvane_lifecycle_plan.v1");
    EXPECT_EQ(plan.installedVersion, std::nullopt);
    ASSERT_EQ(plan.steps.size(), 4u);
    // The install directory is not in writable, hence the sudo flag; the second half lists it and
    // expects the flag to drop.
    EXPECT_EQ(plan.steps[0], (Step{"binary.install", Action::create, "/usr/local/bin/Corvane", "absent", "present", true, true,
                                   {SetupRemediationType::command, "Run Scripts/install.sh (pins CORVANE_VERSION + provenance)."}}));
    // The share directory is derived from the binary's place: /usr/local/bin/Corvane gives
    // /usr/local/share/corvane. Both paths are shell-quoted.
    EXPECT_EQ(plan.steps[1].remediation,
              (SetupRemediation{SetupRemediationType::command,
                                "claude mcp add --scope user corvane -e CORVANE_SHARE_DIR='/usr/local/share/corvane' -- "
                                "'/usr/local/bin/Corvane'"}));
    EXPECT_EQ(plan.steps[2].action, Action::create);
    EXPECT_EQ(plan.steps[3].remediation.type, SetupRemediationType::manual);

    // Everything is now in place except the Claude CLI. An existing registration still makes the
    // step a skip, so the missing CLI does not matter here.
    machine.files = {"/usr/local/bin/Corvane", "/Users/a/Music/Audio Music Apps/Key Commands/Corvane-KeyCommands.plist"};
    machine.writable = {"/usr/local/bin"};
    machine.registration = SetupDoctor::ClaudeRegistration::registered("Corvane");
    machine.claudeCLI = false;
    plan = buildPlan(Command::install, machine.runtime());
    EXPECT_EQ(plan.steps[0].action, Action::skip);
    EXPECT_FALSE(plan.steps[0].requiresSudo);
    EXPECT_EQ(plan.steps[1], (Step{"mcp.register", Action::skip, "claude://mcp/corvane", "registered", "registered", true, false,
                                   {SetupRemediationType::manual, "Already registered with Claude Code."}}));
    EXPECT_EQ(plan.steps[2].currentState, "present");
}

TEST(SetupLifecycle, UpdateComparesTheInstalledVersion) {
    FakeMachine machine;
    machine.files = {"/usr/local/bin/Corvane"};
    struct Case {
        std::optional<std::string> version;
        Action action;
        std::string current;
    };
    // The target is 3.18.0: an equal version is skipped and an older one updated. A version that
    // cannot be read is updated too, since it cannot be matched with the target.
    for (const auto& c : std::vector<Case>{{"3.18.0", Action::skip, "present (3.18.0)"},
                                           {"3.17.0", Action::update, "present (3.17.0)"},
                                           {std::nullopt, Action::update, "present (unknown)"}}) {
        machine.version = c.version;
        auto plan = buildPlan(Command::update, machine.runtime());
        EXPECT_EQ(plan.installedVersion, c.version);
        EXPECT_EQ(plan.steps[0].action, c.action);
        EXPECT_EQ(plan.steps[0].currentState, c.current);
        EXPECT_EQ(plan.steps[0].plannedState, "present (3.18.0)");
    }
    // The machine still has the last case's unknown version, so this is the remediation of an
    // update step.
    EXPECT_EQ(buildPlan(Command::update, machine.runtime()).steps[0].remediation.value,
              "Run Scripts/install.sh with CORVANE_VERSION=v3.18.0.");
}

TEST(SetupLifecycle, UninstallPlanAndItsText) {
    FakeMachine machine;
    // Only the lock file exists, not operator-approvals.json itself. That alone turns the
    // approvals step into a removal.
    machine.files = {"/Users/a/Library/Application Support/Corvane/operator-approvals.json.lock",
                     "/Users/a/Library/LaunchAgents/com.corvane.plist"};
    auto plan = buildPlan(Command::uninstall, machine.runtime());
    ASSERT_EQ(plan.steps.size(), 6u);
    EXPECT_EQ(plan.steps[0].action, Action::remove);
    EXPECT_NE(plan.steps[0].remediation.value.find("operator-approvals.json and /Users/a/"), std::string::npos);
    EXPECT_EQ(plan.steps[1].action, Action::skip);
    EXPECT_EQ(plan.steps[3].id, "mcp.unregister");
    EXPECT_EQ(plan.steps[3].remediation.type, SetupRemediationType::none);
    // The && keeps the plist in place when the unload fails.
    EXPECT_EQ(plan.steps[5].remediation.value,
              "launchctl unload '/Users/a/Library/LaunchAgents/com.corvane.plist' && rm "
              "'/Users/a/Library/LaunchAgents/com.corvane.plist'");
    auto text = renderText(plan);
    EXPECT_TRUE(text.starts_with("Corvane lifecycle plan\nschema: corvane_lifecycle_plan.v1\ncommand: uninstall\n"
                                 "execution_mode: dry_run_only\ninstall_dir: /usr/local/bin\ninstalled_version: <none>\n"
                                 "target_version: 3.18.0\n\n[delete] approvals.remove -> "))
        << text;
    // A step without remediation has three lines.
    EXPECT_NE(text.find("[skip] binary.remove -> /usr/local/bin/Corvane\n  current: absent | planned: absent\n"
                        "  reversible: true | requires_sudo: false\n[skip] keycmds.remove"),
              std::string::npos);
    EXPECT_TRUE(text.ends_with("\n\nnext_safe_action: review_uninstall_plan"));
    auto json = nlohmann::json::parse(encodePlan(plan));
    EXPECT_FALSE(json.contains("installed_version"));
    EXPECT_EQ(json["steps"][0]["action"], "delete");
    // The round trip also shows that the omitted version key reads back as no version.
    EXPECT_EQ(nlohmann::json::parse(encodePlan(plan)).get<Plan>(), plan);
}

TEST(SetupLifecycle, InstallDirectoryIsAllowlistedAndNeverWorldWritable) {
    testing::DoctorTree tree;
    Log::overrideConfigurationForTesting(1, false);
    std::filesystem::create_directories(tree.path("bin"));
    // The chmod that follows is not subject to the umask, so this directory is certain to be
    // world-writable.
    std::filesystem::create_directories(tree.path("open"));
    ::chmod(tree.path("open").c_str(), 0777);
    struct Case {
        std::optional<std::string> value;
        std::string expected;
    };
    // Unset and blank values give the default, and a trailing slash is dropped. A directory that
    // does not exist yet is accepted, as later/bin shows. bin/../../x resolves to a place outside
    // the tree, so it is refused although it begins with the tree's path. The open directory is
    // inside the tree and fails on its mode alone.
    const std::vector<Case> cases{
        {std::nullopt, "/usr/local/bin"},
        {"  \n", "/usr/local/bin"},
        {"/tmp", "/usr/local/bin"},
        {"/opt/homebrew/bin/", "/opt/homebrew/bin"},
        {tree.path("bin"), tree.path("bin")},
        {tree.path("later/bin"), tree.path("later/bin")},
        {tree.path("bin/../../x"), "/usr/local/bin"},
        {tree.path("open"), "/usr/local/bin"},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> environment;
        // An unset case leaves the key out of the map, which differs from the blank value above.
        if (c.value) environment["CORVANE_INSTALL_DIR"] = *c.value;
        EXPECT_EQ(resolveInstallDir(environment, tree.path()), c.expected) << c.value.value_or("<unset>");
    }
    // Clears the override so that later tests in the same process do not inherit it.
    Log::overrideConfigurationForTesting(std::nullopt, std::nullopt);
    // A binary in a bin directory has its share directory beside bin; elsewhere, share sits next
    // to the binary.
    EXPECT_EQ(shareDirPath("/usr/local/bin/Corvane"), "/usr/local/share/corvane");
    EXPECT_EQ(shareDirPath("/opt/tools/Corvane"), "/opt/tools/share/corvane");
}

} // namespace
} // namespace corvane::SetupLifecycle
