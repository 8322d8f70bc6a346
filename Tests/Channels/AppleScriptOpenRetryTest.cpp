// project.open when the requested project does not come to the front: the project in front is closed
// for one retry only when it is saved and has no unsaved changes, and it is reopened when the retry fails.

#include "Corvane/Channels/AppleScriptChannel.hpp"
#include "Corvane/Channels/ChannelsLive.hpp"
#include "Corvane/Channels/ChannelsLog.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"
#include "SimulatedLogic/SimulatedOsascript.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace corvane;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Neither path has to exist, because the scripted openFile below just records the string it is
// given.
const std::string kPath = "/nonexistent/x/Song.logicx";
const std::string kOther = "/nonexistent/x/Other.logicx";

LogicProAppleScriptTarget retryTestTarget() {
    return {"tell application id \"com.apple.logic10\"",
            "tell application id \"com.apple.logic10\" to activate",
            "tell application id \"com.apple.logic10\" to quit", "process \"Logic Pro\""};
}

// Wraps a script's output in the JSON envelope that the channel reads, so answer("false") becomes
// {"result":"false"}. The escaping keeps the JSON valid when the text holds a control character,
// such as the separator in identity.
ChannelResult answer(const std::string& text) {
    return ChannelResult::success("{\"result\":\"" + AppleScriptChannel::jsonStringEscape(text) + "\"}");
}

// Logic Pro behind the channel's runtime, answering each script by its kind.
struct ScriptedLogic {
    std::deque<bool> openAnswers; // empty: accepted
    std::vector<std::string> opened;
    std::vector<std::string> scripts;
    // One result is taken from the front for each verification script. Taking from an empty deque
    // is undefined behaviour, so a test must queue at least as many results as the flow runs
    // verifications.
    std::deque<ChannelResult> verifications;
    // Path and name of the front document, joined by character 31. The hex escape ends before the
    // O because that is not a hex digit; a name starting with A to F would be swallowed into the
    // escape and would need a split literal.
    std::string identity = kOther + "\x1FOther";
    ChannelResult modified = answer("false");
    // Fixed for the whole run and not derived from opened, so a test decides by itself which
    // project seems to be in front, whatever was opened or closed.
    std::string frontPath = kOther;

    static bool has(const std::string& script, const char* marker) {
        return script.find(marker) != std::string::npos;
    }

    // The lambdas keep a pointer to this object, so it must outlive the channel and must not be
    // moved. The tests declare it before the channel, which is therefore destroyed first.
    AppleScriptChannel::Runtime runtime() {
        AppleScriptChannel::Runtime r;
        r.isLogicProRunning = [] { return true; };
        r.openFile = [this](const std::string& p) {
            opened.push_back(p);
            // Once the queue is used up, requests are accepted. With {true, false} the first open
            // is accepted, the retry is refused, and the reopening of the other project is
            // accepted again.
            if (openAnswers.empty())
                return true;
            bool accepted = openAnswers.front();
            openAnswers.pop_front();
            return accepted;
        };
        r.runScript = [this](const std::string& script) {
            scripts.push_back(script);
            // Scripts are told apart by a piece of their text, and the first marker that matches
            // decides. A change to the wording of the generated scripts must be followed here, or
            // the script falls through to the empty answer.
            if (has(script, "repeat 25 times")) {
                auto next = verifications.front();
                verifications.pop_front();
                return next;
            }
            if (has(script, "character id 31"))
                return answer(identity);
            if (has(script, "return modified of front document"))
                return modified;
            if (has(script, "return path of front document"))
                return answer(frontPath);
            // Scripts without a known marker succeed with an empty result and change no state
            // here, so the identity and the front path read the same afterwards.
            return answer("");
        };
        r.target = retryTestTarget;
        r.now = [] { return AppleScriptChannel::Date{}; };
        return r;
    }
    // Counts scripts that hold the marker, not its occurrences: each script adds 0 or 1.
    int count(const char* marker) const {
        int n = 0;
        for (const auto& s : scripts)
            n += has(s, marker);
        return n;
    }
};

// The two errors differ in their last word so that an expected text can show which verification
// was reported.
const ChannelResult kTimedOut = ChannelResult::error("AppleScript error: first");
const ChannelResult kTimedOutAgain = ChannelResult::error("AppleScript error: second");
const ChannelResult kOpened = answer("opened");

