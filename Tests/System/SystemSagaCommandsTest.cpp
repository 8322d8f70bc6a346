// The saga reads and the cancellation request over a journal driven directly: the replay issue of a
// preflight, the status records and the cancellation answers.

#include "Corvane/Sagas/Engine/SagaJournal.hpp"
#include "Corvane/Tools/System/SystemDispatcher.hpp"
#include "Corvane/Tools/System/SystemSagaCommands.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane::SystemDispatcher {
namespace {

using json = nlohmann::json;

// The key and the step's value are the only parts that vary, so two plans with one key and
// different values, such as 0.5 and 0.25, stand for a key reused with other content.
SagaPlan keyedPlan(const std::string& key, double value = 0.5) {
    SagaStep step;
    step.operationID = OperationID::mixerSetVolume;
    step.targetRef = TargetReference{"trk_A"};
    step.params = {{"value", value}};
    step.expectedInverse = {OperationID::mixerSetVolume, "value"};
    return SagaPlan{{step}, key, std::nullopt, std::nullopt};
}

json sagaBody(const ToolResult& r) { return json::parse(r.text); }

// Fills a one-record journal: "running", "asked" (cancellation requested), "done" (completed, evicted by
// the time "last" completes when `evict`), "last" completed.
struct JournalRig {
    std::shared_ptr<SagaJournal> journal;
    // The record capacity is what the tests vary: a small one makes a live claim fill the journal
    // or a later saga push out an older outcome. The 65536 comes back from the status command as
    // journal_compact_capacity.
    explicit JournalRig(std::size_t records = 8) : journal(std::make_shared<SagaJournal>(records, 65536)) {}
    // A refused claim is recorded as a non-fatal failure naming the key, and a default claim is
    // returned so that the test runs on. Keep the returned claim when the saga must end later,
    // because complete takes the claim and not the key.
    SagaJournal::Claim begin(const std::string& key, double value = 0.5) {
        auto result = journal->begin(keyedPlan(key, value));
        EXPECT_TRUE(result.claim) << key;
        return result.claim.value_or(SagaJournal::Claim{});
    }
};

TEST(SagaPreflightReplay, TheJournalsStateOfTheKeyBecomesAtMostOneIssue) {
    // Two of the three records are taken by live sagas, which leaves room for one more, so the
    // lookup of "fresh" has nothing to report. The one-record journal below has no such room.
    JournalRig rig(3);
    rig.begin("running");
    rig.begin("asked");
    rig.journal->requestCancellation("asked");
    JournalRig full(1);
    full.begin("only");
    struct Case {
        const char* label;
        SagaPlan plan;
        // An empty optional means that the plan may go ahead with no issue at all, which differs
        // from an issue with an empty body.
        std::optional<json> issue;
        SagaJournal* journal;
    };
    // "running" was begun with the default value 0.5. The same key with 0.5 is accepted as a
    // replay, while 0.25 makes it another plan and gives the conflict.
    std::vector<Case> cases = {
        {"fresh key", keyedPlan("fresh"), std::nullopt, rig.journal.get()},
        {"running, same plan", keyedPlan("running"), std::nullopt, rig.journal.get()},
        {"cancellation requested", keyedPlan("asked"), json{{"code", "unsupported_state"}}, rig.journal.get()},
        {"running, another plan", keyedPlan("running", 0.25), json{{"code", "idempotency_key_conflict"}},
         rig.journal.get()},
        {"a fresh key while a live claim fills the journal", keyedPlan("fresh"),
         json{{"code", "saga_journal_capacity_exceeded"}}, full.journal.get()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(replayIssue(c.journal->lookupReplay(c.plan)), c.issue);
    }

    // Completed bodies, the oldest evicted to make room.
    JournalRig bodies(1);
    // With one record, "done" is still held after it completes, and a finished saga with a kept
    // outcome raises no issue. Its claim must be completed before "last" begins, since a live
    // claim would fill the journal.
    auto done = bodies.begin("done");
    bodies.journal->complete(done, R"({"success":true})", false, true);
    EXPECT_EQ(replayIssue(bodies.journal->lookupReplay(keyedPlan("done"))), std::nullopt);
    // This begin succeeds where a live claim would have blocked it. Afterwards the journal still
    // knows that "done" ended as completed, but can no longer give its body, hence the issue with
    // a terminal_kind.
    auto last = bodies.begin("last");
    bodies.journal->complete(last, R"({"success":true})", false, true);
    EXPECT_EQ(replayIssue(bodies.journal->lookupReplay(keyedPlan("done"))),
              (json{{"code", "saga_outcome_unavailable"}, {"terminal_kind", "completed"}}));
}

TEST(SagaStatusRecords, EveryStateOfAKey) {
    JournalRig rig(2);
    rig.begin("running");
    auto asked = rig.begin("asked");
    rig.journal->requestCancellation("asked");
    // The journal is read again at each call, so the same key gives different records as the test
    // moves it from state to state.
    auto status = [&](const std::string& key) { return sagaBody(sagaStatus({{"idempotency_key", key}}, *rig.journal)); };
    EXPECT_EQ(status("running")["record"], (json{{"status", "in_progress"}}));
    EXPECT_EQ(status("asked")["record"], (json{{"status", "cancellation_requested"}}));
    // Completing a saga whose cancellation was requested ends it as "cancelled", not "completed".
    // The stored text comes back parsed, as an object under "outcome", and the final true comes
    // back as "verified".
    rig.journal->complete(asked, R"({"saga_state":"fullyCompensated"})", false, true);
    EXPECT_EQ(status("asked")["record"],
              (json{{"status", "cancelled"}, {"verified", true}, {"outcome_retained", true},
                    {"outcome", {{"saga_state", "fullyCompensated"}}}}));
    auto body = status("running");
    EXPECT_EQ(body["idempotency_key"], "running");
    EXPECT_EQ(body["journal_record_capacity"], 2);
    EXPECT_EQ(body["journal_compact_capacity"], 65536);
    EXPECT_EQ(body["journal_scope"], "session");
    EXPECT_FALSE(body.contains("success"));

    // A key without a record is an error, and the answer adds that the journal does not survive a
    // restart, so a caller can tell that an earlier process may have known the key.
    auto unknown = sagaStatus({{"idempotency_key", "nobody"}}, *rig.journal);
    EXPECT_TRUE(unknown.isError);
    EXPECT_EQ(sagaBody(unknown)["error"], "element_not_found");
    EXPECT_EQ(sagaBody(unknown)["hint"], "No saga journal record exists for this idempotency_key");
    EXPECT_EQ(sagaBody(unknown)["verified"], false);
    EXPECT_EQ(sagaBody(unknown)["journal_survives_process_restart"], false);

    // The key is valid and has a record, so the surplus "steps" is the sole cause of the refusal,
    // and the hint has to name it.
    auto extra = sagaStatus({{"idempotency_key", "running"}, {"steps", json::array()}}, *rig.journal);
    EXPECT_TRUE(extra.isError);
    EXPECT_EQ(sagaBody(extra)["error"], "invalid_params");
    EXPECT_NE(sagaBody(extra)["hint"].get<std::string>().find("steps"), std::string::npos) << extra.text;
}

TEST(SagaCancelAnswers, PendingWhileLiveThenTheStoredOutcome) {
    JournalRig rig;
    rig.begin("live");
    // The second round shows that asking again is harmless: a saga that is still live gives the
    // same pending answer, not an error.
    for (int time = 0; time < 2; ++time) {
        auto pending = sagaCancel({{"idempotency_key", "live"}}, *rig.journal);
        EXPECT_FALSE(pending.isError);
        auto b = sagaBody(pending);
        EXPECT_EQ(b["state"], "B");
        EXPECT_EQ(b["reason"], "saga_cancellation_pending");
        EXPECT_EQ(b["status"], "cancellation_requested");
        EXPECT_EQ(b["journal_scope"], "session");
    }
    EXPECT_EQ(sagaBody(sagaStatus({{"idempotency_key", "live"}}, *rig.journal))["record"]["status"],
              "cancellation_requested");
    // The other arguments are empty, false or null, so the cancellation recorded in the journal
    // under the plan's key is what makes this true. It ties the cancel command to the check for
    // stopping a saga.
    EXPECT_TRUE(MutationSaga::stopRequested({}, false, nullptr, rig.journal.get(), keyedPlan("live")));

    // No cancellation was requested before this saga completed, so a later request comes too late
    // and is refused instead of returning the outcome.
    auto completed = rig.begin("completed");
    rig.journal->complete(completed, R"({"success":true})", false, true);
    auto already = sagaCancel({{"idempotency_key", "completed"}}, *rig.journal);
    EXPECT_TRUE(already.isError);
    EXPECT_EQ(sagaBody(already)["error"], "unsupported_state");
    EXPECT_EQ(sagaBody(already)["hint"], "The saga is already completed");

    struct Case {
        const char* key;
        bool verified;
        const char* state;
    };
    // Both sagas store the same outcome and differ in the verified flag alone. True gives state
    // "A"; false gives state "B" with a reason asking for reconciliation.
    for (const auto& c : {Case{"cancelled-verified", true, "A"}, Case{"cancelled-unverified", false, "B"}}) {
        SCOPED_TRACE(c.key);
        auto claim = rig.begin(c.key);
        // The request has to precede complete. In the other order the saga would count as
        // completed and the cancel command would answer with an error, as above.
        rig.journal->requestCancellation(c.key);
        rig.journal->complete(claim, R"({"saga_state":"cancelled"})", false, c.verified);
        auto answer = sagaCancel({{"idempotency_key", c.key}}, *rig.journal);
        EXPECT_FALSE(answer.isError);
        auto b = sagaBody(answer);
        EXPECT_EQ(b["state"], c.state);
        EXPECT_EQ(b["status"], "cancelled");
        EXPECT_EQ(b["outcome"], (json{{"saga_state", "cancelled"}}));
        if (!c.verified) {
            EXPECT_EQ(b["reason"], "saga_reconciliation_required");
        }
    }
    auto unknown = sagaCancel({{"idempotency_key", "nobody"}}, *rig.journal);
    EXPECT_TRUE(unknown.isError);
    EXPECT_EQ(sagaBody(unknown)["error"], "element_not_found");
    EXPECT_EQ(sagaBody(unknown)["idempotency_key"], "nobody");
}

TEST(SagaCancelAnswers, AnEvictedOutcomeIsUnavailable) {
    // One record means that completing "second" costs "first" its outcome. Cancelling "first" then
    // fails as unavailable, although with its outcome kept it would have answered "cancelled".
    JournalRig rig(1);
    auto first = rig.begin("first");
    rig.journal->requestCancellation("first");
    rig.journal->complete(first, "{}", false, true);
    auto second = rig.begin("second");
    rig.journal->complete(second, "{}", false, true);
    auto answer = sagaCancel({{"idempotency_key", "first"}}, *rig.journal);
    EXPECT_TRUE(answer.isError);
    EXPECT_EQ(sagaBody(answer)["error"], "saga_outcome_unavailable");
    EXPECT_EQ(sagaBody(answer)["outcome_retained"], false);
}

TEST(SagaKeyRequests, BadKeysAreRefusedBeforeTheJournal) {
    SagaJournal journal;
    // The key is in turn missing, empty, blank, 257 characters long and a number. Blank text
    // counts as no key, and a number is not converted to text.
    for (const json& params : {json::object(), json{{"idempotency_key", ""}}, json{{"idempotency_key", "   "}},
                               json{{"idempotency_key", std::string(257, 'k')}}, json{{"idempotency_key", 5}}}) {
        SCOPED_TRACE(params.dump());
        for (const auto& answer : {sagaStatus(params, journal), sagaCancel(params, journal)}) {
            EXPECT_TRUE(answer.isError);
            EXPECT_EQ(sagaBody(answer)["error"], "invalid_params");
            EXPECT_EQ(sagaBody(answer)["write_attempted"], false);
        }
    }
    // Ten refused calls, five parameter objects through two commands, have left no compact record
    // behind.
    EXPECT_EQ(journal.statistics().compactCount, 0u);
}

} // namespace
} // namespace corvane::SystemDispatcher
