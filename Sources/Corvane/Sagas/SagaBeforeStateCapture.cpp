/*
 * Captures the state each step of a plan starts from, through the step executor. The first pass is
 * all or nothing: one unreadable step, or one whose declared earlier value no longer matches,
 * empties the result. When that happens, each step is read again as a plan of its own, so the
 * caller still learns which steps have a state.
 */
#include "Corvane/Sagas/SagaBeforeStateCapture.hpp"

#include "Corvane/Core/Verified/ExactValueEquality.hpp"
#include "Corvane/State/StatePoller.hpp"

namespace corvane::SystemDispatcher {

namespace {

bool expectsItsBeforeValue(const SagaStep& step) {
    return step.operationID == OperationID::pluginsSetParamVerified ||
           step.operationID == OperationID::pluginsSetEQBandVerified;
}

} // namespace

// Keys are step positions from 0, so a map as large as the plan means full success; a failure
// returns an empty map, never a partial one.
std::map<std::int64_t, ObservedState> captureWholePlanBeforeStates(const SagaPlan& plan, SagaStepExecutor& executor) {
    std::map<std::int64_t, ObservedState> states;
    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
        const SagaStep& step = plan.steps[i];
        auto state = executor.captureBeforeState(step);
        if (!state) return {};
        if (expectsItsBeforeValue(step)) {
            // A missing "expected_before" refuses like a mismatch. Equality is exact, so an
            // expected integer 1 does not match a read 1.0.
            auto expected = step.params.find("expected_before");
            if (expected == step.params.end() || !exactValuesEqual(state->value, expected->second)) return {};
        }
        states.emplace(static_cast<std::int64_t>(i), std::move(*state));
    }
    return states;
}

std::vector<SagaBeforeStateAvailability> captureBeforeStates(const SagaPlan& plan, SagaStepExecutor& executor) {
    auto whole = captureWholePlanBeforeStates(plan, executor);
    std::vector<SagaBeforeStateAvailability> out;
    if (whole.size() == plan.steps.size()) {
        for (std::size_t i = 0; i < plan.steps.size(); ++i) {
            const auto index = static_cast<std::int64_t>(i);
            out.push_back({index, std::move(whole.at(index))});
        }
        return out;
    }
    // Every step is read again on its own, those the first pass read included.
    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
        SagaPlan single = plan;
        single.steps = {plan.steps[i]};
        auto alone = captureWholePlanBeforeStates(single, executor);
        SagaBeforeStateAvailability entry{static_cast<std::int64_t>(i), std::nullopt};
        // In a one-step plan the state sits under key 0, whatever the step's position i in the
        // full plan.
        if (auto found = alone.find(0); found != alone.end()) entry.state = std::move(found->second);
        out.push_back(std::move(entry));
    }
    return out;
}

void refreshAfterSagaWrite(StatePoller& poller) { poller.runCoalescedCycle(false); }

} // namespace corvane::SystemDispatcher
