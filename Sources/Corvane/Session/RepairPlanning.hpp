#pragma once

// The canonical repair plan: an approved repair policy, the approved renames and the planning options
// judged against one retained population capture, turned into ordered, dependency-linked steps with
// what blocks each, the tasks that need no change, the operator questions and the plan-level reasons.
// Planning never touches Logic Pro and never throws for a routing doubt: every obstacle is a reason on
// the step it blocks and in the plan's "reasons", and a plan is executable only when no reason at all
// was recorded. The approved repair's own goal planners and receiver reader live above this area and
// are handed in as functions; where one is not bound it answers nothing, which the planner turns into
// its reasons and fallback steps.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Session/IntentAssessment.hpp"
#include "Corvane/Session/PlanningOptions.hpp"
#include "Corvane/State/SessionPopulationCapture.hpp"
#include "Corvane/State/StateCache.hpp" // CanonicalRepairPlan

namespace corvane::ProjectSessionAudit {

using ReasonSet = std::set<std::string>;

// Planning could not produce a document (a record the shared writer refuses, a name whose target the
// policy does not declare).
struct RepairPlanError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---- Naming targets ----

inline constexpr std::string_view kMixerNameAssociationUnverified = "mixer_name_association_unverified";
inline constexpr std::string_view kMixerNameCoupledFootprintUnavailable = "mixer_name_coupled_footprint_unavailable";
inline constexpr std::string_view kNamingTargetAliasConflict = "naming_target_alias_conflict";

// What the verified rename is asked whether it could carry out a rename against the capture.
struct NamingRenameProbe {
    TargetReference projectRef;
    TargetReference trackRef;
    std::string currentName;
    std::string approvedName;
};
using UniqueCapturedTrackForName =
    std::function<bool(const NamingRenameProbe&, const SessionPopulationObservation::Capture&)>;

struct NamingAssessment {
    IntentPolicy policy;                       // targets settled, everything else unchanged
    std::map<std::string, std::string> reasons; // by target handle
};

// Settles every target given by a Mixer-strip reference to the one track the capture proves it
// belongs to; never fails. Without a rename check bound, a proven track keeps the footprint reason.
NamingAssessment assessNamingTargets(const IntentPolicy& policy, const std::vector<ApprovedName>& names,
                                     const SessionPopulationObservation::Capture& capture,
                                     const std::vector<SessionPopulationObservation::Domain>& domains,
                                     const UniqueCapturedTrackForName& uniqueCapturedTrackForName);

// ---- Naming evidence and value conversions ----

// [{"target_ref", "observed_name", "source"}] when the capture proves the track's one Mixer strip, else
// null.
nlohmann::json associatedStripNames(const TargetReference& trackRef, const IntentPolicy& policy,
                                    const SessionPopulationObservation::Capture& capture,
                                    const std::vector<SessionPopulationObservation::Domain>& domains,
                                    bool captureUnchanged);
nlohmann::json coupledNames(const std::vector<TargetReference>& references, const std::string& name);

// Each record as the shared writer writes it, read back as a value tree; throws RepairPlanError when
// the writer refuses it.
nlohmann::json jsonValue(const SendEdge& send);
nlohmann::json jsonValue(const RoutingEdge& edge);
nlohmann::json jsonValue(const IntentEndpoint& endpoint);
nlohmann::json jsonValue(const IntentSend& send);
nlohmann::json jsonValue(const std::vector<IntentQuestion>& questions);
std::vector<nlohmann::json> jsonValue(const std::vector<IntentFinding>& findings);
std::vector<nlohmann::json> jsonValue(const std::vector<IntentSendFinding>& findings);
std::vector<nlohmann::json> jsonValue(const std::vector<IntentInputFinding>& findings);

const IntentTarget* targetForHandle(const IntentPolicy& policy, const std::string& handle);
void removeStepsOfKind(std::vector<nlohmann::json>& steps, std::string_view kind);
std::vector<const TrackState*> capturedTracksWithIndex(const SessionPopulationObservation::Capture& capture,
                                                       std::int64_t index);
bool hasDomain(const std::vector<SessionPopulationObservation::Domain>& domains,
               SessionPopulationObservation::Domain domain);
nlohmann::json sortedReasons(const ReasonSet& reasons);

// ---- Working state of one planning run ----

struct RepairPlanWork {
    ReasonSet planReasons;
    std::map<std::int64_t, nlohmann::json> receiverQuestions;
    std::map<std::int64_t, ReasonSet> receiverBlocks;
    std::map<std::int64_t, std::string> createdReceivers; // bus -> its "create_aux" step id
    std::vector<nlohmann::json> createSteps;
    std::vector<nlohmann::json> newObjects;
};

// ---- Receivers and the bus namespace ----

enum class ReceiverObservation { present, none, unverified };
using ReceiverObservations = std::optional<std::vector<nlohmann::json>>;

ReceiverObservation classifyBusReceiver(std::int64_t bus, const RoutingGraph::Graph& graph);
ReceiverObservation observeReceiver(std::int64_t bus, const ReceiverObservations& existing, bool evidenceUsable,
                                    const RoutingGraph::Graph& graph);
void receiverQuestion(std::int64_t bus, bool noReceiver, RepairPlanWork& work);
void planCreateAux(std::int64_t bus, RepairPlanWork& work);
// The policy's receivers in ascending bus order, each against what is observed of it.
void planPolicyReceivers(const IntentPolicy& policy, const ReceiverObservations& existing, bool evidenceUsable,
                         const RoutingGraph::Graph& graph, const PlanningOptions& options, RepairPlanWork& work);

struct ReceiverDependency {
    ReasonSet blocked;
    std::vector<std::string> dependencies;
};
ReceiverDependency receiverDependency(std::int64_t bus, const IntentPolicy& policy, const ReceiverObservations& existing,
                                      bool evidenceUsable, const RoutingGraph::Graph& graph, RepairPlanWork& work);
nlohmann::json existingReceiverObservation(std::int64_t bus, const ReceiverObservations& existing, bool evidenceUsable,
                                           const RoutingGraph::Graph& graph, bool captureUnchanged,
                                           const SessionPopulationObservation::Request& request,
                                           const SessionPopulationObservation::Capture& capture);

bool edgesHaveGraphProvenance(const std::vector<const RoutingEdge*>& edges, const RoutingGraph::Graph& graph);
std::map<std::string, std::vector<const RoutingNode*>> groupNodesByID(const RoutingGraph::Graph& graph);
std::map<std::string, std::vector<const RoutingEdge*>> groupEdgesBySource(const RoutingGraph::Graph& graph);

// ---- Protected paths and routing-prefix replay ----

struct ProtectedPathRead {
    TargetReference targetRef;
    std::string sinkNodeID;
    RoutingPathState baseline = RoutingPathState::unverified;
    RoutingPathState final = RoutingPathState::unverified;
    std::vector<nlohmann::json> prefixes; // {"step_id", "state"} per replayed step
    bool lost = false;

