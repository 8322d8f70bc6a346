#pragma once
// The race between an operation and its deadline timer: the first side to claim it answers. The winner
// finishes its own side effects (cancelling the timer, marking the gate) before it delivers, so the
// caller never resumes with them half done.

#include <future>
#include <mutex>
#include <utility>

namespace corvane {

template <class Result> class DeadlineRace {
  public:
    std::future<Result> answer() { return answer_.get_future(); }

    bool claim() {
        std::lock_guard guard(mutex_);
        if (claimed_)
            return false;
        claimed_ = true;
        return true;
    }

    // Only the side whose claim() succeeded delivers.
    void deliver(Result result) { answer_.set_value(std::move(result)); }

  private:
    std::mutex mutex_;
    bool claimed_ = false;
    std::promise<Result> answer_;
};

} // namespace corvane
