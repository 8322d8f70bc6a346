// The input-bus saga's steps: the forward change routed as "mixer.set_input_bus_verified" under the
// Mixer command trace and the write-boundary arm, and its one inverse written straight through the
// input write with the observation it undoes. Around both, the hooks through which the input write
// tells the saga's own pair, slot and footprint from anything else; the write reports each checked
// change to a sink that keeps only the planned one. Each write is attempted at most once.

#include <utility>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Tracing/OperationTraceWriteBoundaryArm.hpp"
#include "Corvane/Sagas/Engine/SagaExecution.hpp"
#include "Corvane/Sagas/InputBus/InputBusSagaAdapter.hpp"
#include "Corvane/State/TargetRegistry.hpp"

namespace corvane {

namespace {

// Meant for the paths that end before a write is attempted, which is why the flag is false.
StepResult inputStepRefusal(std::string_view detail) { return {StepResultState::stateC, false, std::string(detail)}; }

std::string inputStepBusText(std::int64_t bus) { return "bus:" + std::to_string(bus); }

// Any input other than a Bus gives nothing, so callers must make sure the value they compare with
// is present; two empty values would be equal.
std::optional<std::int64_t> inputStepBusOf(const InputAssignment& input) {
    if (!input.isBus()) return std::nullopt;
    return std::get<InputAssignment::Bus>(input.value()).number;
}

ToolResult inputStepToolResult(const ChannelResult& answer) { return makeToolResult(answer.text, !answer.isSuccess()); }

} // namespace

// Binds the saga's hooks for the length of the step, then runs it under the step deadline. The
// scope object outlives the deadline call, so the hooks hold for the whole write.
StepResult InputBusSagaAdapter::executeStep(const SagaStep& step, const Services& services) {
    if (matchingOnly) return inputStepRefusal(readOnlyRefusal);
    // The hooks replace what an outer caller bound for them; its observer stays for the forward sink.
    auto values = InputBusWriteScope::boundValues();
    // All four are cleared first because each is set again only under a condition. Otherwise a
    // hook of the outer caller would stay in force for a saga without name goals or without a
    // capture.
    values.nameContinuityCheck = {};
    values.heldInputSlot = std::nullopt;
    values.inputCustodyHook = {};
    values.heldFocus = nullptr;
    if (approved && approved->hasNameGoals()) {
        auto repair = approved;
        values.nameContinuityCheck = [repair](const Renewal& renewal) { return repair->captureInputStepBaseline(renewal); };
    }
    if (capture) {
        values.heldInputSlot = readControl;
        // Capturing this works because the scope that holds the hook ends inside this member
        // function.
        values.inputCustodyHook = [this](const Pair& p, const Renewal* r, const AXMixerInputSlotBinding& slot,
                                         const std::optional<AXElement>& popup) {
            return acceptsOwnedInput(p, r, slot, popup);
        };
        values.heldFocus = footprintProof;
    }
    InputBusWriteScope::Scope hooks(std::move(values));
    return withStepDeadline([&] { return runStep(step, services); });
}

// The recorded effect chooses the direction: with none the step is the forward change, and once
// one is recorded the next step is its inverse. A forward attempt that recorded nothing leads back
// to runForward, which then refuses it as already attempted.
StepResult InputBusSagaAdapter::runStep(const SagaStep& step, const Services& services) {
    if (!handlesStep(step) || SessionPopulationObservation::checkAcquisitionCheckpoint())
        return inputStepRefusal(custodyUnavailable);
    return effect ? runCompensation(step, services) : runForward(step, services);
}

StepResult InputBusSagaAdapter::runForward(const SagaStep& step, const Services& services) {
    // The spent attempt is tested first, so a repeated call is refused without reading the mixer
    // again.
    if (attempted || !isHeldInputReadCurrent() || !pair ||
        (approved && !approved->verifiedNameEffectForInputStep(*pair)) || !services.registry ||
        !projectReferenceHolds(*services.registry))
        return inputStepRefusal(beforeSourceChanged);
    const auto destination = destinationBus();
    const auto expected = expectedBus();
    if (!services.router || !destination || !expected) return inputStepRefusal(custodyUnavailable);
    // Set before the routing, so a write that fails or throws still uses up the attempt. The
    // refusals above leave it unused.
    attempted = true;

    // The outer observer is copied before the new scope puts the saga's sink in its place.
    InputBusWriteScope::Observer outer;
    if (const auto* bound = InputBusWriteScope::changedInputObserver()) outer = *bound;
    auto trace = services.commandTrace.start ? services.commandTrace.start() : std::nullopt;
    auto values = InputBusWriteScope::boundValues();
    // The sink compares with a copy of the pair as it stood before the write. The outer observer
    // hears only of observations that recordForwardEffect accepted, and it may be empty.
    values.observer = [this, held = *pair, outer](const Observation& observation) {
        if (recordForwardEffect(held, observation) && outer) outer(observation);
    };
    ToolResult result;
    {
        InputBusWriteScope::Scope sink(std::move(values));
        const Pair held = *pair;
        // The held strip and pair are bound inside the armed call, so they apply to the routed
        // command and are released before the trace is finished.
        auto answer = OperationTraceWriteBoundaryArm::withArmed(trace, [&] {
            AXMixerStripBinding::HeldBindingScope strip(held.strip);
            AXMixerStripBinding::HeldSelectionPairScope heldPair(held);
            return services.router->route("mixer.set_input_bus_verified",
                                          {{"destination", inputStepBusText(*destination)},
                                           {"expected_current", inputStepBusText(*expected)},
                                           {"replace_existing", "true"}});
        });
        result = inputStepToolResult(answer);
        if (services.commandTrace.finish) result = services.commandTrace.finish(std::move(result), trace);
    }
    return stepResultForWrite(step, result);
}

// Undoes the recorded effect. It works on a copy, whose address is handed to the input write and
// stays valid until that call returns.
StepResult InputBusSagaAdapter::runCompensation(const SagaStep& step, const Services& services) {
    const Observation change = *effect;
    const auto before = inputStepBusOf(change.before);
    // The inverse needs a Bus to go back to, and the observed change must still be what the mixer
    // shows.
    if (inverseConsumed || !before || !change.isCurrent() || !services.registry ||
        !projectReferenceHolds(*services.registry))
        return inputStepRefusal(changeNoLongerCurrent);
    // As with the forward attempt, this is set before the write so that a failure cannot lead to a
    // second one.
    inverseConsumed = true;

    ToolResult result;
    {
        // The strip and pair as they stand after the change are bound, not the original ones,
        // since the forward write may have ended on a renewed strip.
        AXMixerStripBinding::HeldBindingScope strip(change.current.strip);
        AXMixerStripBinding::HeldSelectionPairScope heldPair(change.current);
        auto values = InputBusWriteScope::boundValues();
        // This sink replaces the outer observer without calling it, so the restoration is recorded
        // only here.
        values.observer = [this](const Observation& observation) { recordRestoration(observation); };
        InputBusWriteScope::Scope sink(std::move(values));
        // The two values swap roles: after a change from Bus 3 to Bus 7, the inverse writes
        // "bus:3" and expects "bus:7".
        auto answer = AccessibilityChannel::setInputBusVerified({{"destination", inputStepBusText(*before)},
                                                                 {"expected_current", inputStepBusText(change.after)},
                                                                 {"replace_existing", "true"}},
                                                                change.current.track.runtime, inputTimings(), &change);
        result = inputStepToolResult(answer);
    }
    return stepResultForWrite(step, result);
}

// Answers the input write's question whether a pair and slot are the saga's own. Identity is
// settled from held values first; the costly session proof and the name check come last.
bool InputBusSagaAdapter::acceptsOwnedInput(const Pair& p, const Renewal* renewal, const AXMixerInputSlotBinding& slot,
                                            const std::optional<AXElement>& popup) {
    // Once an effect is recorded the pair to match is the one it ended on; before that it is the
    // pair from the read.
    const Pair* reference = effect ? &effect->current : pair ? &*pair : nullptr;
    if (!reference || !reference->track.equals(p.track) || !(slot.owner == p.strip)) return false;
    // On the same strip the slot must equal the held one. On another strip only a renewal that
    // starts at the reference pair and ends at p can explain the change.
    if (reference->strip == p.strip) {
        const AXMixerInputSlotBinding* held = effect ? &effect->control : readControl ? &*readControl : nullptr;
        if (!held || !(*held == slot)) return false;
    } else if (!renewal || !(reference->strip == renewal->original) || !reference->track.equals(renewal->originalTrack) ||
               !(p.strip == renewal->pair.strip)) {
        return false;
    }
    // After a change from 3 to 7 the slot should show 7; before it, the expected 3.
    const auto bus = effect ? std::optional<std::int64_t>(effect->after) : expectedBus();
    if (!bus) return false;
    // The caller's renewal wins, then the one the effect came through, then the one from the read.
    // With none, the proof runs against the captured strips themselves.
    const Renewal* proof = renewal                        ? renewal
                           : effect && effect->renewal    ? &*effect->renewal
                           : readRenewal                  ? &*readRenewal
                                                          : nullptr;
    if (!proveOwnedInputFootprint(p, proof, *bus, slot, popup)) return false;
    return !approved || approved->verifiedNameEffectForInputStep(p);
}

// Keeps an observation only if it starts at the held strip and track and covers exactly the
// planned change. The expected Bus must be present first, or an input that is no Bus would match a
// missing expectation.
bool InputBusSagaAdapter::recordForwardEffect(const Pair& held, const Observation& o) {
    if (!(o.original.strip == held.strip) || !held.track.equals(o.original.track)) return false;
    const auto expected = expectedBus();
    if (!expected || inputStepBusOf(o.before) != expected) return false;
    if (destinationBus() != std::optional<std::int64_t>(o.after)) return false;
    effect = o;
    return true;
}

// The mirror of the forward check: it must start where the effect ended and run backwards. For an
// effect from 3 to 7, only a change from 7 to 3 through the same sink is kept.
bool InputBusSagaAdapter::recordRestoration(const Observation& o) {
    if (!effect) return false;
    const auto& change = *effect;
    if (!(o.original.strip == change.current.strip) || !change.current.track.equals(o.original.track)) return false;
    if (!(o.before == InputAssignment::bus(change.after)) || inputStepBusOf(change.before) != o.after ||
        !(o.sink == change.sink))
        return false;
    restored = o;
    return true;
}

StepResult InputBusSagaAdapter::stepResultForWrite(const SagaStep& step, const ToolResult& result) const {
    if (approved && approved->hasNameGoals()) {
        // Once the inverse has been tried, its own observation is judged, not the forward one. If
        // nothing was observed, the name check is skipped and the answer alone decides.
        const auto& observed = inverseConsumed ? restored : effect;
        if (observed && !approved->verifiedNameEffectForInputStep(observed->current))
            return {StepResultState::stateB, true, std::string(nameContinuityUnverified)};
    }
    auto answer = SagaExecution::stepResultFromDispatchResponse(result, step.operationID);
    // An answer that is not valid UTF-8, does not parse as an object or lacks a Boolean
    // "write_attempted" keeps the result derived from the dispatch response.
    if (!isValidUTF8(result.text)) return answer;
    auto object = parseJSONWithDepthLimit(result.text, 64);
    if (!object || !object->is_object()) return answer;
    auto attemptedKey = object->find("write_attempted");
    if (attemptedKey == object->end() || !attemptedKey->is_boolean()) return answer;
    // A pressed pop-up may have reached Logic Pro whatever the answer claims: the read-back decides.
    auto pressed = object->find("popup_press_succeeded");
    // With "write_attempted" false and "popup_press_succeeded" true, the boundary still counts as
    // crossed.
    const bool popupPressed = pressed != object->end() && pressed->is_boolean() && pressed->get<bool>();
    answer.writeBoundaryCrossed = attemptedKey->get<bool>() || popupPressed;
    return answer;
}

} // namespace corvane
