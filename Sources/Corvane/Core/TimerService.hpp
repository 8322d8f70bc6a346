#pragma once

// One named thread that runs delayed, cancellable work items on the monotonic clock: the timers of
// the tool-call deadlines and the stdio write watchdog. Items run on the timer thread, so they must be
// short (resume a waiter, log a line).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace corvane {

class TimerService {
  public:
    using Clock = std::chrono::steady_clock;
    using ID = std::uint64_t;

    TimerService();
    ~TimerService();
    TimerService(const TimerService&) = delete;
    TimerService& operator=(const TimerService&) = delete;

    /// Runs `work` once at `due` (at once when it has passed). Answers the item's id for `cancel`.
    ID schedule(Clock::time_point due, std::function<void()> work);
    /// Cancels an item that has not started; no effect once it ran.
    void cancel(ID id);

    /// The process's shared service, created on first use.
    static TimerService& shared();

  private:
    void run();
    std::mutex mutex_;
    std::condition_variable wake_;
    std::multimap<Clock::time_point, std::pair<ID, std::function<void()>>> items_;
    ID nextID_ = 1;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace corvane
