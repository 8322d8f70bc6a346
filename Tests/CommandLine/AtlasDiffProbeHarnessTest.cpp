// The selector-atlas probe driven from outside: baselines recorded with the harness's own snapshot
// probe from one scene, then `--probe-atlas-diff` against the same or a drifted simulated Logic Pro.

#include "HarnessEnvironment.hpp"
#include "TempDirectory.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

using corvane::testing::TempDirectory;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Result of one harness run. The status stays -1 for a child that did not exit normally, for
// example one ended by a signal.
struct AtlasRun {
    int status = -1;
    std::string out;
};

// Gives an empty string when the file cannot be opened, so a run without output fails in the later
// comparisons and does not throw here.
std::string readWhole(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Compared in full with the reason in the reply, so the wording and the dash have to match
// exactly.
const std::string noBaselinesText = "no atlas baseline was captured, so the diff had nothing to compare \u2014 an armed run "
                           "with nothing to measure refuses rather than reporting clean";

struct AtlasProbeHarness : ::testing::Test {
    // Scene files and captured output go to home and never into baselines, because the probe lists
    // that directory and a stray .json file would change the result.
    TempDirectory home;
    TempDirectory baselines;

    // corvane-harness router with the arguments; CORVANE_ATLAS_BASELINES set to `directory` when given
    // and unset otherwise.
    AtlasRun router(const std::vector<std::string>& args, const std::optional<std::string>& directory) {
        const std::string binary = corvane::testing::harnessBinary();
        std::vector<std::string> environment;
        // Drops any inherited value first; otherwise a run meant to have the variable unset could
        // pick up a directory from the caller's environment.
        for (auto& e : corvane::testing::harnessEnvironment(home.path()))
            if (e.rfind("CORVANE_ATLAS_BASELINES=", 0) != 0) environment.push_back(e);
        // An empty string still sets the variable, to nothing, which is a different case from
        // leaving it unset.
        if (directory) environment.push_back("CORVANE_ATLAS_BASELINES=" + *directory);
        // Collected only after environment is complete, since a later push_back could move the
        // strings and leave these pointers dangling.
        std::vector<char*> envp;
        for (auto& e : environment) envp.push_back(e.data());
        // execve finds the end of both arrays by their null pointer.
        envp.push_back(nullptr);
        std::vector<std::string> all{binary, "router"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        auto outPath = home.path() / ".stdout";
        // Strings and pointer arrays are ready before the fork, so the child needs no allocation
        // and makes nothing but plain system calls until it is replaced.
        pid_t pid = ::fork();
        if (pid == 0) {
            int in = ::open("/dev/null", O_RDONLY);
            // Truncation matters because runs share this path: a shorter reply would otherwise end
            // with the tail of the previous one.
            int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = ::open("/dev/null", O_WRONLY);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            ::execve(binary.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The output is read after waitpid, when the child has finished writing. A failed execve
        // arrives here as 127, which differs from the 0 and 1 that the tests expect.
        return AtlasRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readWhole(outPath)};
    }

    std::string scene(const std::string& name, const std::string& text) {
        auto path = home.path() / (name + ".json");
        // The temporary stream closes at the end of this statement, so the scene is fully on disk
        // before a harness run opens it.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return path.string();
    }

    // The two baselines of scene S, as a maintainer records them.
    void record(const std::string& sceneFile, const std::string& rail = "rail.json", const std::string& bar = "bar.json") {
        // Takes one snapshot per scope and saves it under the given name. The names matter to
        // callers, because the probe reports its scopes in the order of the file names.
        for (auto [scope, name] : {std::pair{std::string("Track Headers"), rail}, std::pair{std::string("control-bar"), bar}}) {
            auto run = router({"--scene", sceneFile, "--ax-snapshot", "--ax-snapshot-scope", scope, "--ax-snapshot-locale",
                               "en-US", "--ax-snapshot-version", "12.0.1"},
                              std::nullopt);
            // Ends this helper at the first failed snapshot, so a failed run's output is never
            // stored as a baseline.
            ASSERT_EQ(run.status, 0) << run.out;
            std::ofstream(baselines.path() / name, std::ios::binary | std::ios::trunc) << run.out;
        }
    }

    // Runs the probe and checks its exit status. Parsing is set not to throw, so output that is
    // not JSON comes back as a discarded value and shows up in the caller's checks.
    json probe(const std::string& sceneFile, const std::optional<std::string>& directory, int expectedStatus) {
        auto run = router({"--scene", sceneFile, "--probe-atlas-diff"}, directory);
        EXPECT_EQ(run.status, expectedStatus) << run.out;
        return json::parse(run.out, nullptr, false);
    }
    std::string dir() const { return baselines.path().string(); }
};

TEST_F(AtlasProbeHarness, TheSameInterfaceReusesInFull) {
    auto s = scene("S", "{}");
    record(s);
    // Exit status 0 goes with full reuse; the other outcomes in this suite exit with 1.
    auto j = probe(s, dir(), 0);
    EXPECT_EQ(j["outcome"], "diffed");
    EXPECT_EQ(j["verdict"], "reuseFull");
    EXPECT_EQ(j["moved"], json::array());
    EXPECT_EQ(j["unmeasured"], json::array());
    EXPECT_EQ(j["dropped"], json::array());
    // One pair for each recorded scope that was compared with the live interface.
    EXPECT_EQ(j["pairs"], 2);
    // bar.json sorts before rail.json, so the control bar comes first although it was recorded
    // second.
    EXPECT_EQ(j["scopes"], (json{"Control Bar", "Track Headers"}));
    EXPECT_FALSE(j.contains("reason"));
}

TEST_F(AtlasProbeHarness, ADriftedInterfaceFailsClosed) {
    auto s = scene("S", "{}");
    // The baselines come from the undrifted scene, and the drift is applied only to the scenes
    // probed below.
    record(s);
    // Removes the mute control from a single track header, which is enough to mark the whole
    // selector as changed.
    auto withoutMute = scene("X1", R"({"interfaceDrift": {"removeHeaderControl": [{"track": "Keys", "control": "mute"}]}})");
    auto j = probe(withoutMute, dir(), 1);
    EXPECT_EQ(j["outcome"], "diffed");
    // An entry joins the selector and the kind of change with an equals sign.
    EXPECT_EQ(j["moved"], (json{"trackHeaderMuteToggle=changed"}));
    EXPECT_EQ(j["verdict"], "failClosedMutation");
    EXPECT_EQ(j["unmeasured"], json::array());

    auto otherPlay = scene("X2", R"({"interfaceDrift": {"describe": [{"key": "controlbar/play", "description": "Start"}]}})");
    auto k = probe(otherPlay, dir(), 1);
    ASSERT_EQ(k["moved"].size(), 1u) << k.dump();
    // rfind with position 0 tests for a prefix, so the kind of change after the equals sign is
    // left open.
    EXPECT_EQ(k["moved"][0].get<std::string>().rfind("transportPlayButton=", 0), 0u) << k.dump();
    EXPECT_NE(k["verdict"], "reuseFull");
}

TEST_F(AtlasProbeHarness, UnreadableBaselinesAreDroppedAndFailClosed) {
    auto s = scene("S", "{}");
    // Upper case in the extension is accepted, and the name makes the rail file sort ahead of the
    // bar file.
    record(s, "B.JSON", "a.json");
    std::ofstream(baselines.path() / "broken.json") << "not a document";
    std::ofstream(baselines.path() / "other.json") << R"({"schema": "something else"})";
    // Ends in .bak and so is no candidate at all: it appears neither in dropped nor in scopes.
    std::ofstream(baselines.path() / "c.json.bak") << "ignored";
    // The target is a valid baseline, but the link is dropped all the same, so being a symbolic
    // link is what counts here and not the content behind it.
    fs::create_symlink(baselines.path() / "B.JSON", baselines.path() / "link.json");
    // An ordinary blocking open of a FIFO for reading waits for a writer, so a probe that tried it
    // would hang here and never list the file.
    ASSERT_EQ(::mkfifo((baselines.path() / "fifo.json").c_str(), 0600), 0);
    auto before = readWhole(baselines.path() / "B.JSON");

    auto j = probe(s, dir(), 1);
    // Sorted by name, not by the order in which the files were created above.
    EXPECT_EQ(j["dropped"], (json{"broken.json", "fifo.json", "link.json", "other.json"}));
    // Both readable baselines match this scene, so the verdict is caused by the dropped files
    // alone.
    EXPECT_EQ(j["verdict"], "failClosedMutation");
    // Upper-case letters sort first: B.JSON (the rail) is read before a.json (the bar).
    EXPECT_EQ(j["scopes"], (json{"Track Headers", "Control Bar"}));
    // Nothing written: the directory holds what it held.
    std::set<std::string> names;
    // Directory iteration has no fixed order, so the names are compared as a set.
    for (const auto& e : fs::directory_iterator(baselines.path())) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"B.JSON", "a.json", "broken.json", "c.json.bak", "fifo.json", "link.json",
                                            "other.json"}));
    EXPECT_EQ(readWhole(baselines.path() / "B.JSON"), before);
}

