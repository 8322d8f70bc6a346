/*
 * Writes routing graphs to JSON, reads them back strictly, and answers path and cycle questions
 * about them. Decoding runs top down from decodeGraph, and the first failure comes back as text
 * naming the member's path. It checks shape only; isConsistent checks whether nodes, edges,
 * coverage and provenance agree. pathState, introducesCycle and wouldIntroduceCycle ask
 * isConsistent first, answer unverified or nothing for an incomplete or inconsistent graph, and
 * otherwise search the directed edges with reaches.
 */
#include "Corvane/State/RoutingGraph.hpp"

#include <cmath>
#include <set>
#include <unordered_set>

#include <nlohmann/json.hpp>

namespace corvane {

using json = nlohmann::json;

// isComplete judges just the domains listed here, so five complete and one partial make the
// coverage incomplete. A new domain has to be added to this list, and its key to both toJSON and
// routingCoverage.
std::vector<RoutingDomainCoverage> RoutingCoverage::domains() const {
    return {population, stripTrackAssociation, mainOutput, physicalOutput, busToAuxInput, sends};
}

bool RoutingCoverage::isComplete() const {
    for (const auto& domain : domains())
        if (domain.state != RoutingCoverageState::complete)
            return false;
    return true;
}

namespace RoutingGraph {

// ---- JSON ----

namespace {

json routingReferenceJSON(const TargetReference& reference) { return json{{"rawValue", reference.rawValue}}; }

json routingCoverageDomainJSON(const RoutingDomainCoverage& domain) {
    return json{{"state", wireString(domain.state)}, {"reasons", domain.reasons}};
}

// Absent optionals are left out instead of written as null. toJSON uses this for a send on its own
// and inside an edge, so both have the same form.
json routingSendJSON(const SendEdge& send) {
    json out = {{"sourceTrackRef", routingReferenceJSON(send.sourceTrackRef)},
                {"physicalSlot", send.physicalSlot},
                {"displayedName", send.displayedName},
                {"enabled", send.enabled}};
    if (send.destinationBusNumber)
        out["destinationBusNumber"] = *send.destinationBusNumber;
    if (send.destinationRef)
        out["destinationRef"] = routingReferenceJSON(*send.destinationRef);
    if (send.level)
        out["level"] = *send.level;
    if (send.mode)
        out["mode"] = *send.mode;
    return out;
}

// A strict reader over one object: every failure names its path and stops the decode.
class RoutingJSONReader {
  public:
    RoutingJSONReader(const json& object, std::string path) : object_(object), path_(std::move(path)) {}

    bool isObject() const { return object_.is_object(); }
    const std::string& path() const { return path_; }

    // The pointer leads into the caller's JSON and is valid only while that value is unchanged. A
    // member that is present but null is returned, and the read that follows refuses it by type.
    std::expected<const json*, std::string> required(const char* key) const {
        auto it = object_.find(key);
        if (it == object_.end())
            return std::unexpected(path_ + "." + key + " is missing");
        return &*it;
    }
    const json* optional(const char* key) const {
        auto it = object_.find(key);
        return it == object_.end() ? nullptr : &*it;
    }
    // Paths grow with nesting: a text in place of the third node's bus number is reported as
    // "graph.nodes[2].busNumber must be an integer".
    std::string at(const char* key) const { return path_ + "." + key; }

