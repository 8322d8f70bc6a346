/*
 * Exercises the reading of client configurations and the doctor checks built on them. The first
 * tests write JSON into a temporary tree and compare the resulting ClaudeRegistration, whose kind
 * says whether name, command, both or neither matched, or why the configuration gave no answer.
 * Later tests pass such values to the check functions and compare status, evidence and
 * remediation. Target checks run against a fake host, so files, command output and version lookups
 * come from what each test sets up. The last test joins both halves, from a file under a temporary
 * home to the finished check.
 */
#include "Corvane/Setup/ClientRegistration.hpp"
#include "Setup/Doctor/DoctorFiles.hpp"
#include "Setup/Doctor/FakeDoctorRuntime.hpp"
#include "Support/PlantedFifo.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane::SetupDoctor {
namespace {

using testing::DoctorTree;
using testing::FakeDoctorHost;

// Pins how entries are ranked and walked. A match on both name and command beats a partial match
// met earlier: "a-corvane-old" sorts before "corvane" but matches by name alone, so the later
// entry is returned. Names and commands match without regard to case, and a command given as a
// path matches by its last component.
TEST(ClaudeCodeConfig, RegistrationIsReadFromTheTopLevelThenProjectsInOrder) {
    DoctorTree tree;
    struct Case {
        std::string name;
        std::optional<std::string> file; // none: no file
        ClaudeRegistration expected;
    };
    // Several expectations rest on lenient parsing inside a valid root object: a numeric env value
    // is dropped, an array command becomes an empty string, a server entry that is a number is
    // passed over, and a numeric "projects" still yields notRegistered. A root that isn't an
    // object is unreadable, including the 5000-level array, which is well-formed JSON. In the
    // command-only case "b" is written first but "a" is expected, since nlohmann::json keeps
    // object keys sorted by default.
    const std::vector<Case> cases{
        {"absent", std::nullopt, ClaudeRegistration::configUnavailable("config_absent")},
        {"malformed", "{\"mcpServers\": ", ClaudeRegistration::configUnavailable("config_unreadable")},
        {"not an object", "[1, 2]", ClaudeRegistration::configUnavailable("config_unreadable")},
        {"nested past any configuration", std::string(5000, '[') + std::string(5000, ']'),
         ClaudeRegistration::configUnavailable("config_unreadable")},
        {"exact match",
         R"({"mcpServers": {"corvane": {"command": "/usr/local/bin/Corvane", "env": {"CORVANE_SHARE_DIR": "/s"}}}})",
         ClaudeRegistration::registered("/usr/local/bin/Corvane", {{"CORVANE_SHARE_DIR", "/s"}})},
        {"full match wins over an earlier name-only entry",
         R"({"mcpServers": {"a-corvane-old": {"command": "node x.js"}, "corvane": {"command": "Corvane"}}})",
         ClaudeRegistration::registered("Corvane")},
        {"command-only entries walked by name",
         R"({"mcpServers": {"b": {"command": "/x/Corvane"}, "a": {"command": "/y/CORVANE"}}})",
         ClaudeRegistration::commandOnly("a", "/y/CORVANE")},
        {"only under a project",
         R"({"mcpServers": {}, "projects": {"/p2": {"mcpServers": {"other": {"command": "x"}}},
                                            "/p1": {"mcpServers": {"Corvane": {"command": "Corvane", "env": {"A": 1}}}}}})",
         ClaudeRegistration::registered("Corvane")},
        {"name only with a non-text command", R"({"mcpServers": {"corvane": {"command": ["Corvane"]}, "x": 3}})",
         ClaudeRegistration::nameOnly("corvane", "")},
        {"nothing matches", R"({"mcpServers": {"other": {"command": "node"}}, "projects": 4})",
         ClaudeRegistration::notRegistered()},
        {"no servers at all", R"({"numStartups": 4})", ClaudeRegistration::notRegistered()},
    };
    // The cases share one tree and one file name, so the file is removed before each round.
    // Without that, a case with no content would read what the previous case left behind.
    for (const auto& c : cases) {
        auto path = tree.path("claude.json");
        std::filesystem::remove(path);
        if (c.file) tree.write("claude.json", *c.file);
        EXPECT_EQ(readClaudeCodeRegistration(path), c.expected) << c.name;
    }
}

