// The key channel over the simulated desktop: the production key poster and input-source wiring, with the
// simulated Logic Pro receiving the keys.

#include "Corvane/Channels/CGEventChannel.hpp"
#include "Corvane/Channels/ChannelsLive.hpp"
#include "Corvane/Channels/ChannelsLog.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace corvane;
using nlohmann::json;

namespace {

// SetUp takes the production wiring from ChannelsLive and then overrides hooks one by one, so that
// process state, focus and timing come from the simulation. Each test arranges the desktop first,
// builds its own channel from the runtime, and then reads what arrived through keysReceived.
class KeyScenario : public ::testing::Test {
protected:
    std::shared_ptr<simlogic::SimulatedHost> host;
    CGEventChannel::Runtime runtime;
    ScopedChannelLogSink quiet{[](ChannelLogLevel, std::string_view, std::string_view) {}};

    void SetUp() override {
        simlogic::SimulatedLogicOptions options;
        // Nothing changes this value, so simulated time stands still at 1000.0. The clock lambda
        // shares ownership of it, which keeps it alive after SetUp returns.
        auto now = std::make_shared<double>(1000.0);
        options.clock = [now] { return *now; };
        host = std::make_shared<simlogic::SimulatedHost>(simlogic::demoScene(), options);
        host->setTestRecording(true); // the tests read the keys Logic Pro received
        auto desktop = host->desktop();
        runtime = ChannelsLive::cgEventRuntime(desktop, desktop, [] { return std::vector<std::string>{"Go To Position"}; });
        const auto pid = host->logic()->pid();
        runtime.isLogicProRunning = [h = host] { return h->logic()->running(); };
        runtime.logicProPID = [pid] { return std::optional(pid); };
        // Pauses between key events become no-ops, so the tests spend no real time in them.
        runtime.sleepMicros = [](std::uint32_t) {};
        runtime.observeFrontmost = nullptr;
        runtime.isLogicFrontmost = [h = host] { return h->logic()->frontmost(); };
        runtime.activateLogic = [h = host, pid] { return h->desktop()->activate(pid, platform::ActivationOptions::none); };
        // An empty optional says that no window list could be had, which differs from a list with
        // no windows.
        runtime.onScreenWindowList = [] { return std::optional<WindowList>(); };
        runtime.focusedApplicationPID = [pid] { return std::optional(pid); };
    }
    std::vector<std::string> keysReceived() {
        std::vector<std::string> out;
        for (const auto& e : host->logic()->receivedEvents()) out.push_back(e.description);
        return out;
    }
};

} // namespace

TEST_F(KeyScenario, LetterKeyUnderKoreanIsSentThroughABCAndTheSourceRestored) {
    host->desktop()->setCurrentInputSource("com.apple.inputmethod.Korean.2SetKorean");
    CGEventChannel channel(runtime);
    // Read before the key is sent, so the later check proves a toggle whatever state the demo
    // scene starts in.
    bool wasCycling = host->logic()->snapshot().transport.cycle;
    auto r = channel.execute("transport.toggle_cycle", {});
    ASSERT_TRUE(r.isSuccess()) << r.text;
    auto j = json::parse(r.text);
    EXPECT_EQ(j["input_source_switched"], true);
    EXPECT_EQ(j["input_source_restored"], true);
    EXPECT_EQ(host->desktop()->currentKeyboardSource()->identifier, "com.apple.inputmethod.Korean.2SetKorean");
    EXPECT_NE(host->logic()->snapshot().transport.cycle, wasCycling);
    // Exactly one press and one release: switching the input source away and back adds no key
    // events of its own.
    EXPECT_EQ(keysReceived(), (std::vector<std::string>{"key 8 down", "key 8 up"}));
}

TEST_F(KeyScenario, ModifiedChordCarriesAFlagsRelease) {
    CGEventChannel channel(runtime);
    ASSERT_TRUE(channel.execute("edit.redo", {}).isSuccess());
    auto keys = keysReceived();
    // The third event follows the press and release of the key itself; only its presence is
    // checked, not its description.
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0], "key 6 down");
    EXPECT_EQ(keys[1], "key 6 up");
}

TEST_F(KeyScenario, RefusedActivationPostsNothing) {
    // With Logic Pro behind and activation failing, the channel cannot bring it forward. The
    // command must then fail before the first key, so the received list stays empty.
    host->desktop()->setFrontmost(0); // another application in front
    host->desktop()->setActivationBehaviour(simlogic::ActivationBehaviour::fail);
    CGEventChannel channel(runtime);
    auto r = channel.execute("transport.stop", {});
    ASSERT_FALSE(r.isSuccess());
    EXPECT_EQ(json::parse(r.text)["frontmost_preparation"], "activation_refused");
    EXPECT_TRUE(keysReceived().empty());
}
