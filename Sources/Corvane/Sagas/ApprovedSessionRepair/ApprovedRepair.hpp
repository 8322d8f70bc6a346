#pragma once

// The authority for one run of an approved session repair: the saga plan compiled from the goals that
// were captured again from the retained inspection, those goals, the services the goal code needs and
// what the goal steps record while the saga runs. Every saga component that might act for the repair
// asks it one question first (`admitsStep`: is this step exactly an approved goal?) and takes the goal's
// captured context from it. Only the capture from a retained plan makes one (`compileGoalSteps`).

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Tracks/TrackSort.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepairRecords.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/RetainedPlanCompilation.hpp"
#include "Corvane/Sagas/Engine/MutationSaga.hpp"
#include "Corvane/Sagas/Engine/ProductionSagaStepExecutor.hpp"
#include "Corvane/Sagas/Engine/SagaJournal.hpp"
#include "Corvane/Sagas/Engine/SagaPlan.hpp"
#include "Corvane/Sagas/Engine/SagaResponses.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameRecords.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameRename.hpp"
#include "Corvane/Sagas/InputBus/InputBusSagaAdapter.hpp"
#include "Corvane/Sagas/Sends/SendRemovalSagaAdapter.hpp"
#include "Corvane/Session/ApprovedRepairGoals.hpp"
#include "Corvane/Session/RepairPlanning.hpp"

namespace corvane {
class ChannelRouter;
class SagaJournal;
class StateCache;
class TargetRegistry;
} // namespace corvane

