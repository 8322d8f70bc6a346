// What a saga answers: the envelope each outcome state earns, the fixed refusals and replays, and the
// evidence objects of steps, compensation, plug-in parameters and preflight refusals.

#include "Corvane/Sagas/Engine/SagaEvidence.hpp"
#include "Corvane/Sagas/Engine/SagaResponses.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using nlohmann::json;
using FE = HonestContract::FailureError;

// Parses without exceptions: bad text yields a discarded value, which is reported here together
// with the text itself. The value() calls that follow in a test would still throw on such a
// result.
json parsed(const std::string& text) {
    auto value = json::parse(text, nullptr, false);
    EXPECT_FALSE(value.is_discarded()) << text;
    return value;
}

// The braces fill the step in order: operation, target, params and expected inverse.
SagaStep responseVolumeStep(double value) {
    return {OperationID::mixerSetVolume, TargetReference{"trk_1"}, {{"value", value}},
            {OperationID::mixerSetVolume, "value"}};
}

// With `withExpected` the step also carries expected_before 0.3, which the parameter evidence
// reports as approved_before. It differs from the requested 0.4 and from the 0.8 that
// responseRecord reads beforehand, so a mix-up of the three would show.
SagaStep responseThresholdStep(bool withExpected) {
    SagaParams params{{"param", "threshold"}, {"unit", "normalized"}, {"value", 0.4}};
    if (withExpected) params["expected_before"] = 0.3;
    return {OperationID::pluginsSetParamVerified, TargetReference{"ins_1"}, params,
            {OperationID::pluginsSetParamVerified, "value"}};
}

// Fakes the journal entry of a step that went well: 0.8 before, 0.5 read back, verified as
// applied. Tests then change single fields of it. `crossed` goes into both the record and its
// execution result, so the two agree. `compensationReadback` has no effect unless `compensation`
// is given.
CompensationJournalRecord responseRecord(std::int64_t index, bool crossed,
                                         std::optional<CompensationDisposition> compensation,
                                         std::optional<ObservedState> compensationReadback = std::nullopt) {
    CompensationJournalRecord record;
    record.stepIndex = index;
    record.beforeState = ObservedState{0.8, "before", {}};
    record.writeBoundaryCrossed = crossed;
    record.executionResult = StepResult{StepResultState::stateA, crossed, "mixer.set_volume: verified=true"};
    record.verificationEvidence = VerificationEvidence{VerificationDisposition::applied, ObservedState{0.5, "rb", {}}, {}};
    // Without a disposition the record has no compensation evidence at all, which is different
    // from evidence saying notNeeded. When it is given, the undo result is marked as having
    // written, so it counts as a compensation write until a test removes that result.
    if (compensation) {
        record.compensationEvidence = CompensationEvidence{
            *compensation, StepResult{StepResultState::stateA, true, "undo"}, compensationReadback, std::nullopt};
    }
    return record;
}

