/*
 * Exercises the AppleScript channel without osascript or Logic Pro. The static helpers for
 * splitting scripts, mapping results and reading document paths are called directly. The command
 * tests build a channel on the callbacks of FakeLogic, which recognises a script by a phrase in
 * its text, takes the answer from a queue or a default and records the script. Tests fill the
 * queues first, run a command, then check both the answer and the recorded scripts, since what was
 * not sent matters as much as what was. The callbacks point back into FakeLogic, so it has to
 * outlive the channel and stay where it is.
 */
#include "Corvane/Channels/AppleScriptChannel.hpp"
#include "Corvane/Channels/ChannelsLog.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>

using namespace corvane;
using nlohmann::json;
namespace BPR = corvane::BoundedProcessRunner;

namespace {

// Uses the channel's own cleaning and escaping, so a control character such as 0x1F arrives as a
// JSON escape, just as in production. Empty text does not stay empty: it becomes {"result":"OK"},
// which the raw fields checked further down show.
ChannelResult scriptResult(const std::string& stdoutText) {
    // As osascript's output arrives through the result mapping.
    return ChannelResult::success("{\"result\":\"" +
                                  AppleScriptChannel::jsonStringEscape(AppleScriptChannel::sanitizeScriptOutput(stdoutText)) +
                                  "\"}");
}

// Several tests compare whole scripts with literals built from these strings, so a change here has
// to be repeated there.
LogicProAppleScriptTarget testTarget() {
    return {"tell application id \"com.apple.logic10\"", "tell application id \"com.apple.logic10\" to activate",
            "tell application id \"com.apple.logic10\" to quit", "process \"Logic Pro\""};
}

// A scripted Logic Pro behind the channel's runtime: answers each script by its kind and records them.
struct FakeLogic {
    bool running = true;
    std::deque<bool> openAnswers; // empty: true
    std::vector<std::string> opened;
    std::vector<std::string> scripts;
    std::deque<ChannelResult> verifications;              // open verification answers
    std::deque<std::optional<std::string>> identities;     // path-and-name answers: "path\x1Fname" or none
    std::deque<std::optional<std::string>> frontPaths;     // front path answers
    // Answers every script that matches none of the phrases in runScript. That includes the health
    // probe, not only commands that change something.
    ChannelResult writeAnswer = scriptResult("");
    std::map<std::string, AppleScriptChannel::Date> mtimes;
    // Times for one path before and after a write. Reading looks at the front without removing it;
    // a test moves on by popping in onWrite. While it has entries it takes precedence over mtimes.
    std::map<std::string, std::deque<AppleScriptChannel::Date>> mtimeSequence;
    std::optional<std::string> currentDocument = "/Users/me/Song.logicx";
    // A fixed clock that moves only if a test sets it, far enough from the epoch that times hours
    // earlier can be formed.
    AppleScriptChannel::Date now = AppleScriptChannel::Date{} + std::chrono::hours(1000);
    // Stands for the effect on disk. It runs before the answer is returned and also when that
    // answer is an error, so a script can fail and still have saved.
    std::function<void()> onWrite;

    // An empty queue gives the fallback, so a test lists only the answers it cares about. Without
    // entries an open is verified at once and no front document is found.
    template <class T> static T pop(std::deque<T>& q, T fallback) {
        if (q.empty()) return fallback;
        T v = q.front();
        q.pop_front();
        return v;
    }

