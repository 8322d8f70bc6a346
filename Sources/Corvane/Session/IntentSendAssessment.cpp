// One send requirement judged against the routing graph. A send edge is reported only after its
// endpoints check out against the graph and its level can be written; otherwise the finding says why
// the send could not be verified.

#include <algorithm>
#include <cmath>

#include "Corvane/Session/IntentAssessment.hpp"

namespace corvane::ProjectSessionAudit {

namespace {

// Counts every node with the id instead of stopping at the first, because edges name their
// endpoints by id alone. Callers insist on exactly 1: with two nodes sharing an id, it would be
// open which one the edge means.
std::size_t sendNodesWithId(const RoutingGraph::Graph& graph, const std::string& id) {
    return static_cast<std::size_t>(
        std::count_if(graph.nodes.begin(), graph.nodes.end(), [&](const RoutingNode& node) { return node.id == id; }));
}

// The edge's endpoints as the graph holds them: its own source, its track, and one bus node whose number
// and reference agree with the send.
bool sendEdgeEndpointsAgree(const RoutingEdge& edge, const RoutingNode& source, const std::string& trackRef,
                            const RoutingGraph::Graph& graph) {
    // An edge without send details has nothing to compare. This refusal also lets assessSend
    // dereference edge.send for the level once the check has passed.
    if (!edge.send) return false;
    const SendEdge& send = *edge.send;
    if (edge.source != source.id) return false;
    if (!auditTextEqual(send.sourceTrackRef.rawValue, trackRef)) return false;
    // The search takes the first node with the id; the count of 1 demanded below is what makes
    // that choice unambiguous.
    auto destination = std::find_if(graph.nodes.begin(), graph.nodes.end(),
                                    [&](const RoutingNode& node) { return node.id == edge.destination; });
    if (destination == graph.nodes.end() || destination->kind != RoutingNodeKind::bus ||
        sendNodesWithId(graph, destination->id) != 1)
        return false;
    // Both bus numbers must be present and equal. A number missing on either side counts as
    // disagreement, not as a wildcard.
    if (!send.destinationBusNumber || !destination->busNumber || *send.destinationBusNumber != *destination->busNumber)
        return false;
    // The send's own reference is optional. Without it the bus number settles the match; with it
    // the node must carry an equal reference.
    if (send.destinationRef &&
        (!destination->targetRef || !auditTextEqual(send.destinationRef->rawValue, destination->targetRef->rawValue)))
        return false;
    return true;
}

} // namespace

// Slot 3 gives "slot.3" and ordinal 3 gives "ordinal.3", so the two selector kinds cannot produce
// the same finding id for one target.
std::string sendSelectorSuffix(std::int64_t number, bool observedOrdinal) {
    return (observedOrdinal ? "ordinal." : "slot.") + std::to_string(number);
}

// The source test is wide: either the edge's node id or the send's track reference is enough. An
// edge whose two halves disagree is therefore still collected, and assessSend then rejects it at
// the endpoint check instead of reading the slot as empty.
bool isSlotSendEdge(const RoutingEdge& edge, const RoutingNode& source, const std::string& trackRef, std::int64_t slot,
                    bool anySlot) {
    if (edge.kind != RoutingEdgeKind::send) return false;
    const bool fromTrack =
        edge.source == source.id || (edge.send && auditTextEqual(edge.send->sourceTrackRef.rawValue, trackRef));
    if (!fromTrack) return false;
    // An edge without send details matches whatever slot is asked for, since its slot cannot be
    // ruled out. With anySlot set the slot number is not compared and only such edges match.
    return !edge.send || (!anySlot && edge.send->physicalSlot == slot);
}

// Runs a fixed series of gates and returns at the first that fails. Identity, selector, expected
// send and coverage are filled in before the first gate, so even the earliest return says which
// requirement it concerns. A compliant or violation verdict of its own is reached only after every
// gate has passed.
IntentSendFinding assessSend(const IntentSend& send, const std::string& trackRef, const IntentPrecondition& precondition,
                             const SessionPopulationObservation::Capture& capture, const RoutingGraph::Graph& graph) {
    const bool byOrdinal = send.selector.kind == IntentSend::Selector::Kind::observedOrdinal;
    IntentSendFinding finding;
    finding.id = "send.target." + send.target + "." + sendSelectorSuffix(send.selector.number, byOrdinal);
    finding.rule = "send_assignment";
    finding.basis = IntentBasis::approvedPolicy;
    finding.target.handle = send.target;
    finding.target.trackRef = trackRef;
    if (byOrdinal)
        finding.observedOrdinal = send.selector.number;
    else
        finding.physicalSlot = send.selector.number;
    finding.expected = send;
    finding.coverage = graph.coverage;
    finding.notVerified = {IntentAspect::sidechain, IntentAspect::monitoring};

    // Writes into the captured finding and returns a copy, so whatever was filled in before the
    // call travels with it. Only a violation is raised to warn; unverified stays at info.
    auto decide = [&](IntentStatus status, std::vector<IntentReason> reasons) {
        finding.status = status;
        finding.severity = status == IntentStatus::violation ? IntentSeverity::warn : IntentSeverity::info;
        finding.reasons = std::move(reasons);
        return finding;
    };

    if (precondition) return decide(precondition->first, {precondition->second});
    // Ordinal selectors end here, which lets the code below treat selector.number as a physical
    // slot.
    if (byOrdinal) return decide(IntentStatus::unverified, {IntentReason::sendCoverageIncomplete});
    if (!capture.referencesEnabled) return decide(IntentStatus::unverified, {IntentReason::referencesUnavailable});
    if (!capture.issued) return decide(IntentStatus::unverified, {IntentReason::targetSnapshotStale});
    auto resolved = trackIndexForReference(trackRef, capture.issued->byTrackIndex);
    if (!resolved) return decide(resolved.error().first, {resolved.error().second});
    finding.target.trackIndex = *resolved;
    // The target snapshot and the graph must share one project epoch, or the reference would be
    // judged against nodes from another state of the project.
    if (!capture.targetSnapshot || capture.targetSnapshot->projectEpoch != graph.projectEpoch)
        return decide(IntentStatus::unverified, {IntentReason::graphEpochMismatch});

    // Gaps are gathered rather than returned one at a time: incomplete population and sends give
    // both reasons, in that order. Complete coverage is required because an empty edge list is
    // later read as an empty slot.
    std::vector<IntentReason> coverageReasons;
    if (graph.coverage.population.state != RoutingCoverageState::complete)
        coverageReasons.push_back(IntentReason::populationCoverageIncomplete);
    if (graph.coverage.stripTrackAssociation.state != RoutingCoverageState::complete)
        coverageReasons.push_back(IntentReason::stripTrackAssociationIncomplete);
    if (graph.coverage.sends.state != RoutingCoverageState::complete)
        coverageReasons.push_back(IntentReason::sendCoverageIncomplete);
    if (!coverageReasons.empty()) return decide(IntentStatus::unverified, std::move(coverageReasons));

    // Nodes of any kind are collected by reference, so a second node of another kind with the same
    // reference also makes the source ambiguous.
    std::vector<const RoutingNode*> sources;
    for (const auto& node : graph.nodes)
        if (node.targetRef && auditTextEqual(node.targetRef->rawValue, trackRef)) sources.push_back(&node);
    if (sources.size() != 1 || sources.front()->kind != RoutingNodeKind::track ||
        sendNodesWithId(graph, sources.front()->id) != 1)
        return decide(IntentStatus::unverified, {IntentReason::sourceNodeAmbiguous});
    const RoutingNode& source = *sources.front();

    std::vector<const RoutingEdge*> edges;
    for (const auto& edge : graph.edges)
        if (isSlotSendEdge(edge, source, trackRef, send.selector.number, false)) edges.push_back(&edge);
    if (edges.size() > 1) return decide(IntentStatus::unverified, {IntentReason::sendSlotAmbiguous});
    // Stays null when no edge matched, which from here on means the slot is empty.
    const RoutingEdge* observed = nullptr;
    if (edges.size() == 1) {
        const RoutingEdge& edge = *edges.front();
        if (!sendEdgeEndpointsAgree(edge, source, trackRef, graph))
            return decide(IntentStatus::unverified, {IntentReason::sendEndpointUnverified});
        // JSON has no number for NaN or infinity, so this check must come before the edge is
        // stored in the finding.
        if (edge.send->level && !std::isfinite(*edge.send->level))
            return decide(IntentStatus::unverified, {IntentReason::sendScalarUnserializable});
        observed = &edge;
        finding.observed = edge;
    }

    switch (send.destination.kind) {
        // An empty slot already satisfies a removal; a verified send in it breaks the requirement.
        case IntentSend::Destination::Kind::remove:
            return decide(observed ? IntentStatus::violation : IntentStatus::compliant, {});
        // These destinations are not compared with the graph, so they end unverified even when the
        // slot is empty.
        case IntentSend::Destination::Kind::physical:
        case IntentSend::Destination::Kind::stereoOutput:
            return decide(IntentStatus::unverified, {IntentReason::sendEndpointUnverified});
        case IntentSend::Destination::Kind::bus: break;
    }
    std::vector<const RoutingNode*> buses;
    for (const auto& node : graph.nodes)
        if (isBusNode(node, send.destination.bus)) buses.push_back(&node);
    if (buses.size() != 1 || sendNodesWithId(graph, buses.front()->id) != 1)
        return decide(IntentStatus::unverified, {IntentReason::expectedBusNotObserved});
    // Comparing ids is enough because both bus nodes were shown to have unique ids. An empty slot
    // where a bus is expected is a violation.
    return decide(observed && observed->destination == buses.front()->id ? IntentStatus::compliant : IntentStatus::violation,
                  {});
}

} // namespace corvane::ProjectSessionAudit
