/*
 * Runs queued tasks on worker threads started on demand, and timed callbacks on one more thread
 * started by the first schedule. Both kinds of thread share a State under a single mutex: submit
 * and schedule add entries and wake a thread, which takes its entry out under the lock and runs it
 * unlocked. Each thread holds its own reference to the State, so it can outlive the pool object.
 * stop empties both collections and wakes everyone, and the destructor then joins the threads that
 * are not inside a callback and detaches the rest.
 */
#include "Corvane/Core/WorkerPool.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <thread>

namespace corvane {

namespace {

std::atomic<std::size_t> abandonedThreadCount{0};

void nameThisThread(const std::string& name) {
    // The kernel keeps 15 characters of a thread name.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

} // namespace

// One mutex guards the queue, counters, timers and flags. The busy flags tell the destructor which
// threads it can join without waiting for a callback to end.
struct WorkerPool::State {
    struct Task {
        std::function<void()> run;
        std::string label;
    };
    struct Worker {
        std::thread thread;
        bool busy = false;
    };
    struct Timer {
        std::uint64_t id;
        std::function<void()> fire;
    };

    std::string name;
    Limits limits;

    mutable std::mutex mutex;
    std::condition_variable wake;
    mutable std::condition_variable idle;
    std::deque<Task> queue;
    std::list<Worker> workers; // stable addresses: each worker thread updates its own record
    std::size_t waiting = 0;   // workers free for a task (a worker counts from the moment it is started)
    std::multimap<std::uint64_t, std::string> running; // task number -> label
    std::uint64_t nextTask = 0;
    bool stopped = false;

    std::condition_variable timerWake;
    std::multimap<Clock::time_point, Timer> timers;
    std::uint64_t nextTimer = 1;
    std::thread timerThread;
    bool timerBusy = false;

    void workerLoop(Worker* self) {
        nameThisThread(name);
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return stopped || !queue.empty(); });
            // The worker gives up its place among the waiting before it takes a task or leaves, so
            // submit does not count on it.
            --waiting;
            if (queue.empty())
                return; // stopped
            auto task = std::move(queue.front());
            queue.pop_front();
            auto number = nextTask++;
            // The task moves from the queue to running under one lock, so waitIdle cannot see a
            // gap in which it is in neither.
            running.emplace(number, task.label);
            self->busy = true;
            lock.unlock();
            try {
                task.run();
            } catch (...) {
                // A task that throws must not take its worker with it; tasks answer their own failures.
            }
            // Done unlocked, since the captures' destructors may call into the pool, and before
            // the task leaves running, so an idle pool holds no captures of finished tasks.
            task.run = nullptr; // the task's captures go now, not when the next task arrives
            lock.lock();
            self->busy = false;
            ++waiting;
            running.erase(number);
            idle.notify_all();
        }
    }

    void timerLoop() {
        // The suffix takes 6 of the 15 characters, so it is cut when the pool's name is longer
        // than 9.
        nameThisThread(name + ".timer");
        std::unique_lock lock(mutex);
        while (!stopped) {
            if (timers.empty()) {
                timerWake.wait(lock);
                continue;
            }
            auto due = timers.begin()->first;
            auto now = Clock::now();
            if (now < due) {
                // Far-off (saturated) deadlines are waited for in steps, never as one overflowing wait.
                timerWake.wait_until(lock,
                                     due - now > std::chrono::hours(1) ? now + std::chrono::hours(1) : due);
                continue;
            }
            // Taken out and erased before it runs: a canceller called from now on finds no such id
            // and changes nothing.
            auto fire = std::move(timers.begin()->second.fire);
            timers.erase(timers.begin());
            timerBusy = true;
            lock.unlock();
            try {
                fire();
            } catch (...) {
            }
            fire = nullptr;
            lock.lock();
            timerBusy = false;
        }
    }
};

WorkerPool::WorkerPool(std::string name, Limits limits) : state_(std::make_shared<State>()) {
    state_->name = std::move(name);
    state_->limits = limits;
}

