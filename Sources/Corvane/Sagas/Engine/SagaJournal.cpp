/*
 * Decides whether a saga may run under an idempotency key and keeps what became of it, in three
 * maps guarded by one mutex. begin adds a compact row and a live entry and hands out a claim;
 * complete or releaseClaim takes that claim back and either turns the entry into a stored response
 * or forgets the key. A stored response may later be evicted to make room, while its compact row
 * stays and still blocks a second run. Methods ending in Locked expect the caller to hold the
 * mutex, which is not recursive.
 */
#include "Corvane/Sagas/Engine/SagaJournal.hpp"

#include <utility>

namespace corvane {

namespace {

using BeginCase = SagaJournal::BeginResult::Case;

// Leaves claim, outcome and terminal empty; callers fill in just the one that belongs to the kind.
SagaJournal::BeginResult sagaJournalAnswer(BeginCase kind) {
    SagaJournal::BeginResult result;
    result.kind = kind;
    return result;
}

SagaJournal::BeginResult sagaJournalLive(SagaJournal::LiveRecord record) {
    return sagaJournalAnswer(record == SagaJournal::LiveRecord::cancellationRequested ? BeginCase::cancellationRequested
                                                                                      : BeginCase::inProgress);
}

SagaJournal::BeginResult sagaJournalEvicted(SagaJournal::TerminalKind kind) {
    auto result = sagaJournalAnswer(BeginCase::outcomeEvicted);
    result.terminal = kind;
    return result;
}

SagaJournal::BeginResult sagaJournalCompleted(const SagaJournal::StoredOutcome& outcome) {
    auto result = sagaJournalAnswer(BeginCase::completed);
    result.outcome = outcome;
    return result;
}

} // namespace

// With maxRecords at 0, begin refuses every new key: there is no body to evict and 0 >= 0 already
// holds.
SagaJournal::SagaJournal(std::size_t maxRecords, std::size_t compactCapacity)
    : maxRecords_(maxRecords), compactCapacity_(compactCapacity) {}

SagaJournal::Statistics SagaJournal::statistics() const {
    std::lock_guard guard(mutex_);
    // Live entries count as full records too, because each holds the slot its response will take
    // when it ends.
    return {entries_.size() + outcomeBodies_.size(), idempotencySet_.size(), bodyEvictions_, compactCapacity_,
            maxRecords_};
}

// Applies the two limits of begin without evicting. With maxRecords_ at 2, one live entry and one
// stored body still leave room, because the body can go; two live entries leave none, because live
// entries are not evicted.
bool SagaJournal::hasRecordCapacityLocked() const {
    return idempotencySet_.size() < compactCapacity_ &&
           (!outcomeBodies_.empty() || entries_.size() + outcomeBodies_.size() < maxRecords_);
}

bool SagaJournal::hasRecordCapacity() const {
    std::lock_guard guard(mutex_);
    return hasRecordCapacityLocked();
}

SagaJournal::ReplayLookup SagaJournal::lookupReplay(const SagaPlan& plan) const {
    // Hashed before the lock is taken, so other callers do not wait for it.
    const auto hash = plan.computePlanHash();
    std::lock_guard guard(mutex_);
    const auto& key = plan.idempotencyKey;
    if (auto entry = entries_.find(key); entry != entries_.end()) {
        // A live key still holds its whole plan and is compared by equality; once it has ended
        // only the hash is left to compare.
        if (!(entry->second.plan == plan)) return ReplayLookup::conflict;
        return entry->second.record == LiveRecord::cancellationRequested ? ReplayLookup::cancellationRequested
                                                                         : ReplayLookup::inProgress;
    }
    if (auto row = idempotencySet_.find(key); row != idempotencySet_.end()) {
        if (!row->second.terminal || row->second.planHash != hash) return ReplayLookup::conflict;
        if (auto body = outcomeBodies_.find(key); body != outcomeBodies_.end())
            return body->second.record.kind == TerminalKind::cancelled ? ReplayLookup::retainedCancelled
                                                                       : ReplayLookup::retainedCompleted;
        return *row->second.terminal == TerminalKind::cancelled ? ReplayLookup::evictedCancelled
                                                                : ReplayLookup::evictedCompleted;
    }
    return hasRecordCapacityLocked() ? ReplayLookup::fresh : ReplayLookup::capacityExceeded;
}

// Lookup and insert share one lock, so when two threads begin the same fresh key, one gets started
// and the other finds the live entry.
SagaJournal::BeginResult SagaJournal::begin(const SagaPlan& plan) {
    auto hash = plan.computePlanHash();
    std::lock_guard guard(mutex_);
    const auto& key = plan.idempotencyKey;
    if (auto entry = entries_.find(key); entry != entries_.end()) {
        if (entry->second.plan == plan) return sagaJournalLive(entry->second.record);
        return sagaJournalAnswer(BeginCase::conflict);
    }
    if (auto row = idempotencySet_.find(key); row != idempotencySet_.end()) {
        if (!row->second.terminal || row->second.planHash != hash) return sagaJournalAnswer(BeginCase::conflict);
        auto body = outcomeBodies_.find(key);
        if (body == outcomeBodies_.end()) return sagaJournalEvicted(*row->second.terminal);
        if (body->second.record.kind == TerminalKind::completed) return sagaJournalCompleted(body->second.record.outcome);
        return sagaJournalAnswer(BeginCase::cancelled);
    }
    // Checked before the eviction loop, so a request refused here costs no stored response.
    // Compact rows are not evicted for room; they leave through reset, removeRecords or
    // releaseClaim.
    if (idempotencySet_.size() >= compactCapacity_) return sagaJournalAnswer(BeginCase::capacityExceeded);
    // Room for one more full record: bodies age by the order in which their keys began.
    while (entries_.size() + outcomeBodies_.size() >= maxRecords_) {
        if (outcomeBodies_.empty()) return sagaJournalAnswer(BeginCase::capacityExceeded);
        // The map is ordered by key, not by age, so finding the oldest body takes a full scan. If
        // A began with sequence 1 and B with 2, A's body goes first even when B ended earlier.
        auto oldest = outcomeBodies_.begin();
        for (auto it = outcomeBodies_.begin(); it != outcomeBodies_.end(); ++it)
            if (it->second.sequence < oldest->second.sequence) oldest = it;
        outcomeBodies_.erase(oldest);
        bodyEvictions_ += 1;
    }
    sequence_ += 1;
    // The fresh sequence sets this claim apart from an earlier one for the same key in the same
    // generation, as can happen after removeRecords.
    Claim claim{key, generation_, sequence_};
    idempotencySet_[key] = CompactRow{std::move(hash), plan.canonicalPlanID, plan.canonicalDigest, sequence_, std::nullopt};
    entries_[key] = Entry{plan, claim, LiveRecord::inProgress};
    auto result = sagaJournalAnswer(BeginCase::started);
    result.claim = std::move(claim);
    return result;
}

std::optional<SagaJournal::BeginResult> SagaJournal::matchCanonicalPlan(const std::string& key,
                                                                        const std::string& canonicalPlanID,
                                                                        const std::string& canonicalDigest) const {
    std::lock_guard guard(mutex_);
    auto row = idempotencySet_.find(key);
    if (row == idempotencySet_.end()) return std::nullopt;
    // A row begun without a canonical id or digest holds nullopt, which equals no string, not even
    // an empty one, so it answers conflict.
    if (row->second.canonicalPlanID != std::optional<std::string>(canonicalPlanID) ||
        row->second.canonicalDigest != std::optional<std::string>(canonicalDigest))
        return sagaJournalAnswer(BeginCase::conflict);
    if (auto entry = entries_.find(key); entry != entries_.end()) return sagaJournalLive(entry->second.record);
    if (row->second.terminal) {
        // A retained body answers as completed whatever its record: the approved path replays it as is.
        if (auto body = outcomeBodies_.find(key); body != outcomeBodies_.end())
            return sagaJournalCompleted(body->second.record.outcome);
        return sagaJournalEvicted(*row->second.terminal);
    }
    return sagaJournalAnswer(BeginCase::conflict);
}

// The generation test rejects claims from before a reset. Comparing the whole claim also rejects
// one whose key was removed and begun again, since its sequence differs.
bool SagaJournal::isCurrentLocked(const Claim& claim) const {
    if (claim.generation != generation_) return false;
    auto entry = entries_.find(claim.idempotencyKey);
    return entry != entries_.end() && entry->second.claim == claim;
}

// Call it only after isCurrentLocked has accepted the claim: operator[] would otherwise create a
// blank row for an unknown key. The claim must not be the copy stored in the entry, because the
// erase would destroy the key while it is still in use. One entry leaves and one body arrives, so
// the full-record total stays the same and nothing needs evicting.
void SagaJournal::endLocked(const Claim& claim, TerminalRecord record) {
    const auto& key = claim.idempotencyKey;
    entries_.erase(key);
    // The kind is read before record is moved into the body on the next line.
    idempotencySet_[key].terminal = record.kind;
    outcomeBodies_[key] = TerminalBody{std::move(record), claim.sequence};
}

void SagaJournal::releaseClaim(const Claim& claim, const std::string& body, bool isError) {
    std::lock_guard guard(mutex_);
    if (!isCurrentLocked(claim)) return;
    const auto& key = claim.idempotencyKey;
    if (entries_.at(key).record == LiveRecord::inProgress) {
        // Nothing ran: the key is forgotten and a later request with it starts afresh.
        entries_.erase(key);
        idempotencySet_.erase(key);
        outcomeBodies_.erase(key);
        return;
    }
    endLocked(claim, TerminalRecord{TerminalKind::cancelled, StoredOutcome{body, isError}, true});
}

SagaJournal::CompletionResult SagaJournal::complete(const Claim& claim, const std::string& body, bool isError,
                                                    bool verified) {
    std::lock_guard guard(mutex_);
    StoredOutcome given{body, isError};
    if (isCurrentLocked(claim)) {
        const bool cancelled = entries_.at(claim.idempotencyKey).record == LiveRecord::cancellationRequested;
        // A saga that finishes after a cancellation request is stored as cancelled, with the
        // caller's verified flag. The outcome is copied into the record so that it can still be
        // moved into the answer.
        endLocked(claim, cancelled ? TerminalRecord{TerminalKind::cancelled, given, verified}
                                   : TerminalRecord{TerminalKind::completed, given, false});
        return {std::move(given), true};
    }
    // The first recorded response wins.
    if (auto retained = outcomeBodies_.find(claim.idempotencyKey); retained != outcomeBodies_.end())
        return {retained->second.record.outcome, false};
    return {std::move(given), false};
}

std::optional<SagaJournal::KeyStatus> SagaJournal::status(const std::string& key) const {
    std::lock_guard guard(mutex_);
    KeyStatus status;
    if (auto entry = entries_.find(key); entry != entries_.end()) {
        status.kind = KeyStatus::Case::live;
        status.live = entry->second.record;
        return status;
    }
    auto row = idempotencySet_.find(key);
    if (row == idempotencySet_.end() || !row->second.terminal) return std::nullopt;
    if (auto body = outcomeBodies_.find(key); body != outcomeBodies_.end()) {
        status.kind = KeyStatus::Case::retained;
        status.retained = body->second.record;
        return status;
    }
    status.kind = KeyStatus::Case::evicted;
    // Taken from the compact row, which outlives the evicted body.
    status.evicted = row->second.terminal;
    return status;
}

// Sets a flag on a live entry and stops nothing itself; complete and releaseClaim read the flag
// later and then store the key as cancelled.
SagaJournal::CancellationResult SagaJournal::requestCancellation(const std::string& key) {
    std::lock_guard guard(mutex_);
    CancellationResult result;
    if (auto entry = entries_.find(key); entry != entries_.end()) {
        if (entry->second.record == LiveRecord::cancellationRequested) {
            result.kind = CancellationResult::Case::alreadyRequested;
        } else {
            entry->second.record = LiveRecord::cancellationRequested;
            result.kind = CancellationResult::Case::requested;
        }
        return result;
    }
    auto row = idempotencySet_.find(key);
    // A key with no finished row leaves with the default kind, unknown.
    if (row == idempotencySet_.end() || !row->second.terminal) return result;
    if (auto body = outcomeBodies_.find(key); body != outcomeBodies_.end()) {
        if (body->second.record.kind == TerminalKind::cancelled) {
            result.kind = CancellationResult::Case::retainedCancelled;
            result.outcome = body->second.record.outcome;
            result.verified = body->second.record.verified;
        } else {
            result.kind = CancellationResult::Case::alreadyCompleted;
        }
        return result;
    }
    result.kind = CancellationResult::Case::evicted;
    result.terminal = row->second.terminal;
    return result;
}

// Claims handed out earlier carry the old generation, so they fail isCurrentLocked even if their
// key begins again.
void SagaJournal::reset() {
    std::lock_guard guard(mutex_);
    generation_ += 1;
    entries_.clear();
    idempotencySet_.clear();
    outcomeBodies_.clear();
}

// Works on a live key as well: its outstanding claim then matches no entry, so a later complete
// stores nothing.
void SagaJournal::removeRecords(const std::string& key) {
    std::lock_guard guard(mutex_);
    entries_.erase(key);
    idempotencySet_.erase(key);
    outcomeBodies_.erase(key);
}

std::uint64_t SagaJournal::generation() const {
    std::lock_guard guard(mutex_);
    return generation_;
}

std::uint64_t SagaJournal::sequence() const {
    std::lock_guard guard(mutex_);
    return sequence_;
}

std::size_t SagaJournal::entryCount() const {
    std::lock_guard guard(mutex_);
    return entries_.size();
}

} // namespace corvane