  private:
    const json& object_;
    std::string path_;
};

std::expected<std::string, std::string> routingText(const json& value, const std::string& path) {
    if (!value.is_string())
        return std::unexpected(path + " must be a string");
    return value.get<std::string>();
}

std::expected<std::int64_t, std::string> routingInteger(const json& value, const std::string& path) {
    // Unsigned comes first because nlohmann also counts unsigned values as integers. Read as
    // signed, 9223372036854775808 would turn negative instead of being refused as out of range.
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::unexpected(path + " is out of range");
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    if (!value.is_number_integer())
        return std::unexpected(path + " must be an integer");
    return value.get<std::int64_t>();
}

// Accepts both of nlohmann's integer forms: parsed text gives 5 as unsigned, while a json value
// built from a signed 5 stays signed. -1 is refused.
std::expected<std::uint64_t, std::string> routingUnsigned(const json& value, const std::string& path) {
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return std::unexpected(path + " must be an unsigned integer");
}

std::expected<double, std::string> routingNumber(const json& value, const std::string& path) {
    if (!value.is_number())
        return std::unexpected(path + " must be a number");
    double number = value.get<double>();
    // JSON text cannot express NaN or infinity, but a json value built in code can hold them.
    if (!std::isfinite(number))
        return std::unexpected(path + " must be finite");
    return number;
}

std::expected<bool, std::string> routingBoolean(const json& value, const std::string& path) {
    if (!value.is_boolean())
        return std::unexpected(path + " must be a Boolean");
    return value.get<bool>();
}

template <class Enumeration>
std::expected<Enumeration, std::string> routingEnumeration(const json& value, const std::string& path) {
    if (!value.is_string())
        return std::unexpected(path + " must be a string");
    auto parsed = fromWireString<Enumeration>(value.get<std::string>());
    if (!parsed)
        return std::unexpected(path + " has an unknown value \"" + value.get<std::string>() + "\"");
    return *parsed;
}

std::expected<TargetReference, std::string> routingReference(const json& value, const std::string& path) {
    RoutingJSONReader reader(value, path);
    if (!reader.isObject())
        return std::unexpected(path + " must be an object");
    auto raw = reader.required("rawValue");
    if (!raw)
        return std::unexpected(raw.error());
    auto text = routingText(**raw, reader.at("rawValue"));
    if (!text)
        return std::unexpected(text.error());
    return TargetReference{*text};
}

// Reads a required member with `read`, or an optional one into `out` when present.
#define ROUTING_REQUIRED(reader, key, read, out)                                                                      \
    do {                                                                                                              \
        auto member_ = (reader).required(key);                                                                        \
        if (!member_)                                                                                                 \
            return std::unexpected(member_.error());                                                                  \
        auto value_ = read(**member_, (reader).at(key));                                                              \
        if (!value_)                                                                                                  \
            return std::unexpected(value_.error());                                                                   \
        out = std::move(*value_);                                                                                     \
    } while (false)
// A missing member and an explicit null both leave the optional empty, while a value of the wrong
// type still stops the decode. The return leaves the function that uses the macro, so that
// function must return a std::expected with a string error.
#define ROUTING_OPTIONAL(reader, key, read, out)                                                                      \
    do {                                                                                                              \
        if (const json* member_ = (reader).optional(key); member_ && !member_->is_null()) {                           \
            auto value_ = read(*member_, (reader).at(key));                                                           \
            if (!value_)                                                                                              \
                return std::unexpected(value_.error());                                                               \
            out = std::move(*value_);                                                                                 \
        }                                                                                                             \
    } while (false)

std::expected<InputSlotObservation, std::string> routingInputSlot(const json& value, const std::string& path) {
    auto decoded = decodeRecord<InputSlotObservation>(value);
    if (!decoded)
        return std::unexpected(path + ": " + decoded.error());
    return *decoded;
}

std::expected<StripTypeLabelObservation, std::string> routingTypeLabel(const json& value, const std::string& path) {
    auto decoded = decodeRecord<StripTypeLabelObservation>(value);
    if (!decoded)
        return std::unexpected(path + ": " + decoded.error());
    return *decoded;
}

// The keys mix two spellings, such as displayName and observed_output_label. Each must equal the
// one toJSON(RoutingNode) writes, or encoded graphs no longer read back.
std::expected<RoutingNode, std::string> routingNode(const json& value, const std::string& path) {
    RoutingJSONReader reader(value, path);
    if (!reader.isObject())
        return std::unexpected(path + " must be an object");
    RoutingNode node;
    ROUTING_REQUIRED(reader, "id", routingText, node.id);
    ROUTING_REQUIRED(reader, "kind", routingEnumeration<RoutingNodeKind>, node.kind);
    ROUTING_REQUIRED(reader, "displayName", routingText, node.displayName);
    ROUTING_OPTIONAL(reader, "busNumber", routingInteger, node.busNumber);
    ROUTING_OPTIONAL(reader, "targetRef", routingReference, node.targetRef);
    ROUTING_OPTIONAL(reader, "observed_output_label", routingText, node.observedOutputLabel);
    ROUTING_OPTIONAL(reader, "output_classification", routingEnumeration<RoutingOutputClassification>,
                     node.outputClassification);
    ROUTING_OPTIONAL(reader, "observed_input_slot", routingInputSlot, node.observedInputSlot);
    ROUTING_OPTIONAL(reader, "observed_type_label", routingTypeLabel, node.observedTypeLabel);
    return node;
}

std::expected<SendEdge, std::string> routingSend(const json& value, const std::string& path) {
    RoutingJSONReader reader(value, path);
    if (!reader.isObject())
        return std::unexpected(path + " must be an object");
    SendEdge send;
    ROUTING_REQUIRED(reader, "sourceTrackRef", routingReference, send.sourceTrackRef);
    ROUTING_REQUIRED(reader, "physicalSlot", routingInteger, send.physicalSlot);
    ROUTING_OPTIONAL(reader, "destinationBusNumber", routingInteger, send.destinationBusNumber);
    ROUTING_OPTIONAL(reader, "destinationRef", routingReference, send.destinationRef);
    ROUTING_REQUIRED(reader, "displayedName", routingText, send.displayedName);
    ROUTING_OPTIONAL(reader, "level", routingNumber, send.level);
    ROUTING_OPTIONAL(reader, "mode", routingText, send.mode);
    ROUTING_REQUIRED(reader, "enabled", routingBoolean, send.enabled);
    return send;
}

// Does not relate kind to send. That a send edge carries a send and other edges do not, and that
// slots lie in range, is left to isConsistent, which applies those rules to complete graphs.
std::expected<RoutingEdge, std::string> routingEdge(const json& value, const std::string& path) {
    RoutingJSONReader reader(value, path);
    if (!reader.isObject())
        return std::unexpected(path + " must be an object");
    RoutingEdge edge;
    ROUTING_REQUIRED(reader, "kind", routingEnumeration<RoutingEdgeKind>, edge.kind);
    ROUTING_REQUIRED(reader, "source", routingText, edge.source);
    ROUTING_REQUIRED(reader, "destination", routingText, edge.destination);
    ROUTING_OPTIONAL(reader, "send", routingSend, edge.send);
    ROUTING_REQUIRED(reader, "provenance", routingEnumeration<RoutingProvenance>, edge.provenance);
    ROUTING_OPTIONAL(reader, "observedSendOrdinal", routingInteger, edge.observedSendOrdinal);
    return edge;
}

std::expected<std::vector<std::string>, std::string> routingTexts(const json& value, const std::string& path) {
    if (!value.is_array())
        return std::unexpected(path + " must be an array");
    std::vector<std::string> out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        auto text = routingText(value[i], path + "[" + std::to_string(i) + "]");
        if (!text)
            return std::unexpected(text.error());
        out.push_back(std::move(*text));
    }
    return out;
}

std::expected<RoutingDomainCoverage, std::string> routingDomain(const json& value, const std::string& path) {
    RoutingJSONReader reader(value, path);
    if (!reader.isObject())
        return std::unexpected(path + " must be an object");
    RoutingDomainCoverage domain;
    ROUTING_REQUIRED(reader, "state", routingEnumeration<RoutingCoverageState>, domain.state);
    ROUTING_REQUIRED(reader, "reasons", routingTexts, domain.reasons);
    return domain;
}

std::expected<RoutingCoverage, std::string> routingCoverage(const json& value, const std::string& path) {
    RoutingJSONReader reader(value, path);
    if (!reader.isObject())
        return std::unexpected(path + " must be an object");
    RoutingCoverage coverage;
    ROUTING_REQUIRED(reader, "population", routingDomain, coverage.population);
    ROUTING_REQUIRED(reader, "strip_track_association", routingDomain, coverage.stripTrackAssociation);
    ROUTING_REQUIRED(reader, "main_output", routingDomain, coverage.mainOutput);
    ROUTING_REQUIRED(reader, "physical_output", routingDomain, coverage.physicalOutput);
    ROUTING_REQUIRED(reader, "bus_to_aux_input", routingDomain, coverage.busToAuxInput);
    ROUTING_REQUIRED(reader, "sends", routingDomain, coverage.sends);
    return coverage;
}

// Gives all elements or none: the first bad one ends the read with its index in the path. An empty
// array gives an empty vector, while null is refused.
template <class Element, class Read>
std::expected<std::vector<Element>, std::string> routingList(const json& value, const std::string& path, Read read) {
    if (!value.is_array())
        return std::unexpected(path + " must be an array");
    std::vector<Element> out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        auto element = read(value[i], path + "[" + std::to_string(i) + "]");
        if (!element)
            return std::unexpected(element.error());
        out.push_back(std::move(*element));
    }
    return out;
}

// Wraps routingList in the two-argument form that ROUTING_REQUIRED calls.
std::expected<std::vector<RoutingNode>, std::string> routingNodes(const json& value, const std::string& path) {
    return routingList<RoutingNode>(value, path, routingNode);
}
std::expected<std::vector<RoutingEdge>, std::string> routingEdges(const json& value, const std::string& path) {
    return routingList<RoutingEdge>(value, path, routingEdge);
}
std::expected<std::vector<RoutingProvenance>, std::string> routingProvenances(const json& value,
                                                                              const std::string& path) {
    return routingList<RoutingProvenance>(value, path, routingEnumeration<RoutingProvenance>);
}

} // namespace

