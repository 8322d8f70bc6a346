// The clean-up of a cancelled routing read runs on a worker of its own that the request waits for:
// the worker sees the request's trace values, strip binding and selection pair, but not its
// cancellation, so the pop-up the request still owns can be put back although the request was
// cancelled or past its deadline. A lost mutation gate still stops it through the checkpoint.

#include <exception>
#include <functional>
#include <memory>
#include <thread>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Core/Tracing/TraceTaskLocals.hpp"

namespace corvane {

namespace {

// The request's context with everything but its cancellation: the same trace, gate, deadline and clock.
std::shared_ptr<OperationTraceContext> routingCleanupContext(const std::shared_ptr<OperationTraceContext>& request) {
    if (!request) return nullptr;
    OperationTraceContext::Fields fields;
    fields.parentTraceID = request->parentTraceID();
    fields.mutationGateAcquired = request->mutationGateAcquired();
    fields.ownsGate = request->ownsGateCallable();
    fields.deadline = request->deadline();
    fields.clock = [request] { return request->now(); };
    auto context = OperationTraceContext::make(std::move(fields));
    if (auto trace = request->currentTraceID()) context->registerTrace(*trace);
    return context;
}

} // namespace

void AccessibilityChannel::runAwaitedRoutingCleanup(const std::function<void()>& cleanup) {
    auto locals = TraceTaskLocals::capture();
    locals.context = routingCleanupContext(locals.context);
    const auto binding = AXMixerStripBinding::heldBinding();
    const auto pair = AXMixerStripBinding::heldSelectionPair();
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            TraceTaskLocals::Scope trace(locals);
            AXMixerStripBinding::HeldBindingScope heldStrip(binding);
            AXMixerStripBinding::HeldSelectionPairScope heldPair(pair);
            SessionPopulationObservation::ExemptionScope exempt(
                SessionPopulationObservation::CheckpointExemption::outputPopupReversalInProgress);
            // Help reads stay refused; the guard stops once the checkpoint would.
            auto guard = std::make_shared<AXHelpers::HelpReadGuard>(
                [] { return SessionPopulationObservation::checkAcquisitionCheckpoint().has_value(); }, false);
            AXHelpers::HelpReadGuardBinding boundGuard(guard);
            cleanup();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    worker.join();
    if (failure) std::rethrow_exception(failure);
}

} // namespace corvane