// In each case the first verification fails while a saved, unchanged project is in front, so the
// flow closes it and asks for the requested one again. The cases differ in how that second attempt
// ends. The list of opened paths shows whether the closed project was brought back: a third entry,
// kOther, appears just in the two failing cases.
TEST(AppleScriptOpenRetry, AnUnchangedProjectInFrontIsClosedForOneRetryAndReopenedOnFailure) {
    struct Case {
        const char* name;
        std::deque<bool> openAnswers;
        std::deque<ChannelResult> verifications;
        // Answer to the front path script. It settles the second case: both verifications fail,
        // but the front path equals the requested one, so the open still counts as a success and
        // nothing is reopened.
        std::string frontAfter;
        std::string expected;
        std::vector<std::string> opened;
    };
    // In the third case the first open is accepted and its verification takes kTimedOut. The front
    // project is closed and the retry takes the false, so no second verification runs and one
    // queued result is enough. Reopening kOther then finds the queue empty and is accepted.
    const std::vector<Case> cases = {
        {"the retry verifies", {}, {kTimedOut, kOpened}, kOther, "Opened: " + kPath, {kPath, kPath}},
        {"the retry's front document is the project after all",
         {},
         {kTimedOut, kTimedOutAgain},
         kPath,
         "Opened: " + kPath,
         {kPath, kPath}},
        {"the retry's open request fails",
         {true, false},
         {kTimedOut},
         kOther,
         "Failed to open after closing current project: " + kPath,
         {kPath, kPath, kOther}},
        {"the retry does not verify",
         {},
         {kTimedOut, kTimedOutAgain},
         kOther,
         "Failed to verify opened project: " + kPath + ". AppleScript error: second",
         {kPath, kPath, kOther}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLogic logic;
        logic.openAnswers = c.openAnswers;
        logic.verifications = c.verifications;
        logic.frontPath = c.frontAfter;
        AppleScriptChannel channel(logic.runtime());
        auto result = channel.openProjectVerified(kPath);
        EXPECT_EQ(result.text, c.expected);
        // The expected text also gives the expected outcome: the success texts start with
        // "Opened", the failure texts with "Failed".
        EXPECT_EQ(result.isSuccess(), c.expected.starts_with("Opened"));
        EXPECT_EQ(logic.opened, c.opened);
        // The modified state is read before the one close, which never saves.
        ASSERT_EQ(logic.count("close front document"), 1);
        std::size_t read = 0, close = 0;
        for (std::size_t i = 0; i < logic.scripts.size(); ++i) {
            if (ScriptedLogic::has(logic.scripts[i], "return modified of front document"))
                read = i;
            if (ScriptedLogic::has(logic.scripts[i], "close front document"))
                close = i;
        }
        EXPECT_LT(read, close);
        // Comparing with the builder's output proves that the channel ran that very script; the
        // search after it pins the builder itself to closing without saving.
        EXPECT_EQ(logic.scripts[close], AppleScriptChannel::closeFrontDocumentIfAnyScript(retryTestTarget()));
        EXPECT_NE(logic.scripts[close].find("close front document saving no"), std::string::npos);
    }
}

// Each case gives one reason to refuse the close: a change that would be lost, a modified state
// that is not a clear false, or a project with no path to reopen it from. The refusal is a JSON
// body that also carries the error of the failed verification, unlike the plain text failures of
// the retry.
TEST(AppleScriptOpenRetry, NothingIsClosedWhenClosingCouldLoseWork) {
    struct Case {
        const char* name;
        std::string identity;
        ChannelResult modified;
        const char* hintPart;
        // The untitled case expects 0 because the empty path before the separator already rules
        // out the close, so the modified state is not asked for. The other cases have a path and
        // ask once.
        int modifiedReads;
    };
    const std::vector<Case> cases = {
        {"unsaved changes", kOther + "\x1FOther", answer("true"), "with unsaved changes is in front", 1},
        {"state not readable", kOther + "\x1FOther", ChannelResult::error("AppleScript error: busy"),
         "could not be read", 1},
        {"state not a plain answer", kOther + "\x1FOther", answer("missing value"), "could not be read", 1},
        {"no document any more", kOther + "\x1FOther", answer(""), "could not be read", 1},
        {"untitled", "\x1FUntitled", answer("false"), "front document is untitled", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLogic logic;
        logic.verifications = {kTimedOut};
        logic.identity = c.identity;
        logic.modified = c.modified;
        AppleScriptChannel channel(logic.runtime());
        auto result = channel.openProjectVerified(kPath);
        ASSERT_FALSE(result.isSuccess());
        auto body = json::parse(result.text);
        EXPECT_EQ(body["error"], "unsupported_state");
        EXPECT_NE(body["hint"].get<std::string>().find(c.hintPart), std::string::npos) << body["hint"];
        EXPECT_EQ(body["verification_error"], "AppleScript error: first");
        EXPECT_EQ(logic.count("close front document"), 0);
        EXPECT_EQ(logic.count("return modified of front document"), c.modifiedReads);
        // A single entry shows that a refused close also means no second open request.
        EXPECT_EQ(logic.opened, std::vector<std::string>{kPath});
    }
}

// Case and surrounding white space are ignored, but the rest must be exactly true or false.
// Everything unclear, a failed script included, gives no value instead of false, since false is
// what permits the close.
TEST(AppleScriptOpenRetry, ModifiedAnswersAreReadStrictly) {
    EXPECT_EQ(AppleScriptChannel::parseFrontDocumentModified(answer("true\n")), true);
    EXPECT_EQ(AppleScriptChannel::parseFrontDocumentModified(answer(" False ")), false);
    for (const char* unclear : {"", "yes", "0", "true false"})
        EXPECT_EQ(AppleScriptChannel::parseFrontDocumentModified(answer(unclear)), std::nullopt) << unclear;
    EXPECT_EQ(AppleScriptChannel::parseFrontDocumentModified(ChannelResult::error("AppleScript error: x")),
              std::nullopt);
}

// The same flow over the production runner and the simulated Logic Pro, whose open request is accepted
// the first time without bringing the project to the front.
class OpenRetryScenario : public ::testing::Test {
  protected:
    std::shared_ptr<simlogic::SimulatedHost> host;
    std::unique_ptr<AppleScriptChannel> channel;
    fs::path dir;
    // Number of open requests still to be accepted without effect. With 1, the first request is
    // dropped and the retry reaches the simulated Logic Pro.
    int ignoredOpens = 1;
    ScopedChannelLogSink quiet{[](ChannelLogLevel, std::string_view, std::string_view) {}};

    void SetUp() override {
        host = std::make_shared<simlogic::SimulatedHost>(simlogic::demoScene());
        host->setTestRecording(true); // the tests read the scripts run
        auto runtime = ChannelsLive::appleScriptRuntime(
            ChannelsLive::processRunner(host->scriptInterpreter(), host->workspace()));
        runtime.isLogicProRunning = [h = host] { return h->logic()->running(); };
        runtime.target = retryTestTarget;
        // The capture copies the production openFile before the assignment replaces it, so the
        // wrapper calls the original and not itself.
        runtime.openFile = [this, open = runtime.openFile](const std::string& path) {
            if (ignoredOpens == 0)
                return open(path);
            --ignoredOpens;
            return true;
        };
        channel = std::make_unique<AppleScriptChannel>(runtime);
        // The process id and the test name keep tests that run at the same time out of each
        // other's directories. Removing the directory first clears what a broken-off run with the
        // same id may have left.
        dir = fs::temp_directory_path() / ("corvane-open-retry-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string makePackage(const std::string& name) {
        fs::path p = dir / name;
        fs::create_directories(p / "Resources");
        fs::create_directories(p / "Alternatives" / "000");
        std::ofstream(p / "Resources" / "ProjectInformation.plist") << "x";
        std::ofstream(p / "Alternatives" / "000" / "ProjectData") << "x";
        return p.string();
    }
};

// Covers the three answers the close decision depends on: unchanged, changed, and no value once no
// document is open.
TEST_F(OpenRetryScenario, SimulatedLogicAnswersTheModifiedState) {
    EXPECT_EQ(channel->frontDocumentModified(), false);
    host->logic()->mutate([](simlogic::Model& m) { m.project.dirty = true; });
    EXPECT_EQ(channel->frontDocumentModified(), true);
    host->logic()->closeProject("no");
    EXPECT_EQ(channel->frontDocumentModified(), std::nullopt);
}

TEST_F(OpenRetryScenario, SavedDemoProjectIsClosedAndTheRequestedOneOpens) {
    const std::string demo = host->logic()->frontDocument()->path;
    std::string package = makePackage("Song.logicx");
    // The first open request is dropped, so the demo project is still in front. It is saved and
    // unchanged, which lets the flow close it and send the second request through.
    auto result = channel->openProjectVerified(package);
    EXPECT_EQ(result.text, "Opened: " + package);
    EXPECT_EQ(host->logic()->frontDocument()->path, package);
    EXPECT_NE(demo, package);
}

TEST_F(OpenRetryScenario, ProjectWithUnsavedChangesStaysOpenAndChanged) {
    host->logic()->mutate([](simlogic::Model& m) { m.project.dirty = true; });
    const std::string demo = host->logic()->frontDocument()->path;
    std::string package = makePackage("Song.logicx");
    auto result = channel->openProjectVerified(package);
    ASSERT_FALSE(result.isSuccess());
    EXPECT_EQ(json::parse(result.text)["error"], "unsupported_state");
    // Stops the test here when no document is open, since the next line dereferences the result.
    ASSERT_TRUE(host->logic()->frontDocument());
    EXPECT_EQ(host->logic()->frontDocument()->path, demo);
    EXPECT_TRUE(host->logic()->snapshot().project.dirty);
    for (const auto& script : host->osascript()->scripts())
        EXPECT_EQ(script.find("close front document"), std::string::npos) << script;
}

} // namespace