json toJSON(const RoutingCoverage& c) {
    return {{"population", routingCoverageDomainJSON(c.population)},
            {"strip_track_association", routingCoverageDomainJSON(c.stripTrackAssociation)},
            {"main_output", routingCoverageDomainJSON(c.mainOutput)},
            {"physical_output", routingCoverageDomainJSON(c.physicalOutput)},
            {"bus_to_aux_input", routingCoverageDomainJSON(c.busToAuxInput)},
            {"sends", routingCoverageDomainJSON(c.sends)}};
}

// A missing observed_output_label means no label is set, whereas an empty string is a label that
// is set and empty.
json toJSON(const RoutingNode& node) {
    json out = {{"id", node.id}, {"kind", wireString(node.kind)}, {"displayName", node.displayName}};
    if (node.busNumber)
        out["busNumber"] = *node.busNumber;
    if (node.targetRef)
        out["targetRef"] = routingReferenceJSON(*node.targetRef);
    if (node.observedOutputLabel)
        out["observed_output_label"] = *node.observedOutputLabel;
    if (node.outputClassification)
        out["output_classification"] = wireString(*node.outputClassification);
    if (node.observedInputSlot)
        out["observed_input_slot"] = corvane::toJSON(*node.observedInputSlot);
    if (node.observedTypeLabel)
        out["observed_type_label"] = corvane::toJSON(*node.observedTypeLabel);
    return out;
}

