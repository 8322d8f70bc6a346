#pragma once

#include <memory>
#include <optional>

#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Core/Tracing/OperationTraceStore.hpp"
#include "Corvane/Core/Tracing/OperationTraceWriteBoundaryArm.hpp"

namespace corvane {

// The tracing task-locals of the running thread, captured so that work moved to another thread sees
// the same request context, store, arm and observer.
struct TraceTaskLocals {
    std::shared_ptr<OperationTraceStore> store;
    std::shared_ptr<OperationTraceContext> context;
    std::shared_ptr<OperationTraceWriteBoundaryArm> arm;
    std::shared_ptr<OperationTraceWriteBoundaryArm::Observer> observer;

    static TraceTaskLocals capture() {
        return {TaskLocal<OperationTraceStore::TaskLocalTag, OperationTraceStore>::get(),
                OperationTraceContext::current(), OperationTraceWriteBoundaryArm::current(),
                OperationTraceWriteBoundaryArm::writeBoundaryObserver()};
    }

    // Binds the captured values on the current thread for the scope's life.
    class Scope {
      public:
        explicit Scope(const TraceTaskLocals& locals)
            : store_(locals.store), context_(locals.context), arm_(locals.arm), observer_(locals.observer) {}

      private:
        OperationTraceStore::Binding store_;
        OperationTraceContext::Binding context_;
        OperationTraceWriteBoundaryArm::ArmBinding arm_;
        OperationTraceWriteBoundaryArm::ObserverBinding observer_;
    };
};

} // namespace corvane
