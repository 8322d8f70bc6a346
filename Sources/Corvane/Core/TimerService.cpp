/*
 * Runs timed callbacks one after another on a single thread. schedule and cancel change a map
 * ordered by due time under the mutex, and run takes the earliest item from it; each new item
 * wakes the thread so that it looks at the earliest deadline again. Destruction discards items
 * that have not started.
 */
#include "Corvane/Core/TimerService.hpp"

#include <pthread.h>

namespace corvane {

TimerService::TimerService() {
    thread_ = std::thread([this] { run(); });
}

TimerService::~TimerService() {
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

TimerService& TimerService::shared() {
    // Never destroyed: detached work may still schedule timers while the process exits.
    static auto* service = new TimerService();
    return *service;
}

TimerService::ID TimerService::schedule(Clock::time_point due, std::function<void()> work) {
    ID id;
    {
        std::lock_guard guard(mutex_);
        id = nextID_++;
        items_.emplace(due, std::make_pair(id, std::move(work)));
    }
    wake_.notify_all();
    return id;
}

// Searches linearly because the map is ordered by time, not id. It does not wait for an item
// already running.
void TimerService::cancel(ID id) {
    std::lock_guard guard(mutex_);
    for (auto it = items_.begin(); it != items_.end(); ++it)
        if (it->second.first == id) {
            items_.erase(it);
            return;
        }
}

void TimerService::run() {
    pthread_setname_np(pthread_self(), "corvane.timer");
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (items_.empty()) {
            wake_.wait(lock);
            continue;
        }
        auto due = items_.begin()->first;
        auto now = Clock::now();
        if (now < due) {
            // Far-off (saturated) deadlines are waited for in steps, never as one overflowing wait.
            wake_.wait_until(lock, due - now > std::chrono::hours(1) ? now + std::chrono::hours(1) : due);
            continue;
        }
        // The item is moved out and erased before unlocking, so work can itself call schedule or
        // cancel without deadlock.
        auto work = std::move(items_.begin()->second.second);
        items_.erase(items_.begin());
        lock.unlock();
        work();
        lock.lock();
    }
}

} // namespace corvane
