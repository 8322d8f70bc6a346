/*
 * Lets resource reads run without a real application: a test scripts answers by operation name,
 * fills the cache directly, then calls a read with `services` and parses what comes back. The wall
 * clock and the environment are plain members reached through lambdas, so changing `now` or
 * `environment` in mid-test affects the next read. Cache and router are shared between the fixture
 * and `services`, so state left by one read is seen by the next.
 */
#pragma once

// A state cache, a router over one scripted channel per channel id, and the read services over them,
// on a fixed wall clock; the scripted channels answer per operation and count every call.

#include "Corvane/Resources/ResourceHandlers.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <map>
#include <mutex>

namespace corvane::testing {

using json = nlohmann::json;

class ScriptedChannel final : public Channel {
  public:
    explicit ScriptedChannel(ChannelID id) : id_(id) {}
    ChannelID id() const override { return id_; }
    std::expected<void, ChannelStartError> start() override { return {}; }
    void stop() override {}
    ChannelResult execute(const std::string& operation, const ChannelParams&) override {
        std::lock_guard lock(mutex_);
        // Recorded before the lookup, so an operation with no scripted answer still shows up in
        // `calls()`.
        calls_.push_back(operation);
        auto it = answers_.find(operation);
        if (it == answers_.end())
            return ChannelResult::error("no scripted answer for " + operation);
        return it->second;
    }
    ChannelHealth healthCheck() override {
        return {true, std::nullopt, "ready", ChannelVerificationStatus::runtimeReady};
    }
    // Replaces an earlier answer for the same operation. An answer is not used up by `execute`, so
    // it holds until it is scripted again.
    void answer(const std::string& operation, ChannelResult result) {
        std::lock_guard lock(mutex_);
        answers_.insert_or_assign(operation, std::move(result));
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    ChannelID id_;
    mutable std::mutex mutex_;
    std::map<std::string, ChannelResult> answers_;
    std::vector<std::string> calls_;
};

inline Date at(std::int64_t secondsSince1970, std::int64_t milliseconds = 0) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(secondsSince1970) +
                                                           std::chrono::milliseconds(milliseconds)));
}

class ResourceFixture : public ::testing::Test {
  protected:
    ResourceFixture() {
        // The steady clock is the real one; the wall clock is `now`, so ages computed from wall
        // stamps are exact.
        cache = StateCache::makeDefault([] { return std::chrono::steady_clock::now(); }, [this] { return now; });
        router = std::make_shared<ChannelRouter>();
        router->registerChannel(ax);
        router->registerChannel(midi);
        router->startAll(true);
        services.cache = cache;
        services.router = router;
        services.now = [this] { return now; };
        services.environment = [this](const char* name) -> std::optional<std::string> {
            auto it = environment.find(name);
            if (it == environment.end())
                return std::nullopt;
            return it->second;
        };
    }

    // Uses EXPECT because ASSERT cannot return from a function with a result. A failed read is
    // recorded and yields null JSON, so the caller's later checks still run.
    json body(const ResourceHandlers::ReadResult& result) {
        EXPECT_TRUE(result) << (result ? "" : result.error().message);
        if (!result || result->empty())
            return json();
        return json::parse(result->front().text);
    }
    std::string text(const ResourceHandlers::ReadResult& result) {
        EXPECT_TRUE(result) << (result ? "" : result.error().message);
        return result && !result->empty() ? result->front().text : std::string();
    }

    Date now = at(1790000000);
    std::map<std::string, std::string> environment;
    std::shared_ptr<StateCache> cache;
    std::shared_ptr<ChannelRouter> router;
    std::shared_ptr<ScriptedChannel> ax = std::make_shared<ScriptedChannel>(ChannelID::accessibility);
    std::shared_ptr<ScriptedChannel> midi = std::make_shared<ScriptedChannel>(ChannelID::coreMIDI);
    ResourceHandlers::ReadServices services;
};

} // namespace corvane::testing
