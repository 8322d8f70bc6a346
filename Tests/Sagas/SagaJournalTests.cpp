// The session journal at its real bounds: every key runs at most once per session, a repeat gets the
// stored answer, the oldest-begun body makes room, and nothing outlives a reset.

#include "Corvane/Sagas/Engine/SagaJournal.hpp"

#include <gtest/gtest.h>

#include <map>

namespace corvane {
namespace {

using nlohmann::json;
using Journal = SagaJournal;

// Plan 1 and plan 2 differ in their one step's value; plan 3 is plan 1 with a canonical id and digest.
SagaPlan journalPlan(const std::string& key, int variant = 1) {
    SagaStep step;
    step.operationID = OperationID::mixerSetVolume;
    step.targetRef = TargetReference{"trk_A"};
    // Two plans built with the same key and variant are alike, which the journal answers as a
    // repeat; the same key with 0.25 instead of 0.5 is answered as a conflict.
    step.params = {{"value", variant == 2 ? 0.25 : 0.5}};
    step.expectedInverse = {OperationID::mixerSetVolume, "value"};
    SagaPlan plan{{step}, key, std::nullopt, std::nullopt};
    if (variant == 3) {
        plan.canonicalPlanID = "approved-1";
        plan.canonicalDigest = "digest-1";
    }
    return plan;
}

std::string journalText(Journal::TerminalKind kind) {
    return kind == Journal::TerminalKind::completed ? "completed" : "cancelled";
}

// A trailing exclamation mark stands for an error outcome. The script completes keys with the
// error flag off, so a mark in one of those answers would mean the flag changed in storage.
std::string journalText(const Journal::StoredOutcome& outcome) {
    return outcome.body + (outcome.isError ? "!" : "");
}

// Each kind has its own optional to read: completed carries the stored body, outcomeEvicted just
// how the key ended, since the body is gone by then. Reading the wrong one for a kind would
// dereference an empty optional.
std::string journalText(const Journal::BeginResult& result) {
    using Case = Journal::BeginResult::Case;
    switch (result.kind) {
    case Case::started: return "started";
    case Case::completed: return "completed " + journalText(*result.outcome);
    case Case::outcomeEvicted: return "evicted " + journalText(*result.terminal);
    case Case::inProgress: return "inProgress";
    case Case::cancellationRequested: return "cancellationRequested";
    case Case::cancelled: return "cancelled";
    case Case::conflict: return "conflict";
    case Case::capacityExceeded: return "capacityExceeded";
    }
    return "?";
}

// Drives one journal through a table of operations; claims are kept per key from their last start.
struct JournalScript {
    Journal journal;
    std::map<std::string, Journal::Claim> claims;

    // Indexing the map creates a default claim for a key that was not started, so table rows must
    // begin a key before they complete or release it.
    Journal::Claim& claim(const std::string& key) { return claims[key]; }

    std::string begin(const std::string& key, int variant) {
        auto result = journal.begin(journalPlan(key, variant));
        // Other results leave the stored claim alone, so the one from the first start survives
        // repeats and conflicts. That is what lets the table complete key a twice with the same
        // claim.
        if (result.kind == Journal::BeginResult::Case::started) claims[key] = *result.claim;
        return journalText(result);
    }

    std::string lookup(const std::string& key, int variant) {
        static const char* const names[] = {"fresh", "inProgress", "cancellationRequested", "retainedCompleted",
                                            "retainedCancelled", "evictedCompleted", "evictedCancelled", "conflict",
                                            "capacityExceeded"};
        // The enumerator's number picks the word, so the list must stay in the declaration order
        // of ReplayLookup. A new or moved enumerator would give wrong words, or read past the end,
        // without a compile error.
        return names[static_cast<int>(journal.lookupReplay(journalPlan(key, variant)))];
    }

