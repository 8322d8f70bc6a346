// The router driven from outside, through the built test executable.

#include "Corvane/Server/CommandLine/CommandLineRouter.hpp"
#include "HarnessEnvironment.hpp"
#include "TempDirectory.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>


using corvane::testing::TempDirectory;

namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs corvane-harness with HOME pointing at `home`, standard input closed-at-EOF, and both output
// streams captured.
Outcome runHarness(const std::vector<std::string>& args, const std::filesystem::path& home) {
    const std::string binary = corvane::testing::harnessBinary();
    auto outPath = home / ".stdout", errPath = home / ".stderr";
    // Everything the child needs is prepared before fork, so the child only calls exec-safe functions.
    auto environment = corvane::testing::harnessEnvironment(home);
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int in = ::open("/dev/null", O_RDONLY);
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execve(binary.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Outcome outcome;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = slurp(outPath);
    outcome.err = slurp(errPath);
    return outcome;
}

struct HarnessFixture : ::testing::Test {
    TempDirectory home;
    Outcome router(std::vector<std::string> args) {
        args.insert(args.begin(), "router");
        return runHarness(args, home.path());
    }
};

} // namespace

TEST_F(HarnessFixture, VersionHelpAndUnknownOptions) {
    auto version = router({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "3.18.0\n");
    EXPECT_EQ(version.err, "");

    auto help = router({"doctor", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, corvane::commandLineUsageText() + "\n");

    auto unknown = router({"--bogus", "word"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err, "Unknown option: --bogus\n");

    auto noValue = router({"--approve-channel"});
    EXPECT_EQ(noValue.status, 1);
    EXPECT_EQ(noValue.err, "Unknown option: --approve-channel\n");
}

TEST_F(HarnessFixture, ApprovalsPersistAcrossProcesses) {
    auto empty = router({"--list-approvals"});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.err, "No manual-validation channels have been approved.\n");
    EXPECT_FALSE(std::filesystem::exists(home.path() / "Library")); // listing creates nothing

    auto approve = router({"--approve-channel", "keycmd", "--approval-note", " preset checked "});
    EXPECT_EQ(approve.status, 0);
    EXPECT_EQ(approve.err, "Approved MIDIKeyCommands for runtime use.\n");
    auto file = home.path() / "Library" / "Application Support" / "Corvane" / "operator-approvals.json";
    ASSERT_TRUE(std::filesystem::exists(file));
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(nlohmann::json::parse(slurp(file))["approvals"]["MIDIKeyCommands"]["note"], "preset checked");

    auto skip = router({"--skip-channel", "SCRIPTER"});
    EXPECT_EQ(skip.status, 0);
    auto list = router({"--list-approvals"});
    EXPECT_EQ(list.status, 0);
    EXPECT_NE(list.err.find("MIDIKeyCommands: approved at "), std::string::npos);
    EXPECT_NE(list.err.find(" \xE2\x80\x94 preset checked\nScripter: intentionally skipped at "), std::string::npos);

    auto revoke = router({"--revoke-channel", "MIDI_Key-Commands"});
    EXPECT_EQ(revoke.status, 0);
    EXPECT_EQ(revoke.err, "Revoked approval for MIDIKeyCommands.\n");
    auto bad = router({"--skip-channel", "midi"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "Unknown manual-validation channel: midi\n");
}

TEST_F(HarnessFixture, CorruptApprovalsFileIsNeverRewritten) {
    auto dir = home.path() / "Library" / "Application Support" / "Corvane";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "operator-approvals.json") << "{broken";
    auto approve = router({"--approve-channel", "scripter"});
    EXPECT_EQ(approve.status, 1);
    EXPECT_EQ(approve.err.rfind("Failed to persist approval for Scripter: ", 0), 0u);
    EXPECT_EQ(slurp(dir / "operator-approvals.json"), "{broken");
}

TEST_F(HarnessFixture, ModesNotInThisBuildFailHonestly) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"doctor", "--strict"}, "The setup doctor is not available in this build.\n"},
        {{"lifecycle", "install"}, "The lifecycle planner is not available in this build.\n"},
        {{"--qualify", "--out", "a.json"}, "Qualification runs and promotion checks are not available in this build.\n"},
        {{"install"}, "Live install is not performed by this binary. Re-run with --dry-run to preview the plan, or run "
                      "Scripts/install.sh to execute (see docs/SETUP.md).\n"},
        {{"lifecycle"}, "Usage: Corvane lifecycle <install|update|uninstall> [--json]\n"
                        "Prints a read-only lifecycle plan (see docs/SETUP.md).\n"},
    };
    for (const auto& c : cases) {
        auto outcome = router(c.args);
        EXPECT_EQ(outcome.status, 1) << c.args[0];
        EXPECT_EQ(outcome.out, "");
        EXPECT_NE(outcome.err.find(c.err), std::string::npos) << outcome.err;
    }
}