    // {"kind": "sink_path", "target_ref", "sink_node_id", "baseline", "prefixes", "final", "status"}.
    nlohmann::json jsonValue() const;
};

// The graph as it would be after the steps replayed so far, and the protected paths read along it.
struct RoutingReplay {
    RoutingGraph::Graph running;
    bool valid = true; // cleared for good by the first step without a proposed graph
    std::vector<ProtectedPathRead> reads;
};

RoutingPathState protectedPathState(const TargetReference& trackRef, const std::string& sinkNodeID,
                                    const RoutingGraph::Graph& graph, bool evidence,
                                    const SessionPopulationObservation::Capture& capture);
std::optional<ProtectedPathRead> readProtectedPath(const IntentProtectedPath& path, const IntentPolicy& policy,
                                                   bool evidence, const SessionPopulationObservation::Capture& capture,
                                                   const RoutingGraph::Graph& graph, ReasonSet& planReasons);
// Replays one step: its own reasons (a new or undecidable loop), with every protected path re-read.
ReasonSet checkRoutingPrefix(const std::string& stepID, const std::optional<RoutingGraph::Graph>& proposed,
                             RoutingReplay& replay, ReasonSet& planReasons, bool evidence,
                             const SessionPopulationObservation::Capture& capture);

// ---- Proposed routing of output and send steps ----

struct RoutingProposal {
    nlohmann::json proposal; // the routing difference, or the unverified record
    ReasonSet reasons;
    std::optional<RoutingGraph::Graph> proposedGraph;
};

nlohmann::json proposedRoutingDiff(const RoutingGraphChanges& changes);
RoutingProposal unverifiedProposal(const std::optional<std::string>& reason, ReasonSet reasons);
RoutingProposal proposeMainOutput(const IntentFinding& finding, const RoutingGraph::Graph& running, ReasonSet reasons);
RoutingProposal proposeSend(const IntentSendFinding& finding, const RoutingGraph::Graph& running, ReasonSet reasons,
                            bool allowReplaceSend);

// ---- The approved repair's goal planners, handed in ----

struct CapturedInputTask {
    std::optional<std::int64_t> before; // the bus the input shows now, when it is a bus
    std::int64_t desired = 0;
    std::string handle;
};

// One record of the approved repair's planners and receiver reader; an unbound member answers nothing.
struct RepairGoalPlanners {
    using StepPlanner = std::function<std::optional<nlohmann::json>(
        const IntentPolicy&, const std::vector<ApprovedName>&, const SessionPopulationObservation::Capture&,
        const SessionPopulationObservation::Request&)>;
    StepPlanner planOutputStep;
    StepPlanner planSendStep;
    StepPlanner planInputAssignmentStep;
    std::function<std::optional<CapturedInputTask>(const IntentPolicy&, const std::vector<ApprovedName>&,
                                                   const SessionPopulationObservation::Capture&,
                                                   const SessionPopulationObservation::Request&)>
        captureInputTask;
    std::function<std::optional<std::string>(const IntentPolicy&, const std::vector<ApprovedName>&,
                                             const SessionPopulationObservation::Capture&,
                                             const SessionPopulationObservation::Request&)>
        unchangedSendGoalID;
    // Whether the approved repair can capture its goals from this population.
    std::function<bool(const IntentPolicy&, const nlohmann::json& approvedPolicy, const std::vector<ApprovedName>&,
                       const SessionPopulationObservation::Capture&, const SessionPopulationObservation::Request&)>
        captureGoalsFromPopulation;
    std::function<ReceiverObservations(const IntentPolicy&, const SessionPopulationObservation::Capture&,
                                       const std::vector<SessionPopulationObservation::Domain>&,
                                       bool allowUINavigation)>
        existingReceiverObservations;
};

// Everything planning consults beyond its arguments.
struct RepairPlanningEnvironment {
    RepairGoalPlanners goals;
    UniqueCapturedTrackForName uniqueCapturedTrackForName;
    std::function<bool()> mutationSagaEnabled;                                   // unbound: the feature flag
    std::function<bool(std::string_view tool, std::string_view command)> operationRegistered; // unbound: the registry
    std::function<std::string()> makeUUID;                                       // unbound: a random UUID
};

// The plan, sealed with its digest and a fresh identifier; throws RepairPlanError when it cannot be
// written. Without a graph the capture's own routing graph is used.
CanonicalRepairPlan buildCanonicalRepairPlan(const IntentPolicy& policy, const nlohmann::json& approvedPolicy,
                                             const std::vector<ApprovedName>& names,
                                             const SessionPopulationObservation::Capture& capture,
                                             const SessionPopulationObservation::Request& request, bool snapshotCurrent,
                                             const PlanningOptions& options,
                                             const std::optional<RoutingGraph::Graph>& graph,
                                             const RepairPlanningEnvironment& environment);

} // namespace corvane::ProjectSessionAudit