    // The kind decides which optional may be read. Body and verified mark are appended just for a
    // retained key, as an evicted one has kept no more than its terminal kind.
    std::string status(const std::string& key) {
        auto status = journal.status(key);
        if (!status) return "unknown";
        switch (status->kind) {
        case Journal::KeyStatus::Case::live:
            return *status->live == Journal::LiveRecord::inProgress ? "live inProgress" : "live cancellationRequested";
        case Journal::KeyStatus::Case::retained:
            return "retained " + journalText(status->retained->kind) + " " + journalText(status->retained->outcome) +
                   (status->retained->verified ? " verified" : "");
        case Journal::KeyStatus::Case::evicted: return "evicted " + journalText(*status->evicted);
        }
        return "?";
    }

    std::string cancel(const std::string& key) {
        auto result = journal.requestCancellation(key);
        using Case = Journal::CancellationResult::Case;
        switch (result.kind) {
        case Case::requested: return "requested";
        case Case::alreadyRequested: return "alreadyRequested";
        case Case::retainedCancelled:
            return "retainedCancelled " + journalText(*result.outcome) + (result.verified ? " verified" : "");
        case Case::alreadyCompleted: return "alreadyCompleted";
        case Case::evicted: return "evicted " + journalText(*result.terminal);
        case Case::unknown: return "unknown";
        }
        return "?";
    }

    // The returned outcome is the one that counts, which need not be the body passed in:
    // completing key a with 2 after 1 answers 1. After a reset the passed body comes back, but
    // recordedNow is false because nothing was stored.
    std::string complete(const std::string& key, const std::string& body, bool verified = false) {
        auto result = journal.complete(claim(key), body, false, verified);
        return journalText(result.outcome) + (result.recordedNow ? " recorded" : " not recorded");
    }

