/*
 * Runs AppleScript text through the simulated host's script interpreter and compares the reported
 * outcome with what happened to the simulated Logic Pro. Script text is cut into "-e" arguments,
 * run under a deadline, and judged by exit status, output, error text and the timeout flag. The
 * tests then read the model, the workspace or the disk, because a successful status alone does not
 * prove that a statement took effect. Order matters inside a test: successive runs act on one
 * host, so a run starts from the state the one before it left.
 */
#include "SimFixture.hpp"

#include <filesystem>
#include <sstream>
#include <unistd.h>

using namespace simtest;

namespace {

// The argument list the system hands osascript: one "-e" per non-empty trimmed line.
std::vector<std::string> args(const std::string& script) {
    // A script of blank lines only gives an empty list. "  play \n\nend" gives -e, play, -e, end.
    std::vector<std::string> out;
    std::istringstream in(script);
    std::string line;
    while (std::getline(in, line)) {
        auto b = line.find_first_not_of(" \t");
        if (b == std::string::npos) continue;
        // Both positions are inclusive, hence the + 1: for "  play " b is 2 and e is 5, so 4
        // characters are kept. The end is found whenever the beginning was, so it needs no check
        // of its own.
        auto e = line.find_last_not_of(" \t");
        out.push_back("-e");
        out.push_back(line.substr(b, e - b + 1));
    }
    return out;
}

// Deliberately left open: a caller appends either " to ..." for a one-line statement or a newline
// and a block that it closes with "end tell".
const std::string kTell = "tell application id \"com.apple.logic10\"";

class OsascriptTest : public SimHostTest {
protected:
    // Scratch directory for the packages a test saves or opens. Process id and test name are both
    // in its name, so tests running in parallel do not share files.
    std::filesystem::path dir;
    void SetUp() override {
        SimHostTest::SetUp();
        dir = std::filesystem::temp_directory_path() / ("corvane-osa-" + std::to_string(::getpid()) + "-" +
                                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so leftovers of an earlier run are cleared before the
        // directory is made.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // The default deadline of 5000 ms is part of what the latency test expects: it sets a longer
    // latency and checks that exactly this much was slept.
    ScriptOutcome run(const std::string& script,
                      std::optional<std::chrono::milliseconds> deadline = std::chrono::milliseconds(5000)) {
        auto a = args(script);
        return host->scriptInterpreter()->run(a, std::nullopt, deadline);
    }
    // Answers an empty string both when no document is open and when reading the path fails, so a
    // caller sees a lone newline in either case and cannot tell them apart.
    std::string frontDocumentScript() {
        return kTell + "\nif (count of documents) > 0 then\ntry\nreturn path of front document as text\non error\n"
                       "return \"\"\nend try\nend if\nreturn \"\"\nend tell";
    }
    // Path and name are read in separate try blocks, so a document without a path still gives its
    // name. The two are joined by character 31, which the tests write as \x1f; with no document
    // open the result is empty and has no separator.
    std::string pathAndNameScript() {
        return kTell + "\nif (count of documents) > 0 then\nset docPath to \"\"\nset docName to \"\"\ntry\n"
                       "set docPath to path of front document as text\nend try\ntry\n"
                       "set docName to name of front document as text\nend try\n"
                       "return docPath & character id 31 & docName\nend if\nreturn \"\"\nend tell";
    }
    // Polls up to 25 times, 0.2 s apart, until the front document is the expected one, and
    // otherwise ends in an error of its own. Both paths lose one trailing slash before they are
    // compared. "/private" has 8 characters, so "text 9 thru -1" turns "/private/tmp/A.logicx"
    // into "/tmp/A.logicx"; on macOS both can name the same place, and the prefix may be on either
    // side.
    std::string openVerificationScript(const std::string& expected) {
        return kTell + "\nrepeat 25 times\nif (count of documents) > 0 then\ntry\n"
                       "set docPath to path of front document as text\n"
                       "-- Normalize: strip trailing slash for comparison\n"
                       "if docPath ends with \"/\" then set docPath to text 1 thru -2 of docPath\n"
                       "set expectedPath to \"" + expected + "\"\n"
                       "if expectedPath ends with \"/\" then set expectedPath to text 1 thru -2 of expectedPath\n"
                       "if docPath is expectedPath then return \"opened\"\n"
                       "-- Also check without /private prefix\n"
                       "if docPath starts with \"/private\" and (text 9 thru -1 of docPath) is expectedPath then return \"opened\"\n"
                       "if expectedPath starts with \"/private\" and docPath is (text 9 thru -1 of expectedPath) then return \"opened\"\n"
                       "end try\nend if\ndelay 0.2\nend repeat\n"
                       "error \"Timed out waiting for Logic Pro to open the requested project\"\nend tell";
    }
};

} // namespace

TEST_F(OsascriptTest, NamesAndFrontDocument) {
    struct Case {
        std::string script;
        // Whole expected output, including the newline that follows a returned value.
        std::string out;
    };
    // The literal after \x1f is split because a hex escape takes every hex digit that follows: in
    // "\x1fDemo" it would swallow the D and the e. A process name that does not exist fails inside
    // the script's try, so that case still exits with 0 and prints an empty line.
    const Case cases[] = {
        {kTell + " to return name", "Logic Pro\n"},
        {kTell + "\nreturn name\nend tell", "Logic Pro\n"},
        {"tell application \"System Events\" to return name", "System Events\n"},
        {frontDocumentScript(), demoProjectPath() + "\n"},
        {pathAndNameScript(), demoProjectPath() + "\x1f" "Demo\n"},
        {"tell application \"System Events\"\ntry\nreturn unix id of first application process whose name is "
         "\"Logic Pro\"\non error\nreturn \"\"\nend try\nend tell",
         "4242\n"},
        {"tell application \"System Events\"\ntry\nreturn unix id of first application process whose name is "
         "\"Nope\"\non error\nreturn \"\"\nend try\nend tell",
         "\n"},
    };
    for (const auto& c : cases) {
        auto o = run(c.script);
        EXPECT_EQ(o.exitStatus, 0) << c.script << o.standardError;
        EXPECT_EQ(o.standardOutput, c.out) << c.script;
        EXPECT_FALSE(o.timedOut);
    }
}

TEST_F(OsascriptTest, TransportAndActivation) {
    auto o = run(kTell + " to play");
    EXPECT_EQ(o.exitStatus, 0);
    // A statement without a result prints nothing at all, unlike a returned empty string, which
    // prints a newline.
    EXPECT_EQ(o.standardOutput, "");
    EXPECT_TRUE(logic().snapshot().transport.playing);
    run(kTell + " to stop");
    EXPECT_FALSE(logic().snapshot().transport.playing);
    run(kTell + " to record");
    EXPECT_TRUE(logic().snapshot().transport.recording);

    // Another process is put in front first; otherwise the check on the frontmost application
    // could pass without any activation.
    host->desktop()->setFrontmost(101);
    o = run(kTell + " to activate\ntry\ntell application \"System Events\"\n"
                    "tell process \"Logic Pro\" to set frontmost to true\nend tell\nend try\nreturn \"ok\"");
    EXPECT_EQ(o.standardOutput, "ok\n");
    EXPECT_EQ(host->workspace()->frontmostApplication()->pid, logic().pid());
}

TEST_F(OsascriptTest, LifecycleStatementsAndTheirFaults) {
    // The quit statement stops the application; the workspace and the window list follow it.
    auto quit = run(kTell + " to quit");
    EXPECT_EQ(quit.exitStatus, 0);
    EXPECT_FALSE(logic().running());
    EXPECT_TRUE(host->workspace()->runningApplications("com.apple.logic10").empty());

    // One lifecycle statement under one fault. An ignored statement reports success and changes
    // nothing, a failing one reports an error, a slow one times out although its change still
    // arrives, and with no fault but a delay it succeeds before the change shows.
    struct Case {
        std::string what;
        bool runningBefore;
        std::string statement;
        LifecycleFault fault;
        // Counted in calls of running(), not in time.
        int delay;
        int exitStatus;
        bool timedOut;
        std::string standardError;
        bool runningLater; // once `delay` looks were made
    } cases[] = {
        {"quit ignored", true, " to quit", LifecycleFault::ignore, 0, 0, false, "", true},
        {"quit failing", true, " to quit", LifecycleFault::fail, 0, 1, false, " execution error \n", true},
        {"quit slow", true, " to quit", LifecycleFault::slow, 3, -1, true, "", false},
        {"quit late", true, " to quit", LifecycleFault::none, 2, 0, false, "", false},
        {"activate ignored", false, " to activate", LifecycleFault::ignore, 0, 0, false, "", false},
        {"activate failing", false, " to activate", LifecycleFault::fail, 0, 1, false, " execution error \n", false},
        {"activate slow", false, " to activate", LifecycleFault::slow, 4, -1, true, "", true},
        {"activate plain", false, " to activate", LifecycleFault::none, 0, 0, false, "", true},
    };
    for (const auto& c : cases) {
        // The cases share one host, so every lifecycle field is set again. A change still pending
        // from the case before could otherwise land in this one, and a fault left on the other
        // statement would linger.
        logic().mutate([&](Model& m) {
            m.application.running = c.runningBefore;
            m.application.pendingRunning.reset();
            bool isQuit = c.statement == " to quit";
            m.application.quitFault = isQuit ? c.fault : LifecycleFault::none;
            m.application.activateFault = isQuit ? LifecycleFault::none : c.fault;
            m.application.lifecycleDelay = c.delay;
        });
        auto o = run(kTell + c.statement);
        EXPECT_EQ(o.exitStatus, c.exitStatus) << c.what;
        EXPECT_EQ(o.timedOut, c.timedOut) << c.what;
        EXPECT_EQ(o.standardError, c.standardError) << c.what;
        // The first look is the one this check makes; the change comes on the last of `delay` looks.
        EXPECT_EQ(logic().running(), c.delay > 1 ? c.runningBefore : c.runningLater) << c.what;
        // With a delay of 3, look 1 was made above, look 2 is made here and look 3 below finds the
        // change. With a delay of 2 this loop does not run. An extra call of running() anywhere in
        // between would shift the count.
        for (int look = 2; look < c.delay; ++look) {
            EXPECT_EQ(logic().running(), c.runningBefore) << c.what << look;
        }
        if (c.delay > 1) {
            EXPECT_EQ(logic().running(), c.runningLater) << c.what;
        }
        // Asked after the last look, when the change is due, so the workspace has to agree with
        // the settled state.
        auto pids = host->workspace()->runningApplications("com.apple.logic10");
        EXPECT_EQ(!pids.empty(), c.runningLater) << c.what;
    }
}

TEST_F(OsascriptTest, SaveAsSaveAndClose) {
    const std::string target = (dir / "Saved.logicx").string();
    auto o = run(kTell + "\nsave front document in (POSIX file \"" + target + "\")\nend tell");
    ASSERT_EQ(o.exitStatus, 0) << o.standardError;
    EXPECT_TRUE(std::filesystem::is_directory(target));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(target) / "simulated-project.json"));
    // Saving under a new path also moves the open document there, so later saves in place go to
    // the new package.
    EXPECT_EQ(run(frontDocumentScript()).standardOutput, target + "\n");

