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

// What one finished child process left behind. A status of -1 means that it did not exit normally,
// for example because a signal ended it; no real exit code can equal it.
struct Outcome {
    int status = -1;
    std::string out, err;
};

// Gives an empty string when the file cannot be opened, so a file that does not exist looks the
// same as an empty one. Tests for which this matters check exists() first.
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
    // The streams are captured inside home itself, and each run truncates the files of the run
    // before. treeOf() has to skip these two names, or every run would look like a change.
    auto outPath = home / ".stdout", errPath = home / ".stderr";
    // Everything the child needs is prepared before fork, so the child only calls exec-safe functions.
    // A qualify run reads the release and the commit from the environment: neither is inherited.
    auto environment = corvane::testing::harnessEnvironment(home);
    std::erase_if(environment, [](const std::string& e) { return e.starts_with("GIT_COMMIT=") || e.starts_with("RELEASE_VERSION="); });
    // envp and argv hold pointers into environment, binary and args, so none of those may change
    // before the fork. Both arrays must end with a null pointer, because execve gets no length.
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
    // A status of 127 means that the binary could not be started: the child exits with it when
    // execve returns.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read only after waitpid, when the child has ended and its output is complete.
    outcome.out = slurp(outPath);
    outcome.err = slurp(errPath);
    return outcome;
}

// Each test has its own home directory. Files such as the approvals therefore last from one run to
// the next inside a test, but do not leak into another test.
struct HarnessFixture : ::testing::Test {
    TempDirectory home;
    // router({"doctor"}) runs "corvane-harness router doctor". Tests that pass --scene or use
    // another harness command call runHarness directly and spell out the first word themselves.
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

    // An option without its value is reported as unknown, not as lacking a value.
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
    // The mask drops the file type bits. What remains must be 0600: only the owner may read or
    // write the approvals.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The note was given with a space at each end and is stored without them.
    EXPECT_EQ(nlohmann::json::parse(slurp(file))["approvals"]["MIDIKeyCommands"]["note"], "preset checked");

    auto skip = router({"--skip-channel", "SCRIPTER"});
    EXPECT_EQ(skip.status, 0);
    auto list = router({"--list-approvals"});
    EXPECT_EQ(list.status, 0);
    // The time differs from run to run, so only the text around it is matched.
    EXPECT_NE(list.err.find("MIDIKeyCommands: approved at "), std::string::npos);
    // The searched text runs across a line break, so it checks the note, the state of the second
    // entry and the order of the two channels at once.
    EXPECT_NE(list.err.find(" \xE2\x80\x94 preset checked\nScripter: intentionally skipped at "), std::string::npos);

    // Matching a channel name ignores case, underscores and hyphens, so this spelling means
    // MIDIKeyCommands. The word midi alone, tried below, is not enough.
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
    // The temporary stream is closed at the end of the statement, so the whole text is on disk
    // before the child starts.
    std::ofstream(dir / "operator-approvals.json") << "{broken";
    auto approve = router({"--approve-channel", "scripter"});
    EXPECT_EQ(approve.status, 1);
    // Only the start of the message is fixed here; what follows the colon is the reason the store
    // gives.
    EXPECT_EQ(approve.err.rfind("Failed to persist approval for Scripter: ", 0), 0u);
    // Starting again from an empty set would wipe out the operator's earlier decisions, so the
    // file has to keep its exact content.
    EXPECT_EQ(slurp(dir / "operator-approvals.json"), "{broken");
}

TEST_F(HarnessFixture, ModesNotInThisBuildFailHonestly) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"install"}, "Live install is not performed by this binary. Re-run with --dry-run to preview the plan, or run "
                      "Scripts/install.sh to execute (see docs/SETUP.md).\n"},
        {{"lifecycle"}, "Usage: Corvane lifecycle <install|update|uninstall> [--json]\n"
                        "Prints a read-only lifecycle plan (see docs/SETUP.md).\n"},
    };
    for (const auto& c : cases) {
        auto outcome = router(c.args);
        EXPECT_EQ(outcome.status, 1) << c.args[0];
        EXPECT_EQ(outcome.out, "");
        // The message is searched for, not compared whole, so other text on standard error does
        // not fail the test.
        EXPECT_NE(outcome.err.find(c.err), std::string::npos) << outcome.err;
    }
}

