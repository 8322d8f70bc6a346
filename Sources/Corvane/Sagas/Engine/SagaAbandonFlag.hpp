#pragma once

// A flag that one side of a saga's race sets once and the other reads: set when a piece of saga work
// has finished (or a saga was abandoned), never cleared. Shared between threads, so it holds its own lock.

#include <mutex>

namespace corvane {

class SagaAbandonFlag {
  public:
    void set() {
        std::lock_guard lock(lock_);
        flag_ = true;
    }
    bool isSet() const {
        std::lock_guard lock(lock_);
        return flag_;
    }

  private:
    mutable std::mutex lock_;
    bool flag_ = false;
};

} // namespace corvane
