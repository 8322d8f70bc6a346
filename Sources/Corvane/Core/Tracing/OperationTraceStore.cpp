/*
 * Keeps traces in memory under one mutex and discards the oldest when a count or size limit is
 * passed. A trace enters through begin(), grows through record() and is marked by complete(); each
 * of these updates its size estimate and then evicts. The trace map, the begin order, the
 * per-trace estimates and their sum describe the same set, so an addition or removal must touch
 * all four under one lock. Readers get copies, which stay valid after eviction.
 */
#include "Corvane/Core/Tracing/OperationTraceStore.hpp"

#include <algorithm>

#include "Corvane/Core/Log.hpp"

namespace corvane {

OperationTraceStore::Runtime OperationTraceStore::Runtime::live() {
    return Runtime{
        [] { return std::chrono::steady_clock::now(); },
        [] { return std::chrono::system_clock::now(); },
        [] { return TraceID::generate(); },
    };
}

OperationTraceStore::OperationTraceStore(Runtime runtime) : runtime_(std::move(runtime)) {}

std::shared_ptr<OperationTraceStore> OperationTraceStore::current() {
    if (auto bound = TaskLocal<TaskLocalTag, OperationTraceStore>::get()) return bound;
    static const std::shared_ptr<OperationTraceStore> processWide = std::make_shared<OperationTraceStore>();
    return processWide;
}

TraceID OperationTraceStore::begin(const std::string& operationID) {
    TraceID id = runtime_.newTraceID();
    bool rejected = false;
    {
        std::lock_guard lock(mutex_);
        OperationTrace trace{id, operationID, runtime_.monotonicNow(), {}, std::nullopt};
        const std::int64_t estimate = trace.estimatedByteCount();
        traces_[id] = std::move(trace);
        order_.push_back(id);
        byteCounts_[id] = estimate;
        totalBytes_ += estimate;
        // The new trace sits at the back of the order, so it goes only after the older ones are
        // gone, which happens when its own estimate is above 8 MiB.
        evictOverBudget();
        rejected = !traces_.contains(id) && estimate > maximumBytes;
    }
    // Logged after the lock is released, so other threads do not wait for the log to use the
    // store.
    if (rejected)
        Log::warn("Operation trace rejected because it exceeds the byte budget", Log::Subsystem::server);
    return id;
}

void OperationTraceStore::record(const TraceID& id, TracePhase phase, const TraceAttributes& attributes) {
    bool evicted = false;
    {
        std::lock_guard lock(mutex_);
        auto found = traces_.find(id);
        // The trace may have been evicted or cleared since begin(); recording on it then does
        // nothing.
        if (found == traces_.end()) return;
        auto [kept, classes] = TraceEvent::classifyAttributes(attributes);
        OperationTrace copy = found->second;
        copy.events.push_back(TraceEvent{phase, runtime_.monotonicNow(), runtime_.wallClock(), std::move(kept),
                                         std::move(classes)});
        recountBytes(copy);
        // Eviction follows begin order and recording does not renew a trace's place, so the
        // growing trace can itself be dropped, which the next line detects.
        evictOverBudget();
        evicted = !traces_.contains(id);
    }
    if (evicted)
        Log::warn("Operation trace evicted after exceeding the byte budget", Log::Subsystem::server);
}

void OperationTraceStore::complete(const TraceID& id) {
    std::lock_guard lock(mutex_);
    auto found = traces_.find(id);
    if (found == traces_.end()) return;
    OperationTrace copy = found->second;
    // This mark is what clearFinished() looks for. It also adds 16 to the estimate the first time,
    // so the limits are checked again.
    copy.completedAt = runtime_.monotonicNow();
    recountBytes(copy);
    evictOverBudget();
}

std::optional<OperationTrace> OperationTraceStore::trace(const TraceID& id) const {
    std::lock_guard lock(mutex_);
    auto found = traces_.find(id);
    if (found == traces_.end()) return std::nullopt;
    return found->second;
}

std::vector<OperationTrace> OperationTraceStore::recentTraces(std::int64_t limit) const {
    // A limit of -5 becomes 0 and gives an empty list; 1000 becomes 128.
    limit = std::clamp<std::int64_t>(limit, 0, maximumTraceCount);
    std::lock_guard lock(mutex_);
    std::vector<OperationTrace> result;
    std::int64_t taken = 0;
    for (auto it = order_.rbegin(); it != order_.rend() && taken < limit; ++it, ++taken) {
        auto found = traces_.find(*it);
        if (found != traces_.end()) result.push_back(found->second);
    }
    return result;
}

std::int64_t OperationTraceStore::traceCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::int64_t>(traces_.size());
}

std::int64_t OperationTraceStore::clear() {
    std::lock_guard lock(mutex_);
    const auto removed = static_cast<std::int64_t>(traces_.size());
    traces_.clear();
    order_.clear();
    byteCounts_.clear();
    totalBytes_ = 0;
    return removed;
}

// Builds the surviving order in a new deque, so the old one can be walked while map entries are
// erased. With A finished, B running and C finished, it removes 2 and leaves B as both the kept
// list and the order.
OperationTraceStore::FinishedClear OperationTraceStore::clearFinished() {
    std::lock_guard lock(mutex_);
    FinishedClear result;
    std::deque<TraceID> order;
    for (const auto& id : order_) {
        auto found = traces_.find(id);
        if (found == traces_.end()) continue;
        if (found->second.completedAt) {
            traces_.erase(found);
            if (auto count = byteCounts_.find(id); count != byteCounts_.end()) {
                totalBytes_ -= count->second;
                byteCounts_.erase(count);
            }
            ++result.removed;
        } else {
            order.push_back(id);
            result.kept.push_back(id);
        }
    }
    order_ = std::move(order);
    return result;
}

std::int64_t OperationTraceStore::totalBytes() const {
    std::lock_guard lock(mutex_);
    return totalBytes_;
}

// The caller must hold the mutex. The old estimate is taken off before the new one is added, so a
// trace growing from 116 to 227 raises the total by 111.
void OperationTraceStore::recountBytes(const OperationTrace& trace) {
    auto old = byteCounts_.find(trace.traceID);
    if (old != byteCounts_.end()) totalBytes_ -= old->second;
    traces_[trace.traceID] = trace;
    const std::int64_t estimate = trace.estimatedByteCount();
    byteCounts_[trace.traceID] = estimate;
    totalBytes_ += estimate;
}

void OperationTraceStore::evictOverBudget() {
    // Runs until at most 128 traces remain and their sum is at most 8 MiB. The empty test ends the
    // loop before front() could be called on an empty deque.
    while (!(static_cast<std::int64_t>(order_.size()) <= maximumTraceCount &&
             (order_.empty() || totalBytes_ <= maximumBytes))) {
        // Copied because pop_front() destroys the element while both maps still need the id.
        TraceID oldest = order_.front();
        order_.pop_front();
        traces_.erase(oldest);
        auto count = byteCounts_.find(oldest);
        if (count != byteCounts_.end()) {
            totalBytes_ -= count->second;
            byteCounts_.erase(count);
        }
    }
}

} // namespace corvane
