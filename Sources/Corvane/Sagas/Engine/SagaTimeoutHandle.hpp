#pragma once

// The holder of a saga's lifecycle timer. The result side cancels it once the saga answered; a timer
// installed after that (its scheduling raced the answer) is cancelled at once instead of kept. Its own
// lock is held only while the state changes, never while a timer is cancelled.

#include <functional>
#include <mutex>
#include <utility>

namespace corvane {

class SagaTimeoutHandle {
  public:
    /// Cancels one scheduled timer.
    using CancelTimer = std::function<void()>;

    void install(CancelTimer cancelTimer) {
        {
            std::lock_guard lock(lock_);
            if (!cancelled_) {
                task_ = std::move(cancelTimer); // an earlier timer is released, not cancelled
                return;
            }
        }
        if (cancelTimer) cancelTimer();
    }

    void cancel() {
        CancelTimer taken;
        {
            std::lock_guard lock(lock_);
            cancelled_ = true;
            taken = std::exchange(task_, nullptr);
        }
        if (taken) taken();
    }

  private:
    std::mutex lock_;
    CancelTimer task_;
    bool cancelled_ = false;
};

} // namespace corvane