TEST_F(AtlasProbeHarness, AnApplicationThatDoesNotAnswerAsRecordedMeasuresNothing) {
    auto s = scene("S", "{}");
    record(s);
    // The scene is otherwise unchanged. The version the application answers with is what prevents
    // a comparison, so both baselines are dropped, no pairs remain, and the exit status is 1.
    auto unknown = probe(scene("X", R"({"application": {"version": "Unknown\n"}})"), dir(), 1);
    EXPECT_EQ(unknown["dropped"], (json{"bar.json", "rail.json"}));
    EXPECT_EQ(unknown["pairs"], 0);
    EXPECT_EQ(unknown["outcome"], "no_baselines");
    EXPECT_EQ(unknown["reason"], noBaselinesText);
    // With nothing compared there is no verdict, so a reader cannot take the run for a clean
    // result.
    EXPECT_FALSE(unknown.contains("verdict"));

    struct Case {
        const char* name;
        std::string scene;
        // nullopt leaves the variable unset, while an empty string sets it to nothing.
        std::optional<std::string> directory;
    };
    // Placed under home so that the baselines directory keeps just its two files.
    fs::create_directory(home.path() / "empty");
    const std::vector<Case> cases = {
        {"Logic Pro not running", scene("Q", R"({"application": {"running": false}})"), dir()},
        {"variable unset", s, std::nullopt},
        {"variable empty", s, std::string()},
        {"missing path", s, (home.path() / "missing").string()},
        {"a file", s, (baselines.path() / "rail.json").string()},
        {"empty directory", s, (home.path() / "empty").string()},
    };
    for (const auto& c : cases) {
        auto j = probe(c.scene, c.directory, 1);
        // Nothing is listed as dropped in these cases, even where the directory holds two good
        // baselines and the application is simply not running. This sets them apart from the
        // unknown version above, where both files were dropped.
        EXPECT_EQ(j["dropped"], json::array()) << c.name;
        EXPECT_EQ(j["pairs"], 0) << c.name;
        EXPECT_EQ(j["outcome"], "no_baselines") << c.name;
        EXPECT_EQ(j["reason"], noBaselinesText) << c.name;
    }
}

} // namespace
