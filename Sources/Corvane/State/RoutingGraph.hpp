#pragma once

// The observed signal routing of the open project at one moment: tracks, strips, buses, inputs and
// outputs as nodes; main outputs, input assignments and sends as edges; and, for each of six routing
// domains, how completely it was observed. Plain values: the capture builds them, the population
// report and the routing resource write them, the routing audit checks and queries them. Nothing here
// touches the platform.
//
// The JSON keys are exactly the listed ones, camelCase and snake_case side by side ("displayName" next
// to "observed_output_label"): clients read them that way and no key conversion is applied.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Accessibility/Lookup/StateRecords.hpp"
#include "Corvane/Accessibility/Mixer/Routing/RoutingGraphVocabulary.hpp"
#include "Corvane/State/TargetReference.hpp"

namespace corvane {

struct RoutingNode {
    std::string id;
    RoutingNodeKind kind = RoutingNodeKind::track;
    std::string displayName;
    std::optional<std::int64_t> busNumber;
    std::optional<TargetReference> targetRef;
    std::optional<std::string> observedOutputLabel;
    std::optional<RoutingOutputClassification> outputClassification;
    std::optional<InputSlotObservation> observedInputSlot;
    std::optional<StripTypeLabelObservation> observedTypeLabel;
    friend bool operator==(const RoutingNode&, const RoutingNode&) = default;
};

struct SendEdge {
    TargetReference sourceTrackRef;
    std::int64_t physicalSlot = 0;
    std::optional<std::int64_t> destinationBusNumber;
    std::optional<TargetReference> destinationRef;
    std::string displayedName;
    std::optional<double> level;
    std::optional<std::string> mode;
    bool enabled = false;
    friend bool operator==(const SendEdge&, const SendEdge&) = default;
};

struct RoutingEdge {
    RoutingEdgeKind kind = RoutingEdgeKind::mainOutput;
    std::string source;
    std::string destination;
    std::optional<SendEdge> send;
    RoutingProvenance provenance = RoutingProvenance::other;
    std::optional<std::int64_t> observedSendOrdinal; // the one field a capture may still set
    friend bool operator==(const RoutingEdge&, const RoutingEdge&) = default;
};

struct RoutingDomainCoverage {
    RoutingCoverageState state = RoutingCoverageState::notObserved;
    std::vector<std::string> reasons;
    friend bool operator==(const RoutingDomainCoverage&, const RoutingDomainCoverage&) = default;
};

struct RoutingCoverage {
    RoutingDomainCoverage population;
    RoutingDomainCoverage stripTrackAssociation;
    RoutingDomainCoverage mainOutput;
    RoutingDomainCoverage physicalOutput;
    RoutingDomainCoverage busToAuxInput;
    RoutingDomainCoverage sends;

