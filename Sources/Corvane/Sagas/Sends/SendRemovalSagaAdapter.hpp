#pragma once

// The saga's custody of one send destination change ("mixer.set_send_output_verified"): removing an
// occupied Stereo Output send, replacing an occupied send's bus or physical destination, or creating
// a Stereo Output send in the sole empty slot. It owns its forward step and, once the write reported
// the change, exactly that change's inverse; it reads the before-state through the send's own menu
// and census, writes once through the Mixer tool with its custody bound, and undoes only the change
// the write itself observed. Every read and write runs under a child trace context of its own.
//
// The work lives in files of their own beside this one:
//   SendRemovalSagaAdapter.cpp          plan recognition, constructors, ownership and the step frame
//   SendRemovalSagaBeforeState.cpp      the before-state read and the re-proofs of recorded effects
//   SendRemovalSagaStepExecution.cpp    forward and inverse steps and the dispatch completion
//   SendRemovalSagaForward.cpp          the pre-Send checks, the dispatch scope and its three sinks

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Mixer/Routing/OutputAssignment.hpp"
#include "Corvane/Accessibility/Mixer/Routing/RoutingSendRecords.hpp"
#include "Corvane/Accessibility/Mixer/Routing/SagaSendValues.hpp"
#include "Corvane/Accessibility/Mixer/Routing/SendChangeObservers.hpp"
#include "Corvane/Accessibility/Mixer/Routing/SendSagaRechecks.hpp"
#include "Corvane/Core/ToolResult.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Sagas/Engine/ObservedState.hpp"
#include "Corvane/Sagas/Engine/ProductionSagaStepExecutor.hpp"
#include "Corvane/Sagas/Engine/SagaPlan.hpp"
#include "Corvane/Sagas/Engine/StepResult.hpp"

namespace corvane {

class ChannelRouter;
class StateCache;
class TargetRegistry;

/// What the adapter asks of the approved session repair its plan carries out.
class SendRemovalApprovedRepair {
  public:
    using Pair = AccessibilityChannel::HeldSelectionAssociation::Pair;
    using Renewal = AccessibilityChannel::OriginalHeaderSourceRenewal;
    using Control = AXLogicProElements::AssignedSendMenuControl;
    using Change = AccessibilityChannel::ChangedSendObservation;
    using RequiredBeforeState = SagaExecution::SendRequiredBeforeState;

    /// The repair's goal for its send step: the held pair and the occupied send it captured.
    struct SendGoal {
        Pair pair;
        Control control;
    };
    /// The repair's custody of the send's source and input, read afresh.
    struct SendReadCustody {
        Pair pair;
        Control control;
        std::optional<Renewal> renewal;
        std::optional<std::vector<AXTrackBinding::Binding>> checkedPeerHeaders;
        std::optional<Change> continuedChange;
    };

    virtual ~SendRemovalApprovedRepair() = default;
    virtual std::optional<SendGoal> sendGoalForStep(const SagaStep& step) = 0;
    virtual std::size_t nameGoalCount() const = 0;
    /// True only when the repair renames exactly the send task's source and moves a bus send to another bus.
    virtual bool hasCanonicalSendTask() const = 0;
    virtual bool hasSendTask() const = 0;
    virtual bool resolveSendTarget(const Pair& pair) = 0;
    /// Whether the name goals' evidence reads now (the evidence itself is not kept).
    virtual bool readNameGoalEvidence(bool firstOption, bool secondOption) = 0;
    virtual std::optional<SendReadCustody> readSendInputCustody(const Pair& pair, const Control& control,
                                                                const OutputAssignment& destination,
                                                                const std::optional<Change>& continuedChange,
                                                                const std::optional<RequiredBeforeState>& required) = 0;
    virtual bool acceptsSendStrip(const AXMixerStripBinding::Binding& strip) = 0;
    /// The send task's source still carries the repair's names after the write.
    virtual bool checkSendNameContinuity(const Renewal& source) = 0;
    /// The pair the before-read may continue through when no retained one exists.
    virtual std::optional<Pair> sendBeforeReadPair(const std::string& targetRef,
                                                   const AXMixerStripBinding::Binding& strip) = 0;
    virtual bool prepareSendInputPeerHeaders(const Pair& pair) = 0;
    /// In the Send step's before-state, before the plan writes anything: the receiver renewal as the
    /// dispatch runs it and the protected footprint, both against the plan's capture. `observed` is the
    /// census and mode checks the before-read just took of `pair`'s send showing `current`.
    virtual bool checkSendBeforeWrite(const Pair& pair, const Control& control, const OutputAssignment& current,
                                      const RequiredBeforeState& observed) = 0;
    /// After the forward write reported `change`: nothing else in the session moved (the protected
    /// footprint with the owned Send effect folded in) and custody still holds.
    virtual bool checkSendWriteFootprint(const Change& change) = 0;
};

class SendRemovalSagaAdapter {
  public:
    using Pair = AccessibilityChannel::HeldSelectionAssociation::Pair;
    using Renewal = AccessibilityChannel::OriginalHeaderSourceRenewal;
    using Control = AXLogicProElements::AssignedSendMenuControl;
    using Removed = AccessibilityChannel::RemovedSendObservation;
    using Changed = AccessibilityChannel::ChangedSendObservation;
    using Created = AccessibilityChannel::CreatedSendObservation;
    using Reading = AccessibilityChannel::CheckedOutputReading;
    using RequiredBeforeState = SagaExecution::SendRequiredBeforeState;
    using StripCheck = SagaExecution::HeldStripGuard;

