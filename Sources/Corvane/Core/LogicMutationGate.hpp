#pragma once

// The process-wide gate that lets at most one operation that changes Logic Pro run at a time. Every
// grant carries an epoch so that a late release or test by a replaced holder changes nothing, and an
// abandoned holder can be reclaimed after fixed waiting times so that one wedged operation cannot
// block every later write. Stale and grace decisions use the monotonic clock, so a wall-clock step
// can neither free a live holder nor pin a dead one.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace corvane {

using MonotonicInstant = std::chrono::steady_clock::time_point;

struct MutationGateLease {
    std::uint64_t epoch = 0;
    std::string operation;
    friend bool operator==(const MutationGateLease&, const MutationGateLease&) = default;
};

class LogicMutationGate {
  public:
    enum class ReclaimPolicy { automatic, releaseOnly };

    /// The server's constants.
    static constexpr double defaultStaleHolderTTL = 360;
    static constexpr double defaultTimedOutReclaimGrace = 15;

    LogicMutationGate(double staleHolderTTL = defaultStaleHolderTTL,
                      double timedOutReclaimGrace = defaultTimedOutReclaimGrace,
                      std::function<MonotonicInstant()> now = [] { return std::chrono::steady_clock::now(); });

    std::optional<MutationGateLease> tryAcquire(const std::string& operation, MonotonicInstant now,
                                                ReclaimPolicy policy);
    void release(std::uint64_t epoch);
    /// Frees the gate whoever holds it, and answers the label it freed. Only for shutdown, once every
    /// call has had its budget: the holder is then abandoned, and its late release changes nothing.
    std::optional<std::string> releaseAbandonedHolder();
    void markTimedOut(std::uint64_t epoch, MonotonicInstant now, bool automaticOnly);
    /// True when the epoch is the current one and there is a holder.
    bool isHolder(std::uint64_t epoch) const;
    std::optional<std::string> activeOperation() const;
    /// True when a holder exists that is not reclaimable now.
    bool isMutationInFlight() const;

    double staleHolderTTL() const { return staleHolderTTL_; }
    double timedOutReclaimGrace() const { return timedOutReclaimGrace_; }
    MonotonicInstant now() const { return now_(); }

    struct Snapshot {
        std::optional<std::string> activeOperation;
        std::optional<MonotonicInstant> acquiredAt;
        std::optional<MonotonicInstant> timedOutAt;
        ReclaimPolicy policy = ReclaimPolicy::automatic;
        std::uint64_t epoch = 0;
    };
    Snapshot snapshot() const;
    /// Test hook: the epoch counter, to exercise its wrap.
    void setEpochForTesting(std::uint64_t epoch);

  private:
    bool isReclaimable(MonotonicInstant now) const; // caller holds mutex_

    mutable std::mutex mutex_;
    std::optional<std::string> activeOperation_;
    std::optional<MonotonicInstant> acquiredAt_;
    std::optional<MonotonicInstant> timedOutAt_;
    ReclaimPolicy activeReclaimPolicy_ = ReclaimPolicy::automatic;
    std::uint64_t epoch_ = 0;
    double staleHolderTTL_;
    double timedOutReclaimGrace_;
    std::function<MonotonicInstant()> now_;
};

} // namespace corvane
