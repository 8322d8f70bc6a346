// `corvane-harness serve --delay-press KEY=SECONDS`: the press of that one control answers, and takes
// effect, only after its seconds, while every other call answers at once.

#include "Transport/HarnessServe.hpp"

#include <chrono>

namespace corvane::test {
namespace {

TEST(DelayedPressServe, OnlyTheDelayedControlWaits) {
    testing::TempDirectory home;
    Serve serve(home.path(), {}, std::nullopt, {}, false, false, {"--delay-press", "controlbar/play=3"});
    ASSERT_TRUE(serve.initialized());
    const auto started = std::chrono::steady_clock::now();
    const int play = serve.startCall("logic_transport", "play", json::object());
    // Meanwhile another call answers.
    auto help = serve.call("logic_system", "help", {{"category", "transport"}});
    ASSERT_TRUE(help);
    EXPECT_FALSE(serve.hasAnswered(play));
    auto played = serve.answerTo(play);
    ASSERT_TRUE(played);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(3000));
    EXPECT_EQ(played->body["state"], "A") << played->text;
    auto state = serve.finish();
    EXPECT_EQ(state["transport"]["playing"], true);
}

TEST(DelayedPressServe, AMalformedDelayIsAUsageError) {
    for (const std::string spec : {"controlbar/play", "controlbar/play=0", "=2", "controlbar/play=x"}) {
        SCOPED_TRACE(spec);
        const std::string command = corvane::testing::harnessBinary() + " serve --delay-press '" + spec +
                                    "' </dev/null >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 64);
    }
}

} // namespace
} // namespace corvane::test
