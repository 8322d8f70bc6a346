/*
 * Carries trace state to code that is not handed it, through a task-local binding. A trace id is
 * registered on the context; recordOnCurrentTrace() later finds the bound context, reads that id
 * and passes the event to the current store. The mutex guards only the registered id, because the
 * other fields are set at construction and then only read.
 */
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"

#include <algorithm>

#include "Corvane/Core/Tracing/OperationTraceStore.hpp"

namespace corvane {

OperationTraceContext::OperationTraceContext() = default;

OperationTraceContext::OperationTraceContext(Fields fields, std::shared_ptr<RequestWriteLatch> writeLatch)
    : parentTraceID_(std::move(fields.parentTraceID)), mutationGateAcquired_(fields.mutationGateAcquired),
      ownsGate_(std::move(fields.ownsGate)), deadline_(fields.deadline),
      cancellationRequested_(std::move(fields.cancellationRequested)), clock_(std::move(fields.clock)),
      writeLatch_(std::move(writeLatch)) {}

std::shared_ptr<OperationTraceContext>
OperationTraceContext::makeChild(std::optional<MonotonicInstant> ownDeadline, bool fallBackToParentTrace) const {
    Fields fields;
    fields.parentTraceID = currentTraceID();
    // While this context has no trace of its own, the fallback hands down the one above it, so the
    // link between traces is not lost.
    if (!fields.parentTraceID && fallBackToParentTrace) fields.parentTraceID = parentTraceID_;
    fields.mutationGateAcquired = mutationGateAcquired_;
    fields.ownsGate = ownsGate_;
    fields.cancellationRequested = cancellationRequested_;
    fields.deadline = deadline_;
    fields.clock = clock_;
    // A child can tighten the deadline but not extend it: with 10 s left here, asking for 30 s
    // keeps 10 and asking for 5 s gives 5.
    if (ownDeadline) fields.deadline = deadline_ ? std::min(*deadline_, *ownDeadline) : *ownDeadline;
    return make(std::move(fields), writeLatch_);
}

std::shared_ptr<OperationTraceContext> OperationTraceContext::current() {
    return TaskLocal<TaskLocalTag, OperationTraceContext>::get();
}

bool OperationTraceContext::admitWriteOnCurrentRequest() {
    auto context = current();
    if (!context || !context->writeLatch_) return true;
    // Read before the latch is asked: the stop state may itself read the latch.
    const bool stop = context->stopRequested();
    return context->writeLatch_->admitWrite(stop);
}

bool OperationTraceContext::currentRequestStoppedBeforeWrite() {
    auto context = current();
    // Asks the latch alone; the deadline and cancellation are not evaluated by this method.
    return context && context->writeLatch_ && context->writeLatch_->isStopped();
}

void OperationTraceContext::registerTrace(const TraceID& id) {
    std::lock_guard lock(mutex_);
    registeredTraceID_ = id;
}

std::optional<TraceID> OperationTraceContext::currentTraceID() const {
    std::lock_guard lock(mutex_);
    return registeredTraceID_;
}

void OperationTraceContext::recordOnCurrentTrace(TracePhase phase, const TraceAttributes& attributes) {
    auto context = current();
    if (!context) return;
    // The id is copied out and the context's lock released before the store takes its own, so the
    // two are not held together.
    auto id = context->currentTraceID();
    if (!id) return;
    OperationTraceStore::current()->record(*id, phase, attributes);
}

} // namespace corvane