    AppleScriptChannel::Runtime runtime() {
        AppleScriptChannel::Runtime r;
        r.isLogicProRunning = [this] { return running; };
        r.openFile = [this](const std::string& p) {
            opened.push_back(p);
            return pop(openAnswers, true);
        };
        // The first matching phrase decides: open verification, then path and name, then front
        // path. If the channel's script text changes and loses its phrase, the script falls
        // through to the last branch, where it triggers onWrite and gets writeAnswer.
        r.runScript = [this](const std::string& script) {
            scripts.push_back(script);
            if (script.find("repeat 25 times") != std::string::npos)
                return pop(verifications, ChannelResult::success("{\"result\":\"opened\"}"));
            if (script.find("character id 31") != std::string::npos) {
                auto id = pop(identities, std::optional<std::string>());
                return scriptResult(id.value_or(""));
            }
            if (script.find("return path of front document") != std::string::npos)
                return scriptResult(pop(frontPaths, std::optional<std::string>()).value_or(""));
            if (onWrite) onWrite();
            return writeAnswer;
        };
        // Transport actions are recorded in the same list, so a check that scripts is empty rules
        // them out as well.
        r.executeTransportAction = [this](const std::string& action) {
            scripts.push_back("transport " + action);
            return scriptResult("");
        };
        // A file exists here as soon as it has an entry in either map, even if its sequence has
        // run empty.
        r.fileExists = [this](const std::string& p) { return mtimes.contains(p) || mtimeSequence.contains(p); };
        // Because reading consumes nothing, the channel may ask for the time as often as it likes
        // before the write and sees the same value.
        r.fileModificationDate = [this](const std::string& p) -> std::optional<AppleScriptChannel::Date> {
            if (auto s = mtimeSequence.find(p); s != mtimeSequence.end() && !s->second.empty()) {
                return s->second.front();
            }
            if (auto m = mtimes.find(p); m != mtimes.end()) return m->second;
            return std::nullopt;
        };
        r.currentDocumentPath = [this] { return currentDocument; };
        r.target = testTarget;
        r.now = [this] { return now; };
        return r;
    }

    // Counts the scripts that contain the text, not its occurrences: a script that has it twice
    // adds one.
    int count(const std::string& needle) const {
        int n = 0;
        for (auto& s : scripts) n += s.find(needle) != std::string::npos;
        return n;
    }
};

json parse(const ChannelResult& r) { return json::parse(r.text); }

} // namespace

TEST(AppleScriptOsascript, ArgumentsOneTrimmedLinePerE) {
    EXPECT_TRUE(AppleScriptChannel::osascriptArguments("\n   \n\t\n").empty());
    // The carriage return and newline together make one break, and indentation is dropped, so this
    // gives the same arguments as the flat script two lines below.
    auto indented = AppleScriptChannel::osascriptArguments("tell app\n    return 1\r\nend tell");
    EXPECT_EQ(indented, (std::vector<std::string>{"-e", "tell app", "-e", "return 1", "-e", "end tell"}));
    EXPECT_EQ(indented, AppleScriptChannel::osascriptArguments("tell app\nreturn 1\nend tell"));
    // The Unicode separators, next line, vertical tab and form feed all end a line as well. Text
    // holding one of them would therefore be cut into two script lines.
    EXPECT_EQ(AppleScriptChannel::osascriptArguments("a\u2028b\u2029c\u0085d\ve\ff"),
              (std::vector<std::string>{"-e", "a", "-e", "b", "-e", "c", "-e", "d", "-e", "e", "-e", "f"}));
    EXPECT_EQ(AppleScriptChannel::osascriptArguments("\u00A0x\u3000"), (std::vector<std::string>{"-e", "x"}));
}

TEST(AppleScriptOsascript, ResultMapping) {
    auto ok = [](std::string out) { return BPR::Result{BPR::Output{0, std::move(out), "", false, false}}; };
    EXPECT_EQ(AppleScriptChannel::mapOsascriptResult(ok("")), std::make_pair(std::string("{\"result\":\"OK\"}"), false));
    // The literal is split after \x1F because the compiler would otherwise take the "c" as a
    // further hex digit. The tab and 0x1F survive as escapes, and 0x1F has to, since it separates
    // path from name in the identity answers. The final newline is trimmed.
    EXPECT_EQ(AppleScriptChannel::mapOsascriptResult(ok("a\tb\x1F" "c\n")).first, "{\"result\":\"a\\tb\\u001Fc\"}");
    // The bell and the zero-width space are removed outright, and the slash is left unescaped.
    EXPECT_EQ(AppleScriptChannel::mapOsascriptResult(ok("a\x07" "b\u200B/c")).first, "{\"result\":\"ab/c\"}");
    EXPECT_EQ(AppleScriptChannel::mapOsascriptResult(ok("say \"hi\" \\")).first, "{\"result\":\"say \\\"hi\\\" \\\\\"}");

    auto failed = AppleScriptChannel::mapOsascriptResult(BPR::Output{1, "", "", false, false});
    EXPECT_EQ(failed, std::make_pair(std::string("AppleScript error: osascript exited with status 1"), true));
    // Stderr text, trimmed, takes the place of the exit status; the status is used only when
    // stderr is empty, as in the case before.
    failed = AppleScriptChannel::mapOsascriptResult(BPR::Output{1, "", "  execution error: nope (-1728)\n", false, false});
    EXPECT_EQ(failed.first, "AppleScript error: execution error: nope (-1728)");

    // The missing automation permission is the one exit failure here that yields a JSON error with
    // its own code, so callers can tell it from other script errors. The original stderr is kept
    // untrimmed, newline included.
    std::string denial = "execution error: Not authorized to send Apple events to System Events. (-1743)\n";
    auto denied = AppleScriptChannel::mapOsascriptResult(BPR::Output{1, "", denial, false, false});
    EXPECT_TRUE(denied.second);
    auto j = json::parse(denied.first);
    EXPECT_EQ(j["error"], "system_events_automation_denied");
    EXPECT_EQ(j["osascript_stderr"], denial);

    auto spawn = AppleScriptChannel::mapOsascriptResult(BPR::SpawnFailed{"No such file or directory"});
    EXPECT_EQ(spawn.first, "AppleScript error: spawnFailed(No such file or directory)");

    // A time-out may already have acted: the router must not try another channel.
    auto timedOut = AppleScriptChannel::mapOsascriptResult(BPR::TimedOut{});
    EXPECT_TRUE(timedOut.second);
    EXPECT_TRUE(HonestContract::isFallbackUnsafeFailure(timedOut.first));
}

