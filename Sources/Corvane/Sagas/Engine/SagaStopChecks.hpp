#pragma once

// How a running saga (and a saga preflight holding the mutation gate) learns that it must stop: whether
// the request still owns the gate, whether cancellation was requested, whether its lifecycle deadline
// has passed. These become the closures of the trace contexts the system tool installs around saga work.

#include "Corvane/Core/LogicMutationGate.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Sagas/Engine/SagaAbandonFlag.hpp"

#include <cstdint>
#include <functional>
#include <memory>

namespace corvane::SystemDispatcher {

/// False without a gate or when the request holds none (the gate is then not asked); otherwise the
/// gate's epoch must still be the request's with a holder, and a parent context's own answer decides.
bool sagaOwnsGate(const LogicMutationGate* gate, std::uint64_t epoch, bool requestHoldsGate,
                  const OperationTraceContext* parent);
/// As `sagaOwnsGate` for a preflight that holds its lease.
bool preflightOwnsGate(const LogicMutationGate& gate, std::uint64_t epoch, const OperationTraceContext* parent);
/// The task's own cancellation first; then a parent's answer when it says stop or the saga cannot be
/// abandoned; an abandonable saga otherwise stops when its abandon flag is set.
bool sagaCancellationRequested(bool taskCancelled, const OperationTraceContext* parent, bool abandonable,
                               const SagaAbandonFlag& abandon);
/// At or after the deadline on the request clock.
bool sagaDeadlinePassed(MonotonicInstant deadline, MonotonicInstant now);

} // namespace corvane::SystemDispatcher