// Every state gets the same plan, journal and preflight issue, so differences between the answers
// come from the state alone. Envelope A means success and verified, B success but not verified,
// and C an error.
TEST(SagaOutcomeResponses, EnvelopeByState) {
    struct Case {
        SagaState state;
        const char* envelope;
        bool isError;
        const char* hint; // State C only
        bool compensation;
        bool issues;
    };
    const char* notReached = "The requested saga did not reach execution";
    const char* notCompleted = "The requested saga did not complete successfully";
    // States before execution finished its checks answer C and show their preflight issues. A
    // fully compensated saga is also C, since undoing the steps doesn't make the request succeed.
    // The five states whose end is unclear answer B: not an error, but not verified either, with a
    // reason that asks for reconciliation.
    const std::vector<Case> cases{
        {SagaState::draft, "C", true, notReached, false, true},
        {SagaState::validated, "C", true, notReached, false, true},
        {SagaState::awaitingConfirmation, "C", true, notReached, false, true},
        {SagaState::running, "C", true, notReached, false, true},
        {SagaState::completed, "A", false, nullptr, false, false},
        {SagaState::partiallyApplied, "C", true, notCompleted, true, false},
        {SagaState::fullyCompensated, "C", true, notCompleted, true, false},
        {SagaState::cancelled, "C", true, "The requested saga was cancelled before completion", false, false},
        {SagaState::reconciling, "B", false, nullptr, true, false},
        {SagaState::compensating, "B", false, nullptr, true, false},
        {SagaState::partiallyCompensated, "B", false, nullptr, true, false},
        {SagaState::compensationFailed, "B", false, nullptr, true, false},
        {SagaState::rollbackUncertain, "B", false, nullptr, true, false},
    };
    const SagaPlan plan{{responseVolumeStep(0.5)}, "key-1", std::nullopt, std::nullopt};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.state)));
        // Each outcome holds a preflight issue and, two lines on, a compensated step, even where
        // the state makes no use of them. The answer must then leave them out because of the state
        // and not because they are missing.
        auto outcome = SagaOutcome::make("key-1", {PreflightIssue::forStep(PreflightIssue::Code::staleTarget, 0)});
        outcome.record(c.state);
        outcome.journal.push_back(responseRecord(0, true, CompensationDisposition::verified, ObservedState{0.8, "c", {}}));
        auto response = encodeSagaOutcomeResponse(plan, outcome);
        EXPECT_EQ(response.isError, c.isError);
        auto body = parsed(response.text);
        EXPECT_EQ(body.value("state", ""), c.envelope);
        // Both A and B report success; what sets them apart is `verified`, checked next.
        EXPECT_EQ(body.value("success", false), std::string(c.envelope) != "C");
        EXPECT_EQ(body.value("verified", true), std::string(c.envelope) == "A");
        EXPECT_EQ(body.value("saga_state", ""), rawValue(c.state));
        // The fallback is the opposite of the expected value, so a response without the field
        // fails the check instead of passing by accident.
        EXPECT_EQ(body.value("duplicate", true), false);
        EXPECT_EQ(body.value("idempotency_key", ""), "key-1");
        EXPECT_EQ(body.value("journal_scope", ""), "session");
        EXPECT_EQ(body.value("journal_survives_process_restart", true), false);
        // Set for the C rows only, which are also the only ones with an error code.
        if (c.hint) {
            EXPECT_EQ(body.value("error", ""), "saga_execution_failed");
            EXPECT_EQ(body.value("hint", ""), c.hint);
        }
        if (std::string(c.envelope) == "B") {
            EXPECT_EQ(body.value("reason", ""), "saga_reconciliation_required");
        }
        EXPECT_EQ(body.contains("compensation"), c.compensation);
        EXPECT_EQ(body.contains("preflight_issues"), c.issues);
        if (c.issues) {
            // The journal has a sound step 0 as well, but the issue list holds just the one issue
            // the outcome was made with, its code in snake case.
            EXPECT_EQ(body["preflight_issues"], json::array({json{{"code", "stale_target"}, {"step_index", 0}}}));
        }
        // A plan without canonical identity and without plug-in steps carries none of their keys.
        for (const char* absent : {"plan_id", "digest", "plan_hash", "parameters"}) EXPECT_FALSE(body.contains(absent));
        // Recording a state adds it to the history, so the last entry has to be the state reported
        // in saga_state.
        EXPECT_EQ(body["state_history"].back(), rawValue(c.state));
        ASSERT_EQ(body["steps"].size(), 1u);
    }
}