TEST(ClaudeCodeConfig, AHugeConfigIsStillReadAndOnePastTheCapIsUnreadable) {
    DoctorTree tree;
    // Each generated project takes about 250 bytes, so 20000 of them come to roughly 5 million
    // bytes, above the 4 MiB (4194304 bytes) asserted below. The matching entry sits under
    // "/work/zz", which sorts after the "/work/p..." keys, so the search has to get through the
    // whole list to find it.
    std::string projects;
    for (int i = 0; i < 20000; ++i)
        projects += (i ? "," : "") + std::string("\"/work/p") + std::to_string(i) + "\": {\"history\": \"" +
                    std::string(200, 'h') + "\", \"mcpServers\": {}}";
    auto path = tree.write(".claude.json", R"({"projects": {)" + projects +
                                               R"(, "/work/zz": {"mcpServers": {"corvane": {"command": "Corvane"}}}}})");
    // Guards the premise of the test: if the generated entries were shortened, the read below
    // could succeed without proving anything about large files.
    ASSERT_GT(std::filesystem::file_size(path), 4u * 1024 * 1024);
    EXPECT_EQ(readClaudeCodeRegistration(path), ClaudeRegistration::registered("Corvane"));
    // The same file, just read successfully under the default limit, fails once the limit is
    // passed as 1 MiB. Size is therefore the sole cause, and it is reported with the same reason
    // as malformed content.
    auto capped = readConfigJSON(path, 1024 * 1024);
    ASSERT_FALSE(capped);
    EXPECT_EQ(capped.error(), "config_unreadable");
}

TEST(ClaudeDesktopConfig, NeedsAServersObject) {
    DoctorTree tree;
    auto path = tree.path("claude_desktop_config.json");
    // A valid object without "mcpServers" is unreadable here, while the Claude Code reader answers
    // notRegistered for the same shape. The two readers must not be merged without keeping this
    // difference.
    tree.write("claude_desktop_config.json", R"({"globalShortcut": "x"})");
    EXPECT_EQ(readClaudeDesktopRegistration(path), ClaudeRegistration::configUnavailable("config_unreadable"));
    tree.write("claude_desktop_config.json", R"({"mcpServers": {"logic": {"command": "/Applications/Corvane"}}})");
    EXPECT_EQ(readClaudeDesktopRegistration(path), ClaudeRegistration::commandOnly("logic", "/Applications/Corvane"));
    EXPECT_EQ(claudeDesktopConfigPath("/Users/a"), "/Users/a/Library/Application Support/Claude/claude_desktop_config.json");
    EXPECT_EQ(claudeCodeConfigPath("/Users/a"), "/Users/a/.claude.json");
}

// What stands in a configuration's place without being a regular file is unreadable, and answered
// at once: a FIFO would otherwise hold the doctor in open() for good.
TEST(ClientConfigs, AFifoOrDirectoryInTheirPlaceIsUnreadableAtOnce) {
    DoctorTree tree;
    corvane::testing::PlantedFifo fifo(tree.path("fifo.json"));
    ASSERT_TRUE(fifo.made());
    // The link points at the FIFO, so a test of the link itself would not be enough: the reader
    // has to judge what the path finally leads to.
    std::filesystem::create_symlink(tree.path("fifo.json"), tree.path("link.json"));
    std::filesystem::create_directories(tree.path("directory.json"));
    const auto unreadable = ClaudeRegistration::configUnavailable("config_unreadable");
    for (const char* name : {"fifo.json", "link.json", "directory.json"}) {
        std::optional<ClaudeRegistration> code, desktop;
        // Both readers run inside the bounded call, so one that blocks on the FIFO shows up as a
        // failed assertion instead of hanging the test run. The assertion comes before the results
        // are compared, because an unfinished call may not have filled the optionals.
        corvane::testing::BoundedCall call([&] {
            code = readClaudeCodeRegistration(tree.path(name));
            desktop = readClaudeDesktopRegistration(tree.path(name));
        });
        ASSERT_TRUE(fifo.finishesPromptly(call)) << name;
        EXPECT_EQ(code, unreadable) << name;
        EXPECT_EQ(desktop, unreadable) << name;
    }
}

