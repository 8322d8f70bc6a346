// What a routing step would change, worked out on the graph as it would stand after the steps before
// it, and the replay of those steps: no intermediate state may close a feedback loop or cut a
// protected path. Nothing here is observed; a proposal is "proposed_not_observed", and whenever the
// graph or the finding does not allow an exact one the step gets an unverified proposal with reasons.

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Session/RepairPlanning.hpp"

namespace corvane::ProjectSessionAudit {

namespace SPO = SessionPopulationObservation;
using nlohmann::json;

// ---- Protected paths and replay ----

RoutingPathState protectedPathState(const TargetReference& trackRef, const std::string& sinkNodeID,
                                    const RoutingGraph::Graph& graph, bool evidence, const SPO::Capture& capture) {
    // The references issued with the capture are needed to resolve the track, so without them, or
    // without usable evidence, the path can be neither confirmed nor denied.
    if (!evidence || !capture.issued) return RoutingPathState::unverified;
    // The reference must lead to an index, and that index to exactly one captured track. If two
    // captured tracks share index 3, a reference to it proves nothing.
    auto index = trackIndexForReference(trackRef.rawValue, capture.issued->byTrackIndex);
    if (!index || capturedTracksWithIndex(capture, *index).size() != 1) return RoutingPathState::unverified;
    const RoutingNode* node = nullptr;
    int carriers = 0;
    for (const auto& candidate : graph.nodes)
        if (candidate.targetRef && candidate.targetRef->rawValue == trackRef.rawValue) {
            node = &candidate;
            ++carriers;
        }
    // The count is tested first because `node` is still null when no node carries the reference. A
    // single carrier of another kind, such as an aux, is refused as well.
    if (carriers != 1 || node->kind != RoutingNodeKind::track) return RoutingPathState::unverified;
    return RoutingGraph::pathState(trackRef, sinkNodeID, graph);
}

std::optional<ProtectedPathRead> readProtectedPath(const IntentProtectedPath& path, const IntentPolicy& policy,
                                                   bool evidence, const SPO::Capture& capture,
                                                   const RoutingGraph::Graph& graph, ReasonSet& planReasons) {
    // A path whose target handle the policy does not declare yields no read and records no reason
    // here, so the caller has to deal with the empty result.
    const auto* target = targetForHandle(policy, path.target);
    if (!target) return std::nullopt;
    const auto state = protectedPathState(target->trackRef, path.sinkNodeID, graph, evidence, capture);
    // A path that is already disconnected before any step gets its own reason. It can never count
    // as lost later, because loss is measured against a connected baseline.
    if (state == RoutingPathState::unverified) planReasons.insert("protected_path_evidence_unavailable");
    if (state == RoutingPathState::disconnected) planReasons.insert("protected_path_not_observed");
    // The final state starts equal to the baseline, so a plan without routing steps still reports
    // a meaningful final value.
    return ProtectedPathRead{target->trackRef, path.sinkNodeID, state, state, {}, false};
}

// Call once per routing step, in plan order: each call moves the replay on and appends one prefix
// entry to every read. The returned set holds only this step's loop reasons; path reasons go to
// the plan alone.
ReasonSet checkRoutingPrefix(const std::string& stepID, const std::optional<RoutingGraph::Graph>& proposed,
                             RoutingReplay& replay, ReasonSet& planReasons, bool evidence, const SPO::Capture& capture) {
    ReasonSet own;
    if (!proposed) {
        // The effect of this step is unknown, so every later graph would rest on a guess. The flag
        // is never set again, and from now on each path reads as unverified.
        replay.valid = false;
    } else {
        // The order matters. An invalid replay is not compared at all; otherwise an empty result
        // means the loop question could not be decided, and only a true value means that this step
        // closes a new loop.
        if (!replay.valid) {
            own.insert("routing_prefix_cycle_unverified");
        } else if (auto cycle = RoutingGraph::introducesCycle(replay.running, *proposed); !cycle) {
            own.insert("routing_prefix_cycle_unverified");
        } else if (*cycle) {
            own.insert("routing_prefix_cycle_detected");
        }
        // The graph moves on even after a loop was found, so the next step is compared with the
        // state this one would leave and is not charged with the same loop again.
        replay.running = *proposed;
    }
    planReasons.insert(own.begin(), own.end());
    for (auto& read : replay.reads) {
        const auto state = replay.valid
                               ? protectedPathState(read.targetRef, read.sinkNodeID, replay.running, evidence, capture)
                               : RoutingPathState::unverified;
        // Overwritten by each step, so after the last one it holds the end state, while the
        // prefixes keep every state in between.
        read.final = state;
        read.prefixes.push_back({{"step_id", stepID}, {"state", wireString(state)}});
        if (state == RoutingPathState::unverified) planReasons.insert("protected_path_evidence_unavailable");
        // Loss is permanent. If step one cuts a connected path and step two restores it, the final
        // state is connected but the read stays lost, since the signal would be missing between
        // the two.
        if (state == RoutingPathState::disconnected && read.baseline == RoutingPathState::connected) {
            read.lost = true;
            planReasons.insert("protected_path_lost");
        }
    }
    return own;
}

json ProtectedPathRead::jsonValue() const {
    // Catches doubt in the middle of a plan: connected, then unverified, then connected again must
    // not be reported as preserved.
    const bool prefixUnverified = std::any_of(prefixes.begin(), prefixes.end(), [](const json& prefix) {
        return prefix.value("state", "") == wireString(RoutingPathState::unverified);
    });
    // Loss is tested first, so a path cut at one step and unverified at the next is "violated",
    // not merely "unverified". "preserved" needs a connected baseline with no loss and no doubt; a
    // path disconnected from the start falls through to "unverified".
    std::string status;
    if (lost)
        status = "violated";
    else if (baseline == RoutingPathState::unverified || final == RoutingPathState::unverified || prefixUnverified)
        status = "unverified";
    else if (baseline == RoutingPathState::connected)
        status = "preserved";
    else
        status = "unverified";
    return {{"kind", "sink_path"},
            {"target_ref", targetRef.rawValue},
            {"sink_node_id", sinkNodeID},
            {"baseline", wireString(baseline)},
            {"prefixes", prefixes},
            {"final", wireString(final)},
            {"status", status}};
}

// ---- Proposals ----

namespace {

// A missing side becomes JSON null, which is how an added output (null before) and a removed one
// (null after) are told apart.
json proposalEdgeOrNull(const std::optional<RoutingEdge>& edge) { return edge ? jsonValue(*edge) : json(nullptr); }

// JSON has no form for NaN or infinity. The whole graph is scanned, not only the edge being
// changed, so one such level anywhere stops the proposal.
bool proposalHasNonFiniteLevel(const RoutingGraph::Graph& graph) {
    for (const auto& edge : graph.edges)
        if (edge.kind == RoutingEdgeKind::send && edge.send && edge.send->level && !std::isfinite(*edge.send->level))
            return true;
    return false;
}

// A source absent from the map starts at zero, so its second main output brings the count to two
// and fails. The optional condition also refuses any main output that carries a send record.
bool proposalMainOutputsOnePerSource(const RoutingGraph::Graph& graph, bool requireNoSendRecord) {
    std::map<std::string, int> perSource;
    for (const auto& edge : graph.edges) {
        if (edge.kind != RoutingEdgeKind::mainOutput) continue;
        if (requireNoSendRecord && edge.send) return false;
        if (++perSource[edge.source] > 1) return false;
    }
    return true;
}

// The one bus node of this number whose identifier names no other node.
const RoutingNode* proposalUniqueBusNode(std::int64_t bus, const RoutingGraph::Graph& graph) {
    const auto byID = groupNodesByID(graph);
    const RoutingNode* found = nullptr;
    int count = 0;
    for (const auto& node : graph.nodes)
        if (isBusNode(node, bus)) {
            found = &node;
            ++count;
        }
    // Testing the count first protects the dereference, as `found` is null when nothing matched.
    if (count != 1 || byID.at(found->id).size() != 1) return nullptr;
    return found;
}

// The running graph with a new edge list: everything else unchanged, provenance "other" listed.
RoutingGraph::Graph proposalGraph(const RoutingGraph::Graph& running, std::vector<RoutingEdge> edges) {
    // Works on a copy, so the running graph stays as it was until checkRoutingPrefix accepts the
    // new one as its successor.
    RoutingGraph::Graph proposed = running;
    proposed.edges = std::move(edges);
    // The proposed edges are marked "other", and edgesHaveGraphProvenance accepts only a
    // provenance the graph lists.
    if (std::find(proposed.provenance.begin(), proposed.provenance.end(), RoutingProvenance::other) ==
        proposed.provenance.end())
        proposed.provenance.push_back(RoutingProvenance::other);
    return proposed;
}

RoutingProposal proposalWorkedOut(const RoutingGraph::Graph& running, RoutingGraph::Graph proposed) {
    // The difference has to be taken before the proposed graph is moved into the result.
    auto diff = proposedRoutingDiff(RoutingGraph::changes(running, proposed));
    return RoutingProposal{std::move(diff), {}, std::move(proposed)};
}

// A loop found by the write check gets the same reason as one found by checkRoutingPrefix, so both
// merge in a reason set. Kinds without a name of their own keep their text behind a common prefix.
std::string proposalWriteRejectionReason(const RoutingWriteRejection& rejection) {
    switch (rejection.kind) {
    case RoutingWriteRejection::Case::cycleIntroduced:
        return "routing_prefix_cycle_detected";
    case RoutingWriteRejection::Case::slotOccupied:
        return "send_replacement_not_allowed";
    default:
        return "send_graph_unsafe_" + rejection.text();
    }
}

} // namespace

json proposedRoutingDiff(const RoutingGraphChanges& changes) {
    auto edgeChanges = [](const std::vector<RoutingEdgeChange>& list) {
        json out = json::array();
        for (const auto& change : list)
            out.push_back({{"before", proposalEdgeOrNull(change.before)}, {"after", proposalEdgeOrNull(change.after)}});
        return out;
    };
    auto sends = [](const std::vector<SendEdge>& list) {
        json out = json::array();
        for (const auto& send : list) out.push_back(jsonValue(send));
        return out;
    };
    json changed = json::array();
    for (const auto& change : changes.changedSends)
        changed.push_back({{"before", jsonValue(change.before)}, {"after", jsonValue(change.after)}});
    // The three fixed fields say that this is derived from the policy and was not read from the
    // project. The "status" differs from that of unverifiedProposal, which carries reasons in
    // place of changes.
    return {{"status", "proposed"},
            {"basis", "approved_policy"},
            {"observation", "proposed_not_observed"},
            {"output_changes", edgeChanges(changes.outputChanges)},
            {"input_changes", edgeChanges(changes.inputChanges)},
            {"added_sends", sends(changes.addedSends)},
            {"removed_sends", sends(changes.removedSends)},
            {"changed_sends", changed}};
}

RoutingProposal unverifiedProposal(const std::optional<std::string>& reason, ReasonSet reasons) {
    if (reason) reasons.insert(*reason);
    // The record is built before the reasons are moved out; the other order would write an empty
    // list.
    json record = {{"status", "unverified"},
                   {"basis", "approved_policy"},
                   {"observation", "proposed_not_observed"},
                   {"reasons", sortedReasons(reasons)}};
    // The absent graph is what makes checkRoutingPrefix invalidate the replay, so one unverified
    // proposal also leaves the steps after it undecided.
    return RoutingProposal{std::move(record), std::move(reasons), std::nullopt};
}

// Reasons brought in by the caller are enough to stop the proposal. The status and coverage checks
// add to them and report together; after that the set is empty, and each later check returns at
// once with its single reason.
RoutingProposal proposeMainOutput(const IntentFinding& finding, const RoutingGraph::Graph& running, ReasonSet reasons) {
    if (finding.status != IntentStatus::violation) {
        for (auto reason : finding.reasons) reasons.insert(std::string(rawValue(reason)));
        reasons.insert("main_output_proposal_unverified");
    }
    const std::pair<const RoutingDomainCoverage*, const char*> domains[] = {
        {&running.coverage.population, "population"},
        {&running.coverage.stripTrackAssociation, "strip_track_association"},
        {&running.coverage.mainOutput, "main_output"},
        {&running.coverage.busToAuxInput, "bus_to_aux_input"},
        {&running.coverage.sends, "sends"}};
    // All five domains are checked before returning, so several gaps appear at once. Incomplete
    // send coverage, for example, gives "proposed_sends_coverage_incomplete".
    for (const auto& [domain, key] : domains)
        if (domain->state != RoutingCoverageState::complete)
            reasons.insert(std::string("proposed_") + key + "_coverage_incomplete");
    if (!reasons.empty()) return unverifiedProposal(std::nullopt, std::move(reasons));
    if (proposalHasNonFiniteLevel(running)) return unverifiedProposal("send_scalar_unserializable", std::move(reasons));
    const auto expected = finding.expected.output;
    // Only a move to a bus or to no output can be drawn as an edge change here.
    if (expected != RoutingOutputClassification::bus && expected != RoutingOutputClassification::noOutput)
        return unverifiedProposal("main_output_proposal_unsupported", std::move(reasons));
    if (!finding.target.trackRef) return unverifiedProposal("proposed_source_unavailable", std::move(reasons));
    const auto byID = groupNodesByID(running);
    const RoutingNode* source = nullptr;
    int carriers = 0;
    for (const auto& node : running.nodes)
        if (node.targetRef && node.targetRef->rawValue == *finding.target.trackRef) {
            source = &node;
            ++carriers;
        }
    // Zero carriers are ruled out first, so `source` is valid from here on. Its identifier must be
    // unique too, because edges name their source by identifier.
    if (carriers != 1 || byID.at(source->id).size() != 1)
        return unverifiedProposal("proposed_source_ambiguous", std::move(reasons));
    if (source->kind != RoutingNodeKind::track) return unverifiedProposal("proposed_source_not_track", std::move(reasons));
    const auto before = source->outputClassification;
    // The present output has to be a bus or none as well, since the edge to be replaced is later
    // required to end at a bus.
    if (before != RoutingOutputClassification::bus && before != RoutingOutputClassification::noOutput)
        return unverifiedProposal("proposed_before_output_not_bus", std::move(reasons));
    const RoutingNode* destination = nullptr;
    // When no output is expected the destination stays null, and that null later causes the old
    // edge to be dropped without a successor.
    if (expected == RoutingOutputClassification::bus) {
        if (!finding.expected.busNumber) return unverifiedProposal("main_output_proposal_unsupported", std::move(reasons));
        destination = proposalUniqueBusNode(*finding.expected.busNumber, running);
        if (!destination) return unverifiedProposal("proposed_destination_not_unique_bus", std::move(reasons));
    }
    // Checks every source in the graph, not just this one, so that the resulting difference is
    // unambiguous as a whole.
    if (!proposalMainOutputsOnePerSource(running, false))
        return unverifiedProposal("proposed_output_assignments_ambiguous", std::move(reasons));
    std::set<std::pair<std::string, std::int64_t>> sendKeys;
    for (const auto& edge : running.edges) {
        if (edge.kind != RoutingEdgeKind::send) continue;
        // Each send must have a record and a distinct pair of source track and physical slot. Two
        // sends of one track in slots 0 and 1 pass; two in slot 0 do not.
        if (!edge.send || !sendKeys.insert({edge.send->sourceTrackRef.rawValue, edge.send->physicalSlot}).second)
            return unverifiedProposal("proposed_send_assignments_ambiguous", std::move(reasons));
    }
    // Positions are kept, not pointers, so the new edge can take the exact place of the old one.
    std::vector<std::size_t> current;
    for (std::size_t i = 0; i < running.edges.size(); ++i)
        if (running.edges[i].kind == RoutingEdgeKind::mainOutput && running.edges[i].source == source->id)
            current.push_back(i);
    // The node's classification and the edges have to agree. A source said to have no output but
    // owning an output edge contradicts itself.
    if (before == RoutingOutputClassification::noOutput && !current.empty())
        return unverifiedProposal("proposed_output_assignments_ambiguous", std::move(reasons));
    if (before == RoutingOutputClassification::bus) {
        // A bus output needs exactly one edge, and its destination must be a bus node whose
        // identifier is unique; otherwise the "before" side could not be stated exactly.
        if (current.size() != 1) return unverifiedProposal("proposed_source_output_unavailable", std::move(reasons));
        auto found = byID.find(running.edges[current.front()].destination);
        if (found == byID.end() || found->second.size() != 1 || found->second.front()->kind != RoutingNodeKind::bus)
            return unverifiedProposal("proposed_before_destination_not_unique_bus", std::move(reasons));
    }
    std::optional<RoutingEdge> added;
    if (destination) {
        RoutingEdge edge;
        edge.kind = RoutingEdgeKind::mainOutput;
        edge.source = source->id;
        edge.destination = destination->id;
        edge.provenance = RoutingProvenance::other;
        added = edge;
    }
    std::vector<RoutingEdge> edges;
    for (std::size_t i = 0; i < running.edges.size(); ++i) {
        // With edges A, B, C and B as the current output, a new bus gives A, new, C, and no output
        // gives A, C. The emptiness test guards the call to front.
        if (!current.empty() && i == current.front()) {
            if (added) edges.push_back(*added);
            continue;
        }
        edges.push_back(running.edges[i]);
    }
    // A source that had no output has no place to fill, so its new edge goes to the end.
    if (current.empty() && added) edges.push_back(*added);
    return proposalWorkedOut(running, proposalGraph(running, std::move(edges)));
}

RoutingProposal proposeSend(const IntentSendFinding& finding, const RoutingGraph::Graph& running, ReasonSet reasons,
                            bool allowReplaceSend) {
    using DestinationKind = IntentSend::Destination::Kind;
    for (auto reason : finding.reasons) reasons.insert(std::string(rawValue(reason)));
    // Unlike the main output, a send finding with any reason of its own is stopped at once,
    // whatever its status.
    if (!reasons.empty()) return unverifiedProposal(std::nullopt, std::move(reasons));
    if (finding.status != IntentStatus::violation) return unverifiedProposal(std::nullopt, std::move(reasons));
    const auto& destination = finding.expected.destination;
    if (destination.kind == DestinationKind::physical || destination.kind == DestinationKind::stereoOutput)
        return unverifiedProposal("physical_send_graph_adapter_unavailable", std::move(reasons));
    if (proposalHasNonFiniteLevel(running)) return unverifiedProposal("send_scalar_unserializable", std::move(reasons));
    // The proposal is always made from an observed send, because the new edge copies its data. An
    // empty slot therefore gives a reason and no invented edge.
    if (!finding.physicalSlot || !finding.observed || !finding.observed->send || !finding.target.trackRef)
        return unverifiedProposal("send_creation_metadata_unavailable", std::move(reasons));
    const RoutingEdge& observed = *finding.observed;
    RoutingWriteRequest request;
    request.sourceTrackRef = TargetReference{*finding.target.trackRef};
    request.physicalSlot = *finding.physicalSlot;
    request.expectedProjectEpoch = running.projectEpoch;
    if (destination.kind == DestinationKind::bus) {
        request.destinationBusNumber = destination.bus;
        // Moving a send to another bus needs the caller's permission. Without it, an occupied-slot
        // rejection comes back as "send_replacement_not_allowed".
        request.replaceExisting = allowReplaceSend;
    } else {
        // Any remaining kind leads to removal. The request repeats the present destination and
        // permits replacement, so the write check runs against the slot as it stands, regardless
        // of allowReplaceSend.
        request.destinationBusNumber = observed.send->destinationBusNumber;
        request.destinationRef = observed.send->destinationRef;
        request.replaceExisting = true;
    }
    const auto validation = RoutingGraph::validateWrite(request, running);
    if (!validation.rejections.empty()) {
        // All rejections are collected, so one write can report a loop and an occupied slot
        // together.
        for (const auto& rejection : validation.rejections) reasons.insert(proposalWriteRejectionReason(rejection));
        return unverifiedProposal(std::nullopt, std::move(reasons));
    }
    if (!proposalMainOutputsOnePerSource(running, true))
        return unverifiedProposal("proposed_output_assignments_ambiguous", std::move(reasons));
    // Stays empty unless the destination is a bus, and the loop below then drops the observed
    // edge.
    std::optional<RoutingEdge> replacement;
    if (destination.kind == DestinationKind::bus) {
        const auto* bus = proposalUniqueBusNode(destination.bus, running);
        if (!bus) return unverifiedProposal("proposed_destination_not_unique_bus", std::move(reasons));
        // Starting from the observed edge keeps its slot, level and other send data; just the
        // destination and the origin are rewritten. The send record was proven present above.
        RoutingEdge edge = observed;
        edge.destination = bus->id;
        edge.send->destinationBusNumber = destination.bus;
        edge.send->destinationRef = bus->targetRef;
        edge.provenance = RoutingProvenance::other;
        // The ordinal was observed for the existing send and must not be presented as an
        // observation of a proposed one.
        edge.observedSendOrdinal.reset();
        replacement = edge;
    }
    std::vector<RoutingEdge> edges;
    for (const auto& edge : running.edges) {
        // The old send is found by comparing whole edges, and the replacement takes its position
        // so the order of the others is kept.
        if (edge == observed) {
            if (replacement) edges.push_back(*replacement);
            continue;
        }
        edges.push_back(edge);
    }
    return proposalWorkedOut(running, proposalGraph(running, std::move(edges)));
}

} // namespace corvane::ProjectSessionAudit
