#pragma once

// A state poller over a scripted Logic Pro: the poller's platform closures and the Accessibility
// channel's reads answer what the test sets, count their calls, and can hold a read open until the
// test releases it. The loop's sleep is virtual: it returns at once (ending the loop after a given
// number of sleeps) or waits for the poller to cancel it.

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/State/StatePoller.hpp"
#include "StateCacheFixture.hpp"

namespace corvane::testing {

// A one-shot gate a test opens; threads that reach it wait until then.
class Gate {
  public:
    void arrive() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    void open() {
        std::lock_guard guard(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void awaitArrivals(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return arrived_ >= count; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0;
    bool open_ = false;
};

// Waits (in real time, bounded) until the condition holds; for states other threads reach.
inline bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 2000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

template <class T> ChannelResult jsonResult(const T& record) { return ChannelResult::success(toJSON(record).dump()); }
template <class T> ChannelResult jsonArrayResult(const std::vector<T>& records) {
    return ChannelResult::success(toJSONArray(records).dump());
}

struct ScriptedLogic {
    mutable std::mutex mutex;
    bool window = true;
    bool dialog = false;
    std::optional<AXLogicProElements::BlockingDialogInfo> dialogInfo;
    LogicKeyboardFocus focus = LogicKeyboardFocus::notTextEditing();
    bool mutation = false;
    ChannelResult project = jsonResult(projectAt(std::string("/Music/Song.logicx")));
    ChannelResult tracks = ChannelResult::error("no track list");
    ChannelResult transport = jsonResult(TransportState{});
    ChannelResult mixer = ChannelResult::error("no Mixer");
    ChannelResult markers = ChannelResult::success("[]");
    // The channel's direct track read: absent means the channel has none.
    std::optional<std::vector<TrackState>> directTracks = namedTracks({"Bass", "Keys"});
    bool directYields = false;
    std::map<std::string, int> calls;
    // Runs inside a read, by operation name ("project.get_info", "trackStates"...), without the lock.
    std::map<std::string, std::function<void()>> during;

    template <class F> auto with(F&& f) {
        std::lock_guard guard(mutex);
        return f(*this);
    }
    int count(const std::string& name) const {
        std::lock_guard guard(mutex);
        auto it = calls.find(name);
        return it == calls.end() ? 0 : it->second;
    }
    // Counts the call, runs its hook, and answers the field's value.
    template <class T> T answer(const std::string& name, T ScriptedLogic::*field) {
        std::function<void()> hook;
        {
            std::lock_guard guard(mutex);
            ++calls[name];
            if (auto it = during.find(name); it != during.end()) hook = it->second;
        }
        if (hook) hook();
        std::lock_guard guard(mutex);
        return this->*field;
    }
};

struct PollerRig {
    VirtualClocks clocks;
    std::shared_ptr<StateCache> cache = clocks.makeCache();
    std::shared_ptr<ScriptedLogic> logic = std::make_shared<ScriptedLogic>();
    std::vector<std::vector<ResourceCacheKey>> published;
    std::mutex publishedMutex;
    std::function<bool(const std::vector<ResourceCacheKey>&, const std::function<bool()>&)> hook;
    // Loop sleeps: each is recorded; after `sleepsBeforeEnd` the loop ends. Negative: wait to be cancelled.
    int sleepsBeforeEnd = -1;
    std::vector<std::uint64_t> sleeps;
    std::mutex sleepsMutex;
    std::shared_ptr<AccessibilityChannel> channel;
    std::unique_ptr<StatePoller> poller;

    explicit PollerRig(bool withDirectReads = true, bool withChannel = true) {
        if (withChannel) channel = std::make_shared<AccessibilityChannel>(channelRuntime(withDirectReads));
        poller = std::make_unique<StatePoller>(channel, cache, pollerRuntime(), [this](const auto& keys, const auto& stop) {
            {
                std::lock_guard guard(publishedMutex);
                published.push_back(keys);
            }
            return hook ? hook(keys, stop) : true;
        });
    }

    AccessibilityChannel::Runtime channelRuntime(bool withDirectReads) {
        AccessibilityChannel::Runtime r;
        r.isTrusted = [] { return true; };
        r.isLogicProRunning = [] { return true; };
        auto l = logic;
        r.projectInfo = [l] { return l->answer("project.get_info", &ScriptedLogic::project); };
        r.tracks = [l] { return l->answer("track.get_tracks", &ScriptedLogic::tracks); };
        r.transportState = [l] { return l->answer("transport.get_state", &ScriptedLogic::transport); };
        r.mixerState = [l] { return l->answer("mixer.get_state", &ScriptedLogic::mixer); };
        r.markers = [l] { return l->answer("nav.get_markers", &ScriptedLogic::markers); };
        if (withDirectReads) {
            r.trackStates = [l] { return l->answer("trackStates", &ScriptedLogic::directTracks); };
            r.trackStatesStopping = [l](const AccessibilityChannel::StopPredicate& stop) {
                auto states = l->answer("trackStatesStopping", &ScriptedLogic::directTracks);
                const bool yielded = l->with([](ScriptedLogic& s) { return s.directYields; }) || (stop && stop());
                return std::make_pair(yielded ? std::nullopt : states, yielded);
            };
        }
        return r;
    }

    StatePoller::Runtime pollerRuntime() {
        StatePoller::Runtime r;
        auto l = logic;
        r.hasVisibleWindow = [l] { return l->answer("hasVisibleWindow", &ScriptedLogic::window); };
        r.dialogPresent = [l] { return l->answer("dialogPresent", &ScriptedLogic::dialog); };
        r.blockingDialogInfo = [l] { return l->answer("blockingDialogInfo", &ScriptedLogic::dialogInfo); };
        r.mutationInFlight = [l] { return l->answer("mutationInFlight", &ScriptedLogic::mutation); };
        r.keyboardFocus = [l] { return l->with([](ScriptedLogic& s) { return s.focus; }); };
        r.sleep = [this](std::uint64_t nanoseconds, StatePoller::Cancellation& task) {
            int limit = 0;
            {
                std::lock_guard guard(sleepsMutex);
                sleeps.push_back(nanoseconds);
                limit = sleepsBeforeEnd;
                if (limit >= 0 && static_cast<int>(sleeps.size()) >= limit) return false;
            }
            if (limit >= 0) return !task.isCancelled();
            return task.sleepFor(std::chrono::hours(1));
        };
        r.projectFileReader = LogicProjectFileReader::Runtime::inert();
        return r;
    }

    std::vector<std::vector<ResourceCacheKey>> publications() {
        std::lock_guard guard(publishedMutex);
        return published;
    }
    std::size_t sleepCount() {
        std::lock_guard guard(sleepsMutex);
        return sleeps.size();
    }
    template <class F> auto withCache(F&& f) { return cache->isolated(std::forward<F>(f)); }
    // One pass as a refresh runs it (not yielding).
    bool pass() { return poller->runCoalescedCycle(false); }
};

} // namespace corvane::testing
