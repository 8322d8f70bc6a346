// The poller's Mixer section against a simulated Logic Pro whose Mixer is shown: a pass fills it
// from the channel's strip read, and a pass over a Mixer with one unreadable strip leaves it as it
// was (a partial strip list never reaches the cache).

#include <gtest/gtest.h>

#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/State/StatePoller.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"
#include "StateCacheFixture.hpp"

using namespace corvane;
using namespace corvane::testing;
using Isolated = StateCache::Isolated;

namespace {

struct MixerPoller {
    double seconds = 100;
    std::shared_ptr<simlogic::SimulatedHost> host;
    std::shared_ptr<AccessibilityChannel> channel;
    VirtualClocks clocks;
    std::shared_ptr<StateCache> cache = clocks.makeCache();
    std::vector<std::vector<ResourceCacheKey>> published;
    std::unique_ptr<StatePoller> poller;

    explicit MixerPoller(simlogic::Model model) {
        simlogic::SimulatedLogicOptions options;
        options.clock = [this] { return seconds; };
        host = std::make_shared<simlogic::SimulatedHost>(std::move(model), options);
        auto h = host;
        auto logic = std::make_shared<AXLogicProElements::Runtime>(AXLogicProElements::Runtime::make(
            [h]() -> std::optional<std::int32_t> {
                if (!h->logic()->running()) return std::nullopt;
                return h->logic()->pid();
            },
            AXHelpers::Runtime::live(host->accessibility())));
        AccessibilityChannel::Runtime::LiveInputs in;
        in.accessibility = host->accessibility();
        in.events = host->events();
        in.windowList = host->windowList();
        in.logicRuntime = logic;
        in.sleepMicros = [](std::uint32_t) {};
        channel = std::make_shared<AccessibilityChannel>(AccessibilityChannel::Runtime::live(in));
        auto runtime = StatePoller::Runtime::over(logic, channel->runtime().hasVisibleWindow,
                                                  LogicProjectFileReader::Runtime::inert());
        poller = std::make_unique<StatePoller>(channel, cache, runtime, [this](const auto& keys, const auto&) {
            published.push_back(keys);
            return true;
        });
        AXLogicProElements::setCensusSleepForTesting([](double) {});
    }
    ~MixerPoller() { AXLogicProElements::setCensusSleepForTesting(nullptr); }
    std::vector<std::string> stripNames() {
        return cache->isolated([](Isolated& c) {
            std::vector<std::string> names;
            for (const auto& s : c.channelStrips) names.push_back(s.name.value_or("?"));
            return names;
        });
    }
};

simlogic::Model shownMixer() {
    auto m = simlogic::demoScene();
    m.windows.mixer = true;
    m.assignIds();
    return m;
}

} // namespace

TEST(StatePollerMixer, APassFillsTheMixerSectionAndAnUnreadableStripLeavesItUntouched) {
    MixerPoller sim(shownMixer());
    EXPECT_TRUE(sim.poller->pollOnce());
    const auto first = sim.stripNames();
    std::vector<std::string> expected;
    for (const auto& t : sim.host->logic()->snapshot().tracks) expected.push_back(t.name);
    EXPECT_EQ(first, expected);
    ASSERT_FALSE(sim.published.empty());
    const auto& keys = sim.published.back();
    EXPECT_NE(std::find(keys.begin(), keys.end(), ResourceCacheKey::mixer), keys.end());
    sim.cache->isolated([](Isolated& c) {
        ASSERT_FALSE(c.channelStrips.empty());
        EXPECT_TRUE(c.channelStrips[0].physicalBinding) << "the poller's read binds strips of a saved project";
        EXPECT_EQ(c.channelStrips[0].pluginsSource, std::optional<std::string>("ax"));
    });

    // One strip's role becomes unreadable and a track is renamed: the section keeps the last list.
    sim.host->logic()->mutate([](simlogic::Model& m) {
        m.mixer.faults.push_back({simlogic::MixerFaultKind::roleUnreadable, m.tracks[1].id});
        m.tracks[0].name = "Renamed";
    });
    sim.seconds += 5;
    sim.published.clear();
    sim.poller->pollOnce();
    EXPECT_EQ(sim.stripNames(), first);
    for (const auto& k : sim.published)
        EXPECT_EQ(std::find(k.begin(), k.end(), ResourceCacheKey::mixer), k.end());
}
