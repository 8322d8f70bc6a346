// The send removal saga's one forward write: the last checks before it (the approved repair's name,
// input and footprint custody re-proved), then the Mixer tool's send output command with the
// adapter's custody bound around it: three observation sinks in front of any an enclosing caller
// bound, the captured control, the repair's strip check, the held pair, the renewed source, the peer
// headers and the before-state the strip must still show. Each value bound as absent hides an outer
// one; all are unbound when the command returns.

#include <memory>

#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Sagas/Sends/SendRemovalSagaAdapter.hpp"

namespace corvane {

namespace {

using RemovalAdapter = SendRemovalSagaAdapter;
namespace RemovalObservers = SendChangeObservers;

// Each use comes ahead of the line in preSendChecks that sets attempted, so a step refused through
// here leaves that flag false.
StepResult sendForwardRefusal(std::string_view detail) { return {StepResultState::stateC, false, std::string(detail)}; }

// Copies a present value into shared storage of its own and turns an absent one into a null
// pointer, the form in which the scopes in runForwardDispatch take their values.
template <class T> std::shared_ptr<T> sendForwardValue(const std::optional<T>& value) {
    return value ? std::make_shared<T>(*value) : nullptr;
}

// The held strip binding and track header of `held` are the observation's original ones.
bool sendForwardSameSource(const RemovalAdapter::Pair& held, const RemovalAdapter::Renewal& source) {
    return source.original.equals(held.strip) && source.originalTrack.equals(held.track);
}

} // namespace

// Needs pair to be filled, and for a step that is not a creation also footprint and
// checkedBeforeNonRouting, because they are dereferenced without a test. A successful before-state
// read fills them together.
StepResult SendRemovalSagaAdapter::preSendChecks(bool creationReread, const Services& services) {
    ForwardDispatch dispatch{*pair, capturedControl, {}, std::nullopt, std::nullopt, std::nullopt, nlohmann::json::object()};
    // A creation reads no send menu, so it has no non-routing checks to hold the write to. It
    // depends on the caller's fresh re-read instead and leaves required absent.
    if (isCreationStep(forward)) {
        if (!creationReread) return sendForwardRefusal(footprintChanged);
    } else {
        dispatch.required = RequiredBeforeState{*footprint, *checkedBeforeNonRouting};
    }
    if (approved) {
        // Stays false unless the repair has name goals and its send task is canonical. Name goals
        // without such a task must have their evidence read here; with no name goals neither check
        // runs.
        bool sendTask = false;
        if (approved->nameGoalCount() > 0) {
            if (approved->hasCanonicalSendTask()) {
                if (!approved->resolveSendTarget(dispatch.pair)) return sendForwardRefusal(approvedNameChanged);
                sendTask = true;
            } else if (!approved->readNameGoalEvidence(false, true)) {
                return sendForwardRefusal(approvedNameChanged);
            }
        }
        const auto expected = expectedBeforeDestination(forward);
        if (dispatch.control && expected) {
            // The before-state goes along only for a canonical send task; in other cases the
            // repair reads custody without it.
            auto custody = approved->readSendInputCustody(dispatch.pair, *dispatch.control, *expected, std::nullopt,
                                                          sendTask ? dispatch.required : std::nullopt);
            if (!custody) return sendForwardRefusal(inputPrerequisitesChanged);
            // The freshly read pair replaces both the working copy and the adapter's own, so the
            // sinks compare observations with the same bindings that later before-state reads use.
            dispatch.pair = custody->pair;
            pair = custody->pair;
            dispatch.control = custody->control;
            dispatch.renewal = custody->renewal;
            dispatch.peerHeaders = custody->checkedPeerHeaders;
        }
        // A canonical task skipped the evidence read above. If no renewed source came back, or
        // custody was not read at all, that evidence has to be read now.
        if (sendTask && !dispatch.renewal && !approved->readNameGoalEvidence(false, true))
            return sendForwardRefusal(nameFootprintUnavailable);
    }
    // Set before the write, so a command that fails or reports no effect still counts as the one
    // attempt. From then on a before-state read answers nothing unless an effect was recorded.
    attempted = true;
    if (approved) {
        // The local copy lets the callable share ownership of the repair instead of capturing
        // this.
        auto repair = approved;
        dispatch.stripCheck = [repair](const AXMixerStripBinding::Binding& strip) { return repair->acceptsSendStrip(strip); };
    }
    for (const auto& [key, value] : forward.params) dispatch.params[key] = value;
    dispatch.params["target_ref"] = forward.targetRef ? forward.targetRef->rawValue : std::string();
    return completeSendDispatch(runForwardDispatch(dispatch, services));
}

ToolResult SendRemovalSagaAdapter::runForwardDispatch(const ForwardDispatch& dispatch, const Services& services) {
    // The outer sinks are fetched before the scopes below are opened. Fetched later, they would be
    // the adapter's own sinks, and forwarding would call itself.
    const auto outerRemoved = RemovalObservers::RemovedSendObserverTaskLocal::get();
    const auto outerChanged = RemovalObservers::ChangedSendObserverTaskLocal::get();
    const auto outerCreated = RemovalObservers::CreatedSendObserverTaskLocal::get();
    const Pair held = dispatch.pair;
    RemovalObservers::CreatedSendObserverTaskLocal::Scope created(std::make_shared<RemovalObservers::CreatedSendObserver>(
        [this, held, outerCreated](const Created& o) { recordCreatedSend(held, outerCreated, o); }));
    RemovalObservers::ChangedSendObserverTaskLocal::Scope changed(std::make_shared<RemovalObservers::ChangedSendObserver>(
        [this, held, outerChanged](const Changed& o) { recordChangedSend(held, outerChanged, o); }));
    RemovalObservers::RemovedSendObserverTaskLocal::Scope removed(std::make_shared<RemovalObservers::RemovedSendObserver>(
        [this, held, outerRemoved](const Removed& o) { recordRemovedSend(held, outerRemoved, o); }));
    SagaExecution::sagaSendCapturedControl::Scope control(sendForwardValue(dispatch.control));
    // An empty function is bound as null, not as a pointer to something that cannot be called.
    SagaExecution::sagaSendStripCheck::Scope stripCheck(
        dispatch.stripCheck ? std::make_shared<StripCheck>(dispatch.stripCheck) : nullptr);
    SagaExecution::sagaSendHeldPair::Scope heldPair(std::make_shared<Pair>(held));
    SagaExecution::sagaSendSourceRenewal::Scope renewal(sendForwardValue(dispatch.renewal));
    SagaExecution::sagaSendPeerHeaders::Scope peers(sendForwardValue(dispatch.peerHeaders));
    SagaExecution::sagaSendRequiredBeforeState::Scope required(sendForwardValue(dispatch.required));
    // This result passes through completeSendDispatch like any other, and attempted is already set
    // by then.
    if (!services.sendOutput)
        return makeToolResult(HonestContract::encodeFailure(HonestContract::FailureError::notImplemented,
                                                            "The send output command is not available in this build.",
                                                            nlohmann::json{{"write_attempted", false}}),
                              true);
    return services.sendOutput(dispatch.params);
}

void SendRemovalSagaAdapter::recordCreatedSend(const Pair& held,
                                               const std::shared_ptr<RemovalObservers::CreatedSendObserver>& outer,
                                               const Created& o) {
    // An observation that fails this test is neither stored nor handed to the outer sink.
    if (!isCreationStep(forward) || !sendForwardSameSource(held, o.source)) return;
    creation = o;
    if (outer && *outer) (*outer)(o);
}

void SendRemovalSagaAdapter::recordChangedSend(const Pair& held,
                                               const std::shared_ptr<RemovalObservers::ChangedSendObserver>& outer,
                                               const Changed& o) {
    if (!sendForwardSameSource(held, o.source)) return;
    const auto planned = replacementPair(forward);
    // Both ends must match the plan: for a planned move from bus 3 to bus 5, a reported change
    // from 3 to 6 is dropped.
    if (!planned || !(o.checkedBefore == planned->first) || !(o.checkedAfter == planned->second)) return;
    change = o;
    if (outer && *outer) (*outer)(o);
}

void SendRemovalSagaAdapter::recordRemovedSend(const Pair& held,
                                               const std::shared_ptr<RemovalObservers::RemovedSendObserver>& outer,
                                               const Removed& o) {
    if (!sendForwardSameSource(held, o.source)) return;
    // Storing comes before forwarding, so the adapter already holds the effect when the outer sink
    // runs.
    removal = o;
    if (outer && *outer) (*outer)(o);
}

} // namespace corvane