// The opposite of the plain volume plan above: this plan has a canonical ID and digest and one
// plug-in step, so plan_id, digest, plan_hash and parameters must all appear.
TEST(SagaOutcomeResponses, CanonicalIdentityAndPluginEvidenceAppearOnlyWhenTheyExist) {
    SagaPlan plan{{responseThresholdStep(true)}, "key-2", std::string("plan-7"), std::string("digest-7")};
    auto outcome = SagaOutcome::make("key-2");
    outcome.record(SagaState::completed);
    auto body = parsed(encodeSagaOutcomeResponse(plan, outcome).text);
    EXPECT_EQ(body.value("plan_id", ""), "plan-7");
    EXPECT_EQ(body.value("digest", ""), "digest-7");
    // Compares with the plan's own hash, so the response can't use a hash of something else, such
    // as the encoded body.
    EXPECT_EQ(body.value("plan_hash", ""), plan.computePlanHash());
    ASSERT_TRUE(body.contains("parameters"));
    ASSERT_EQ(body["parameters"].size(), 1u);
    // The journal is empty although the saga counts as completed. The parameter's status is drawn
    // from the journal, so it stays unknown.
    EXPECT_EQ(body["parameters"][0].value("status", ""), "unknown");
    // Comes from the step's expected_before and needs no journal record.
    EXPECT_EQ(body["parameters"][0]["approved_before"], json(0.3));
}

