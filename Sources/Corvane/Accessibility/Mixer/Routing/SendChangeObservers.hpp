#pragma once

// The observers a send saga step binds around its one dispatch of a send write, to keep the evidence
// of what the write proved: a send created, removed or given a new destination. Unbound by default;
// a write builds and proves an observation only when its observer is bound. The hand-off proves the
// observation current first and calls the observer once, on the calling thread.

#include <functional>

#include "Corvane/Accessibility/Mixer/Routing/RoutingSendRecords.hpp"
#include "Corvane/Core/Tracing/TaskLocal.hpp"

namespace corvane::SendChangeObservers {

using AC = AccessibilityChannel;

using CreatedSendObserver = std::function<void(const AC::CreatedSendObservation&)>;
using RemovedSendObserver = std::function<void(const AC::RemovedSendObservation&)>;
using ChangedSendObserver = std::function<void(const AC::ChangedSendObservation&)>;

struct CreatedSendObserverTag;
struct RemovedSendObserverTag;
struct ChangedSendObserverTag;
using CreatedSendObserverTaskLocal = TaskLocal<CreatedSendObserverTag, CreatedSendObserver>;
using RemovedSendObserverTaskLocal = TaskLocal<RemovedSendObserverTag, RemovedSendObserver>;
using ChangedSendObserverTaskLocal = TaskLocal<ChangedSendObserverTag, ChangedSendObserver>;

// True when no observer is bound (nothing is read), or when the observation proved current and was
// handed to the bound observer once; false when an observer is bound and the proof failed (the
// observer is then not called).
bool publishCreatedSend(const AC::CreatedSendObservation& observation, const AXLogicProElements::Runtime& runtime);
bool publishRemovedSend(const AC::RemovedSendObservation& observation, const AXLogicProElements::Runtime& runtime);
bool publishChangedSend(const AC::ChangedSendObservation& observation, const AXLogicProElements::Runtime& runtime);

// The rule the three share: the observer bound under `Local` sees `observation` once, and only after
// `current` proved it.
template <class Local, class Observation, class Current>
bool publishProven(const Observation& observation, Current&& current) {
    auto observer = Local::get();
    if (!observer || !*observer) return true;
    if (!current()) return false;
    (*observer)(observation);
    return true;
}

} // namespace corvane::SendChangeObservers