WorkerPool::~WorkerPool() {
    stop();
    std::vector<std::thread> finishing, abandoned;
    {
        std::lock_guard guard(state_->mutex);
        // stop has emptied the queue, so a worker that is not busy now cannot become busy and its
        // join ends soon.
        for (auto& worker : state_->workers)
            (worker.busy ? abandoned : finishing).push_back(std::move(worker.thread));
        if (state_->timerThread.joinable())
            (state_->timerBusy ? abandoned : finishing).push_back(std::move(state_->timerThread));
    }
    for (auto& thread : finishing) {
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach(); // the pool's last owner let go from inside a task; the loop ends right after it
        else
            thread.join();
    }
    for (auto& thread : abandoned) {
        if (thread.get_id() != std::this_thread::get_id())
            abandonedThreadCount.fetch_add(1);
        thread.detach();
    }
}

bool WorkerPool::submit(std::function<void()> task, std::string label) {
    auto& s = *state_;
    std::lock_guard guard(s.mutex);
    if (s.stopped)
        return false;
    // Tasks beyond the waiting workers wait in the queue, unless one more worker may still start.
    std::size_t unclaimed = s.queue.size() > s.waiting ? s.queue.size() - s.waiting : 0;
    // With 16 threads all busy and 64 tasks queued, the next task is refused. With 2 free workers
    // and 1 queued task, nothing is unclaimed, so even a queue limit of 1 lets the task in.
    bool canStartWorker = s.workers.size() < s.limits.threads;
    if (!canStartWorker && unclaimed >= s.limits.queued)
        return false;
    s.queue.push_back({std::move(task), std::move(label)});
    if (s.queue.size() > s.waiting && canStartWorker) {
        // Counted before the thread runs, so the next submit does not start another worker for
        // this same task.
        ++s.waiting;
        auto& worker = s.workers.emplace_back();
        worker.thread = std::thread([state = state_, self = &worker] { state->workerLoop(self); });
    }
    s.wake.notify_one();
    return true;
}

std::function<void()> WorkerPool::schedule(Clock::time_point due, std::function<void()> fire) {
    auto& s = *state_;
    std::uint64_t id;
    {
        std::lock_guard guard(s.mutex);
        if (s.stopped)
            return [] {};
        id = s.nextTimer++;
        s.timers.emplace(due, State::Timer{id, std::move(fire)});
        if (!s.timerThread.joinable())
            s.timerThread = std::thread([state = state_] { state->timerLoop(); });
    }
    // The new item may be due before the one being waited for, so the timer thread has to look
    // again.
    s.timerWake.notify_all();
    // Weak, so that a canceller kept for long does not keep the State alive; after the State is
    // gone it does nothing.
    std::weak_ptr<State> weak = state_;
    return [weak, id] {
        auto state = weak.lock();
        if (!state)
            return;
        std::function<void()> dropped; // destroyed outside the lock
        std::lock_guard guard(state->mutex);
        for (auto it = state->timers.begin(); it != state->timers.end(); ++it)
            if (it->second.id == id) {
                dropped = std::move(it->second.fire);
                state->timers.erase(it);
                break;
            }
    };
}

bool WorkerPool::waitIdle(Clock::time_point deadline) const {
    auto& s = *state_;
    std::unique_lock lock(s.mutex);
    return s.idle.wait_until(lock, deadline, [&] { return s.queue.empty() && s.running.empty(); });
}

std::vector<std::string> WorkerPool::busyLabels() const {
    auto& s = *state_;
    std::lock_guard guard(s.mutex);
    std::vector<std::string> labels;
    for (const auto& [number, label] : s.running)
        labels.push_back(label);
    for (const auto& task : s.queue)
        labels.push_back(task.label);
    return labels;
}

void WorkerPool::stop() {
    auto& s = *state_;
    // Declared outside the locked block, so the dropped captures are destroyed after the mutex is
    // free; their destructors may call back into the pool.
    std::deque<State::Task> dropped;
    std::multimap<Clock::time_point, State::Timer> droppedTimers;
    {
        std::lock_guard guard(s.mutex);
        s.stopped = true;
        dropped.swap(s.queue);
        droppedTimers.swap(s.timers);
    }
    s.wake.notify_all();
    s.timerWake.notify_all();
    // Dropping the queue can itself make the pool idle.
    s.idle.notify_all();
}

std::size_t WorkerPool::threadCount() const {
    std::lock_guard guard(state_->mutex);
    return state_->workers.size();
}

std::size_t WorkerPool::abandonedThreads() {
    return abandonedThreadCount.load();
}

} // namespace corvane
