// Receivers of buses: a bus only carries signal somewhere when an aux strip takes it as input, so
// before a plan routes anything to a bus it must know whether that bus has a receiver, and it must
// neither invent nor duplicate one. Which bus numbers are free is never observed here.

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Session/RepairPlanning.hpp"

namespace corvane::ProjectSessionAudit {

namespace SPO = SessionPopulationObservation;
using nlohmann::json;

namespace {

// Matches only an object whose "bus" is stored as an integer. The contains check has to come
// before the index, because a const json may not be indexed by a key it lacks. A bus written as
// the float 5.0 or the string "5" does not match bus 5.
bool receiverObservationNamesBus(const json& observation, std::int64_t bus) {
    if (!observation.is_object() || !observation.contains("bus")) return false;
    const auto& value = observation["bus"];
    return value.is_number_integer() && value.get<std::int64_t>() == bus;
}

// The result points into the caller's list, so it is good only while that list lives unchanged.
// Null covers both a reader that gave no answer and a list without this bus, and the first match
// wins when a bus appears twice.
const json* receiverObservationForBus(const ReceiverObservations& existing, std::int64_t bus) {
    if (!existing) return nullptr;
    for (const auto& observation : *existing)
        if (receiverObservationNamesBus(observation, bus)) return &observation;
    return nullptr;
}

// The empty candidate list means "not known" here. It is the "state" that separates this record
// from an observed one, where an empty list means that no receiver exists.
json unverifiedReceiverObservation(std::int64_t bus) {
    return {{"bus", bus}, {"state", "unverified"}, {"candidates", json::array()}, {"namespace_availability", "not_observed"}};
}

// The input-assignment edges leaving the bus nodes of this number.
std::vector<const RoutingEdge*> receiverEdges(std::int64_t bus, const RoutingGraph::Graph& graph) {
    std::vector<const RoutingEdge*> out;
    for (const auto& node : graph.nodes) {
        if (!isBusNode(node, bus)) continue;
        for (const auto& edge : graph.edges)
            if (edge.kind == RoutingEdgeKind::inputAssignment && edge.source == node.id) out.push_back(&edge);
    }
    return out;
}

} // namespace

// Each identifier maps to a list so that a duplicate shows up as a size above one, which callers
// treat as ambiguous. The pointers lead into graph.nodes, so the graph must outlive the map and
// keep its nodes unchanged.
std::map<std::string, std::vector<const RoutingNode*>> groupNodesByID(const RoutingGraph::Graph& graph) {
    std::map<std::string, std::vector<const RoutingNode*>> out;
    for (const auto& node : graph.nodes) out[node.id].push_back(&node);
    return out;
}

std::map<std::string, std::vector<const RoutingEdge*>> groupEdgesBySource(const RoutingGraph::Graph& graph) {
    std::map<std::string, std::vector<const RoutingEdge*>> out;
    for (const auto& edge : graph.edges) out[edge.source].push_back(&edge);
    return out;
}

// An edge passes when it carries no send record and its provenance is one the graph lists. An
// empty edge list passes too, so a bus proven to have no receiver is not turned away here.
bool edgesHaveGraphProvenance(const std::vector<const RoutingEdge*>& edges, const RoutingGraph::Graph& graph) {
    return std::all_of(edges.begin(), edges.end(), [&](const RoutingEdge* edge) {
        return !edge->send && std::find(graph.provenance.begin(), graph.provenance.end(), edge->provenance) !=
                                  graph.provenance.end();
    });
}

ReceiverObservation classifyBusReceiver(std::int64_t bus, const RoutingGraph::Graph& graph) {
    const auto byID = groupNodesByID(graph);
    std::vector<const RoutingNode*> buses;
    for (const auto& node : graph.nodes)
        if (isBusNode(node, bus)) buses.push_back(&node);
    // Two nodes for one bus number leave it open which of them carries the receivers, so no edges
    // are read at all.
    if (buses.size() > 1) return ReceiverObservation::unverified;
    std::vector<const RoutingEdge*> edges;
    if (buses.size() == 1) {
        // The lookup cannot throw, since byID was built from the same nodes. An identifier shared
        // with another node is refused because edges refer to nodes by identifier alone.
        if (byID.at(buses.front()->id).size() != 1) return ReceiverObservation::unverified;
        for (const auto& edge : graph.edges)
            if (edge.kind == RoutingEdgeKind::inputAssignment && edge.source == buses.front()->id) edges.push_back(&edge);
    }
    // Missing edges prove that there is no receiver only when the bus-to-aux coverage is complete.
    // With partial coverage the same empty list may just mean that an input was not read. A bus
    // without a node takes this path too.
    if (edges.empty())
        return graph.coverage.busToAuxInput.state == RoutingCoverageState::complete ? ReceiverObservation::none
                                                                                    : ReceiverObservation::unverified;
    // One doubtful destination spoils the whole answer: with two edges, one to an aux and one to
    // an unknown identifier, the bus is unverified, not present.
    for (const auto* edge : edges) {
        auto destination = byID.find(edge->destination);
        if (destination == byID.end() || destination->second.size() != 1 ||
            destination->second.front()->kind != RoutingNodeKind::aux)
            return ReceiverObservation::unverified;
    }
    return ReceiverObservation::present;
}

ReceiverObservation observeReceiver(std::int64_t bus, const ReceiverObservations& existing, bool evidenceUsable,
                                    const RoutingGraph::Graph& graph) {
    // An observation handed in outranks the graph and counts even when the graph evidence is
    // unusable. Only its bus number is looked at, not its state or candidates.
    if (receiverObservationForBus(existing, bus)) return ReceiverObservation::present;
    if (evidenceUsable) return classifyBusReceiver(bus, graph);
    return ReceiverObservation::unverified;
}

// Questions are keyed by bus, so asking again about the same bus replaces the entry. For bus 5
// without a receiver the id is "receiver_bus_5" and the answers are "new" and "none"; with a
// receiver present the only answer offered is "keep". Either way the plan gains a reason, which
// keeps it from being executable.
void receiverQuestion(std::int64_t bus, bool noReceiver, RepairPlanWork& work) {
    json answers = json::array();
    auto answer = [&](const char* aux) { answers.push_back({{"receivers", json::array({{{"bus", bus}, {"aux", aux}}})}}); };
    if (noReceiver) {
        answer("new");
        answer("none");
    } else {
        answer("keep");
    }
    work.receiverQuestions[bus] = {{"id", "receiver_bus_" + std::to_string(bus)},
                                   {"bus", bus},
                                   {"observed", noReceiver ? "no_receiver" : "receiver_present"},
                                   {"answers", answers}};
    work.planReasons.insert("receiver_intent_unresolved");
}

void planCreateAux(std::int64_t bus, RepairPlanWork& work) {
    // Makes the call repeatable: a bus gets one creation step and one new object however often it
    // is asked for.
    if (work.createdReceivers.contains(bus)) return;
    const std::string id = "create_aux_bus_" + std::to_string(bus);
    const std::string handle = "new:aux_bus_" + std::to_string(bus);
    work.createdReceivers[bus] = id;
    // The step is planned but blocked, and the same reason goes to the plan, so a plan that needs
    // a new aux is never executable.
    work.planReasons.insert("aux_creation_adapter_unavailable");
    work.createSteps.push_back({{"id", id},
                                {"kind", "create_aux"},
                                {"handle", handle},
                                {"before", json::object()},
                                {"after", {{"input_bus", bus}}},
                                {"dependencies", json::array()},
                                {"blocked_reasons", {"aux_creation_adapter_unavailable"}},
                                {"required_invariants",
                                 {"bus_namespace_evidence", "existing_routing_preservation", "inverse_remove_created_aux"}}});
    // The handle names an aux that does not exist yet, and "created_by" ties it to its step. For
    // bus 5 these are "new:aux_bus_5" and "create_aux_bus_5".
    work.newObjects.push_back({{"handle", handle}, {"kind", "aux"}, {"input_bus", bus}, {"created_by", id}});
}

void planPolicyReceivers(const IntentPolicy& policy, const ReceiverObservations& existing, bool evidenceUsable,
                         const RoutingGraph::Graph& graph, const PlanningOptions& options, RepairPlanWork& work) {
    // Must run before receiverDependency is asked about these buses, because that method reads the
    // blocks and created steps left in `work` here and does not observe a listed bus again.
    for (const auto& [bus, intent] : policy.receivers) {
        switch (observeReceiver(bus, existing, evidenceUsable, graph)) {
        case ReceiverObservation::present:
            // An existing receiver satisfies "keep" silently. Any other intent contradicts what is
            // observed, so the operator is asked and nothing is created beside it.
            if (intent != IntentReceiver::keep) receiverQuestion(bus, false, work);
            break;
        case ReceiverObservation::none:
            if (intent == IntentReceiver::keep) {
                receiverQuestion(bus, true, work);
            } else if (intent == IntentReceiver::newAux) {
                if (options.allowCreateAux) {
                    planCreateAux(bus, work);
                } else {
                    // The reasons are stored twice on purpose: the plan's set stops the plan as a
                    // whole, while receiverBlocks lets receiverDependency pass them to each step
                    // that routes to this bus.
                    work.planReasons.insert({"receiving_aux_missing", "create_aux_not_allowed"});
                    work.receiverBlocks[bus] = {"receiving_aux_missing", "create_aux_not_allowed"};
                }
            }
            break;
        case ReceiverObservation::unverified:
            work.planReasons.insert("bus_receiver_unverified");
            work.receiverBlocks[bus] = {"bus_receiver_unverified"};
            break;
        }
    }
}

ReceiverDependency receiverDependency(std::int64_t bus, const IntentPolicy& policy, const ReceiverObservations& existing,
                                      bool evidenceUsable, const RoutingGraph::Graph& graph, RepairPlanWork& work) {
    ReceiverDependency out;
    if (policy.receivers.contains(bus)) {
        // Both lookups may find nothing, for instance when the receiver is present and kept; the
        // step then has neither a block nor a dependency.
        if (auto blocks = work.receiverBlocks.find(bus); blocks != work.receiverBlocks.end()) out.blocked = blocks->second;
        if (auto created = work.createdReceivers.find(bus); created != work.createdReceivers.end())
            out.dependencies.push_back(created->second);
        return out;
    }
    switch (observeReceiver(bus, existing, evidenceUsable, graph)) {
    case ReceiverObservation::present:
        break;
    case ReceiverObservation::unverified:
        out.blocked.insert("bus_receiver_unverified");
        break;
    case ReceiverObservation::none:
        // For a bus the policy does not list, a missing receiver does not block the step itself.
        // The question adds its reason to the plan, and that is what holds execution back.
        receiverQuestion(bus, true, work);
        break;
    }
    return out;
}

json existingReceiverObservation(std::int64_t bus, const ReceiverObservations& existing, bool evidenceUsable,
                                 const RoutingGraph::Graph& graph, bool captureUnchanged, const SPO::Request& request,
                                 const SPO::Capture& capture) {
    if (const auto* given = receiverObservationForBus(existing, bus)) return *given;
    // Every condition must hold before the graph may speak for the project: a whole-project
    // request that includes routing, an unchanged capture with references, and complete population
    // and bus-to-aux coverage. The classification may still be "none", which ends in an observed
    // record with no candidates.
    const bool collect = evidenceUsable && graph.projectReference && captureUnchanged &&
                         request.scope == SPO::Scope::wholeProject && hasDomain(request.domains, SPO::Domain::routing) &&
                         capture.referencesEnabled &&
                         graph.coverage.population.state == RoutingCoverageState::complete &&
                         graph.coverage.busToAuxInput.state == RoutingCoverageState::complete &&
                         classifyBusReceiver(bus, graph) != ReceiverObservation::unverified;
    if (!collect) return unverifiedReceiverObservation(bus);
    // The classification above has ruled out a second node for this bus, so these edges all leave
    // one node.
    auto edges = receiverEdges(bus, graph);
    std::vector<std::string> destinations;
    for (const auto* edge : edges) destinations.push_back(edge->destination);
    // Sorting puts equal destinations side by side, which adjacent_find relies on. Two assignments
    // to the same aux make the record unverified.
    std::sort(destinations.begin(), destinations.end());
    if (std::adjacent_find(destinations.begin(), destinations.end()) != destinations.end() ||
        !edgesHaveGraphProvenance(edges, graph))
        return unverifiedReceiverObservation(bus);
    // Ordering by destination makes the candidate list independent of the order of edges in the
    // graph.
    std::sort(edges.begin(), edges.end(),
              [](const RoutingEdge* a, const RoutingEdge* b) { return a->destination < b->destination; });
    const auto byID = groupNodesByID(graph);
    json candidates = json::array();
    for (const auto* edge : edges) {
        auto found = byID.find(edge->destination);
        // From here a single failing edge discards the candidates gathered so far; a partial list
        // would read as the complete set of receivers.
        if (found == byID.end() || found->second.size() != 1) return unverifiedReceiverObservation(bus);
        const RoutingNode& node = *found->second.front();
        if (node.kind != RoutingNodeKind::aux || !node.targetRef || node.targetRef->rawValue.empty())
            return unverifiedReceiverObservation(bus);
        // The count includes the node itself, so exactly one is required. A second carrier would
        // make the reference ambiguous as a way to address this aux.
        const auto carriers = std::count_if(graph.nodes.begin(), graph.nodes.end(), [&](const RoutingNode& other) {
            return other.targetRef && other.targetRef->rawValue == node.targetRef->rawValue;
        });
        if (carriers != 1) return unverifiedReceiverObservation(bus);
        candidates.push_back(
            {{"node_id", node.id}, {"target_ref", node.targetRef->rawValue}, {"display_name", node.displayName}});
    }
    return {{"bus", bus}, {"state", "observed"}, {"candidates", candidates}, {"namespace_availability", "not_observed"}};
}

} // namespace corvane::ProjectSessionAudit
