#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace corvane {

// Whether a request has written to Logic Pro yet, and whether it was stopped before it did. The first
// write and a stop (the request's cancellation, its deadline) race for it: whichever comes first
// settles it for good. A stopped latch refuses every write, so an answer that says "nothing was
// written" stays true; a committed one ignores later stops, so a write that happened is reported.
class RequestWriteLatch {
  public:
    enum class State { open, committed, stopped };

    RequestWriteLatch() = default;
    // A nested call's latch: its first write is also its parent's, and a parent stopped before its own
    // first write refuses the nested call's too.
    explicit RequestWriteLatch(std::shared_ptr<RequestWriteLatch> parent) : parent_(std::move(parent)) {}

    // Asked right before a write reaches Logic Pro. `stopRequested` is the asking context's stop state,
    // read by the caller (never under this latch's lock). Admits every write once the first one was
    // made; before it, refuses while the asker is stopped. Only the request's own stop (`stop`) settles
    // the latch as stopped: a nested step past its own deadline leaves the request free to write.
    bool admitWrite(bool stopRequested) {
        // Child before parent, never the other way: no two latches wait on each other.
        std::lock_guard lock(mutex_);
        if (state_ == State::open && !stopRequested && (!parent_ || parent_->admitWrite(false)))
            state_ = State::committed;
        return state_ == State::committed;
    }
    // Stops the latch unless a write was made; answers whether nothing was written (and none will be).
    bool stop() {
        std::lock_guard lock(mutex_);
        if (state_ == State::open) state_ = State::stopped;
        return state_ == State::stopped;
    }
    // Records a write made where no write entry asks the latch (a channel that writes as soon as it
    // is handed the operation); a latch already stopped stays stopped.
    void commit() {
        std::lock_guard lock(mutex_);
        if (state_ == State::open) state_ = State::committed;
        if (parent_) parent_->commit();
    }
    State state() const {
        std::lock_guard lock(mutex_);
        return state_;
    }
    bool isStopped() const { return state() == State::stopped; }
    bool isCommitted() const { return state() == State::committed; }

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<RequestWriteLatch> parent_;
    State state_ = State::open;
};

} // namespace corvane
