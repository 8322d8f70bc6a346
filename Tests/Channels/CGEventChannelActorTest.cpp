// The key-event channel holds no lock while it calls out: while an operation waits in the frontmost
// gate, posts its key or polls for the Go To Position dialog, a health check from another caller (or
// from the call-out itself) answers at once instead of waiting seconds behind it.

#include "Corvane/Channels/CGEventChannel.hpp"
#include "Corvane/Channels/ChannelsLog.hpp"

#include "Support/BoundedCall.hpp"

#include <gtest/gtest.h>

#include <memory>

using namespace corvane;
using corvane::testing::BoundedCall;

namespace {

constexpr CGEventChannel::PID kLogic = 4242;

// A desktop where Logic Pro owns the keyboard and every key posts; `during` runs at the call-out
// the case names, on the channel's calling thread.
struct Case {
    const char* callOut;
    const char* operation;
    ChannelParams params;
};

CGEventChannel::Runtime runtime(const std::string& callOut, const std::function<void()>& during) {
    CGEventChannel::Runtime r;
    r.isLogicProRunning = [] { return true; };
    r.logicProPID = [] { return std::optional(kLogic); };
    r.canPostEvents = [] { return true; };
    r.isLogicFrontmost = [] { return true; };
    r.activateLogic = [] { return true; };
    r.sleepMicros = [callOut, during](std::uint32_t) {
        if (callOut == "sleep") during();
    };
    r.postKeyEvent = [callOut, during](std::uint16_t, std::uint64_t, CGEventChannel::PID) {
        if (callOut == "post") during();
        return true;
    };
    r.currentInputSource = [] { return std::optional(CGEventChannel::InputSourceReading{"com.apple.keylayout.US", true}); };
    r.asciiCapableLayoutID = [] { return std::optional<std::string>("com.apple.keylayout.US"); };
    r.selectInputSource = [](const std::string&) { return true; };
    r.layoutLetter = [](const std::string&, std::uint16_t) { return std::optional<std::string>(); };
    r.layoutIsEnabled = [](const std::string&) { return true; };
    // The dialog never shows: the opener's poll runs its whole course, sleeping between reads.
    r.onScreenWindowList = [callOut, during] {
        if (callOut == "poll") during();
        return std::optional(WindowList{});
    };
    r.focusedApplicationPID = [] { return std::optional(kLogic); };
    r.goToPositionDialogTitles = [] { return std::vector<std::string>{"Go To Position"}; };
    return r;
}

} // namespace

TEST(CGEventChannelActor, AHealthCheckDoesNotWaitBehindACallOut) {
    ScopedChannelLogSink quiet([](ChannelLogLevel, std::string_view, std::string_view) {});
    const std::vector<Case> cases{
        {"sleep", "transport.play", {}},
        {"post", "transport.play", {}},
        {"poll", "transport.goto_position", {{"position", "3.1.1.1"}}},
    };
    for (const auto& c : cases) {
        std::unique_ptr<CGEventChannel> channel;
        std::vector<BoundedCall> calls;
        int callOuts = 0, blocked = 0;
        auto during = [&] {
            ++callOuts;
            if (blocked > 0) return; // one wait is proof enough
            auto& call = calls.emplace_back([&channel] {
                auto health = channel->healthCheck();
                EXPECT_TRUE(health.available) << health.detail;
            });
            if (!call.finishedWithin()) ++blocked;
        };
        channel = std::make_unique<CGEventChannel>(runtime(c.callOut, during));
        (void)channel->execute(c.operation, c.params);
        EXPECT_GT(callOuts, 0) << c.callOut;
        EXPECT_EQ(blocked, 0) << "a health check waited behind the channel's " << c.callOut;
        calls.clear(); // joined while the channel still stands
    }
}