json toJSON(const SendEdge& send) { return routingSendJSON(send); }

json toJSON(const RoutingEdge& edge) {
    json out = {{"kind", wireString(edge.kind)},
                {"source", edge.source},
                {"destination", edge.destination},
                {"provenance", wireString(edge.provenance)}};
    if (edge.send)
        out["send"] = routingSendJSON(*edge.send);
    if (edge.observedSendOrdinal)
        out["observedSendOrdinal"] = *edge.observedSendOrdinal;
    return out;
}

json toJSON(const Graph& graph) {
    // The lists start as json::array() because a default json value is null. A graph without nodes
    // must give [], which routingList accepts, and not null, which it refuses.
    json nodes = json::array();
    for (const auto& node : graph.nodes)
        nodes.push_back(toJSON(node));
    json edges = json::array();
    for (const auto& edge : graph.edges)
        edges.push_back(toJSON(edge));
    json provenance = json::array();
    for (auto kind : graph.provenance)
        provenance.push_back(wireString(kind));
    json out = {{"projectEpoch", graph.projectEpoch},
                {"complete", graph.complete},
                {"nodes", std::move(nodes)},
                {"edges", std::move(edges)},
                {"provenance", std::move(provenance)},
                {"snapshot_id", graph.snapshotId},
                {"coverage", toJSON(graph.coverage)}};
    if (graph.projectReference)
        out["projectReference"] = routingReferenceJSON(*graph.projectReference);
    if (graph.partialReason)
        out["partialReason"] = *graph.partialReason;
    return out;
}