TEST(ClaudeCodeRegistrationCheck, EachRegistrationGivesItsStatusAndFixCommand) {
    struct Case {
        ClaudeRegistration registration;
        CheckStatus status;
        Evidence evidence;
        SetupRemediation remediation;
    };
    // A partial match gets a two-step command, removing the entry under the name it was found by
    // and then adding the proper one; with nothing registered there is nothing to remove, so the
    // add stands alone. The server name comes from the user's file and goes into a shell line,
    // hence the quoting: it's corvane becomes 'it'\''s corvane'. An unreadable configuration gets
    // a manual pointer, as no command can be derived from it.
    const std::vector<Case> cases{
        {ClaudeRegistration::registered("Corvane"), CheckStatus::pass,
         {{"registered", "true"}, {"command", "Corvane"}, {"match_kind", "name_and_command"}},
         {SetupRemediationType::none, ""}},
        {ClaudeRegistration::commandOnly("my-server", "/opt/Corvane"), CheckStatus::warn,
         {{"registered", "false"}, {"match_kind", "command_only"}, {"server_name", "my-server"}, {"command", "/opt/Corvane"}},
         {SetupRemediationType::command,
          "claude mcp remove 'my-server' && claude mcp add --scope user corvane -- Corvane"}},
        {ClaudeRegistration::nameOnly("it's corvane", "node"), CheckStatus::warn,
         {{"registered", "false"}, {"match_kind", "name_only"}, {"server_name", "it's corvane"}, {"command", "node"}},
         {SetupRemediationType::command,
          "claude mcp remove 'it'\\''s corvane' && claude mcp add --scope user corvane -- Corvane"}},
        {ClaudeRegistration::configUnavailable("config_unreadable"), CheckStatus::manual,
         {{"reason", "config_unreadable"}},
         {SetupRemediationType::manual, "docs/SETUP.md#doctor-mcpclaude-code-registration"}},
        {ClaudeRegistration::notRegistered(), CheckStatus::warn, {{"registered", "false"}, {"match_kind", "none"}},
         {SetupRemediationType::command, "claude mcp add --scope user corvane -- Corvane"}},
    };
    for (const auto& c : cases) {
        auto check = checkClaudeCodeRegistration(c.registration, ClientProfile::claudeCode);
        EXPECT_EQ(check.status, c.status) << check.summary;
        EXPECT_EQ(check.evidence, c.evidence) << check.summary;
        EXPECT_EQ(check.remediation, c.remediation) << check.summary;
        EXPECT_FALSE(check.optional);
    }
    // A registration that would pass is used on purpose, so the skip can come from the client
    // profile alone. The check also turns optional here, unlike in the cases above.
    auto skipped = checkClaudeCodeRegistration(ClaudeRegistration::registered("Corvane"), ClientProfile::claudeDesktop);
    EXPECT_EQ(skipped.status, CheckStatus::skipped);
    EXPECT_EQ(skipped.summary, "Claude Code registration is not required for client profile claude-desktop.");
    EXPECT_EQ(skipped.skipReason, DoctorSkipReason::clientNotSelected);
    EXPECT_TRUE(skipped.optional);
    // Each inner quote closes the string, adds an escaped quote and reopens it. For a'b'' that
    // gives 'a, then '\'', then b, then '\'' twice, then the closing quote.
    EXPECT_EQ(shellQuoted("a'b''"), "'a'\\''b'\\'''\\'''");
}

