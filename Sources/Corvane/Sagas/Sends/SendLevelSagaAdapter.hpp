#pragma once

// The saga's custody of one send level change ("mixer.set_send_level_verified"): only an occupied
// send's move from "-∞" to "-6". It owns its forward step and, once the write published exactly that
// change, the inverse the saga builds from "-∞"; it reads the level from the send's own census under
// the held pair, keeps only the observation its own write published for the held strip, and undoes
// only that. Each direction is written at most once.
//
//   SendLevelSagaAdapter.cpp          recognition, ownership, the trace context and the before-state
//   SendLevelSagaStepExecution.cpp    the forward write, the compensation and their observers

#include <memory>
#include <optional>
#include <string_view>

#include "Corvane/Accessibility/Mixer/Routing/SendLevelRecords.hpp"
#include "Corvane/Sagas/Engine/ObservedState.hpp"
#include "Corvane/Sagas/Engine/SagaPlan.hpp"
#include "Corvane/Sagas/Engine/StepResult.hpp"
#include "Corvane/Sagas/Sends/SendSagaCustody.hpp"
#include "Corvane/Sagas/Sends/SendSagaStepSupport.hpp"

namespace corvane {

class StateCache;
class TargetRegistry;

class SendLevelSagaAdapter {
  public:
    using Pair = AccessibilityChannel::HeldSelectionAssociation::Pair;
    using Observation = SendLevelWrite::ChangedSendLevelObservation;
    using Snapshot = AccessibilityChannel::SendBypassSnapshot;

    /// What a step reads and writes through: the logic_mixer command route the tool layer hands in.
    using Services = SendSagaStepSupport::Services;

    static constexpr std::string_view custodyUnavailable = "Native level custody unavailable";
    static constexpr std::string_view beforeSourceChanged = "Before level source changed";
    static constexpr std::string_view changeNoLongerCurrent = "Owned changed level is no longer current";
    static constexpr std::string_view unsupportedPlan =
        "Only one exact occupied -\u221E to -6 dB change is supported by this Saga adapter.";
    static constexpr std::string_view silentLevel = "-\u221E";

    const SagaStep forward;
    std::optional<Pair> pair;
    std::optional<Observation> effect;
    std::optional<Observation> restored;
    bool attempted = false;
    bool inverseConsumed = false;

    explicit SendLevelSagaAdapter(SagaStep forwardStep) : forward(std::move(forwardStep)) {}

    /// Exactly one send level step with its target, the four known keys, a non-negative integer
    /// ordinal, "level_db" the text "-6", "expected_current" the text "-∞", "level_db" as the inverse's
    /// value parameter and an acceptable project reference.
    static bool recognizePlan(const SagaPlan& plan);
    /// An adapter for a recognised plan, holding its first step; none otherwise.
    static std::shared_ptr<SendLevelSagaAdapter> initForPlan(const SagaPlan& plan);

    /// The forward step, or, once the change is held, the forward step with "level_db" "-∞".
    bool handlesStep(const SagaStep& step) const;

    /// The trace context a read or write runs under now.
    static std::shared_ptr<OperationTraceContext> stepContext();

    /// The send's level: against the restoration, else the effect, else freshly through the retained
    /// pair ("-∞" expected); none whenever it is not proved. Renews `pair` on success.
    std::optional<ObservedState> captureBeforeState(const SagaStep& step, StateCache& cache, TargetRegistry& registry);
    /// The new snapshot still shows what `observation` recorded.
    static bool snapshotMatchesObservation(const Snapshot& snapshot, const Observation& observation);

    StepResult executeStep(const SagaStep& step, const Services& services);
    using Observer = SendLevelWrite::ChangedSendLevelObserver;
    /// The observer bound around the forward write: `acceptForwardObservation` for `held`, and what it
    /// keeps handed on to `outer` (the observer bound before it, if any).
    Observer forwardObserver(const Pair& held, std::shared_ptr<Observer> outer);
    /// The forward write's published change: kept (and passed on) only on the held strip and track,
    /// from "-∞" to "-6".
    bool acceptForwardObservation(const Pair& held, const Observation& observation);
    /// The compensation's published change: kept only as the exact reverse of `change`.
    bool acceptInverseObservation(const Observation& change, const Observation& observation);
    /// The compensation's three text parameters, all from the recorded change.
    static ChannelParams compensationParams(const Observation& change);

  private:
    std::optional<ObservedState> readBody(const SagaStep& step, StateCache& cache, TargetRegistry& registry);
    StepResult runStep(const SagaStep& step, const Services& services);
    StepResult runForward(const Services& services);
    StepResult runCompensation(const SagaStep& step, const Services& services);
};

using SendLevelSagaCustody = SendSagaCustody<SendLevelSagaAdapter>;

} // namespace corvane
