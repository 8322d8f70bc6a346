#pragma once

// The rule of the acquisition checkpoint over the request's trace context, as one pure decision:
// what the current task reads (its context, whether it was cancelled, the bound exemption flags and
// the clock) goes in, the error that must stop the owned step comes out. The order fixes the
// answers: cancellation before ownership before the deadline; no context never passes, reads
// included; an exemption lifts cancellation (the temporary rename's and the routing pop-up reversal's
// also the deadline), never a lost gate.
//
// The flag reader and the clock are called only when the rule needs them, so the passing path reads
// at most the three flags (and the rename flag once more) and the clock once, and allocates nothing.

#include <optional>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"

namespace corvane::SessionPopulationObservation {

// `flagBound(CheckpointExemption)` answers whether the flag is bound; `now()` reads the context's
// clock (the continuous monotonic one).
template <class FlagBound, class Now>
std::optional<AcquisitionError> evaluateAcquisitionCheckpoint(const OperationTraceContext* context,
                                                              bool taskCancelled, const FlagBound& flagBound,
                                                              const Now& now) {
    bool cancellationSignalled = taskCancelled;
    if (!cancellationSignalled) {
        if (!context)
            return AcquisitionError::ownershipLost;
        cancellationSignalled = context->cancellationRequested();
    }
    if (cancellationSignalled) {
        const bool exempt = flagBound(CheckpointExemption::trackStackRestorationInProgress) ||
                            flagBound(CheckpointExemption::outputPopupReversalInProgress) ||
                            flagBound(CheckpointExemption::temporaryRenameInProgress);
        if (!exempt)
            return AcquisitionError::cancelled;
        if (!context)
            return AcquisitionError::ownershipLost;
    }
    if (!context->mutationGateAcquired() || !context->ownsGate())
        return AcquisitionError::ownershipLost;
    const auto& deadline = context->deadline();
    // A routing pop-up's reversal closes what the request opened: past the deadline too, or the user
    // would meet the interface as the abandoned request left it.
    if (deadline && now() >= *deadline && !flagBound(CheckpointExemption::temporaryRenameInProgress) &&
        !flagBound(CheckpointExemption::outputPopupReversalInProgress))
        return AcquisitionError::deadline;
    return std::nullopt;
}

} // namespace corvane::SessionPopulationObservation
