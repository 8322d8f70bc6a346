#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"

namespace corvane::SessionPopulationObservation {

namespace {
thread_local CheckpointFunction boundCheckpoint;
thread_local CancellationFunction boundCancelled;
} // namespace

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

bool isCurrentTaskCancelled() { return boundCancelled && boundCancelled(); }

std::optional<AcquisitionError> checkPopulationAcquisitionCancellation() {
    if (isCurrentTaskCancelled()) return AcquisitionError::cancelled;
    return std::nullopt;
}

std::optional<AcquisitionError> checkAcquisitionCheckpoint() {
    if (isCurrentTaskCancelled()) return AcquisitionError::cancelled;
    if (boundCheckpoint) return boundCheckpoint();
    return std::nullopt;
}

} // namespace corvane::SessionPopulationObservation
