#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"

#include "Corvane/Core/Tracing/OperationTraceContext.hpp"

namespace corvane::SessionPopulationObservation {

namespace {
thread_local CheckpointFunction boundCheckpoint;
thread_local CancellationFunction boundCancelled;
thread_local int exemptionDepth[4] = {0, 0, 0, 0};

bool cancellationExempt() {
    return exemptionDepth[0] > 0 || exemptionDepth[1] > 0 || exemptionDepth[2] > 0 || exemptionDepth[3] > 0;
}
} // namespace

ExemptionScope::ExemptionScope(CheckpointExemption exemption) : exemption_(exemption) {
    ++exemptionDepth[static_cast<int>(exemption_)];
}
ExemptionScope::~ExemptionScope() { --exemptionDepth[static_cast<int>(exemption_)]; }
bool exemptionBound(CheckpointExemption exemption) { return exemptionDepth[static_cast<int>(exemption)] > 0; }

const char* acquisitionErrorName(AcquisitionError error) {
    switch (error) {
    case AcquisitionError::cancelled: return "cancelled";
    case AcquisitionError::deadline: return "deadline";
    case AcquisitionError::ownershipLost: return "ownershipLost";
    case AcquisitionError::pollerStopped: return "pollerStopped";
    case AcquisitionError::textEditing: return "textEditing";
    }
    return "unknown";
}

CheckpointScope::CheckpointScope(CheckpointFunction checkpoint, CancellationFunction cancelled)
    : previousCheckpoint_(std::move(boundCheckpoint)), previousCancelled_(std::move(boundCancelled)) {
    boundCheckpoint = std::move(checkpoint);
    boundCancelled = std::move(cancelled);
}

CheckpointScope::~CheckpointScope() {
    boundCheckpoint = std::move(previousCheckpoint_);
    boundCancelled = std::move(previousCancelled_);
}

AwaitedTaskScope::AwaitedTaskScope() : previousCancelled_(std::move(boundCancelled)) { boundCancelled = {}; }
AwaitedTaskScope::~AwaitedTaskScope() { boundCancelled = std::move(previousCancelled_); }

bool isCurrentTaskCancelled() { return boundCancelled && boundCancelled(); }

std::optional<AcquisitionError> checkPopulationAcquisitionCancellation() {
    // Clean-up bound under an exemption goes on after a cancellation, as at the general checkpoint.
    if (cancellationExempt()) return std::nullopt;
    if (isCurrentTaskCancelled()) return AcquisitionError::cancelled;
    // The request's own cancellation, asked by its client, stops the read as well.
    if (auto context = OperationTraceContext::current(); context && context->cancellationRequested())
        return AcquisitionError::cancelled;
    return std::nullopt;
}

std::optional<AcquisitionError> checkAcquisitionCheckpoint() {
    const bool exempt = cancellationExempt();
    if (!exempt && isCurrentTaskCancelled()) return AcquisitionError::cancelled;
    if (!boundCheckpoint) return std::nullopt;
    auto error = boundCheckpoint();
    if (error == AcquisitionError::cancelled && exempt) return std::nullopt;
    if (error == AcquisitionError::deadline && exemptionBound(CheckpointExemption::temporaryRenameInProgress))
        return std::nullopt;
    return error;
}

} // namespace corvane::SessionPopulationObservation
