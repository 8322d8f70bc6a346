// The repair's goals around a saga that runs steps: before it, the goals' before evidence (a goal that
// does not read refuses the run before anything is pressed); after a completed saga, the goals read
// back independently as approved, or the saga's verified steps undone and the unverified goal set
// named. Only the compensation writes, and only through the saga's own executor.

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Registry/FeatureFlags.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/Sagas/SagaResponses.hpp"
#include "Corvane/State/TargetRegistry.hpp"

namespace corvane::ApprovedSessionRepair {

namespace {

using json = nlohmann::json;

std::optional<json> sagaGoalEvidenceObject(const SagaReadEvidence& evidence) {
    const auto written = writeJSON(evidence.toJSON(), true);
    if (!written) return std::nullopt;
    json parsed = json::parse(*written, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

} // namespace

std::variant<SagaJournal::StoredOutcome, ApprovedRepair::SagaGoalBaseline> ApprovedRepair::prepareGoalsForSaga() {
    if (auto answered = verifyGoalsWithoutSteps()) return *answered;
    SagaGoalBaseline baseline;
    if (!nameGoals.empty()) {
        auto evidence = nameGoalEvidence(false);
        if (!evidence) return nameSetVerificationFailure();
        baseline.beforeEvidence = std::move(*evidence);
    }
    if (inputTask && inputTask->before == inputTask->desired) {
        // The matching input's evidence stands for the whole before state.
        baseline.beforeEvidence.reset();
        auto adapter = InputBusSagaAdapter::initForApprovedRepair(shared_from_this());
        if (!adapter) return matchingInputGoalFailure(nullptr);
        auto evidence = matchingInputGoalEvidence(adapter, false);
        if (!evidence) return matchingInputGoalFailure(adapter);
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
    if (baseline.inputAdapter) evidence = matchingInputGoalEvidence(baseline.inputAdapter, true);
    else if (!nameGoals.empty()) evidence = approvedNameGoalEvidence(mixerTask.has_value());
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

std::optional<json> ApprovedRepair::approvedNameGoalEvidence(bool requireMixerGoal) const {
    if (nameGoals.empty() || !isMutationSagaEnabled() || !registry || !checkProjectCustody(false)) return std::nullopt;
    if (!registry->resolveProjectReference(projectRef.rawValue)) return std::nullopt;
    // The Mixer is read through the runtime the goals' headers are bound to.
    const auto& runtime = nameGoals.front().binding.runtime;
    const auto mixerAsDesired = [&] {
        if (!mixerTask) return false;
        const auto census = readVerificationMixerCensus(runtime);
        return census && census->visible == mixerTask->desired;
    };
    std::vector<SagaReadEvidence> first;
    for (const auto& goal : nameGoals) {
        auto read = readTrackNameEvidence(goal, true);
        if (!read) return std::nullopt;
        first.push_back(std::move(*read));
    }
    if (requireMixerGoal && !mixerAsDesired()) return std::nullopt;
    json entries = json::array();
    for (std::size_t i = 0; i < nameGoals.size(); ++i) {
        const auto second = readTrackNameEvidence(nameGoals[i], true);
        if (!second) return std::nullopt;
        // Byte for byte: a name written in another normal form is another name.
        if (!first[i].observed.is_string() || !second->observed.is_string() ||
            first[i].observed.get_ref<const std::string&>() != second->observed.get_ref<const std::string&>())
            return std::nullopt;
        auto before = sagaGoalEvidenceObject(first[i]);
        auto read = sagaGoalEvidenceObject(*second);
        if (!before || !read) return std::nullopt;
        entries.push_back({{"target_ref", nameGoals[i].reference.rawValue}, {"before", *before}, {"read", *read}});
    }
    if (requireMixerGoal && !mixerAsDesired()) return std::nullopt;
    if (!checkProjectCustody(false) || !registry->resolveProjectReference(projectRef.rawValue) ||
        !selectionOriginHolds())
        return std::nullopt;
    return entries;
}

std::optional<json> ApprovedRepair::matchingInputGoalEvidence(const std::shared_ptr<InputBusSagaAdapter>&, bool) {
    // Seam of the input goal reader: until it is bound here no matching input is proven, so every
    // repair with one refuses before anything is pressed.
    return std::nullopt;
}

SagaJournal::StoredOutcome
ApprovedRepair::matchingInputGoalFailure(const std::shared_ptr<InputBusSagaAdapter>& adapter) const {
    json fields = {{"goal_verification_failure", "approved_matching_input_unverified"},
                   {"idempotency_key", plan.idempotencyKey},
                   {"write_attempted", false},
                   {"writes_performed", 0}};
    if (adapter && adapter->matchingReadReceipt) {
        json receipt = json::parse(*adapter->matchingReadReceipt, nullptr, false);
        if (!receipt.is_discarded() && receipt.is_object()) fields["input_read_receipt"] = std::move(receipt);
    }
    return storedOutcomeFromToolResult(sagaResponseWithJournalFields(
        HonestContract::FailureError::staleTargetReference,
        "The approved input's original native control, protected footprint or checked Bus no longer agrees.",
        fields));
}

SagaJournal::StoredOutcome ApprovedRepair::addingResponseFields(const SagaResponseText& response, const json& fields) {
    json object = isValidUTF8(response.text) ? json::parse(response.text, nullptr, false) : json();
    if (object.is_discarded() || !object.is_object()) return {response.text, response.isError};
    for (const auto& [key, value] : fields.items()) object[key] = value;
    return writeGoalEnvelope(object, response.isError);
}

} // namespace corvane::ApprovedSessionRepair