TEST(AppleScriptOsascript, RunnerReceivesExactArgumentsAndErrorsAreLogged) {
    std::vector<std::string> logs;
    // Only error entries are kept, so the later check that logs is empty speaks about errors and
    // not about other log levels.
    ScopedChannelLogSink sink([&](ChannelLogLevel l, std::string_view, std::string_view m) {
        if (l == ChannelLogLevel::error) logs.emplace_back(m);
    });
    std::string exe;
    std::vector<std::string> args;
    std::int64_t cap = 0;
    double deadline = 0;
    // The runner captures this by reference, so assigning a new value further down changes what
    // the next run returns.
    BPR::Result answer = BPR::Output{0, "Logic Pro\n", "", false, false};
    AppleScriptChannel::ProcessRunner runner = [&](const std::string& e, const std::vector<std::string>& a,
                                                   std::int64_t c, double t) {
        exe = e, args = a, cap = c, deadline = t;
        return answer;
    };
    auto r = AppleScriptChannel::runOsascript(runner, AppleScriptChannel::healthProbeScript(testTarget()), 2.5);
    EXPECT_TRUE(r.isSuccess());
    EXPECT_EQ(r.text, "{\"result\":\"Logic Pro\"}");
    EXPECT_EQ(exe, "/usr/bin/osascript");
    // The three-line probe script becomes three pairs of -e and a line. The deadline passed in
    // must reach the runner unchanged.
    EXPECT_EQ(args, (std::vector<std::string>{"-e", "tell application id \"com.apple.logic10\"", "-e", "return name", "-e", "end tell"}));
    EXPECT_EQ(cap, 131072);
    EXPECT_EQ(deadline, 2.5);
    EXPECT_TRUE(logs.empty());
    answer = BPR::Output{1, "", "", false, false};
    r = AppleScriptChannel::runOsascript(runner, "return 1", 5.0);
    EXPECT_FALSE(r.isSuccess());
    // A failure is logged twice: first how the process ended, then the message for the caller.
    // That message already starts with "AppleScript error:", hence the doubled words in the second
    // entry.
    EXPECT_EQ(logs, (std::vector<std::string>{"AppleScript child process failed: completed(exitCode: 1)",
                                              "AppleScript error: AppleScript error: osascript exited with status 1"}));
}

