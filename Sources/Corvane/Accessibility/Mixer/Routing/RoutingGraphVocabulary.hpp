#pragma once

// The closed vocabularies of the observed routing graph: what a node or an edge stands for, where an
// observation came from, how completely a domain was seen, and how an output-slot text reads. Each
// case has one wire string, written and read exactly (no case folding); the graph itself lives with
// the captures, but the interface readers classify output slots with these same words.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Corvane/Accessibility/Mixer/Routing/OutputAssignment.hpp"

namespace corvane {

enum class RoutingNodeKind { track, physicalStrip, aux, bus, input, output };
enum class RoutingEdgeKind { inputAssignment, mainOutput, send };
enum class RoutingOutputClassification { physicalOutput, bus, noOutput, unclassified };
enum class RoutingProvenance { axMixerStrip, axOutputMenuCheckmark, axSendMenuCheckmark, axInputMenuCheckmark, mcuEcho, other };
enum class RoutingCoverageState { complete, partial, unavailable, unstable, notObserved };
enum class RoutingPathState { connected, disconnected, unverified };

std::string_view wireString(RoutingNodeKind kind);
std::string_view wireString(RoutingEdgeKind kind);
std::string_view wireString(RoutingOutputClassification classification);
std::string_view wireString(RoutingProvenance provenance);
std::string_view wireString(RoutingCoverageState state);
std::string_view wireString(RoutingPathState state);

// The case whose wire string is exactly `text`; nothing for any other text.
template <class Enumeration> std::optional<Enumeration> fromWireString(std::string_view text);
template <> std::optional<RoutingNodeKind> fromWireString<RoutingNodeKind>(std::string_view text);
template <> std::optional<RoutingEdgeKind> fromWireString<RoutingEdgeKind>(std::string_view text);
template <> std::optional<RoutingOutputClassification> fromWireString<RoutingOutputClassification>(std::string_view text);
template <> std::optional<RoutingProvenance> fromWireString<RoutingProvenance>(std::string_view text);
template <> std::optional<RoutingCoverageState> fromWireString<RoutingCoverageState>(std::string_view text);

namespace RoutingGraph {

// The node that stands for an output destination: a bus in 1...256 or a valid physical pair or the
// main stereo output; nothing for no output and for anything out of range.
struct OutputEndpointNode {
    std::string id;
    RoutingNodeKind kind = RoutingNodeKind::output;
    std::string displayName;
    std::optional<std::int64_t> busNumber;
    friend bool operator==(const OutputEndpointNode&, const OutputEndpointNode&) = default;
};
std::optional<OutputEndpointNode> outputEndpointNode(const OutputAssignment& assignment);

} // namespace RoutingGraph

} // namespace corvane
