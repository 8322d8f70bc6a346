#include "Corvane/State/StatePoller.hpp"

#include <pthread.h>

namespace corvane {

StatePoller::Runtime StatePoller::Runtime::live() { return Runtime{}; }

StatePoller::StatePoller(Runtime runtime, PostPoll postPoll)
    : runtime_(std::move(runtime)), postPoll_(std::move(postPoll)) {}

StatePoller::~StatePoller() { stop(); }

void StatePoller::setMutationInFlight(std::function<bool()> probe) {
    std::lock_guard guard(mutex_);
    runtime_.mutationInFlight = std::move(probe);
}

void StatePoller::start() {
    std::lock_guard guard(mutex_);
    if (running_)
        return;
    if (thread_.joinable())
        thread_.join(); // the thread of an earlier start has already left its loop
    running_ = true;
    stopped_ = false;
    thread_ = std::thread([this] { loop(); });
}

void StatePoller::stop() {
    std::thread finished;
    {
        std::lock_guard guard(mutex_);
        stopped_ = true;
        running_ = false;
        finished.swap(thread_);
    }
    wake_.notify_all();
    if (finished.joinable()) {
        if (finished.get_id() == std::this_thread::get_id())
            finished.detach();
        else
            finished.join();
    }
}

bool StatePoller::isRunning() const {
    std::lock_guard guard(mutex_);
    return running_;
}

bool StatePoller::pollOnce() {
    std::function<bool()> inFlight;
    std::function<std::vector<CacheSectionID>()> refresh;
    {
        std::lock_guard guard(mutex_);
        if (stopped_)
            return false;
        inFlight = runtime_.mutationInFlight;
        refresh = runtime_.refresh;
    }
    if (inFlight && inFlight())
        return false;
    std::vector<CacheSectionID> changed;
    if (refresh)
        changed = refresh();
    if (postPoll_ && !changed.empty())
        postPoll_(changed, [this] {
            std::lock_guard guard(mutex_);
            return stopped_;
        });
    return true;
}

void StatePoller::loop() {
    pthread_setname_np(pthread_self(), "corvane.poller");
    std::unique_lock lock(mutex_);
    while (!stopped_) {
        lock.unlock();
        pollOnce();
        lock.lock();
        wake_.wait_for(lock, runtime_.interval, [this] { return stopped_; });
    }
}

} // namespace corvane
