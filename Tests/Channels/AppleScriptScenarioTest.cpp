// The AppleScript channel end to end over its production runtime, with osascript and open(1) answered by the
// platform's substitutes and the simulated Logic Pro behind them.

#include "Corvane/Channels/AppleScriptChannel.hpp"
#include "Corvane/Channels/AppleScriptSafety.hpp"
#include "Corvane/Channels/ChannelsLive.hpp"
#include "Corvane/Channels/ChannelsLog.hpp"
#include "Corvane/Core/Host/LogicProjectFileReader.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"
#include "SimulatedLogic/SimulatedOsascript.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

using namespace corvane;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Each test gets its own simulated host, channel and directory. Operations go in through execute
// and are checked twice, by the result the channel reports and by the state of the simulated Logic
// Pro, so a false success report would show.
class AppleScriptScenario : public ::testing::Test {
protected:
    std::shared_ptr<simlogic::SimulatedHost> host;
    std::unique_ptr<AppleScriptChannel> channel;
    // Kept as a member so that a test can replace one hook and build a new channel from it.
    AppleScriptChannel::Runtime runtime;
    fs::path dir;
    ScopedChannelLogSink quiet{[](ChannelLogLevel, std::string_view, std::string_view) {}};

    void SetUp() override {
        simlogic::SimulatedLogicOptions options;
        // The simulator's clock reads this value, and nothing here advances it, so its time stands
        // still at 1000 during a test.
        auto now = std::make_shared<double>(1000.0);
        options.clock = [now] { return *now; };
        host = std::make_shared<simlogic::SimulatedHost>(simlogic::demoScene(), options);
        host->setTestRecording(true); // the tests read the scripts run
        runtime = ChannelsLive::appleScriptRuntime(ChannelsLive::processRunner(host->scriptInterpreter(), host->workspace()));
        // The lambda holds its own shared pointer, which keeps the host alive as long as the
        // runtime can ask it.
        runtime.isLogicProRunning = [h = host] { return h->logic()->running(); };
        runtime.target = [] {
            return LogicProAppleScriptTarget{"tell application id \"com.apple.logic10\"",
                                             "tell application id \"com.apple.logic10\" to activate",
                                             "tell application id \"com.apple.logic10\" to quit", "process \"Logic Pro\""};
        };
        channel = std::make_unique<AppleScriptChannel>(runtime);
        dir = fs::temp_directory_path() / ("corvane-as-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // A package that passes the project package check.
    std::string makePackage(const std::string& name) {
        fs::path p = dir / name;
        fs::create_directories(p / "Resources");
        fs::create_directories(p / "Alternatives" / "000");
        std::ofstream(p / "Resources" / "ProjectInformation.plist") << "x";
        std::ofstream(p / "Alternatives" / "000" / "ProjectData") << "x";
        return p.string();
    }
    // Runs one operation, checks whether it succeeded and returns its result. Some results are
    // JSON and others plain text: the parse does not throw, and text that is not JSON comes back
    // as a JSON string. That is why callers compare plain messages with json("...").
    json run(const std::string& op, const ChannelParams& params, bool success) {
        auto r = channel->execute(op, params);
        EXPECT_EQ(r.isSuccess(), success) << op << ": " << r.text;
        auto j = json::parse(r.text, nullptr, false);
        return j.is_discarded() ? json(r.text) : j;
    }
    // Counts the scripts that contain the text, over all scripts the host has recorded so far.
    int scriptsContaining(const std::string& needle) {
        int n = 0;
        for (const auto& s : host->osascript()->scripts()) n += s.find(needle) != std::string::npos;
        return n;
    }
};

} // namespace

TEST_F(AppleScriptScenario, HealthAndTransport) {
    EXPECT_TRUE(channel->healthCheck().ready());
    auto j = run("transport.play", {}, true);
    EXPECT_EQ(j["state"], "B");
    EXPECT_TRUE(host->logic()->snapshot().transport.playing);
}

// The steps build on each other. The refused save_as leaves the project where it was, the accepted
// one gives it a path, and save then reports that path as document_path. The open at the end must
// replace this project in front.
TEST_F(AppleScriptScenario, SaveAsThenSaveThenOpen) {
    std::string target = (dir / "Mix").string();
    auto j = run("project.save_as", {{"path", target}}, false);
    // The path is absolute but lacks the extension, which is not added for the caller.
    EXPECT_EQ(j, json("save_as requires an absolute .logicx project path"));

    j = run("project.save_as", {{"path", target + ".logicx"}}, true);
    EXPECT_EQ(j["state"], "A");
    EXPECT_EQ(j["observed"], target + ".logicx");
    EXPECT_TRUE(j.contains("observed_mtime"));
    EXPECT_EQ(host->logic()->frontDocument()->path, target + ".logicx");

    j = run("project.save", {}, true);
    EXPECT_EQ(j["state"], "A");
    EXPECT_EQ(j["document_path"], target + ".logicx");

    std::string package = makePackage("Song.logicx");
    j = run("project.open", {{"path", package}}, true);
    EXPECT_EQ(j["raw"], "Opened: " + package);
    EXPECT_EQ(host->logic()->frontDocument()->path, package);
}

TEST_F(AppleScriptScenario, ProjectSavedByLogicOpensAgain) {
    // What Save As wrote must pass the same package check as a project written by Logic Pro, so the
    // user's own saved project can be reopened.
    std::string saved = (dir / "Roundtrip.logicx").string();
    run("project.save_as", {{"path", saved}}, true);
    EXPECT_TRUE(AppleScriptSafety::isLogicProjectPackage(saved));
    // Read in binary so that the bytes reach the parser unchanged.
    std::ifstream metaFile(fs::path(saved) / "Alternatives" / "000" / "MetaData.plist", std::ios::binary);
    std::string meta((std::istreambuf_iterator<char>(metaFile)), std::istreambuf_iterator<char>());
    auto fields = LogicProjectFileReader::parseMetaData(meta);
    ASSERT_TRUE(fields);
    // Tempo and track count are compared with the simulator's current state, not with constants,
    // so the test survives a change of the demo scene. The 4/4 time signature is fixed and depends
    // on that scene.
    EXPECT_EQ(fields->tempo, host->logic()->snapshot().project.tempo);
    EXPECT_EQ(fields->numerator, 4);
    EXPECT_EQ(fields->denominator, 4);
    EXPECT_EQ(fields->trackCount, static_cast<std::int64_t>(host->logic()->snapshot().tracks.size()));
    // Puts another project in front first. Otherwise the saved one would already be there, and the
    // open would prove nothing.
    run("project.new", {}, true);
    auto j = run("project.open", {{"path", saved}}, true);
    EXPECT_EQ(j["raw"], "Opened: " + saved);
    EXPECT_EQ(host->logic()->frontDocument()->path, saved);
}

// A new project has a name but an empty path. The save is therefore refused with an error code
// instead of asking for a place to save.
TEST_F(AppleScriptScenario, NewProjectChangesTheFrontIdentity) {
    auto j = run("project.new", {}, true);
    EXPECT_EQ(j["state"], "B");
    EXPECT_TRUE(j.contains("observed_name"));
    auto front = host->logic()->frontDocument();
    ASSERT_TRUE(front);
    EXPECT_TRUE(front->path.empty());
    // An untitled project cannot be saved in place.
    j = run("project.save", {}, false);
    EXPECT_EQ(j["error"], "unsupported_state");
}

TEST_F(AppleScriptScenario, FailedVerificationFindsTheProjectInFrontAfterAll) {
    // Starts from an untitled project, which the open flow refuses to close. The open can thus
    // succeed only by finding the requested project in front.
    run("project.new", {}, true);
    std::string package = makePackage("Other.logicx");
    // The open request goes through, but the verification script fails; the front document then reads as
    // the requested project, and nothing was closed on the way.
    host->osascript()->failNextRun({1, "", "0:0: execution error: Logic Pro got an error: busy (-1712)\n", false});
    auto j = run("project.open", {{"path", package}}, true);
    EXPECT_EQ(j["raw"], "Opened: " + package);
    EXPECT_EQ(scriptsContaining("close front document"), 0);
}

TEST_F(AppleScriptScenario, HostilePathNeverReachesAScript) {
    // Taken before the call, so that the comparison at the end shows the path was refused before
    // any script ran, the verification script included.
    auto scripts = host->osascript()->scripts().size();
    auto j = run("project.open", {{"path", "/tmp/x\"\ndo shell script \"id\"\n.logicx"}}, false);
    EXPECT_EQ(j, json("Failed to open: /tmp/x\"\ndo shell script \"id\"\n.logicx"));
    EXPECT_EQ(host->osascript()->scripts().size(), scripts);
}

TEST_F(AppleScriptScenario, TimedOutSaveIsFallbackUnsafe) {
    std::string target = (dir / "Mix.logicx").string();
    // Gives the project a path first, since an untitled one is refused before it can be saved.
    run("project.save_as", {{"path", target}}, true);
    // Reads the path straight from the simulator instead of through a script. The next script run,
    // the one that is stopped below, is then left for the save itself.
    runtime.currentDocumentPath = [h = host] { return std::optional(h->logic()->frontDocument()->path); };
    // Built again so that the channel uses the changed hook.
    channel = std::make_unique<AppleScriptChannel>(runtime);
    host->osascript()->stopNextRunPartWay();
    auto r = channel->execute("project.save", {});
    ASSERT_FALSE(r.isSuccess()) << r.text;
    // A save stopped part way may or may not have been carried out, so the failure must carry the
    // mark that this check looks for and not look like an ordinary error.
    EXPECT_TRUE(HonestContract::isFallbackUnsafeFailure(r.text)) << r.text;
}

// The refusal gets its own error code, and the script's error output is passed on with it, so a
// caller can tell a missing permission from a failure in Logic Pro.
TEST_F(AppleScriptScenario, SystemEventsRefusal) {
    host->osascript()->setSystemEventsDenied(true);
    auto j = run("project.new", {}, false);
    EXPECT_EQ(j["error"], "system_events_automation_denied");
    EXPECT_TRUE(j.contains("osascript_stderr"));
}

// The result repeats the chosen saving mode, and the simulator must have no front document left.
TEST_F(AppleScriptScenario, CloseWithoutSaving) {
    auto j = run("project.close", {{"saving", "no"}}, true);
    EXPECT_EQ(j["saving"], "no");
    EXPECT_FALSE(host->logic()->frontDocument());
}
