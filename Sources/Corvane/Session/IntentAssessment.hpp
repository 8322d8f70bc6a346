#pragma once

// The routing intent audit: an accepted repair policy judged against one population capture and the
// routing graph built from it. Each main output, send and input the policy asks for becomes a finding
// ("compliant", "violation", "needs_input", "unverified" or "outside_scope", with reasons), and roles
// nobody accepted become operator questions. Missing, stale, ambiguous or incomplete evidence is never
// a verdict: only a resolved target, a graph of the same epoch, complete coverage and an unambiguous
// observation can give "compliant" or "violation". Pure functions over values; nothing here reads
// Logic Pro, keeps state or takes a lock.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Session/IntentPolicy.hpp"
#include "Corvane/State/RoutingGraph.hpp"
#include "Corvane/State/SessionPopulationCapture.hpp"

namespace corvane::ProjectSessionAudit {

inline constexpr std::string_view kIntentAssessmentSchema = "corvane_intent_assessment.v1";

enum class IntentStatus { compliant, violation, needsInput, unverified, outsideScope };
enum class IntentBasis { observedStructure, approvedPolicy, preference };
enum class IntentAspect { sends, sidechain, monitoring };
// The severities of the session audit's findings ("info", "warn", "blocker").
enum class IntentSeverity { info, warn, blocker };

enum class IntentReason {
    cacheMovedDuringCapture,
    graphNotFromCapture,
    graphProjectMismatch,
    routingGraphInconsistent,
    noDocument,
    axOccluded,
    projectReferenceUnavailable,
    policyProjectMismatch,
    referencesUnavailable,
    targetSnapshotStale,
    targetNotInSnapshot,
    targetAmbiguousInSnapshot,
    graphEpochMismatch,
    mainOutputCoverageIncomplete,
    stripTrackAssociationIncomplete,
    trackNotInGraph,
    sourceNodeAmbiguous,
    sourceNodeNotTrack,
    outputUnclassified,
    outputEdgeAmbiguous,
    outputDestinationAmbiguous,
    expectedBusNotObserved,
    roleHasNoAcceptedMember,
    sendCoverageIncomplete,
    populationCoverageIncomplete,
    sendSlotAmbiguous,
    sendEndpointUnverified,
    sendScalarUnserializable,
};

std::string_view rawValue(IntentStatus status);
std::string_view rawValue(IntentBasis basis);
std::string_view rawValue(IntentAspect aspect);
std::string_view rawValue(IntentSeverity severity);
std::string_view rawValue(IntentReason reason);
// The case whose raw string is exactly the text; nothing for any other text.
std::optional<IntentStatus> intentStatusFromRaw(std::string_view raw);
std::optional<IntentBasis> intentBasisFromRaw(std::string_view raw);
std::optional<IntentAspect> intentAspectFromRaw(std::string_view raw);
std::optional<IntentReason> intentReasonFromRaw(std::string_view raw);

// What the assessment's gate decided: nothing when every precondition passed.
using IntentPrecondition = std::optional<std::pair<IntentStatus, IntentReason>>;

struct IntentEndpoint {
    std::optional<std::string> nodeId;
    std::optional<std::string> displayName;
    std::optional<std::int64_t> busNumber;
    RoutingOutputClassification output = RoutingOutputClassification::unclassified;
    std::optional<std::string> kind;                // expected physical endpoints: "physical" or "stereo_output"
    std::optional<std::vector<std::int64_t>> ports; // expected "physical" endpoints
    friend bool operator==(const IntentEndpoint&, const IntentEndpoint&) = default;
};

struct IntentCoverage {
    bool outputEdgeObserved = false;
    bool destinationBusObserved = false;
    std::optional<bool> expectedBusObserved; // only for a bus destination
    bool graphComplete = false;
    RoutingDomainCoverage mainOutput;
    RoutingDomainCoverage stripTrackAssociation;
    std::vector<IntentAspect> notVerified;
    friend bool operator==(const IntentCoverage&, const IntentCoverage&) = default;
};

struct IntentTargetEvidence {
    std::optional<std::string> handle;
    std::optional<std::string> role;
    std::optional<std::string> trackRef;
    std::optional<std::int64_t> trackIndex;
    friend bool operator==(const IntentTargetEvidence&, const IntentTargetEvidence&) = default;
};

struct IntentFinding {
    std::string id;
    std::string rule;
    IntentBasis basis = IntentBasis::approvedPolicy;
    IntentSeverity severity = IntentSeverity::info;
    IntentStatus status = IntentStatus::unverified;
    IntentTargetEvidence target;
    std::optional<IntentEndpoint> observed;
    IntentEndpoint expected;
    IntentCoverage coverage;
    std::vector<IntentReason> reasons;
    friend bool operator==(const IntentFinding&, const IntentFinding&) = default;
};

struct IntentSendFinding {
    std::string id;
    std::string rule;
    IntentBasis basis = IntentBasis::approvedPolicy;
    IntentSeverity severity = IntentSeverity::info;
    IntentStatus status = IntentStatus::unverified;
    IntentTargetEvidence target;
    std::optional<std::int64_t> physicalSlot;
    std::optional<std::int64_t> observedOrdinal;
    std::optional<RoutingEdge> observed;
    IntentSend expected;
    RoutingCoverage coverage;
    std::vector<IntentAspect> notVerified;
    std::vector<IntentReason> reasons;
    friend bool operator==(const IntentSendFinding&, const IntentSendFinding&) = default;
};

// Input reasons are words: an IntentReason's raw string or one of the input check's own two words.
inline constexpr std::string_view kCapturedInputAssociationUnverified = "captured_input_association_unverified";
inline constexpr std::string_view kCheckedInputUnavailable = "checked_input_unavailable";

struct IntentInputFinding {
    std::string id;
    std::string rule;
    IntentBasis basis = IntentBasis::approvedPolicy;
    IntentStatus status = IntentStatus::unverified;
    IntentTargetEvidence target;
    std::optional<nlohmann::json> observed;
    IntentInput expected;
    std::vector<std::string> reasons;
    friend bool operator==(const IntentInputFinding&, const IntentInputFinding&) = default;
};

struct IntentCandidate {
    std::string handle;
    std::string trackRef;
    friend bool operator==(const IntentCandidate&, const IntentCandidate&) = default;
};

struct IntentQuestion {
    std::string id;
    std::string role;
    std::string rule;
    IntentEndpoint expected;
    std::vector<IntentCandidate> candidates;
    friend bool operator==(const IntentQuestion&, const IntentQuestion&) = default;
};

struct IntentAssessment {
    std::string schema{kIntentAssessmentSchema};
    bool readOnly = true;
    std::string snapshotId;
    std::uint64_t projectEpoch = 0;
    std::uint64_t graphProjectEpoch = 0;
    std::vector<IntentFinding> findings;
    std::vector<IntentQuestion> questions;
    bool changeRequired = false;
    std::optional<std::vector<IntentSendFinding>> sendFindings;   // never an empty list
    std::optional<std::vector<IntentInputFinding>> inputFindings; // never an empty list
    friend bool operator==(const IntentAssessment&, const IntentAssessment&) = default;
};

// JSON forms: snake_case keys, absent optionals left out, enumerations by raw string; the embedded
// routing-graph records keep their own keys. Written through Core's canonical writer, keys come out
// sorted at every depth.
nlohmann::json toJSON(const IntentEndpoint& endpoint);
nlohmann::json toJSON(const IntentCoverage& coverage);
nlohmann::json toJSON(const IntentTargetEvidence& target);
nlohmann::json toJSON(const IntentFinding& finding);
nlohmann::json toJSON(const IntentSendFinding& finding);
nlohmann::json toJSON(const IntentInputFinding& finding);
nlohmann::json toJSON(const IntentCandidate& candidate);
nlohmann::json toJSON(const IntentQuestion& question);
nlohmann::json toJSON(const IntentAssessment& assessment);
nlohmann::json toJSON(const RoutingDomainCoverage& domain);

// The whole assessment; never fails.
IntentAssessment assessIntent(const IntentPolicy& policy, const SessionPopulationObservation::Capture& capture,
                              const RoutingGraph::Graph& graph);
// The eight checks that gate every finding, in order; the first that fails decides.
IntentPrecondition checkIntentPreconditions(const IntentPolicy& policy, const SessionPopulationObservation::Capture& capture,
                                            const RoutingGraph::Graph& graph);

// What the graph shows of one track's main output.
struct MainOutputObservation {
    std::optional<IntentEndpoint> endpoint; // observed
    IntentReason reason = IntentReason::trackNotInGraph; // unobserved: why
    bool edgeObserved = false;                           // unobserved: a main-output edge had been seen
    bool observed() const { return endpoint.has_value(); }
};

MainOutputObservation observeMainOutput(const std::string& trackRef, const RoutingGraph::Graph& graph);
IntentEndpoint expectedEndpoint(const IntentMainOutput& destination);
IntentFinding assessTargetMainOutput(const std::string& handle, const std::optional<std::string>& role,
                                     const std::string& trackRef, const IntentMainOutput& destination,
                                     const IntentPrecondition& precondition,
                                     const SessionPopulationObservation::Capture& capture, const RoutingGraph::Graph& graph);
IntentFinding makeTargetMainOutputFinding(IntentStatus status, const std::optional<MainOutputObservation>& observation,
                                          std::optional<std::int64_t> trackIndex, std::vector<IntentReason> reasons,
                                          const std::string& handle, const std::optional<std::string>& role,
                                          const std::string& trackRef, const IntentMainOutput& destination,
                                          const RoutingGraph::Graph& graph);
IntentFinding makeRoleMainOutputFinding(IntentStatus status, std::vector<IntentReason> reasons, const std::string& role,
                                        const IntentMainOutput& destination, const RoutingGraph::Graph& graph);

IntentSendFinding assessSend(const IntentSend& send, const std::string& trackRef, const IntentPrecondition& precondition,
                             const SessionPopulationObservation::Capture& capture, const RoutingGraph::Graph& graph);
// "ordinal.3" or "slot.3".
std::string sendSelectorSuffix(std::int64_t number, bool observedOrdinal);
bool isSlotSendEdge(const RoutingEdge& edge, const RoutingNode& source, const std::string& trackRef, std::int64_t slot,
                    bool anySlot);

IntentInputFinding assessInput(const std::string& handle, std::int64_t bus, const std::string& trackRef,
                               const IntentPrecondition& precondition,
                               const SessionPopulationObservation::Capture& capture);

// The capture's stable Mixer reference of the strip equals `mixerRef`; false when it gives none.
bool matchesStableMixerReference(std::size_t stripIndex, const std::string& mixerRef,
                                 const SessionPopulationObservation::Capture& capture);
// The first input finding, in list order, whose target carries this handle.
const IntentInputFinding* findInputFinding(const std::vector<IntentInputFinding>& findings, const std::string& handle);
nlohmann::json jsonStringValues(const std::vector<std::string>& texts);

// The one track index the issued references give `trackRef`, or the status and reason of none
// ("outside_scope", target_not_in_snapshot) or several ("unverified", target_ambiguous_in_snapshot).
std::expected<std::int64_t, std::pair<IntentStatus, IntentReason>>
trackIndexForReference(const std::string& trackRef, const std::map<std::int64_t, TargetReference>& byTrackIndex);

} // namespace corvane::ProjectSessionAudit
