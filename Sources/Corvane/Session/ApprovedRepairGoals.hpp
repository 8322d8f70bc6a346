#pragma once

// The goals of an approved session repair as captured again from one retained census capture, and the
// strict captures and small predicates they are built with. Everything here is a pure function of its
// arguments (no Logic Pro read, no lock) except the two help-read stop rules and the guarded header
// renewal, which ask the interface what their owners still prove. A capture that cannot vouch for every
// condition answers nothing: never a partial goal.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Association/SelectionAssociationMixerViewport.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OriginalHeaderSourceRenewal.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OutputAssignment.hpp"
#include "Corvane/Accessibility/ReadFocusScope.hpp"
#include "Corvane/Session/IntentPolicy.hpp"
#include "Corvane/Session/PlanningOptions.hpp"
#include "Corvane/State/SessionPopulationCapture.hpp"

namespace corvane {

// The JSON text of the list as one JSON string value, written by the shared canonical writer under its
// lock (compact, "/" as "\/"); nothing when the writer refuses a text.
std::optional<nlohmann::json> encodeStringListJSON(const std::vector<std::string>& texts);

namespace ApprovedSessionRepair {

using SelectionPair = HeldSelectionAssociation::Pair;

// ---- Goal records ----

struct NameGoal {
    TargetReference reference;
    std::optional<TargetReference> mixerRef;
    std::string before; // the name the capture read
    std::string name;   // the approved name
    AXTrackBinding::Binding binding;
};

struct MixerTask {
    bool before = false;  // the Mixer was shown
    bool desired = false; // the Mixer is to be shown
    SessionPopulationObservation::PresentationBinding binding;
};

struct SortTask {
    ProjectSessionAudit::IntentSort policy;
    std::vector<std::string> before; // the issued track reference texts, in captured order
    std::vector<TrackState> rows;    // parallel to `before`
    SessionPopulationObservation::PresentationBinding binding;
    TargetRegistrySnapshot snapshot;
};

struct OutputTask {
    TargetReference reference;
    TargetReference mixerRef;
    SelectionPair pair;
    OutputAssignment before;
    OutputAssignment desired;
    SessionPopulationObservation::Capture capture;
    std::string handle;
};

struct SendTask {
    TargetReference reference;
    TargetReference mixerRef;
    SelectionPair pair;
    AXLogicProElements::AssignedSendMenuControl control;
    std::int64_t ordinal = 0;
    OutputAssignment before;
    std::optional<OutputAssignment> desired; // absent: the send is removed
    std::vector<SendSlotObservation> footprint;
    SessionPopulationObservation::Capture capture;
    std::string goalID;
    std::string handle;
};

struct InputTask {
    TargetReference reference;
    TargetReference mixerRef;
    SelectionPair pair;
    AXMixerInputSlotBinding control;
    std::int64_t before = 0;  // bus number
    std::int64_t desired = 0; // bus number
    OutputAssignment sink;    // the strip's own checked output
    SessionPopulationObservation::Capture capture;
    std::string handle;
};

// A receiving strip the repair leaves as it is, captured so that it can be read back afterwards.
struct ReceiverKeep {
    std::int64_t bus = 0;
    TargetReference reference; // the strip's Mixer reference
    AXMixerInputSlotBinding input;
    AXMixerTypeLabelBinding label;
    SessionPopulationObservation::PresentationBinding presentation;
    std::optional<SelectionPair> pair;
};

// The goals of one repair; the first five fields are fixed once made.
struct CapturedGoals {
    TargetReference projectRef;
    std::string document;
    std::optional<MixerTask> mixer;
    std::vector<NameGoal> names;
    std::optional<SessionPopulationObservation::Capture> renameCapture;
    std::optional<AXTrackBinding::Binding> selectionOrigin;
    std::optional<SortTask> sort;
    std::optional<OutputTask> output;
    std::optional<SendTask> send;
    std::optional<InputTask> input;
    std::vector<ReceiverKeep> receivers;
};

// ---- Census strip checks ----

// Whether the strip row was read completely and cleanly; the goal's own strip (the pair's) may hold no
// occupied send at all.
bool stripCleanlyObserved(const ChannelStripState& row, const SelectionPair& goalPair,
                          const SessionPopulationObservation::Capture& capture);

// What a strip's input slot verifiably shows.
struct VerifiedInputSource {
    enum class Kind { verified, noInputSlot, unverified };
    Kind kind = Kind::unverified;
    std::string source; // verified
    friend bool operator==(const VerifiedInputSource&, const VerifiedInputSource&) = default;
};
VerifiedInputSource verifiedInputSource(const ChannelStripState& row);

// The existing-receiver row of `bus`: six keys, one candidate per keep of that bus in the keeps' order.
nlohmann::json receiverObservation(std::int64_t bus, const std::vector<ReceiverKeep>& keeps);

// Whether another strip of the capture provably receives `bus` (its verified input names the bus and,
// where the fresh read holds a checked input for it, that reading agrees), while the source strip's own
// input is not a bus. `sourceIndex` lies inside the capture's strips.
bool hasProvenBusReceiver(std::int64_t bus, const SessionPopulationObservation::Capture& capture,
                          std::size_t sourceIndex);

// ---- Shared predicates ----

// Some captured name goal of the approved name's target keeps its name byte for byte.
bool isUnchangedNameTarget(const ProjectSessionAudit::ApprovedName& approved, const CapturedGoals& goals,
                           const ProjectSessionAudit::IntentPolicy& policy);

// The stop rule of a goal adapter's help-read guard: the enclosing guard has refused, its own rule asks
// to stop (which latches its refusal), it forbids help reads, or the scope proves no held focus.
bool nestedHelpReadStop(const std::shared_ptr<AXHelpers::HelpReadGuard>& enclosing, const ReadFocusScope& scope);
// The guard a goal adapter binds: help reads allowed, stopping by the rule above.
std::shared_ptr<AXHelpers::HelpReadGuard> nestedHelpReadGuard(std::shared_ptr<AXHelpers::HelpReadGuard> enclosing,
                                                              std::shared_ptr<const ReadFocusScope> scope);
// The stop rule around the Send receiver renewal: never while the scope proves a held focus, else once
// the association no longer holds.
bool renewalReadStop(const ReadFocusScope& scope, AccessibilityChannel::HeldSelectionAssociation& association);

// What a goal adapter hands the channel's original-header renewal.
struct HeaderRenewalArguments {
    SelectionPair pair;
    AXMixerStripBinding::Binding source;
    AXLogicProElements::Runtime logic;
    bool requireOriginalSelection = true;
    std::optional<bool> expectSameStripElement;
    std::optional<HeldMixerViewportGeometry> originalMixerGeometry;
    std::shared_ptr<ReadFocusScope> readFocusScope;
    std::optional<std::vector<AXMixerStripBinding::Binding>> receivers; // strips the walk may stop at
};
// The renewal run with `guard` bound as the thread's help-read guard; its answer unchanged.
AccessibilityChannel::SourceRenewalAnswer renewHeaderSourceUnderGuard(const HeaderRenewalArguments& arguments,
                                                                      std::shared_ptr<AXHelpers::HelpReadGuard> guard);

bool namesContainStripName(const std::vector<std::string>& names, std::string_view stripName);
bool namesContainGoalName(const std::vector<std::string>& names, const NameGoal& goal);
// True for no names.
bool allApprovedTargetsEqual(const std::vector<ProjectSessionAudit::ApprovedName>& names, std::string_view target);
bool allApprovedNamesEqual(const std::vector<ProjectSessionAudit::ApprovedName>& names, std::string_view name);
// Every goal's header has the first goal's window and document.
bool nameGoalsShareDocument(const std::vector<NameGoal>& goals);
// Every goal's header has the presentation's window and document; true for no goals.
bool nameGoalsInPresentation(const std::vector<NameGoal>& goals,
                             const SessionPopulationObservation::PresentationBinding& presentation);
bool sameTrackBinding(const AXTrackBinding::Binding& binding, const AXTrackBinding::Binding& captured);
bool nameGoalHasReference(const NameGoal& goal, std::string_view reference);

// ---- Receiver keeps ----

// For a policy that only keeps receivers, every kept bus's receiving Aux strips as the steady capture
// read them, ordered by bus then reference text; nothing at the first condition that fails.
std::optional<std::vector<ReceiverKeep>>
captureReceiverKeeps(const ProjectSessionAudit::IntentPolicy& policy, const SessionPopulationObservation::Capture& capture,
                     const std::vector<SessionPopulationObservation::Domain>& domains, bool allowUINavigation);
// The existing-receiver rows of the captured keeps, one per kept bus in ascending order; nothing when
// no keep is captured.
std::optional<std::vector<nlohmann::json>>
receiverKeepEvidence(const ProjectSessionAudit::IntentPolicy& policy, const SessionPopulationObservation::Capture& capture,
                     const std::vector<SessionPopulationObservation::Domain>& domains, bool allowUINavigation);

// ---- Track sort ----

// For a policy that only sorts the tracks, the sort task when the capture saw every track of the whole
// project once, steadily and fully restored, with the transport stopped, and issued exactly the
// references the expected order names; nothing otherwise.
std::optional<SortTask> captureSortTask(const ProjectSessionAudit::IntentPolicy& policy,
                                        const std::vector<ProjectSessionAudit::ApprovedName>& approvedNames,
                                        const SessionPopulationObservation::Capture& capture,
                                        const SessionPopulationObservation::Request& request);
// Every track's header binding has the presentation's window and document, and no exposure has ended.
bool tracksBelongToPresentation(const std::vector<TrackState>& tracks,
                                const SessionPopulationObservation::PresentationBinding& presentation);

} // namespace ApprovedSessionRepair

} // namespace corvane