TEST(AppleScriptReaders, UnwrapAndFrontDocument) {
    EXPECT_EQ(AppleScriptChannel::unwrapResultText(ChannelResult::success("{\"result\":\"x\"}")), "x");
    // Only an object whose single key is "result" is unwrapped. With another key beside it the
    // whole text is returned, so no data is lost. An error result gives nothing, even with the
    // same text.
    EXPECT_EQ(AppleScriptChannel::unwrapResultText(ChannelResult::success("{\"result\":\"x\",\"n\":1}")), "{\"result\":\"x\",\"n\":1}");
    EXPECT_FALSE(AppleScriptChannel::unwrapResultText(ChannelResult::error("{\"result\":\"x\"}")));
    EXPECT_EQ(AppleScriptChannel::parseFrontDocumentPath(scriptResult(" /a/B.logicx\n")), "/a/B.logicx");
    EXPECT_FALSE(AppleScriptChannel::parseFrontDocumentPath(scriptResult("")));
    // Nothing before the separator means that the document has never been saved: it has a name but
    // no path. This must stay distinct from having no front document, which gives no value at all.
    auto untitled = AppleScriptChannel::parseFrontDocumentPathAndName(scriptResult("\x1FUntitled"));
    ASSERT_TRUE(untitled);
    EXPECT_FALSE(untitled->path);
    EXPECT_EQ(untitled->name, "Untitled");
    EXPECT_FALSE(AppleScriptChannel::parseFrontDocumentPathAndName(scriptResult("")));
    EXPECT_FALSE(AppleScriptChannel::parseFrontDocumentPathAndName(scriptResult("relative\x1F")));
    // None of these files exist, so the comparison works on the text: the /private prefix, where
    // macOS keeps the real /tmp and /var, and a trailing slash do not count, but upper and lower
    // case do.
    EXPECT_TRUE(AppleScriptChannel::pathsReferToSameFile("/private/nonexistent/x/A.logicx", "/nonexistent/x/A.logicx"));
    EXPECT_TRUE(AppleScriptChannel::pathsReferToSameFile("/nonexistent/x/A.logicx/", "/nonexistent/x/A.logicx"));
    EXPECT_FALSE(AppleScriptChannel::pathsReferToSameFile("/nonexistent/x/A.logicx", "/nonexistent/x/a.logicx"));
}

TEST(AppleScriptDispatch, ParametersAndUnsupportedOperations) {
    FakeLogic logic;
    AppleScriptChannel ch(logic.runtime());
    EXPECT_EQ(ch.execute("transport.pause", {}).text, "Unsupported AppleScript operation: transport.pause");
    EXPECT_EQ(ch.execute("project.open", {}).text, "Missing 'path' parameter for project.open");
    EXPECT_EQ(ch.execute("project.save_as", {}).text, "Missing 'path' parameter for project.save_as");
    // In order: not absolute, wrong extension, a parent step, a line separator that would split
    // the script, and a leading space. Each is refused before any script is sent, as the check
    // after the loop confirms.
    for (const char* bad : {"relative.logicx", "/a/b.logic", "/a/../b.logicx", "/a/b\u2028.logicx", " /a/b.logicx"})
        EXPECT_EQ(ch.execute("project.save_as", {{"path", bad}}).text, "save_as requires an absolute .logicx project path") << bad;
    EXPECT_TRUE(logic.scripts.empty());

    // The value is matched without regard to case, so "FALSE" closes without saving, yet the
    // answer repeats it as given. An unknown word, tested below, falls back to saving, the choice
    // that loses no work.
    auto close = ch.execute("project.close", {{"saving", "FALSE"}});
    auto j = parse(close);
    EXPECT_EQ(j["saving"], "FALSE");
    EXPECT_EQ(j["state"], "B");
    ASSERT_FALSE(logic.scripts.empty());
    EXPECT_EQ(logic.scripts.back(), "tell application id \"com.apple.logic10\"\n    close front document saving no\nend tell");
    EXPECT_EQ(AppleScriptChannel::savingClause("Ask"), "saving ask");
    EXPECT_EQ(AppleScriptChannel::savingClause("whatever"), "saving yes");

    j = parse(ch.execute("transport.play", {}));
    EXPECT_EQ(j["method"], "applescript");
    EXPECT_EQ(j["raw"], "{\"result\":\"OK\"}");
    // Play goes through the transport callback, not through a script of its own, which is why the
    // fake's prefix appears here.
    EXPECT_EQ(logic.scripts.back(), "transport play");
}

TEST(AppleScriptHealth, NotRunningRunsNoScript) {
    FakeLogic logic;
    logic.running = false;
    AppleScriptChannel ch(logic.runtime());
    auto h = ch.healthCheck();
    EXPECT_EQ(h.detail, "Logic Pro not running");
    EXPECT_FALSE(h.available);
    // A tell block can launch the application it names, so a health check on a closed Logic Pro
    // must stop before any script.
    EXPECT_TRUE(logic.scripts.empty());
    logic.running = true;
    // The probe is answered by writeAnswer, whose default is a success. Replacing it with an error
    // below must make its text appear as the detail.
    EXPECT_TRUE(ch.healthCheck().ready());
    logic.writeAnswer = ChannelResult::error("AppleScript error: not allowed");
    EXPECT_EQ(ch.healthCheck().detail, "AppleScript error: not allowed");
}

