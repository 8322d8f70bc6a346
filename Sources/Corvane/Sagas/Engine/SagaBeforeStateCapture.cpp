#include "Corvane/Sagas/Engine/SagaBeforeStateCapture.hpp"

#include "Corvane/Core/Verified/ExactValueEquality.hpp"
#include "Corvane/Sagas/Engine/SagaRefusalReasons.hpp"
#include "Corvane/State/StatePoller.hpp"

#include <algorithm>

namespace corvane::SystemDispatcher {

namespace {

bool expectsItsBeforeValue(const SagaStep& step) {
    return step.operationID == OperationID::pluginsSetParamVerified ||
           step.operationID == OperationID::pluginsSetEQBandVerified;
}

// Reads every step in order and stops at the first that cannot be given. With `reasons`, the refusal
// texts of that step's read are added to it (those already there kept first) and `refusedAt` names it.
std::map<std::int64_t, ObservedState> wholePlanPass(const SagaPlan& plan, SagaStepExecutor& executor,
                                                   std::vector<std::string>* reasons,
                                                   std::size_t* refusedAt = nullptr) {
    std::map<std::int64_t, ObservedState> states;
    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
        const SagaStep& step = plan.steps[i];
        auto recorder = std::make_shared<SagaRefusalReasons>();
        std::optional<ObservedState> state;
        {
            SagaRefusalReasons::Binding bound(recorder);
            state = executor.captureBeforeState(step);
        }
        bool holds = state.has_value();
        if (holds && expectsItsBeforeValue(step)) {
            auto expected = step.params.find("expected_before");
            holds = expected != step.params.end() && exactValuesEqual(state->value, expected->second);
        }
        if (!holds) {
            if (reasons) {
                for (const auto& text : recorder->texts())
                    if (std::find(reasons->begin(), reasons->end(), text) == reasons->end()) reasons->push_back(text);
                if (refusedAt) *refusedAt = i;
            }
            return {};
        }
        states.emplace(static_cast<std::int64_t>(i), std::move(*state));
    }
    return states;
}

} // namespace

std::map<std::int64_t, ObservedState> captureWholePlanBeforeStates(const SagaPlan& plan, SagaStepExecutor& executor) {
    return wholePlanPass(plan, executor, nullptr);
}

std::vector<SagaBeforeStateAvailability> captureBeforeStates(const SagaPlan& plan, SagaStepExecutor& executor) {
    std::vector<std::string> firstReasons;
    std::size_t firstRefused = plan.steps.size();
    auto whole = wholePlanPass(plan, executor, &firstReasons, &firstRefused);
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
        // A proof that refused once may stay silent when asked again: the first pass's reasons count.
        std::vector<std::string> reasons = i == firstRefused ? firstReasons : std::vector<std::string>{};
        auto alone = wholePlanPass(single, executor, &reasons);
        SagaBeforeStateAvailability entry{static_cast<std::int64_t>(i), std::nullopt};
        if (auto found = alone.find(0); found != alone.end())
            entry.state = std::move(found->second);
        else
            entry.refusalReasons = std::move(reasons);
        out.push_back(std::move(entry));
    }
    return out;
}

void refreshAfterSagaWrite(StatePoller& poller) { poller.runCoalescedCycle(false); }

} // namespace corvane::SystemDispatcher