// Stops at the first failure, so a value with several errors reports one, and ignores members it
// does not know. The complete flag is taken as stated and not derived from coverage; isConsistent
// compares the two, so run it before relying on a decoded graph.
std::expected<Graph, std::string> decodeGraph(const json& value) {
    RoutingJSONReader reader(value, "graph");
    if (!reader.isObject())
        return std::unexpected("graph must be an object");
    Graph graph;
    ROUTING_OPTIONAL(reader, "projectReference", routingReference, graph.projectReference);
    ROUTING_REQUIRED(reader, "projectEpoch", routingUnsigned, graph.projectEpoch);
    ROUTING_REQUIRED(reader, "complete", routingBoolean, graph.complete);
    ROUTING_OPTIONAL(reader, "partialReason", routingText, graph.partialReason);
    ROUTING_REQUIRED(reader, "nodes", routingNodes, graph.nodes);
    ROUTING_REQUIRED(reader, "edges", routingEdges, graph.edges);
    ROUTING_REQUIRED(reader, "provenance", routingProvenances, graph.provenance);
    ROUTING_REQUIRED(reader, "snapshot_id", routingText, graph.snapshotId);
    ROUTING_REQUIRED(reader, "coverage", routingCoverage, graph.coverage);
    return graph;
}

#undef ROUTING_REQUIRED
#undef ROUTING_OPTIONAL

// ---- Consistency and queries ----

namespace {

// Picks the coverage domain that has to vouch for an edge of this kind. The return after the
// switch serves values outside the listed kinds.
const RoutingDomainCoverage& routingEdgeDomain(const RoutingCoverage& coverage, RoutingEdgeKind kind) {
    switch (kind) {
    case RoutingEdgeKind::inputAssignment: return coverage.busToAuxInput;
    case RoutingEdgeKind::mainOutput: return coverage.mainOutput;
    case RoutingEdgeKind::send: return coverage.sends;
    }
    return coverage.sends;
}

// The standard library has no hash for std::pair. A collision costs only time, because the set
// then compares the pairs themselves.
struct RoutingSendSlotHash {
    std::size_t operator()(const std::pair<std::string, std::int64_t>& slot) const {
        return std::hash<std::string>{}(slot.first) * 31 + std::hash<std::int64_t>{}(slot.second);
    }
};

// The nodes whose id is `id`: exactly one, or nothing.
const RoutingNode* routingSingleNodeWithID(const Graph& graph, std::string_view id) {
    // Scans on after a hit, since a duplicate id must give nullptr. The result points into
    // graph.nodes and is valid only while that vector is unchanged.
    const RoutingNode* found = nullptr;
    for (const auto& node : graph.nodes) {
        if (node.id != id)
            continue;
        if (found)
            return nullptr;
        found = &node;
    }
    return found;
}

} // namespace

// A bus number, when the send has one, must match: bus 5 fits only a node with busNumber 5, and a
// reference given as well has to agree too. Without a number the reference alone decides, and a
// send with neither matches nothing.
bool sendMatchesDestination(const SendEdge& send, const RoutingNode& destination) {
    if (send.destinationBusNumber) {
        if (destination.busNumber != send.destinationBusNumber)
            return false;
        return !send.destinationRef || destination.targetRef == send.destinationRef;
    }
    return send.destinationRef && destination.targetRef == send.destinationRef;
}

