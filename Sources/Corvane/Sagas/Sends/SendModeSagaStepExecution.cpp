// The send mode saga's steps: the forward change from Post Fader through the Mixer tool's verified
// command (which resolves its target and binds the retained pair itself), and its one inverse
// written straight through the channel's send mode write under the recorded change's pair and strip.
// Around each, an observer that keeps only the change asked for; the forward observer passes what it
// keeps on to an enclosing one.

#include <utility>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Mixer/Routing/MixerRoutingValues.hpp"
#include "Corvane/Sagas/Sends/SendModeSagaAdapter.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/State/TargetRegistry.hpp"

namespace corvane {

namespace {

namespace Support = SendSagaStepSupport;
using ModeObserverLocal = SendModeObservations::ChangedSendModeObserverTaskLocal;

} // namespace

// Binds the context for the whole step, so the proof, the write and the observer run inside it.
StepResult SendModeSagaAdapter::executeStep(const SagaStep& step, const Services& services) {
    OperationTraceContext::Binding context(stepContext());
    return runStep(step, services);
}

StepResult SendModeSagaAdapter::runStep(const SagaStep& step, const Services& services) {
    // An inverse that arrives before a change is held is refused here, because `handlesStep` knows
    // it only once `effect` is set.
    if (!handlesStep(step) || SessionPopulationObservation::checkAcquisitionCheckpoint())
        return Support::refusal(custodyUnavailable);
    // Once the change is held every owned step undoes it; the forward write is never sent twice.
    return effect ? runCompensation(step, services) : runForward(services);
}

// Proves Post Fader, sends the command once, and leaves it to the observer to record what changed.
// A command that reports success without an accepted observation leaves `effect` empty, and the
// inverse is then not owned.
StepResult SendModeSagaAdapter::runForward(const Services& services) {
    if (attempted || !services.cache || !services.registry) return Support::refusal(beforeSourceChanged);
    if (!captureBeforeState(forward, *services.cache, *services.registry) || !pair)
        return Support::refusal(beforeSourceChanged);
    // Tested before `attempted` is set, so a missing command route does not use up the single
    // attempt.
    if (!services.mixer) return Support::refusal(custodyUnavailable);
    // Set before the call, so a write that fails or publishes nothing still cannot be sent again.
    attempted = true;

    const Pair held = *pair;
    // Fetched before the new scope replaces it; afterwards the lookup would give this step's own
    // observer.
    std::shared_ptr<Observer> outer = ModeObserverLocal::get();
    ToolResult result;
    {
        ModeObserverLocal::Scope observer(std::make_shared<Observer>(forwardObserver(held, outer)));
        result = services.mixer("set_send_mode_verified", Support::forwardParams(forward));
    }
    return Support::resultOfWrite(forward, result);
}

// Relies on `runStep` calling it only with `effect` set, since it dereferences it at once. The
// change must still be current both by its own record and by a new read before the inverse goes
// out.
StepResult SendModeSagaAdapter::runCompensation(const SagaStep& step, const Services& services) {
    if (inverseConsumed || !SendModeObservations::readChangedSendMode(effect->current.track.runtime, *effect) ||
        !services.cache || !services.registry)
        return Support::refusal(changeNoLongerCurrent);
    if (!captureBeforeState(step, *services.cache, *services.registry)) return Support::refusal(changeNoLongerCurrent);
    // Has to follow the capture: `readBody` refuses every read once this is set without a recorded
    // restoration. It also has to precede the write, so a failed inverse is not repeated.
    inverseConsumed = true;

    const Observation change = *effect;
    ToolResult result;
    {
        // This write goes straight to the channel and not through the Mixer command, so the strip
        // and pair must be bound here.
        AXMixerStripBinding::HeldBindingScope strip(change.current.strip);
        AXMixerStripBinding::HeldSelectionPairScope heldPair(change.current);
        // The inverse is kept for this adapter alone; unlike the forward change it is not handed
        // to an enclosing observer.
        ModeObserverLocal::Scope observer(std::make_shared<SendModeObservations::ChangedSendModeObserver>(
            [this, change](const Observation& observation) { acceptInverseObservation(change, observation); }));
        auto answer = AccessibilityChannel::setSendModeVerified(
            compensationParams(change), std::make_shared<const AXLogicProElements::Runtime>(change.current.track.runtime),
            Support::routingTimings());
        result = makeToolResult(answer.text, answer.kind == ChannelResult::Kind::error);
    }
    return Support::resultOfWrite(step, result);
}

SendModeSagaAdapter::Observer SendModeSagaAdapter::forwardObserver(const Pair& held, std::shared_ptr<Observer> outer) {
    // The pair is captured by value, so the comparison stays with the pair proved before the write
    // even if `pair` is renewed.
    return [this, held, outer = std::move(outer)](const Observation& observation) {
        if (acceptForwardObservation(held, observation) && outer && *outer) (*outer)(observation);
    };
}

// Swaps the recorded states: a change from "post_fader" to "pre_fader" gives "mode" "post_fader"
// and "expected_current" "pre_fader".
ChannelParams SendModeSagaAdapter::compensationParams(const Observation& change) {
    return {{"ordinal", std::to_string(change.control.ordinal)},
            {"mode", std::string(rawValue(change.before.mode))},
            {"expected_current", std::string(rawValue(change.after.mode))}};
}

bool SendModeSagaAdapter::acceptForwardObservation(const Pair& held, const Observation& observation) {
    // Compares the pair the write started from, not `current`, because `held` was also taken
    // before the write.
    if (!observation.original.strip.equals(held.strip) || !observation.original.track.equals(held.track)) return false;
    if (observation.before.mode != AccessibilityChannel::SendMode::postFader) return false;
    // Two modes can be planned, so the published one must be the one this step asked for: a
    // "post_pan" result is dropped when the step says "pre_fader".
    auto asked = forward.params.find("mode");
    if (asked == forward.params.end() || !asked->second.is_string() ||
        asked->second.get<std::string>() != rawValue(observation.after.mode))
        return false;
    effect = observation;
    return true;
}

bool SendModeSagaAdapter::acceptInverseObservation(const Observation& change, const Observation& observation) {
    // The inverse was written under the change's `current` pair, so that is where its own
    // observation must start.
    if (!observation.original.strip.equals(change.current.strip) ||
        !observation.original.track.equals(change.current.track))
        return false;
    // Must be the exact reverse with the same destination. Otherwise `restored` stays empty, and
    // with the inverse already used later reads prove nothing.
    if (!(observation.before == change.after) || !(observation.after == change.before)) return false;
    if (!(observation.checkedDestination == change.checkedDestination)) return false;
    restored = observation;
    return true;
}

} // namespace corvane