TEST_F(HarnessFixture, QualificationOptionsAreJudgedBeforeAnythingRuns) {
    // The folder q is never created by the test, so its absence at the end shows that no run
    // prepared its output path.
    const std::string out = (home.path() / "q" / "a.json").string();
    const std::string failed = "Qualification failed: ";
    // Accepted options start the run, whose first checks fail here before anything is written.
    const std::string noCommit = failed + "Qualification provenance commit identity is unavailable\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // An option at the very end with nothing after it counts as absent, hence the same message for
    // --qualify with and without a bare --out. The long case passes every option check and stops
    // at an evidence file it cannot open, ahead of the commit check. For --verify-promotion the
    // attestation is asked for before the release version.
    const std::vector<Case> cases = {
        {{"--qualify"}, failed + "Missing required option: --out\n"},
        {{"--qualify", "--out"}, failed + "Missing required option: --out\n"},
        {{"--qualify", "--out", out, "--locale", "en-US"}, failed + "Invalid value for --locale: en-US\n"},
        {{"--qualify", "--out", out, "--variant", "Desktop"}, failed + "Invalid value for --variant: Desktop\n"},
        {{"--qualify", "--out", out, "--out", out}, failed + "Duplicate option: --out\n"},
        {{"--qualify", "--require-atlas", "--out", out, "--require-atlas"}, failed + "Duplicate option: --require-atlas\n"},
        {{"--qualify", "--out", out, "--locale", "ko", "stray"}, failed + "Unknown option: stray\n"},
        // The word after --out is its value, even when it looks like an option.
        {{"--qualify", "--out", "--cases"}, noCommit},
        {{"--qualify", "--out", out, "--cases", "c.json", "--waivers", "w.json", "--release-version", "v3.18.0", "--variant",
          "creator", "--locale", "ko", "--profile", "full", "--cache", "warm", "--mutate-open-project", "--require-atlas"},
         failed + "Unable to open evidence file\n"},
        {{"--verify-promotion", "--attestation", out}, failed + "Missing required option: --release-version\n"},
        {{"--verify-promotion"}, failed + "Missing required option: --attestation\n"},
    };
    for (const auto& c : cases) {
        auto outcome = router(c.args);
        // Most cases begin with the same words, so a failure shows the full argument list.
        const auto shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(outcome.status, 1) << shown;
        EXPECT_EQ(outcome.out, "") << shown;
        EXPECT_EQ(outcome.err, c.err) << shown;
    }
    // Nothing is written for any of them.
    EXPECT_FALSE(std::filesystem::exists(home.path() / "q"));
}

TEST_F(HarnessFixture, ProbesReadTheSimulatedLogicPro) {
    // Against the demo scene: the lookups this build carries answer; the readers it lacks say so.
    struct Case {
        const char* probe;
        int status;
    };
    const Case cases[] = {{"--probe-locator-census", 0}, {"--probe-selection-census", 0}, {"--probe-event-list", 1},
                          {"--probe-event-list-window", 1}};
    for (const auto& c : cases) {
        auto outcome = router({c.probe});
        EXPECT_EQ(outcome.status, c.status) << c.probe << outcome.out;
        ASSERT_FALSE(outcome.out.empty()) << c.probe;
        // The first newline must be the last character, so the reply is exactly one line.
        EXPECT_EQ(outcome.out.find('\n'), outcome.out.size() - 1) << c.probe;
        auto j = nlohmann::json::parse(outcome.out);
        // The exit status and the ok field must tell the same story, as a caller may look at
        // either one.
        EXPECT_EQ(j["ok"], c.status == 0) << c.probe;
    }
    auto snapshot = router({"--ax-snapshot", "--ax-snapshot-scope", "control-bar", "--ax-snapshot-locale", "en"});
    EXPECT_EQ(snapshot.status, 0);
    auto document = nlohmann::json::parse(snapshot.out);
    // The option takes the short form control-bar, while the document carries the name as the
    // interface shows it.
    EXPECT_EQ(document["scope"], "Control Bar");
    EXPECT_EQ(document["locale"], "en");
    EXPECT_EQ(document["capturedFrom"], "ax");
    EXPECT_FALSE(document["root"]["children"].empty());

    // Limits the census to one container: a single element is described as Control Bar, and at
    // least two check boxes lie below it.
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

    // The scene is loaded before the router runs, so an unreadable one stops even --version:
    // nothing is printed on standard output, and the message quotes the word at fault.
    auto typo = runHarness({"router", "--scene", fixtures + "/scenes/typo.json", "--version"}, home.path());
    EXPECT_EQ(typo.status, 64);
    EXPECT_EQ(typo.out, "");
    EXPECT_NE(typo.err.find("mutee"), std::string::npos);

    auto notRunning = home.path() / "quit.json";
    std::ofstream(notRunning) << R"({"application":{"running":false}})";
    // A scene in which the application is not running gives the probe the same answer as having no
    // window at all.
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
    // No scene was passed, so the state written on exit is that of the demo project.
    EXPECT_EQ(scene["project"]["name"], "Demo");
    EXPECT_TRUE(scene.contains("tracks"));
}

