#include "Corvane/Accessibility/WriteContinuation.hpp"

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"

namespace corvane {

namespace ExactTrackNameAdapter {

// One flag: the temporary rename's exemption is the checkpoint's own `temporaryRenameInProgress`.
bool writeExemption() {
    return SessionPopulationObservation::exemptionBound(
        SessionPopulationObservation::CheckpointExemption::temporaryRenameInProgress);
}

WriteExemptionScope::WriteExemptionScope()
    : scope_(SessionPopulationObservation::CheckpointExemption::temporaryRenameInProgress) {}

} // namespace ExactTrackNameAdapter

bool operationMayContinueWriting() {
    if (SessionPopulationObservation::isCurrentTaskCancelled() && !ExactTrackNameAdapter::writeExemption())
        return false;
    auto context = OperationTraceContext::current();
    if (!context)
        return true;
    if (context->cancellationRequested() && !ExactTrackNameAdapter::writeExemption())
        return false;
    // The exemption never lifts this: a request that lost the mutation gate does not write.
    if (!context->ownsGate())
        return false;
    const auto& deadline = context->deadline();
    if (!deadline)
        return true;
    // The request's own clock: a deadline set on virtual time is judged on virtual time.
    if (context->now() >= *deadline)
        return ExactTrackNameAdapter::writeExemption();
    return true;
}

bool operationMustStopWriting() {
    return !operationMayContinueWriting();
}

} // namespace corvane
