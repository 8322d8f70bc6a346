// What `corvane-harness serve --events-out` counts of the Accessibility calls (the session's total, by
// kind, by calling thread, the poller's loop passes), read again while serving goes on (SIGUSR1), and
// `--ax-call-delay-ms`, the cost per call that lets a served test feel the real host.

#include "Transport/HarnessServe.hpp"

#include <chrono>

namespace corvane::test {
namespace {

std::size_t sum(const json& counts) {
    std::size_t total = 0;
    for (const auto& [name, count] : counts.items()) total += count.get<std::size_t>();
    return total;
}

TEST(AXCallCountServe, TheCountsAddUpAndCanBeReadWhileServing) {
    testing::TempDirectory home;
    Serve serve(home.path(), {}, std::nullopt, privateServeRuntime(home.path()), false, true);
    ASSERT_TRUE(serve.settled());
    // The settled cache can be read a moment before its pass is counted: ask again until it is.
    int snapshot = 1;
    json before = serve.countsSnapshot(snapshot);
    while (before.is_object() && before.value("poll_passes", 0) < 1 && snapshot < 500)
        before = serve.countsSnapshot(++snapshot);
    ASSERT_TRUE(before.is_object());
    EXPECT_EQ(before["presses"], 0);
    EXPECT_GE(before["poll_passes"].get<int>(), 1) << "the first pass is counted";
    EXPECT_GT(before["ax_calls_by_thread"].value("corvane.poller", 0), 0) << before["ax_calls_by_thread"];

    auto played = serve.transport("play");
    ASSERT_TRUE(played);
    EXPECT_FALSE(played->isError) << played->text;
    const json during = serve.countsSnapshot(snapshot + 1);
    ASSERT_TRUE(during.is_object());
    EXPECT_GT(during["ax_calls"].get<std::size_t>(), before["ax_calls"].get<std::size_t>());
    EXPECT_GE(during["presses"].get<int>(), 1);

    serve.finish();
    const json after = serve.events();
    ASSERT_TRUE(after.is_object());
    const auto total = after["ax_calls"].get<std::size_t>();
    EXPECT_EQ(sum(after["ax_calls_by_kind"]), total);
    EXPECT_EQ(sum(after["ax_calls_by_thread"]), total);
    EXPECT_EQ(after["ax_calls_by_kind"]["performAction"], after["presses"]);
    EXPECT_EQ(after["actions"].size(), after["presses"].get<std::size_t>());
    EXPECT_GT(after["snapshot"].get<int>(), snapshot + 1);
}

// Every call of the request pays the delay on its own thread: the request takes at least its calls
// times the delay (the poller's calls wait on the poller's thread).
TEST(AXCallCountServe, ThePerCallDelayIsFeltByTheRequest) {
    testing::TempDirectory home;
    Serve serve(home.path(), {}, std::nullopt, privateServeRuntime(home.path()), false, true,
                {"--ax-call-delay-ms", "0.5"});
    ASSERT_TRUE(serve.settled());
    const json before = serve.countsSnapshot(1);
    const auto started = std::chrono::steady_clock::now();
    auto played = serve.transport("play");
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(played);
    const json after = serve.countsSnapshot(2);
    auto own = [](const json& counts) {
        return counts["ax_calls"].get<std::size_t>() - counts["ax_calls_by_thread"].value("corvane.poller", std::size_t{0});
    };
    const auto calls = own(after) - own(before);
    ASSERT_GT(calls, 0u);
    // Half the sum, in case another thread made some of those calls meanwhile.
    EXPECT_GE(std::chrono::duration<double>(elapsed).count(), 0.5 * static_cast<double>(calls) * 0.0005) << calls;
    serve.finish();
}

TEST(AXCallCountServe, AMalformedCallDelayIsAUsageError) {
    for (const std::string value : {"-1", "x", "2000", ""}) {
        SCOPED_TRACE(value);
        const std::string command = corvane::testing::harnessBinary() + " serve --ax-call-delay-ms '" + value +
                                    "' </dev/null >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 64);
    }
}

} // namespace
} // namespace corvane::test