TEST_F(HarnessFixture, ProbesReadTheSimulatedLogicPro) {
    // Against the demo scene: the lookups this build carries answer; the readers it lacks say so.
    struct Case {
        const char* probe;
        int status;
    };
    const Case cases[] = {{"--probe-locator-census", 0}, {"--probe-selection-census", 0}, {"--probe-event-list", 1},
                          {"--probe-event-list-window", 1}, {"--probe-atlas-diff", 1}};
    for (const auto& c : cases) {
        auto outcome = router({c.probe});
        EXPECT_EQ(outcome.status, c.status) << c.probe << outcome.out;
        ASSERT_FALSE(outcome.out.empty()) << c.probe;
        EXPECT_EQ(outcome.out.find('\n'), outcome.out.size() - 1) << c.probe;
        auto j = nlohmann::json::parse(outcome.out);
        EXPECT_EQ(j["ok"], c.status == 0) << c.probe;
    }
    auto snapshot = router({"--ax-snapshot", "--ax-snapshot-scope", "control-bar", "--ax-snapshot-locale", "en"});
    EXPECT_EQ(snapshot.status, 0);
    auto document = nlohmann::json::parse(snapshot.out);
    EXPECT_EQ(document["scope"], "Control Bar");
    EXPECT_EQ(document["locale"], "en");
    EXPECT_EQ(document["capturedFrom"], "ax");
    EXPECT_FALSE(document["root"]["children"].empty());

    auto census = nlohmann::json::parse(router({"--probe-locator-census", "AXCheckBox", "--probe-locator-from", "Control Bar"}).out);
    EXPECT_EQ(census["containerCandidates"], 1);
    EXPECT_GE(census["candidates"].get<int>(), 2);
}

TEST_F(HarnessFixture, ScenesChooseTheSimulatedProject) {
    const std::string fixtures = CORVANE_FIXTURES_DIR;
    auto withScene = runHarness({"router", "--scene", fixtures + "/scenes/two-tracks-dialog.json", "--probe-locator-census",
                                 "AXLayoutItem"},
                                home.path());
    EXPECT_EQ(withScene.status, 0) << withScene.err;
    EXPECT_EQ(nlohmann::json::parse(withScene.out)["ok"], true);

    auto typo = runHarness({"router", "--scene", fixtures + "/scenes/typo.json", "--version"}, home.path());
    EXPECT_EQ(typo.status, 64);
    EXPECT_EQ(typo.out, "");
    EXPECT_NE(typo.err.find("mutee"), std::string::npos);

    auto notRunning = home.path() / "quit.json";
    std::ofstream(notRunning) << R"({"application":{"running":false}})";
    auto quit = runHarness({"router", "--scene", notRunning.string(), "--probe-selection-census"}, home.path());
    EXPECT_EQ(quit.status, 1);
    EXPECT_EQ(quit.out, "{\"ok\":false,\"error\":\"no main window\"}\n");
}