    auto before = std::filesystem::last_write_time(target);
    // The time is set back an hour so that a new write shows whatever the file system's time
    // resolution: if the package was written at 12:00 it now says 11:00, and any rewrite is later
    // than that.
    std::filesystem::last_write_time(target, before - std::chrono::hours(1));
    o = run(kTell + "\nsave front document\nend tell");
    EXPECT_EQ(o.exitStatus, 0) << o.standardError;
    EXPECT_GT(std::filesystem::last_write_time(target), before - std::chrono::hours(1));

    // A path without the suffix gets one, as the save-as flow expects.
    o = run(kTell + "\nsave front document in (POSIX file \"" + (dir / "Bare").string() + "\")\nend tell");
    EXPECT_EQ(o.exitStatus, 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Bare.logicx"));

    o = run(kTell + "\nclose front document saving no\nend tell");
    EXPECT_EQ(o.exitStatus, 0);
    EXPECT_EQ(logic().documentCount(), 0u);
    // With no document the script still succeeds and returns an empty string.
    EXPECT_EQ(run(frontDocumentScript()).standardOutput, "\n");
    o = run(kTell + "\nclose front document saving no\nend tell");
    // Closing with nothing open is an error, in contrast to the query above. -1719 is
    // AppleScript's number for an invalid index.
    EXPECT_EQ(o.exitStatus, 1);
    EXPECT_NE(o.standardError.find("execution error"), std::string::npos);
    EXPECT_NE(o.standardError.find("(-1719)"), std::string::npos);
}

TEST_F(OsascriptTest, OpenVerificationAndNewProject) {
    const auto package = dir / "Other.logicx";
    // The package is an empty directory, so the project name checked below can only come from its
    // path.
    std::filesystem::create_directories(package);
    // The open itself goes through the workspace (open -b); the script verifies it.
    auto o = run(openVerificationScript(package.string()));
    // Another project is in front, so the polling runs out and the script raises its own error
    // instead of hitting the deadline.
    EXPECT_EQ(o.exitStatus, 1);
    EXPECT_NE(o.standardError.find("Timed out waiting for Logic Pro to open the requested project"), std::string::npos);
    ASSERT_TRUE(host->workspace()->openDocument("com.apple.logic10", package.string()));
    // The slash is added on purpose, to go through the script's trimming of the expected path.
    o = run(openVerificationScript(package.string() + "/"));
    EXPECT_EQ(o.standardOutput, "opened\n") << o.standardError;
    EXPECT_EQ(logic().snapshot().project.name, "Other");
    EXPECT_FALSE(host->workspace()->openDocument("com.apple.logic10", (dir / "Missing.logicx").string()));

    // Clicks the first item of the third menu bar entry, then waits up to 20 times 0.2 s for a
    // window. A return inside the nested tell blocks ends the whole script, so the last line is
    // reached only if no window appears.
    o = run(kTell + " to activate\ntell application \"System Events\"\ntell process \"Logic Pro\"\n"
                    "click menu item 1 of menu 1 of menu bar item 3 of menu bar 1\nrepeat 20 times\ndelay 0.2\n"
                    "if (count of windows) > 0 then\nreturn name of window 1\nend if\nend repeat\nend tell\nend tell\n"
                    "return \"\"");
    EXPECT_EQ(o.standardOutput, "Untitled - Tracks\n");
    // An untitled document has no path, so the separator comes first. The literal needs no split
    // here, as U is not a hex digit.
    EXPECT_EQ(run(pathAndNameScript()).standardOutput, "\x1fUntitled\n");
    // An untitled document cannot be saved in place.
    o = run(kTell + "\nsave front document\nend tell");
    EXPECT_EQ(o.exitStatus, 1);
}

TEST_F(OsascriptTest, AnythingElseIsAnOsascriptError) {
    // The strings are built explicitly because a braced list in a range-for needs one element
    // type. "to quit the world" begins like a known statement, which shows that a matching
    // beginning is not enough.
    for (const std::string& script : {std::string("display dialog \"hi\""), kTell + " to quit the world",
                                     std::string("tell application id \"com.example.other\" to return name"),
                                     std::string("do shell script \"rm -rf /\"")}) {
        auto o = run(script);
        EXPECT_EQ(o.exitStatus, 1) << script;
        EXPECT_EQ(o.standardOutput, "");
        EXPECT_NE(o.standardError.find("error"), std::string::npos) << script;
    }
    // The near miss of the quit statement must not have stopped the application.
    EXPECT_TRUE(logic().running());
    auto none = host->scriptInterpreter()->run({}, std::nullopt, std::nullopt);
    EXPECT_EQ(none.exitStatus, 1);
}

TEST_F(OsascriptTest, SlowFailingAndInterruptedRuns) {
    auto& osa = *host->osascript();
    std::vector<std::chrono::milliseconds> slept;
    // Replaces real waiting with a record of the durations, so the test can use seconds of latency
    // without spending them.
    osa.setSleeper([&](std::chrono::milliseconds d) { slept.push_back(d); });
    // 6000 ms is past the 5000 ms deadline: the run sleeps only up to the deadline, reports a
    // timeout and never executes the statement.
    osa.setLatency(std::chrono::milliseconds(6000));
    auto o = run(kTell + " to play");
    EXPECT_TRUE(o.timedOut);
    EXPECT_FALSE(logic().snapshot().transport.playing);
    EXPECT_EQ(slept, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(5000)});
    osa.setLatency(std::chrono::milliseconds(0));

    ScriptOutcome refused;
    refused.exitStatus = 1;
    refused.standardError = "execution error: Not authorized to send Apple events to Logic Pro. (-1743)\n";
    // The prepared outcome comes back unchanged and the statement is not carried out. It serves
    // one run only, since the next one acts again.
    osa.failNextRun(refused);
    EXPECT_EQ(run(kTell + " to play"), refused);
    EXPECT_FALSE(logic().snapshot().transport.playing);

    osa.stopNextRunPartWay();
    o = run(kTell + " to play");
    EXPECT_TRUE(o.timedOut);
    EXPECT_TRUE(logic().snapshot().transport.playing); // it acted before it was stopped

    osa.setSystemEventsDenied(true);
    o = run("tell application \"System Events\" to return name");
    EXPECT_EQ(o.exitStatus, 1);
    EXPECT_NE(o.standardError.find("(-1743)"), std::string::npos);
    // Counts the timed-out, refused, interrupted and denied runs alike: a script is recorded even
    // when it had no effect.
    EXPECT_EQ(osa.scripts().size(), 4u);
}