TEST_F(HarnessFixture, HarnessUsage) {
    auto none = runHarness({}, home.path());
    // Status 64 marks a mistake in calling the harness itself. The router's own failures in these
    // tests end with 1, so the two can be told apart.
    EXPECT_EQ(none.status, 64);
    EXPECT_NE(none.err.find("usage: corvane-harness router"), std::string::npos);
    auto unknown = runHarness({"launch"}, home.path());
    EXPECT_EQ(unknown.status, 64);
}

TEST_F(HarnessFixture, SceneLanguageShowsInTheInterface) {
    // The scene's interface language reaches the elements the probes read: Korean labels, not English.
    auto scene = home.path() / "ko.json";
    std::ofstream(scene) << R"({"application":{"locale":"ko"}})";
    // No --ax-snapshot-locale is passed, so the language of the labels comes from the scene alone.
    auto outcome = runHarness({"router", "--scene", scene.string(), "--ax-snapshot", "--ax-snapshot-scope", "control-bar"},
                              home.path());
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    auto document = nlohmann::json::parse(outcome.out);
    std::vector<std::string> checkBoxes;
    // contains() has to come first: operator[] on a const nlohmann::json requires the key to
    // exist, and not every check box needs to have a description.
    for (const auto& child : document["root"]["children"])
        if (child["role"] == "AXCheckBox" && child.contains("description")) checkBoxes.push_back(child["description"]);
    EXPECT_NE(std::find(checkBoxes.begin(), checkBoxes.end(), "재생"), checkBoxes.end()) << document["root"].dump();
    EXPECT_NE(std::find(checkBoxes.begin(), checkBoxes.end(), "메트로놈 클릭"), checkBoxes.end());
    // Finding the Korean labels is not enough, as English ones could stand beside them.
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
    // An empty scene leaves everything granted. When Logic Pro is not running, its access cannot
    // be verified, and this counts as not ready, just like a refusal. In both failing cases a line
    // with an arrow, telling the user what to do, follows the four status lines.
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
        // Every case uses the same file name; opening the stream truncates what the previous case
        // wrote.
        std::ofstream(scene) << c.scene;
        auto outcome = runHarness({"router", "--scene", scene.string(), "--check-permissions"}, home.path());
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.out, "");
        std::string err = outcome.err;
        // Only a notice at the very start is cut off, so any other unexpected text still fails the
        // comparison.
        if (err.rfind(notice, 0) == 0) err.erase(0, notice.size());
        EXPECT_EQ(err, c.report);
    }
}

namespace {

// A scene file in the test's home for the harness to load.
std::string sceneFile(const TempDirectory& home, const std::string& name, const std::string& text) {
    auto path = home.path() / name;
    std::ofstream(path) << text;
    return path.string();
}

// Returns a pointer into report, or null when no check has that id. The report must therefore be a
// named variable that outlives the pointer, not a temporary, and a test that dereferences the
// result relies on the check being there.
const nlohmann::json* checkNamed(const nlohmann::json& report, const std::string& id) {
    for (const auto& check : report["checks"])
        if (check["id"] == id) return &check;
    return nullptr;
}

// Maps each path below root to its content, with "<dir>" for whatever is not a regular file.
// Comparing two such maps shows entries that were added, removed or rewritten, but not changed
// permissions or times.
std::map<std::string, std::string> treeOf(const std::filesystem::path& root) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().filename() == ".stdout" || entry.path().filename() == ".stderr") continue;
        entries[entry.path().string()] = entry.is_regular_file() ? slurp(entry.path()) : "<dir>";
    }
    return entries;
}

} // namespace

