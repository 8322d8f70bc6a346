// The send removal saga's before-state: once the write reported its effect, that effect proven again
// (the created send read through its menu, a removed send's empty slot, a changed or restored send's
// destination); before the write, the independent observation of the send through the strip's census
// and the send's own menu under the retained pair, which records the custody the write is held to, and
// for an approved repair its receivers and protected footprint proven again.
// Nothing here writes; every doubt answers no state.

#include <chrono>
#include <memory>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/Sagas/Engine/SagaParamRules.hpp"
#include "Corvane/Sagas/Engine/SagaRefusalReasons.hpp"
#include "Corvane/Sagas/Sends/SendRemovalSagaAdapter.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/State/TargetRegistry.hpp"

namespace corvane {

namespace {

using AC = AccessibilityChannel;
namespace E = AXLogicProElements;
using RemovalAdapter = SendRemovalSagaAdapter;

std::shared_ptr<const E::Runtime> sendBeforeRuntime(const AXTrackBinding::Binding& track) {
    return std::make_shared<const E::Runtime>(track.runtime);
}

SendSagaRechecks::SendEngine sendBeforeEngine(const SendSagaRechecks::SendEngine& engine) {
    return engine ? engine : RemovalAdapter::routingEngine();
}

ObservedState sendBeforeObserved(std::string value, bool fromCensus, const std::optional<RemovalAdapter::Pair>& held) {
    SagaReadEvidence read;
    read.readSource = fromCensus ? SagaReadSource::axSendSlotFootprint : SagaReadSource::axSendMenuCheckmark;
    read.provenance = SagaProvenance::liveIndependent;
    if (held)
        if (auto index = held->track.stableHeaderIndex()) read.trackIndex = *index;
    read.field = "send_destination";
    read.observed = value;
    read.sampledAt = formatISO8601Fractional(std::chrono::system_clock::now());
    return ObservedState{nlohmann::json(value), read.locator(), read};
}

// The one-slot census of a strip whose only send slot is empty.
bool sendBeforeIsSoleEmptyCensus(const std::vector<SendSlotObservation>& census) {
    SendSlotObservation empty;
    empty.ordinal = 0;
    empty.state = SendSlotState::observedEmpty;
    return census == std::vector<SendSlotObservation>{empty};
}

// The checked non-routing items of a send in Post Fader mode with nothing else checked.
bool sendBeforeIsPostFaderOnly(const std::optional<std::vector<std::string>>& checks) {
    return checks && (*checks == std::vector<std::string>{"Post Fader"} ||
                      *checks == std::vector<std::string>{"포스트 페이더"});
}

bool sendBeforeMixerAreaFound(const AXTrackBinding::Binding& track) {
    return E::findMainWindowMixerArea(track.runtime).mixer.has_value();
}

} // namespace

std::optional<ObservedState> SendRemovalSagaAdapter::beforeStateBody(const SagaStep& step, StateCache& cache,
                                                                     TargetRegistry& registry,
                                                                     const SendSagaRechecks::SendEngine& engine) {
    if (!handlesStep(step)) return std::nullopt;
    if (SessionPopulationObservation::checkAcquisitionCheckpoint()) return std::nullopt;
    if (!projectReferenceHolds(registry)) return std::nullopt;
    // A restored reading counts only beside the removal or change it undid.
    if (effectRecorded()) return recordedEffectState(sendBeforeEngine(engine));
    if (attempted) return std::nullopt;
    return independentObservation(cache, registry, sendBeforeEngine(engine));
}

std::optional<ObservedState> SendRemovalSagaAdapter::recordedEffectState(const SendSagaRechecks::SendEngine& engine) {
    const auto& timings = sendTimings();
    if (creation) {
        const auto runtime = sendBeforeRuntime(creation->source.pair.track);
        if (!inverseConsumed) {
            if (!SendSagaRechecks::readCreatedSendDestination(*creation, runtime, timings, engine)) return std::nullopt;
            return sendBeforeObserved("stereo_output", false, pair);
        }
        if (!creationRemoval || !creation->isUndoneByRemoval(*creationRemoval, *runtime)) return std::nullopt;
        return sendBeforeObserved("no_send", true, pair);
    }
    if (restored && pair && (removal || change)) {
        if (!restored->restoredSend) return std::nullopt;
        const auto& source = removal ? removal->source : change->source;
        auto reading = SendSagaRechecks::readRestoredSendDestination(
            *restored->restoredSend, source.pair.strip, sendBeforeRuntime(restored->restoredSend->source.pair.track),
            timings, engine);
        if (!reading.assignment) return std::nullopt;
        return sendBeforeObserved(reading.assignment->canonicalText(), false, pair);
    }
    if (change) {
        if (inverseConsumed) return std::nullopt;
        auto reading =
            SendSagaRechecks::readChangedSendDestination(*change, sendBeforeRuntime(change->source.pair.track), timings, engine);
        if (!reading.assignment) return std::nullopt;
        return sendBeforeObserved(reading.assignment->canonicalText(), false, pair);
    }
    if (removal) {
        if (inverseConsumed || !removal->isCurrent(*sendBeforeRuntime(removal->source.pair.track))) return std::nullopt;
        return sendBeforeObserved("no_send", true, pair);
    }
    return std::nullopt;
}

std::optional<ObservedState> SendRemovalSagaAdapter::independentObservation(StateCache& cache, TargetRegistry& registry,
                                                                            const SendSagaRechecks::SendEngine& engine) {
    if (!forward.targetRef) return std::nullopt;
    const std::string reference = forward.targetRef->rawValue;
    auto binding = registry.resolveBinding(reference);
    if (!binding || binding->kind != TargetKind::mixerStrip || !binding->physicalMixerStrip) return std::nullopt;
    const auto strip = *binding->physicalMixerStrip;
    const auto snapshot = registry.snapshot();
    std::optional<Pair> held = cache.isolated([&](StateCache::Isolated& state) {
        return state.retainedSelectionPair(reference, strip, snapshot);
    });
    if (!held && approved) {
        held = approved->sendBeforeReadPair(reference, strip);
        if (held) Log::info("Send before-read continued through its owned source-name effect", "saga");
    }
    if (!held) return std::nullopt;
    if (pair && !(pair->strip.equals(held->strip) && pair->track.equals(held->track))) return std::nullopt;
    auto ordinal = forward.params.find("ordinal");
    if (ordinal == forward.params.end() || !ordinal->second.is_number_integer()) return std::nullopt;
    if (isCreationStep(forward)) {
        if (ordinal->second.get<std::int64_t>() != 0) return std::nullopt;
        return creationObservation(*held);
    }
    return occupiedObservation(*held, ordinal->second.get<std::int64_t>(), engine);
}

std::optional<ObservedState> SendRemovalSagaAdapter::creationObservation(const Pair& held) {
    const auto& ax = held.track.runtime.ax;
    if (!AC::classifySendSlotOccupancy(held.strip.strip, ax)) return std::nullopt;
    auto census = E::sendSlotCensus(held.strip.strip, ax);
    if (!census || !sendBeforeIsSoleEmptyCensus(*census)) return std::nullopt;
    if (footprint && *footprint != *census) return std::nullopt;
    if (!held.track.stableHeaderIndex() || !sendBeforeMixerAreaFound(held.track)) return std::nullopt;
    if (SessionPopulationObservation::checkAcquisitionCheckpoint()) return std::nullopt;
    pair = held;
    footprint = std::move(*census);
    return sendBeforeObserved("no_send", true, pair);
}

std::optional<ObservedState> SendRemovalSagaAdapter::occupiedObservation(const Pair& held, std::int64_t ordinal,
                                                                         const SendSagaRechecks::SendEngine& engine) {
    // After the repair refused, nothing more is read or pressed for this write.
    if (beforeWriteRefused) return std::nullopt;
    // No log line of its own; the preflight's issue entry names the check that failed.
    const auto refuse = [](const char* check) -> std::optional<ObservedState> {
        SagaRefusalReasons::note(std::string("Send before-read refused at ") + check);
        return std::nullopt;
    };
    const auto& ax = held.track.runtime.ax;
    if (capturedControl) {
        auto control = E::assignedSendControl(held.strip.strip, ordinal, ax);
        if (!control || !Control::equals(*control, *capturedControl)) return refuse("send_control");
    }
    if (approved && !approved->prepareSendInputPeerHeaders(held)) return std::nullopt;
    Reading reading;
    {
        AXMixerStripBinding::HeldBindingScope strip(held.strip);
        AXMixerStripBinding::HeldSelectionPairScope association(held);
        auto read = AC::routingToolRead({AC::RoutingReadRequest::Kind::sendDestination, ordinal},
                                        sendBeforeRuntime(held.track), sendTimings(), {});
        reading = engine(read, std::nullopt);
    }
    const auto expected = expectedBeforeDestination(forward);
    if (!expected || !reading.assignment || !(*reading.assignment == *expected)) return refuse("send_destination");
    if (capturedControl && (!reading.sendControl || !Control::equals(*reading.sendControl, *capturedControl)))
        return refuse("send_control");
    if (!sendBeforeIsPostFaderOnly(reading.sendNonRoutingChecks)) return refuse("send_mode");

    // Two slots: the send and the one empty slot beside it, the send at the step's ordinal, at the
    // raw level 0.0 and not bypassed.
    auto census = E::sendSlotCensus(held.strip.strip, ax);
    if (!census || census->size() != 2) return refuse("send_slots");
    int empties = 0;
    for (const auto& slot : *census) empties += slot.state == SendSlotState::observedEmpty ? 1 : 0;
    if (empties != 1) return refuse("send_slots");
    const SendSlotObservation* occupied = nullptr;
    for (const auto& slot : *census)
        if (!occupied && slot.state == SendSlotState::occupiedUnknownDestination) occupied = &slot;
    if (!occupied || occupied->ordinal != ordinal) return refuse("send_slots");
    if (!occupied->levelRaw || *occupied->levelRaw != 0.0) return refuse("send_level");
    if (!occupied->bypassed || *occupied->bypassed) return refuse("send_bypass");
    if (footprint && *footprint != *census) return refuse("send_footprint");
    if (!sendBeforeMixerAreaFound(held.track)) return std::nullopt;
    // The repair proves its receivers and its whole footprint here, where the saga reads every step's
    // before-state ahead of the plan's first write: a session changed after planning is refused before
    // anything is pressed, not found after the Send and undone.
    if (approved && capturedControl &&
        !approved->checkSendBeforeWrite(held, *capturedControl, *expected,
                                        RequiredBeforeState{*census, *reading.sendNonRoutingChecks})) {
        beforeWriteRefused = true;
        return std::nullopt;
    }
    pair = held;
    footprint = std::move(*census);
    checkedBeforeNonRouting = *reading.sendNonRoutingChecks;
    return sendBeforeObserved(expected->canonicalText(), false, pair);
}

} // namespace corvane
