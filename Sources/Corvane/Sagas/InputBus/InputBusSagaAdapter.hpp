#pragma once

// The saga's custody of one track input change from one Mixer Bus to another
// ("mixer.set_input_bus_verified"): which plans it accepts, which steps it owns (its forward step and,
// once it holds the observed change, that change's inverse), the before-state it reads through the
// strip's own input pop-up, and the forward write and its one inverse. Every read and write runs under
// a child trace context whose deadline is the earlier of the caller's and the input write's own.
//
// The work lives in files of their own beside this one:
//   InputBusSagaAdapter.cpp           the rules, the constructors, ownership and the step deadline
//   InputBusSagaOwnedRead.cpp         the owned-input footprint proof and the held read's currency
//   InputBusSagaBeforeState.cpp       the before-state read and its log lines
//   InputBusSagaStepExecution.cpp     the forward write, its inverse, the observation sinks and results

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Mixer/Routing/ChangedInputObservation.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OriginalHeaderSourceRenewal.hpp"
#include "Corvane/Core/ToolResult.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Sagas/Engine/ObservedState.hpp"
#include "Corvane/Sagas/Engine/ProductionSagaStepExecutor.hpp"
#include "Corvane/Sagas/Engine/SagaPlan.hpp"
#include "Corvane/Sagas/Engine/StepResult.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameRecords.hpp"
#include "Corvane/State/SessionPopulationCapture.hpp"

namespace corvane {

class ChannelRouter;
class StateCache;
class TargetRegistry;

/// What the adapter asks of the approved session repair it runs for: the repair's input task binds
/// the adapter through the repair constructors.
class InputBusApprovedRepair {
  public:
    using Pair = AccessibilityChannel::HeldSelectionAssociation::Pair;
    using Renewal = AccessibilityChannel::OriginalHeaderSourceRenewal;

    /// The repair's input task: its step, the held pair, the pair's input slot and the census capture.
    struct InputGoal {
        SagaStep step;
        Pair pair;
        AXMixerInputSlotBinding slot;
        SessionPopulationObservation::Capture capture;
    };

    virtual ~InputBusApprovedRepair() = default;
    /// The goal of `step` when it is the repair's approved input goal.
    virtual std::optional<InputGoal> inputGoalForStep(const SagaStep& step) = 0;
    /// The repair's pending input task.
    virtual std::optional<InputGoal> inputBusParameters() = 0;
    virtual bool hasNameGoals() const = 0;
    /// The pair's track still carries the repair's approved name effect (true without name goals).
    virtual bool verifiedNameEffectForInputStep(const Pair& pair) = 0;
    /// The names the repair's own rename proved on the pair's track and strip, which the input step's
    /// footprint expects in place of the captured ones; nothing when the repair renamed no such pair.
    virtual std::optional<ExactTrackNameAdapter::VerifiedNameEffect> nameCustodyForInputStep(const Pair&) const {
        return std::nullopt;
    }
    /// Accepts (renewing the repair's baselines) or refuses a source renewal met during the step.
    virtual bool captureInputStepBaseline(const Renewal& renewal) = 0;
};

class InputBusSagaAdapter {
  public:
    using Pair = AccessibilityChannel::HeldSelectionAssociation::Pair;
    using Association = AccessibilityChannel::HeldSelectionAssociation;
    using Renewal = AccessibilityChannel::OriginalHeaderSourceRenewal;
    using Observation = AccessibilityChannel::ChangedInputObservation;
    using Capture = SessionPopulationObservation::Capture;

    /// The logic_mixer command trace of "set_input_bus_verified"; the tool layer hands both ends in.
    struct CommandTrace {
        std::function<std::optional<TraceID>()> start;
        std::function<ToolResult(ToolResult, const std::optional<TraceID>&)> finish;
    };
    /// What a step reads and writes through.
    struct Services {
        std::shared_ptr<ChannelRouter> router;
        std::shared_ptr<StateCache> cache;
        std::shared_ptr<TargetRegistry> registry;
        CommandTrace commandTrace;
    };

    static constexpr std::string_view readOnlyRefusal = "Matching input custody is read-only";
    static constexpr std::string_view custodyUnavailable = "Native input custody unavailable";
    static constexpr std::string_view beforeSourceChanged = "Before input source changed";
    static constexpr std::string_view changeNoLongerCurrent = "Owned changed input is no longer current";
    static constexpr std::string_view nameContinuityUnverified = "Owned name continuity after input is unverified";
    /// The input write's pop-up open, settle, close and poll timings (milliseconds).
    static const std::vector<int>& inputTimings();

    // ---- The fixed part ----
    const SagaStep forward;
    const std::optional<Capture> capture;
    const std::shared_ptr<InputBusApprovedRepair> approved;
    const bool matchingOnly;

    // ---- What the run learns (each starts absent or false) ----
    std::optional<std::string> matchingReadReceipt;
    std::shared_ptr<Association> footprintProof;
    std::optional<Pair> pair;
    std::optional<AXMixerInputSlotBinding> readControl;
    std::optional<Renewal> readRenewal;
    std::optional<Observation> effect;
    std::optional<Observation> restored;
    bool attempted = false;
    bool inverseConsumed = false;

    /// A submitted plan `recognizePlan` accepts: its only step, no capture, no repair.
    static std::shared_ptr<InputBusSagaAdapter> initForPlan(const SagaPlan& plan);
    /// The first input step of the repair's plan, when the repair names it its input goal.
    static std::shared_ptr<InputBusSagaAdapter> initForApprovedPlan(const std::shared_ptr<InputBusApprovedRepair>& repair,
                                                                    const SagaPlan& plan);
    /// The repair's pending input task, read and matched only.
    static std::shared_ptr<InputBusSagaAdapter>
    initForApprovedRepair(const std::shared_ptr<InputBusApprovedRepair>& repair);

