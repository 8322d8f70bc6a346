/*
 * Exercises the adapters that connect channels to the platform, with recording fakes in place of
 * the script interpreter and the event system. A script run passes from AppleScriptChannel through
 * the process runner to the interpreter, and its outcome comes back as a bounded output or a
 * timeout. A key press passes through postKeyEvent, which asks the event system for a source, then
 * for the events, and finally posts them to a process. The fakes let a test choose the outcome or
 * the step that fails and then inspect what got through.
 */
#include "Corvane/Channels/ChannelsLive.hpp"
#include "Corvane/Channels/ChannelsLog.hpp"

#include "Platform/Events/Events.hpp"
#include "Platform/Scripts/ScriptInterpreter.hpp"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Remembers the latest run only: a second run overwrites the arguments and the deadline. The last
// field of the outcome is the one that makes the runner report a timeout.
struct RecordingInterpreter : platform::ScriptInterpreter {
    std::vector<std::string> arguments;
    std::optional<std::chrono::milliseconds> deadline;
    platform::ScriptOutcome outcome{0, "hello\n", "", false};
    platform::ScriptOutcome run(std::span<const std::string> args, const std::optional<std::string>&,
                                std::optional<std::chrono::milliseconds> d) override {
        // The span merely views the caller's strings, so they are copied to remain valid after the
        // call returns.
        arguments.assign(args.begin(), args.end());
        deadline = d;
        return outcome;
    }
};

struct RecordingEvents : platform::EventSystem {
    bool sourceFails = false;
    // Zero-based index of the keyboard event whose creation fails; -1 never equals the counter,
    // which starts at 0.
    int failCreationAt = -1;
    int created = 0;
    std::vector<std::pair<std::int32_t, platform::KeyboardEvent>> posted;
    bool preflightPostEventAccess() override { return true; }
    bool requestPostEventAccess() override { return true; }
    std::expected<platform::EventSource, platform::EventError> createSource(platform::EventSourceState s) override {
        if (sourceFails) return std::unexpected(platform::EventError::sourceUnavailable);
        return platform::EventSource{1, s};
    }
    std::expected<platform::KeyboardEvent, platform::EventError> createKeyboardEvent(const platform::EventSource*,
                                                                                   std::uint16_t key, bool down) override {
        // The increment happens on failed attempts too, so the index counts requests, not events
        // handed out.
        if (created++ == failCreationAt) return std::unexpected(platform::EventError::eventUnavailable);
        return platform::KeyboardEvent{key, down, 0, u"", 1};
    }
    std::expected<platform::MouseEvent, platform::EventError> createMouseEvent(const platform::EventSource*,
                                                                             platform::MouseEventType, double, double,
                                                                             platform::MouseButton) override {
        return std::unexpected(platform::EventError::eventUnavailable);
    }
    void post(platform::EventTapLocation, const platform::Event&) override {}
    void postToPid(std::int32_t pid, const platform::Event& e) override {
        posted.emplace_back(pid, std::get<platform::KeyboardEvent>(e));
    }
};

} // namespace

TEST(ChannelsLive, OsascriptRunsGoToTheScriptInterpreter) {
    auto interpreter = std::make_shared<RecordingInterpreter>();
    auto runner = ChannelsLive::processRunner(interpreter);
    auto r = AppleScriptChannel::runOsascript(runner, "tell application id \"x\"\n    return 1\nend tell", 5.0);
    EXPECT_TRUE(r.isSuccess());
    // The trailing newline of the interpreter's "hello\n" is gone before the text is wrapped as
    // JSON.
    EXPECT_EQ(r.text, "{\"result\":\"hello\"}");
    // The script is cut at its newlines, and each line becomes its own -e argument without its
    // indentation, so "    return 1" arrives as "return 1".
    EXPECT_EQ(interpreter->arguments, (std::vector<std::string>{"-e", "tell application id \"x\"", "-e", "return 1", "-e", "end tell"}));
    // The timeout is given in seconds and handed on in milliseconds: 5.0 becomes 5000.
    EXPECT_EQ(interpreter->deadline, std::chrono::milliseconds(5000));

    interpreter->outcome = {0, std::string(200'000, 'a'), "", false};
    // The output is 200,000 bytes against a limit of 131,072, so the result holds exactly the
    // limit and carries the truncation flag.
    auto capped = runner("/usr/bin/osascript", {"-e", "x"}, 131072, 5.0);
    auto& out = std::get<BoundedProcessRunner::Output>(capped);
    EXPECT_EQ(out.stdout.size(), 131072u);
    EXPECT_TRUE(out.stdoutTruncated);

    interpreter->outcome = {0, "", "", true};
    // The timeout flag decides the result even though the exit status is 0.
    EXPECT_TRUE(std::holds_alternative<BoundedProcessRunner::TimedOut>(runner("/usr/bin/osascript", {}, 10, 1.0)));
    // Other executables still run as real processes.
    EXPECT_TRUE(std::holds_alternative<BoundedProcessRunner::SpawnFailed>(runner("/nonexistent/tool", {}, 10, 1.0)));
}

TEST(ChannelsLive, KeyPosterCreatesEverythingBeforePosting) {
    std::vector<std::string> errors;
    // Collects error lines alone; the sink stays in place for all four posting attempts of this
    // test.
    ScopedChannelLogSink sink([&](ChannelLogLevel l, std::string_view, std::string_view m) {
        if (l == ChannelLogLevel::error) errors.emplace_back(m);
    });
    RecordingEvents events;
    EXPECT_TRUE(ChannelsLive::postKeyEvent(events, 6, 0x120000, 77));
    // Three events come out: key down with the flags, key up, and a last one whose flags are zero,
    // so no modifier is left set.
    ASSERT_EQ(events.posted.size(), 3u);
    EXPECT_EQ(events.posted[0].second.flags, 0x120000u);
    EXPECT_TRUE(events.posted[0].second.keyDown);
    EXPECT_FALSE(events.posted[1].second.keyDown);
    EXPECT_EQ(events.posted[2].second.flags, 0u);
    EXPECT_EQ(events.posted[2].first, 77);

    RecordingEvents failing;
    // Index 2 is the third creation. The first two events already exist by then, yet none may be
    // posted, because a key down without its key up would leave the key held.
    failing.failCreationAt = 2;
    EXPECT_FALSE(ChannelsLive::postKeyEvent(failing, 6, 0x120000, 77));
    EXPECT_TRUE(failing.posted.empty());
    RecordingEvents noSource;
    noSource.sourceFails = true;
    EXPECT_FALSE(ChannelsLive::postKeyEvent(noSource, 76, 0x200000, 77));
    // Exactly one line per failed attempt, in call order; the successful post before them logged
    // no error.
    EXPECT_EQ(errors, (std::vector<std::string>{"Failed to create CGEvent for keyCode 6", "Failed to create CGEventSource"}));
    RecordingEvents keypad;
    EXPECT_TRUE(ChannelsLive::postKeyEvent(keypad, 76, 0x200000, 77));
    // With this key and these flags there is no third, flag-clearing event, just down and up.
    EXPECT_EQ(keypad.posted.size(), 2u);
}
