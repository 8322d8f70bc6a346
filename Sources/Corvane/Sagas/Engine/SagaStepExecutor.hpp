#pragma once

// The contract by which a saga reads a step's target before and after the step and runs the step:
// neither call throws; a before-state that cannot be read is absent and every failure is a State C
// result. The surface wrapper refreshes the server's view after every step that may have written.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Corvane/Sagas/Engine/ObservedState.hpp"
#include "Corvane/Sagas/Engine/SagaPlan.hpp"
#include "Corvane/Sagas/Engine/StepResult.hpp"

namespace corvane {

class SagaStepExecutor {
  public:
    virtual ~SagaStepExecutor() = default;
    /// The current value of the step's target with its evidence; nothing when it cannot be read.
    virtual std::optional<ObservedState> captureBeforeState(const SagaStep& step) = 0;
    virtual StepResult executeStep(const SagaStep& step) = 0;
};

/// Forwards to `base`; after a step whose result crossed its write boundary it runs `refreshAfterWrite`
/// before answering the base's result unchanged.
class SagaSurfaceStepExecutor final : public SagaStepExecutor {
  public:
    SagaSurfaceStepExecutor(SagaStepExecutor& base, std::function<void()> refreshAfterWrite)
        : base_(base), refreshAfterWrite_(std::move(refreshAfterWrite)) {}

    std::optional<ObservedState> captureBeforeState(const SagaStep& step) override {
        return base_.captureBeforeState(step);
    }
    StepResult executeStep(const SagaStep& step) override {
        auto result = base_.executeStep(step);
        if (result.writeBoundaryCrossed && refreshAfterWrite_) refreshAfterWrite_();
        return result;
    }

  private:
    SagaStepExecutor& base_;
    std::function<void()> refreshAfterWrite_;
};

/// One step's before-state as the preflight reports it; when it is absent, what the read's proofs said
/// when they refused it (nothing when they gave no reason).
struct SagaBeforeStateAvailability {
    std::int64_t stepIndex = 0;
    std::optional<ObservedState> state;
    std::vector<std::string> refusalReasons = {};
    friend bool operator==(const SagaBeforeStateAvailability&, const SagaBeforeStateAvailability&) = default;
};

} // namespace corvane
