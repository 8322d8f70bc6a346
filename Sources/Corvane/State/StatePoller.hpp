#pragma once

// The loop that keeps the state cache fresh: one coalesced refresh cycle, then a pause of 3 seconds.
// A cycle is skipped while a mutation is in flight, so the poller never reads Logic Pro half-way
// through a write. After a cycle the changed sections go to the post-poll hook (the resource notifier).
// The refresh itself comes from the runtime; until the cache readers exist a cycle refreshes nothing.

#include "Corvane/Core/Registry/CacheSectionID.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane {

class StatePoller {
  public:
    struct Runtime {
        std::function<bool()> mutationInFlight;
        /// One refresh cycle; answers the sections it changed. Absent: nothing to refresh.
        std::function<std::vector<CacheSectionID>()> refresh;
        std::chrono::milliseconds interval{3000};
        static Runtime live();
    };
    using PostPoll = std::function<bool(const std::vector<CacheSectionID>& changed, const std::function<bool()>& stop)>;

    StatePoller(Runtime runtime, PostPoll postPoll);
    ~StatePoller();
    StatePoller(const StatePoller&) = delete;
    StatePoller& operator=(const StatePoller&) = delete;

    /// Starts the polling thread (no effect while it runs).
    void start();
    /// Marks the poller stopped and ends its thread without waiting for a running cycle to finish reading.
    void stop();
    bool isRunning() const;
    /// One cycle; false when it was skipped because a mutation is in flight or the poller is stopped.
    bool pollOnce();
    /// Replaces the mutation-in-flight probe (the server binds it to its mutation gate).
    void setMutationInFlight(std::function<bool()> probe);

  private:
    void loop();
    Runtime runtime_;
    PostPoll postPoll_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool running_ = false;
    bool stopped_ = false;
    std::thread thread_;
};

} // namespace corvane
