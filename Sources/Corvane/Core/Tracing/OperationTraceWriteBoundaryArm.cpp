/*
 * Reports that an operation has crossed its write boundary, to a task-bound observer and to the
 * trace. commitIfArmed() does so at most once per arm, while markCrossed() has no such guard and
 * reports on each call.
 */
#include "Corvane/Core/Tracing/OperationTraceWriteBoundaryArm.hpp"

#include "Corvane/Core/Tracing/OperationTraceStore.hpp"

namespace corvane {

std::shared_ptr<OperationTraceWriteBoundaryArm> OperationTraceWriteBoundaryArm::current() {
    return TaskLocal<ArmTag, OperationTraceWriteBoundaryArm>::get();
}

std::shared_ptr<OperationTraceWriteBoundaryArm::Observer> OperationTraceWriteBoundaryArm::writeBoundaryObserver() {
    return TaskLocal<ObserverTag, Observer>::get();
}

void OperationTraceWriteBoundaryArm::commitIfArmed() {
    auto arm = current();
    if (!arm) return;
    {
        std::lock_guard lock(arm->mutex_);
        if (arm->committed_) return;
        // Set under the lock and before reporting, so only one of two racing threads reports. The
        // lock is gone by then, so an observer that calls back in returns early instead of
        // deadlocking.
        arm->committed_ = true;
    }
    markCrossed(arm->traceID_);
}

void OperationTraceWriteBoundaryArm::markCrossed(const std::optional<TraceID>& traceID) {
    if (auto observer = writeBoundaryObserver(); observer && *observer) (*observer)();
    if (traceID) OperationTraceStore::current()->record(*traceID, TracePhase::writeBoundaryCrossed, {});
}

} // namespace corvane