TEST(AppleScriptOpen, VerifiedOpen) {
    FakeLogic logic;
    AppleScriptChannel ch(logic.runtime());
    auto r = ch.execute("project.open", {{"path", "/nonexistent/x/Song.logicx"}});
    ASSERT_TRUE(r.isSuccess());
    auto j = json::parse(r.text);
    EXPECT_EQ(j["raw"], "Opened: /nonexistent/x/Song.logicx");
    EXPECT_EQ(j["path"], "/nonexistent/x/Song.logicx");
    // The first script is the verification, because opening goes through the openFile callback and
    // not through a script.
    EXPECT_NE(logic.scripts[0].find("set expectedPath to \"/nonexistent/x/Song.logicx\""), std::string::npos);
}

TEST(AppleScriptOpen, UnverifiedOpenNeverClosesTheFrontDocument) {
    const std::string path = "/nonexistent/x/Song.logicx";
    struct Case {
        const char* name;
        std::optional<std::string> identity;
        std::string expectError;
    } cases[] = {
        {"untitled", "\x1FUntitled", "unsupported_state"},
        {"another saved project", "/nonexistent/x/Other.logicx\x1FOther", "unsupported_state"},
    };
    for (auto& c : cases) {
        FakeLogic logic;
        // Only the first verification is set to fail. A second attempt would get the default
        // success, so a wrong retry would turn the expected error into a success and also raise
        // the count of opened files.
        logic.verifications = {ChannelResult::error("AppleScript error: Timed out waiting")};
        logic.identities = {c.identity};
        AppleScriptChannel ch(logic.runtime());
        auto r = ch.execute("project.open", {{"path", path}});
        ASSERT_FALSE(r.isSuccess()) << c.name;
        EXPECT_EQ(parse(r)["error"], c.expectError) << c.name;
        // The document in front may hold unsaved work, so a failed open reports unsupported_state
        // and leaves it alone.
        EXPECT_EQ(logic.count("close front document"), 0) << c.name;
        EXPECT_EQ(logic.opened.size(), 1u) << c.name;
    }
}

TEST(AppleScriptOpen, LateFrontDocumentAndRetry) {
    const std::string path = "/nonexistent/x/Song.logicx";
    {
        FakeLogic logic;
        logic.verifications = {ChannelResult::error("AppleScript error: Timed out")};
        // The open finished after the verification had given up. The front path counts as the
        // requested one in spite of its /private prefix, so the result is a success.
        logic.identities = {"/private" + path + "\x1FSong"};
        AppleScriptChannel ch(logic.runtime());
        EXPECT_EQ(ch.openProjectVerified(path).text, "Opened: " + path);
    }
    {
        FakeLogic logic; // nothing in front: the open is retried once without closing anything
        logic.verifications = {ChannelResult::error("AppleScript error: first"), ChannelResult::success("{\"result\":\"opened\"}")};
        AppleScriptChannel ch(logic.runtime());
        EXPECT_EQ(ch.openProjectVerified(path).text, "Opened: " + path);
        EXPECT_EQ(logic.opened.size(), 2u);
        EXPECT_EQ(logic.count("close front document"), 0);
    }
    {
        FakeLogic logic;
        // When the retry fails too, the message carries the second error, not the first.
        logic.verifications = {ChannelResult::error("AppleScript error: first"), ChannelResult::error("AppleScript error: second")};
        AppleScriptChannel ch(logic.runtime());
        EXPECT_EQ(ch.openProjectVerified(path).text, "Failed to verify opened project: " + path + ". AppleScript error: second");
    }
    {
        FakeLogic logic;
        // A refused open ends the command at once: there is nothing to verify, so no script may
        // run.
        logic.openAnswers = {false};
        AppleScriptChannel ch(logic.runtime());
        EXPECT_EQ(ch.openProjectVerified(path).text, "Failed to open: " + path);
        EXPECT_TRUE(logic.scripts.empty());
    }
    {
        FakeLogic logic;
        // With Logic Pro gone there must be no retry. A second verification would succeed by
        // default, so getting the first error back shows that none took place.
        logic.running = false;
        logic.verifications = {ChannelResult::error("AppleScript error: gone")};
        AppleScriptChannel ch(logic.runtime());
        EXPECT_EQ(ch.openProjectVerified(path).text, "Failed to verify opened project: " + path + ". AppleScript error: gone");
    }
}

