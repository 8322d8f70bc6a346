#pragma once

// The session-only journal of mutation sagas: it makes every idempotency key run at most once per
// server session. While a saga runs it holds the plan and a claim; when the saga ends it keeps the
// exact response that was answered, so a repeated request gets that response instead of touching
// Logic Pro again; when memory bounds force it to drop the response, it still remembers that the key
// ended and how. It lives in memory only: every start and stop of the server empties it and begins a
// new generation, and a process that dies loses every key. An actor: one lock, held only inside each
// operation.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Corvane/Sagas/Engine/SagaPlan.hpp"

namespace corvane {

class SagaJournal {
  public:
    static constexpr std::size_t defaultMaxRecords = 1024;
    static constexpr std::size_t defaultCompactCapacity = 65536;

    enum class LiveRecord { inProgress, cancellationRequested };
    enum class TerminalKind { completed, cancelled };

    struct Claim {
        std::string idempotencyKey;
        std::uint64_t generation = 0;
        std::uint64_t sequence = 0;
        friend bool operator==(const Claim&, const Claim&) = default;
    };

    /// The response that was answered: its JSON text and the tool result's error flag.
    struct StoredOutcome {
        std::string body;
        bool isError = false;
        friend bool operator==(const StoredOutcome&, const StoredOutcome&) = default;
    };

    struct TerminalRecord {
        TerminalKind kind = TerminalKind::completed;
        StoredOutcome outcome;
        /// Meaningful for a cancelled record only.
        bool verified = false;
        friend bool operator==(const TerminalRecord&, const TerminalRecord&) = default;
    };

    struct BeginResult {
        enum class Case {
            started,
            completed,
            outcomeEvicted,
            inProgress,
            cancellationRequested,
            cancelled,
            conflict,
            capacityExceeded
        };
        Case kind = Case::conflict;
        std::optional<Claim> claim;           // started
        std::optional<StoredOutcome> outcome; // completed
        std::optional<TerminalKind> terminal; // outcomeEvicted
        friend bool operator==(const BeginResult&, const BeginResult&) = default;
    };

    enum class ReplayLookup {
        fresh,
        inProgress,
        cancellationRequested,
        retainedCompleted,
        retainedCancelled,
        evictedCompleted,
        evictedCancelled,
        conflict,
        capacityExceeded
    };

    struct KeyStatus {
        enum class Case { live, retained, evicted };
        Case kind = Case::live;
        std::optional<LiveRecord> live;
        std::optional<TerminalRecord> retained;
        std::optional<TerminalKind> evicted;
        friend bool operator==(const KeyStatus&, const KeyStatus&) = default;
    };

    struct CancellationResult {
        enum class Case { requested, alreadyRequested, retainedCancelled, alreadyCompleted, evicted, unknown };
        Case kind = Case::unknown;
        std::optional<StoredOutcome> outcome; // retainedCancelled
        bool verified = false;                // retainedCancelled
        std::optional<TerminalKind> terminal; // evicted
        friend bool operator==(const CancellationResult&, const CancellationResult&) = default;
    };

    struct CompletionResult {
        StoredOutcome outcome;
        bool recordedNow = false;
        friend bool operator==(const CompletionResult&, const CompletionResult&) = default;
    };

    struct Statistics {
        std::size_t fullBodyCount = 0;
        std::size_t compactCount = 0;
        std::uint64_t bodyEvictions = 0;
        std::size_t compactCapacity = 0;
        std::size_t recordCapacity = 0;
        friend bool operator==(const Statistics&, const Statistics&) = default;
    };

    explicit SagaJournal(std::size_t maxRecords = defaultMaxRecords,
                         std::size_t compactCapacity = defaultCompactCapacity);

    Statistics statistics() const;
    /// What `begin` would answer, changing nothing (a fresh key is only tested for capacity).
    ReplayLookup lookupReplay(const SagaPlan& plan) const;
    /// Claims the plan's key when it answers `started`; otherwise answers from what the key holds.
    BeginResult begin(const SagaPlan& plan);
    /// The approved-repair path's match by canonical id and digest; nothing for a key never seen.
    std::optional<BeginResult> matchCanonicalPlan(const std::string& key, const std::string& canonicalPlanID,
                                                  const std::string& canonicalDigest) const;
    /// Ends a current claim whose saga did not start: forgets the key, or records it cancelled (verified)
    /// when cancellation had been requested. A stale or foreign claim changes nothing.
    void releaseClaim(const Claim& claim, const std::string& body, bool isError);
    /// Records a current claim's response (cancelled when cancellation had been requested) and answers
    /// it; otherwise the first recorded response, or the given one when nothing is retained.
    CompletionResult complete(const Claim& claim, const std::string& body, bool isError, bool verified);
    std::optional<KeyStatus> status(const std::string& key) const;
    CancellationResult requestCancellation(const std::string& key);
    /// Starts a new generation and forgets every key; evictions and sequence carry on.
    void reset();
    void removeRecords(const std::string& key);
    bool hasRecordCapacity() const;

    std::size_t maxRecords() const { return maxRecords_; }
    std::size_t compactCapacity() const { return compactCapacity_; }
    std::uint64_t generation() const;
    std::uint64_t sequence() const;
    /// Live entries.
    std::size_t entryCount() const;

  private:
    struct Entry {
        SagaPlan plan;
        Claim claim;
        LiveRecord record = LiveRecord::inProgress;
    };
    struct CompactRow {
        std::string planHash;
        std::optional<std::string> canonicalPlanID;
        std::optional<std::string> canonicalDigest;
        std::uint64_t sequence = 0;
        std::optional<TerminalKind> terminal;
    };
    struct TerminalBody {
        TerminalRecord record;
        std::uint64_t sequence = 0;
    };

    bool hasRecordCapacityLocked() const;
    bool isCurrentLocked(const Claim& claim) const;
    void endLocked(const Claim& claim, TerminalRecord record);

    mutable std::mutex mutex_;
    std::size_t maxRecords_;
    std::size_t compactCapacity_;
    std::map<std::string, Entry> entries_;
    std::map<std::string, CompactRow> idempotencySet_;
    std::map<std::string, TerminalBody> outcomeBodies_;
    std::uint64_t bodyEvictions_ = 0;
    std::uint64_t generation_ = 0;
    std::uint64_t sequence_ = 0;
};

} // namespace corvane
