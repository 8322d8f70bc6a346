#pragma once

// Slow synchronous work of the support bundle (the doctor's child processes, the durable write) runs
// on a pool of its own, so no request worker sits on disk or on a child process while it lasts.

#include "Corvane/Core/WorkerPool.hpp"

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>

namespace corvane::SystemDispatcher {

// The process's one blocking pool, "corvane.support-bundle.blocking": made on first use, its threads
// joined when the process ends.
WorkerPool& blockingWorkQueue();

// Runs `body` on the blocking pool and answers its value, or throws its error unchanged. Two calls
// that overlap run at the same time.
template <class T> T runBlocking(std::function<T()> body) {
    auto promise = std::make_shared<std::promise<T>>();
    auto answer = promise->get_future();
    const bool queued = blockingWorkQueue().submit(
        [promise, body = std::move(body)] {
            try {
                promise->set_value(body());
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        },
        "support-bundle");
    if (!queued) throw std::runtime_error("the blocking work queue took no more work");
    return answer.get();
}

} // namespace corvane::SystemDispatcher
