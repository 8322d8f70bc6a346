// One target's main output judged against the capture and its routing graph, and the observation of
// a track's main output in the graph that decides what the graph can prove. A physical or Stereo
// Output requirement is never judged: an observed physical output carries no port pair.

#include <algorithm>

#include "Corvane/Session/IntentAssessment.hpp"

namespace corvane::ProjectSessionAudit {

namespace {

// Copied into the coverage of each main output finding, a compliant one included, so that
// compliance is not taken to cover these aspects.
const std::vector<IntentAspect> kMainOutputNotVerified{IntentAspect::sends, IntentAspect::sidechain,
                                                       IntentAspect::monitoring};

// Edges name their nodes by id, so an edge can be attributed to a node only when this count is 1.
std::size_t mainOutputNodesWithId(const RoutingGraph::Graph& graph, const std::string& id) {
    return static_cast<std::size_t>(
        std::count_if(graph.nodes.begin(), graph.nodes.end(), [&](const RoutingNode& node) { return node.id == id; }));
}

// The edgeObserved flag separates "no edge seen" from "an edge was seen but could not be
// interpreted", and ends up in the finding's coverage.
MainOutputObservation mainOutputUnobserved(IntentReason reason, bool edgeObserved) {
    MainOutputObservation observation;
    observation.reason = reason;
    observation.edgeObserved = edgeObserved;
    return observation;
}

// The edge flag is not set here, because mainOutputCoverage derives it from the endpoint when
// there is one.
MainOutputObservation mainOutputObserved(IntentEndpoint endpoint) {
    MainOutputObservation observation;
    observation.endpoint = std::move(endpoint);
    return observation;
}

// Only a bus destination has an expected bus to look for.
std::optional<bool> expectedBusObservedIn(const IntentMainOutput& destination, const RoutingGraph::Graph& graph) {
    // An empty result, unlike false, says that the destination has no bus to look for.
    if (destination.kind != IntentMainOutput::Kind::bus) return std::nullopt;
    return std::any_of(graph.nodes.begin(), graph.nodes.end(),
                       [&](const RoutingNode& node) { return isBusNode(node, destination.bus); });
}

IntentCoverage mainOutputCoverage(const std::optional<MainOutputObservation>& observation,
                                  const IntentMainOutput& destination, const RoutingGraph::Graph& graph) {
    IntentCoverage coverage;
    // A successful observation counts as an edge only for a bus. A track with no output is
    // observed too, yet both flags stay unset by this branch because there is no edge or
    // destination node.
    if (observation && observation->observed()) {
        coverage.outputEdgeObserved = observation->endpoint->output == RoutingOutputClassification::bus;
        coverage.destinationBusObserved = observation->endpoint->busNumber.has_value();
    } else if (observation) {
        coverage.outputEdgeObserved = observation->edgeObserved;
    }
    // Looked up in the graph independently of the observation, so it is filled in even when the
    // track itself could not be read.
    coverage.expectedBusObserved = expectedBusObservedIn(destination, graph);
    coverage.graphComplete = graph.complete;
    coverage.mainOutput = graph.coverage.mainOutput;
    coverage.stripTrackAssociation = graph.coverage.stripTrackAssociation;
    coverage.notVerified = kMainOutputNotVerified;
    return coverage;
}

} // namespace

// Expresses the policy's destination in the shape used for observations, so both sides of a
// finding can be compared. The node id and display name stay empty, as the policy does not supply
// them.
IntentEndpoint expectedEndpoint(const IntentMainOutput& destination) {
    IntentEndpoint endpoint;
    switch (destination.kind) {
        case IntentMainOutput::Kind::bus:
            endpoint.busNumber = destination.bus;
            endpoint.output = RoutingOutputClassification::bus;
            break;
        case IntentMainOutput::Kind::physical:
            endpoint.output = RoutingOutputClassification::physicalOutput;
            endpoint.kind = "physical";
            // Only this kind carries a port pair; a stereo output requirement is told apart by its
            // kind text and leaves the ports unset.
            endpoint.ports = std::vector<std::int64_t>{destination.left, destination.right};
            break;
        case IntentMainOutput::Kind::stereoOutput:
            endpoint.output = RoutingOutputClassification::physicalOutput;
            endpoint.kind = "stereo_output";
            break;
        case IntentMainOutput::Kind::noOutput: endpoint.output = RoutingOutputClassification::noOutput; break;
    }
    return endpoint;
}

// Follows the track to its node, along its main output edge and on to the bus node, and gives up
// with a reason as soon as a step is missing or not unique. It judges nothing against the policy;
// the caller does that.
MainOutputObservation observeMainOutput(const std::string& trackRef, const RoutingGraph::Graph& graph) {
    std::vector<const RoutingNode*> sources;
    for (const auto& node : graph.nodes)
        if (node.targetRef && auditTextEqual(node.targetRef->rawValue, trackRef)) sources.push_back(&node);
    if (sources.empty()) return mainOutputUnobserved(IntentReason::trackNotInGraph, false);
    // Two nodes carrying the same track reference leave no way to say which one's output belongs
    // to the track.
    if (sources.size() > 1) return mainOutputUnobserved(IntentReason::sourceNodeAmbiguous, false);
    const RoutingNode& source = *sources.front();
    if (source.kind != RoutingNodeKind::track) return mainOutputUnobserved(IntentReason::sourceNodeNotTrack, false);
    // Tested before the edges are read, because the classification decides how many edges are
    // expected: one for a bus, none for the others.
    if (!source.outputClassification || *source.outputClassification == RoutingOutputClassification::unclassified)
        return mainOutputUnobserved(IntentReason::outputUnclassified, false);
    // The check above proved the reference unique, not the id. If another node shared this id, the
    // edges collected below could belong to either of them.
    if (mainOutputNodesWithId(graph, source.id) != 1) return mainOutputUnobserved(IntentReason::sourceNodeAmbiguous, false);

    std::vector<const RoutingEdge*> edges;
    for (const auto& edge : graph.edges)
        if (edge.kind == RoutingEdgeKind::mainOutput && edge.source == source.id) edges.push_back(&edge);

    const auto classification = *source.outputClassification;
    // For outputs other than a bus the classification is the whole observation, so the endpoint
    // has no node, name or number.
    if (classification != RoutingOutputClassification::bus) {
        // A physical output or no output has no edge to a node; one that has is contradictory.
        if (!edges.empty()) return mainOutputUnobserved(IntentReason::outputEdgeAmbiguous, true);
        IntentEndpoint endpoint;
        endpoint.output = classification;
        return mainOutputObserved(std::move(endpoint));
    }
    // A bus output without an edge names no destination. The flag is false here and true in the
    // next check, where edges exist but are too many to choose from.
    if (edges.empty()) return mainOutputUnobserved(IntentReason::outputEdgeAmbiguous, false);
    if (edges.size() > 1) return mainOutputUnobserved(IntentReason::outputEdgeAmbiguous, true);
    std::vector<const RoutingNode*> destinations;
    for (const auto& node : graph.nodes)
        if (node.id == edges.front()->destination) destinations.push_back(&node);
    if (destinations.empty()) return mainOutputUnobserved(IntentReason::outputEdgeAmbiguous, true);
    // Finding no destination node makes the edge itself unusable; finding several leaves the edge
    // valid but its end uncertain, hence the different reason.
    if (destinations.size() > 1) return mainOutputUnobserved(IntentReason::outputDestinationAmbiguous, true);
    const RoutingNode& bus = *destinations.front();
    // The kind, the presence of a number and the range 1 to kMaxPolicyBus are required together,
    // since the number is what gets compared with the policy. The presence test has to precede the
    // two range tests, which read the value.
    if (bus.kind != RoutingNodeKind::bus || !bus.busNumber || *bus.busNumber < 1 || *bus.busNumber > kMaxPolicyBus)
        return mainOutputUnobserved(IntentReason::outputEdgeAmbiguous, true);
    // The count includes the bus itself, so 1 means unique. If two nodes both carried number 5, a
    // policy asking for bus 5 could not say which one it means.
    const auto sameNumber = std::count_if(graph.nodes.begin(), graph.nodes.end(), [&](const RoutingNode& node) {
        return node.busNumber && *node.busNumber == *bus.busNumber;
    });
    if (sameNumber != 1) return mainOutputUnobserved(IntentReason::outputDestinationAmbiguous, true);
    IntentEndpoint endpoint;
    endpoint.nodeId = bus.id;
    endpoint.displayName = bus.displayName;
    endpoint.busNumber = *bus.busNumber;
    endpoint.output = RoutingOutputClassification::bus;
    return mainOutputObserved(std::move(endpoint));
}

// The track index is passed separately from the reference, because it is known only once the
// reference has been resolved; earlier failures leave it empty.
IntentFinding makeTargetMainOutputFinding(IntentStatus status, const std::optional<MainOutputObservation>& observation,
                                          std::optional<std::int64_t> trackIndex, std::vector<IntentReason> reasons,
                                          const std::string& handle, const std::optional<std::string>& role,
                                          const std::string& trackRef, const IntentMainOutput& destination,
                                          const RoutingGraph::Graph& graph) {
    IntentFinding finding;
    finding.id = "main_output.target." + handle;
    finding.rule = "main_output_assignment";
    finding.basis = IntentBasis::approvedPolicy;
    // Only a violation is raised to warn; needing input or lacking evidence stays at info.
    finding.severity = status == IntentStatus::violation ? IntentSeverity::warn : IntentSeverity::info;
    finding.status = status;
    finding.target.handle = handle;
    finding.target.role = role;
    finding.target.trackRef = trackRef;
    finding.target.trackIndex = trackIndex;
    // An observation that failed contributes to the coverage and reasons but leaves the observed
    // field empty.
    if (observation && observation->observed()) finding.observed = observation->endpoint;
    finding.expected = expectedEndpoint(destination);
    finding.coverage = mainOutputCoverage(observation, destination, graph);
    finding.reasons = std::move(reasons);
    return finding;
}

// There is no single track behind this finding, so it has no handle, reference, index or
// observation. The coverage still reports whether the expected bus exists and how complete the
// graph is.
IntentFinding makeRoleMainOutputFinding(IntentStatus status, std::vector<IntentReason> reasons, const std::string& role,
                                        const IntentMainOutput& destination, const RoutingGraph::Graph& graph) {
    IntentFinding finding;
    finding.id = "main_output.role." + role;
    finding.rule = "main_output_assignment";
    finding.basis = IntentBasis::approvedPolicy;
    finding.severity = IntentSeverity::info;
    finding.status = status;
    finding.target.role = role;
    finding.expected = expectedEndpoint(destination);
    finding.coverage = mainOutputCoverage(std::nullopt, destination, graph);
    finding.reasons = std::move(reasons);
    return finding;
}

IntentFinding assessTargetMainOutput(const std::string& handle, const std::optional<std::string>& role,
                                     const std::string& trackRef, const IntentMainOutput& destination,
                                     const IntentPrecondition& precondition,
                                     const SessionPopulationObservation::Capture& capture, const RoutingGraph::Graph& graph) {
    // Binds the arguments that stay the same, so each return below shows just the status, the
    // evidence and the reasons.
    auto finding = [&](IntentStatus status, const std::optional<MainOutputObservation>& observation,
                       std::optional<std::int64_t> trackIndex, std::vector<IntentReason> reasons) {
        return makeTargetMainOutputFinding(status, observation, trackIndex, std::move(reasons), handle, role, trackRef,
                                           destination, graph);
    };
    // The checks up to the epoch comparison match those for an unassigned role, so a target and a
    // role blocked by the same obstacle report the same reason.
    if (precondition) return finding(precondition->first, std::nullopt, std::nullopt, {precondition->second});
    if (!capture.referencesEnabled)
        return finding(IntentStatus::unverified, std::nullopt, std::nullopt, {IntentReason::referencesUnavailable});
    if (!capture.issued)
        return finding(IntentStatus::unverified, std::nullopt, std::nullopt, {IntentReason::targetSnapshotStale});
    auto resolved = trackIndexForReference(trackRef, capture.issued->byTrackIndex);
    if (!resolved) return finding(resolved.error().first, std::nullopt, std::nullopt, {resolved.error().second});
    const std::int64_t trackIndex = *resolved;
    // The index came from the capture and the output will come from the graph, so both must
    // describe the same project epoch. The index is already known and is kept in the finding.
    if (!capture.targetSnapshot || capture.targetSnapshot->projectEpoch != graph.projectEpoch)
        return finding(IntentStatus::unverified, std::nullopt, trackIndex, {IntentReason::graphEpochMismatch});

    // Read before the coverage is examined, so that a finding held back by incomplete coverage can
    // still show what was seen.
    const MainOutputObservation observation = observeMainOutput(trackRef, graph);
    std::vector<IntentReason> coverageReasons;
    // Anything short of complete blocks a verdict on a target, while an unassigned role is held
    // back only by an unstable domain.
    if (graph.coverage.mainOutput.state != RoutingCoverageState::complete)
        coverageReasons.push_back(IntentReason::mainOutputCoverageIncomplete);
    if (graph.coverage.stripTrackAssociation.state != RoutingCoverageState::complete)
        coverageReasons.push_back(IntentReason::stripTrackAssociationIncomplete);
    if (!coverageReasons.empty()) {
        // Both kinds of obstacle are reported. With incomplete main output coverage and a track
        // absent from the graph, the reasons are mainOutputCoverageIncomplete followed by
        // trackNotInGraph.
        if (!observation.observed()) coverageReasons.push_back(observation.reason);
        return finding(IntentStatus::unverified, observation, trackIndex, std::move(coverageReasons));
    }
    if (!observation.observed()) return finding(IntentStatus::unverified, observation, trackIndex, {observation.reason});

    // The endpoint may be dereferenced here because the return above handled the unobserved case.
    const IntentEndpoint& seen = *observation.endpoint;
    switch (destination.kind) {
        case IntentMainOutput::Kind::bus: {
            if (seen.output == RoutingOutputClassification::bus && seen.busNumber == destination.bus)
                return finding(IntentStatus::compliant, observation, trackIndex, {});
            // The verdict is a violation either way; this only picks the reason. If bus 7 is
            // expected and bus 3 is seen, the reasons are empty when a node for bus 7 exists, and
            // expectedBusNotObserved when none does.
            const bool busExists = expectedBusObservedIn(destination, graph).value_or(false);
            return finding(IntentStatus::violation, observation, trackIndex,
                           busExists ? std::vector<IntentReason>{} : std::vector{IntentReason::expectedBusNotObserved});
        }
        case IntentMainOutput::Kind::noOutput:
            // An observed bus or physical output is a violation here, and no reason is added
            // because the observed endpoint already shows the difference.
            return finding(seen.output == RoutingOutputClassification::noOutput ? IntentStatus::compliant
                                                                                : IntentStatus::violation,
                           observation, trackIndex, {});
        case IntentMainOutput::Kind::physical:
        case IntentMainOutput::Kind::stereoOutput: break;
    }
    // Reached for physical and stereo output requirements, even when the track was observed on a
    // physical output. The observation is still attached, so the operator can see what was read.
    return finding(IntentStatus::unverified, observation, trackIndex, {IntentReason::outputUnclassified});
}

} // namespace corvane::ProjectSessionAudit