    // The six in field order.
    std::vector<RoutingDomainCoverage> domains() const;
    bool isComplete() const;
    friend bool operator==(const RoutingCoverage&, const RoutingCoverage&) = default;
};

namespace RoutingGraph {

struct Graph {
    std::optional<TargetReference> projectReference;
    std::uint64_t projectEpoch = 0; // 0 when the capture held no registry snapshot
    bool complete = false;
    std::optional<std::string> partialReason;
    std::vector<RoutingNode> nodes;
    std::vector<RoutingEdge> edges;
    std::vector<RoutingProvenance> provenance;
    std::string snapshotId;
    RoutingCoverage coverage;
    friend bool operator==(const Graph&, const Graph&) = default;
};

// JSON: optional members omitted when absent (never null). Decoding needs every required key with its
// JSON type, exact wire strings and finite numbers; unknown keys are ignored; a decoded graph is not
// checked for consistency. The error names the offending path.
nlohmann::json toJSON(const Graph& graph);
nlohmann::json toJSON(const RoutingNode& node);
nlohmann::json toJSON(const RoutingCoverage& coverage);
nlohmann::json toJSON(const RoutingEdge& edge);
nlohmann::json toJSON(const SendEdge& send);
std::expected<Graph, std::string> decodeGraph(const nlohmann::json& json);

// Whether the graph can be trusted: its completeness flag agrees with its coverage, every edge lies in
// a complete or partial domain, a partial graph names why, and a complete graph is closed (distinct
// ids, edges between its nodes, buses 1...256, send slots 0...11 used once per track, one input per
// destination, sends that match their destination).
bool isConsistent(const Graph& graph);
bool sendMatchesDestination(const SendEdge& send, const RoutingNode& destination);

using EdgesBySource = std::map<std::string, std::vector<const RoutingEdge*>, std::less<>>;
// Pointers into `edges`, which must outlive the map.
EdgesBySource edgesBySource(const std::vector<RoutingEdge>& edges);
bool reaches(std::string_view start, std::string_view target, const EdgesBySource& bySource);

// The path from the one node bound to `reference` to the bus, aux or output node `destinationID`:
// unverified unless the graph is complete, consistent and unambiguous about main outputs.
RoutingPathState pathState(const TargetReference& reference, std::string_view destinationID, const Graph& graph);
// Whether `after` closes a loop `before` did not have; nothing when the two cannot be compared.
std::optional<bool> introducesCycle(const Graph& before, const Graph& after);
// Whether a new edge source -> destination would close a loop; nothing when the graph cannot tell.
std::optional<bool> wouldIntroduceCycle(std::string_view sourceID, std::string_view destinationID, const Graph& graph);

} // namespace RoutingGraph

// ---- Differences between two graphs ----

struct SendKey {
    TargetReference source;
    std::int64_t physicalSlot = 0;
    friend bool operator==(const SendKey&, const SendKey&) = default;
};

struct SendChange {
    SendEdge before;
    SendEdge after;
    friend bool operator==(const SendChange&, const SendChange&) = default;
};

struct RoutingEdgeChange {
    std::optional<RoutingEdge> before;
    std::optional<RoutingEdge> after;
    friend bool operator==(const RoutingEdgeChange&, const RoutingEdgeChange&) = default;
};

struct RoutingGraphChanges {
    std::vector<SendEdge> addedSends;
    std::vector<SendEdge> removedSends;
    std::vector<SendChange> changedSends;
    std::vector<RoutingEdgeChange> inputChanges;  // matched by destination node id
    std::vector<RoutingEdgeChange> outputChanges; // matched by source node id
    friend bool operator==(const RoutingGraphChanges&, const RoutingGraphChanges&) = default;
};

// ---- Checking a planned send write ----

struct RoutingWriteRequest {
    TargetReference sourceTrackRef;
    std::int64_t physicalSlot = 0;
    std::optional<std::int64_t> destinationBusNumber;
    std::optional<TargetReference> destinationRef;
    bool replaceExisting = false;
    std::uint64_t expectedProjectEpoch = 0;
};

struct RoutingWriteRejection {
    enum class Case {
        staleGraph,
        partialGraphUnsafe,
        slotOccupied,
        slotOutOfRange,
        destinationNotBusDistinguished,
        unknownDestination,
        sourceNotFound,
        sourceAmbiguous,
        cycleIntroduced
    };
    Case kind = Case::staleGraph;
    std::uint64_t expected = 0; // staleGraph
    std::uint64_t actual = 0;   // staleGraph
    std::string reason;         // partialGraphUnsafe
    std::int64_t slot = 0;      // slotOccupied, slotOutOfRange

    static RoutingWriteRejection staleGraph(std::uint64_t expected, std::uint64_t actual);
    static RoutingWriteRejection partialGraphUnsafe(std::string reason);
    static RoutingWriteRejection slotOccupied(std::int64_t slot);
    static RoutingWriteRejection slotOutOfRange(std::int64_t slot);
    static RoutingWriteRejection of(Case kind); // the cases without values

    // "staleGraph(expected: 7, actual: 9)", "partialGraphUnsafe(reason: \"...\")", "sourceNotFound".
    std::string text() const;
    friend bool operator==(const RoutingWriteRejection& a, const RoutingWriteRejection& b);
};

struct RoutingWriteValidation {
    bool accepted = false;
    std::vector<RoutingWriteRejection> rejections;
};

namespace RoutingGraph {

RoutingGraphChanges changes(const Graph& before, const Graph& after);
RoutingWriteValidation validateWrite(const RoutingWriteRequest& request, const Graph& graph);

} // namespace RoutingGraph

} // namespace corvane
