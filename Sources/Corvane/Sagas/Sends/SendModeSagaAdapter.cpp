/*
 * Decides whether a plan is the one send mode change this adapter owns, and proves the send's
 * present mode before either direction is written. The state picks what a read is checked against:
 * the recorded restoration, else the recorded effect, else the pair retained for the forward
 * step's target. In each case the mode comes from a new pop-up read, with the project reference
 * checked before and after it. A successful read renews `pair`, which the forward write then takes
 * as its held pair; a failed read yields nothing and leaves `pair` as it was.
 */
#include "Corvane/Sagas/Sends/SendModeSagaAdapter.hpp"

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/Routing/MixerRoutingValues.hpp"
#include "Corvane/Sagas/Engine/SagaParamRules.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/State/TargetRegistry.hpp"

namespace corvane {

namespace {

namespace Support = SendSagaStepSupport;
using AC = AccessibilityChannel;
constexpr std::string_view kModeCommand = "set_send_mode_verified";
constexpr std::string_view kModeLabel = "saga.send_mode";

// A checked send read with its mode, from the held strip's send pop-up, choosing nothing.
AC::CheckedOutputReading sendModeRead(const SendModeSagaAdapter::Pair& read, std::int64_t ordinal) {
    // The request carries no strip or selection of its own beyond the runtime, so both are bound
    // here and stay bound until the read returns.
    AXMixerStripBinding::HeldBindingScope strip(read.strip);
    AXMixerStripBinding::HeldSelectionPairScope heldPair(read);
    auto request = AC::routingToolRead({AC::RoutingReadRequest::Kind::sendDestination, ordinal},
                                       std::make_shared<const AXLogicProElements::Runtime>(read.track.runtime),
                                       Support::routingTimings(), {});
    request.readSendMode = true;
    return AC::runCheckedRoutingPopup(request);
}

bool sendModeReadIsOccupied(const std::optional<OutputAssignment>& assignment) {
    if (!assignment) return false;
    using Kind = OutputAssignment::Kind;
    // A missing assignment or `noOutput` counts as unoccupied, and `readBody` then proves nothing.
    return assignment->kind == Kind::bus || assignment->kind == Kind::physical || assignment->kind == Kind::stereoOutput;
}

bool sendModeReadEquals(const SessionPopulationObservation::HeldSendMode& read, const AC::SendModeState& state) {
    // The pan state and the other checks must match as well, so a send with the right mode but a
    // different pan setting does not pass as the recorded one.
    return read.mode == rawValue(state.mode) && read.independentPan == state.independentPan &&
           read.otherChecks == state.otherChecks;
}

} // namespace

// Accepts only a move away from Post Fader: "mode" "post_pan" with "expected_current" "post_fader"
// passes, while "mode" "post_fader" is refused because nothing would change.
bool SendModeSagaAdapter::recognizePlan(const SagaPlan& plan) {
    if (!SagaParamRules::isSingleSubmittedStep(plan)) return false;
    const auto& step = plan.steps.front();
    if (step.operationID != OperationID::mixerSetSendModeVerified || !step.targetRef) return false;
    if (!SagaParamRules::hasOnlyKeys(step.params, {"ordinal", "mode", "expected_current", "project_ref"})) return false;
    const bool supportedMode =
        SagaParamRules::equals(step.params, "mode", "pre_fader") || SagaParamRules::equals(step.params, "mode", "post_pan");
    return SagaParamRules::isNonNegativeInteger(step.params, "ordinal") && supportedMode &&
           SagaParamRules::equals(step.params, "expected_current", "post_fader") &&
           SagaParamRules::declaresInverse(step, OperationID::mixerSetSendModeVerified, "mode") &&
           SagaParamRules::projectReferenceAcceptable(step.params);
}

std::shared_ptr<SendModeSagaAdapter> SendModeSagaAdapter::initForPlan(const SagaPlan& plan) {
    if (!recognizePlan(plan) || plan.steps.empty()) return nullptr;
    return std::make_shared<SendModeSagaAdapter>(plan.steps.front());
}

bool SendModeSagaAdapter::handlesStep(const SagaStep& step) const {
    if (step == forward) return true;
    // The inverse the saga builds from the before-state Post Fader, owned only once the change is held.
    return effect && step == Support::withTextParam(forward, "mode", "post_fader");
}

std::shared_ptr<OperationTraceContext> SendModeSagaAdapter::stepContext() { return Support::childContext(kModeCommand); }

std::optional<ObservedState> SendModeSagaAdapter::captureBeforeState(const SagaStep& step, StateCache& cache,
                                                                     TargetRegistry& registry) {
    OperationTraceContext::Binding context(stepContext());
    return readBody(step, cache, registry);
}

std::optional<ObservedState> SendModeSagaAdapter::readBody(const SagaStep& step, StateCache& cache,
                                                           TargetRegistry& registry) {
    if (!handlesStep(step) || SessionPopulationObservation::checkAcquisitionCheckpoint()) return std::nullopt;
    if (!Support::projectReferenceHolds(forward, registry, kModeLabel)) return std::nullopt;

    // The restoration outranks the effect, so once the inverse is recorded a read is checked
    // against Post Fader again and not against the changed mode.
    const Observation* held = restored ? &*restored : effect ? &*effect : nullptr;
    std::optional<Pair> chosen;
    std::int64_t ordinal = 0;
    if (held) {
        // After the compensation was sent only its own recorded change can be proved again.
        if (!SendModeObservations::readChangedSendMode(held->current.track.runtime, *held) ||
            (inverseConsumed && !restored))
            return std::nullopt;
        chosen = held->current;
        ordinal = held->control.ordinal;
    } else {
        // The forward write went out but no change was accepted, so the send's mode is unknown and
        // there is nothing to check a read against.
        if (attempted) return std::nullopt;
        auto retained = Support::retainedPair(forward, cache, registry);
        // The first read takes whatever pair is retained; a later one must find the same pair, or
        // the target has moved since the earlier proof.
        if (!retained || (pair && !Support::samePair(*pair, *retained))) return std::nullopt;
        auto planned = Support::ordinalOf(forward);
        if (!planned) return std::nullopt;
        chosen = retained;
        ordinal = *planned;
    }
    const Pair read = *chosen;

    const auto reading = sendModeRead(read, ordinal);
    if (!reading.sendMode || !sendModeReadIsOccupied(reading.assignment)) return std::nullopt;
    // With a record, the read must equal its `after` state and its destination. For a change to
    // "pre_fader" that means "pre_fader" while the effect is held, and "post_fader" once restored.
    if (held) {
        if (!sendModeReadEquals(*reading.sendMode, held->after) || !(*reading.assignment == held->checkedDestination))
            return std::nullopt;
    } else if (reading.sendMode->mode != rawValue(AC::SendMode::postFader)) {
        return std::nullopt;
    }
    if (!AXLogicProElements::findMainWindowMixerArea(read.track.runtime).mixer) return std::nullopt;
    // Checked a second time because the record may have stopped being current while the pop-up was
    // read; the project reference is repeated below for the same reason.
    if (held && !SendModeObservations::readChangedSendMode(held->current.track.runtime, *held)) return std::nullopt;
    if (!Support::projectReferenceHolds(forward, registry, kModeLabel)) return std::nullopt;
    // Set only after the last check, since `runForward` uses this pair for the write's observer.
    pair = read;
    return Support::observedText(reading.sendMode->mode, SagaReadSource::axSendMenuCheckmark, "send_mode", read.track);
}

} // namespace corvane