    std::string match(const std::string& key, const std::string& id, const std::string& digest) {
        auto result = journal.matchCanonicalPlan(key, id, digest);
        return result ? journalText(*result) : "none";
    }
};

TEST(SagaJournalStates, EachKeyRunsOnceAndARepeatGetsTheStoredAnswer) {
    enum class Op { begin, lookup, complete, release, cancel, status, reset, match };
    struct Row {
        Op op;
        std::string key;
        int variant; // plan variant for begin and lookup; 1 = verified flag for complete
        std::string body;
        // Release and reset return nothing the table can compare, so their rows expect an empty
        // answer and the rows after them show the effect.
        std::string expected;
    };
    // The rows share one journal and run in order, so each depends on the state left above it. Key
    // c first begins with variant 1, and after the release variant 2 starts instead of
    // conflicting, so the release dropped the plan along with the key. Likewise key a accepts
    // variant 2 once the reset has cleared it.
    const std::vector<Row> rows = {
        {Op::status, "a", 0, "", "unknown"},
        {Op::lookup, "a", 1, "", "fresh"},
        {Op::begin, "a", 1, "", "started"},
        {Op::begin, "a", 1, "", "inProgress"},
        {Op::begin, "a", 2, "", "conflict"},
        {Op::lookup, "a", 1, "", "inProgress"},
        {Op::lookup, "a", 2, "", "conflict"},
        {Op::status, "a", 0, "", "live inProgress"},
        {Op::complete, "a", 0, "{\"a\":1}", "{\"a\":1} recorded"},
        // The first completion wins; the second answers it and records nothing.
        {Op::complete, "a", 0, "{\"a\":2}", "{\"a\":1} not recorded"},
        {Op::begin, "a", 1, "", "completed {\"a\":1}"},
        {Op::begin, "a", 2, "", "conflict"},
        {Op::lookup, "a", 1, "", "retainedCompleted"},
        {Op::status, "a", 0, "", "retained completed {\"a\":1}"},
        {Op::cancel, "a", 0, "", "alreadyCompleted"},
        // Cancellation of a live key, then its completion records a cancelled terminal.
        {Op::begin, "b", 1, "", "started"},
        {Op::cancel, "b", 0, "", "requested"},
        {Op::cancel, "b", 0, "", "alreadyRequested"},
        {Op::begin, "b", 1, "", "cancellationRequested"},
        {Op::status, "b", 0, "", "live cancellationRequested"},
        {Op::complete, "b", 0, "{\"b\":1}", "{\"b\":1} recorded"},
        {Op::status, "b", 0, "", "retained cancelled {\"b\":1}"},
        {Op::begin, "b", 1, "", "cancelled"},
        {Op::lookup, "b", 1, "", "retainedCancelled"},
        {Op::cancel, "b", 0, "", "retainedCancelled {\"b\":1}"},
        // Releasing an in-progress claim forgets the key; a cancelled one is recorded verified.
        {Op::begin, "c", 1, "", "started"},
        {Op::release, "c", 0, "{\"c\":0}", ""},
        {Op::status, "c", 0, "", "unknown"},
        {Op::begin, "c", 2, "", "started"},
        {Op::cancel, "c", 0, "", "requested"},
        {Op::release, "c", 0, "{\"c\":1}", ""},
        {Op::status, "c", 0, "", "retained cancelled {\"c\":1} verified"},
        {Op::cancel, "unseen", 0, "", "unknown"},
        // The approved path matches by canonical id and digest only.
        {Op::match, "a", 0, "", "conflict"},
        {Op::match, "never", 0, "", "none"},
        {Op::begin, "d", 3, "", "started"},
        {Op::match, "d", 0, "", "inProgress"},
        {Op::complete, "d", 1, "{\"d\":1}", "{\"d\":1} recorded"},
        {Op::match, "d", 0, "", "completed {\"d\":1}"},
        {Op::match, "b", 0, "", "conflict"},
        // A claim taken before a reset stores nothing afterwards.
        {Op::begin, "e", 1, "", "started"},
        {Op::reset, "", 0, "", ""},
        {Op::status, "a", 0, "", "unknown"},
        {Op::status, "e", 0, "", "unknown"},
        {Op::complete, "e", 0, "{\"e\":1}", "{\"e\":1} not recorded"},
        {Op::status, "e", 0, "", "unknown"},
        {Op::release, "e", 0, "{\"e\":2}", ""},
        {Op::lookup, "a", 2, "", "fresh"},
        {Op::begin, "a", 2, "", "started"},
    };
    JournalScript script;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const auto& row = rows[index];
        SCOPED_TRACE("row " + std::to_string(index) + " key " + row.key);
        std::string answer;
        switch (row.op) {
        case Op::begin: answer = script.begin(row.key, row.variant); break;
        case Op::lookup: answer = script.lookup(row.key, row.variant); break;
        case Op::complete: answer = script.complete(row.key, row.body, row.variant == 1); break;
        case Op::release: script.journal.releaseClaim(script.claim(row.key), row.body, false); break;
        case Op::cancel: answer = script.cancel(row.key); break;
        case Op::status: answer = script.status(row.key); break;
        case Op::reset: script.journal.reset(); break;
        // The id and digest are fixed to those of variant 3. Key d was begun with them and
        // matches; keys a and b were begun without them and answer conflict, however they ended.
        case Op::match: answer = script.match(row.key, "approved-1", "digest-1"); break;
        }
        EXPECT_EQ(answer, row.expected);
    }
}

TEST(SagaJournalStates, AResetRaisesTheGenerationAndKeepsTheCounters) {
    Journal journal;
    auto first = journal.begin(journalPlan("a"));
    ASSERT_TRUE(first.claim.has_value());
    journal.complete(*first.claim, "x", false, false);
    const auto generation = journal.generation();
    const auto sequence = journal.sequence();
    journal.reset();
    EXPECT_EQ(journal.generation(), generation + 1);
    EXPECT_EQ(journal.sequence(), sequence);
    // The three counts go back to zero while the two bounds, 65536 keys and 1024 records, stay.
    EXPECT_EQ(journal.statistics(), (Journal::Statistics{0, 0, 0, 65536, 1024}));
    auto again = journal.begin(journalPlan("a"));
    ASSERT_TRUE(again.claim.has_value());
    EXPECT_EQ(again.claim->generation, generation + 1);
    // Because the sequence carries on, a claim from before the reset differs from the new one in
    // both numbers. With generation g and sequence s before, the same key now gets g + 1 and s +
    // 1, so the old claim cannot be taken for it.
    EXPECT_EQ(again.claim->sequence, sequence + 1);
}

TEST(SagaJournalBounds, TheOldestBegunBodyMakesRoomAtTheRecordBound) {
    Journal journal;
    ASSERT_EQ(journal.maxRecords(), 1024u);
    // Keys begin in order k0, k1, ... but end in reverse, so the oldest-begun body ends last.
    std::vector<Journal::Claim> claims;
    for (int i = 0; i < 1024; ++i) {
        auto result = journal.begin(journalPlan("k" + std::to_string(i)));
        ASSERT_TRUE(result.claim.has_value()) << i;
        claims.push_back(*result.claim);
    }
    // With 1024 keys still running there is no finished body to drop, so the new key is refused
    // and the eviction count below stays at zero.
    EXPECT_EQ(journalText(journal.begin(journalPlan("live-full"))), "capacityExceeded");
    EXPECT_FALSE(journal.hasRecordCapacity());
    EXPECT_EQ(journal.statistics().bodyEvictions, 0u);
    // Completes k1023 first and k0 last. If eviction went by time of ending, k1023 would lose its
    // body; by time of beginning it is k0, and the checks below tell the two apart.
    for (auto it = claims.rbegin(); it != claims.rend(); ++it) journal.complete(*it, "body " + it->idempotencyKey, false, false);
    // All 1024 records are still held here. Capacity is reported because a finished body can now
    // give way.
    EXPECT_TRUE(journal.hasRecordCapacity());

    EXPECT_EQ(journalText(journal.begin(journalPlan("new"))), "started");
    auto statistics = journal.statistics();
    EXPECT_EQ(statistics.bodyEvictions, 1u);
    // One body left and the new live key took its place, so 1024 - 1 + 1 records remain. The
    // compact count grows to 1025 because k0 keeps its row after losing its body.
    EXPECT_EQ(statistics.fullBodyCount, 1024u);
    EXPECT_EQ(statistics.compactCount, 1025u);
    EXPECT_EQ(journalText(journal.begin(journalPlan("k0"))), "evicted completed");
    EXPECT_EQ(journalText(journal.begin(journalPlan("k1"))), "completed body k1");
    auto status = journal.status("k0");
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->kind, Journal::KeyStatus::Case::evicted);
}

