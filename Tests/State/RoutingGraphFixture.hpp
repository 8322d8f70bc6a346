#pragma once

// Small builders of routing graph values for the graph tests.

#include <string>

#include "Corvane/State/RoutingGraph.hpp"

namespace corvane::testing {

// An edge without a send value, read from a Mixer strip.
inline RoutingEdge routingEdge(RoutingEdgeKind kind, std::string source, std::string destination) {
    RoutingEdge edge;
    edge.kind = kind;
    edge.source = std::move(source);
    edge.destination = std::move(destination);
    edge.provenance = RoutingProvenance::axMixerStrip;
    return edge;
}

} // namespace corvane::testing