// Shared setup for the registration target tests. Members initialize in declaration order, so host
// must stay above runtime, which is built from it. Tests change host and versions between calls,
// and the next check sees the new state.
struct TargetFixture : ::testing::Test {
    std::shared_ptr<FakeDoctorHost> host = std::make_shared<FakeDoctorHost>();
    Runtime runtime = testing::makeFakeRuntime(host);
    std::map<std::string, StaticVersionResult> versions;
    // Looks the path up at call time, so entries added or cleared later take effect. A path with
    // no entry answers indeterminate, the state of a binary whose version can't be read.
    StaticVersionReader staticVersion = [this](const std::string& path) {
        auto found = versions.find(path);
        return found == versions.end() ? StaticVersionResult::indeterminate({}) : found->second;
    };
    // The target check depends on an earlier result with this id having passed. Supplying it here
    // lets the tests get beyond that gate; the skip test passes an empty list instead.
    std::vector<Check> registrationPassed{[] {
        Check c;
        c.id = "mcp.claude_code_registration";
        c.status = CheckStatus::pass;
        return c;
    }()};

    Check target(const ClaudeRegistration& registration) {
        return checkRegistrationTarget(registration, runtime, registrationPassed, staticVersion, ClientProfile::claudeCode);
    }
};

TEST_F(TargetFixture, CommandsResolveAbsoluteThenCanonicalThenThroughWhich) {
    // An absolute command is returned as given, although the fake host has no such file: existence
    // is left to the target check. A relative path with a slash is refused outright, and the empty
    // command list shows that neither form reached which.
    EXPECT_EQ(resolveRegisteredCommand("/nowhere/Corvane", runtime), (ResolvedCommand{"/nowhere/Corvane", "absolute"}));
    EXPECT_EQ(resolveRegisteredCommand("bin/Corvane", runtime), std::nullopt);
    EXPECT_TRUE(host->commandsRun.empty());
    host->regularFile("/usr/local/bin/Corvane");
    EXPECT_EQ(resolveRegisteredCommand("Corvane", runtime), (ResolvedCommand{"/usr/local/bin/Corvane", "canonical_path"}));
    // Takes away the canonical file, which would otherwise win before which is asked.
    host->files.clear();
    host->answer("/usr/bin/which Corvane", FakeDoctorHost::completed(0, "  /home/a/bin/Corvane\n"));
    EXPECT_EQ(resolveRegisteredCommand("Corvane", runtime), (ResolvedCommand{"/home/a/bin/Corvane", "doctor_path"}));
    // Output from which counts when the exit code is 0 and the trimmed text is an absolute path.
    // The bare name fails the second condition, and the next answer fails the first despite its
    // usable path.
    host->answer("/usr/bin/which Corvane", FakeDoctorHost::completed(0, "Corvane\n"));
    EXPECT_EQ(resolveRegisteredCommand("Corvane", runtime), std::nullopt);
    host->answer("/usr/bin/which Corvane", FakeDoctorHost::completed(1, "/home/a/bin/Corvane\n"));
    EXPECT_EQ(resolveRegisteredCommand("Corvane", runtime), std::nullopt);
}

