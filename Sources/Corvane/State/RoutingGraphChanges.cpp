// What differs between two routing graphs (sends by track and slot, input assignments by destination,
// main outputs by source), and whether a planned send write may go ahead against a captured graph.
// Both are pure functions of their values; the order of every list depends only on the keys.

#include "Corvane/State/RoutingGraph.hpp"

#include <algorithm>
#include <unordered_map>

#include "Corvane/Accessibility/Lookup/TextRules.hpp"

namespace corvane {

namespace {

// Texts order by the scalars of their composed form; canonically equivalent texts are one key.
std::string routingChangeKeyText(const std::string& text) { return TextRules::nfc(text); }

// Orders by source text first and slot second, so the sends of one track sit together in slot
// order. The source must already be composed, since the comparison is a plain string comparison
// that would treat two spellings of one name as different keys.
struct RoutingSendIndexKey {
    std::string source; // composed
    std::int64_t slot = 0;
    friend bool operator<(const RoutingSendIndexKey& a, const RoutingSendIndexKey& b) {
        return a.source != b.source ? a.source < b.source : a.slot < b.slot;
    }
};

// Maps each send to a pointer into the graph's own edges, so the graph must outlive the map. If
// two sends share a source and slot, the later one in the edge list takes the entry.
std::map<RoutingSendIndexKey, const SendEdge*> routingSendIndex(const RoutingGraph::Graph& graph) {
    std::map<RoutingSendIndexKey, const SendEdge*> index;
    for (const auto& edge : graph.edges)
        if (edge.kind == RoutingEdgeKind::send && edge.send)
            index[{routingChangeKeyText(edge.send->sourceTrackRef.rawValue), edge.send->physicalSlot}] = &*edge.send;
    return index;
}

// The key is the end that identifies the edge: the destination for an input assignment, the source
// for other kinds. As with sends, a later edge under the same key replaces an earlier one, and the
// pointers are valid only as long as the graph.
std::map<std::string, const RoutingEdge*> routingEdgeIndex(const RoutingGraph::Graph& graph, RoutingEdgeKind kind) {
    std::map<std::string, const RoutingEdge*> index;
    for (const auto& edge : graph.edges)
        if (edge.kind == kind)
            index[routingChangeKeyText(kind == RoutingEdgeKind::inputAssignment ? edge.destination : edge.source)] =
                &edge;
    return index;
}

// Walks the union of keys from both graphs and reports a key whose edge was added, removed or
// altered. With A and B before, B and C after, and B equal in both, the result is A with only a
// before side and C with only an after side.
std::vector<RoutingEdgeChange> routingEdgeChanges(const RoutingGraph::Graph& before, const RoutingGraph::Graph& after,
                                                  RoutingEdgeKind kind) {
    auto beforeIndex = routingEdgeIndex(before, kind);
    auto afterIndex = routingEdgeIndex(after, kind);
    std::vector<std::string> keys;
    for (const auto& [key, edge] : beforeIndex)
        keys.push_back(key);
    for (const auto& [key, edge] : afterIndex)
        if (!beforeIndex.contains(key))
            keys.push_back(key);
    // Keys found only in the after graph were appended behind the others, so the list is not
    // ordered yet. B, D from before and A from after arrive as B, D, A and leave as A, B, D.
    std::sort(keys.begin(), keys.end());
    std::vector<RoutingEdgeChange> out;
    for (const auto& key : keys) {
        auto b = beforeIndex.find(key);
        auto a = afterIndex.find(key);
        const RoutingEdge* was = b == beforeIndex.end() ? nullptr : b->second;
        const RoutingEdge* now = a == afterIndex.end() ? nullptr : a->second;
        // A key missing on one side has a null pointer there and falls through, so a reported
        // change has at least one side filled.
        if (was && now && *was == *now)
            continue;
        RoutingEdgeChange change;
        if (was)
            change.before = *was;
        if (now)
            change.after = *now;
        out.push_back(std::move(change));
    }
    return out;
}

// A text value of a rejection: quoted, with backslash escapes for quotes, backslash and controls.
std::string routingRejectionQuoted(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\'': out += "\\'"; break;
        case '\0': out += "\\0"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                out += "\\u{";
                out += hex[(static_cast<unsigned char>(c) >> 4) & 0xF];
                out += hex[static_cast<unsigned char>(c) & 0xF];
                out += "}";
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

} // namespace

// The factories set the kind and only the fields that kind carries; equality and text() read no
// others.
RoutingWriteRejection RoutingWriteRejection::staleGraph(std::uint64_t expected, std::uint64_t actual) {
    RoutingWriteRejection r;
    r.kind = Case::staleGraph;
    r.expected = expected;
    r.actual = actual;
    return r;
}
RoutingWriteRejection RoutingWriteRejection::partialGraphUnsafe(std::string reason) {
    RoutingWriteRejection r;
    r.kind = Case::partialGraphUnsafe;
    r.reason = std::move(reason);
    return r;
}
RoutingWriteRejection RoutingWriteRejection::slotOccupied(std::int64_t slot) {
    RoutingWriteRejection r;
    r.kind = Case::slotOccupied;
    r.slot = slot;
    return r;
}
RoutingWriteRejection RoutingWriteRejection::slotOutOfRange(std::int64_t slot) {
    RoutingWriteRejection r;
    r.kind = Case::slotOutOfRange;
    r.slot = slot;
    return r;
}
RoutingWriteRejection RoutingWriteRejection::of(Case kind) {
    RoutingWriteRejection r;
    r.kind = kind;
    return r;
}

// Compares only the payload that belongs to the shared kind, so leftover values in the other
// fields cannot make two rejections differ. Kinds without a payload are equal as soon as the kinds
// match.
bool operator==(const RoutingWriteRejection& a, const RoutingWriteRejection& b) {
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case RoutingWriteRejection::Case::staleGraph: return a.expected == b.expected && a.actual == b.actual;
    case RoutingWriteRejection::Case::partialGraphUnsafe: return a.reason == b.reason;
    case RoutingWriteRejection::Case::slotOccupied:
    case RoutingWriteRejection::Case::slotOutOfRange: return a.slot == b.slot;
    default: return true;
    }
}

std::string RoutingWriteRejection::text() const {
    switch (kind) {
    case Case::staleGraph:
        return "staleGraph(expected: " + std::to_string(expected) + ", actual: " + std::to_string(actual) + ")";
    case Case::partialGraphUnsafe: return "partialGraphUnsafe(reason: " + routingRejectionQuoted(reason) + ")";
    case Case::slotOccupied: return "slotOccupied(slot: " + std::to_string(slot) + ")";
    case Case::slotOutOfRange: return "slotOutOfRange(slot: " + std::to_string(slot) + ")";
    case Case::destinationNotBusDistinguished: return "destinationNotBusDistinguished";
    case Case::unknownDestination: return "unknownDestination";
    case Case::sourceNotFound: return "sourceNotFound";
    case Case::sourceAmbiguous: return "sourceAmbiguous";
    case Case::cycleIntroduced: return "cycleIntroduced";
    }
    return "";
}

namespace RoutingGraph {

// Sends are compared by a merge walk over two ordered maps; the other two kinds go through
// routingEdgeChanges.
RoutingGraphChanges changes(const Graph& before, const Graph& after) {
    RoutingGraphChanges out;
    auto beforeSends = routingSendIndex(before);
    auto afterSends = routingSendIndex(after);
    // Both maps are ordered by the same key, so one merge walk visits the union in order.
    auto b = beforeSends.begin();
    auto a = afterSends.begin();
    while (b != beforeSends.end() || a != afterSends.end()) {
        // The smaller key exists on one side only. With (A,0), (A,2) before and (A,0), (B,1)
        // after, the first pair is compared, then (A,2) is smaller than (B,1) and counts as
        // removed, and (B,1) is added once the before side has run out.
        if (a == afterSends.end() || (b != beforeSends.end() && b->first < a->first)) {
            out.removedSends.push_back(*b->second);
            ++b;
        } else if (b == beforeSends.end() || a->first < b->first) {
            out.addedSends.push_back(*a->second);
            ++a;
        } else {
            if (!(*b->second == *a->second))
                out.changedSends.push_back({*b->second, *a->second});
            ++b;
            ++a;
        }
    }
    out.inputChanges = routingEdgeChanges(before, after, RoutingEdgeKind::inputAssignment);
    out.outputChanges = routingEdgeChanges(before, after, RoutingEdgeKind::mainOutput);
    return out;
}

// Collects as many rejections as it can instead of stopping at the first, so a caller sees several
// problems at once. The cycle check comes last, because it needs a resolved source and
// destination.
RoutingWriteValidation validateWrite(const RoutingWriteRequest& request, const Graph& graph) {
    using Rejection = RoutingWriteRejection;
    RoutingWriteValidation out;
    auto& rejections = out.rejections;

    if (request.expectedProjectEpoch != graph.projectEpoch)
        rejections.push_back(Rejection::staleGraph(request.expectedProjectEpoch, graph.projectEpoch));
    // The graph's own partial reason is preferred; the fixed text covers a graph that gives none.
    if (!graph.complete || !isConsistent(graph))
        rejections.push_back(Rejection::partialGraphUnsafe(
            graph.partialReason ? *graph.partialReason : "routing graph is incomplete or inconsistent"));
    // Slots 0 to 11 are accepted, both ends included, so -1 and 12 are rejected.
    if (request.physicalSlot < 0 || request.physicalSlot > 11)
        rejections.push_back(Rejection::slotOutOfRange(request.physicalSlot));

    std::vector<const RoutingNode*> sources;
    for (const auto& node : graph.nodes)
        if (node.targetRef == request.sourceTrackRef)
            sources.push_back(&node);
    const RoutingNode* source = nullptr;
    // Ambiguity is tested before the node kind, so a track and a non-track sharing the reference
    // give sourceAmbiguous, not sourceNotFound.
    if (sources.size() > 1)
        rejections.push_back(Rejection::of(Rejection::Case::sourceAmbiguous));
    else if (sources.empty() || sources.front()->kind != RoutingNodeKind::track)
        rejections.push_back(Rejection::of(Rejection::Case::sourceNotFound));
    else
        source = sources.front();

    std::vector<const RoutingNode*> candidates;
    for (const auto& node : graph.nodes) {
        if (node.kind != RoutingNodeKind::bus && node.kind != RoutingNodeKind::aux)
            continue;
        // Bus number and reference are each optional filters; when both are given, a node has to
        // satisfy both.
        if (request.destinationBusNumber && node.busNumber != request.destinationBusNumber)
            continue;
        if (request.destinationRef && node.targetRef != request.destinationRef)
            continue;
        candidates.push_back(&node);
    }
    const RoutingNode* destination = nullptr;
    // Tested ahead of the count because with neither filter every bus and aux is a candidate, and
    // a graph with a single bus would otherwise be taken as a choice nobody made.
    // unknownDestination covers both no match and several matches.
    if (!request.destinationBusNumber && !request.destinationRef)
        rejections.push_back(Rejection::of(Rejection::Case::destinationNotBusDistinguished));
    else if (candidates.size() != 1)
        rejections.push_back(Rejection::of(Rejection::Case::unknownDestination));
    else
        destination = candidates.front();

    for (const auto& edge : graph.edges) {
        if (edge.kind != RoutingEdgeKind::send || !edge.send)
            continue;
        if (edge.send->sourceTrackRef != request.sourceTrackRef || edge.send->physicalSlot != request.physicalSlot)
            continue;
        // With replacement requested, an occupied slot is no obstacle and the search can end.
        // Otherwise the function returns here, with any earlier rejections still in the list.
        if (request.replaceExisting)
            break;
        rejections.push_back(Rejection::slotOccupied(request.physicalSlot));
        return out;
    }
    // Keeps the lines below from dereferencing null: source and destination stay null only where a
    // rejection was recorded.
    if (!rejections.empty())
        return out;

    // An empty answer means the cycle question could not be settled, and that refuses the write
    // just as a found cycle does.
    auto cycle = wouldIntroduceCycle(source->id, destination->id, graph);
    if (!cycle)
        rejections.push_back(Rejection::partialGraphUnsafe("routing cycle evidence unavailable"));
    else if (*cycle)
        rejections.push_back(Rejection::of(Rejection::Case::cycleIntroduced));
    out.accepted = rejections.empty();
    return out;
}

} // namespace RoutingGraph

} // namespace corvane
