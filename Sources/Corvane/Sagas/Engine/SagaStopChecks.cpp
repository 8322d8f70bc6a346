/*
 * Answers whether saga work has to stop, using plain checks that keep no state of their own and
 * rest only on the gate, parent context, abandon flag and times passed in.
 */
#include "Corvane/Sagas/Engine/SagaStopChecks.hpp"

namespace corvane::SystemDispatcher {

bool preflightOwnsGate(const LogicMutationGate& gate, std::uint64_t epoch, const OperationTraceContext* parent) {
    // A lost lease fails here, before the parent is asked, so a parent's yes cannot override it.
    if (!gate.isHolder(epoch)) return false;
    return parent ? parent->ownsGate() : true;
}

bool sagaOwnsGate(const LogicMutationGate* gate, std::uint64_t epoch, bool requestHoldsGate,
                  const OperationTraceContext* parent) {
    if (!gate || !requestHoldsGate) return false;
    return preflightOwnsGate(*gate, epoch, parent);
}

bool sagaCancellationRequested(bool taskCancelled, const OperationTraceContext* parent, bool abandonable,
                               const SagaAbandonFlag& abandon) {
    if (taskCancelled) return true;
    if (parent) {
        const bool requested = parent->cancellationRequested();
        // A parent's no is final unless the saga is abandonable.
        if (requested || !abandonable) return requested;
    }
    return abandonable && abandon.isSet();
}

bool sagaDeadlinePassed(MonotonicInstant deadline, MonotonicInstant now) { return now >= deadline; }

} // namespace corvane::SystemDispatcher
