// Strict transport reads land in the state cache: the transport section is replaced and its revision
// moves, a read that does not decode leaves both alone, and stop's cache-only answer then names the
// cached reading instead of the defaults.

#include "Corvane/Accessibility/Lookup/StateRecords.hpp"
#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/Tools/Registry/HandlerDependencies.hpp"
#include "Corvane/Tools/Transport/TransportDispatcher.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace corvane;
using json = nlohmann::json;

namespace {

const Date kReadAt = Date(std::chrono::seconds(1'700'000'000));

// Answers one transport reading until `failReads` is set.
class ReadingChannel : public Channel {
public:
    bool playing = false, failReads = false, failReadsAfterStop = false;
    ChannelID id() const override { return ChannelID::accessibility; }
    std::expected<void, ChannelStartError> start() override { return {}; }
    void stop() override {}
    ChannelHealth healthCheck() override { return ChannelHealth{true, std::nullopt, "ok", ChannelVerificationStatus::runtimeReady}; }
    ChannelResult execute(const std::string& op, const ChannelParams&) override {
        if (op == "transport.stop" && failReadsAfterStop) failReads = true;
        if (op != "transport.get_state") return ChannelResult::success(R"({"success":true})");
        if (failReads) return ChannelResult::error("Cannot locate transport bar");
        TransportState state;
        state.isPlaying = playing;
        state.tempo = 96.0;
        state.position = "3.1.1.1";
        state.lastUpdated = kReadAt;
        return ChannelResult::success(toJSON(state).dump());
    }
};

struct CacheStore : ::testing::Test {
    Date wall = kReadAt + std::chrono::seconds(3);
    std::shared_ptr<StateCache> cache =
        StateCache::makeDefault([] { return MonotonicInstant{}; }, [this] { return wall; });
    std::shared_ptr<ReadingChannel> channel = std::make_shared<ReadingChannel>();
    ChannelRouter router;
    TransportDispatcher::Runtime runtime;

    CacheStore() {
        router.registerChannel(channel);
        router.startAll(true);
        HandlerDependencies dependencies;
        dependencies.cache = cache;
        runtime = TransportDispatcher::Runtime::live(dependencies);
        runtime.sleep = [](std::chrono::nanoseconds) {};
    }
    std::uint64_t revision() {
        return cache->isolated([](StateCache::Isolated& s) { return s.sectionRevisions[CacheSectionID::transport]; });
    }
    TransportState cached() {
        return cache->isolated([](StateCache::Isolated& s) { return s.transport; });
    }
};

TEST_F(CacheStore, StrictReadsReplaceTheTransportSection) {
    EXPECT_FALSE(runtime.cachedTransportAge());
    const auto before = revision();
    ASSERT_TRUE(TransportDispatcher::readLiveTransportState(router, runtime));
    EXPECT_EQ(revision(), before + 1);
    EXPECT_EQ(cached().position, "3.1.1.1");
    EXPECT_DOUBLE_EQ(cached().tempo, 96.0);
    ASSERT_TRUE(runtime.cachedTransportAge());
    EXPECT_DOUBLE_EQ(*runtime.cachedTransportAge(), 3.0);

    // A failed read and a text that is no transport state leave the section as it was.
    channel->failReads = true;
    EXPECT_FALSE(TransportDispatcher::readLiveTransportState(router, runtime));
    runtime.storeTransportState("{\"isPlaying\": \"yes\"");
    EXPECT_EQ(revision(), before + 1);
    EXPECT_EQ(cached().position, "3.1.1.1");
}

TEST_F(CacheStore, StopWithoutLiveReadsQuotesTheCachedReading) {
    // pause on a stopped transport reads strictly (and answers that nothing plays).
    auto idle = TransportDispatcher::handle("pause", json::object(), router, runtime);
    ASSERT_FALSE(idle.isError) << idle.text;
    // The stop write goes out, then every read-back fails.
    channel->playing = true;
    channel->failReadsAfterStop = true;
    auto stop = json::parse(TransportDispatcher::handle("stop", json::object(), router, runtime).text);
    EXPECT_EQ(stop["verify_source"], "cache_only") << stop;
    EXPECT_EQ(stop["cached_source"], "cache");
    EXPECT_DOUBLE_EQ(stop["cache_age_sec"].get<double>(), 3.0);
    EXPECT_TRUE(stop["refresh_error"].is_string()) << stop;
}

} // namespace
