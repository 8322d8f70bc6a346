// The send removal saga's steps: the forward step re-proves its custody and goes on to the pre-Send
// checks; the inverse undoes exactly the effect the forward write reported, through the matching
// compensation of the send operations (remove a created send, restore a changed send's destination,
// restore a removed send into its owned empty slot). The inverse is marked consumed before it is
// started, so a failed or interrupted one is never started again; refusals press nothing.

#include <memory>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/Sagas/Engine/SagaExecution.hpp"
#include "Corvane/Sagas/Sends/SendRemovalSagaAdapter.hpp"

namespace corvane {

namespace {

using RemovalAdapter = SendRemovalSagaAdapter;

StepResult sendStepRefusal(std::string_view detail) { return {StepResultState::stateC, false, std::string(detail)}; }

std::shared_ptr<const AXLogicProElements::Runtime> sendStepRuntime(const RemovalAdapter::Pair& held) {
    return std::make_shared<const AXLogicProElements::Runtime>(held.track.runtime);
}

SendSagaRechecks::SendEngine sendStepEngine(const RemovalAdapter::Services& services) {
    return services.engine ? services.engine : RemovalAdapter::routingEngine();
}

std::optional<nlohmann::json> sendStepObject(const std::string& text) {
    if (!isValidUTF8(text)) return std::nullopt;
    auto object = parseJSONWithDepthLimit(text, 64);
    if (!object || !object->is_object()) return std::nullopt;
    return std::move(*object);
}

} // namespace

StepResult SendRemovalSagaAdapter::stepBody(const SagaStep& step, const Services& services) {
    if (!handlesStep(step) || !pair || SessionPopulationObservation::checkAcquisitionCheckpoint())
        return sendStepRefusal(custodyUnavailable);
    // Once an effect is held, every owned step is its inverse: the forward write never runs twice.
    if (creation) return inverseOfCreation(step, services);
    if (change) return inverseOfChange(services);
    if (removal) return inverseOfRemoval(services);
    if (attempted) return sendStepRefusal(alreadyAttempted);
    if (isCreationStep(forward)) {
        const bool reread = services.cache && services.registry &&
                            captureBeforeState(step, *services.cache, *services.registry, services.engine);
        return preSendChecks(reread, services);
    }
    if (!footprint || !checkedBeforeNonRouting) return sendStepRefusal(beforeObservationUnavailable);
    return preSendChecks(false, services);
}

StepResult SendRemovalSagaAdapter::inverseOfCreation(const SagaStep& step, const Services& services) {
    const auto runtime = sendStepRuntime(*pair);
    if (inverseConsumed || !creation->isCurrent(*sendStepRuntime(creation->source.pair)))
        return sendStepRefusal(createdNoLongerCurrent);
    if (!services.cache || !services.registry ||
        !captureBeforeState(step, *services.cache, *services.registry, services.engine))
        return sendStepRefusal(createdNoLongerCurrent);
    inverseConsumed = true;
    auto reading = SendSagaRechecks::removeCreatedSend(*creation, runtime, sendTimings(), sendStepEngine(services));
    if (reading.removedSend) creationRemoval = *reading.removedSend;
    return completeInverse(reading);
}

StepResult SendRemovalSagaAdapter::inverseOfChange(const Services& services) {
    if (inverseConsumed) return sendStepRefusal(changedNoLongerCurrent);
    if (approved) {
        auto custody = approved->readSendInputCustody(*pair, change->control, change->checkedAfter, change, std::nullopt);
        if (!custody) return sendStepRefusal(changedReadContinuity);
        if (custody->renewal) {
            if (!custody->continuedChange) return sendStepRefusal(changedEffectContinuity);
            change = *custody->continuedChange;
            pair = custody->pair;
        }
    }
    inverseConsumed = true;
    auto reading =
        SendSagaRechecks::restoreChangedOccupiedSend(*change, sendStepRuntime(*pair), sendTimings(), sendStepEngine(services));
    restored = reading;
    return completeInverse(reading);
}

StepResult SendRemovalSagaAdapter::inverseOfRemoval(const Services& services) {
    const auto runtime = sendStepRuntime(*pair);
    if (inverseConsumed || !removal->isCurrent(*runtime)) return sendStepRefusal(emptyNoLongerCurrent);
    inverseConsumed = true;
    auto reading = SendSagaRechecks::restoreRemovedSend(*removal, runtime, sendTimings(), sendStepEngine(services));
    restored = reading;
    return completeInverse(reading);
}

StepResult SendRemovalSagaAdapter::completeInverse(const Reading& reading) const {
    auto object = sendStepObject(reading.result);
    const bool failed = !object || object->value("state", nlohmann::json()) == "C";
    return completeSendDispatch(makeToolResult(reading.result, failed));
}

StepResult SendRemovalSagaAdapter::completeSendDispatch(const ToolResult& result) const {
    if (approved && approved->nameGoalCount() > 0) {
        const Renewal* source = nullptr;
        if (inverseConsumed && restored && restored->restoredSend) source = &restored->restoredSend->source;
        else if (!inverseConsumed && change) source = &change->source;
        if (source && (!approved->hasSendTask() || !approved->checkSendNameContinuity(*source)))
            return {StepResultState::stateB, true, std::string(nameContinuityUnverified)};
    }
    auto answer = SagaExecution::stepResultFromDispatchResponse(result, forward.operationID);
    if (auto object = sendStepObject(result.text)) {
        if (approved && answer.state == StepResultState::stateC) {
            auto hint = object->find("hint");
            if (hint != object->end() && hint->is_string())
                Log::info("Canonical Send dispatch refused: " + hint->get<std::string>(), "saga");
        }
        auto attemptedKey = object->find("write_attempted");
        if (attemptedKey != object->end() && attemptedKey->is_boolean())
            answer.writeBoundaryCrossed = attemptedKey->get<bool>();
    }
    // The Send proves its own slot only; the repair proves that nothing else moved with the pick. A
    // change it cannot account for leaves the step unconfirmed, so the saga undoes the owned change.
    if (approved && !inverseConsumed && change && answer.state == StepResultState::stateA &&
        !approved->checkSendWriteFootprint(*change))
        return {StepResultState::stateB, true, std::string(footprintChangedAfterSend)};
    return answer;
}

} // namespace corvane