TEST_F(HarnessFixture, DoctorReportsAMissingLogicProAndTheUnsignedBinary) {
    auto scene = sceneFile(home, "scene.json", R"({"application": {"running": false, "installed": false}})");
    // Taken after the scene file is written, so any difference later on comes from the doctor.
    auto before = treeOf(home.path());
    auto outcome = runHarness({"router", "--scene", scene, "doctor", "--json"}, home.path());
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    auto report = nlohmann::json::parse(outcome.out);
    EXPECT_EQ(report["schema"], "corvane_doctor.v4");
    EXPECT_EQ(report["status"], "failed");
    // This is the count without --check-updates. The update check is then left out of the list
    // altogether, as the null result below shows, and not listed as skipped.
    ASSERT_EQ(report["checks"].size(), 26u);
    EXPECT_EQ(report["checks"].front()["id"], "binary.path");
    EXPECT_EQ(report["checks"].front()["status"], "pass");
    EXPECT_EQ(report["checks"].back()["id"], "dependencies.click_fallback");
    EXPECT_EQ(checkNamed(report, "updates.latest_release"), nullptr);
    auto installation = checkNamed(report, "logic.installation");
    ASSERT_TRUE(installation);
    EXPECT_EQ((*installation)["status"], "fail");
    // The inner pair with a string in front makes this the object {"path":"not_found"}. The
    // comparison covers the whole evidence, so an additional key would fail it.
    EXPECT_EQ((*installation)["evidence"], nlohmann::json({{"path", "not_found"}}));
    // Without an installation there is no version to judge, so the check names the one that held
    // it up.
    EXPECT_EQ((*checkNamed(report, "logic.version_support"))["blocked_by"], "logic.installation");
    auto signature = checkNamed(report, "release.signature");
    EXPECT_EQ((*signature)["status"], "warn");
    EXPECT_EQ((*signature)["summary"], "Binary signature did not verify.");
    EXPECT_EQ((*checkNamed(report, "release.quarantine"))["status"], "pass");
    EXPECT_EQ(treeOf(home.path()), before);

    auto text = runHarness({"router", "--scene", scene, "doctor"}, home.path());
    EXPECT_EQ(text.status, 1);
    // The help anchor drops the dot from the check's id: logic.installation becomes
    // doctor-logicinstallation.
    EXPECT_NE(text.out.find("\n[fail] logic.installation - Logic Pro.app was not found in /Applications or ~/Applications "
                            "(desktop or Creator Studio).\n  \u2192 docs/SETUP.md#doctor-logicinstallation\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("\nFix plan:\n1. [fail] "), std::string::npos);
    // --strict does not alter the status of a failed report; it is 1 either way.
    EXPECT_EQ(runHarness({"router", "--scene", scene, "doctor", "--strict"}, home.path()).status, 1);
    EXPECT_EQ(treeOf(home.path()), before);
}

TEST_F(HarnessFixture, DoctorOnTheDemoSceneAndABlockingDialog) {
    auto report = nlohmann::json::parse(router({"doctor", "--json"}).out);
    EXPECT_EQ((*checkNamed(report, "logic.installation"))["summary"], "Logic Pro 12.0.1 is installed.");
    EXPECT_EQ((*checkNamed(report, "logic.version_support"))["status"], "warn");
    EXPECT_EQ((*checkNamed(report, "logic.application_state"))["status"], "pass");
    EXPECT_EQ((*checkNamed(report, "logic.blocking_dialog"))["status"], "pass");

    // The scene describes a dialog, and the doctor should report its title and buttons as
    // evidence.
    auto scene = sceneFile(home, "dialog.json", R"({"dialogs": [{"title": "Save changes?", "blocking": true,
        "buttons": ["Save", "Don't Save", "Cancel"], "default": "Save"}]})");
    auto withDialog = nlohmann::json::parse(runHarness({"router", "--scene", scene, "doctor", "--json"}, home.path()).out);
    auto dialog = checkNamed(withDialog, "logic.blocking_dialog");
    ASSERT_TRUE(dialog);
    EXPECT_EQ((*dialog)["status"], "warn");
    EXPECT_EQ((*dialog)["evidence"]["dialog_title"], "Save changes?");
    // Button titles are joined with commas and no spaces, in the order in which the scene lists
    // them.
    EXPECT_EQ((*dialog)["evidence"]["buttons"], "Save,Don't Save,Cancel");
}

