#pragma once
// The race between an operation and its deadline timer: the first side to claim it answers, the other
// drops what it has. The winner finishes its own side effects (cancelling the timer, marking the gate)
// before it answers, so the caller never resumes with them half done.

#include <mutex>

namespace corvane {

class DeadlineRace {
  public:
    /// True for exactly one caller over the race's life.
    bool claim() {
        std::lock_guard guard(mutex_);
        if (claimed_)
            return false;
        claimed_ = true;
        return true;
    }

    bool isClaimed() const {
        std::lock_guard guard(mutex_);
        return claimed_;
    }

  private:
    mutable std::mutex mutex_;
    bool claimed_ = false;
};

} // namespace corvane
