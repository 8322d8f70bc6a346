#pragma once

// A send saga adapter as the live executor holds it: each call goes to the adapter with the step's
// services; without a cache or registry nothing is read.

#include <memory>
#include <optional>

#include "Corvane/Sagas/Engine/ProductionSagaStepExecutor.hpp"
#include "Corvane/Sagas/Sends/SendSagaStepSupport.hpp"

namespace corvane {

template <class Adapter> class SendSagaCustody final : public SagaCustodyAdapter {
  public:
    SendSagaCustody(std::shared_ptr<Adapter> adapter, SendSagaStepSupport::Services services)
        : adapter_(std::move(adapter)), services_(std::move(services)) {}
    bool handlesStep(const SagaStep& step) const override { return adapter_->handlesStep(step); }
    std::optional<ObservedState> captureBeforeState(const SagaStep& step) override {
        if (!services_.cache || !services_.registry) return std::nullopt;
        return adapter_->captureBeforeState(step, *services_.cache, *services_.registry);
    }
    StepResult executeStep(const SagaStep& step) override { return adapter_->executeStep(step, services_); }
    const std::shared_ptr<Adapter>& adapter() const { return adapter_; }

  private:
    std::shared_ptr<Adapter> adapter_;
    SendSagaStepSupport::Services services_;
};

} // namespace corvane
