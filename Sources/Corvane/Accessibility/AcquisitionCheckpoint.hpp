#pragma once

// The acquisition checkpoint that long interface reads pass between steps. The
// population census owns the real decision (cancellation, deadline, mutation-gate
// ownership); here is only the narrow seam it plugs into: a per-thread bound check
// that the reads call. With nothing bound every check passes.

#include <functional>
#include <optional>

namespace corvane {

namespace SessionPopulationObservation {

enum class AcquisitionError { cancelled, deadline, ownershipLost, pollerStopped, textEditing };

const char* acquisitionErrorName(AcquisitionError error);

// Answers the error that must stop the owned interface work now, or nothing.
using CheckpointFunction = std::function<std::optional<AcquisitionError>()>;
// Answers true when the current unit of work was cancelled.
using CancellationFunction = std::function<bool()>;

// Binds a checkpoint and a cancellation test to the current thread for the life of the
// scope. Work moved to another thread binds them again there.
class CheckpointScope {
public:
    CheckpointScope(CheckpointFunction checkpoint, CancellationFunction cancelled = {});
    ~CheckpointScope();
    CheckpointScope(const CheckpointScope&) = delete;
    CheckpointScope& operator=(const CheckpointScope&) = delete;

private:
    CheckpointFunction previousCheckpoint_;
    CancellationFunction previousCancelled_;
};

// Work its caller awaits as a task of its own: the caller's cancellation does not reach it, while the
// bound checkpoint and the request's context still do. For the life of the scope.
class AwaitedTaskScope {
public:
    AwaitedTaskScope();
    ~AwaitedTaskScope();
    AwaitedTaskScope(const AwaitedTaskScope&) = delete;
    AwaitedTaskScope& operator=(const AwaitedTaskScope&) = delete;

private:
    CancellationFunction previousCancelled_;
};

// Clean-up that must finish after its request was cancelled binds one of these for its own run.
// Every flag exempts from cancellation; the temporary rename's also outlasts the deadline. None
// exempts from a lost mutation gate.
enum class CheckpointExemption {
    trackStackRestorationInProgress,
    mixerRestorationInProgress,
    outputPopupReversalInProgress,
    temporaryRenameInProgress
};
class ExemptionScope {
public:
    explicit ExemptionScope(CheckpointExemption exemption);
    ~ExemptionScope();
    ExemptionScope(const ExemptionScope&) = delete;
    ExemptionScope& operator=(const ExemptionScope&) = delete;

private:
    CheckpointExemption exemption_;
};
bool exemptionBound(CheckpointExemption exemption);

// The full checkpoint: cancellation, deadline, ownership (whatever the binding decides), with the
// bound exemptions applied to cancellation and the deadline.
std::optional<AcquisitionError> checkAcquisitionCheckpoint();
// Only the cancellation part: `cancelled` when the bound cancellation test answers true.
std::optional<AcquisitionError> checkPopulationAcquisitionCancellation();
// Whether the current unit of work was cancelled.
bool isCurrentTaskCancelled();

} // namespace SessionPopulationObservation

} // namespace corvane
