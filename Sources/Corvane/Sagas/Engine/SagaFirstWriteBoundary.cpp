#include "Corvane/Sagas/Engine/SagaFirstWriteBoundary.hpp"

#include "Corvane/Core/Tracing/OperationTraceStore.hpp"

namespace corvane {

void SagaFirstWriteBoundary::markCrossed(const std::optional<TraceID>& traceID) {
    if (!traceID) return;
    {
        std::lock_guard guard(mutex_);
        if (crossed_) return;
        crossed_ = true;
    }
    // The store is another component: it is called outside this lock.
    if (auto store = OperationTraceStore::current()) store->record(*traceID, TracePhase::writeBoundaryCrossed, {});
}

bool SagaFirstWriteBoundary::crossed() const {
    std::lock_guard guard(mutex_);
    return crossed_;
}

} // namespace corvane
