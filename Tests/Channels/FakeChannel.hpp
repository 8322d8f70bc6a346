/*
 * Stands in for a real channel so that tests can script its answers and see which calls reached
 * it. The lifecycle and execute calls raise a counter, add a line to an optional journal and then
 * give the scripted answer; health checks are counted but not journaled. Counters are atomic and
 * journal writes are locked, while the scripted fields are plain members and must be set before
 * other threads call in.
 */
#pragma once

#include "Corvane/Channels/Channel.hpp"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace corvane::testing {

// A scripted channel: fixed health, a start answer and an execute handler; counts every call.
class FakeChannel final : public Channel {
public:
    explicit FakeChannel(ChannelID id) : id_(id) {}

    ChannelHealth health{true, std::nullopt, "ok", ChannelVerificationStatus::runtimeReady};
    std::optional<std::string> startFailure;
    // Runs after the call is counted and journaled but before startFailure is read, so the hook
    // can still decide the outcome of that same start.
    std::function<void()> onStart;
    std::function<ChannelResult(const std::string&, const ChannelParams&)> handler =
        [](const std::string&, const ChannelParams&) { return ChannelResult::success("{\"success\":true,\"verified\":true,\"state\":\"A\"}"); };

    std::atomic<int> starts{0}, stops{0}, healthChecks{0}, executions{0};
    // Not owned, and null turns journaling off; the vector must outlive the calls made on the
    // channel.
    std::vector<std::string>* journal = nullptr; // shared order of calls across channels

    ChannelID id() const override { return id_; }
    std::expected<void, ChannelStartError> start() override {
        ++starts;
        note("start");
        if (onStart) onStart();
        if (startFailure) return std::unexpected(ChannelStartError{*startFailure});
        return {};
    }
    void stop() override {
        ++stops;
        note("stop");
    }
    ChannelResult execute(const std::string& op, const ChannelParams& params) override {
        ++executions;
        note("execute");
        return handler(op, params);
    }
    ChannelHealth healthCheck() override {
        ++healthChecks;
        return health;
    }

private:
    void note(const char* what) {
        if (!journal) return;
        // One mutex serves all instances, because they may append to the same vector.
        static std::mutex m;
        std::lock_guard lock(m);
        // An entry joins channel and call, for example "MCU.start".
        journal->push_back(std::string(rawValue(id_)) + "." + what);
    }
    ChannelID id_;
};

} // namespace corvane::testing