TEST(AppleScriptNew, IdentityChangeDecides) {
    FakeLogic logic;
    // The first entry is read before the new project is requested and the second after it. The two
    // differ, and that is what makes the command a success.
    logic.identities = {"/p/Old.logicx\x1FOld", "\x1FUntitled 1"};
    logic.writeAnswer = scriptResult("Untitled 1 - Tracks");
    AppleScriptChannel ch(logic.runtime());
    auto j = parse(ch.execute("project.new", {}));
    EXPECT_EQ(j["state"], "B");
    // The two names have different sources: this one is what the creating script returned, the
    // next is taken from the identity read afterwards.
    EXPECT_EQ(j["observed_name"], "Untitled 1 - Tracks");
    EXPECT_EQ(j["observed_document_name"], "Untitled 1");
    EXPECT_FALSE(j.contains("observed_document_path"));
    // Index 1 because the identity is read first at index 0. The menu is addressed by position, so
    // no menu title has to match.
    EXPECT_NE(logic.scripts[1].find("click menu item 1 of menu 1 of menu bar item 3 of menu bar 1"), std::string::npos);

    FakeLogic same;
    // The script succeeds but the same document is still in front, so the command must fail. A
    // script's success alone is no proof of a new project.
    same.identities = {"/p/Old.logicx\x1FOld", "/p/Old.logicx\x1FOld"};
    AppleScriptChannel ch2(same.runtime());
    auto r = ch2.execute("project.new", {});
    ASSERT_FALSE(r.isSuccess());
    j = parse(r);
    EXPECT_EQ(j["error"], "readback_mismatch");
    EXPECT_EQ(j["observed_name"], "OK");
    EXPECT_EQ(j["raw"], "{\"result\":\"OK\"}");
}

TEST(AppleScriptSave, ModificationTimeDecides) {
    using namespace std::chrono;
    const std::string doc = "/Users/me/Song.logicx";
    {
        FakeLogic logic;
        logic.currentDocument.reset();
        AppleScriptChannel ch(logic.runtime());
        EXPECT_EQ(parse(ch.execute("project.save", {}))["error"], "unsupported_state");
        // A path of blanks counts as no document, like a missing one. Both end before a script is
        // sent, since there would be no file whose time could be checked.
        logic.currentDocument = "  ";
        EXPECT_EQ(parse(ch.execute("project.save", {}))["error"], "unsupported_state");
        EXPECT_TRUE(logic.scripts.empty());
    }
    // The first time is what the channel sees before the save, the second what it sees afterwards;
    // onWrite pops the first one in between.
    struct Case {
        const char* name;
        std::deque<AppleScriptChannel::Date> mtimes;
        bool scriptFails;
        std::string state;
    };
    FakeLogic base;
    // Every FakeLogic starts with the same fixed clock, so times built from this one also fit the
    // fresh instance made for each case.
    auto S = base.now;
    // The file's time outweighs the script's answer. With the start at S, a file that goes from S
    // - 1 h to S + 2 s is saved (state A) even though the script failed, and one still at S - 1 h
    // is not confirmed even though it succeeded. A time equal to S counts as saved.
    Case cases[] = {
        {"advanced", {S - hours(1), S + seconds(1)}, false, "A"},
        {"equal to start", {S - hours(1), S}, false, "A"},
        {"not advanced", {S - hours(1), S - hours(1)}, false, "B"},
        {"error but advanced", {S - hours(1), S + seconds(2)}, true, "A"},
        {"error not advanced", {S - hours(1), S - hours(1)}, true, "error"},
    };
    for (auto& c : cases) {
        FakeLogic logic;
        logic.mtimeSequence[doc] = c.mtimes;
        if (c.scriptFails) logic.writeAnswer = ChannelResult::error("AppleScript error: busy");
        logic.onWrite = [&] { logic.mtimeSequence[doc].pop_front(); };
        AppleScriptChannel ch(logic.runtime());
        auto r = ch.execute("project.save", {});
        // With a failed script and no new time, the script's error comes back unchanged. It is
        // plain text, so the loop must go on before parse would throw on it.
        if (c.state == "error") {
            EXPECT_EQ(r.text, "AppleScript error: busy") << c.name;
            continue;
        }
        auto j = parse(r);
        EXPECT_EQ(j["state"], c.state) << c.name;
        EXPECT_EQ(j["verify_source"], "file_mtime") << c.name;
        EXPECT_EQ(j["document_path"], doc) << c.name;
        EXPECT_TRUE(j.contains("observed_mtime")) << c.name;
        if (c.state == "B") {
            EXPECT_EQ(j["reason"], "readback_mismatch");
            EXPECT_EQ(j["reason_detail"], "save reported success but the .logicx package mtime did not advance");
        }
    }
    // 86400 + 3661 seconds are one day, one hour, one minute and one second after the epoch. The
    // extra half second is cut off, not rounded up.
    EXPECT_EQ(AppleScriptChannel::formatMtime(AppleScriptChannel::Date{} + seconds(86400 + 3661) + milliseconds(500)),
              "1970-01-02T01:01:01Z");
}

