// The saga model's records in their JSON form: keys as the records name them (snake_case for read
// evidence), absent optionals left out, enumerations as their exact raw texts, and decoding that
// refuses missing or mistyped required members while ignoring unknown ones.

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Sagas/Engine/CompensationJournalRecord.hpp"
#include "Corvane/Sagas/Engine/SagaOutcome.hpp"
#include "Corvane/Sagas/Engine/SagaPlan.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace corvane {
namespace {

using nlohmann::json;

// Builds a small volume step whose inverse is the same operation, with its value under "value".
// Passing nullopt leaves targetRef absent, which is how the tests cover both key sets.
SagaStep modelStep(std::optional<std::string> reference) {
    SagaStep step;
    step.operationID = OperationID::mixerSetVolume;
    if (reference) step.targetRef = TargetReference{*reference};
    step.params = {{"value", 0.5}};
    step.expectedInverse = {OperationID::mixerSetVolume, "value"};
    return step;
}

// Leaves provenance untouched, so the text expected for it below comes from the record itself.
// Track and project are independent: the key table gives one of them at a time, the round trip
// both.
SagaReadEvidence modelRead(std::optional<std::int64_t> track, std::optional<std::string> project) {
    SagaReadEvidence read;
    read.readSource = SagaReadSource::axTrackHeaderFader;
    read.trackIndex = track;
    read.projectReference = std::move(project);
    read.field = "volume";
    read.observed = 0.5;
    read.sampledAt = "2026-03-04T05:06:07.089Z";
    return read;
}

// Gathers the keys into a set, so their order plays no part in the comparison.
std::set<std::string> modelKeys(const json& object) {
    std::set<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.insert(it.key());
    return keys;
}

TEST(SagaModelJSON, WritesOnlyThePresentFieldsUnderTheirOwnKeys) {
    struct Case {
        const char* name;
        json written;
        std::set<std::string> keys;
    };
    SagaPlan plan;
    plan.steps = {modelStep(std::nullopt)};
    plan.idempotencyKey = "k";
    // Copied before the canonical fields are set, so the two plans differ in those alone.
    SagaPlan canonical = plan;
    canonical.canonicalPlanID = "plan-1";
    canonical.canonicalDigest = "digest";

    // Only the disposition is set; the execution result and comparison stay absent and must leave
    // no key behind.
    CompensationEvidence uncertain;
    uncertain.disposition = CompensationDisposition::uncertain;
    // A text against a number still gives a full comparison record; it has no epsilon and no unit,
    // so neither key is written.
    auto exact = SagaComparator::compareValues(json("a"), json(1));
    // Nothing but the index is filled in, yet writeBoundaryCrossed is written as well: whether a
    // write went out is stated even when none did.
    CompensationJournalRecord undispatched;
    undispatched.stepIndex = 2;

    const std::vector<Case> cases = {
        {"a step without target", modelStep(std::nullopt).toJSON(), {"operationID", "params", "expectedInverse"}},
        {"a step with target", modelStep("trk_A").toJSON(), {"operationID", "targetRef", "params", "expectedInverse"}},
        {"a plan without canonical fields", plan.toJSON(), {"steps", "idempotencyKey"}},
        {"a plan with canonical fields", canonical.toJSON(), {"steps", "idempotencyKey", "canonicalPlanID", "canonicalDigest"}},
        {"read evidence of a project", modelRead(std::nullopt, "prj_A").toJSON(),
         {"read_source", "provenance", "project_ref", "field", "observed", "sampled_at"}},
        {"read evidence of a track", modelRead(3, std::nullopt).toJSON(),
         {"read_source", "provenance", "track_index", "field", "observed", "sampled_at"}},
        {"an exact comparison of unlike values", exact.toJSON(), {"comparator", "desired", "observed", "equal"}},
        {"a compensation marked uncertain", uncertain.toJSON(), {"disposition"}},
        {"a record never dispatched", undispatched.toJSON(), {"stepIndex", "writeBoundaryCrossed"}},
        {"an exact tolerance", SagaTolerance::exact().toJSON(), {"comparator"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole sets are compared, so a key too many fails as surely as a key too few.
        EXPECT_EQ(modelKeys(c.written), c.keys) << c.written.dump();
    }
    // A reference is written as an object around its rawValue, not as bare text.
    EXPECT_EQ(modelStep("trk_A").toJSON()["targetRef"], (json{{"rawValue", "trk_A"}}));
    auto read = modelRead(3, std::nullopt).toJSON();
    EXPECT_EQ(read["read_source"], "ax_track_header_fader");
    EXPECT_EQ(read["provenance"], "live_independent");
    EXPECT_EQ(uncertain.toJSON()["disposition"], "uncertain");
}

TEST(SagaModelJSON, RawTextsAreExactlyTheListedOnes) {
    // The spelling differs between the enumerations: camel case for dispositions and saga states,
    // single letters for step results, an underscore in the comparator abs_eps.
    EXPECT_EQ(rawValue(VerificationDisposition::notApplied), "notApplied");
    EXPECT_EQ(rawValue(CompensationDisposition::notNeeded), "notNeeded");
    EXPECT_EQ(rawValue(StepResultState::stateA), "A");
    EXPECT_EQ(rawValue(StepResultState::stateC), "C");
    EXPECT_EQ(SagaTolerance::absoluteEpsilon(0.01).toJSON(), (json{{"comparator", "abs_eps"}, {"epsilon", 0.01}}));
    EXPECT_EQ(rawValue(SagaState::awaitingConfirmation), "awaitingConfirmation");
    // Stops before the loop if the list has changed length, so a new state must be added to
    // allSagaStates and to this count.
    ASSERT_EQ(allSagaStates().size(), 13u);
    // The round trip also catches two states sharing one text, since one of them would decode as
    // the other.
    for (auto state : allSagaStates()) EXPECT_EQ(sagaStateFromRaw(rawValue(state)), state) << rawValue(state);
    struct Refused {
        const char* raw;
        bool known;
    };
    // Step results go by their letter alone: neither the enumerator's name stateA nor a lower-case
    // a is accepted.
    for (const auto& c : std::vector<Refused>{{"a", false}, {"A", true}, {"B", true}, {"stateA", false}})
        EXPECT_EQ(stepResultStateFromRaw(c.raw).has_value(), c.known) << c.raw;
    // Each of these is a near miss in capitals or underscores, so decoding must not fold case or
    // separators.
    EXPECT_FALSE(sagaStateFromRaw("Draft").has_value());
    EXPECT_FALSE(verificationDispositionFromRaw("not_applied").has_value());
    EXPECT_FALSE(compensationDispositionFromRaw("NotNeeded").has_value());
}

TEST(SagaModelJSON, DecodingRefusesMissingNullAndMistypedRequiredMembersAndIgnoresUnknownOnes) {
    struct Case {
        const char* name;
        json value;
        bool accepted;
    };
    // The accepted baseline. Each case made by the two helpers below alters one member of a copy,
    // so a refusal can be put down to that member.
    const json result{{"state", "A"}, {"writeBoundaryCrossed", true}, {"detail", "mixer.set_volume: verified=true"}};
    auto with = [&](const char* key, json value) {
        auto copy = result;
        copy[key] = std::move(value);
        return copy;
    };
    auto without = [&](const char* key) {
        auto copy = result;
        copy.erase(key);
        return copy;
    };
    const std::vector<Case> cases = {
        {"the full record", result, true},
        {"an unknown key besides", with("extra", 1), true},
        {"the lower-case state", with("state", "a"), false},
        {"a state of another kind", with("state", 1), false},
        {"a null required member", with("detail", nullptr), false},
        {"a missing required member", without("writeBoundaryCrossed"), false},
        {"a Boolean as text", with("writeBoundaryCrossed", "true"), false},
        {"not an object", json::array({result}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = StepResult::fromJSON(c.value);
        // The message is built only on a mismatch, but a mismatch can be an unexpected acceptance
        // with no error to read, hence the check.
        EXPECT_EQ(decoded.has_value(), c.accepted) << (decoded ? "" : decoded.error().message);
    }
    auto decoded = StepResult::fromJSON(with("extra", 1));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->state, StepResultState::stateA);

    // A nested refusal names its path; a null optional reads as absent.
    auto step = modelStep("trk_A").toJSON();
    // One letter past a real raw text and one level down, so the message has to carry the whole
    // path and not just the last key.
    step["expectedInverse"]["operationID"] = "mixer.set_volumes";
    auto refused = SagaStep::fromJSON(step);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "expectedInverse.operationID is not one of its raw texts");
    auto nullTarget = modelStep("trk_A").toJSON();
    // Null counts as absent here because targetRef is optional, whereas null in the required
    // detail member above is refused.
    nullTarget["targetRef"] = nullptr;
    auto readBack = SagaStep::fromJSON(nullTarget);
    ASSERT_TRUE(readBack.has_value());
    EXPECT_FALSE(readBack->targetRef.has_value());
}

TEST(SagaModelJSON, EveryRecordReadsBackAsItWasWritten) {
    // Fills the optional parts of the record so that the nested records are decoded too. The
    // figures belong together: a volume step asks for 0.5, the track is still read at 0.25, and
    // the inverse sets 0.25 again.
    CompensationJournalRecord record;
    record.stepIndex = 1;
    record.beforeState = ObservedState{0.25, "ax_live tracks[3].volume (header_fader)", modelRead(3, "prj_A")};
    record.writeBoundaryCrossed = true;
    record.executionResult = StepResult{StepResultState::stateB, true, "mixer.set_volume: verified=false"};
    record.verificationEvidence = VerificationEvidence{VerificationDisposition::notApplied, ObservedState{0.25, "e", std::nullopt},
                                                       SagaComparator::compareValues(json(0.25), json(0.5))};
    record.inverseOperation = modelStep("trk_A");
    // The inverse carries the before-value 0.25, not the 0.5 that modelStep puts there.
    record.inverseOperation->params["value"] = 0.25;
    CompensationEvidence compensation;
    compensation.disposition = CompensationDisposition::verified;
    compensation.executionResult = StepResult{StepResultState::stateA, true, "mixer.set_volume: verified=true"};
    compensation.comparison = SagaComparator::compareValues(json(0.25), json(0.25));
    // Set by hand, because compareValues leaves the unit absent, as the key table above shows.
    compensation.comparison->unit = "raw_ax_value";
    record.compensationEvidence = compensation;

    auto decoded = CompensationJournalRecord::fromJSON(record.toJSON());
    // The streamed error() is evaluated only when the assertion fails, so it is not read from a
    // good result.
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(*decoded, record);

    SagaPlan plan;
    plan.steps = {modelStep("trk_A"), modelStep(std::nullopt)};
    // The spaces around the key must survive the round trip, so decoding may not trim it.
    plan.idempotencyKey = " key ";
    // Set without canonicalDigest, so one canonical field must come back present and the other
    // absent.
    plan.canonicalPlanID = "p";
    auto planBack = SagaPlan::fromJSON(plan.toJSON());
    ASSERT_TRUE(planBack.has_value()) << planBack.error().message;
    EXPECT_EQ(*planBack, plan);

    auto tolerance = SagaTolerance::fromJSON(json{{"comparator", "abs_eps"}, {"epsilon", 0.05}});
    ASSERT_TRUE(tolerance.has_value());
    EXPECT_EQ(*tolerance, SagaTolerance::absoluteEpsilon(0.05));
    // An epsilon doesn't imply its comparator: without one the tolerance is refused. The next line
    // shows that abs isn't taken as short for abs_eps either.
    EXPECT_FALSE(SagaTolerance::fromJSON(json{{"epsilon", 0.05}}).has_value());
    EXPECT_FALSE(SagaTolerance::fromJSON(json{{"comparator", "abs"}}).has_value());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN equals nothing, itself included, so two tolerances built alike from it still compare
    // unequal.
    EXPECT_NE(SagaTolerance::absoluteEpsilon(nan), SagaTolerance::absoluteEpsilon(nan));
}

TEST(SagaModelSteps, ParametersCompareByKindAsWellAsValue) {
    struct Case {
        const char* name;
        json left;
        json right;
        bool equal;
    };
    // The JSON library's own == holds 1 and 1.0 equal, so step equality has to look at the kind as
    // well. Signed and unsigned 3 do count as one kind, key order in nested objects is ignored,
    // and texts are compared without normalising accents.
    const std::vector<Case> cases = {
        {"the same double", 1.0, 1.0, true},
        {"an integer and the same double", 1, 1.0, false},
        {"a signed and an unsigned integer", json(std::int64_t{3}), json(std::uint64_t{3}), true},
        {"a number and its text", 3, "3", false},
        {"objects with other keys", json{{"kind", "bus"}}, json{{"kind", "bus"}, {"number", 1}}, false},
        {"equal nested objects", json{{"kind", "bus"}, {"number", 1}}, json{{"number", 1}, {"kind", "bus"}}, true},
        {"texts in other compositions", "Caf\u00e9", "Cafe\u0301", false},
        {"NaN and NaN", std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides start as the same step, so the value parameter alone decides the outcome.
        auto left = modelStep("trk_A");
        auto right = modelStep("trk_A");
        left.params["value"] = c.left;
        right.params["value"] = c.right;
        EXPECT_EQ(left == right, c.equal);
    }
}

TEST(SagaOutcomeHistory, RecordingAppendsOnlyAChangeOfState) {
    // A preflight issue doesn't give the outcome a state of its own: it starts as a draft, and the
    // history holds that starting state before the first call to record.
    auto outcome = SagaOutcome::make("k", {PreflightIssue::forPlan(PreflightIssue::Code::emptyPlan)});
    EXPECT_EQ(outcome.state, SagaState::draft);
    EXPECT_FALSE(outcome.complete);
    EXPECT_TRUE(outcome.journal.empty());
    EXPECT_EQ(outcome.stateHistory, std::vector<SagaState>{SagaState::draft});
    ASSERT_EQ(outcome.preflightIssues.size(), 1u);

    outcome.record(SagaState::running);
    // Repeats the current state, so nothing is appended.
    outcome.record(SagaState::running);
    outcome.record(SagaState::partiallyApplied);
    outcome.record(SagaState::reconciling);
    // Only the latest state matters: partiallyApplied was recorded before, but reconciling stands
    // between, so it is appended again. Draft and five calls, one of them a repeat, thus leave
    // five entries.
    outcome.record(SagaState::partiallyApplied);
    EXPECT_EQ(outcome.state, SagaState::partiallyApplied);
    EXPECT_EQ(outcome.stateHistory,
              (std::vector<SagaState>{SagaState::draft, SagaState::running, SagaState::partiallyApplied,
                                      SagaState::reconciling, SagaState::partiallyApplied}));
}

TEST(SagaPreflightIssues, EncodeTheirCodeAndTheDataTheirCaseCarries) {
    using Code = PreflightIssue::Code;
    // An issue carries just the data of its kind: an operation issue has step and operation, a
    // step issue only its index, a plan issue the code alone. A reader therefore can't count on
    // step_index being there.
    EXPECT_EQ(PreflightIssue::forOperation(Code::routeUnavailable, 2, OperationID::tracksMute).encodeFields(),
              (json{{"code", "route_unavailable"}, {"step_index", 2}, {"operation_id", "tracks.mute"}}));
    EXPECT_EQ(PreflightIssue::forStep(Code::staleTarget, 0).encodeFields(), (json{{"code", "stale_target"}, {"step_index", 0}}));
    // The worst case comes first and the budget second; here 320 seconds are set against 300, and
    // both figures are written.
    EXPECT_EQ(PreflightIssue::deadlineBudget(320, 300).encodeFields(),
              (json{{"code", "deadline_budget_exceeded"}, {"worst_case_seconds", 320.0}, {"budget_seconds", 300.0}}));
    EXPECT_EQ(PreflightIssue::forPlan(Code::automaticReplayBlocked).encodeFields(), (json{{"code", "automatic_replay_blocked"}}));
    EXPECT_EQ(PreflightIssue::codeText(Code::invalidIdempotencyKey), "invalid_idempotency_key");
}

} // namespace
} // namespace corvane