    /// Exactly one input-bus step with its target, only the keys "destination", "expected_current",
    /// "replace_existing" and "project_ref", two different Bus values, "replace_existing" the Boolean
    /// true, its own operation with "destination" as the inverse and an acceptable project reference.
    static bool recognizePlan(const SagaPlan& plan);
    /// The number of {"kind": "bus", "number": n} with exactly those keys and n a JSON integer in 1...256.
    static std::optional<std::int64_t> parseBusValue(const std::optional<nlohmann::json>& value);

    /// The forward step itself, or, once the change is held, exactly the inverse the saga builds.
    bool handlesStep(const SagaStep& step) const;
    /// The restored input an approved repair's rename must account for.
    std::optional<Observation> restoredInputForRename() const;

    /// Runs `body` under a child trace context: the earlier of the caller's deadline and the input
    /// write's own class, the caller's gate, and a cancellation that also sees the task's own.
    template <class Body> static auto withStepDeadline(Body&& body) -> decltype(body()) {
        StepDeadlineBinding binding;
        return body();
    }
    /// The child trace context `withStepDeadline` binds for the caller's context now.
    static std::shared_ptr<OperationTraceContext> stepDeadlineContext();

    // ---- Reads ----
    std::optional<ObservedState> captureBeforeState(const SagaStep& step, StateCache& cache, TargetRegistry& registry);
    /// In matching mode the before-state read of `forward`; otherwise nothing, with nothing read.
    std::optional<ObservedState> readMatchingInput(StateCache& cache, TargetRegistry& registry);
    std::optional<ObservedState> beforeStateBody(const SagaStep& step, StateCache& cache, TargetRegistry& registry);

    /// The owned pair, its slot and every other captured track and strip still read as captured
    /// (only the owned input may differ); stores the proving association on success.
    bool proveOwnedInputFootprint(const Pair& pair, const Renewal* renewal, std::int64_t bus,
                                  const AXMixerInputSlotBinding& slot, const std::optional<AXElement>& popup);
    /// The held pair, slot and renewal still describe the live strip.
    bool isHeldInputReadCurrent() const;
    static bool headersMatchCapturedTracks(const std::vector<AXElement>& headers, const std::vector<TrackState>& tracks);
    static bool tracksMatchCaptured(const std::vector<TrackState>& fresh, const std::vector<TrackState>& captured);
    static bool custodyLost(const std::optional<AXElement>& popup, Association& association);

    // ---- Steps ----
    StepResult executeStep(const SagaStep& step, const Services& services);
    /// The custody predicate the input write asks while the adapter's hooks are bound.
    bool acceptsOwnedInput(const Pair& pair, const Renewal* renewal, const AXMixerInputSlotBinding& slot,
                           const std::optional<AXElement>& popup);
    /// The forward change as the input write observed it; kept only when it is the planned one.
    bool recordForwardEffect(const Pair& held, const Observation& observation);
    bool recordRestoration(const Observation& observation);
    StepResult stepResultForWrite(const SagaStep& step, const ToolResult& result) const;

    InputBusSagaAdapter(SagaStep forward, std::optional<Capture> capture, std::shared_ptr<InputBusApprovedRepair> approved,
                        bool matchingOnly);

  private:
    struct StepDeadlineBinding {
        StepDeadlineBinding();
        OperationTraceContext::Binding binding;
    };

    std::optional<std::int64_t> expectedBus() const;
    std::optional<std::int64_t> destinationBus() const;
    bool projectReferenceHolds(TargetRegistry& registry) const;

    // Before-state roads (InputBusSagaBeforeState.cpp).
    std::optional<ObservedState> readBeforeState(StateCache& cache, TargetRegistry& registry);
    std::optional<ObservedState> captureChangedInputState(const Observation& observation, TargetRegistry& registry);
    struct DiscoveredPair {
        Pair pair;
        std::shared_ptr<Association> held;
    };
    std::optional<DiscoveredPair> discoverHeldPair(StateCache& cache, TargetRegistry& registry);
    std::optional<std::shared_ptr<Association>> matchingReadGate(const Pair& pair);
    std::optional<ObservedState> nativeRead(const Pair& pair, const std::shared_ptr<Association>& held,
                                            TargetRegistry& registry);
    AccessibilityChannel::CheckedOutputReading readHeldInput(const Pair& pair) const;

    // Step execution (InputBusSagaStepExecution.cpp).
    StepResult runStep(const SagaStep& step, const Services& services);
    StepResult runForward(const SagaStep& step, const Services& services);
    StepResult runCompensation(const SagaStep& step, const Services& services);
};

/// The adapter as the live executor holds it: each call goes to the adapter with the step's services.
class InputBusSagaCustody final : public SagaCustodyAdapter {
  public:
    InputBusSagaCustody(std::shared_ptr<InputBusSagaAdapter> adapter, InputBusSagaAdapter::Services services)
        : adapter_(std::move(adapter)), services_(std::move(services)) {}
    bool handlesStep(const SagaStep& step) const override { return adapter_->handlesStep(step); }
    std::optional<ObservedState> captureBeforeState(const SagaStep& step) override;
    StepResult executeStep(const SagaStep& step) override { return adapter_->executeStep(step, services_); }
    const std::shared_ptr<InputBusSagaAdapter>& adapter() const { return adapter_; }

  private:
    std::shared_ptr<InputBusSagaAdapter> adapter_;
    InputBusSagaAdapter::Services services_;
};

} // namespace corvane
