#pragma once

// A hand-made capture (the population report rig: tracks Bass = trk_A at index 0 and Keys = trk_B at
// index 1, one bound Mixer strip, references issued, a stable fresh population) and a complete,
// consistent routing graph of it: A's main output to bus 2, A's send slot 0 to bus 3, B to no output.
// Each test bends one fact.

#include <string>

#include "Corvane/Session/IntentAssessment.hpp"
#include "State/PopulationReportFixture.hpp"
#include "State/RoutingGraphFixture.hpp"

namespace corvane::testing {

inline RoutingNode intentNode(std::string id, RoutingNodeKind kind, std::optional<std::int64_t> bus = std::nullopt,
                              std::optional<std::string> ref = std::nullopt,
                              std::optional<RoutingOutputClassification> output = std::nullopt) {
    RoutingNode node;
    node.id = std::move(id);
    node.kind = kind;
    node.displayName = node.id;
    node.busNumber = bus;
    if (ref) node.targetRef = TargetReference{*ref};
    node.outputClassification = output;
    return node;
}

struct IntentRig {
    ReportRig report;
    SessionPopulationObservation::Capture& capture = report.capture;
    RoutingGraph::Graph graph;

    IntentRig() {
        const RoutingDomainCoverage complete{RoutingCoverageState::complete, {}};
        graph.coverage = RoutingCoverage{complete, complete, complete, complete, complete, complete};
        graph.complete = true;
        graph.projectReference = TargetReference{"prj_1"};
        graph.projectEpoch = 3;
        graph.snapshotId = capture.captureID;
        graph.provenance = {RoutingProvenance::axMixerStrip, RoutingProvenance::axSendMenuCheckmark};
        graph.nodes = {intentNode("track.A", RoutingNodeKind::track, std::nullopt, "trk_A", RoutingOutputClassification::bus),
                       intentNode("track.B", RoutingNodeKind::track, std::nullopt, "trk_B",
                                  RoutingOutputClassification::noOutput),
                       intentNode("bus.2", RoutingNodeKind::bus, 2), intentNode("bus.3", RoutingNodeKind::bus, 3)};
        graph.edges = {routingEdge(RoutingEdgeKind::mainOutput, "track.A", "bus.2"),
                       routingSend("track.A", "trk_A", 0, "bus.3", 3)};
    }

    // Main-output and send coverage of a graph that is no longer complete (and stays consistent).
    void makePartial(RoutingCoverageState mainOutput, RoutingCoverageState sends = RoutingCoverageState::complete) {
        graph.complete = false;
        graph.partialReason = "partial";
        graph.coverage.mainOutput.state = mainOutput;
        graph.coverage.sends.state = sends;
        auto edgeAllowed = [&](const RoutingEdge& edge) {
            auto state = edge.kind == RoutingEdgeKind::send ? sends : mainOutput;
            return state == RoutingCoverageState::complete || state == RoutingCoverageState::partial;
        };
        std::erase_if(graph.edges, [&](const RoutingEdge& edge) { return !edgeAllowed(edge); });
    }
};

// The rig with Bass's header bound (a header of the simulated arrange window) and paired with the bound
// Mixer strip by one held selection association; the strip's checked input is bus 4.
struct InputRig : IntentRig {
    SimScene scene;
    AXTrackBinding::Binding bassHeader = scene.bind(0);

    InputRig() {
        capture.tracks[0].physicalBinding = bassHeader;
        report.fresh().selectionAssociations = {{bassHeader, report.bound, "held_selection"}};
        heldInput(InputAssignment::bus(4));
    }
    void heldInput(InputAssignment assignment) {
        report.fresh().checkedInputs = {SessionPopulationObservation::HeldCheckedInput{report.bound, assignment}};
    }
};

} // namespace corvane::testing
