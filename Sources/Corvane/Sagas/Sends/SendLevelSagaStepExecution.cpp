// The send level saga's steps: the forward "-∞" to "-6" through the Mixer tool's verified command
// under the held pair, and its one inverse written straight through the channel's send level write
// under the recorded change's pair and strip. Around each, an observer that keeps only the change
// asked for; the forward observer passes what it keeps on to an enclosing one.

#include <utility>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Sagas/Sends/SendLevelSagaAdapter.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/State/TargetRegistry.hpp"

namespace corvane {

namespace {

namespace Support = SendSagaStepSupport;
using LevelObserverLocal = SendLevelWrite::ChangedSendLevelObserverTaskLocal;

} // namespace

StepResult SendLevelSagaAdapter::executeStep(const SagaStep& step, const Services& services) {
    OperationTraceContext::Binding context(stepContext());
    return runStep(step, services);
}

StepResult SendLevelSagaAdapter::runStep(const SagaStep& step, const Services& services) {
    if (!handlesStep(step) || SessionPopulationObservation::checkAcquisitionCheckpoint())
        return Support::refusal(custodyUnavailable);
    // Once the change is held every owned step undoes it; the forward write is never sent twice.
    return effect ? runCompensation(step, services) : runForward(services);
}

StepResult SendLevelSagaAdapter::runForward(const Services& services) {
    if (attempted || !services.cache || !services.registry) return Support::refusal(beforeSourceChanged);
    if (!captureBeforeState(forward, *services.cache, *services.registry) || !pair)
        return Support::refusal(beforeSourceChanged);
    if (!services.mixer) return Support::refusal(custodyUnavailable);
    attempted = true;

    const Pair held = *pair;
    std::shared_ptr<Observer> outer = LevelObserverLocal::get();
    ToolResult result;
    {
        AXMixerStripBinding::HeldSelectionPairScope heldPair(held);
        LevelObserverLocal::Scope observer(std::make_shared<Observer>(forwardObserver(held, outer)));
        result = services.mixer("set_send_level_verified", Support::forwardParams(forward));
    }
    return Support::resultOfWrite(forward, result);
}

StepResult SendLevelSagaAdapter::runCompensation(const SagaStep& step, const Services& services) {
    if (inverseConsumed || !SendLevelWrite::readChangedSendLevel(*effect) || !services.cache || !services.registry)
        return Support::refusal(changeNoLongerCurrent);
    if (!captureBeforeState(step, *services.cache, *services.registry)) return Support::refusal(changeNoLongerCurrent);
    inverseConsumed = true;

    const Observation change = *effect;
    ToolResult result;
    {
        AXMixerStripBinding::HeldBindingScope strip(change.pair.strip);
        AXMixerStripBinding::HeldSelectionPairScope heldPair(change.pair);
        LevelObserverLocal::Scope observer(std::make_shared<SendLevelWrite::ChangedSendLevelObserver>(
            [this, change](const Observation& observation) { acceptInverseObservation(change, observation); }));
        auto answer = SendLevelWrite::setSendLevelVerified(compensationParams(change), change.pair.track.runtime,
                                                           change.mouse, change.canPostEvents);
        result = makeToolResult(answer.text, answer.kind == ChannelResult::Kind::error);
    }
    return Support::resultOfWrite(step, result);
}

SendLevelSagaAdapter::Observer SendLevelSagaAdapter::forwardObserver(const Pair& held, std::shared_ptr<Observer> outer) {
    return [this, held, outer = std::move(outer)](const Observation& observation) {
        if (acceptForwardObservation(held, observation) && outer && *outer) (*outer)(observation);
    };
}

ChannelParams SendLevelSagaAdapter::compensationParams(const Observation& change) {
    return {{"ordinal", std::to_string(change.snapshot.control.ordinal)},
            {"level_db", change.before},
            {"expected_current", change.after}};
}

bool SendLevelSagaAdapter::acceptForwardObservation(const Pair& held, const Observation& observation) {
    if (!observation.pair.strip.equals(held.strip) || !observation.pair.track.equals(held.track)) return false;
    // Fixed texts: only the one change this adapter carries, whatever the step asked.
    if (observation.before != silentLevel || observation.after != "-6") return false;
    effect = observation;
    return true;
}

bool SendLevelSagaAdapter::acceptInverseObservation(const Observation& change, const Observation& observation) {
    if (!observation.pair.strip.equals(change.pair.strip) || !observation.pair.track.equals(change.pair.track))
        return false;
    if (observation.before != change.after || observation.after != change.before) return false;
    if (!(observation.snapshot.assignment == change.snapshot.assignment) ||
        observation.snapshot.checks != change.snapshot.checks)
        return false;
    restored = observation;
    return true;
}

} // namespace corvane
