#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Core/Tracing/RequestWriteLatch.hpp"
#include "Corvane/Core/Tracing/TaskLocal.hpp"

namespace corvane {

// The per-request object that all work of one tool call reaches without passing it along: which trace
// it writes to, which trace started it, whether it holds and still owns the mutation gate, its deadline
// and whether it has been asked to stop. Shared by every thread of the request.
class OperationTraceContext {
  public:
    struct Fields {
        std::optional<TraceID> parentTraceID;
        bool mutationGateAcquired = false;
        std::function<bool()> ownsGate;              // empty: answers true
        std::optional<MonotonicInstant> deadline;
        std::function<bool()> cancellationRequested; // empty: answers false
        std::function<MonotonicInstant()> clock;     // empty: the steady clock; the deadline is read on it
    };

    OperationTraceContext();
    // `writeLatch`: shared by the request and every nested context, its first write to Logic Pro or its
    // stop before one; none: writes are not latched.
    explicit OperationTraceContext(Fields fields, std::shared_ptr<RequestWriteLatch> writeLatch = nullptr);

    static std::shared_ptr<OperationTraceContext> make() { return std::make_shared<OperationTraceContext>(); }
    static std::shared_ptr<OperationTraceContext> make(Fields fields,
                                                       std::shared_ptr<RequestWriteLatch> writeLatch = nullptr) {
        return std::make_shared<OperationTraceContext>(std::move(fields), std::move(writeLatch));
    }

    // A nested operation's context: parent = this context's registered trace, same deadline (or the
    // earlier of this one and `ownDeadline`), same gate and cancellation answers.
    std::shared_ptr<OperationTraceContext> makeChild(std::optional<MonotonicInstant> ownDeadline = std::nullopt,
                                                     bool fallBackToParentTrace = false) const;

    // The context bound for the running request, or none outside any request.
    static std::shared_ptr<OperationTraceContext> current();
    struct TaskLocalTag;
    using Binding = TaskLocal<TaskLocalTag, OperationTraceContext>::Scope;

    void registerTrace(const TraceID& id);
    std::optional<TraceID> currentTraceID() const;

    const std::optional<TraceID>& parentTraceID() const { return parentTraceID_; }
    bool mutationGateAcquired() const { return mutationGateAcquired_; }
    bool ownsGate() const { return ownsGate_ ? ownsGate_() : true; }
    const std::optional<MonotonicInstant>& deadline() const { return deadline_; }
    bool cancellationRequested() const { return cancellationRequested_ ? cancellationRequested_() : false; }
    // The instant the deadline is compared with: the request's clock (virtual under test).
    MonotonicInstant now() const { return clock_ ? clock_() : std::chrono::steady_clock::now(); }
    // Whether work of this request should stop at its next checkpoint: it was cancelled, or its
    // deadline has passed on the request's clock (a nested context's own deadline may come first).
    bool stopRequested() const { return cancellationRequested() || (deadline_ && now() >= *deadline_); }

    const std::shared_ptr<RequestWriteLatch>& writeLatch() const { return writeLatch_; }
    // Asked by every write entry right before it reaches Logic Pro: false when the request was stopped
    // before its first write (nothing was written and nothing may be). Outside any request, or without
    // a latch, every write is admitted.
    static bool admitWriteOnCurrentRequest();
    // Whether the current request was stopped before it wrote anything: its reads can end at once,
    // since nothing it opened needs closing.
    static bool currentRequestStoppedBeforeWrite();

    // The callables as given, for child contexts.
    const std::function<bool()>& ownsGateCallable() const { return ownsGate_; }
    const std::function<bool()>& cancellationCallable() const { return cancellationRequested_; }

    // Records the phase on the current request's registered trace, or does nothing.
    static void recordOnCurrentTrace(TracePhase phase, const TraceAttributes& attributes = {});

  private:
    mutable std::mutex mutex_;
    std::optional<TraceID> registeredTraceID_;
    std::optional<TraceID> parentTraceID_;
    bool mutationGateAcquired_ = false;
    std::function<bool()> ownsGate_;
    std::optional<MonotonicInstant> deadline_;
    std::function<bool()> cancellationRequested_;
    std::function<MonotonicInstant()> clock_;
    std::shared_ptr<RequestWriteLatch> writeLatch_;
};

} // namespace corvane