// The order of checks matters: ids are proved unique and endpoints present before byID.at is used,
// which would throw on an unknown id. The structural rules apply to complete graphs only.
bool isConsistent(const Graph& graph) {
    if (graph.complete != graph.coverage.isComplete())
        return false;
    // Edges may exist only in a domain that is at least partly covered, and this holds for
    // incomplete graphs too.
    for (const auto& edge : graph.edges) {
        auto state = routingEdgeDomain(graph.coverage, edge.kind).state;
        if (state != RoutingCoverageState::complete && state != RoutingCoverageState::partial)
            return false;
    }
    // An incomplete graph passes once it gives a nonempty reason; its ids, endpoints and slots
    // stay unchecked. The queries below therefore test complete as well.
    if (!graph.complete)
        return graph.partialReason && !graph.partialReason->empty();

    // Even an empty reason is refused here: a complete graph must not have one set at all.
    if (graph.partialReason)
        return false;
    for (const auto& edge : graph.edges)
        if (edge.observedSendOrdinal)
            return false;
    // Bus nodes need a number from 1 to 256, so 0, 257 and an absent number fail. Numbers on other
    // kinds are not checked.
    for (const auto& node : graph.nodes)
        if (node.kind == RoutingNodeKind::bus && (!node.busNumber || *node.busNumber < 1 || *node.busNumber > 256))
            return false;
    std::map<std::string_view, const RoutingNode*> byID;
    // emplace keeps an existing key and returns false, which here means a duplicate id.
    for (const auto& node : graph.nodes)
        if (!byID.emplace(node.id, &node).second)
            return false;
    for (const auto& edge : graph.edges)
        if (!byID.contains(edge.source) || !byID.contains(edge.destination))
            return false;
    for (const auto& edge : graph.edges)
        if (std::find(graph.provenance.begin(), graph.provenance.end(), edge.provenance) == graph.provenance.end())
            return false;

    std::set<std::string_view> inputDestinations;
    std::unordered_set<std::pair<std::string, std::int64_t>, RoutingSendSlotHash> sendSlots;
    for (const auto& edge : graph.edges) {
        if (edge.kind != RoutingEdgeKind::send) {
            if (edge.send)
                return false;
            // A node may receive at most one input assignment. Several main outputs from one
            // source pass here; pathState has its own rule against them.
            if (edge.kind == RoutingEdgeKind::inputAssignment && !inputDestinations.insert(edge.destination).second)
                return false;
            continue;
        }
        if (!edge.send)
            return false;
        const auto& send = *edge.send;
        if (send.physicalSlot < 0 || send.physicalSlot > 11)
            return false;
        const RoutingNode* source = byID.at(edge.source);
        // An empty targetRef differs from any reference, so a send leaving a node without one
        // fails.
        if (source->targetRef != send.sourceTrackRef)
            return false;
        if (!sendMatchesDestination(send, *byID.at(edge.destination)))
            return false;
        // Keyed by track reference and slot: slot 3 twice on one track fails, slot 3 on two tracks
        // passes.
        if (!sendSlots.insert({send.sourceTrackRef.rawValue, send.physicalSlot}).second)
            return false;
    }
    return true;
}

// Holds pointers into edges, so that vector must outlive the result and not be changed meanwhile.
// A source without edges gets no entry, which reaches treats as a dead end.
EdgesBySource edgesBySource(const std::vector<RoutingEdge>& edges) {
    EdgesBySource out;
    for (const auto& edge : edges)
        out[edge.source].push_back(&edge);
    return out;
}

// Depth-first search along edge direction: with A to B and B to C, A reaches C but C does not
// reach A. A start equal to the target gives true before any edge is followed. Edges of each kind
// are followed alike, and a send counts whether or not it is enabled.
bool reaches(std::string_view start, std::string_view target, const EdgesBySource& bySource) {
    std::vector<std::string_view> stack{start};
    std::set<std::string_view> visited;
    while (!stack.empty()) {
        auto id = stack.back();
        stack.pop_back();
        // An id can be pushed several times but is expanded once, so the search ends even when the
        // edges form a loop.
        if (!visited.insert(id).second)
            continue;
        if (id == target)
            return true;
        auto entry = bySource.find(id);
        if (entry == bySource.end())
            continue;
        for (const RoutingEdge* edge : entry->second)
            stack.push_back(edge->destination);
    }
    return false;
}