    /// What a step reads and writes through. `sendOutput` is the logic_mixer "set_send_output_verified"
    /// command the tool layer hands down; `engine` the routing pop-up engine of the reads and inverses.
    struct Services {
        std::shared_ptr<ChannelRouter> router;
        std::shared_ptr<StateCache> cache;
        std::shared_ptr<TargetRegistry> registry;
        std::function<ToolResult(const nlohmann::json& params)> sendOutput;
        SendSagaRechecks::SendEngine engine;
    };

    static constexpr std::string_view custodyUnavailable = "Native removal custody unavailable";
    static constexpr std::string_view createdNoLongerCurrent = "The owned created Send is no longer current";
    static constexpr std::string_view changedNoLongerCurrent = "Owned changed send is no longer current";
    static constexpr std::string_view changedReadContinuity = "Owned changed Send read continuity is unavailable";
    static constexpr std::string_view changedEffectContinuity = "Owned changed Send effect continuity is unavailable";
    static constexpr std::string_view emptyNoLongerCurrent = "Owned empty send is no longer current";
    static constexpr std::string_view alreadyAttempted = "Send was already attempted";
    static constexpr std::string_view beforeObservationUnavailable = "Independent before Send observation unavailable";
    static constexpr std::string_view nameContinuityUnverified = "Owned name continuity after Send is unverified";
    static constexpr std::string_view footprintChangedAfterSend = "Protected footprint changed after Send";
    static constexpr std::string_view footprintChanged = "Before send footprint changed";
    static constexpr std::string_view approvedNameChanged = "Approved name changed before Send";
    static constexpr std::string_view inputPrerequisitesChanged = "Checked Bus input prerequisites changed before Send";
    static constexpr std::string_view nameFootprintUnavailable = "Approved name footprint unavailable before Send";
    /// The pop-up search, settle, close and poll timings (milliseconds) of every routing call here.
    static const std::vector<int>& sendTimings();
    /// The production engine: one checked routing pop-up call, writing the intent when one is given.
    static SendSagaRechecks::SendEngine routingEngine();

    // ---- The fixed part ----
    const SagaStep forward;
    const std::optional<Control> capturedControl;
    const std::shared_ptr<SendRemovalApprovedRepair> approved;

    // ---- What the run learns (each starts absent or false, none is ever cleared) ----
    std::optional<Pair> pair;
    std::optional<std::vector<SendSlotObservation>> footprint;
    std::optional<std::vector<std::string>> checkedBeforeNonRouting;
    std::optional<Removed> removal;
    std::optional<Changed> change;
    std::optional<Created> creation;
    std::optional<Removed> creationRemoval;
    std::optional<Reading> restored;
    bool attempted = false;
    bool inverseConsumed = false;
    /// The repair refused its proofs before the write once: every later before-read refuses unread.
    bool beforeWriteRefused = false;

    SendRemovalSagaAdapter(SagaStep forward, std::optional<Control> capturedControl,
                           std::shared_ptr<SendRemovalApprovedRepair> approved);

    /// A submitted plan `recognizePlan` accepts: its first step, no control, no repair.
    static std::shared_ptr<SendRemovalSagaAdapter> initForPlan(const SagaPlan& plan);
    /// The plan's only send-output step, when the repair names a send goal for it.
    static std::shared_ptr<SendRemovalSagaAdapter>
    initForApprovedPlan(const std::shared_ptr<SendRemovalApprovedRepair>& repair, const SagaPlan& plan);