TEST(SagaJournalBounds, NewKeysAreRefusedOnceTheSessionHasSeenItsCapacityOfKeys) {
    Journal journal;
    ASSERT_EQ(journal.compactCapacity(), 65536u);
    for (int i = 0; i < 65536; ++i) {
        auto result = journal.begin(journalPlan("k" + std::to_string(i)));
        ASSERT_TRUE(result.claim.has_value()) << i;
        // Completing at once keeps a finished body available, so the record bound does not refuse
        // a begin. From k1024 on each begin evicts one body, which gives 65536 - 1024 = 64512
        // evictions.
        journal.complete(*result.claim, "b", false, false);
    }
    auto statistics = journal.statistics();
    EXPECT_EQ(statistics.compactCount, 65536u);
    EXPECT_EQ(statistics.fullBodyCount, 1024u);
    EXPECT_EQ(statistics.bodyEvictions, 65536u - 1024u);
    // False although finished bodies could give way: the compact rows are full, and evicting a
    // body does not free one.
    EXPECT_FALSE(journal.hasRecordCapacity());
    EXPECT_EQ(journal.lookupReplay(journalPlan("one-more")), Journal::ReplayLookup::capacityExceeded);
    EXPECT_EQ(journalText(journal.begin(journalPlan("one-more"))), "capacityExceeded");
    // The refused key must not cost a stored answer, so the key bound has to be tested before a
    // body is dropped.
    EXPECT_EQ(journal.statistics().bodyEvictions, 65536u - 1024u);
    // Known keys still answer from their rows.
    EXPECT_EQ(journalText(journal.begin(journalPlan("k0"))), "evicted completed");
    EXPECT_EQ(journalText(journal.begin(journalPlan("k65535"))), "completed b");
}

} // namespace
} // namespace corvane
