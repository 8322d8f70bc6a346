/*
 * Exercises how the router starts, defers, stops and restarts its channels, using fakes that count
 * and record what is asked of them. startAll(true) leaves the MCU channel waiting, and
 * ensureMCUStarted starts it later, with concurrent callers sharing one attempt. An empty answer
 * from ensureMCUStarted means there is no error, and any text is the reason for a refusal or
 * failure. The threaded tests hold a start open with a promise, wait until the other thread has
 * reached a known point, and only then release it.
 */
#include "FakeChannel.hpp"

#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Channels/ChannelsLog.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

using namespace corvane;
using corvane::testing::FakeChannel;

namespace {

struct LifecycleFixture : ::testing::Test {
    ChannelRouter router;
    std::map<ChannelID, std::shared_ptr<FakeChannel>> fakes;
    std::vector<std::string> journal;
    std::vector<std::pair<ChannelLogLevel, std::string>> logs;
    // The sink can be called from the starter and stopper threads at once, so each append to logs
    // takes this lock.
    std::mutex logMutex;
    ScopedChannelLogSink sink{[this](ChannelLogLevel l, std::string_view, std::string_view m) {
        std::lock_guard lock(logMutex);
        logs.emplace_back(l, std::string(m));
    }};

    // All fakes write to one journal, so it shows the order of starts across channels and not just
    // within one. MCU is registered first, which makes its absence from the journal after a
    // deferred start meaningful.
    void registerAll() {
        for (ChannelID id : {ChannelID::mcu, ChannelID::midiKeyCommands, ChannelID::scripter, ChannelID::coreMIDI,
                             ChannelID::accessibility, ChannelID::cgEvent, ChannelID::appleScript}) {
            auto f = std::make_shared<FakeChannel>(id);
            f->journal = &journal;
            fakes[id] = f;
            router.registerChannel(f);
        }
    }
};

// Waits a bounded (real) time: a failure goes on to the release below instead of hanging the test.
bool waitUntil(const std::function<bool()>& condition) {
    // A steady clock keeps the limit at ten seconds even if the system time is changed meanwhile.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace

TEST_F(LifecycleFixture, StartAllDefersMCUAndReportsByRawText) {
    registerAll();
    fakes[ChannelID::cgEvent]->startFailure = "no events";
    fakes[ChannelID::scripter]->startFailure = "no port";
    auto report = router.startAll(true);
    // Both failing channels appear here and AppleScript still starts after them, so one failed
    // start does not end the sequence.
    EXPECT_EQ(journal, (std::vector<std::string>{"MIDIKeyCommands.start", "Scripter.start", "CoreMIDI.start",
                                                 "Accessibility.start", "CGEvent.start", "AppleScript.start"}));
    // Sorted by the channels' text names, not by start order: Accessibility comes first here
    // although it was started fourth.
    EXPECT_EQ(report.started, (std::vector<ChannelID>{ChannelID::accessibility, ChannelID::appleScript,
                                                      ChannelID::coreMIDI, ChannelID::midiKeyCommands}));
    // A failed start is sorted by channel: CGEvent counts as a failure, while Scripter only leaves
    // the router degraded.
    EXPECT_EQ(report.failures, (std::map<ChannelID, std::string>{{ChannelID::cgEvent, "no events"}}));
    EXPECT_EQ(report.degraded, (std::map<ChannelID, std::string>{{ChannelID::scripter, "no port"}}));
    EXPECT_TRUE(router.mcuState().deferred);
    bool warned = false;
    for (auto& [level, line] : logs)
        if (level == ChannelLogLevel::warn && line == "Channel CGEvent failed to start: no events") warned = true;
    EXPECT_TRUE(warned);

    auto health = router.healthAll();
    // The router answers for a deferred MCU itself, so reading health does not touch the channel.
    // MCU still has its entry, which makes seven.
    EXPECT_EQ(fakes[ChannelID::mcu]->healthChecks, 0);
    EXPECT_FALSE(health[ChannelID::mcu].available);
    EXPECT_EQ(health[ChannelID::mcu].detail, "MCU is deferred until an MCU write or consented setup");
    EXPECT_EQ(health.size(), 7u);
}

TEST_F(LifecycleFixture, StartAllWithoutDeferralStartsMCUOutsideRequests) {
    registerAll();
    auto report = router.startAll(false);
    EXPECT_EQ(fakes[ChannelID::mcu]->starts, 1);
    EXPECT_NE(std::find(report.started.begin(), report.started.end(), ChannelID::mcu), report.started.end());
    EXPECT_TRUE(router.mcuState().started);
    bool logged = false;
    for (auto& [level, line] : logs) logged |= line == "Channel MCU started";
    EXPECT_TRUE(logged);
}

TEST_F(LifecycleFixture, RegisteringTwiceKeepsFirstPlaceAndSecondObject) {
    auto first = std::make_shared<FakeChannel>(ChannelID::cgEvent);
    auto other = std::make_shared<FakeChannel>(ChannelID::appleScript);
    auto second = std::make_shared<FakeChannel>(ChannelID::cgEvent);
    router.registerChannel(first);
    router.registerChannel(other);
    router.registerChannel(second);
    // The second CGEvent object takes over the slot of the first, so replacing a channel does not
    // move it behind AppleScript in the start order.
    EXPECT_EQ(router.channelStartOrder(), (std::vector<ChannelID>{ChannelID::cgEvent, ChannelID::appleScript}));
    EXPECT_EQ(router.channel(ChannelID::cgEvent), second);
}

TEST_F(LifecycleFixture, EnsureMCUStartedAnswers) {
    EXPECT_EQ(router.ensureMCUStarted(), std::nullopt); // not deferred: nothing to start
    registerAll();
    router.startAll(true);
    {
        // A context with default fields holds no mutation gate, so the start is refused before it
        // reaches the channel. The binding ends with this block, and the calls below run outside a
        // request.
        OperationTraceContext::Binding bind(OperationTraceContext::make({}));
        EXPECT_EQ(router.ensureMCUStarted(), "MCU startup cancelled or ownership expired");
        EXPECT_FALSE(router.mcuState().startTaskSet);
    }
    fakes[ChannelID::mcu]->startFailure = "surface refused";
    EXPECT_EQ(router.ensureMCUStarted(), "surface refused");
    EXPECT_FALSE(router.mcuState().startTaskSet); // a failed start is retried by the next caller
    fakes[ChannelID::mcu]->startFailure.reset();
    EXPECT_EQ(router.ensureMCUStarted(), std::nullopt);
    // The two starts are the failed one and the one that succeeded; the refused call above added
    // none.
    EXPECT_EQ(fakes[ChannelID::mcu]->starts, 2);
    EXPECT_EQ(router.ensureMCUStarted(), std::nullopt);
    EXPECT_EQ(fakes[ChannelID::mcu]->starts, 2);
}

TEST_F(LifecycleFixture, DeferredButUnregisteredMCU) {
    auto mcu = std::make_shared<FakeChannel>(ChannelID::mcu);
    router.registerChannel(mcu);
    router.startAll(true);
    // This router has no channels and was not told to defer, so the state of the other router has
    // no bearing on it.
    ChannelRouter fresh;
    EXPECT_EQ(fresh.ensureMCUStarted(), std::nullopt);
    // stopAll marks the channel deferred again only when it is registered.
    fresh.stopAll({});
    EXPECT_FALSE(fresh.mcuState().deferred);
}

// The starter blocks inside the channel's start, the stopper then marks the router as stopping,
// and the start is released last. The start itself succeeds, yet its caller is told of the
// interruption because the stop came first.
TEST_F(LifecycleFixture, StopDuringStartInterruptsTheStarter) {
    registerAll();
    router.startAll(true);
    std::promise<void> release;
    // The shared future stays ready once the promise is set, so the last start below runs the same
    // onStart without blocking.
    auto released = release.get_future().share();
    std::atomic<bool> entered{false};
    fakes[ChannelID::mcu]->onStart = [&] {
        entered = true;
        released.wait();
    };
    auto starter = std::async(std::launch::async, [&] { return router.ensureMCUStarted(); });
    EXPECT_TRUE(waitUntil([&] { return entered.load(); }));
    auto stopper = std::async(std::launch::async, [&] { router.stopAll({ChannelID::accessibility}); });
    // Releasing earlier would let the start finish before the stop began, and the starter would
    // then answer with success.
    EXPECT_TRUE(waitUntil([&] { return router.mcuState().stopping; }));
    release.set_value();
    stopper.get();
    EXPECT_EQ(starter.get(), "MCU startup interrupted by shutdown");
    auto state = router.mcuState();
    EXPECT_TRUE(state.deferred);
    EXPECT_FALSE(state.started);
    EXPECT_FALSE(state.startTaskSet);
    // The set given to stopAll names channels to leave running: Accessibility is not stopped,
    // while MCU and CGEvent are stopped once each.
    EXPECT_EQ(fakes[ChannelID::accessibility]->stops, 0);
    EXPECT_EQ(fakes[ChannelID::mcu]->stops, 1);
    EXPECT_EQ(fakes[ChannelID::cgEvent]->stops, 1);
    // While stopping, no new start begins.
    EXPECT_EQ(router.ensureMCUStarted(), "MCU startup cancelled or ownership expired");
    // startAll lifts the stopped state: the same call is refused just before it and succeeds just
    // after.
    router.startAll(true);
    EXPECT_EQ(router.ensureMCUStarted(), std::nullopt);
}

TEST(ChannelRouterJoinedStart, TwoCallersOnOneFailingStart) {
    std::atomic<int> joined{0};
    ChannelRouter::Runtime runtime = ChannelRouter::Runtime::live();
    // Called when a caller joins a start already under way. Waiting for the count to reach 1
    // ensures that the second caller is attached before the release; otherwise it could arrive
    // after the failure and begin a start of its own.
    runtime.joinedStartTask = [&] { ++joined; };
    ChannelRouter router(runtime);
    auto mcu = std::make_shared<FakeChannel>(ChannelID::mcu);
    router.registerChannel(mcu);
    router.startAll(true);
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> entered{false};
    mcu->startFailure = "surface refused";
    mcu->onStart = [&] {
        entered = true;
        released.wait();
    };
    auto first = std::async(std::launch::async, [&] { return router.ensureMCUStarted(); });
    EXPECT_TRUE(waitUntil([&] { return entered.load(); }));
    auto second = std::async(std::launch::async, [&] { return router.ensureMCUStarted(); });
    EXPECT_TRUE(waitUntil([&] { return joined.load() == 1; }));
    release.set_value();
    // Which caller gets the channel's own error is not fixed, so the answers are compared without
    // order. An unexpected success would show up as "none".
    std::multiset<std::string> answers{first.get().value_or("none"), second.get().value_or("none")};
    EXPECT_EQ(answers, (std::multiset<std::string>{"surface refused", "MCU startup interrupted by shutdown"}));
    EXPECT_EQ(mcu->starts, 1);
    // The next caller starts afresh.
    mcu->onStart = nullptr;
    mcu->startFailure.reset();
    EXPECT_EQ(router.ensureMCUStarted(), std::nullopt);
    // One start was shared by both callers and one is new, so the failed attempt does not block
    // later ones.
    EXPECT_EQ(mcu->starts, 2);
}
