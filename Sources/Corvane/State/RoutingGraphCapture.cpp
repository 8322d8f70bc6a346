// The routing graph of one census capture, and the report's routing section over it. A text shown in
// a slot never makes an edge by itself (except a track's main output read positionally from its
// strip's output label); checked-menu edges come only from the request's own held checkmark reads.
// Pure: compares held bindings, never calls the platform, never fails.

#include <algorithm>
#include <map>
#include <set>

#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/State/SessionPopulationCapture.hpp"

namespace corvane {

namespace {

namespace SPO = SessionPopulationObservation;

// The texts are shared constants because they are matched as whole strings: graphAddReason uses
// equality to drop repeats, and step 7 removes displayLabelReason and sendLabelReason by equality
// once checked-menu evidence replaces them.
const char* const positionalReason = "positional strip-to-track association unverified until #965 O2";
const char* const displayLabelReason = "output-slot display labels alone establish no physical output node or edge";
const char* const sendLabelReason =
    "send endpoint identities are not observed at the source slot: display labels do not establish routing edges";

// Only a complete domain is lowered to partial. One already marked unavailable keeps that state
// and merely gains the reason, so calls may come in any order without improving a domain. A
// repeated reason is stored once, which lets the strip loop add the same text for each strip.
void graphAddReason(RoutingDomainCoverage& domain, const std::string& reason) {
    if (domain.state == RoutingCoverageState::complete)
        domain.state = RoutingCoverageState::partial;
    if (std::find(domain.reasons.begin(), domain.reasons.end(), reason) == domain.reasons.end())
        domain.reasons.push_back(reason);
}

// Unlike graphAddReason this overwrites whatever state the domain had, while reasons collected
// earlier stay in the list.
void graphMarkUnavailable(RoutingDomainCoverage& domain, const std::string& reason) {
    domain.state = RoutingCoverageState::unavailable;
    if (std::find(domain.reasons.begin(), domain.reasons.end(), reason) == domain.reasons.end())
        domain.reasons.push_back(reason);
}

RoutingDomainCoverage graphCompleteDomain() { return {RoutingCoverageState::complete, {}}; }

// True when at least three tracks were read and every name, once trimmed, ends in a colon:
// "Volume:", "Pan:", "Mute:" qualifies, while the first two alone do not. The size test also keeps
// an empty list from passing, since all_of is true for no elements.
bool graphAllFieldLabels(const std::vector<TrackState>& tracks) {
    return tracks.size() >= 3 && std::all_of(tracks.begin(), tracks.end(), [](const TrackState& t) {
               return TextRules::trim(t.name).ends_with(':');
           });
}

// Builds a graph without nodes or edges in which all six domains are unstable for the one reason.
// routingSection recognises this result by the unstable domain state, so the state must be set
// here and not just partialReason.
RoutingGraph::Graph graphUnstable(const SPO::Capture& capture, const std::string& reason) {
    RoutingGraph::Graph graph;
    graph.projectEpoch = capture.targetSnapshot ? capture.targetSnapshot->projectEpoch : 0;
    graph.complete = false;
    graph.partialReason = reason;
    graph.provenance = {RoutingProvenance::axMixerStrip};
    graph.snapshotId = capture.captureID;
    RoutingDomainCoverage unstable{RoutingCoverageState::unstable, {reason}};
    graph.coverage = {unstable, unstable, unstable, unstable, unstable, unstable};
    return graph;
}

// Collects nodes and edges while the strips are walked. Nodes are keyed by id, so several strips
// can refer to one bus and still yield a single node, and they come out in id order; edges keep
// the order in which they were added.
struct GraphBuilder {
    std::map<std::string, RoutingNode> nodes;
    std::vector<RoutingEdge> edges;