TEST_F(TargetFixture, TheTargetPassesOnlyWhenPresentExecutableWithItsShareDirAndNotStale) {
    host->regularFile("/opt/c/Corvane");
    versions["/opt/c/Corvane"] = StaticVersionResult::found("3.18.0");
    auto pass = target(ClaudeRegistration::registered("/opt/c/Corvane"));
    EXPECT_EQ(pass.status, CheckStatus::pass);
    EXPECT_EQ(pass.evidence, (Evidence{{"command_path", "/opt/c/Corvane"},
                                       {"resolved_path", "/opt/c/Corvane"},
                                       {"resolution_basis", "absolute"},
                                       {"regular_file", "true"},
                                       {"executable", "true"},
                                       {"running_version", "3.18.0"},
                                       {"registered_version", "3.18.0"},
                                       {"version_match", "true"}}));

    // The running version is 3.18.0, so a registered 3.17.0 makes version_match false and turns
    // the pass into a warning, with the add command as remedy.
    versions["/opt/c/Corvane"] = StaticVersionResult::found("3.17.0");
    auto stale = target(ClaudeRegistration::registered("/opt/c/Corvane"));
    EXPECT_EQ(stale.status, CheckStatus::warn);
    EXPECT_EQ(stale.evidence.at("version_match"), "false");
    EXPECT_EQ(stale.remediation, (SetupRemediation{SetupRemediationType::command, std::string(addRegistrationCommand)}));

    // With no entry the version is indeterminate, and that alone doesn't cost the pass: a warning
    // needs a known mismatch.
    versions.clear();
    EXPECT_EQ(target(ClaudeRegistration::registered("/opt/c/Corvane")).status, CheckStatus::pass);

    // The path exists but is a regular file, so the share directory still counts as missing. The
    // check asks for a directory, not for mere existence.
    host->regularFile("/opt/c/share-file");
    auto shareMissing = target(ClaudeRegistration::registered("/opt/c/Corvane", {{"CORVANE_SHARE_DIR", "/opt/c/share-file"}}));
    EXPECT_EQ(shareMissing.status, CheckStatus::warn);
    EXPECT_EQ(shareMissing.evidence.at("share_dir"), "missing");
    host->directory("/opt/c/share");
    EXPECT_EQ(target(ClaudeRegistration::registered("/opt/c/Corvane", {{"CORVANE_SHARE_DIR", "/opt/c/share"}})).evidence.at("share_dir"),
              "present");

    // An absolute path resolves without a file behind it, so this reaches the file tests and warns
    // instead of being skipped. With no registered version to compare, version_match is left out
    // rather than set to false.
    auto missing = target(ClaudeRegistration::registered("/gone/Corvane"));
    EXPECT_EQ(missing.status, CheckStatus::warn);
    EXPECT_EQ(missing.evidence.at("regular_file"), "false");
    EXPECT_EQ(missing.evidence.at("executable"), "false");
    EXPECT_EQ(missing.evidence.at("registered_version"), "indeterminate");
    EXPECT_FALSE(missing.evidence.contains("version_match"));

    host->regularFile("/opt/c/NotExec", false);
    EXPECT_EQ(target(ClaudeRegistration::registered("/opt/c/NotExec")).evidence.at("executable"), "false");
}

TEST_F(TargetFixture, TargetIsSkippedWhileItCannotBeChecked) {
    // Two different blocks share the same blockedBy id. Without a passed registration check the
    // evidence stays empty; with one, a registration that isn't a full match is explained by a
    // reason entry.
    auto blocked = checkRegistrationTarget(ClaudeRegistration::notRegistered(), runtime, {}, staticVersion,
                                           ClientProfile::claudeCode);
    EXPECT_EQ(blocked.status, CheckStatus::skipped);
    EXPECT_EQ(blocked.blockedBy, "mcp.claude_code_registration");
    EXPECT_TRUE(blocked.evidence.empty());
    EXPECT_EQ(blocked.remediation.value, "docs/SETUP.md#doctor-mcpregistration-target");

    auto unavailable = target(ClaudeRegistration::commandOnly("x", "Corvane"));
    EXPECT_EQ(unavailable.evidence, (Evidence{{"reason", "registration_unavailable"}}));
    EXPECT_EQ(unavailable.blockedBy, "mcp.claude_code_registration");

    // A bare command that no canonical file and no which resolves.
    auto unresolved = target(ClaudeRegistration::registered("Corvane"));
    EXPECT_EQ(unresolved.status, CheckStatus::skipped);
    EXPECT_EQ(unresolved.skipReason, DoctorSkipReason::pathDependentUnresolved);
    EXPECT_EQ(unresolved.evidence, (Evidence{{"command_path", "Corvane"}, {"reason", "path_dependent_unresolved"}}));
    // Holds for the whole test so far: the two blocked checks ran no command, and the unresolved
    // one asked which once.
    EXPECT_EQ(host->commandsRun, std::vector<std::string>{"/usr/bin/which Corvane"});

    auto notSelected = checkRegistrationTarget(ClaudeRegistration::registered("Corvane"), runtime, registrationPassed,
                                               staticVersion, ClientProfile::automatic);
    EXPECT_EQ(notSelected.summary, "Claude Code registration target is not required for client profile auto.");
    EXPECT_TRUE(notSelected.optional);
}