TEST(AppleScriptSaveAs, PackageCheck) {
    using namespace std::chrono;
    {
        FakeLogic logic;
        // The package appears under a lowercase extension, which is a different path from the one
        // requested, so it must not pass as the result.
        logic.onWrite = [&] { logic.mtimes["/Users/me/New.logicx"] = logic.now + seconds(1); };
        AppleScriptChannel ch(logic.runtime());
        auto r = ch.execute("project.save_as", {{"path", "/Users/me/New.LOGICX"}});
        ASSERT_FALSE(r.isSuccess()) << r.text; // neither "/Users/me/New.LOGICX" nor the suffixed form was written
        EXPECT_EQ(parse(r)["error"], "readback_mismatch");
    }
    {
        FakeLogic logic;
        // The path passes validation with its uppercase extension and goes to the script
        // unchanged. The package then turns up with .logicx added, and the answer has to name that
        // path, not the requested one.
        logic.onWrite = [&] { logic.mtimes["/Users/me/New.LOGICX.logicx"] = logic.now + seconds(1); };
        AppleScriptChannel ch(logic.runtime());
        auto j = parse(ch.execute("project.save_as", {{"path", "/Users/me/New.LOGICX"}}));
        EXPECT_EQ(j["state"], "A");
        EXPECT_EQ(j["observed"], "/Users/me/New.LOGICX.logicx");
        EXPECT_EQ(logic.scripts.back(),
                  "tell application id \"com.apple.logic10\"\n    save front document in (POSIX file \"/Users/me/New.LOGICX\")\nend tell");
    }
    {
        FakeLogic logic;
        const std::string existing = "/Users/me/Old.logicx";
        // The package is already there and nothing touches it, since onWrite is not set. Its
        // existence must not pass for a save, so the old time is reported along with the error.
        logic.mtimes[existing] = logic.now - hours(5);
        AppleScriptChannel ch(logic.runtime());
        auto r = ch.execute("project.save_as", {{"path", existing}});
        ASSERT_FALSE(r.isSuccess());
        auto j = parse(r);
        EXPECT_EQ(j["error"], "readback_mismatch");
        EXPECT_EQ(j["observed"], existing);
        EXPECT_EQ(j["hint"], "project.save_as completed but the existing .logicx package modification time did not advance");
        EXPECT_TRUE(j.contains("previous_mtime"));
    }
    {
        // A hostile but rule-abiding path reaches the script only as an escaped string literal.
        FakeLogic logic;
        // This path contains line breaks, so the path rule refuses it. The next one has only
        // quotes, which the rule allows, and has to be neutralised by escaping.
        const std::string hostile = "/Users/me/x\"\nend tell\ndo shell script \"rm -rf ~\".logicx";
        AppleScriptChannel ch(logic.runtime());
        EXPECT_EQ(ch.execute("project.save_as", {{"path", hostile}}).text, "save_as requires an absolute .logicx project path");
        const std::string quoted = "/Users/me/x\" & (do shell script \"id\") & \".logicx";
        ch.execute("project.save_as", {{"path", quoted}});
        ASSERT_FALSE(logic.scripts.empty());
        auto args = AppleScriptChannel::osascriptArguments(logic.scripts.back());
        // Three script lines give three pairs of -e and text, and index 3 is the save line. More
        // arguments would mean that the path had broken out into lines of its own.
        ASSERT_EQ(args.size(), 6u);
        EXPECT_EQ(args[3], "save front document in (POSIX file \"/Users/me/x\\\" & (do shell script \\\"id\\\") & \\\".logicx\")");
    }
}
