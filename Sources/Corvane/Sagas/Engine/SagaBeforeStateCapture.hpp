#pragma once

// The before-states of a saga plan, read before anything is written: compensation can only restore a
// step whose before-state is known. A plug-in step must also find the value it expects
// ("expected_before"). Saga preflight and the saga run read them through here.

#include "Corvane/Sagas/Engine/SagaPlan.hpp"
#include "Corvane/Sagas/Engine/SagaStepExecutor.hpp"

#include <cstdint>
#include <map>
#include <vector>

namespace corvane {
class StatePoller;
}

namespace corvane::SystemDispatcher {

/// All or nothing: every step read in order; the first step that cannot be read, or a plug-in step whose
/// "expected_before" is missing or differs from the live value, empties the answer.
std::map<std::int64_t, ObservedState> captureWholePlanBeforeStates(const SagaPlan& plan, SagaStepExecutor& executor);
/// One entry per step in order: the whole-plan pass when it read every step, else each step read again
/// on its own, so only the unreadable steps lack their before-state.
std::vector<SagaBeforeStateAvailability> captureBeforeStates(const SagaPlan& plan, SagaStepExecutor& executor);
/// One coalesced poll cycle, not yielding to text editing: the cache sees a saga's write at once.
void refreshAfterSagaWrite(StatePoller& poller);

} // namespace corvane::SystemDispatcher