TEST_F(HarnessFixture, DoctorWithoutTheToolStandInsSaysTheToolsCouldNotStart) {
    // The empty hostTools list leaves the doctor no tool to start, so both checks that depend on
    // one must say so.
    auto scene = sceneFile(home, "tools.json", R"({"desktop": {"hostTools": []}})");
    auto report = nlohmann::json::parse(runHarness({"router", "--scene", scene, "doctor", "--json"}, home.path()).out);
    // Each pair holds a check's id and the words with which its summary begins.
    for (const auto& [id, tool] : std::vector<std::pair<std::string, std::string>>{{"release.signature", "codesign"},
                                                                                  {"release.quarantine", "xattr quarantine"}}) {
        auto check = checkNamed(report, id);
        ASSERT_TRUE(check) << id;
        EXPECT_EQ((*check)["status"], "warn");
        EXPECT_EQ((*check)["summary"], tool + " verification could not be started. Verify the tool exists and is executable.");
        // The status is warn here as well as for a signature that did not verify. This field tells
        // a tool that never started from one that ran and gave a bad result.
        EXPECT_EQ((*check)["evidence"]["command_status"], "spawn_failed");
    }
}

TEST_F(HarnessFixture, DoctorProfilesAndClients) {
    auto keycmd = nlohmann::json::parse(router({"doctor", "--json", "--profile", "keycmd"}).out);
    EXPECT_EQ(keycmd["doctor_profile"], "keycmd");
    EXPECT_EQ(keycmd["doctor_profile_basis"], "explicit_flag");
    auto preset = checkNamed(keycmd, "channels.keycmd_reference");
    EXPECT_EQ((*preset)["status"], "manual");
    // The remedy cannot give a full path to the script, because the share directory is not known
    // in this run, so it says how to set it.
    EXPECT_EQ((*preset)["remediation"]["value"], "install-keycmds.sh (share dir unresolved; set CORVANE_SHARE_DIR or reinstall)");

    // An unknown profile is not an error. The doctor falls back to core, and the basis field shows
    // that this was the default and not the caller's choice.
    auto mixer = nlohmann::json::parse(router({"doctor", "--json", "--profile", "Mixer"}).out);
    EXPECT_EQ(mixer["doctor_profile"], "core");
    EXPECT_EQ(mixer["doctor_profile_basis"], "default_core");

    // Registers the program under a different server name. The doctor finds it by its command
    // alone, hence command_only, and its remedy removes my-server and adds the entry again as
    // corvane.
    std::ofstream(home.path() / ".claude.json")
        << nlohmann::json{{"mcpServers", {{"my-server", {{"command", (home.path() / "bin/Corvane").string()}}}}}}.dump();
    auto client = nlohmann::json::parse(router({"doctor", "--json", "--client", "claude-code"}).out);
    auto registration = checkNamed(client, "mcp.claude_code_registration");
    EXPECT_EQ((*registration)["evidence"]["match_kind"], "command_only");
    // The home directory is shortened to a tilde, so the full path written above comes back as
    // ~/bin/Corvane.
    EXPECT_EQ((*registration)["evidence"]["command"], "~/bin/Corvane");
    EXPECT_EQ((*registration)["remediation"]["value"],
              "claude mcp remove 'my-server' && claude mcp add --scope user corvane -- Corvane");
}

