#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Core/Tracing/TaskLocal.hpp"

namespace corvane {

// The in-memory traces of the running server, bounded by count and estimated size; oldest evicted first.
class OperationTraceStore {
  public:
    static constexpr std::int64_t maximumTraceCount = 128;
    static constexpr std::int64_t maximumBytes = 8 * 1024 * 1024;

    struct Runtime {
        std::function<MonotonicInstant()> monotonicNow;
        std::function<WallClockInstant()> wallClock;
        std::function<TraceID()> newTraceID;

        static Runtime live();
    };

    explicit OperationTraceStore(Runtime runtime = Runtime::live());

    // The store of the running task: a bound one when a scope binds it, else the process-wide store.
    static std::shared_ptr<OperationTraceStore> current();
    struct TaskLocalTag;
    using Binding = TaskLocal<TaskLocalTag, OperationTraceStore>::Scope;

    // Answers the new id even when the trace was rejected for its size.
    TraceID begin(const std::string& operationID);
    void record(const TraceID& id, TracePhase phase, const TraceAttributes& attributes);
    void complete(const TraceID& id);
    std::optional<OperationTrace> trace(const TraceID& id) const;
    // Newest first; the limit is clamped to 0...128.
    std::vector<OperationTrace> recentTraces(std::int64_t limit) const;
    std::int64_t traceCount() const;
    std::int64_t clear();
    // What a clear that spares the traces still being written removed and kept (oldest first): a
    // request that is still running answers with its trace's id, which must still resolve then.
    struct FinishedClear {
        std::int64_t removed = 0;
        std::vector<TraceID> kept;
    };
    FinishedClear clearFinished();

    std::int64_t totalBytes() const;

  private:
    void recountBytes(const OperationTrace& trace);
    void evictOverBudget();

    Runtime runtime_;
    mutable std::mutex mutex_;
    std::unordered_map<TraceID, OperationTrace> traces_;
    std::deque<TraceID> order_;
    std::unordered_map<TraceID, std::int64_t> byteCounts_;
    std::int64_t totalBytes_ = 0;
};

} // namespace corvane
