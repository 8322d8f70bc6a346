// The raw strings and JSON forms of the intent assessment's records, and the small look-ups the
// evaluations and the planner share.

#include "Corvane/Session/IntentAssessment.hpp"

#include <algorithm>
#include <array>

#include "Corvane/Accessibility/Mixer/Routing/RoutingGraphVocabulary.hpp"

namespace corvane::ProjectSessionAudit {

namespace {

using Json = nlohmann::json;

// Serves both directions: writing a reason and reading it back. A new IntentReason needs a row
// here and a higher array size; with too few rows the spare ones would be filled with an empty
// name, and with too many the code does not compile.
constexpr std::array<std::pair<IntentReason, std::string_view>, 28> kIntentReasonNames{{
    {IntentReason::cacheMovedDuringCapture, "cache_moved_during_capture"},
    {IntentReason::graphNotFromCapture, "graph_not_from_capture"},
    {IntentReason::graphProjectMismatch, "graph_project_mismatch"},
    {IntentReason::routingGraphInconsistent, "routing_graph_inconsistent"},
    {IntentReason::noDocument, "no_document"},
    {IntentReason::axOccluded, "ax_occluded"},
    {IntentReason::projectReferenceUnavailable, "project_reference_unavailable"},
    {IntentReason::policyProjectMismatch, "policy_project_mismatch"},
    {IntentReason::referencesUnavailable, "references_unavailable"},
    {IntentReason::targetSnapshotStale, "target_snapshot_stale"},
    {IntentReason::targetNotInSnapshot, "target_not_in_snapshot"},
    {IntentReason::targetAmbiguousInSnapshot, "target_ambiguous_in_snapshot"},
    {IntentReason::graphEpochMismatch, "graph_epoch_mismatch"},
    {IntentReason::mainOutputCoverageIncomplete, "main_output_coverage_incomplete"},
    {IntentReason::stripTrackAssociationIncomplete, "strip_track_association_incomplete"},
    {IntentReason::trackNotInGraph, "track_not_in_graph"},
    {IntentReason::sourceNodeAmbiguous, "source_node_ambiguous"},
    {IntentReason::sourceNodeNotTrack, "source_node_not_track"},
    {IntentReason::outputUnclassified, "output_unclassified"},
    {IntentReason::outputEdgeAmbiguous, "output_edge_ambiguous"},
    {IntentReason::outputDestinationAmbiguous, "output_destination_ambiguous"},
    {IntentReason::expectedBusNotObserved, "expected_bus_not_observed"},
    {IntentReason::roleHasNoAcceptedMember, "role_has_no_accepted_member"},
    {IntentReason::sendCoverageIncomplete, "send_coverage_incomplete"},
    {IntentReason::populationCoverageIncomplete, "population_coverage_incomplete"},
    {IntentReason::sendSlotAmbiguous, "send_slot_ambiguous"},
    {IntentReason::sendEndpointUnverified, "send_endpoint_unverified"},
    {IntentReason::sendScalarUnserializable, "send_scalar_unserializable"},
}};

// These words are read back by intentStatusFromRaw, so changing one also changes which stored text
// is understood.
constexpr std::array<std::pair<IntentStatus, std::string_view>, 5> kIntentStatusNames{{
    {IntentStatus::compliant, "compliant"},
    {IntentStatus::violation, "violation"},
    {IntentStatus::needsInput, "needs_input"},
    {IntentStatus::unverified, "unverified"},
    {IntentStatus::outsideScope, "outside_scope"},
}};

constexpr std::array<std::pair<IntentBasis, std::string_view>, 3> kIntentBasisNames{{
    {IntentBasis::observedStructure, "observed_structure"},
    {IntentBasis::approvedPolicy, "approved_policy"},
    {IntentBasis::preference, "preference"},
}};

constexpr std::array<std::pair<IntentAspect, std::string_view>, 3> kIntentAspectNames{{
    {IntentAspect::sends, "sends"},
    {IntentAspect::sidechain, "sidechain"},
    {IntentAspect::monitoring, "monitoring"},
}};

// A linear search, which is enough for tables this small. A value without a row gets the name of
// the first row, so each table has to cover its whole enumeration for the output to be right.
template <class Enumeration, std::size_t N>
std::string_view intentNameOf(const std::array<std::pair<Enumeration, std::string_view>, N>& table, Enumeration value) {
    for (const auto& [entry, name] : table)
        if (entry == value) return name;
    return table.front().second;
}

// The match is exact and case-sensitive: "needs_input" gives needsInput, while "Needs_Input" or an
// empty text gives nullopt. The caller decides what an unknown word means.
template <class Enumeration, std::size_t N>
std::optional<Enumeration> intentValueOf(const std::array<std::pair<Enumeration, std::string_view>, N>& table,
                                         std::string_view raw) {
    for (const auto& [entry, name] : table)
        if (name == raw) return entry;
    return std::nullopt;
}

// Starting from Json::array() makes an empty list come out as [] rather than null.
Json intentAspectsJSON(const std::vector<IntentAspect>& aspects) {
    Json array = Json::array();
    for (auto aspect : aspects) array.push_back(std::string(rawValue(aspect)));
    return array;
}

// Keeps the order of the reasons, which carries meaning: the evaluations put coverage reasons
// before the reason of the observation itself.
Json intentReasonsJSON(const std::vector<IntentReason>& reasons) {
    Json array = Json::array();
    for (auto reason : reasons) array.push_back(std::string(rawValue(reason)));
    return array;
}

} // namespace

std::string_view rawValue(IntentStatus status) { return intentNameOf(kIntentStatusNames, status); }
std::string_view rawValue(IntentBasis basis) { return intentNameOf(kIntentBasisNames, basis); }
std::string_view rawValue(IntentAspect aspect) { return intentNameOf(kIntentAspectNames, aspect); }
std::string_view rawValue(IntentReason reason) { return intentNameOf(kIntentReasonNames, reason); }
std::string_view rawValue(IntentSeverity severity) {
    // There is no default case, so a compiler can warn when a new severity is not handled. The
    // return after the switch covers a value outside the three cases.
    switch (severity) {
        case IntentSeverity::info: return "info";
        case IntentSeverity::warn: return "warn";
        case IntentSeverity::blocker: return "blocker";
    }
    return "info";
}

// The four readers are the inverse of rawValue for the table-backed enumerations. IntentSeverity
// has no reader here.
std::optional<IntentStatus> intentStatusFromRaw(std::string_view raw) { return intentValueOf(kIntentStatusNames, raw); }
std::optional<IntentBasis> intentBasisFromRaw(std::string_view raw) { return intentValueOf(kIntentBasisNames, raw); }
std::optional<IntentAspect> intentAspectFromRaw(std::string_view raw) { return intentValueOf(kIntentAspectNames, raw); }
std::optional<IntentReason> intentReasonFromRaw(std::string_view raw) { return intentValueOf(kIntentReasonNames, raw); }

Json toJSON(const RoutingDomainCoverage& domain) {
    return Json{{"state", std::string(wireString(domain.state))}, {"reasons", domain.reasons}};
}

// Used for both expected and observed endpoints. Unset fields are left out instead of written as
// null: an expected bus 5 has "output" and "bus_number" but no "node_id", because a policy names a
// bus by number and not by graph node.
Json toJSON(const IntentEndpoint& endpoint) {
    Json value{{"output", std::string(wireString(endpoint.output))}};
    if (endpoint.nodeId) value["node_id"] = *endpoint.nodeId;
    if (endpoint.displayName) value["display_name"] = *endpoint.displayName;
    if (endpoint.busNumber) value["bus_number"] = *endpoint.busNumber;
    if (endpoint.kind) value["kind"] = *endpoint.kind;
    if (endpoint.ports) value["ports"] = *endpoint.ports;
    return value;
}

Json toJSON(const IntentCoverage& coverage) {
    Json value{{"output_edge_observed", coverage.outputEdgeObserved},
               {"destination_bus_observed", coverage.destinationBusObserved},
               {"graph_complete", coverage.graphComplete},
               {"main_output", toJSON(coverage.mainOutput)},
               {"strip_track_association", toJSON(coverage.stripTrackAssociation)},
               {"not_verified", intentAspectsJSON(coverage.notVerified)}};
    // Left out when the destination is not a bus, so a missing key means the question did not
    // apply, while false means the bus was looked for and not found.
    if (coverage.expectedBusObserved) value["expected_bus_observed"] = *coverage.expectedBusObserved;
    return value;
}

Json toJSON(const IntentTargetEvidence& target) {
    // Json::object() is needed because a default Json is null, and a target with no field set
    // would then be written as null instead of {}.
    Json value = Json::object();
    if (target.handle) value["handle"] = *target.handle;
    // A finding about an unassigned role sets just this field, so its target is written without a
    // handle or track reference.
    if (target.role) value["role"] = *target.role;
    if (target.trackRef) value["track_ref"] = *target.trackRef;
    if (target.trackIndex) value["track_index"] = *target.trackIndex;
    return value;
}

Json toJSON(const IntentFinding& finding) {
    Json value{{"id", finding.id},
               {"rule", finding.rule},
               {"basis", std::string(rawValue(finding.basis))},
               {"severity", std::string(rawValue(finding.severity))},
               {"status", std::string(rawValue(finding.status))},
               {"target", toJSON(finding.target)},
               {"expected", toJSON(finding.expected)},
               {"coverage", toJSON(finding.coverage)},
               {"reasons", intentReasonsJSON(finding.reasons)}};
    // Present only when an endpoint could be read. An unverified finding may still have it, for
    // example when the edge was clear but the coverage was incomplete.
    if (finding.observed) value["observed"] = toJSON(*finding.observed);
    return value;
}

// Differs from the main output form in that the expected value writes its own JSON, the coverage
// and observation use the routing graph's forms, and the aspects not verified stand at the top
// level instead of inside the coverage.
Json toJSON(const IntentSendFinding& finding) {
    Json value{{"id", finding.id},
               {"rule", finding.rule},
               {"basis", std::string(rawValue(finding.basis))},
               {"severity", std::string(rawValue(finding.severity))},
               {"status", std::string(rawValue(finding.status))},
               {"target", toJSON(finding.target)},
               {"expected", finding.expected.jsonValue()},
               {"coverage", RoutingGraph::toJSON(finding.coverage)},
               {"reasons", intentReasonsJSON(finding.reasons)},
               {"not_verified", intentAspectsJSON(finding.notVerified)}};
    if (finding.observed) value["observed"] = RoutingGraph::toJSON(*finding.observed);
    // The physical slot and the observed ordinal are written independently, so a reader must
    // accept either one without the other.
    if (finding.physicalSlot) value["physical_slot"] = *finding.physicalSlot;
    if (finding.observedOrdinal) value["observed_ordinal"] = *finding.observedOrdinal;
    return value;
}

// This form has no severity and no coverage. Its reasons are already strings, because an input
// finding can carry words that are not part of IntentReason.
Json toJSON(const IntentInputFinding& finding) {
    Json value{{"id", finding.id},
               {"rule", finding.rule},
               {"basis", std::string(rawValue(finding.basis))},
               {"status", std::string(rawValue(finding.status))},
               {"target", toJSON(finding.target)},
               {"expected", finding.expected.jsonValue()},
               {"reasons", finding.reasons}};
    // Already a JSON value, built by assessInput, so it is copied as it stands.
    if (finding.observed) value["observed"] = *finding.observed;
    return value;
}

Json toJSON(const IntentCandidate& candidate) {
    return Json{{"handle", candidate.handle}, {"track_ref", candidate.trackRef}};
}

Json toJSON(const IntentQuestion& question) {
    // A role with no resolvable member still yields an array here, an empty one.
    Json candidates = Json::array();
    for (const auto& candidate : question.candidates) candidates.push_back(toJSON(candidate));
    return Json{{"id", question.id},
                {"role", question.role},
                {"rule", question.rule},
                {"expected", toJSON(question.expected)},
                {"candidates", std::move(candidates)}};
}

// The findings and questions keys are written even when empty, so a reader can rely on both. The
// send and input keys are different: they appear only when there is something in them.
Json toJSON(const IntentAssessment& assessment) {
    Json findings = Json::array();
    for (const auto& finding : assessment.findings) findings.push_back(toJSON(finding));
    Json questions = Json::array();
    for (const auto& question : assessment.questions) questions.push_back(toJSON(question));
    Json value{{"schema", assessment.schema},
               {"read_only", assessment.readOnly},
               {"snapshot_id", assessment.snapshotId},
               {"project_epoch", assessment.projectEpoch},
               {"graph_project_epoch", assessment.graphProjectEpoch},
               {"findings", std::move(findings)},
               {"questions", std::move(questions)},
               {"change_required", assessment.changeRequired}};
    // An empty list is never written: the key is left out instead.
    if (assessment.sendFindings && !assessment.sendFindings->empty()) {
        // The test above covers an assessment filled elsewhere with an empty list; assessIntent
        // itself leaves the optional unset in that case.
        Json sends = Json::array();
        for (const auto& finding : *assessment.sendFindings) sends.push_back(toJSON(finding));
        value["send_findings"] = std::move(sends);
    }
    if (assessment.inputFindings && !assessment.inputFindings->empty()) {
        Json inputs = Json::array();
        for (const auto& finding : *assessment.inputFindings) inputs.push_back(toJSON(finding));
        value["input_findings"] = std::move(inputs);
    }
    return value;
}

// False both when the capture has no stable reference for the strip and when it has a different
// one, so a caller cannot tell the two apart from this result.
bool matchesStableMixerReference(std::size_t stripIndex, const std::string& mixerRef,
                                 const SessionPopulationObservation::Capture& capture) {
    auto reference = capture.stableMixerReference(stripIndex);
    return reference && auditTextEqual(reference->rawValue, mixerRef);
}

// Returns the first match as a pointer into the given vector, so it must not be kept once that
// vector changes or ends. Findings without a handle are passed over, and nullptr means none
// matched.
const IntentInputFinding* findInputFinding(const std::vector<IntentInputFinding>& findings, const std::string& handle) {
    for (const auto& finding : findings)
        if (finding.target.handle && auditTextEqual(*finding.target.handle, handle)) return &finding;
    return nullptr;
}

Json jsonStringValues(const std::vector<std::string>& texts) {
    Json array = Json::array();
    for (const auto& text : texts) array.push_back(text);
    return array;
}

// Turns a policy's track reference into the index it has in this capture. Shared by the target,
// role and input evaluations, so they agree on what a missing or doubled reference means.
std::expected<std::int64_t, std::pair<IntentStatus, IntentReason>>
trackIndexForReference(const std::string& trackRef, const std::map<std::int64_t, TargetReference>& byTrackIndex) {
    std::optional<std::int64_t> found;
    std::size_t matches = 0;
    // The whole map is walked instead of stopping at the first hit, because a second hit changes
    // the answer. With 1:A, 2:B, 3:A, looking up B gives 2, A fails as ambiguous after two
    // matches, and C fails as not in the snapshot.
    for (const auto& [index, reference] : byTrackIndex) {
        if (!auditTextEqual(reference.rawValue, trackRef)) continue;
        ++matches;
        if (!found) found = index;
    }
    // Absence is outsideScope, as the target is simply not part of this capture; a doubled
    // reference is unverified, as the target is there but cannot be singled out.
    if (matches == 0) return std::unexpected(std::pair{IntentStatus::outsideScope, IntentReason::targetNotInSnapshot});
    if (matches > 1) return std::unexpected(std::pair{IntentStatus::unverified, IntentReason::targetAmbiguousInSnapshot});
    // Exactly one match remains at this point, so found holds a value.
    return *found;
}

} // namespace corvane::ProjectSessionAudit
