#pragma once

#include "Corvane/Channels/Channel.hpp"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

// The one door from the server to its channels: registration, start with the Mackie Control start put off
// until a write needs it, health collection, stop, and the routing walk over an operation's channel chain.
// An actor: one mutex guards the state below and is never held while a channel is called.
class ChannelRouter {
public:
    struct StartReport {
        std::vector<ChannelID> started; // sorted by raw text
        std::map<ChannelID, std::string> failures;
        std::map<ChannelID, std::string> degraded;
    };

    struct Runtime {
        // The monotonic clock against which request deadlines are judged.
        std::function<std::chrono::steady_clock::time_point()> now;
        // Called when a caller joins a Mackie Control start that another caller began (tests observe it).
        std::function<void()> joinedStartTask;
        // True while clean-up that a cancellation request and a passed deadline may not stop runs on this
        // thread (the temporary rename's write exemption, read from above this layer); a lost gate still
        // stops it. Empty: never.
        std::function<bool()> stopExempt;
        static Runtime live();
    };

    // The Mackie Control start states, for the health report and tests.
    struct MCUState {
        bool deferred = false;
        bool started = false;
        bool startTaskSet = false;
        bool stopping = false;
    };

    explicit ChannelRouter(Runtime runtime = Runtime::live());
    ~ChannelRouter();

    void registerChannel(std::shared_ptr<Channel> channel);
    StartReport startAll(bool deferMCU);
    std::optional<std::string> ensureMCUStarted();
    std::map<ChannelID, ChannelHealth> healthAll();
    void stopAll(const std::set<ChannelID>& except);
    ChannelResult route(const std::string& operation, const ChannelParams& params);

    // Whether the current request may still start or drive the Mackie Control channel: true outside any
    // request; inside one only with the mutation gate held, not cancelled and before its deadline.
    bool mcuOwnershipValid() const;
    // Whether the current request may still hand its operation to any channel: not cancelled, before its
    // deadline (both lifted while the runtime's stop exemption holds), and still holding the mutation
    // gate when it took it. True outside any request.
    bool requestMayContinue() const;
    const Runtime& runtime() const { return runtime_; }

    MCUState mcuState() const;
    std::vector<ChannelID> channelStartOrder() const;
    std::shared_ptr<Channel> channel(ChannelID id) const;

    static const std::set<ChannelID>& degradableChannels();
    static const std::set<std::string, std::less<>>& mcuReadOnlyOperations();
    static const std::set<std::string, std::less<>>& bypassOperations();
    static const std::set<std::string, std::less<>>& axRecoverableTransportOperations();

    static bool isRecoverableAXTransportMiss(std::string_view operation, ChannelID channel, std::string_view text);
    // (error, hint) of a JSON failure envelope; the hint is "" when it has none.
    static std::optional<std::pair<std::string, std::string>> classifyResultJSON(std::string_view text);
    // The keyboard-route evidence an answer carries, as flat trace attributes.
    static std::map<std::string, std::string> frontmostEvidence(std::string_view text);
    // A JSON integer (not a boolean, not floating point) that fits in 64 bits.
    static std::optional<std::int64_t> intFromJSONNumber(const nlohmann::json& value);

    static constexpr std::string_view mcuDeferredDetail = "MCU is deferred until an MCU write or consented setup";

private:
    struct StartTask {
        std::uint64_t id = 0;
        std::shared_future<std::optional<std::string>> task;
    };

    Runtime runtime_;
    mutable std::mutex mutex_;
    std::map<ChannelID, std::shared_ptr<Channel>> channels_;
    std::vector<ChannelID> channelStartOrder_;
    bool mcuDeferred_ = false;
    bool mcuStarted_ = false;
    std::optional<StartTask> mcuStartTask_;
    bool stopping_ = false;
    std::uint64_t nextTaskID_ = 0;
};

} // namespace corvane
