#pragma once

// Small builders of routing graph values for the graph tests.

#include <cstdint>
#include <optional>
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

// A send edge read from a send menu's checkmark: `sourceRef`'s send in `slot` to the node `destination`
// (bus `bus` when given), enabled, with no level read.
inline RoutingEdge routingSend(std::string source, std::string sourceRef, std::int64_t slot, std::string destination,
                               std::optional<std::int64_t> bus) {
    auto edge = routingEdge(RoutingEdgeKind::send, std::move(source), std::move(destination));
    edge.provenance = RoutingProvenance::axSendMenuCheckmark;
    SendEdge send;
    send.sourceTrackRef = TargetReference{std::move(sourceRef)};
    send.physicalSlot = slot;
    send.destinationBusNumber = bus;
    send.displayedName = "Bus";
    send.enabled = true;
    edge.send = send;
    return edge;
}

} // namespace corvane::testing