// These answers are given without a saga outcome to encode, so each function has to supply the
// shared journal fields itself. `fields` holds what is particular to a row.
TEST(SagaOutcomeResponses, RefusalsCarryTheirCodesAndFields) {
    struct Case {
        const char* name;
        ToolResult result;
        const char* error;
        const char* hint;
        json fields;
    };
    // A decoder message is passed on word for word as the hint. With no decoder error at hand,
    // nullopt, the fixed text "invalid saga request" takes its place. Both state that no write was
    // attempted.
    const std::vector<Case> cases{
        {"decoder message", invalidSagaRequestResponse(SagaWireError::invalid("steps[0].params must be an object")),
         "invalid_params", "steps[0].params must be an object", json{{"write_attempted", false}}},
        {"other error", invalidSagaRequestResponse(std::nullopt), "invalid_params", "invalid saga request",
         json{{"write_attempted", false}}},
        {"conflict", sagaConflictResponse("k"), "idempotency_key_conflict",
         "This idempotency_key is already bound to a different saga plan", json{{"idempotency_key", "k"}}},
        {"capacity", sagaCapacityResponse("k"), "saga_journal_capacity_exceeded",
         "The session saga journal has reached its bounded record capacity", json{{"idempotency_key", "k"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.result.isError);
        auto body = parsed(c.result.text);
        EXPECT_EQ(body.value("state", ""), "C");
        EXPECT_EQ(body.value("error", ""), c.error);
        EXPECT_EQ(body.value("hint", ""), c.hint);
        EXPECT_EQ(body.value("verified", true), false);
        EXPECT_EQ(body.value("journal_persistence", ""), "cleared_on_server_session_end");
        // Indexing a missing name gives null, so an absent field shows up as a mismatch under its
        // name and doesn't end the test.
        for (const auto& [name, value] : c.fields.items()) EXPECT_EQ(body[name], value) << name;
    }

    // Covers a key whose saga has ended but whose full answer is no longer held. Only the way it
    // ended is still known, so the response names that and says neither that the outcome was kept
    // nor that a retry is safe.
    auto evicted = parsed(sagaOutcomeEvictedResponse("k", SagaJournal::TerminalKind::cancelled).text);
    EXPECT_EQ(evicted.value("error", ""), "saga_outcome_unavailable");
    EXPECT_EQ(evicted.value("terminal_kind", ""), "cancelled");
    // Looks for one phrase and not the whole hint, so the text around it may change. The escaped
    // bytes are the UTF-8 form of a long dash.
    EXPECT_NE(evicted.value("hint", "").find("'cancelled' names the terminal path only \xE2\x80\x94 it does NOT"),
              std::string::npos);
    EXPECT_EQ(evicted.value("safe_to_retry", true), false);
    EXPECT_EQ(evicted.value("outcome_retained", true), false);

    // The 90.7 shows two treatments of the same number: timeout_sec keeps it exactly, while the
    // hint says 90s. The fraction is cut off there, as rounding would give 91s.
    auto deadline = sagaLifecycleDeadlineResponse("k", 90.7, 15);
    EXPECT_TRUE(deadline.isError);
    auto late = parsed(deadline.text);
    EXPECT_EQ(late.value("error", ""), "operation_timeout");
    EXPECT_DOUBLE_EQ(late.value("timeout_sec", 0.0), 90.7);
    EXPECT_DOUBLE_EQ(late.value("gate_reclaim_after_sec", 0.0), 15.0);
    EXPECT_EQ(late.value("hint", ""),
              "system.saga_execute exceeded its 90s lifecycle deadline and was abandoned; the outcome is unknown "
              "(fail-closed).");
    // No one knows how far the abandoned saga got, so the answer assumes that it wrote. Reporting
    // false would suggest that nothing had changed.
    EXPECT_EQ(late.value("write_boundary_crossed", false), true);
}

// Follows an answer from its first encoding to a replay of the stored text, then checks the
// conversions to and from the stored form.
TEST(SagaOutcomeResponses, ReplaysAndStoredBodies) {
    const SagaPlan plan{{responseVolumeStep(0.5)}, "key-1", std::nullopt, std::nullopt};
    auto outcome = SagaOutcome::make("key-1");
    outcome.record(SagaState::completed);
    auto first = encodeSagaOutcomeResponse(plan, outcome);
    // Works on the text of the first answer and not on the outcome, as a replay does, and must
    // only turn `duplicate` to true.
    auto replay = encodeSagaResponseText(first.text, first.isError);
    auto a = parsed(first.text);
    auto b = parsed(replay.text);
    EXPECT_EQ(b.value("duplicate", false), true);
    // Puts the one permitted difference back, so the comparison of the whole bodies covers every
    // other field.
    b["duplicate"] = false;
    EXPECT_EQ(a, b); // nothing else changes
    EXPECT_EQ(replay.isError, first.isError);
    // An array has no place for a `duplicate` field, and text that isn't JSON can't be edited.
    // Both come back unchanged, with their error flag.
    EXPECT_EQ(encodeSagaResponseText("[1,2]", true), (SagaResponseText{"[1,2]", true}));
    EXPECT_EQ(encodeSagaResponseText("not json", false), (SagaResponseText{"not json", false}));

    EXPECT_EQ(storedOutcomeFromToolResult(makeToolResult("{\"x\":1}", false)),
              (SagaJournal::StoredOutcome{"{\"x\":1}", false}));
    // A tool result with nothing in it isn't stored as an empty body. It becomes an error with the
    // code saga_execution_failed, so a later replay has a proper answer to give.
    auto empty = storedOutcomeFromToolResult(ToolResult{});
    EXPECT_TRUE(empty.isError);
    EXPECT_EQ(parsed(empty.body).value("error", ""), "saga_execution_failed");

    EXPECT_EQ(jsonValueFromStoredBody("{\"a\":1}"), json({{"a", 1}}));
    EXPECT_EQ(jsonValueFromStoredBody("[true]"), json::array({true}));
    // "7" is valid JSON, yet it comes back as the string "7" and not as a number. Only objects and
    // arrays are parsed; everything else, such as "oops", is kept as text.
    EXPECT_EQ(jsonValueFromStoredBody("7"), json("7"));
    EXPECT_EQ(jsonValueFromStoredBody("oops"), json("oops"));
}

// ---- Evidence ----

TEST(SagaEvidenceObjects, ObservedStatesAndStepRecords) {
    // Without read evidence the object has exactly these two members. The whole object is
    // compared, so an extra null field would fail.
    EXPECT_EQ(encodeObservedState(ObservedState{0.5, "ax_live tracks[1].volume (header_fader)", {}}),
              (json{{"value", 0.5}, {"evidence", "ax_live tracks[1].volume (header_fader)"}}));
    SagaReadEvidence read;
    read.readSource = SagaReadSource::axTrackHeaderFader;
    read.trackIndex = 1;
    read.field = "volume";
    read.observed = 0.5;
    read.sampledAt = "t0";
    // The fields of the read evidence are placed beside value and evidence, not under a "read"
    // member. Fields left unset, here project_ref, are omitted and not written as null. The test
    // sets no provenance itself, so live_independent has to follow from what the read evidence
    // already holds.
    auto withRead = encodeObservedState(ObservedState{0.5, "e", read});
    EXPECT_EQ(withRead.value("read_source", ""), "ax_track_header_fader");
    EXPECT_EQ(withRead.value("provenance", ""), "live_independent");
    EXPECT_EQ(withRead.value("track_index", -1), 1);
    EXPECT_FALSE(withRead.contains("project_ref"));
    EXPECT_FALSE(withRead.contains("read"));

    const SagaPlan plan{{responseVolumeStep(0.5)}, "k", std::nullopt, std::nullopt};
    // A record as it stands before anything has run. It still resolves to step 0 of the plan,
    // which gives it its operation, and its evidence is an empty object while result and
    // compensation are left out.
    CompensationJournalRecord bare;
    auto encodedBare = encodeSagaStepRecord(plan, bare);
    ASSERT_TRUE(encodedBare.has_value());
    EXPECT_EQ((*encodedBare)["evidence"], json::object());
    EXPECT_FALSE(encodedBare->contains("result"));
    EXPECT_FALSE(encodedBare->contains("compensation"));
    EXPECT_EQ(encodedBare->value("operation_id", ""), "mixer.set_volume");

    // Here a verification took place but read nothing. The readback is then an explicit null,
    // which tells this apart from a step that was not verified at all.
    CompensationJournalRecord unread;
    unread.verificationEvidence = VerificationEvidence{VerificationDisposition::unknown, std::nullopt, std::nullopt};
    auto encodedUnread = encodeSagaStepRecord(plan, unread);
    ASSERT_TRUE(encodedUnread.has_value());
    EXPECT_EQ((*encodedUnread)["evidence"]["verification"],
              (json{{"disposition", "unknown"}, {"readback", nullptr}}));

    // Index 4 lies outside a plan of one step, so there is no operation to report. Encoding it
    // alone gives no value, and encoding a list skips it: two records go in and one comes out.
    CompensationJournalRecord foreign;
    foreign.stepIndex = 4;
    EXPECT_FALSE(encodeSagaStepRecord(plan, foreign).has_value());
    EXPECT_EQ(encodeSagaStepRecords(plan, std::vector<CompensationJournalRecord>{bare, foreign}).size(), 1u);
}

// The four records cover a verified undo, a failed one, one that wasn't needed and none at all, so
// each count can be traced to particular records.
TEST(SagaEvidenceObjects, CompensationSummaryCountsByDisposition) {
    auto outcome = SagaOutcome::make("k");
    outcome.record(SagaState::rollbackUncertain);
    outcome.journal = {
        responseRecord(0, true, CompensationDisposition::verified, ObservedState{0.8, "c0", {}}),
        responseRecord(1, true, CompensationDisposition::failed, std::nullopt),
        responseRecord(2, false, CompensationDisposition::notNeeded, ObservedState{0.1, "c2", {}}),
        responseRecord(3, true, std::nullopt),
    };
    // An undo that wasn't needed has no result. Without this line record 2 would count as a
    // compensation write and the total would be 6.
    outcome.journal[2].compensationEvidence->executionResult.reset();
    auto summary = encodeCompensationSummary(outcome);
    EXPECT_EQ(summary.value("status", ""), "unknown");
    EXPECT_EQ(summary.value("fully_compensated", true), false);
    // Records 0, 1 and 3 crossed the forward boundary, which makes 3. Records 0 and 1 have an undo
    // that wrote, which makes 2, and the sum is 5. One undo is verified and one failed; notNeeded
    // belongs to none of the last three counts, and record 3 has nothing to count there.
    EXPECT_EQ(summary["journal_summary"], (json{{"record_count", 4},
                                                {"forward_write_boundary_count", 3},
                                                {"compensation_write_boundary_count", 2},
                                                {"write_boundary_count", 5},
                                                {"verified_compensation_count", 1},
                                                {"failed_compensation_count", 1},
                                                {"uncertain_compensation_count", 0}}));
    // Only records whose compensation has a readback are listed, here 0 and 2. They keep their
    // step index, so the position in the list isn't the step number.
    ASSERT_EQ(summary["readback_evidence"].size(), 2u);
    EXPECT_EQ(summary["readback_evidence"][0].value("step_index", -1), 0);
    EXPECT_EQ(summary["readback_evidence"][1].value("step_index", -1), 2);
    EXPECT_EQ(summary["readback_evidence"][1].value("disposition", ""), "notNeeded");

    // The journal stays the same, failed undo included, and only the state changes. Status and
    // fully_compensated therefore follow the latest state and aren't worked out from the counts.
    outcome.record(SagaState::fullyCompensated);
    auto full = encodeCompensationSummary(outcome);
    EXPECT_EQ(full.value("status", ""), "fully_compensated");
    EXPECT_EQ(full.value("fully_compensated", false), true);
}

TEST(SagaEvidenceObjects, ParameterStatusFromTheFirstRecord) {
    const auto step = responseThresholdStep(true);
    struct Case {
        const char* name;
        std::optional<CompensationJournalRecord> record;
        const char* status;
        bool writeAttempted;
    };
    // The record keeps its verification marked as applied. It must still come out as rejected, so
    // the failed execution result has to be looked at before the verification.
    auto refused = responseRecord(0, false, std::nullopt);
    refused.executionResult = StepResult{StepResultState::stateC, false, "x: error=invalid_params"};
    // The write happened but the readback settled nothing. The status is unknown, while
    // write_attempted must still say true.
    auto unverified = responseRecord(0, true, std::nullopt);
    unverified.verificationEvidence->disposition = VerificationDisposition::unknown;
    // Verified as applied without crossing the write boundary, as when the parameter already had
    // the wanted value. This gives unchanged; the same record with a write gives applied.
    auto unchanged = responseRecord(0, false, std::nullopt);
    const std::vector<Case> cases{
        {"no record", std::nullopt, "unknown", false},
        {"refused before writing", refused, "rejected", false},
        {"wrote, not verified", unverified, "unknown", true},
        {"verified without writing", unchanged, "unchanged", false},
        {"verified after writing", responseRecord(0, true, std::nullopt), "applied", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = SagaOutcome::make("k");
        if (c.record) outcome.journal.push_back(*c.record);
        auto evidence = encodeParameterEvidence(0, step, outcome);
        EXPECT_EQ(evidence.value("status", ""), c.status);
        // The fallback is the negated expectation, so a missing field fails in each case,
        // whichever value is expected.
        EXPECT_EQ(evidence.value("write_attempted", !c.writeAttempted), c.writeAttempted);
        EXPECT_EQ(evidence["param"], json("threshold"));
        // The 0.8 is the before state from responseRecord. It is reported even for a refused step,
        // and is null only when there is no record.
        EXPECT_EQ(evidence["observed_before"], c.record ? json(0.8) : json(nullptr));
        EXPECT_FALSE(evidence.contains("requested_unit"));
    }
    // An EQ band step names its parameter under "parameter" where the threshold step uses "param".
    // The evidence uses "param" for both, and only the band evidence adds requested_unit, since
    // its values are read in another unit than the one asked for.
    SagaStep band{OperationID::pluginsSetEQBandVerified, TargetReference{"ins_1"},
                  {{"parameter", "gain"}, {"unit", "db"}, {"value", 3.0}}, {OperationID::pluginsSetEQBandVerified, "value"}};
    auto bandEvidence = encodeParameterEvidence(0, band, SagaOutcome::make("k"));
    EXPECT_EQ(bandEvidence["param"], json("gain"));
    EXPECT_EQ(bandEvidence["raw_unit"], json("raw_ax_value"));
    EXPECT_EQ(bandEvidence["requested_unit"], json("db"));
    EXPECT_EQ(bandEvidence["recommendation"], json(nullptr));
}

// Follows the before states from availability to issues, and then into the choice of one error
// code for the whole refusal.
TEST(SagaEvidenceObjects, RejectionCodeAndBeforeStateAvailability) {
    using Code = PreflightIssue::Code;
    const SagaPlan plan{{responseVolumeStep(0.5), responseVolumeStep(0.6)}, "k", std::nullopt, std::nullopt};
    // Step 0 could be read and step 1 could not. Index 7 isn't in the plan of two steps, so it
    // must vanish from both lists and not be reported as unavailable.
    const std::vector<SagaBeforeStateAvailability> availability{{0, ObservedState{0.8, "b", {}}}, {1, std::nullopt},
                                                                 {7, std::nullopt}};
    auto encoded = encodeBeforeStateAvailability(availability, plan);
    ASSERT_EQ(encoded.size(), 2u);
    EXPECT_EQ(encoded[0].value("available", false), true);
    EXPECT_TRUE(encoded[0].contains("before_state"));
    EXPECT_EQ(encoded[1].value("available", true), false);
    EXPECT_FALSE(encoded[1].contains("before_state"));
    // Only step 1 remains: step 0 has its before state and index 7 has no step. No reasons were
    // given, so the issue has no `reason` member.
    auto unavailable = beforeStateUnavailableIssues(availability, plan);
    EXPECT_EQ(unavailable, json::array({json{{"code", "before_state_unavailable"},
                                             {"step_index", 1},
                                             {"operation_id", "mixer.set_volume"}}}));
    // A read that refused with reasons names them, in order, in its issue.
    const std::vector<SagaBeforeStateAvailability> refused{
        {0, std::nullopt, {"Canonical output footprint fields changed: strips[3]:send_slots",
                           "Canonical output footprint refused at encoded_values"}}};
    // Several reasons become a single string, joined by a semicolon and a space.
    EXPECT_EQ(beforeStateUnavailableIssues(refused, plan),
              json::array({json{{"code", "before_state_unavailable"},
                                {"step_index", 0},
                                {"operation_id", "mixer.set_volume"},
                                {"reason", "Canonical output footprint fields changed: strips[3]:send_slots; "
                                           "Canonical output footprint refused at encoded_values"}}}));

    struct Case {
        const char* name;
        std::vector<PreflightIssue> issues;
        json beforeIssues;
        FE expected;
    };
    // Each row sets one kind of issue against another. A disabled feature wins even when it stands
    // second in the list, so the position doesn't decide. A stale target or a moved epoch comes
    // before a missing before state, because the caller needs a new reference first. A missing
    // before state alone gives readbackUnavailable, and an invalid inverse alone gives
    // invalidParams.
    const std::vector<Case> cases{
        {"disabled wins over stale", {PreflightIssue::forStep(Code::staleTarget, 0), PreflightIssue::forPlan(Code::featureDisabled)},
         unavailable, FE::notSupported},
        {"stale alone", {PreflightIssue::forStep(Code::staleTarget, 0)}, json::array(), FE::staleTargetReference},
        {"epoch moved, with a missing before-state", {PreflightIssue::forStep(Code::projectEpochMismatch, 0)}, unavailable,
         FE::staleTargetReference},
        {"only a missing before-state", {}, unavailable, FE::readbackUnavailable},
        {"only an invalid inverse", {PreflightIssue::forStep(Code::invalidExpectedInverse, 0)}, json::array(),
         FE::invalidParams},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(preflightRejectionCode(c.issues, c.beforeIssues), c.expected);
    }
}

} // namespace
} // namespace corvane
