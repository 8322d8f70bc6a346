/*
 * Runs small real programs through BoundedProcessRunner and checks how each run ends: completed,
 * timed out or failed to spawn. The tests cover the output caps, UTF-8 repair, argument passing,
 * the child's environment and the steps taken at the deadline. Most go through shell() to script a
 * child and completed() to unpack the result, while the signal tests also capture the log, because
 * the signals sent are visible there. Several tests measure elapsed time, so their limits leave
 * room for a slow machine.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "Corvane/Core/Host/BoundedProcessRunner.hpp"
#include "../Tracing/LogCapture.hpp"

namespace corvane {
namespace {

namespace BPR = BoundedProcessRunner;

// Uses EXPECT because ASSERT cannot return from a function with a result. On another outcome the
// failure is recorded with the variant index, and an empty Output lets the test go on without a
// bad access.
BPR::Output completed(const BPR::Result& result) {
    const auto* output = std::get_if<BPR::Output>(&result);
    EXPECT_NE(output, nullptr) << "result was not completed (index " << result.index() << ")";
    return output ? *output : BPR::Output{};
}

BPR::Result shell(const std::string& script, std::int64_t cap = 4096, double timeout = 5.0) {
    return BPR::run("/bin/sh", {"-c", script}, cap, timeout);
}

TEST(BoundedProcessRunner, OutputCapKeepsPrefixAndFlagsEachStream) {
    struct Case {
        std::string script;
        std::int64_t cap;
        std::string out;
        bool outTruncated;
        std::string err;
        bool errTruncated;
    };
    // A zero or negative cap keeps nothing but still flags the byte that was dropped. Output of
    // exactly the cap, 5 of 5 bytes, is not truncated; a sixth byte is. The last case shows that
    // the cap applies to each stream separately: stderr is cut to 1234 while ok on stdout stays
    // whole.
    for (const auto& c : std::vector<Case>{
             {"printf x", 0, "", true, "", false},
             {"printf x", -3, "", true, "", false},
             {"printf abcde", 5, "abcde", false, "", false},
             {"printf abcdef", 5, "abcde", true, "", false},
             {"printf 12345678 >&2; printf ok", 4, "ok", false, "1234", true},
         }) {
        auto output = completed(shell(c.script, c.cap));
        EXPECT_EQ(output.stdout, c.out) << c.script;
        EXPECT_EQ(output.stdoutTruncated, c.outTruncated) << c.script;
        EXPECT_EQ(output.stderr, c.err) << c.script;
        EXPECT_EQ(output.stderrTruncated, c.errTruncated) << c.script;
        EXPECT_EQ(output.exitCode, 0);
    }
}

TEST(BoundedProcessRunner, ChattyChildIsDrainedRatherThanStalled) {
    // Far more than a pipe holds: the child must not block on a full pipe.
    auto output = completed(shell("head -c 4000000 /dev/zero; head -c 3000000 /dev/zero >&2", 16, 10.0));
    // The second head starts after the first has ended, so a flagged stderr also proves that the
    // child got past its 4,000,000 bytes of stdout.
    EXPECT_EQ(output.stdout.size(), 16u);
    EXPECT_TRUE(output.stdoutTruncated);
    EXPECT_TRUE(output.stderrTruncated);
}

TEST(BoundedProcessRunner, ExitStatusInvalidUTF8AndEmptyStandardInput) {
    EXPECT_EQ(completed(shell("exit 3")).exitCode, 3);
    // Octal 377 can't occur in UTF-8, and 342 202 is a three-byte sequence cut short; each becomes
    // one U+FFFD. The expected literal is split before b, which would otherwise be read as another
    // hex digit of the escape.
    EXPECT_EQ(completed(shell("printf 'a\\377b\\342\\202'")).stdout, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    auto start = std::chrono::steady_clock::now();
    // Without arguments cat copies standard input until it ends, so a quick, empty result shows
    // that the child found end of file at once.
    auto cat = completed(BPR::run("/bin/cat", {}, 100, 5.0));
    EXPECT_EQ(cat.stdout, "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(BoundedProcessRunner, ArgumentsReachTheChildVerbatimWithoutAShell) {
    // The first argument is printf's format and the rest fill its three fields. A shell would run
    // the substitution, strip the quotes, join the double space and expand the star.
    const std::vector<std::string> args = {"%s|%s|%s", "$(id -u); echo pwned", "a b  'c'", "*"};
    auto output = completed(BPR::run("/usr/bin/printf", args, 4096, 5.0));
    EXPECT_EQ(output.stdout, "$(id -u); echo pwned|a b  'c'|*");
}

TEST(BoundedProcessRunner, SpawnFailureAnswersAtOnce) {
    auto start = std::chrono::steady_clock::now();
    // The 30 s timeout is far above the 1 s limit below, so waiting for the deadline would fail
    // the test.
    auto result = BPR::run("/nonexistent/corvane-tool", {"x"}, 100, 30.0);
    ASSERT_TRUE(std::holds_alternative<BPR::SpawnFailed>(result));
    EXPECT_NE(std::get<BPR::SpawnFailed>(result).description.find("/nonexistent/corvane-tool"), std::string::npos);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // A bare name is not searched in PATH.
    EXPECT_TRUE(std::holds_alternative<BPR::SpawnFailed>(BPR::run("sh", {"-c", "true"}, 100, 5.0)));
}

TEST(BoundedProcessRunner, SecretVariablesNeverReachTheChild) {
    ::setenv("CORVANE_QUALIFICATION_SIGNING_KEY", "c2VjcmV0", 1);
    ::setenv("CORVANE_TEST_VISIBLE", "yes", 1);
    // env prints the environment it was given, so the variables must be set before this call. The
    // large cap keeps truncation from passing for a missing name.
    auto output = completed(BPR::run("/usr/bin/env", {}, 1 << 20, 5.0));
    ::unsetenv("CORVANE_QUALIFICATION_SIGNING_KEY");
    ::unsetenv("CORVANE_TEST_VISIBLE");
    EXPECT_EQ(output.stdout.find("CORVANE_QUALIFICATION_SIGNING_KEY"), std::string::npos);
    EXPECT_NE(output.stdout.find("CORVANE_TEST_VISIBLE=yes"), std::string::npos);
    EXPECT_TRUE(BPR::isSecretEnvironmentName("CORVANE_QUALIFICATION_SIGNING_KEY"));
    EXPECT_FALSE(BPR::isSecretEnvironmentName("CORVANE_QUALIFICATION_TRUSTED_PUBLIC_KEY"));
    EXPECT_FALSE(BPR::isSecretEnvironmentName("PATH"));
}

TEST(BoundedProcessRunner, DeadlineSendsSIGTERMToAnObedientChild) {
    testing::LogCapture log;
    const double timeout = 0.3;
    auto start = std::chrono::steady_clock::now();
    auto result = BPR::run("/bin/sleep", {"10"}, 100, timeout);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(std::holds_alternative<BPR::TimedOut>(result));
    // The run may not end before its deadline, and has to end within 0.3 + 0.7 = 1.0 s, long
    // before sleep would finish by itself.
    EXPECT_GE(elapsed, timeout);
    EXPECT_LT(elapsed, timeout + 0.7);
    auto lines = log.lines();
    // A single line means that SIGTERM was enough and no escalation followed.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("WARN process: '/bin/sleep' exceeded 0.3s timeout (pid ")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("); sending SIGTERM")) << lines[0];
}

// An ignored signal stays ignored across exec, and exec keeps the pid, so the direct child is a
// sleep that SIGTERM can't end.
TEST(BoundedProcessRunner, ChildIgnoringSIGTERMIsKilledWithinTheGrace) {
    testing::LogCapture log;
    const double timeout = 0.3;
    auto start = std::chrono::steady_clock::now();
    // The shell is the child program under test here: it ignores SIGTERM and becomes sleep.
    auto result = shell("trap '' TERM; exec /bin/sleep 10", 100, timeout);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(std::holds_alternative<BPR::TimedOut>(result));
    EXPECT_LT(elapsed, timeout + 0.7 + 0.2); // 0.2 s of slack for a loaded machine
    auto lines = log.lines();
    // The SIGTERM warning comes first and the escalation second. ASSERT guards the indexing of
    // lines[1].
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].starts_with("ERROR process: '/bin/sh' (pid ")) << lines[1];
    EXPECT_TRUE(lines[1].ends_with(") ignored SIGTERM after 0.2s; escalating to SIGKILL")) << lines[1];
}

TEST(BoundedProcessRunner, DescendantHoldingThePipeEndsInTimeOutWithoutSignals) {
    testing::LogCapture log;
    // The shell exits at once, but the background sleep inherits its output pipes and holds them
    // open for about 1 s, past the 0.2 s deadline. The empty log shows that no signal was reported
    // for a child that had already exited.
    auto result = shell("/bin/sleep 1 & exit 0", 100, 0.2);
    EXPECT_TRUE(std::holds_alternative<BPR::TimedOut>(result));
    EXPECT_TRUE(log.lines().empty());
}

TEST(BoundedProcessRunner, DeadlineTextIsShortestDecimal) {
    // A whole number keeps its .0, and 0.1 is not spelled out to the digits of its binary value.
    EXPECT_EQ(BPR::shortestDecimal(5.0), "5.0");
    EXPECT_EQ(BPR::shortestDecimal(0.1), "0.1");
    EXPECT_EQ(BPR::shortestDecimal(1.25), "1.25");
}

} // namespace
} // namespace corvane

namespace corvane {
namespace {

TEST(BoundedProcessRunner, CappedOutputDecodesAndFlagsLikeARun) {
    // Seven bytes are cut to abcd, and the invalid fifth byte of warn lies beyond the cap, so no
    // replacement character appears. In the second case nothing is cut, and the invalid byte
    // becomes U+FFFD.
    EXPECT_EQ(BoundedProcessRunner::cappedOutput(0, "abcdef\n", "warn\xff", 4),
              (BoundedProcessRunner::Output{0, "abcd", "warn", true, true}));
    EXPECT_EQ(BoundedProcessRunner::cappedOutput(3, "", "\xff", 10),
              (BoundedProcessRunner::Output{3, "", "\xEF\xBF\xBD", false, false}));
}

} // namespace
} // namespace corvane
