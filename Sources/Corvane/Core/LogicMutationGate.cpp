/*
 * Grants the gate to one holder at a time under a mutex and names each grant by an epoch, which
 * the caller hands back to release, markTimedOut or isHolder. The label, acquisition time, timeout
 * mark and policy describe the current holder and are cleared together. No timer runs here: an
 * overdue holder keeps its place until a later tryAcquire takes it over, and that takeover does
 * not stop the old operation.
 */
#include "Corvane/Core/LogicMutationGate.hpp"

#include "Corvane/Core/Log.hpp"

#include <cmath>
#include <utility>

namespace corvane {

namespace {

double secondsBetween(MonotonicInstant from, MonotonicInstant to) {
    return std::chrono::duration<double>(to - from).count();
}

std::string wholeSeconds(double seconds) {
    return std::to_string(static_cast<long long>(std::trunc(seconds)));
}

} // namespace

LogicMutationGate::LogicMutationGate(double staleHolderTTL, double timedOutReclaimGrace,
                                     std::function<MonotonicInstant()> now)
    : staleHolderTTL_(staleHolderTTL), timedOutReclaimGrace_(timedOutReclaimGrace), now_(std::move(now)) {}

// With the default times, an automatic holder acquired at second 0 is reclaimable from second 360,
// or from 115 if it was marked timed out at 100. A releaseOnly holder becomes reclaimable only
// through the mark. tryAcquire repeats these tests to log which one applied, so the two must
// change together.
bool LogicMutationGate::isReclaimable(MonotonicInstant now) const {
    if (!activeOperation_ || !acquiredAt_)
        return true;
    if (timedOutAt_ && secondsBetween(*timedOutAt_, now) >= timedOutReclaimGrace_)
        return true;
    if (activeReclaimPolicy_ == ReclaimPolicy::releaseOnly)
        return false;
    return secondsBetween(*acquiredAt_, now) >= staleHolderTTL_;
}

std::optional<MutationGateLease> LogicMutationGate::tryAcquire(const std::string& operation, MonotonicInstant now,
                                                               ReclaimPolicy policy) {
    std::lock_guard guard(mutex_);
    if (activeOperation_ && acquiredAt_) {
        if (timedOutAt_ && secondsBetween(*timedOutAt_, now) >= timedOutReclaimGrace_) {
            Log::warn("Reclaiming timed-out mutation gate from " + *activeOperation_ + " (grace " +
                          wholeSeconds(timedOutReclaimGrace_) +
                          "s elapsed) — prior op was abandoned by the command/lifecycle deadline",
                      Log::Subsystem::server);
        } else if (activeReclaimPolicy_ == ReclaimPolicy::automatic &&
                   secondsBetween(*acquiredAt_, now) >= staleHolderTTL_) {
            Log::warn("Reclaiming stale mutation gate from " + *activeOperation_ + " held " +
                          wholeSeconds(secondsBetween(*acquiredAt_, now)) + "s (TTL " +
                          wholeSeconds(staleHolderTTL_) + "s) — prior op may still be wedged",
                      Log::Subsystem::server);
        } else {
            return std::nullopt;
        }
    }
    // A new number per grant makes the previous holder's lease stale, so its later calls no longer
    // match.
    epoch_ += 1; // wraps from the largest value to 0
    activeOperation_ = operation;
    acquiredAt_ = now;
    timedOutAt_.reset();
    activeReclaimPolicy_ = policy;
    return MutationGateLease{epoch_, operation};
}

void LogicMutationGate::release(std::uint64_t epoch) {
    std::lock_guard guard(mutex_);
    // A replaced holder arrives with an old epoch and must not free its successor.
    if (epoch != epoch_)
        return;
    activeOperation_.reset();
    acquiredAt_.reset();
    timedOutAt_.reset();
    activeReclaimPolicy_ = ReclaimPolicy::automatic;
}

std::optional<std::string> LogicMutationGate::releaseAbandonedHolder() {
    std::lock_guard guard(mutex_);
    // The epoch stays unchanged: the holder's late release finds either an empty gate or, after
    // another grant, a newer epoch.
    auto holder = std::exchange(activeOperation_, std::nullopt);
    acquiredAt_.reset();
    timedOutAt_.reset();
    activeReclaimPolicy_ = ReclaimPolicy::automatic;
    return holder;
}

void LogicMutationGate::markTimedOut(std::uint64_t epoch, MonotonicInstant now, bool automaticOnly) {
    std::lock_guard guard(mutex_);
    if (epoch != epoch_ || !activeOperation_)
        return;
    if (automaticOnly && activeReclaimPolicy_ != ReclaimPolicy::automatic)
        return;
    // Marking again overwrites the time and so restarts the grace.
    timedOutAt_ = now;
}

bool LogicMutationGate::isHolder(std::uint64_t epoch) const {
    std::lock_guard guard(mutex_);
    return epoch == epoch_ && activeOperation_.has_value();
}

std::optional<std::string> LogicMutationGate::activeOperation() const {
    std::lock_guard guard(mutex_);
    return activeOperation_;
}

bool LogicMutationGate::isMutationInFlight() const {
    // The clock is read before locking, so a supplied clock function never runs under the mutex.
    auto now = now_();
    std::lock_guard guard(mutex_);
    if (!activeOperation_ || !acquiredAt_)
        return false;
    return !isReclaimable(now);
}

LogicMutationGate::Snapshot LogicMutationGate::snapshot() const {
    std::lock_guard guard(mutex_);
    return {activeOperation_, acquiredAt_, timedOutAt_, activeReclaimPolicy_, epoch_};
}

void LogicMutationGate::setEpochForTesting(std::uint64_t epoch) {
    std::lock_guard guard(mutex_);
    epoch_ = epoch;
}

} // namespace corvane
