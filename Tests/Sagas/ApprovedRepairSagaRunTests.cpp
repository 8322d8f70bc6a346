// An approved repair's saga with steps, on a scripted Logic Pro: the goal step after a completed saga
// answers the run's response and decides its nothing-applied flag, a late cancellation unwinds before
// any goal is read, and the repair's own goal reads after the saga (evidence added, or the verified
// steps undone with the unverified goal set and the before evidence named); the added fields' encode
// failure always goes out flagged.

#include <cstdlib>
#include <limits>

#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Sagas/ApprovedRepairNameWorld.hpp"
#include "Sagas/SagaRunRig.hpp"

namespace corvane::SystemDispatcher {
namespace {

using namespace runrig;
namespace ASR = ApprovedSessionRepair;

// The mutation saga switched on for one test, as the served repair runs it.
struct SagaSwitchOn {
    SagaSwitchOn() { ::setenv("CORVANE_ADR004_MUTATION_SAGA", "1", 1); }
    ~SagaSwitchOn() { ::unsetenv("CORVANE_ADR004_MUTATION_SAGA"); }
};

using AfterSaga = decltype(SagaRunInputs::goalsAfterSaga);

TEST(ApprovedRepairSagaRun, TheGoalStepAfterACompletedSagaAnswersAndDecidesNothingApplied) {
    struct Case {
        const char* label;
        bool cancelLate;      // a cancellation arrives while the last step finishes
        bool undo;            // the goal step undoes the verified steps
        const char* state;    // the journaled saga state
        bool goalStepRan;
        bool nothingApplied;  // as the cancelled record keeps it
    };
    const Case cases[] = {
        {"the goals read back", false, false, "completed", true, false},
        {"a goal that does not read back", false, true, "fullyCompensated", true, true},
        {"a late cancellation", true, false, "fullyCompensated", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RunRig rig;
        auto in = rig.run(rig.twoSteps());
        if (c.cancelLate) {
            rig.logic->lastWrite = 2;
            rig.logic->onReadAfterLastWrite = [&] { rig.journal->requestCancellation("k-1"); };
        }
        int ran = 0;
        in.goalsAfterSaga = [&](SagaOutcome& outcome, MutationSaga& saga, SagaStepExecutor& executor,
                                const std::function<bool()>& deadline, const std::function<bool()>& cancelled) {
            ++ran;
            EXPECT_EQ(outcome.state, SagaState::completed);
            // Asked now, so the journal keeps the flag the run hands it.
            rig.journal->requestCancellation("k-1");
            if (c.undo) outcome = saga.compensateVerifiedSteps(std::move(outcome), executor, deadline, cancelled);
            const auto encoded = encodeSagaOutcomeResponse(in.plan, outcome);
            return ASR::ApprovedRepair::addingResponseFields(encoded, json{{"goal_marker", ran}});
        };
        std::optional<ToolResult> answered;
        runSagaExecution(in, [] { return false; }, [&](ToolResult r) { answered = std::move(r); });
        ASSERT_TRUE(answered);
        const auto body = bodyOf(*answered);
        EXPECT_EQ(body["saga_state"], c.state) << body.dump();
        EXPECT_EQ(ran, c.goalStepRan ? 1 : 0);
        EXPECT_EQ(body.contains("goal_marker"), c.goalStepRan) << "the goal step's response is the one journaled";
        EXPECT_EQ(rig.logic->values[rig.track + "/mixer.set_volume"], c.state == std::string("completed") ? 0.75 : 0.25);
        auto status = rig.journal->status("k-1");
        ASSERT_TRUE(status && status->retained);
        EXPECT_EQ(status->retained->kind, SagaJournal::TerminalKind::cancelled);
        EXPECT_EQ(status->retained->verified, c.nothingApplied);
        EXPECT_EQ(json::parse(status->retained->outcome.body), body);
    }
}

// A repair's answer that did not end completed is a failure whatever its saga state, an undo that
// failed outright or in part included; a plain saga's unsettled rollback keeps its own answer.
TEST(ApprovedRepairSagaRun, ARepairsUnfinishedAnswerCarriesTheErrorFlag) {
    enum class Undo {
        none,          // the plan runs as written
        muteMovedBack, // Logic Pro shows the mute off again after its write: the rollback is uncertain
        failed,        // the mute is refused before writing and the volume's undo does not take
        partial,       // the same with a second volume step, of which only one undo takes
    };
    struct Case {
        const char* label;
        bool repair;
        Undo undo;
        const char* state;
        bool isError;
    };
    const Case cases[] = {
        {"a repair that completed", true, Undo::none, "completed", false},
        {"a repair whose rollback is uncertain", true, Undo::muteMovedBack, "rollbackUncertain", true},
        {"a repair whose undo failed", true, Undo::failed, "compensationFailed", true},
        {"a repair whose undo failed in part", true, Undo::partial, "partiallyCompensated", true},
        {"a plain saga whose rollback is uncertain", false, Undo::muteMovedBack, "rollbackUncertain", false},
        {"a plain saga whose undo failed", false, Undo::failed, "compensationFailed", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RunRig rig;
        const std::string other = rig.registry.track(2);
        rig.logic->values[other + "/mixer.set_volume"] = 0.25;
        auto plan = rig.twoSteps();
        if (c.undo == Undo::partial) plan.steps.insert(plan.steps.begin() + 1, runVolumeStep(other, 0.75));
        auto in = rig.run(plan);
        in.unfinishedIsError = c.repair;
        // Sets `key` back to the value a write just replaced.
        const auto undoIgnored = [&](const std::string& key, json value) {
            return [&rig, key, value] {
                std::lock_guard lock(rig.logic->mutex);
                rig.logic->values[key] = value;
            };
        };
        switch (c.undo) {
        case Undo::none: break;
        case Undo::muteMovedBack: rig.logic->afterWrite[1] = undoIgnored(rig.track + "/tracks.mute", false); break;
        case Undo::failed:
            // Writes: the volume, the refused mute, the volume's undo.
            rig.logic->refusedWrites = {1};
            rig.logic->afterWrite[2] = undoIgnored(rig.track + "/mixer.set_volume", 0.75);
            break;
        case Undo::partial:
            // Writes: both volumes, the refused mute, then the undos newest first: the other track's, ignored.
            rig.logic->refusedWrites = {2};
            rig.logic->afterWrite[3] = undoIgnored(other + "/mixer.set_volume", 0.75);
            break;
        }
        std::optional<ToolResult> answered;
        runSagaExecution(in, [] { return false; }, [&](ToolResult r) { answered = std::move(r); });
        ASSERT_TRUE(answered);
        EXPECT_EQ(bodyOf(*answered)["saga_state"], c.state) << answered->text;
        EXPECT_EQ(answered->isError, c.isError) << answered->text;
        auto status = rig.journal->status("k-1");
        ASSERT_TRUE(status && status->retained);
        EXPECT_EQ(status->retained->outcome.isError, c.isError) << "a replay answers the same flag";
    }
}

// A repair over the held scene with one name goal on Bass, approved as `approved`, and a completed
// saga of one volume step on the scripted Logic Pro.
struct RepairAfterSaga {
    SagaSwitchOn on;
    testing::NameWorld world;
    RunRig rig;
    std::shared_ptr<MutationSaga> saga =
        std::make_shared<MutationSaga>(rig.registry.registry, true, std::nullopt, [](OperationID) { return true; });
    SagaPlan plan{{runVolumeStep(rig.track, 0.75)}, "repair-1", std::nullopt, std::nullopt};

    std::shared_ptr<ASR::ApprovedRepair> repair(const std::optional<std::string>& approved) {
        std::vector<ASR::NameGoal> goals;
        if (approved) goals.push_back(world.goal(0, "Bass", *approved));
        auto made = world.repair(goals, false);
        if (made) made->plan = plan;
        return made;
    }
    SagaOutcome completed() {
        auto begun = rig.journal->begin(plan);
        EXPECT_EQ(begun.kind, SagaJournal::BeginResult::Case::started);
        MutationSaga::RunContext context;
        context.isAbandoned = [] { return false; };
        context.journal = rig.journal;
        auto outcome = saga->execute(plan, *rig.logic, context);
        EXPECT_EQ(outcome.state, SagaState::completed);
        return outcome;
    }
};

TEST(ApprovedRepairSagaRun, TheGoalsReadAfterTheSagaAddTheirEvidenceOrUndoTheSteps) {
    const json beforeEvidence = json::array({json{{"target_ref", "trk_before"}}});
    struct Case {
        const char* label;
        std::optional<std::string> approved; // the name goal's approved name (none: no name goal)
        bool withBefore;
        bool matchingInput;
        bool nothingApplied; // the saga's records were never applied
        const char* state;
        const char* failure; // "" when the goals read back or nothing was read
        bool mixerGoal = false;
    };
    const Case cases[] = {
        {"the approved name reads back", std::string("Bass"), true, false, false, "completed", ""},
        {"the approved name does not read back", std::string("Bass 2"), true, false, false, "fullyCompensated",
         "approved_name_or_mixer_goal_unverified"},
        {"no before evidence to name", std::string("Bass 2"), false, false, false, "fullyCompensated",
         "approved_name_or_mixer_goal_unverified"},
        {"a matching input that does not read back", std::string("Bass"), true, true, false, "fullyCompensated",
         "approved_name_or_matching_input_goal_unverified"},
        {"nothing the saga applied", std::string("Bass 2"), true, false, true, "partiallyApplied",
         "approved_name_or_mixer_goal_unverified"},
        {"no goal to read", std::nullopt, true, false, false, "completed", ""},
        // The names read back, but the Mixer goal is read too and this one has no transport to read
        // its visibility against.
        {"a Mixer goal whose visibility does not read", std::string("Bass"), true, false, false, "fullyCompensated",
         "approved_name_or_mixer_goal_unverified", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RepairAfterSaga s;
        auto repair = s.repair(c.approved);
        ASSERT_TRUE(repair);
        if (c.mixerGoal) repair->mixerTask = ASR::MixerTask{};
        SagaOutcome outcome = s.completed();
        if (c.nothingApplied)
            for (auto& record : outcome.journal)
                if (record.verificationEvidence) record.verificationEvidence->disposition = VerificationDisposition::notApplied;
        ASR::ApprovedRepair::SagaGoalBaseline baseline;
        if (c.withBefore) baseline.beforeEvidence = beforeEvidence;
        if (c.matchingInput)
            baseline.inputAdapter = std::make_shared<InputBusSagaAdapter>(s.plan.steps.front(), std::nullopt, nullptr, true);
        const auto plain = encodeSagaOutcomeResponse(s.plan, outcome);
        const auto answer = repair->verifyGoalsAfterSaga(outcome, baseline, *s.saga, *s.rig.logic, [] { return false; },
                                                         [] { return false; });
        const json body = json::parse(answer.response.body);
        EXPECT_EQ(body["saga_state"], c.state) << body.dump();
        EXPECT_EQ(answer.outcome.state == SagaState::completed, std::string(c.state) == "completed");
        const std::string failure = c.failure;
        if (failure.empty()) {
            EXPECT_FALSE(body.contains("goal_verification_failure"));
            EXPECT_EQ(body.contains("goal_evidence"), c.approved.has_value()) << body.dump();
            if (!c.approved) {
                EXPECT_EQ(answer.response.body, plain.text) << "nothing read: the saga's own answer";
            }
            if (c.approved) {
                ASSERT_EQ(body["goal_evidence"].size(), 1u);
                EXPECT_EQ(body["goal_evidence"][0]["read"]["observed"], "Bass");
            }
            EXPECT_EQ(s.rig.logic->values[s.rig.track + "/mixer.set_volume"], 0.75) << "the step stands";
            continue;
        }
        EXPECT_TRUE(answer.response.isError);
        EXPECT_FALSE(answer.outcome.complete);
        EXPECT_EQ(body["goal_verification_failure"], failure);
        EXPECT_EQ(body.contains("goal_before_evidence"), c.withBefore);
        if (c.withBefore) {
            EXPECT_EQ(body["goal_before_evidence"], beforeEvidence);
        }
        EXPECT_FALSE(body.contains("goal_evidence"));
        if (c.nothingApplied) {
            EXPECT_EQ(answer.outcome.stateHistory.back(), SagaState::partiallyApplied);
            EXPECT_EQ(answer.outcome.stateHistory.at(answer.outcome.stateHistory.size() - 2), SagaState::cancelled);
        } else {
            EXPECT_EQ(s.rig.logic->values[s.rig.track + "/mixer.set_volume"], 0.25) << "the verified step undone";
        }
    }
}

TEST(ApprovedRepairSagaRun, AddedFieldsThatFailToEncodeGoOutFlagged) {
    struct Case {
        const char* label;
        std::string body;
        bool isError;
        json fields;
        std::string text;
        bool flagged;
    };
    const std::string invalid = "\xC3\x28";
    const Case cases[] = {
        {"fields added and sorted", R"({"b":1,"a":"x"})", false, json{{"c", "a/b"}, {"a", 2}}, R"({"a":2,"b":1,"c":"a\/b"})",
         false},
        {"the response's flag kept", R"({"a":1})", true, json{{"b", 2}}, R"({"a":1,"b":2})", true},
        {"a body that is not an object", "[1]", false, json{{"b", 2}}, "[1]", false},
        {"a field that does not encode", R"({"a":1})", false, json{{"b", std::numeric_limits<double>::quiet_NaN()}},
         R"({"success":false,"error":"honest_contract_encode_failed"})", true},
        {"a body that is not UTF-8", "{\"a\":\"" + invalid + "\"}", false, json{{"b", 2}},
         "{\"a\":\"" + invalid + "\"}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto answer = ApprovedSessionRepair::ApprovedRepair::addingResponseFields({c.body, c.isError}, c.fields);
        EXPECT_EQ(answer.body, c.text);
        EXPECT_EQ(answer.isError, c.flagged);
    }
}

} // namespace
} // namespace corvane::SystemDispatcher