TEST(ClaudeDesktopRegistrationCheck, EachRegistrationGivesItsStatusWithAManualRemediation) {
    auto host = std::make_shared<FakeDoctorHost>();
    auto runtime = testing::makeFakeRuntime(host);
    struct Case {
        ClaudeRegistration registration;
        CheckStatus status;
        Evidence evidence;
    };
    const std::vector<Case> cases{
        {ClaudeRegistration::registered("Corvane"), CheckStatus::pass,
         {{"config_present", "true"}, {"registered", "true"}, {"match_kind", "name_and_command"}}},
        {ClaudeRegistration::nameOnly("corvane", "node"), CheckStatus::warn,
         {{"config_present", "true"}, {"registered", "false"}, {"match_kind", "name_only"}, {"server_name", "corvane"},
          {"command", "node"}}},
        {ClaudeRegistration::configUnavailable("config_absent"), CheckStatus::warn,
         {{"config_present", "false"}, {"reason", "config_absent"}}},
        {ClaudeRegistration::configUnavailable("config_unreadable"), CheckStatus::manual,
         {{"config_present", "true"}, {"reason", "config_unreadable"}}},
        {ClaudeRegistration::notRegistered(), CheckStatus::warn,
         {{"config_present", "true"}, {"registered", "false"}, {"match_kind", "none"}}},
    };
    for (const auto& c : cases) {
        // The desktop check takes no registration argument and gets it through the runtime, so the
        // host has to be updated before each call.
        host->claudeDesktop = c.registration;
        auto check = checkClaudeDesktopRegistration(runtime, ClientProfile::claudeDesktop);
        EXPECT_EQ(check.status, c.status) << check.summary;
        EXPECT_EQ(check.evidence, c.evidence) << check.summary;
        // Apart from a pass, the remedy is manual whatever the match kind, where the Claude Code
        // check offers commands.
        EXPECT_EQ(check.remediation.type, c.status == CheckStatus::pass ? SetupRemediationType::none : SetupRemediationType::manual);
    }
    EXPECT_EQ(checkClaudeDesktopRegistration(runtime, ClientProfile::claudeCode).skipReason, DoctorSkipReason::clientNotSelected);
}

// The registration as the doctor reads it from the user's home: a command under the home shows as "~".
TEST(ClaudeCodeConfig, ACommandOnlyRegistrationUnderHomeShowsTildeAndTheReplaceCommand) {
    DoctorTree tree;
    // The check receives no home path, so the variable has to point at the tree for the command to
    // be shortened to "~/bin/Corvane". The binary itself is never created, as this check judges
    // the configuration entry and not the file.
    testing::ScopedEnvironment homeVariable("HOME", tree.path());
    tree.write(".claude.json", R"({"mcpServers": {"my-server": {"command": ")" + tree.path("bin/Corvane") + R"("}}})");
    auto registration = readClaudeCodeRegistration(claudeCodeConfigPath(tree.path()));
    auto check = checkClaudeCodeRegistration(registration, ClientProfile::claudeCode);
    EXPECT_EQ(check.evidence.at("match_kind"), "command_only");
    EXPECT_EQ(check.evidence.at("command"), "~/bin/Corvane");
    EXPECT_EQ(check.remediation.value, "claude mcp remove 'my-server' && claude mcp add --scope user corvane -- Corvane");
}

} // namespace
} // namespace corvane::SetupDoctor
