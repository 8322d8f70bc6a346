// The child server session against scripted children: the launch checks, the reader's framing and
// routing, waits and their deadlines, the standard error tail, and shutdown's escalation.

#include "FakeQualificationChild.hpp"

#include "Corvane/Qualification/Transport/QualificationTransport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <pthread.h>

namespace corvane::test {
namespace {

using json = nlohmann::json;
using Session = QualificationSubprocessSession;
using Direction = QualificationWireFrame::Direction;

// Turns seconds into the absolute deadline awaitResponse takes. The clock is read at the call, so
// call it in the wait's own argument list; a deadline made earlier has already lost time.
Session::Clock::time_point in(double seconds) {
    return Session::Clock::now() + std::chrono::duration_cast<Session::Clock::duration>(std::chrono::duration<double>(seconds));
}

// Holds each frame's number to its index, so numbering starts at 0 and skips nothing. An empty
// transcript passes, so the caller compares the frames as well.
void expectGapFreeSequences(const std::vector<QualificationWireFrame>& frames) {
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].sequence, std::int64_t(i));
}

// The script's first act is to create a file named started, which tells whether any of it ran.
// Every case also shuts the session down, launched or not, and a refused launch reports the same
// outcome as a clean exit.
TEST(QualificationSession, LaunchIsRefusedBeforeAnythingStarts) {
    struct Case {
        const char* name;
        std::function<std::optional<std::string>(FakeQualificationChild&)> prepare; // the expected digest
        std::string expected; // after "qualification_transport_launch_failed:"; empty: launched
    };
    const std::string marker = "touch started\nwhile read line; do :; done";
    const Case cases[] = {
        {"digest in upper case",
         [](FakeQualificationChild& child) -> std::optional<std::string> {
             auto digest = child.digest();
             for (auto& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return digest;
         },
         "qualification executable changed"},
        {"file changed after its digest was taken",
         [&](FakeQualificationChild& child) -> std::optional<std::string> {
             // The digest is taken first. The added line is a shell comment, so the script would
             // behave as before and only its bytes give the change away.
             auto digest = child.digest();
             child.rewrite(marker + "\n# changed");
             return digest;
         },
         "qualification executable changed"},
        {"not executable",
         [](FakeQualificationChild& child) -> std::optional<std::string> {
             std::filesystem::permissions(child.script(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                          std::filesystem::perm_options::replace);
             return std::nullopt;
         },
         "not executable: "},
        {"matching digest", [](FakeQualificationChild& child) -> std::optional<std::string> { return child.digest(); }, ""},
        {"no digest asked for", [](FakeQualificationChild&) -> std::optional<std::string> { return std::nullopt; }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeQualificationChild child(marker);
        auto digest = c.prepare(child);
        Session session(child.request(digest), 5, 1);
        auto launched = session.launch();
        // Shutting down first settles a race: the script creates started before it waits for the
        // end of its input, so once the child has exited the file is there to be found.
        auto outcome = session.shutdown();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(*outcome, (Session::ShutdownOutcome{0, false}));
        EXPECT_TRUE(session.framesTranscript().empty());
        if (c.expected.empty()) {
            EXPECT_TRUE(launched) << launched.error().description();
            EXPECT_TRUE(std::filesystem::exists(child.folder() / "started"));
            continue;
        }
        ASSERT_FALSE(launched);
        std::string expected = "qualification_transport_launch_failed:" + c.expected;
        if (c.expected == "not executable: ") expected += child.script().string();
        EXPECT_EQ(launched.error().description(), expected);
        EXPECT_FALSE(std::filesystem::exists(child.folder() / "started"));
    }
}

TEST(QualificationSession, ChildGetsOnlyTheRequestEnvironmentWithTheQualificationFlags) {
    // Prints six fields divided by bars, then the signal mask. exec keeps the mask the shell was
    // given, and /proc/self then describes grep, so the line shows what launch passed on.
    FakeQualificationChild child("printf '%s|%s|%s|%s|%s|%s\\n' \"$CORVANE_ADR002_TARGET_REF\" \"$CORVANE_ADR003_STRICT_PARAMS\" "
                                 "\"$CORVANE_ADR005_OPERATION_TRACE\" \"$KEEP\" \"$HOME\" \"$(pwd)\" >&2\n"
                                 "exec grep SigBlk /proc/self/status >&2");
    auto request = child.request();
    // The target reference must be dropped, the trace flag forced from 0 to 1, and KEEP passed
    // through. The strict parameters flag is not set here and must still arrive as 1.
    request.environment["CORVANE_ADR002_TARGET_REF"] = "trk_from_the_runner";
    request.environment["CORVANE_ADR005_OPERATION_TRACE"] = "0";
    request.environment["KEEP"] = "kept";
    Session session(request, 5, 1);
    // A signal the launching thread blocks is not blocked in the child.
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    auto launched = session.launch();
    // Restored before the assertion, which would leave the test at once and keep SIGUSR1 blocked
    // in this thread.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ASSERT_TRUE(launched);
    auto outcome = session.shutdown();
    ASSERT_TRUE(outcome);
    const auto folder = std::filesystem::canonical(child.folder()).string();
    EXPECT_EQ(session.stderrText(), "|1|1|kept||" + folder + "\nSigBlk:\t0000000000000000\n");
}

TEST(QualificationSession, ReaderFilesResponsesUnderTheirIntegerId) {
    // Only the last line may answer id 3. The text "3" is no integer id, the notification has no
    // id, and the empty line is no frame; 3.7 is cut to 3.
    FakeQualificationChild child("printf '%s\\n' '{\"jsonrpc\":\"2.0\",\"id\":\"3\",\"result\":\"text id\"}' "
                                 "'{\"jsonrpc\":\"2.0\",\"method\":\"notifications/message\"}' '' "
                                 "'{\"jsonrpc\":\"2.0\",\"id\":3.7,\"result\":\"fraction\"}'\nwhile read line; do :; done");
    Session session(child.request(), 5, 1);
    ASSERT_TRUE(session.launch());
    auto answer = session.awaitResponse(3, "three", in(10));
    ASSERT_TRUE(answer) << answer.error().description();
    EXPECT_EQ(*answer, R"({"jsonrpc":"2.0","id":3.7,"result":"fraction"})");
    // Nothing the child sent by itself reaches the transcript.
    EXPECT_TRUE(session.framesTranscript().empty());
    ASSERT_TRUE(session.shutdown());
}

// A waiter that gave up leaves its id behind for good: the late answer is neither recorded nor
// handed to a later request, and the id cannot be written again.
TEST(QualificationSession, LateAnswerNeverSatisfiesALaterRequest) {
    // The reads pace the script: the second holds the late answer back until go arrives, the third
    // holds the fresh one until the next request. One process prints both, so the late answer
    // comes first.
    FakeQualificationChild child("read request\nread go\n"
                                 "printf '%s\\n' '{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{\"content\":[{\"type\":\"text\",\"text\":\"late\"}]}}'\n"
                                 "read request\n"
                                 "printf '%s\\n' '{\"jsonrpc\":\"2.0\",\"id\":3,\"result\":{\"content\":[{\"type\":\"text\",\"text\":\"fresh\"}]}}'\n"
                                 "while read line; do :; done");
    Session session(child.request(), 5, 1);
    ASSERT_TRUE(session.launch());
    QualificationTransport transport;
    // The child cannot answer before it reads the second line.
    auto slow = transport.callTool(2, "logic_system", "health", json::object(), "slow", 0.05, session);
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error().description(), "qualification_transport_timeout:slow");
    ASSERT_TRUE(session.writeFrame(json{{"jsonrpc", "2.0"}, {"method", "go"}}, Direction::notification, "go"));
    auto fresh = transport.callTool(3, "logic_system", "health", json::object(), "fresh", 10, session);
    ASSERT_TRUE(fresh) << fresh.error().description();
    EXPECT_EQ(QualificationTransport::textContent("fresh", fresh->content).value_or(""), "fresh");
    // The late answer arrived before the fresh one, on the same pipe, and was dropped.
    auto reused = session.writeFrame(json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/call"}}, Direction::request, "again");
    ASSERT_FALSE(reused);
    EXPECT_EQ(reused.error().description(), "qualification_transport_protocol_violation:request id reused");
    // The child is still running, so an id with nothing stored ends in a timeout and not in a
    // closed pipe.
    auto stored = session.awaitResponse(2, "again", in(0.05));
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().description(), "qualification_transport_timeout:again");

    ASSERT_TRUE(session.shutdown());
    auto frames = session.framesTranscript();
    // The refused write took no number: the four recorded frames carry 0 to 3.
    expectGapFreeSequences(frames);
    std::vector<std::pair<Direction, std::string>> seen;
    for (const auto& frame : frames) seen.emplace_back(frame.direction, frame.operationID);
    EXPECT_EQ(seen, (std::vector<std::pair<Direction, std::string>>{
                        {Direction::request, "slow"}, {Direction::notification, "go"}, {Direction::request, "fresh"}, {Direction::response, "fresh"}}));
    EXPECT_EQ(frames[0].payload,
              R"({"id":2,"jsonrpc":"2.0","method":"tools\/call","params":{"arguments":{"command":"health","params":{}},"name":"logic_system"}})");
}

TEST(QualificationSession, FramesAreSplitAtNewlinesWithABoundOnWhatWaits) {
    QualificationFrameSplitter splitter;
    std::vector<std::string> frames;
    // The first chunk ends inside the second frame, so the splitter must keep {"b" until the next
    // feed. The empty line between the two newlines yields no frame.
    ASSERT_TRUE(splitter.feed("{\"a\":1}\n\n{\"b\"", frames));
    ASSERT_TRUE(splitter.feed(":2}\r\n", frames));
    EXPECT_EQ(frames, (std::vector<std::string>{"{\"a\":1}", "{\"b\":2}\r"}));

    frames.clear();
    QualificationFrameSplitter limit;
    // The limit counts bytes still waiting for a newline, summed over feeds: limit minus 1 and
    // then 1 more are accepted, and the byte after that is refused.
    ASSERT_TRUE(limit.feed(std::string(QualificationFrameSplitter::maxPendingBytes - 1, 'a'), frames));
    ASSERT_TRUE(limit.feed("a", frames)); // exactly the limit waits for its newline
    auto over = limit.feed("a", frames);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().description(), "qualification_transport_malformed_frame:frame exceeds size limit");
    EXPECT_TRUE(frames.empty());
}

TEST(QualificationSession, StandardErrorKeepsItsLastBytes) {
    // Writes 4464 + 65536 = 70000 bytes, so keeping the last 65536 drops exactly the a's. The
    // script reads its input only after both writes, so closing that input cannot end it before
    // everything is written.
    FakeQualificationChild child("head -c 4464 /dev/zero | tr '\\000' a >&2\nhead -c 65536 /dev/zero | tr '\\000' b >&2\n"
                                 "while read line; do :; done");
    Session session(child.request(), 5, 1);
    ASSERT_TRUE(session.launch());
    ASSERT_TRUE(session.shutdown());
    EXPECT_EQ(session.stderrText(), std::string(65536, 'b'));
}

TEST(QualificationSession, ShutdownEscalatesOnlyAsFarAsTheChildNeeds) {
    struct Case {
        const char* name;
        std::string body;
        // The exit status and false for a child that ended by itself, or the signal number and
        // true for one that was killed.
        Session::ShutdownOutcome outcome;
        std::string stdoutEnd; // what a waiter sees once the reader ended
    };
    const std::string answer = R"({"jsonrpc":"2.0","id":2,"result":{}})";
    // exec puts sleep in the shell's place, so signals reach sleep itself, which does not read its
    // input. An ignored signal stays ignored across exec, so after the trap only SIGKILL is left.
    // In the last case the shell exits with 0, but the background sleep still holds the output
    // pipes; the reader gets no end of file and has to be stopped.
    const Case cases[] = {
        {"exits 2 after answering", "printf '%s\\n' '" + answer + "'\nwhile read line; do :; done\nexit 2", {2, false},
         "qualification_transport_closed_pipe:after"},
        {"ignores the end of its input, honours SIGTERM", "exec sleep 30", {SIGTERM, true}, "qualification_transport_closed_pipe:after"},
        {"ignores SIGTERM too", "trap '' TERM\nexec sleep 30", {SIGKILL, true}, "qualification_transport_closed_pipe:after"},
        {"leaves a grandchild holding its output", "sleep 5 &\nwhile read line; do :; done", {0, false},
         "qualification_transport_malformed_frame:read on fd "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeQualificationChild child(c.body);
        Session session(child.request(), 5, 1);
        ASSERT_TRUE(session.launch());
        auto outcome = session.shutdown();
        ASSERT_TRUE(outcome) << outcome.error().description();
        EXPECT_EQ(*outcome, c.outcome);
        // A second shutdown answers the first outcome without touching the child.
        EXPECT_EQ(session.shutdown(), outcome);
        // Id 99 was never asked for. Once the reader has ended, a waiter gets the reason it ended
        // instead of a timeout.
        auto after = session.awaitResponse(99, "after", in(0.05));
        ASSERT_FALSE(after);
        EXPECT_TRUE(after.error().description().starts_with(c.stdoutEnd)) << after.error().description();
        // The message contains a descriptor number that can vary, so it is checked by its
        // beginning and end. The grandchild holds standard error as well, so that text carries a
        // note of its own.
        if (c.stdoutEnd.find("read on fd") != std::string::npos) {
            EXPECT_TRUE(after.error().description().ends_with(" stopped at shutdown before end of file"));
            EXPECT_NE(session.stderrText().find("[qualification-transport] stderr capture ended early: "), std::string::npos);
        }
    }
}

TEST(QualificationSession, RecordedPayloadsAreUTF8) {
    FakeQualificationChild child("while read line; do :; done");
    Session session(child.request(), 5, 1);
    // No child is launched: recording needs only the session. The text is eight bytes long, and
    // its fourth, 0xFF, can never occur in UTF-8.
    session.recordFrame(Direction::response, "bytes", std::string("ok \xff end", 8));
    ASSERT_EQ(session.framesTranscript().size(), 1u);
    EXPECT_EQ(session.framesTranscript()[0].payload, "ok \xEF\xBF\xBD end");
}

} // namespace
} // namespace corvane::test
