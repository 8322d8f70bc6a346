#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Corvane/Channels/Channel.hpp"

namespace corvane::fakes {

// A ready channel that records what it is asked to execute and answers a scripted result.
class FakeChannel : public Channel {
public:
    explicit FakeChannel(ChannelID id, ChannelResult answer = ChannelResult::success(R"({"success":true,"verified":true,"state":"A"})"))
        : id_(id), answer_(std::move(answer)) {}

    ChannelID id() const override { return id_; }
    std::expected<void, ChannelStartError> start() override { return {}; }
    void stop() override {}
    ChannelResult execute(const std::string& operation, const ChannelParams& params) override {
        std::lock_guard lock(mutex_);
        calls_.emplace_back(operation, params);
        return answer_;
    }
    ChannelHealth healthCheck() override { return {true, std::nullopt, "ready", ChannelVerificationStatus::runtimeReady}; }

    void setAnswer(ChannelResult answer) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }
    std::vector<std::pair<std::string, ChannelParams>> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    ChannelID id_;
    mutable std::mutex mutex_;
    ChannelResult answer_;
    std::vector<std::pair<std::string, ChannelParams>> calls_;
};

} // namespace corvane::fakes