    // A later node with the same id replaces the earlier one completely. Callers that must keep
    // the first one test nodes.contains beforehand.
    void store(RoutingNode node) { nodes[node.id] = std::move(node); }
    void storeEndpoint(const RoutingGraph::OutputEndpointNode& endpoint) {
        RoutingNode node;
        node.id = endpoint.id;
        node.kind = endpoint.kind;
        node.displayName = endpoint.displayName;
        node.busNumber = endpoint.busNumber;
        store(std::move(node));
    }
    // Neither end is checked against the nodes and repeats are not merged, so callers store both
    // end nodes themselves. The send member stays empty even for send edges: what is known of the
    // slot is only the ordinal, kept in observedSendOrdinal.
    void edge(RoutingEdgeKind kind, std::string source, std::string destination, RoutingProvenance provenance,
              std::optional<std::int64_t> ordinal = std::nullopt) {
        RoutingEdge e;
        e.kind = kind;
        e.source = std::move(source);
        e.destination = std::move(destination);
        e.provenance = provenance;
        e.observedSendOrdinal = ordinal;
        edges.push_back(std::move(e));
    }
    bool anyEdge(RoutingProvenance provenance) const {
        return std::any_of(edges.begin(), edges.end(), [&](const RoutingEdge& e) { return e.provenance == provenance; });
    }
};

// A label of nothing but whitespace counts as absent, but a usable one is returned untrimmed,
// exactly as observed.
std::optional<std::string> graphOutputLabel(const ChannelStripState& strip) {
    if (!strip.output || TextRules::trim(*strip.output).empty())
        return std::nullopt;
    return strip.output;
}

// The held checked outputs of a strip for one pop-up (its output slot when `ordinal` is absent).
std::vector<const SPO::HeldCheckedOutput*> graphHeldOutputs(const SPO::FreshPopulation& fresh,
                                                            const AXMixerStripBinding::Binding& binding,
                                                            std::optional<std::int64_t> ordinal) {
    // The ordinals are compared as optionals, so an absent one matches only entries that also have
    // none, and send slot 0 is never mistaken for the main output. The pointers refer into
    // fresh.checkedOutputs. Callers act only on exactly one match, since none or several do not
    // settle a destination.
    std::vector<const SPO::HeldCheckedOutput*> out;
    for (const auto& held : fresh.checkedOutputs)
        if (held.source.equals(binding) && held.sendOrdinal == ordinal)
            out.push_back(&held);
    return out;
}

// Needs positive evidence: a stable fresh population, a type label binding held by exactly one
// fresh strip, and a stable label that isAuxBusName accepts. False therefore means "not shown to
// be an aux", and the caller falls back to the physicalStrip kind.
bool graphIsAuxStrip(const SPO::Capture& capture, const ChannelStripState& strip) {
    const auto& fresh = capture.freshPopulation;
    if (!fresh || !fresh->stable || !strip.typeLabelBinding || !fresh->strips)
        return false;
    const auto same = std::count_if(fresh->strips->begin(), fresh->strips->end(), [&](const ChannelStripState& s) {
        return s.typeLabelBinding && *s.typeLabelBinding == *strip.typeLabelBinding;
    });
    // With two strips sharing the binding, the label could not be assigned to one of them, and
    // with none the strip is not in the fresh population.
    if (same != 1)
        return false;
    auto label = capture.stableTypeLabel(strip);
    return label && isAuxBusName(label->label);
}

// Returns the observation only if the slot binding belongs to this very strip and the observed
// source equals the source that binding holds. Any mismatch gives nothing, so a reading from
// another strip or another source is not attached to the node.
std::optional<InputSlotObservation> graphObservedInputSlot(const ChannelStripState& strip) {
    if (!strip.inputSlotBinding || !strip.physicalBinding || !strip.inputSlotBinding->owner.equals(*strip.physicalBinding))
        return std::nullopt;
    const auto& observation = strip.inputObservation;
    if (!observation || observation->state != InputSlotObservation::State::observedSource || !observation->source ||
        *observation->source != strip.inputSlotBinding->source)
        return std::nullopt;
    return observation;
}

} // namespace

namespace RoutingGraph {

// Works in numbered steps: refuse a moved capture, start the domains as complete, lower them for
// global reasons, walk the strips to add nodes, edges and further reasons, then settle the domains
// and assemble the graph. The walk relies on the early returns of step 1, and step 7 relies on all
// edges being present.
Graph captureFromObservations(const SPO::Capture& capture, const ProjectIssuance& project) {
    // 1: the capture cannot vouch for anything.
    const bool stale = std::holds_alternative<ProjectIssuance::Stale>(project.outcome);
    // Strip references are demanded in step 1 only when some strip has a physical binding; without
    // one, a missing mixerReferences is no sign of movement.
    const bool anyBinding = std::any_of(capture.channelStrips.begin(), capture.channelStrips.end(),
                                        [](const ChannelStripState& s) { return s.physicalBinding.has_value(); });
    // The order of these tests decides which reason is reported when several apply; a moved cache
    // comes first.
    if (!(capture.before == capture.after))
        return graphUnstable(capture, "cache moved during capture");
    if (stale)
        return graphUnstable(capture, "project reference snapshot moved during capture");
    if (capture.referencesEnabled && !capture.issued)
        return graphUnstable(capture, "track reference snapshot moved during capture");
    if (capture.referencesEnabled && capture.issued && anyBinding && !capture.mixerReferences)
        return graphUnstable(capture, "physical strip references moved during capture");

    // 2: setup.
    const SPO::IssuedTrackReferences* issued =
        capture.referencesEnabled && capture.issued ? &*capture.issued : nullptr;
    // distantPast marks a fetch that has not happened, so only a later time counts as observed. An
    // observed but empty list is thus kept apart from one not yet read.
    const bool mixerObserved = capture.mixerFetchedAt > distantPast;
    const bool tracksObserved = capture.tracksFetchedAt > distantPast;
    const std::vector<TrackState> noTracks;
    // When the names look like field labels the rows are not taken for tracks, and step 6 then
    // finds no track for any strip. noTracks is a named local so that both branches are lvalues
    // and the reference binds without copying the list.
    const auto& trackList = graphAllFieldLabels(capture.tracks) ? noTracks : capture.tracks;
    std::set<std::int64_t> ambiguous;
    if (issued)
        ambiguous.insert(issued->ambiguousTrackIndices.begin(), issued->ambiguousTrackIndices.end());
    // Counted over all strips before the walk, so that the first of two strips with the same track
    // index is turned away as well as the second.
    std::map<std::int64_t, int> stripCount;
    for (const auto& strip : capture.channelStrips)
        ++stripCount[strip.trackIndex];

    // Every domain starts complete and has to be argued down by a reason. The bus-to-aux domain is
    // missing here because step 7 decides it from the edges alone.
    RoutingDomainCoverage population = graphCompleteDomain(), association = graphCompleteDomain(),
                          mainOutput = graphCompleteDomain(), physicalOutput = graphCompleteDomain(),
                          sends = graphCompleteDomain();
    Graph graph;

    // 3: global reasons.
    if (mixerObserved) {
        // Population receives this reason or becomes unavailable below, and nothing later raises
        // it, so it does not end up complete in either case.
        graphAddReason(population, "mixer filters unread: hidden or filtered strips are not accounted for");
    } else {
        for (auto* domain : {&population, &association, &mainOutput, &physicalOutput, &sends})
            graphMarkUnavailable(*domain, "mixer strip observations are unavailable");
    }
    if (const auto* issuedProject = std::get_if<ProjectIssuance::Issued>(&project.outcome))
        graph.projectReference = issuedProject->reference;
    else if (const auto* unobserved = std::get_if<ProjectIssuance::Unobserved>(&project.outcome))
        graphAddReason(population, unobserved->reason);
    // The sends domain is left out of both lists because its slot observations are read from the
    // strip itself and need no reference.
    if (!issued) {
        for (auto* domain : {&association, &mainOutput, &physicalOutput})
            graphMarkUnavailable(*domain,
                                 "routing endpoints could not resolve: the ADR-002 reference registry is unavailable");
    } else if (!tracksObserved) {
        for (auto* domain : {&association, &mainOutput, &physicalOutput})
            graphMarkUnavailable(*domain, "track observations are unavailable: no live track read yet");
    } else if (mixerObserved) {
        graphAddReason(association, positionalReason);
        graphAddReason(mainOutput, "bus identity parsed from the source output slot description");
        graphAddReason(mainOutput, "I/O label renames defeat the parse");
        graphAddReason(physicalOutput, positionalReason);
        graphAddReason(physicalOutput, displayLabelReason);
    }
    if (mixerObserved)
        graphAddReason(sends, sendLabelReason);

    GraphBuilder builder;
    const auto* fresh = capture.freshPopulation ? &*capture.freshPopulation : nullptr;
    // The row number matters apart from the track index: stableMixerReference is asked by row,
    // while step 6 matches by track index.
    for (std::size_t row = 0; row < capture.channelStrips.size(); ++row) {
        const auto& strip = capture.channelStrips[row];
        const auto index = std::to_string(strip.trackIndex);
        // 4: send slots.
        if (!strip.sendSlots) {
            // An absent slot list means the slots could not be read and lowers the domain, whereas
            // a present but empty list adds no reason.
            graphAddReason(sends, "send slots unreadable for track_index=" + index);
        } else {
            for (const auto& slot : *strip.sendSlots)
                if (slot.state == SendSlotState::unreadable)
                    graphAddReason(sends, "send slot ordinal=" + std::to_string(slot.ordinal) +
                                              " unreadable for track_index=" + index);
        }
        // Node ids come from issued references, so nothing below can be built without them. The
        // test stands after the send slots so that their reasons are still recorded.
        if (!issued)
            continue;

        auto label = graphOutputLabel(strip);
        std::optional<OutputSlotClass> classified;
        if (label)
            classified = classifyOutputSlotDescription(*label);

        // A strip with a physical binding is handled entirely in this branch and ends in a
        // continue. It never reaches step 6, so its output label is recorded on the node but makes
        // no edge.
        if (strip.physicalBinding) {
            // 5: a Mixer strip node.
            auto reference = capture.stableMixerReference(row);
            if (!reference) {
                graphAddReason(population,
                               "physical strip membership or reference unavailable at observed row=" +
                                   std::to_string(row));
            } else {
                RoutingNode node;
                node.id = reference->rawValue;
                node.kind = graphIsAuxStrip(capture, strip) ? RoutingNodeKind::aux : RoutingNodeKind::physicalStrip;
                node.displayName = strip.name.value_or("");
                node.targetRef = *reference;
                node.observedOutputLabel = label;
                if (classified)
                    node.outputClassification = classified->kind;
                node.observedInputSlot = graphObservedInputSlot(strip);
                node.observedTypeLabel = capture.stableTypeLabel(strip);
                // Copied before the node is moved into the builder, because every edge below needs
                // the id.
                const std::string stripID = node.id;
                builder.store(std::move(node));

                // Edges for a physical strip need a stable fresh population; otherwise the node
                // stands alone.
                if (fresh && fresh->stable) {
                    if (auto input = capture.checkedInputObservations(strip, true)) {
                        // The signal runs from the bus into the strip, so the bus is the edge's
                        // source. Number 5 gives the node "bus_5", shown as "Bus 5", and an edge
                        // from "bus_5" to the strip.
                        if (input->number) {
                            auto number = std::to_string(*input->number);
                            RoutingNode bus;
                            bus.id = "bus_" + number;
                            bus.kind = RoutingNodeKind::bus;
                            bus.displayName = "Bus " + number;
                            bus.busNumber = *input->number;
                            builder.store(bus);
                            builder.edge(RoutingEdgeKind::inputAssignment, bus.id, stripID,
                                         RoutingProvenance::axInputMenuCheckmark);
                        }
                        if (input->ports) {
                            // Ports 1 and 2 give the id "input_physical_1_2" and the name "Input
                            // 1-2"; port 3 alone gives "input_physical_3" and "Input 3". Strips
                            // using the same ports in the same order therefore share one node.
                            std::string id = "input_physical_", display = "Input ";
                            for (std::size_t p = 0; p < input->ports->size(); ++p) {
                                id += (p ? "_" : "") + std::to_string((*input->ports)[p]);
                                display += (p ? "-" : "") + std::to_string((*input->ports)[p]);
                            }
                            RoutingNode physical;
                            physical.id = id;
                            physical.kind = RoutingNodeKind::input;
                            physical.displayName = display;
                            builder.store(physical);
                            builder.edge(RoutingEdgeKind::inputAssignment, id, stripID,
                                         RoutingProvenance::axInputMenuCheckmark);
                        }
                    }
                    auto mains = graphHeldOutputs(*fresh, *strip.physicalBinding, std::nullopt);
                    if (mains.size() == 1)
                        if (auto endpoint = outputEndpointNode(mains.front()->assignment)) {
                            builder.storeEndpoint(*endpoint);
                            builder.edge(RoutingEdgeKind::mainOutput, stripID, endpoint->id,
                                         RoutingProvenance::axOutputMenuCheckmark);
                        }
                    if (strip.sendSlots)
                        for (const auto& slot : *strip.sendSlots) {
                            // Only a slot seen as occupied with its destination still unknown can
                            // be resolved by a held checkmark read; slots in other states and
                            // negative ordinals are passed over.
                            if (slot.state != SendSlotState::occupiedUnknownDestination || slot.ordinal < 0)
                                continue;
                            // An ordinal listed twice cannot be tied to one slot, so both copies
                            // are skipped: with ordinals 0, 1, 1 only slot 0 can produce an edge.
                            if (std::count_if(strip.sendSlots->begin(), strip.sendSlots->end(),
                                              [&](const SendSlotObservation& s) { return s.ordinal == slot.ordinal; }) != 1)
                                continue;
                            auto held = graphHeldOutputs(*fresh, *strip.physicalBinding, slot.ordinal);
                            if (held.size() != 1)
                                continue;
                            if (auto endpoint = outputEndpointNode(held.front()->assignment)) {
                                builder.storeEndpoint(*endpoint);
                                builder.edge(RoutingEdgeKind::send, stripID, endpoint->id,
                                             RoutingProvenance::axSendMenuCheckmark, slot.ordinal);
                            }
                        }
                }
            }
            // Added even when the strip got no reference and no node. The repeats from strip to
            // strip collapse in graphAddReason.
            for (auto* domain : {&association, &mainOutput, &physicalOutput})
                graphAddReason(*domain, positionalReason);
            continue;
        }

        // 6: positional association with a track row.
        if (stripCount[strip.trackIndex] >= 2) {
            graphAddReason(association, "duplicate mixer strip observations for track_index=" + index);
            continue;
        }
        if (!label) {
            // A missing label leaves both output domains open, while an unclassified one, below,
            // is held only against the main output. There classified has a value, as it is set
            // whenever label is.
            graphAddReason(mainOutput, "unreadable output destination endpoint for source track_index=" + index);
            graphAddReason(physicalOutput, "unreadable output destination endpoint for source track_index=" + index);
        } else if (classified->kind == RoutingOutputClassification::unclassified) {
            graphAddReason(mainOutput, "unclassified output destination label for source track_index=" + index);
        }
        if (!tracksObserved)
            continue;
        auto reference = issued->byTrackIndex.find(strip.trackIndex);
        auto track = std::find_if(trackList.begin(), trackList.end(),
                                  [&](const TrackState& t) { return t.id == strip.trackIndex; });
        // Both halves are required: the reference supplies the node id and the track row its name.
        // The branches after this one only choose the reason that explains why no node was made,
        // with ambiguity named first.
        if (reference != issued->byTrackIndex.end() && track != trackList.end()) {
            RoutingNode node;
            node.id = reference->second.rawValue;
            node.kind = RoutingNodeKind::track;
            node.displayName = track->name;
            node.targetRef = reference->second;
            node.observedOutputLabel = label;
            if (classified)
                node.outputClassification = classified->kind;
            const std::string trackID = node.id;
            builder.store(std::move(node));
            // This is the one edge drawn from a label instead of a checkmark, and its provenance
            // says so. It needs a parsed bus number: a label classified as bus 3 links the track
            // to "bus_3", the same id form that checked inputs use, so both meet at one node.
            if (classified && classified->kind == RoutingOutputClassification::bus && classified->bus) {
                const std::string busID = "bus_" + std::to_string(*classified->bus);
                // Keeps a bus node stored by an earlier strip, whose display name would otherwise
                // be replaced by this strip's raw label.
                if (!builder.nodes.contains(busID)) {
                    RoutingNode bus;
                    bus.id = busID;
                    bus.kind = RoutingNodeKind::bus;
                    bus.displayName = *label;
                    bus.busNumber = *classified->bus;
                    builder.store(std::move(bus));
                }
                builder.edge(RoutingEdgeKind::mainOutput, trackID, busID, RoutingProvenance::axMixerStrip);
            }
        } else if (ambiguous.contains(strip.trackIndex)) {
            graphAddReason(association, "ambiguous track observation: track_index=" + index + " appears more than once");
        } else if (track != trackList.end()) {
            graphAddReason(association, "track_index=" + index + " is not live-identity-backed: no reference can be issued");
        } else {
            graphAddReason(association, "no live track observation for mixer strip track_index=" + index);
        }
    }

    // 7: the final domains.
    const auto& edges = builder.edges;
    // The state is assigned directly, since this evidence is positive but covers only the outputs
    // held for the request, hence partial and never complete.
    if (builder.anyEdge(RoutingProvenance::axOutputMenuCheckmark)) {
        mainOutput.state = RoutingCoverageState::partial;
        mainOutput.reasons.push_back("only request-held main outputs have checked-menu evidence");
    }
    // Looks at where the checked edges end. A checked output or send that leads to a bus says
    // nothing about physical outputs, so only a destination node of kind output counts.
    const bool checkedOutputEndpoint = std::any_of(edges.begin(), edges.end(), [&](const RoutingEdge& e) {
        if (e.provenance != RoutingProvenance::axOutputMenuCheckmark && e.provenance != RoutingProvenance::axSendMenuCheckmark)
            return false;
        auto node = builder.nodes.find(e.destination);
        return node != builder.nodes.end() && node->second.kind == RoutingNodeKind::output;
    });
    auto without = [](std::vector<std::string> reasons, const std::string& text) {
        reasons.erase(std::remove(reasons.begin(), reasons.end(), text), reasons.end());
        return reasons;
    };
    if (checkedOutputEndpoint) {
        // The statement that labels alone establish no endpoint no longer holds once a checkmark
        // has shown one, so it is swapped for the narrower reason. The sends domain below follows
        // the same pattern.
        physicalOutput.state = RoutingCoverageState::partial;
        physicalOutput.reasons = without(physicalOutput.reasons, displayLabelReason);
        physicalOutput.reasons.push_back("only request-held physical or host Stereo output assignments have "
                                         "checked-menu evidence; hardware namespace completeness is unverified");
    }
    if (builder.anyEdge(RoutingProvenance::axSendMenuCheckmark)) {
        sends.state = RoutingCoverageState::partial;
        sends.reasons = without(sends.reasons, sendLabelReason);
        sends.reasons.push_back("only request-held sends have checked-menu evidence; source census ordinals do not "
                                "establish physical write slots or receiving-strip identity");
    }
    RoutingDomainCoverage busToAux;
    if (builder.anyEdge(RoutingProvenance::axInputMenuCheckmark))
        busToAux = {RoutingCoverageState::partial,
                    {"only request-held bus or physical inputs have checked-menu evidence; hardware namespace, aux "
                     "kind and receiving-population completeness remain unverified"}};
    else
        busToAux = {RoutingCoverageState::notObserved, {"bus-to-aux input edges are not observed in this increment"}};

    // 8: the graph.
    graph.projectEpoch = capture.targetSnapshot ? capture.targetSnapshot->projectEpoch : 0;
    graph.snapshotId = capture.captureID;
    graph.coverage = {population, association, mainOutput, physicalOutput, busToAux, sends};
    graph.complete = graph.coverage.isComplete();
    // Joins the reasons of all domains that are not complete, in domain order, each text once: if
    // two domains both hold "a" and the second also holds "b", the result is "a; b".
    std::vector<std::string> taken;
    for (const auto& domain : graph.coverage.domains()) {
        if (domain.state == RoutingCoverageState::complete)
            continue;
        for (const auto& reason : domain.reasons)
            if (std::find(taken.begin(), taken.end(), reason) == taken.end())
                taken.push_back(reason);
    }
    if (!taken.empty()) {
        std::string joined;
        for (std::size_t i = 0; i < taken.size(); ++i)
            joined += (i ? "; " : "") + taken[i];
        graph.partialReason = joined;
    }
    // Walking the map yields the nodes sorted by id, so the order does not depend on the order of
    // the strips. The nodes are moved out here and the edges just after, so later code must read
    // graph.nodes and graph.edges, not the builder.
    for (auto& [id, node] : builder.nodes)
        graph.nodes.push_back(std::move(node));
    graph.edges = std::move(builder.edges);
    // The strip source is always listed; a checkmark source appears only when some edge carries
    // it.
    graph.provenance = {RoutingProvenance::axMixerStrip};
    for (auto provenance : {RoutingProvenance::axOutputMenuCheckmark, RoutingProvenance::axInputMenuCheckmark,
                            RoutingProvenance::axSendMenuCheckmark})
        if (std::any_of(graph.edges.begin(), graph.edges.end(),
                        [&](const RoutingEdge& e) { return e.provenance == provenance; }))
            graph.provenance.push_back(provenance);
    return graph;
}

} // namespace RoutingGraph

namespace SessionPopulationObservation {

namespace {
// A missing issuance is read in two ways. With references enabled it becomes Stale, which makes
// the whole graph unstable; with them disabled it becomes Unobserved, which only adds a reason to
// the population domain and lets the graph be built.
ProjectIssuance graphProjectState(const Capture& capture) {
    if (capture.projectIssuance)
        return *capture.projectIssuance;
    if (capture.referencesEnabled)
        return ProjectIssuance{ProjectIssuance::Stale{}};
    return ProjectIssuance{ProjectIssuance::Unobserved{"project reference is unavailable"}};
}
} // namespace

// Nothing is cached: each call builds the graph anew from the capture.
RoutingGraph::Graph Capture::routingGraph() const {
    return RoutingGraph::captureFromObservations(*this, graphProjectState(*this));
}

// Condenses the graph into one coverage value, and the first match wins: the caller's unstable
// flag, an unstable domain, a mixer never fetched, then complete or partial. The unstable tests
// must precede the mixer test, or movement during the capture would be reported as mere
// unavailability.
RoutingSection Capture::routingSection(bool unstable) const {
    auto graph = routingGraph();
    RoutingSection section;
    const auto domains = graph.coverage.domains();
    if (unstable) {
        section.coverage = Coverage::unstable;
        section.reasons = {stabilityReason().value_or(Reason::cacheMovedDuringCapture)};
    } else if (std::any_of(domains.begin(), domains.end(), [](const RoutingDomainCoverage& d) {
                   return d.state == RoutingCoverageState::unstable;
               })) {
        section.coverage = Coverage::unstable;
        section.reasons = {Reason::targetSnapshotStale};
    } else if (mixerFetchedAt <= distantPast) {
        section.coverage = Coverage::unavailable;
        section.reasons = {Reason::routingGraphUnavailable};
    } else if (graph.complete) {
        section.coverage = Coverage::complete;
    } else {
        section.coverage = Coverage::partial;
        // This reason is only a general marker; the detailed texts travel in the domain coverage
        // stored in section.graph.
        section.reasons = {Reason::routingGraphPartial};
    }
    section.graph = graph.coverage;
    // Filled in whatever coverage was chosen, so a section marked unstable by the caller's flag
    // still carries the nodes and edges that were built. The moves come last because
    // graph.complete and graph.coverage are read above.
    section.nodes = std::move(graph.nodes);
    section.edges = std::move(graph.edges);
    section.snapshotId = graph.snapshotId;
    return section;
}

} // namespace SessionPopulationObservation

} // namespace corvane
