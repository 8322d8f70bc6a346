#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Core/Tracing/TaskLocal.hpp"

namespace corvane {

// Tells the issuer of a routed call when the router is about to hand the operation to a channel: the
// first commit of an arm records "write_boundary.crossed" on the issuer's trace and calls the task's
// write-boundary observer. Nested arms hide the outer one for the duration of the inner call.
class OperationTraceWriteBoundaryArm {
  public:
    using Observer = std::function<void()>;

    explicit OperationTraceWriteBoundaryArm(std::optional<TraceID> traceID) : traceID_(std::move(traceID)) {}

    template <class Operation>
    static auto withArmed(std::optional<TraceID> traceID, Operation&& operation) -> decltype(operation()) {
        ArmBinding binding(std::make_shared<OperationTraceWriteBoundaryArm>(std::move(traceID)));
        return std::forward<Operation>(operation)();
    }

    // Called by the router before it executes an operation on a channel; never fails.
    static void commitIfArmed();
    // The crossing step itself, also called directly by writers outside an armed routed call.
    static void markCrossed(const std::optional<TraceID>& traceID);

    static std::shared_ptr<OperationTraceWriteBoundaryArm> current();
    static std::shared_ptr<Observer> writeBoundaryObserver();

    struct ArmTag;
    struct ObserverTag;
    using ArmBinding = TaskLocal<ArmTag, OperationTraceWriteBoundaryArm>::Scope;
    // Saga code binds an observer around the tool calls and steps it runs.
    using ObserverBinding = TaskLocal<ObserverTag, Observer>::Scope;

    const std::optional<TraceID>& traceID() const { return traceID_; }
    bool committed() const {
        std::lock_guard lock(mutex_);
        return committed_;
    }

  private:
    mutable std::mutex mutex_;
    std::optional<TraceID> traceID_;
    bool committed_ = false;
};

} // namespace corvane
