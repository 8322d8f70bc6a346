#pragma once
// Runs a call on a thread of its own and waits a bounded time for it. Made to prove that an object
// does not hold its lock while it calls out: from inside the call-out (a runtime hook, a bus
// callback, an injected sleep) a second caller must get through. Were the lock held, the second call
// would block; the bounded wait then fails the test instead of hanging it, and the thread is joined
// only when the BoundedCall is destroyed, after the outer call has released the lock.

#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace corvane::testing {

class BoundedCall {
public:
    explicit BoundedCall(std::function<void()> call) {
        std::packaged_task<void()> task(std::move(call));
        done_ = task.get_future();
        thread_ = std::thread(std::move(task));
    }
    BoundedCall(BoundedCall&&) = default;
    BoundedCall& operator=(BoundedCall&&) = delete;
    ~BoundedCall() {
        if (thread_.joinable()) thread_.join();
    }

    // True when the call finished within `bound` (real time: it only elapses when the test fails).
    bool finishedWithin(std::chrono::milliseconds bound = std::chrono::milliseconds(2000)) {
        return done_.wait_for(bound) == std::future_status::ready;
    }

private:
    std::future<void> done_;
    std::thread thread_;
};

} // namespace corvane::testing
