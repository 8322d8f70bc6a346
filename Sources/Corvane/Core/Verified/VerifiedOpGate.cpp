/*
 * Keeps verified operations from overlapping with one flag that is taken or refused, without
 * waiting. A command asks admit, which trusts the thread's bound lease if there is one and
 * otherwise tries the flag. A lease takes the flag in make, counts workers while it runs, and
 * frees the flag when it is closing and no worker is left.
 */
#include "Corvane/Core/Verified/VerifiedOpGate.hpp"

#include "Corvane/Core/Log.hpp"

namespace corvane {

VerifiedOpGate& VerifiedOpGate::shared() {
    static VerifiedOpGate gate;
    return gate;
}

bool VerifiedOpGate::tryAcquire() {
    std::lock_guard guard(lock_);
    if (inProgress_) return false;
    inProgress_ = true;
    return true;
}

void VerifiedOpGate::release() {
    std::lock_guard guard(lock_);
    inProgress_ = false;
}

bool VerifiedOpGate::inProgress() const {
    std::lock_guard guard(lock_);
    return inProgress_;
}

VerifiedOpGate::Admission VerifiedOpGate::admit() {
    // A lease that is closing or belongs to another gate is refused, not sent on to tryAcquire.
    if (auto lease = VerifiedPluginSagaLease::current())
        return lease->isUsable(*this) ? Admission::underLease : Admission::refused;
    return tryAcquire() ? Admission::acquired : Admission::refused;
}

std::shared_ptr<VerifiedPluginSagaLease> VerifiedPluginSagaLease::make(VerifiedOpGate& gate) {
    if (!gate.tryAcquire()) return nullptr;
    return std::make_shared<VerifiedPluginSagaLease>(gate);
}

bool VerifiedPluginSagaLease::admitWorker() {
    std::lock_guard guard(lock_);
    if (!active_ || closing_) return false;
    ++workers_;
    return true;
}

void VerifiedPluginSagaLease::endWorker() {
    std::lock_guard guard(lock_);
    // An end without an admitted worker would drive the count below zero and keep the gate held until
    // the process ends; it is a caller's fault, so it is logged and ignored.
    if (workers_ <= 0) {
        Log::warn("Verified plug-in saga lease: a worker ended that was never admitted; ignored", "saga");
        return;
    }
    --workers_;
    // With two workers running, close only marks the lease; the first end takes the count from 2
    // to 1, and the second reaches 0 and frees the gate.
    if (workers_ == 0 && closing_ && active_) giveBackLocked();
}

void VerifiedPluginSagaLease::close() {
    std::lock_guard guard(lock_);
    if (!active_) return;
    closing_ = true;
    if (workers_ <= 0) giveBackLocked();
}

bool VerifiedPluginSagaLease::isUsable(const VerifiedOpGate& gate) const {
    std::lock_guard guard(lock_);
    return active_ && !closing_ && gate_ == &gate;
}

bool VerifiedPluginSagaLease::active() const {
    std::lock_guard guard(lock_);
    return active_;
}

bool VerifiedPluginSagaLease::closing() const {
    std::lock_guard guard(lock_);
    return closing_;
}

std::int64_t VerifiedPluginSagaLease::workers() const {
    std::lock_guard guard(lock_);
    return workers_;
}

std::shared_ptr<VerifiedPluginSagaLease> VerifiedPluginSagaLease::current() {
    return TaskLocal<TaskLocalTag, VerifiedPluginSagaLease>::get();
}

void VerifiedPluginSagaLease::giveBackLocked() {
    // Going inactive makes the release happen once: a later close returns early, so it cannot
    // clear a gate that someone else has taken since.
    active_ = false;
    gate_->release();
}

} // namespace corvane
