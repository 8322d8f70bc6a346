// The repair's goals around a saga that runs steps: before it, the goals' before evidence (a goal that
// does not read refuses the run before anything is pressed); after a completed saga, the goals read
// back independently as approved, or the saga's verified steps undone and the unverified goal set
// named. Only the compensation writes, and only through the saga's own executor.

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Registry/FeatureFlags.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/Sagas/Engine/SagaResponses.hpp"
#include "Corvane/State/TargetRegistry.hpp"

namespace corvane::ApprovedSessionRepair {

namespace {

using json = nlohmann::json;

} // namespace

std::variant<SagaJournal::StoredOutcome, ApprovedRepair::SagaGoalBaseline> ApprovedRepair::prepareGoalsForSaga() {
    if (auto answered = verifyGoalsWithoutSteps()) return *answered;
    SagaGoalBaseline baseline;
    if (!nameGoals.empty()) {
        auto evidence = nameGoalEvidence(false, false);
        if (!evidence) return nameSetVerificationFailure();
        baseline.beforeEvidence = std::move(*evidence);
    }
    if (inputTask && inputTask->before == inputTask->desired) {
        // The matching input's evidence stands for the whole before state.
        baseline.beforeEvidence.reset();
        auto adapter = InputBusSagaAdapter::initForApprovedRepair(shared_from_this());
        if (!adapter) return inputGoalVerificationFailure(nullptr);
        auto evidence = readInputGoalEvidence(*adapter, false);
        if (!evidence) return inputGoalVerificationFailure(adapter.get());
        baseline.beforeEvidence = std::move(*evidence);
        baseline.inputAdapter = std::move(adapter);
    }
    return baseline;
}

ApprovedRepair::SagaGoalAnswer ApprovedRepair::verifyGoalsAfterSaga(SagaOutcome outcome,
                                                                    const SagaGoalBaseline& baseline,
                                                                    MutationSaga& saga, SagaStepExecutor& executor,
                                                                    const MutationSaga::StopCheck& deadlinePassed,
                                                                    const MutationSaga::StopCheck& taskCancelled) {
    std::optional<json> evidence;
    if (baseline.inputAdapter) evidence = readInputGoalEvidence(*baseline.inputAdapter, true);
    else if (!nameGoals.empty()) evidence = nameGoalEvidence(mixerTask.has_value(), true);
    else {
        const auto response = encodeSagaOutcomeResponse(plan, outcome);
        return {{response.text, response.isError}, std::move(outcome)};
    }
    if (evidence) {
        const auto response = encodeSagaOutcomeResponse(plan, outcome);
        return {addingResponseFields(response, json{{"goal_evidence", *evidence}}), std::move(outcome)};
    }
    // A goal that does not read back never leaves the saga's changes standing silently.
    outcome = saga.compensateVerifiedSteps(std::move(outcome), executor, deadlinePassed, taskCancelled);
    if (outcome.state == SagaState::cancelled) {
        outcome.stateHistory.push_back(SagaState::partiallyApplied);
        outcome.state = SagaState::partiallyApplied;
    }
    outcome.complete = false;
    json fields = {{"goal_verification_failure", baseline.inputAdapter
                                                     ? "approved_name_or_matching_input_goal_unverified"
                                                     : "approved_name_or_mixer_goal_unverified"}};
    if (baseline.beforeEvidence) fields["goal_before_evidence"] = *baseline.beforeEvidence;
    const auto response = encodeSagaOutcomeResponse(plan, outcome);
    return {addingResponseFields(response, fields), std::move(outcome)};
}

SagaJournal::StoredOutcome ApprovedRepair::addingResponseFields(const SagaResponseText& response, const json& fields) {
    json object = isValidUTF8(response.text) ? json::parse(response.text, nullptr, false) : json();
    if (object.is_discarded() || !object.is_object()) return {response.text, response.isError};
    for (const auto& [key, value] : fields.items()) object[key] = value;
    return writeGoalEnvelope(object, response.isError);
}

} // namespace corvane::ApprovedSessionRepair
