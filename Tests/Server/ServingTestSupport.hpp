#pragma once

// What the serving tests share: virtual time for the deadline runner, a transport the test feeds line
// by line, and a thread-safe capture of the log.

#include "Corvane/Core/Log.hpp"
#include "Corvane/Core/WorkerPool.hpp"
#include "Corvane/Server/SerializedStdioTransport.hpp"
#include "Corvane/Server/ToolCallDeadlines.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvane::servertest {

using namespace std::chrono_literals;

/// Waits (in real time, bounded) until `condition` holds: false when it never did, so that a broken
/// behaviour fails its test instead of stalling the program.
template <class Condition>
[[nodiscard]] bool eventually(Condition condition, std::chrono::milliseconds bound = 10s) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Virtual time: timers fire only when the test advances the clock; work runs on real threads of a pool
// the object owns.
class VirtualTime {
  public:
    DeadlineRuntime runtime() {
        DeadlineRuntime r;
        r.now = [this] { return now(); };
        r.schedule = [this](MonotonicInstant due, std::function<void()> fire) -> std::function<void()> {
            auto timer = std::make_shared<Timer>(Timer{due, std::move(fire), false});
            {
                std::lock_guard guard(mutex_);
                timers_.push_back(timer);
            }
            return [this, timer] {
                std::lock_guard guard(mutex_);
                timer->cancelled = true;
            };
        };
        r.spawn = [this](std::function<void()> work, std::string label) {
            return workers_.submit(std::move(work), std::move(label));
        };
        return r;
    }
    void advance(std::chrono::nanoseconds by) {
        std::vector<std::shared_ptr<Timer>> due;
        {
            std::lock_guard guard(mutex_);
            now_ += by;
            for (auto& timer : timers_)
                if (!timer->cancelled && !timer->fired && timer->due <= now_) {
                    timer->fired = true;
                    due.push_back(timer);
                }
        }
        for (auto& timer : due)
            timer->fire();
    }
    std::size_t pendingTimers() {
        std::lock_guard guard(mutex_);
        std::size_t n = 0;
        for (auto& t : timers_)
            n += (!t->cancelled && !t->fired) ? 1 : 0;
        return n;
    }
    /// Waits (in real time, bounded) until `count` timers are pending; false when they never were.
    [[nodiscard]] bool waitForTimers(std::size_t count) {
        return eventually([&] { return pendingTimers() >= count; });
    }
    MonotonicInstant now() {
        std::lock_guard guard(mutex_);
        return now_;
    }
    /// Waits (in real time, bounded) until every work handed to the workers has ended.
    bool waitForWorkers() { return workers_.waitIdle(WorkerPool::Clock::now() + 10s); }

  private:
    struct Timer {
        MonotonicInstant due;
        std::function<void()> fire;
        bool cancelled = false;
        bool fired = false;
    };
    std::mutex mutex_;
    MonotonicInstant now_ = MonotonicInstant{} + 1000s;
    std::vector<std::shared_ptr<Timer>> timers_;
    WorkerPool workers_{"test.call", {}};
};

// A transport the test feeds one line at a time; `receive` waits for the next line or the end.
// `holdWrites` makes every send wait until `releaseWrites`, to stand for a frame being written.
class QueueTransport : public MessageTransport {
  public:
    void push(std::string line) {
        {
            std::lock_guard guard(mutex_);
            lines_.push_back(std::move(line));
        }
        changed_.notify_all();
    }
    void end() {
        {
            std::lock_guard guard(mutex_);
            ended_ = true;
        }
        changed_.notify_all();
    }
    void connect() override {}
    void disconnect() override { end(); }
    std::optional<InboundFrame> receive() override {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return (ended_ && !holdEnd_) || !lines_.empty(); });
        if (lines_.empty())
            return std::nullopt;
        auto line = std::move(lines_.front());
        lines_.pop_front();
        return InboundFrame{std::move(line), false};
    }
    std::expected<void, TransportError> send(std::string frame) override {
        std::unique_lock lock(mutex_);
        ++writing_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !holdWrites_; });
        sent_.push_back(std::move(frame));
        --writing_;
        changed_.notify_all();
        return {};
    }

    /// Keeps `receive` from reporting the end until `releaseEnd`, as a reader still blocked in the
    /// stream would: the serving loop then still holds the transport after a stop.
    void holdEnd() {
        std::lock_guard guard(mutex_);
        holdEnd_ = true;
    }
    void releaseEnd() {
        {
            std::lock_guard guard(mutex_);
            holdEnd_ = false;
        }
        changed_.notify_all();
    }
    void holdWrites() {
        std::lock_guard guard(mutex_);
        holdWrites_ = true;
    }
    void releaseWrites() {
        {
            std::lock_guard guard(mutex_);
            holdWrites_ = false;
        }
        changed_.notify_all();
    }
    /// Waits until a frame is being written (held), within a real-time bound.
    bool waitForWriting() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [this] { return writing_ > 0; });
    }
    /// Waits until `count` frames were written, within a real-time bound.
    bool waitForSent(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return sent_.size() >= count; });
    }
    std::vector<std::string> sent() {
        std::lock_guard guard(mutex_);
        return sent_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> lines_;
    bool ended_ = false;
    bool holdEnd_ = false;
    bool holdWrites_ = false;
    int writing_ = 0;
    std::vector<std::string> sent_;
};

// Collects the log lines of a test, from any thread.
class LogCapture {
  public:
    LogCapture() {
        Log::resetRateTableForTesting();
        Log::overrideConfigurationForTesting(0, false);
        Log::setSinkForTesting([this](std::string_view line) {
            std::lock_guard guard(mutex_);
            lines_.emplace_back(line);
        });
    }
    ~LogCapture() {
        Log::setSinkForTesting(nullptr);
        Log::overrideConfigurationForTesting(std::nullopt, std::nullopt);
    }
    std::vector<std::string> lines() {
        std::lock_guard guard(mutex_);
        return lines_;
    }
    std::size_t count(const std::string& text) {
        std::size_t n = 0;
        for (const auto& line : lines())
            n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

} // namespace corvane::servertest
