#pragma once

// Marks the first step of one saga execution that crossed its write boundary: the request's trace
// gets exactly one "write_boundary.crossed" event however many steps write. An actor.

#include <mutex>
#include <optional>

#include "Corvane/Core/Tracing/OperationTrace.hpp"

namespace corvane {

class SagaFirstWriteBoundary {
  public:
    /// Without a trace nothing changes; otherwise the first call records the event on that trace,
    /// through the store bound to the current task, and later calls do nothing.
    void markCrossed(const std::optional<TraceID>& traceID);
    bool crossed() const;

  private:
    mutable std::mutex mutex_;
    bool crossed_ = false;
};

} // namespace corvane
