#pragma once

// A bounded set of worker threads with a bounded queue, and one timer thread: the threads that run
// tool calls and their deadline timers. The pool owns every thread it starts and joins them when it is
// destroyed. The one exception is a thread still inside a task at that moment (work abandoned past the
// shutdown budget): it is let go, holding only the pool's shared state, and the program then leaves
// without destroying its statics, so nothing is torn down under it.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

class WorkerPool {
  public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        std::size_t threads = 16; // workers started on demand, never more
        std::size_t queued = 64;  // tasks waiting for a worker, never more
    };

    explicit WorkerPool(std::string name, Limits limits);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    ~WorkerPool();

    /// Queues `task` under `label` (a request id, for the shutdown log). False when the pool is
    /// stopped or its queue is full; the task is then dropped unrun.
    bool submit(std::function<void()> task, std::string label = {});

    /// Runs `fire` once at `due` on the timer thread (at once when it has passed). Answers a canceller,
    /// which has no effect once the item ran. Items must be short: they share one thread.
    std::function<void()> schedule(Clock::time_point due, std::function<void()> fire);

    /// Waits until no task is queued or running, or until `deadline`; true when idle.
    bool waitIdle(Clock::time_point deadline) const;
    /// The labels of the tasks queued or running now.
    std::vector<std::string> busyLabels() const;

    /// Takes no more tasks; queued tasks and pending timers are dropped. Running tasks go on.
    void stop();

    std::size_t threadCount() const;
    /// Threads let go while still inside a task, over the life of the process.
    static std::size_t abandonedThreads();

  private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace corvane