TEST_F(HarnessFixture, ServeWritesTheStateOnExit) {
    auto state = home.path() / "state.json";
    auto outcome = runHarness({"serve", "--state-out", state.string()}, home.path());
    EXPECT_EQ(outcome.status, 0) << outcome.err; // standard input is empty: serving ends at once
    EXPECT_EQ(outcome.out, "");
    ASSERT_TRUE(std::filesystem::exists(state));
    auto scene = nlohmann::json::parse(slurp(state));
    EXPECT_EQ(scene["project"]["name"], "Demo");
    EXPECT_TRUE(scene.contains("tracks"));
}

TEST_F(HarnessFixture, HarnessUsage) {
    auto none = runHarness({}, home.path());
    EXPECT_EQ(none.status, 64);
    EXPECT_NE(none.err.find("usage: corvane-harness router"), std::string::npos);
    auto unknown = runHarness({"launch"}, home.path());
    EXPECT_EQ(unknown.status, 64);
}

TEST_F(HarnessFixture, SceneLanguageShowsInTheInterface) {
    // The scene's interface language reaches the elements the probes read: Korean labels, not English.
    auto scene = home.path() / "ko.json";
    std::ofstream(scene) << R"({"application":{"locale":"ko"}})";
    auto outcome = runHarness({"router", "--scene", scene.string(), "--ax-snapshot", "--ax-snapshot-scope", "control-bar"},
                              home.path());
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    auto document = nlohmann::json::parse(outcome.out);
    std::vector<std::string> checkBoxes;
    for (const auto& child : document["root"]["children"])
        if (child["role"] == "AXCheckBox" && child.contains("description")) checkBoxes.push_back(child["description"]);
    EXPECT_NE(std::find(checkBoxes.begin(), checkBoxes.end(), "재생"), checkBoxes.end()) << document["root"].dump();
    EXPECT_NE(std::find(checkBoxes.begin(), checkBoxes.end(), "메트로놈 클릭"), checkBoxes.end());
    EXPECT_EQ(std::find(checkBoxes.begin(), checkBoxes.end(), "Play"), checkBoxes.end());
}

TEST_F(HarnessFixture, PermissionCheckReportsTheSimulatedHost) {
    // The report goes to standard error; the status is 0 only when everything is granted. The variant
    // policy's own notice about a missing manifest may come first.
    struct Case {
        const char* name;
        const char* scene;
        int status;
        std::string report;
    };
    const Case cases[] = {
        {"all granted", "{}", 0,
         "Accessibility: granted\nAutomation (Logic Pro): granted\nAutomation (System Events): granted\n"
         "PostEvent (CGEvent): granted\n"},
        {"Logic Pro not running", R"({"application":{"running":false}})", 1,
         "Accessibility: granted\nAutomation (Logic Pro): NOT VERIFIABLE (Logic Pro not running)\n"
         "Automation (System Events): granted\nPostEvent (CGEvent): granted\n"
         "  \u2192 Launch Logic Pro once, then rerun --check-permissions to verify Automation access\n"},
        {"not trusted", R"({"application":{"trusted":false}})", 1,
         "Accessibility: NOT GRANTED\nAutomation (Logic Pro): granted\nAutomation (System Events): granted\n"
         "PostEvent (CGEvent): granted\n"
         "  \u2192 System Settings > Privacy & Security > Accessibility \u2192 add your terminal app\n"},
    };
    const std::string notice = "LogicProVariantPolicy: manifest.json unavailable; using embedded emergency fallback\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = home.path() / "scene.json";
        std::ofstream(scene) << c.scene;
        auto outcome = runHarness({"router", "--scene", scene.string(), "--check-permissions"}, home.path());
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.out, "");
        std::string err = outcome.err;
        if (err.rfind(notice, 0) == 0) err.erase(0, notice.size());
        EXPECT_EQ(err, c.report);
    }
}