// Gives connected or disconnected only when the graph settles the question. Any doubt gives
// unverified, which a caller must not read as disconnected.
RoutingPathState pathState(const TargetReference& reference, std::string_view destinationID, const Graph& graph) {
    if (!graph.complete || !isConsistent(graph))
        return RoutingPathState::unverified;
    const RoutingNode* source = nullptr;
    // Counts all matches because isConsistent requires unique ids, not unique references; two
    // nodes sharing the reference leave the source ambiguous.
    int sources = 0;
    for (const auto& node : graph.nodes)
        if (node.targetRef == reference) {
            source = &node;
            ++sources;
        }
    if (sources != 1)
        return RoutingPathState::unverified;
    const RoutingNode* destination = routingSingleNodeWithID(graph, destinationID);
    if (!destination)
        return RoutingPathState::unverified;
    if (destination->kind != RoutingNodeKind::bus && destination->kind != RoutingNodeKind::aux &&
        destination->kind != RoutingNodeKind::output)
        return RoutingPathState::unverified;
    // Without this test reaches would call a node connected to itself with no edge at all.
    if (source->id == destinationID)
        return RoutingPathState::unverified;
    // Two main outputs from one source, or a main output edge leaving a node classified as
    // physical output or no output, make the graph contradictory. The whole graph is tested, so
    // such a node gives unverified even when it lies off the path.
    std::set<std::string_view> mainOutputSources;
    for (const auto& edge : graph.edges)
        if (edge.kind == RoutingEdgeKind::mainOutput && !mainOutputSources.insert(edge.source).second)
            return RoutingPathState::unverified;
    for (const auto& node : graph.nodes)
        if (node.outputClassification && (*node.outputClassification == RoutingOutputClassification::physicalOutput ||
                                          *node.outputClassification == RoutingOutputClassification::noOutput) &&
            mainOutputSources.contains(node.id))
            return RoutingPathState::unverified;
    return reaches(source->id, destinationID, edgesBySource(graph.edges)) ? RoutingPathState::connected
                                                                          : RoutingPathState::disconnected;
}

// Tells whether an edge that is new in after lies on a loop; an empty result means the graphs
// cannot be compared, which is not the same as false. A loop already present does not count by
// itself: adding C to A beside an old loop of A and B gives false.
std::optional<bool> introducesCycle(const Graph& before, const Graph& after) {
    if (!before.complete || !isConsistent(before) || !after.complete || !isConsistent(after))
        return std::nullopt;
    // Across different projects, epochs or snapshots, a difference in edges would not show what
    // the change itself added.
    if (before.projectReference != after.projectReference || before.projectEpoch != after.projectEpoch ||
        before.snapshotId != after.snapshotId)
        return std::nullopt;
    // Links are compared by endpoints alone, so an edge whose kind changed, or a second one
    // between the same nodes, is not new.
    std::set<std::pair<std::string_view, std::string_view>> beforeLinks;
    for (const auto& edge : before.edges)
        beforeLinks.emplace(edge.source, edge.destination);
    auto bySource = edgesBySource(after.edges);
    for (const auto& edge : after.edges) {
        if (beforeLinks.contains({edge.source, edge.destination}))
            continue;
        // The edge closes a loop when its destination leads back to its source. If before has A to
        // B and after adds B to A, the search from A finds B and the answer is true. Searching all
        // edges of after also finds loops that need two new edges.
        if (reaches(edge.destination, edge.source, bySource))
            return true;
    }
    return false;
}

// Tests one planned edge without building a second graph. With A to B and B to C present, planning
// C to A gives true and A to C gives false. Equal ids give true, unless that self-link already
// exists.
std::optional<bool> wouldIntroduceCycle(std::string_view sourceID, std::string_view destinationID,
                                        const Graph& graph) {
    if (!graph.complete || !isConsistent(graph))
        return std::nullopt;
    if (!routingSingleNodeWithID(graph, sourceID) || !routingSingleNodeWithID(graph, destinationID))
        return std::nullopt;
    // An edge already present adds nothing, so the answer is false even if it lies on a loop.
    for (const auto& edge : graph.edges)
        if (edge.source == sourceID && edge.destination == destinationID)
            return false;
    return reaches(destinationID, sourceID, edgesBySource(graph.edges));
}

} // namespace RoutingGraph

} // namespace corvane