// A corrupt approvals file reads as no approvals; the doctor says it did not trust it.
TEST_F(HarnessFixture, DoctorDistrustsACorruptApprovalsFile) {
    auto dir = home.path() / "Library" / "Application Support" / "Corvane";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "operator-approvals.json") << "{broken";
    auto report = nlohmann::json::parse(router({"doctor", "--json", "--profile", "full"}).out);
    auto manual = checkNamed(report, "channels.manual_validation");
    ASSERT_TRUE(manual);
    EXPECT_EQ((*manual)["status"], "warn");
    EXPECT_EQ((*manual)["summary"], "Manual-validation store could not be read; existing operator decisions were not trusted.");
    EXPECT_EQ((*manual)["evidence"]["store_health"], "corrupt");
    // Reading a damaged file for the report must not repair or replace it.
    EXPECT_EQ(slurp(dir / "operator-approvals.json"), "{broken");
}

// The plans read the machine and change nothing in it.
TEST_F(HarnessFixture, LifecyclePlansFollowTheInstallDirectory) {
    auto before = treeOf(home.path());
    ::setenv("CORVANE_INSTALL_DIR", "/tmp", 1);
    // runHarness copies this process's environment for each child, so the variable set here
    // reaches the harness and stays in force until it is changed or unset.
    auto outside = router({"lifecycle", "--json", "update"});
    // A rejected directory does not fail the command. The plan falls back to /usr/local/bin and
    // the warning goes to standard error, which leaves standard output as parseable JSON.
    EXPECT_EQ(outside.status, 0);
    EXPECT_NE(outside.err.find("CORVANE_INSTALL_DIR '/tmp' resolves outside the allowlisted install locations; using "
                               "/usr/local/bin"),
              std::string::npos)
        << outside.err;
    auto plan = nlohmann::json::parse(outside.out);
    EXPECT_EQ(plan["schema"], "corvane_lifecycle_plan.v1");
    EXPECT_EQ(plan["install_dir"], "/usr/local/bin");

    auto open = home.path() / "open";
    std::filesystem::create_directories(open);
    // Gives everyone write permission. This directory is refused for its mode, while /tmp above
    // was refused for its place.
    std::filesystem::permissions(open, std::filesystem::perms::all);
    ::setenv("CORVANE_INSTALL_DIR", open.c_str(), 1);
    auto worldWritable = router({"lifecycle", "install"});
    EXPECT_NE(worldWritable.err.find("CORVANE_INSTALL_DIR '" + open.string() + "' is world-writable; using /usr/local/bin"),
              std::string::npos)
        << worldWritable.err;

    auto bin = home.path() / "bin";
    std::filesystem::create_directories(bin);
    // A small script that prints 3.17.0 takes the place of an installed binary; the update plan
    // must report that version.
    std::ofstream(bin / "Corvane") << "#!/bin/sh\necho 3.17.0\n";
    // Replaces the whole mode with 0700, so the owner can run the script and nobody else can write
    // to it.
    std::filesystem::permissions(bin / "Corvane", std::filesystem::perms::owner_all);
    // The test itself has added open and bin since the first snapshot, so a new one is needed to
    // compare with at the end.
    before = treeOf(home.path());
    ::setenv("CORVANE_INSTALL_DIR", bin.c_str(), 1);
    auto update = nlohmann::json::parse(router({"update", "--dry-run", "--json"}).out);
    EXPECT_EQ(update["installed_version"], "3.17.0");
    // The version found goes in brackets after the state, and an existing binary turns the step's
    // action into update.
    EXPECT_EQ(update["steps"][0]["current_state"], "present (3.17.0)");
    EXPECT_EQ(update["steps"][0]["action"], "update");
    ::unsetenv("CORVANE_INSTALL_DIR");

    auto uninstall = router({"uninstall", "--dry-run"});
    EXPECT_EQ(uninstall.status, 0);
    // The variable is unset by now, so the plan no longer looks in bin and must not report 3.17.0.
    EXPECT_NE(uninstall.out.find("\ninstalled_version: <none>\n"), std::string::npos) << uninstall.out;
    // Nothing in this test has approved a channel, so there is no approvals file to remove and the
    // step is listed as a skip.
    EXPECT_NE(uninstall.out.find("[skip] approvals.remove -> " + (home.path() / "Library/Application Support/Corvane/operator-approvals.json").string()),
              std::string::npos);
    // Compared with the second snapshot: neither the update plan nor the uninstall plan may have
    // touched the home directory.
    EXPECT_EQ(treeOf(home.path()), before);
}