    /// Exactly one send-output step of a supported shape, with its target, the five known parameter
    /// keys, a non-negative integer ordinal, its own operation with "destination" as the inverse and an
    /// acceptable project reference.
    static bool recognizePlan(const SagaPlan& plan);
    /// Ordinal 0, Stereo Output into a slot that holds no send, "replace_existing" false.
    static bool isCreationStep(const SagaStep& step);
    /// (expected current, destination) of a replacement: physical and Stereo Output either way, Stereo
    /// Output to a bus, one bus to another, a bus to Stereo Output; bus numbers given as JSON integers.
    static std::optional<std::pair<OutputAssignment, OutputAssignment>> replacementPair(const SagaStep& step);
    /// Stereo Output for a removal, else the expected side of the replacement pair.
    static std::optional<OutputAssignment> expectedBeforeDestination(const SagaStep& step);
    /// The text the send must read back as: "stereo_output" after a creation, "no_send" after a removal,
    /// the destination's canonical text after a replacement.
    static std::optional<nlohmann::json> desiredDestinationValue(const SagaStep& step);

    bool effectRecorded() const { return removal || change || creation; }
    /// The forward step itself, or, once an effect is recorded, exactly the inverse the saga builds.
    bool handlesStep(const SagaStep& step) const;

    /// The child trace context a step's read or write runs under: the earlier of the caller's deadline
    /// (25 seconds without one) and the send write's own class, the caller's gate and cancellation.
    static std::shared_ptr<OperationTraceContext> stepContext();

    std::optional<ObservedState> captureBeforeState(const SagaStep& step, StateCache& cache, TargetRegistry& registry,
                                                    const SendSagaRechecks::SendEngine& engine);
    StepResult executeStep(const SagaStep& step, const Services& services);

    // ---- The dispatch scope's sinks: each keeps only an observation of the held strip and change,
    // and hands exactly what it keeps on to the sink an enclosing caller bound (if any) ----
    void recordCreatedSend(const Pair& held, const std::shared_ptr<SendChangeObservers::CreatedSendObserver>& outer,
                           const Created& observation);
    void recordChangedSend(const Pair& held, const std::shared_ptr<SendChangeObservers::ChangedSendObserver>& outer,
                           const Changed& observation);
    void recordRemovedSend(const Pair& held, const std::shared_ptr<SendChangeObservers::RemovedSendObserver>& outer,
                           const Removed& observation);

    /// The working values the pre-Send checks hand to the forward dispatch.
    struct ForwardDispatch {
        Pair pair;
        std::optional<Control> control;
        StripCheck stripCheck;
        std::optional<Renewal> renewal;
        std::optional<std::vector<AXTrackBinding::Binding>> peerHeaders;
        std::optional<RequiredBeforeState> required;
        nlohmann::json params;
    };
    /// The one forward write with the nine values bound around it; answers the Send's tool result.
    ToolResult runForwardDispatch(const ForwardDispatch& dispatch, const Services& services);
    /// A finished Send or inverse as a step result (the observation is already stored). A forward
    /// change of an approved repair confirmed by the Send is State B unless the repair's footprint
    /// shows nothing else moved with it.
    StepResult completeSendDispatch(const ToolResult& result) const;

  private:
    std::optional<ObservedState> beforeStateBody(const SagaStep& step, StateCache& cache, TargetRegistry& registry,
                                                 const SendSagaRechecks::SendEngine& engine);
    std::optional<ObservedState> recordedEffectState(const SendSagaRechecks::SendEngine& engine);
    std::optional<ObservedState> independentObservation(StateCache& cache, TargetRegistry& registry,
                                                        const SendSagaRechecks::SendEngine& engine);
    std::optional<ObservedState> creationObservation(const Pair& held);
    std::optional<ObservedState> occupiedObservation(const Pair& held, std::int64_t ordinal,
                                                     const SendSagaRechecks::SendEngine& engine);
    bool projectReferenceHolds(TargetRegistry& registry) const;

    StepResult stepBody(const SagaStep& step, const Services& services);
    StepResult inverseOfCreation(const SagaStep& step, const Services& services);
    StepResult inverseOfChange(const Services& services);
    StepResult inverseOfRemoval(const Services& services);
    StepResult preSendChecks(bool creationReread, const Services& services);
    StepResult completeInverse(const Reading& reading) const;
};

/// The adapter as the live executor holds it: each call goes to the adapter with the step's services.
class SendRemovalSagaCustody final : public SagaCustodyAdapter {
  public:
    SendRemovalSagaCustody(std::shared_ptr<SendRemovalSagaAdapter> adapter, SendRemovalSagaAdapter::Services services)
        : adapter_(std::move(adapter)), services_(std::move(services)) {}
    bool handlesStep(const SagaStep& step) const override { return adapter_->handlesStep(step); }
    std::optional<ObservedState> captureBeforeState(const SagaStep& step) override;
    StepResult executeStep(const SagaStep& step) override { return adapter_->executeStep(step, services_); }
    const std::shared_ptr<SendRemovalSagaAdapter>& adapter() const { return adapter_; }

  private:
    std::shared_ptr<SendRemovalSagaAdapter> adapter_;
    SendRemovalSagaAdapter::Services services_;
};

} // namespace corvane