namespace corvane::ApprovedSessionRepair {

class ApprovedRepair final : public SagaApprovedRepair,
                             public InputBusApprovedRepair,
                             public SendRemovalApprovedRepair,
                             public std::enable_shared_from_this<ApprovedRepair> {
  public:
    using Pair = HeldSelectionAssociation::Pair;

    // ---- Fixed when made ----
    SagaPlan plan;
    TargetReference projectRef;
    std::optional<MixerTask> mixerTask;
    std::vector<NameGoal> nameGoals;
    std::optional<SessionPopulationObservation::Capture> renameCapture;
    std::optional<AXTrackBinding::Binding> selectionOrigin;
    std::optional<SortTask> sortTask;
    std::optional<OutputTask> outputTask;
    std::optional<SendTask> sendTask;
    std::optional<InputTask> inputTask;
    // ---- Progress of the output step ----
    std::optional<Pair> outputPair;
    std::optional<AccessibilityChannel::OriginalHeaderSourceRenewal> outputRenewal;
    std::shared_ptr<AccessibilityChannel::HeldSelectionAssociation> outputProof;
    std::optional<HeldMixerViewportGeometry> outputOriginalMixerGeometry;
    bool outputGeometrySampled = false;
    bool outputAttempted = false;
    bool outputApplied = false;
    bool outputInverseConsumed = false;
    bool outputPeerReadbackUnavailable = false;
    // ---- Progress of the send and sort steps ----
    std::optional<std::vector<AXTrackBinding::Binding>> sendInputPeerHeaders;
    bool sendInputPeerHeadersPrepared = false;
    std::optional<TargetRegistrySnapshot> sortSnapshot;
    std::optional<TargetReference> sortProject;
    bool sortApplied = false;
    bool sortInverseConsumed = false;
    bool sortAttempted = false;
    std::optional<std::vector<std::string>> sortLeafOrder;
    // The registry right after a written sort that could not be proven, when that write moved it by
    // the tracks tool's own one generation: the custody the order is read back under afterwards.
    std::optional<TargetRegistrySnapshot> sortUnprovenSnapshot;
    // ---- Progress of the name steps, by the goal's reference text ----
    std::map<std::string, NameExecution> nameExecutions;
    // ---- Fixed when made ----
    std::string document;
    std::shared_ptr<StateCache> cache;
    std::shared_ptr<TargetRegistry> registry;
    std::shared_ptr<SagaJournal> journal;
    std::uint64_t cacheProjectEpoch = 0;
    std::uint64_t registryProjectEpoch = 0;
    std::vector<ReceiverKeep> receiverKeeps;
    // ---- Progress of the Mixer visibility step ----
    bool ran = false;
    std::optional<bool> ownedVisibility;
    std::optional<AXElement> ownedMixer;

    ApprovedRepair(const ApprovedRepair&) = delete;
    ApprovedRepair& operator=(const ApprovedRepair&) = delete;

    // ---- Derived goals ----
    // The name goals that change a name (bytes compared), in goal order; none without a rename capture.
    std::vector<NameGoal> changingNameGoals() const;
    // The output goal the output and input steps work against: the output task, or with an input task
    // and a changing name an output goal that keeps the input strip's own output.
    std::optional<OutputTask> effectiveOutputTask() const;
    // The buses an output goal names: `before`'s, then `desired`'s when it is another.
    static std::vector<std::int64_t> canonicalBusNumbers(const OutputTask& task);

    // ---- Project custody ----
    // Whether this is still the project, document and project reference the repair was bound to and the
    // request may still act: the acquisition checkpoint before and after, the saga not asked to cancel
    // (unless `skipJournalCheck`), the sort epochs, the registry's project binding of the capture's
    // epoch whose file is the document's, and the cache on that file in the captured epoch. Reads only.
    bool checkProjectCustody(bool skipJournalCheck) const;
    // With a sort task: the registry still at the sort's snapshot, the cache in the captured epoch, and
    // the sort's project reference bound to the document's file, which the cache shows too.
    bool checkSortProjectEpoch() const;
    // After a written sort that could not be proven: the registry still where that write left it and
    // the cache in the captured epoch on the document's file. The write itself dropped the registry's
    // bindings, so the project is proven by the cache and the live presentation, not by a reference.
    bool checkUnprovenSortCustody() const;
    // The order the tracks must show in the sort's current state: the captured one before the sort and
    // once it was undone, the policy's once applied, none while attempted but not applied.
    std::optional<std::vector<std::string>> expectedSortOrder() const;

    // ---- Track order reads, the native sort, the verification navigation and the output source ----
    // What the arrange window shows now of the captured leaf tracks: the rows' track states in header
    // order and the order they show in the captured `before` entries. Nothing without a sort task or
    // unless the presentation, window, rows, leaf shape, names, stopped transport and interface language
    // are still the captured ones and every track is unchanged besides its position. Reads only.
    std::optional<std::pair<std::vector<TrackState>, std::vector<std::string>>> readTrackLeafOrder() const;
    // The live leaf order equals the order the sort's current state expects.
    bool sortOrderHolds() const;
    // The order of an admitted step's project as evidence ("track_order_json"), read between two sort
    // epoch checks (after a written sort not proven, between two checks of the custody it left);
    // nothing on any failed proof.
    std::optional<ObservedState> readTrackOrderEvidence(const SagaStep& step) const;
    // The tracks tool's command entry (Sagas does not reach the tools; the server binds it).
    using TracksCommand = std::function<ToolResult(const std::string& command, const nlohmann::json& params)>;
    // The tracks tool's confirmed "sort_verified" run with this repair bound, so the channel checks the
    // recorded leaf order before it presses; answers the tool's result.
    ToolResult dispatchNativeSort(TrackSortCriterion criterion, const std::vector<std::string>& expectedOrder,
                                  const TracksCommand& tracks);
    // Logic Pro as the sort was captured: the same process, focused application, application element,
    // main window, title and document.
    static bool sortPresentationIsCurrent(const AXLogicProElements::Runtime& runtime,
                                          const SessionPopulationObservation::PresentationBinding& binding);
    // The track's JSON without its "id", keys sorted; nothing when it does not encode.
    static std::optional<std::string> trackJSONWithoutID(const TrackState& track);
    // Every captured row is bound and its header occurs exactly once among the current rows.
    static bool rowsUniquelyBound(const std::vector<TrackState>& captured, const std::vector<AXElement>& current);
    // A fresh owned Mixer observation navigation, only while the approved order, the project custody,
    // Logic Pro's process, application and focus, the project binding and the navigation's window,
    // headers and selection are those of the Mixer goal's capture; nothing otherwise.
    std::shared_ptr<AccessibilityChannel::OwnedMixerObservationNavigation>
    acquireVerificationMixerNavigation(const AXLogicProElements::Runtime& runtime, bool skipJournalCheck) const;
    // A held selection association proven to hold the effective output task's source header and strip
    // (continuing `earlier` when given); nothing for another header or on any failed proof.
    std::shared_ptr<AccessibilityChannel::HeldSelectionAssociation>
    acquireOutputSourceAssociation(const AXTrackBinding::Binding& binding,
                                   const AccessibilityChannel::HeldSelectionAssociation* earlier = nullptr) const;

    // ---- Step admission and the No Output authority ----
    bool admitsStep(const SagaStep& step) const override;
    // Whether the repair owns this Stereo Output/No Output change of the held pair: only its own forward
    // change before anything was attempted, or its inverse once the forward change applied.
    bool authorizesNoOutputChange(const OutputAssignment& current, const OutputAssignment& destination,
                                  const Pair& heldPair) const;
    // The record the channel reads through `ApprovedSessionRepair::current()` while the repair is bound.
    const Repair& boundRecord() const { return record_; }

    // ---- Goal context for the saga adapters ----
    std::optional<InputGoal> inputGoalForStep(const SagaStep& step) override;
    std::optional<InputGoal> inputBusParameters() override;
    bool hasNameGoals() const override { return !nameGoals.empty(); }
    std::optional<ExactTrackNameAdapter::VerifiedNameEffect> nameCustodyForInputStep(const Pair& pair) const override;
    bool inputStepNameEffectHolds(const Pair& pair) const;
    bool verifiedNameEffectForInputStep(const Pair& pair) override { return inputStepNameEffectHolds(pair); }
    std::optional<OutputAssignment> outputGoalForStep(const Pair& pair) const;
    std::optional<SendGoal> sendGoalForStep(const SagaStep& step) override;
    std::size_t nameGoalCount() const override { return nameGoals.size(); }
    bool hasSendTask() const override { return sendTask.has_value(); }

    // ---- Saga step entry points ----
    ToolResult withRepairBound(const std::function<ToolResult()>& body) override;
    // The goal's observed state (`observeGoalStep` through the goals' interface runtime).
    std::optional<ObservedState> captureStepBeforeState(const SagaStep& step) override;
    ToolResult executeRenameStep(const SagaStep& step) override;
    ToolResult executeSortStep(const SagaStep& step) override;
    ToolResult executeOutputStep(const SagaStep& step) override;
    bool captureInputStepBaseline(const AccessibilityChannel::OriginalHeaderSourceRenewal& renewal) override;
    bool readNameGoalEvidence(bool firstOption, bool secondOption) override;

    // ---- The Mixer visibility step: the view custody, the write, the ownership record ----
    // (ApprovedRepair+MixerVisibilityStep.cpp, +MixerVisibilityRecheck.cpp)
    // What the view custody allows for one requested visibility: whether the call restores the captured
    // visibility against the recorded ownership, what the Mixer must show before the write and the
    // Mixer element the write and its proofs refer to. Nothing when the request is refused.
    struct MixerViewCustody {
        bool inverse = false;
        bool expectedCurrent = false;
        std::optional<AXElement> element;
    };
    std::optional<MixerViewCustody> mixerViewCustody(bool visible) const;
    // "view.set_mixer_visibility" while the repair is bound: the write under the view custody, on a
    // fresh verification navigation, with the goal recheck before any press and the keyboard focus
    // test as its stop rule; a verified write whose visibility reads back records the ownership. The
    // write's (text, error flag), or a State C refusal with nothing pressed.
    std::pair<std::string, bool> runMixerVisibilityStep(bool visible, const AXLogicProElements::Runtime& runtime);
    // The pre-press check: the name goals' evidence (not when restoring), custody (ignoring a
    // cancellation when restoring), the approved order, the owned Mixer observation showing
    // `expectedVisible` (shown: on `expectedMixer`), then with a sort task the order and custody again.
    bool recheckGoalsForMixerVisibility(bool restoring, const AccessibilityChannel::OwnedMixerObservationNavigation& navigation,
                                        const SessionPopulationObservation::PresentationBinding& presentation,
                                        const AXLogicProElements::Runtime& runtime, bool expectedVisible,
                                        const std::optional<AXElement>& expectedMixer);
    // True (do not act) while the request is stopping, without a Mixer goal or its application element,
    // when the focused element does not read or when it edits text.
    bool keyboardFocusBlocksAction(const AXLogicProElements::Runtime& runtime) const;

    // ---- The name step: the forward rename once per goal, or its owned inverse and the restored name's proof ----
    // (ApprovedRepair+NameStep.cpp, +RestoredNameProof.cpp)
    // What the name step reaches outside the repair, bound where the saga run is set up: the tracks
    // tool's exact rename, the restored input of the run's input-bus adapter (once its inverse ran) and
    // the pause the rename flows settle with. An absent rename call refuses before any press.
    struct NameStepServices {
        ExactTrackNameAdapter::TrackRenameCall trackRename;
        std::function<std::optional<AccessibilityChannel::ChangedInputObservation>()> restoredInput;
        std::function<void(std::chrono::milliseconds)> settleSleep;
    };
    NameStepServices nameStepServices;
    // The admitted "tracks.rename" step of a changing name goal: the forward rename at most once, or,
    // while the goal owns an inverse and the step writes the captured name back, that inverse, judged
    // by the restored-name proof. Project custody and, with an output goal, the source strip's
    // unchanged output come first; every refusal before the flow is State C with nothing pressed.
    ToolResult executeNameStep(const SagaStep& step,
                               const std::optional<AccessibilityChannel::ChangedInputObservation>& restoredInput);
    // The restoring rename's receipt judged: logged, its proof kept, and on the track whose input the
    // repair also changed the strip renewed through its original header and proven to present the
    // restored name and input (refreshing the input pop-up once when the strip still shows the
    // approved name). The receipt's result, or the State B refusal of the stage that failed.
    ToolResult proveRestoredNamePresentation(const NameGoal& goal, const ExactTrackNameAdapter::Receipt& receipt,
                                             const std::optional<AccessibilityChannel::ChangedInputObservation>& restoredInput);
    // The second half of the proof: the input pop-up opened and cancelled on the observed strip, then
    // a second renewal proven strictly. `firstRenewal` is the renewed owned inverse the first half kept.
    ToolResult refreshRestoredNameInput(const NameGoal& goal, const ExactTrackNameAdapter::Receipt& receipt,
                                        const AccessibilityChannel::ChangedInputObservation& observation,
                                        const ExactTrackNameAdapter::OwnedInverse& firstRenewal,
                                        const std::string& retainedStripName,
                                        const std::optional<HeldMixerViewportGeometry>& geometry);
    // The pop-up refresh itself (the checked input read of the observed strip); tests may swap it.
    std::function<AccessibilityChannel::CheckedOutputReading(
        const Pair& pair, const AXLogicProElements::Runtime& runtime,
        const AccessibilityChannel::ChangedInputObservation& observation)>
        refreshRestoredInputPopup = &ApprovedRepair::readHeldRestoredInputBus;

    // ---- The Send goal's custody: the canonical Send, its target, its first input read, its peers ----
    // (ApprovedRepair+SendCustody.cpp, +SendFocus.cpp, +SendPeerHeaders.cpp)
    // The receiver renewal's inputs, in its own order: the shared cells it reads and may replace, the
    // association, scope and runtime of the read, the Send goal and what the caller knows of the Send.
    struct SendReceiverRenewalArguments {
        std::shared_ptr<std::string> sourceCurrent; // the population stage text, "not_checked" at first
        std::shared_ptr<Pair> source;
        std::shared_ptr<std::optional<AccessibilityChannel::OriginalHeaderSourceRenewal>> renewal;
        std::shared_ptr<AccessibilityChannel::HeldSelectionAssociation> association;
        AXLogicProElements::Runtime runtime;
        SendTask task;
        Control capturedControl;
        std::string* stage = nullptr; // the caller's stage text, written in place
        ChannelStripState sourceState;
        std::shared_ptr<ReadFocusScope> scope;
        Pair originalHeader;
        std::shared_ptr<std::optional<AccessibilityChannel::OriginalHeaderSourceRenewal>> renewedSource;
        std::vector<std::int64_t> buses;
        std::optional<Change> continuedChange;
        std::optional<std::vector<SendSlotObservation>> decidingBefore;
        std::vector<std::string> decidingChecks;
        OutputAssignment destination;
        InputSlotObservationState sourceInputState = InputSlotObservationState::unreadable;
        std::shared_ptr<bool> suppressed;
    };
    // What the Send custody takes from the receiver renewal and its companions, bound where the repair
    // is made. An absent hook answers nothing (or false) and logs nothing, so the custody refuses.
    struct SendRenewalHooks {
        std::function<std::optional<SendReadCustody>(const SendReceiverRenewalArguments&)> renewSendReceiver;
        std::function<bool(const Change& observation, const Pair& pair, const Control& control, const SendTask& task,
                           const OutputAssignment& destination)>
            acceptsChangedSendObservation;
        std::function<bool(const AccessibilityChannel::OriginalHeaderSourceRenewal& renewal, const Pair& pair,
                           const SendTask& task)>
            acceptsSourceRenewal;
        std::function<void(const std::shared_ptr<bool>& suppressed, const std::string& stage,
                           const std::shared_ptr<std::string>& sourceCurrent)>
            logSendInputReadRefusal;
    };
    SendRenewalHooks sendRenewalHooks;
    // The Buses whose receivers the Send's first input read renews: [before, desired] for a move from
    // one Bus to another, [before] for a move from a Bus to Stereo Output, none otherwise.
    static std::optional<std::vector<std::int64_t>> sendReceiverBuses(const SendTask& task);
    // The repair renames exactly the send task's source track and moves its send from one Bus to another.
    bool hasCanonicalSendTask() const override;
    // Before a canonical Send step: the feature on, the pair the Send's, custody, the registry binding
    // the renamed reference to the renamed header under its new name (asked twice), the selection
    // origin, the held exclusive selection focus and the rename's retained evidence. Never throws.
    bool resolveSendTarget(const Pair& pair) override;
    // The custody the Send dispatch carries: plain when no receiver Bus is at stake, else the caller's
    // observations checked against the task, custody, the Send's track still the exclusive selection in
    // a fresh association, and the receiver renewal run under that association, a fresh read-focus scope
    // and a help-read guard bound for the renewal alone. Nothing on a refusal, which is logged once.
    std::optional<SendReadCustody> initialSendReadCustody(const Pair& pair, const Control& control,
                                                          const OutputAssignment& current,
                                                          const std::optional<Change>& change,
                                                          const std::optional<RequiredBeforeState>& carried);
    // The renamed track's owned inverse carried over to a renewal of the Send's source; false without a
    // send task.
    bool renewSendNameInverseCustody(const AccessibilityChannel::OriginalHeaderSourceRenewal& renewal);
    // The strip binding is the renamed Send track's strip as captured with the rename, Logic Pro still
    // shows the written and retained names, the header index is stable and the Mixer area is found.
    // True at once without name goals. Reads only.
    bool heldExclusiveSelectionFocus(const AXMixerStripBinding::Binding& strip) const;
    // The send task's captured pair for a before-read that continues through the rename's owned
    // effect, only while the read, the Send goal, the rename and the live project still agree.
    std::optional<Pair> sendPairThroughNameEffect(const std::string& mixerRef, const AXMixerStripBinding::Binding& strip);
    // Once per repair: the track headers of the strips whose input is one of the Send's Buses, found
    // through the source's renewal and stored only when every Bus was seen. False only when a help
    // read was refused, the pair is another, custody fails, or an unusable renewal changed something.
    bool prepareSendInputPeerHeaders(const Pair& pair) override;
    // The send adapter's questions, answered by the operations above.
    std::optional<SendReadCustody> readSendInputCustody(const Pair& pair, const Control& control,
                                                        const OutputAssignment& destination,
                                                        const std::optional<Change>& continuedChange,
                                                        const std::optional<RequiredBeforeState>& required) override {
        return initialSendReadCustody(pair, control, destination, continuedChange, required);
    }
    bool acceptsSendStrip(const AXMixerStripBinding::Binding& strip) override { return heldExclusiveSelectionFocus(strip); }
    bool checkSendNameContinuity(const AccessibilityChannel::OriginalHeaderSourceRenewal& source) override {
        return renewSendNameInverseCustody(source);
    }
    std::optional<Pair> sendBeforeReadPair(const std::string& targetRef,
                                           const AXMixerStripBinding::Binding& strip) override {
        return sendPairThroughNameEffect(targetRef, strip);
    }
    // After the Send write reported `change`: the write's renewal of the source adopted as the output
    // custody, then the protected footprint against the Send goal's capture with the source's output as
    // the census showed it and the owned change folded in. False without a send task, a census record
    // of the source or a known output label on it. Reads only.
    bool checkSendWriteFootprint(const Change& change) override;
    // Before the Send write, from the Send step's before-state: the initial Send read custody (the
    // receiver renewal) of `pair` showing `current`, then, unless that renewal renewed the source and
    // proved the footprint itself (adopting the renewal as the output custody, as it always does), the
    // protected footprint against the Send goal's capture under a fresh held association of the Send's
    // track, the held output proof left as it was. False without a send task, a census record of the
    // source or a known output label on it. Presses nothing beyond the checked reads' open-and-cancel.
    bool checkSendBeforeWrite(const Pair& pair, const Control& control, const OutputAssignment& current,
                              const RequiredBeforeState& observed) override;

    // ---- Goal verification reads: held routing reads, Send and kept-receiver evidence, failure payloads ----
    using CheckedOutputReading = AccessibilityChannel::CheckedOutputReading;
    using HeldAssociation = AccessibilityChannel::HeldSelectionAssociation;
    using SourceRenewal = AccessibilityChannel::OriginalHeaderSourceRenewal;
    // A kept receiver's strip as renewed through its original track header, with the input slot and
    // type label read on the renewed strip.
    struct ReceiverRenewal {
        SourceRenewal source;
        AXMixerInputSlotBinding input;
        AXMixerTypeLabelBinding label;
    };
    // True exactly for a slot observed empty.
    static bool isObservedEmptySlot(SendSlotState state);
    // The census record's physical strip is the pair's strip.
    static bool stripStateMatchesPair(const ChannelStripState& record, const Pair& pair);
    // The checked input's receiver is the pair's strip: same elements, byte-equal documents.
    static bool checkedInputMatchesPair(const SessionPopulationObservation::HeldCheckedInput& record, const Pair& pair);
    // Hooks for the checked routing read that keep, under the scope's lock, only the latest pop-up
    // focus proof and the latest held association the read reports.
    static std::function<void(std::function<bool()>)> routingPopupFocusRecorder(std::shared_ptr<ReadFocusScope> scope);
    static std::function<void(std::shared_ptr<HeldAssociation>)> associationRecorder(std::shared_ptr<ReadFocusScope> scope);
    // The Send destination of the task's ordinal on the strip the caller bound, read with the pair in
    // `pairCell` (read once, at the start) bound as the held pair, inside the renewal's association;
    // focus proofs go to `scope`. The executor's reading unchanged.
    static CheckedOutputReading readHeldPairSendRouting(const std::shared_ptr<const Pair>& pairCell,
                                                        const AXLogicProElements::Runtime& runtime,
                                                        const SendTask& task, const SourceRenewal& renewal,
                                                        const std::shared_ptr<ReadFocusScope>& scope);
    // The three goal-verification failures, as the journal keeps them (State C, "stale_target_reference",
    // nothing written); a given reading whose result text is a JSON object rides along as its receipt.
    SagaJournal::StoredOutcome trackOrderVerificationFailure() const;
    SagaJournal::StoredOutcome sendGoalVerificationFailure(const std::optional<CheckedOutputReading>& reading) const;
    SagaJournal::StoredOutcome receiverKeepVerificationFailure(const std::optional<CheckedOutputReading>& reading) const;
    // Custody, the task's track and Mixer references still bound to its pair, custody again.
    bool confirmInputTaskBinding(const InputTask& task) const;
    // As above, and between the custody checks the pair's header and strip still in place, the Send at
    // the task's ordinal still its captured control and the strip's send census still its footprint.
    bool readSendGoalEvidence(const SendTask& task) const;
    // The checked read of the task's Send destination (opened and cancelled, nothing chosen) with the
    // task's pair bound as the held pair; the caller bound the pair's strip. Refusals ride in the result.
    CheckedOutputReading readHeldSendDestination(const SendTask& task) const;
    // Custody, the keep's reference still its strip, the chosen (renewed, else kept) strip still in its
    // Mixer showing the kept type label and input source, custody again; a renewal must agree with the
    // keep on both sides of the second custody check. Reads go through `runtime`.
    bool readReceiverKeepEvidence(const ReceiverKeep& keep, const std::optional<ReceiverRenewal>& renewal,
                                  const AXLogicProElements::Runtime& runtime) const;
    // The checked read of the keep's input Bus with its pair (when captured) bound as the held pair; the
    // caller bound the keep's input owner as the held strip. Refusals ride in the result.
    CheckedOutputReading readHeldReceiverInputBus(const ReceiverKeep& keep,
                                                  const AXLogicProElements::Runtime& runtime) const;

    // ---- Name execution records and track name evidence ----
    // The record of a name goal before anything ran: not run, nothing captured, owned or restored.
    static NameExecution emptyNameExecution() { return NameExecution{}; }
    // After the Send's source strip was renewed through its original header: the one changing name
    // goal's owned inverse carried over to the renewal. True with no changing name goal; false for
    // another track, another reference, two changing goals, no inverse or a failed custody re-check
    // (the stored inverse then stays as it was).
    bool renewNameInverseCustody(const AccessibilityChannel::OriginalHeaderSourceRenewal& renewal,
                                 const std::string& reference, const Pair& pair);
    // Every owned inverse the name records hold, in name-goal order (callers treat it as a set).
    std::vector<ExactTrackNameAdapter::OwnedInverse> executedNameInverses() const;
    // The header selected before the repair began is still the only selected track, at one stable
    // index before and after the check; true when none was retained.
    bool selectionOriginHolds() const;
    // Live evidence that the goal's track shows its approved name (`expectsApprovedName`) or its
    // captured one, read from the header between custody checks, proved through the rename's own
    // inverse or the census when the repair renames; nothing at the first check that fails.
    std::optional<SagaReadEvidence> readTrackNameEvidence(const NameGoal& goal, bool expectsApprovedName) const;
    // The restored-name presentation refresh gave up at `stage`: logged, what it retained for the goal
    // forgotten, and its one State B answer.
    ToolResult restoredNamePresentationRefusal(const std::string& stage, const TargetReference& goal);
    // The texts the pair's strip presents as AXTitle, AXDescription and AXValue, in that order; values
    // that are not texts, and reads that fail, are left out.
    static std::vector<std::string> readStripTexts(const Pair& pair, const AXLogicProElements::Runtime& runtime);
    // The input Bus the strip bound as the task's held strip shows through the input control the
    // observation changed: the checked input pop-up opened and cancelled once with `pair` held for the
    // read; the executor's refusals travel inside the reading.
    static AccessibilityChannel::CheckedOutputReading
    readHeldRestoredInputBus(const Pair& pair, const AXLogicProElements::Runtime& runtime,
                             const AccessibilityChannel::ChangedInputObservation& observation);
    // The same window, Mixer area, strip and document, the same control and the same source text.
    static bool sameInputControl(const AXMixerInputSlotBinding& first, const AXMixerInputSlotBinding& second);

    // ---- Restored-name output footprint and focus renewal ----
    // One protected footprint question as these closures ask it: the source pair, the output it must
    // show, and the names a rename in progress or already proven may show.
    struct RestoredNameFootprintQuery {
        Pair pair;
        OutputAssignment expected;
        std::optional<std::vector<std::string>> editorNames;
        std::optional<AXElement> nameEditor;
        std::optional<std::vector<std::string>> stripNames;
        std::optional<ExactTrackNameAdapter::VerifiedNameEffect> nameEffect;
    };
    // The footprint check and the output source association the closures rely on, handed in by the
    // code that binds them to the repair's own.
    struct RestoredNameFootprintServices {
        std::function<bool(const RestoredNameFootprintQuery&)> checkProtectedFootprint;
        std::function<std::shared_ptr<AccessibilityChannel::HeldSelectionAssociation>(
            const AXTrackBinding::Binding& track,
            const std::shared_ptr<AccessibilityChannel::HeldSelectionAssociation>& earlier)>
            acquireOutputSourceAssociation;
    };
    // What the restored-name refresh captured for its two closures when it built them.
    struct RestoredNameCapture {
        OutputTask task;
        bool direction = false;
        std::string primaryName, secondaryName;
        std::optional<ExactTrackNameAdapter::VerifiedNameEffect> effect;
        std::shared_ptr<AccessibilityChannel::HeldSelectionAssociation> outputProof;
        AXLogicProElements::Runtime runtime;
        RestoredNameFootprintServices services;
    };
    // The footprint closure: the output's protected footprint while the name editor is open, the
    // editor allowed both names only when `bothNames`; the strip only the proven strip name unless it
    // is the primary one. With the direction flag a proven effect on the working pair is required.
    bool checkRestoredNameFootprint(const RestoredNameCapture& capture, bool bothNames,
                                    const std::optional<AXElement>& nameEditor) const;
    // The renewal closure: the restoring rename's proven effect on the working pair, custody, the
    // output pair held afresh (and a retained renewal carried onto it), the footprint again, and the
    // keyboard focus put back on the source strip. Stores the renewed proof once it is held.
    bool renewRestoredNameFocus(const RestoredNameCapture& capture,
                                const std::optional<ExactTrackNameAdapter::NameFocusTransport>& transport,
                                const std::optional<ExactTrackNameAdapter::VerifiedNameEffect>& effect);
    // The focus restoration's three rules: the footprint with the proven effect, custody with the
    // header and Mixer area still found, and stop once the request may no longer write.
    bool restoredFocusFootprint(const RestoredNameCapture& capture,
                                const ExactTrackNameAdapter::VerifiedNameEffect& effect) const;
    bool restoredFocusPrecondition(const RestoredNameCapture& capture) const;
    static bool restoredFocusStop();
    // The repair's output pair when it holds one, else the captured task's.
    Pair restoredNameWorkingPair(const RestoredNameCapture& capture) const;

    // ---- Protected footprint and the held output write ----
    // Whether the session moved only by the repair's own approved effects since the output goal was
    // planned (the same headers and strips, protected scalars and plug-in lists, byte-identical
    // readings once the approved output, Send and name effects are folded in) and custody still holds.
    // Resets `outputPeerReadbackUnavailable` and may set it on a refusal; with a pop-up or an explicit
    // output task a refusal logs its stage under "saga". Never writes to Logic Pro.
    bool checkProtectedFootprint(const Pair& pair, const OutputAssignment& expected,
                                 const std::optional<AXElement>& popupElement = std::nullopt,
                                 const std::optional<std::vector<std::string>>& editorNames = std::nullopt,
                                 const std::optional<AXElement>& nameEditor = std::nullopt,
                                 const std::optional<std::vector<std::string>>& stripNames = std::nullopt,
                                 const std::optional<ExactTrackNameAdapter::VerifiedNameEffect>& nameEffect = std::nullopt,
                                 const std::optional<OutputTask>& explicitTask = std::nullopt,
                                 const std::optional<AccessibilityChannel::ChangedSendObservation>& changedSend = std::nullopt);
    // The custody the footprint check rests on: the focused name editor during an owned rename, the
    // open pop-up when one is given, otherwise the output proof still held.
    bool proveFootprintCustody(const Pair& pair, const OutputAssignment& expected,
                               const std::optional<AXElement>& popupElement,
                               const std::optional<std::vector<std::string>>& editorNames,
                               const std::optional<AXElement>& nameEditor) const;
    // The stop rule of the help-read guard the footprint's sample is read under: custody lost.
    bool footprintReadGuardStop(const Pair& pair, const OutputAssignment& expected,
                                const std::optional<AXElement>& popupElement,
                                const std::optional<std::vector<std::string>>& editorNames,
                                const std::optional<AXElement>& nameEditor) const;
    // A name effect's pair is the source pair itself, or the original pair of the retained renewal
    // the source pair was renewed into while that renewal is current.
    bool heldExclusiveSelectionEffect(const Pair& effectPair, const Pair& pair, const OutputTask& task,
                                      const AXLogicProElements::Runtime& runtime,
                                      const std::optional<AXElement>& popupElement) const;
    // Same bound strip, read-backs equal exactly (0.0 equals -0.0, NaN never equal), the second
    // strip's plug-ins fully observed, the same input-slot binding or none on both.
    static bool protectedStripEqual(const ChannelStripState& first, const ChannelStripState& second);
    // The routed "mixer.set_output_verified" on exactly the held strip and pair, under this repair and
    // a write-boundary arm of the task's trace; the channel's answer as a tool result.
    ToolResult dispatchOutputWrite(const Pair& pair, ChannelRouter& router, std::int64_t index,
                                   const OutputAssignment& destination, const OutputAssignment& expectedCurrent);
    // The output write hook's body: the footprint of the held pair while the writer's pop-up is open.
    bool checkOutputWriteFootprint(const Pair& pair, const OutputAssignment& expectedCurrent, const AXElement& element);
    // The hook the output step binds (`FootprintCheckBinding`) around the dispatch.
    OutputFootprintCheck outputWriteHook(const Pair& pair, const OutputAssignment& expectedCurrent);

    // ---- Verification Mixer census and output goal evidence ----
    // The Mixer as the verification census found it: shown with its area element, or hidden.
    struct VerificationMixerCensus {
        bool visible = false;
        std::optional<AXElement> mixer;
        bool operator==(const VerificationMixerCensus&) const = default;
    };
    // The Mixer read under a fresh verification navigation, against the Mixer goal's recorded transport
    // with the repair's keyboard focus test as its stop rule; a goal that changes the Mixer's visibility
    // also needs the navigation's captured focus on a group or list. With a sort task the approved
    // order and the sort's project must still hold afterwards. Nothing on any failed proof; reads only.
    std::optional<VerificationMixerCensus> readVerificationMixerCensus(const AXLogicProElements::Runtime& runtime) const;
    // The native output read of the output task's source strip (the server binds the repair's own).
    using CanonicalOutputReader = std::function<std::optional<OutputAssignment>()>;
    // An admitted step's output evidence ("ax_output_menu_checkmark", field "output"): the source's
    // output as read through `readOutput`, as its canonical text. Without a changing name goal it also
    // records whether the approved output is in place: only a write attempted and the desired output
    // read. Nothing without an output task or a reading.
    std::optional<ObservedState> readOutputGoalEvidence(const SagaStep& step, const CanonicalOutputReader& readOutput);

    // ---- Observed state of the goal steps (ApprovedRepair+GoalStepObservation.cpp) ----
    // What an admitted step's goal shows now, read live after its custody was proven again: the output
    // step through the output evidence, the sort step through the track order evidence, a changing
    // name goal's step as the track's name ("ax_track_name"), any other admitted step as the Mixer's
    // visibility ("ax_project_mixer_visibility") read through `runtime`. Nothing at the first failed
    // proof or read; never throws, logs or presses.
    std::optional<ObservedState> observeGoalStep(const SagaStep& step, const AXLogicProElements::Runtime& runtime);
    // The name the goal's track shows, read through the name execution the goal recorded; a step that
    // restores `before` after an input control was recorded also re-proves that control, its strip,
    // the header, custody and the strip window's document, and reports the header index read last.
    std::optional<ObservedState> observeNameGoalStep(const SagaStep& step, const NameGoal& goal) const;
    // The Mixer's visibility under a fresh verification navigation, named by the sort's project when
    // the sort recorded one.
    std::optional<ObservedState> observeMixerGoalStep(const AXLogicProElements::Runtime& runtime) const;
    // The interface the goals were captured through: the first name goal's header, else the live one.
    const AXLogicProElements::Runtime& goalStepRuntime() const;

    // ---- Canonical Bus prerequisites: the source strip and its input, then each Bus's receiver ----
    // The protected footprint question the check asks of the source: the pair and the output it
    // shows; handed in by the code that binds it to the repair's own footprint check.
    using BusFootprintCheck = std::function<bool(const Pair& pair, const OutputAssignment& expected)>;
    // The working values of one prerequisite check (ApprovedRepair+BusPrerequisites.cpp).
    struct BusPrerequisiteRun;
    // Whether the routing around the output task's Buses is still the plan's, read natively: the
    // source shows the expected output with its footprint unchanged, its input is the census's checked
    // physical input (or it has no input slot), and each Bus still has its receiver among the pairs the
    // source renewal observed, with custody holding after each. True with nothing to prove. A read that
    // renewed the source or a receiver is adopted as the output custody, also when a later step
    // refuses. Every refusal is logged with its stage. Never throws.
    bool checkCanonicalBusPrerequisites(const std::shared_ptr<ReadFocusScope>& scope,
                                        const BusFootprintCheck& footprint);
    // Logs "Canonical Bus prerequisite refused at <stage>" and answers false.
    static bool logBusPrerequisiteRefusal(const std::string& stage);
    // The checked read of the source's physical input with `pair`'s strip and `pair` held for that read
    // only, the focus proofs kept in `scope`. The executor's reading unchanged.
    static CheckedOutputReading readHeldBusSourceInput(const Pair& pair, const AXLogicProElements::Runtime& runtime,
                                                       const std::shared_ptr<ReadFocusScope>& scope);
    // The checked read of a receiver's input Bus with `candidate`'s strip and `candidate` held for that
    // read only, through the input control the search saw; focus proofs kept in `scope`.
    static CheckedOutputReading readHeldBusReceiverInput(const Pair& candidate,
                                                         const AXMixerInputSlotBinding& receiverControl,
                                                         const AXLogicProElements::Runtime& runtime,
                                                         const std::shared_ptr<ReadFocusScope>& scope);
    // The receiver half of the check, entered for the first Bus once the source is proven.
    bool checkBusReceivers(BusPrerequisiteRun& run);

    // ---- Captured population renewal and the canonical Send receiver renewal ----
    // Shared holders the Send goal's input read owns and these routines read and replace.
    using TextCell = std::shared_ptr<std::string>;
    using PairCell = std::shared_ptr<Pair>;
    using RenewalCell = std::shared_ptr<std::optional<SourceRenewal>>;
    using FlagCell = std::shared_ptr<bool>;
    // The Mixer the Send source is read in is still the captured population: the source header and
    // strip revalidated under the association (the renewal's when one is held), every strip present,
    // and without a renewal the captured Send control and strip order, with one the renewal current
    // and its strips in place. `stage` ends naming the failed stage or "current". Reads only.
    bool renewCapturedPopulation(const TextCell& stage, const PairCell& source, const RenewalCell& renewal,
                                 const std::shared_ptr<HeldAssociation>& association,
                                 const AXLogicProElements::Runtime& runtime, const SendTask& task,
                                 const Control& capturedControl) const;
    // A renewal made for `pair` (its original strip and header) and restored against `header`: the
    // refreshed renewal replaces the source pair and both renewal cells. Nothing changes otherwise.
    static bool renewalMatchesOriginalHeader(const SourceRenewal& renewal, const Pair& pair, const Pair& header,
                                             const AXLogicProElements::Runtime& runtime, const PairCell& sourceCell,
                                             const RenewalCell& renewalCell, const RenewalCell& sourceRenewalCell);
    // "Canonical Send input read refused at <stage>, source_current=<text>" unless `suppressed` holds.
    static void logSendInputReadRefusal(const FlagCell& suppressed, const std::string& stage,
                                        const TextCell& sourceCurrent);
    // A changed-Send observation the input read may continue from: current, on `control`, from the
    // task's before to `destination` (which the task desires), no other slot of the strip changed.
    static bool acceptsChangedSendObservation(const Change& observation, const Pair& pair, const Control& control,
                                              const SendTask& task, const OutputAssignment& destination);
    // A source renewal of the read's pair, made through the header captured at planning, still current.
    static bool acceptsSourceRenewal(const SourceRenewal& renewal, const Pair& pair, const SendTask& task);
    // One strip that receives a Bus of the Send: its input slot as captured or read, its pair when known.
    struct ReceiverCandidate {
        std::optional<Pair> pair;
        AXMixerInputSlotBinding input;
    };
    // The working values of one receiver renewal (ApprovedRepair+SendReceiverRenewal.cpp).
    struct SendReceiverRenewalRun;
    // Proves everything the Send depends on is still as planned, natively: the captured population at
    // every bookend, the source's input, and the first receiver of each Bus in `buses`, renewing the
    // source custody through its original header where a read found the strip rebuilt. The renewed
    // custody, or nothing with `stage` naming the step that refused; `suppressed` set on success.
    std::optional<SendReadCustody>
    renewSendReceiver(const TextCell& sourceCurrent, const PairCell& source, const RenewalCell& renewal,
                      const std::shared_ptr<HeldAssociation>& association, const AXLogicProElements::Runtime& runtime,
                      const SendTask& task, const Control& capturedControl, std::string& stage,
                      const ChannelStripState& sourceState, const std::shared_ptr<ReadFocusScope>& scope,
                      const Pair& originalHeader, const RenewalCell& renewedSource,
                      const std::vector<std::int64_t>& buses, const std::optional<Change>& continuedChange,
                      const std::optional<std::vector<SendSlotObservation>>& decidingBefore,
                      const std::vector<std::string>& decidingChecks, const OutputAssignment& destination,
                      InputSlotObservationState sourceInputState, const FlagCell& suppressed);
    // The phases: the source input bookend, one Bus's candidates and roster, the renewed source.
    bool checkSendSourceInputBookend(SendReceiverRenewalRun& run);
    bool findSendReceiverCandidates(SendReceiverRenewalRun& run, std::int64_t bus);
    bool checkRenewedSendSource(SendReceiverRenewalRun& run);
    // The checked read of the source's physical input with `pair` held, inside `association`, the
    // repair's Send peer headers handed on. The executor's reading unchanged.
    CheckedOutputReading readSendSourceInput(const Pair& pair, const std::shared_ptr<HeldAssociation>& association,
                                             const AXLogicProElements::Runtime& runtime,
                                             const std::optional<HeldMixerViewportGeometry>& geometry,
                                             const std::shared_ptr<ReadFocusScope>& scope) const;
    // The checked read of a receiver's input through the candidate's own input control, its strip and
    // pair (when known) held, inside `association`. The executor's reading unchanged.
    static CheckedOutputReading readSendReceiverInput(const ReceiverCandidate& candidate,
                                                      const std::shared_ptr<HeldAssociation>& association,
                                                      const std::vector<AXTrackBinding::Binding>& peerHeaders,
                                                      const AXLogicProElements::Runtime& runtime,
                                                      const std::optional<HeldMixerViewportGeometry>& geometry,
                                                      const std::shared_ptr<ReadFocusScope>& scope);

    // ---- Canonical output reading ----
    // The checks the reading relies on that other parts of the repair provide, handed in by the code
    // that binds them to the repair's own: the protected footprint of the chosen pair against the
    // accepted output, and the canonical Bus prerequisites under the reading's read-focus scope.
    struct CanonicalOutputChecks {
        std::function<bool(const Pair& pair, const OutputAssignment& expected)> checkProtectedFootprint;
        std::function<bool(const std::shared_ptr<ReadFocusScope>& scope)> checkCanonicalBusPrerequisites;
    };
    // The source strip's output read natively and accepted (its captured output, or once the write was
    // attempted the desired one too), with custody, the task's header, a fresh proof of the pair and
    // the protected footprint proven around it; peer read-backs lost to the Mixer viewport get one
    // viewport restoration to the baseline and one more read. Nothing when refused (logged only for a
    // Bus output goal). Stores each new proof in `outputProof` and takes the baseline geometry once.
    std::optional<OutputAssignment> readCanonicalOutput(const CanonicalOutputChecks& checks);
    // The exit line of a refused reading: only for the real output task whose `before` is a Bus.
    void logCanonicalOutputRefusal(bool succeeded, const std::string& stage) const;
    // The checked output read of `pair`'s strip, bound as the held strip for that read only.
    static CheckedOutputReading readCanonicalOutputStrip(const Pair& pair);
    // A renewal of the source strip through its original header that passed its checks becomes the
    // repair's output pair, renewal and proof at once.
    void adoptOutputRenewal(const SourceRenewal& renewal);

    // ---- The repair's own checks bound where the reads take them as hooks ----
    // The footprint and Bus prerequisite checks of this repair, as the canonical output reading asks them.
    CanonicalOutputChecks ownCanonicalOutputChecks();
    // The canonical output reading over this repair's own checks.
    std::optional<OutputAssignment> readCanonicalOutput() { return readCanonicalOutput(ownCanonicalOutputChecks()); }
    // The footprint check and output source association of this repair, as the restored-name closures ask them.
    RestoredNameFootprintServices ownRestoredNameFootprintServices();

    // ---- The sort and output goal steps inside the saga ----
    // What the server binds before the saga runs: the tracks tool's command the sort step runs through.
    // Unbound, the step's dispatch answers the tracks tool's own "not bound" refusal.
    struct GoalStepServices {
        TracksCommand tracks;
        std::shared_ptr<ChannelRouter> router; // the output step's write; unbound it refuses unpressed
    };
    GoalStepServices goalStepServices;
    // The admitted sort step, forward once (to the policy's order) or restoring once after a verified
    // forward sort (to the captured order, by the inverse criterion): custody, the live order and the
    // step's order proven and fresh references issued before the native sort; after a write the
    // registry exactly one generation on, State A and the target order proven, else State B. Never throws.
    ToolResult executeSortGoalStep(const SagaStep& step, const TracksCommand& tracks);
    // The admitted output step: the six custody checks in their order (the first that fails refuses,
    // three of them logged, nothing pressed), the write routed with the footprint hook bound around it,
    // the source strip renewed when Logic Pro rebuilt it, and with a rename in the plan the new output
    // and the rename's inverse proven. The routed answer passes on unchanged except the two State B
    // cases. Never throws.
    ToolResult executeOutputGoalStep(const SagaStep& step, ChannelRouter& router);

    // ---- The apply operation, the capture from the retained plan and the goals that need no step ----
    // The apply request as the project tool parsed it: plan id, digest, idempotency key (untrimmed).
    struct ApplyRequest {
        std::string planID;
        std::string digest;
        std::string idempotencyKey;
    };
    // The system tool's "saga_execute" run with this repair as its approved repair (the Tools layer
    // binds it: Sagas does not reach the system tool).
    using ScheduleThroughSaga = std::function<ToolResult(const std::shared_ptr<ApprovedRepair>& repair)>;
    // Runs one retained plan exactly as approved, once per key: the journal is only read first (a
    // finished key replays its stored answer with "duplicate": true, a running one, an evicted body or
    // another plan under the key are refused), then the repair is captured again and scheduled. Never
    // throws; every refusal is State C with nothing written.
    static ToolResult applyApprovedPlan(const ApplyRequest& request, const std::shared_ptr<StateCache>& cache,
                                        const std::shared_ptr<TargetRegistry>& registry,
                                        const std::shared_ptr<SagaJournal>& journal,
                                        const ScheduleThroughSaga& schedule);
    // The repair of the retained plan `planID` with `digest`, re-derived from the plan and its retained
    // inspection; nothing when either is gone or anything fails to prove.
    static std::shared_ptr<ApprovedRepair> captureFromRetainedPlan(const std::string& planID, const std::string& digest,
                                                                   const std::string& idempotencyKey,
                                                                   const std::shared_ptr<StateCache>& cache,
                                                                   const std::shared_ptr<TargetRegistry>& registry,
                                                                   const std::shared_ptr<SagaJournal>& journal);
    // The five goal shapes that need no saga step (each requires an empty plan).
    bool isSatisfiedSortRepair() const;
    bool isSatisfiedInputRepair() const;
    bool isSendChangeRepair() const;
    bool isReceiverKeepRepair() const;
    bool isNameGoalRepair() const;
    // The answer of the one verifier the shapes choose (track order, input, Send, kept receivers, else
    // the name set), or nothing when no shape holds and the saga takes its course.
    std::optional<SagaJournal::StoredOutcome> verifyGoalsWithoutSteps();
    // The verifiers: live, independent reads between custody checks; every answer says nothing was written.
    SagaJournal::StoredOutcome verifyTrackOrderGoal() const;
    SagaJournal::StoredOutcome verifySendGoal() const;
    SagaJournal::StoredOutcome verifyNameGoals() const;
    // The name set's failure (State C, nothing written) with "plan_id" and "digest" (null without a
    // canonical identity).
    SagaJournal::StoredOutcome nameSetVerificationFailure() const;
    // The verified answer every verifier builds: the completed saga response of the plan with
    // "write_attempted" false, "writes_performed" 0 and `evidence` as "goal_evidence", sanitised and
    // written with sorted keys; `failure` when the response does not decode as an object. When the
    // final writing fails the fixed encode-failure text goes out with the error flag set.
    SagaJournal::StoredOutcome goalSuccessEnvelope(const nlohmann::json& evidence,
                                                   const SagaJournal::StoredOutcome& failure) const;
    // The envelope's last stage on its own: the object written sanitised and sorted, or the fixed
    // encode-failure text with the flag set.
    static SagaJournal::StoredOutcome writeGoalEnvelope(const nlohmann::json& object, bool isError);

    // ---- The input and kept-receiver goals that need no step, and the name and input evidence ----
    // The input already on its approved Bus, read through a matching-only input adapter of this repair.
    SagaJournal::StoredOutcome verifyInputGoal();
    // Every kept receiver's input read through its own pop-up (through its renewal when the strip was
    // renewed through its original header), then every keep's custody once more; one entry per keep.
    SagaJournal::StoredOutcome verifyReceiverKeepGoal() const;
    // The name set's evidence, one entry per goal {"target_ref","before","read"}, each name read twice
    // and compared byte for byte; `requireMixerGoal` also needs the Mixer shown as the Mixer goal wants
    // after each pass. `expectApprovedNames` chooses the approved names over the captured ones. Nothing
    // at the first failed read or proof.
    std::optional<nlohmann::json> nameGoalEvidence(bool requireMixerGoal, bool expectApprovedNames) const;
    // The input entry {"target_ref","mixer_ref","read"}, then the name entries and, after the steps ran
    // (`executed`) with an output goal, the output entry; the input read twice around the names, all of
    // it between two proofs of the input task's pair. Nothing at the first failed step.
    std::optional<nlohmann::json> readInputGoalEvidence(InputBusSagaAdapter& adapter, bool executed);
    // The input goal's failure (State C, nothing written), the adapter's matching read as
    // "input_read_receipt" when it is a JSON object.
    SagaJournal::StoredOutcome inputGoalVerificationFailure(const InputBusSagaAdapter* adapter) const;
    // An evidence record as its own encoder writes it, parsed back into an object; nothing when it does not.
    static std::optional<nlohmann::json> evidenceJSONObject(const SagaReadEvidence& evidence);
    // The interface runtime a keep is read through: its pair's, the process's own without one.
    static const AXLogicProElements::Runtime& receiverKeepRuntime(const ReceiverKeep& keep);

    // ---- The run of a plan with steps: the goals before and after the saga, the input step baseline ----
    // What the goal step before the saga keeps for the step after it: the goals' before evidence (the
    // matching input's when there is one, else the name set's) and the adapter bound to a matching input.
    struct SagaGoalBaseline {
        std::optional<nlohmann::json> beforeEvidence;
        std::shared_ptr<InputBusSagaAdapter> inputAdapter;
    };
    // The goal step before the saga: the answer of goals that need no step, or the refusal of goals
    // whose before evidence does not read (the run ends with it, nothing applied); otherwise the
    // baseline. Reads only.
    std::variant<SagaJournal::StoredOutcome, SagaGoalBaseline> prepareGoalsForSaga();
    // The answer of a saga run after its goals were read back, and the outcome it ends with.
    struct SagaGoalAnswer {
        SagaJournal::StoredOutcome response;
        SagaOutcome outcome;
    };
    // After a saga that ended completed: the matching input (through the baseline's adapter), else the
    // name set (with the Mixer goal when there is one) read back as approved. Evidence goes into the
    // response as "goal_evidence"; no evidence undoes the verified steps, ends the outcome incomplete
    // (a compensation that found nothing applied ends partially applied) and names the unverified goal
    // set with the before evidence. Nothing to read answers the saga's own response.
    SagaGoalAnswer verifyGoalsAfterSaga(SagaOutcome outcome, const SagaGoalBaseline& baseline, MutationSaga& saga,
                                        SagaStepExecutor& executor, const MutationSaga::StopCheck& deadlinePassed,
                                        const MutationSaga::StopCheck& taskCancelled);
    // The response with `fields` set at its top level, sanitised and written with sorted keys; a body
    // that is not an object unchanged. The error flag is the response's, except that the fixed
    // encode-failure text always goes out flagged.
    static SagaJournal::StoredOutcome addingResponseFields(const SagaResponseText& response,
                                                           const nlohmann::json& fields);

  private:
    friend std::shared_ptr<ApprovedRepair> makeApprovedRepair(CompiledRepairInputs inputs);
    ApprovedRepair() = default;
    bool hasCanonicalIdentity() const { return plan.canonicalPlanID && plan.canonicalDigest; }
    Repair record_;
};

// The percent-decoded path of a "file" URL whose host is absent, empty or "localhost"; nothing for any
// other text, host or an escape that does not decode. The path is not standardised beyond dropping the
// one "/" a directory's URL ends in, as a URL's path does.
std::optional<std::string> localFileURLPath(const std::string& document);

} // namespace corvane::ApprovedSessionRepair
