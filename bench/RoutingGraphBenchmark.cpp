// Times the routing graph's consistency check, path and cycle queries, graph comparison and write
// validation on a graph of a few hundred nodes, and the acquisition checkpoint's passing path (the rule
// alone and the live check over a bound request).
// Prints one line per measurement; a graph the checks refuse, or a checkpoint that stops the request,
// ends the run with status 1 (the timings would be of a failing path).
//
//   corvane-routing-graph-bench [TRACKS] [ROUNDS]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "Corvane/Accessibility/AcquisitionCheckpointRule.hpp"
#include "Corvane/State/RoutingGraph.hpp"

using namespace corvane;

namespace {

// The id doubles as display name and, for a referenced node, as the target reference. That is why
// the queries in main can name a track by building TargetReference from its id.
RoutingNode benchNode(std::string id, RoutingNodeKind kind, std::optional<std::int64_t> bus, bool referenced) {
    RoutingNode node;
    node.id = id;
    node.kind = kind;
    node.displayName = id;
    node.busNumber = bus;
    if (referenced)
        node.targetRef = TargetReference{id};
    return node;
}

// The send details stay unset here; a send edge gets them from its caller, and main tells sends
// from other edges by their presence.
RoutingEdge benchEdge(RoutingEdgeKind kind, std::string source, std::string destination, RoutingProvenance provenance) {
    RoutingEdge edge;
    edge.kind = kind;
    edge.source = std::move(source);
    edge.destination = std::move(destination);
    edge.provenance = provenance;
    return edge;
}

// TRACKS tracks, each sending in slot 0 to one of 64 buses and going out to the stereo output; each
// bus feeds one aux that goes out to the stereo output.
RoutingGraph::Graph benchGraph(int tracks) {
    RoutingGraph::Graph g;
    g.complete = true;
    // One complete value fills all six coverage slots, so no domain of the graph is marked as
    // partly read.
    RoutingDomainCoverage done{RoutingCoverageState::complete, {}};
    g.coverage = {done, done, done, done, done, done};
    g.provenance = {RoutingProvenance::axMixerStrip, RoutingProvenance::axSendMenuCheckmark};
    g.snapshotId = "snap_bench";
    const auto strip = RoutingProvenance::axMixerStrip;
    // Every main output edge ends at this one node. With the default 300 tracks the graph has 1 +
    // 128 + 300 = 429 nodes and 128 + 600 = 728 edges.
    g.nodes.push_back(benchNode("output_stereo", RoutingNodeKind::output, std::nullopt, false));
    for (int b = 1; b <= 64; ++b) {
        auto n = std::to_string(b);
        g.nodes.push_back(benchNode("bus_" + n, RoutingNodeKind::bus, b, false));
        g.nodes.push_back(benchNode("mix_AUX" + n, RoutingNodeKind::aux, std::nullopt, true));
        // Edges point the way the signal flows, from bus to aux and from aux to output. Reversing
        // one would break the path from a track through its bus.
        g.edges.push_back(benchEdge(RoutingEdgeKind::inputAssignment, "bus_" + n, "mix_AUX" + n, strip));
        g.edges.push_back(benchEdge(RoutingEdgeKind::mainOutput, "mix_AUX" + n, "output_stereo", strip));
    }
    for (int t = 0; t < tracks; ++t) {
        auto id = "trk_" + std::to_string(t);
        g.nodes.push_back(benchNode(id, RoutingNodeKind::track, std::nullopt, true));
        // Bus numbers start at 1, so the remainder is shifted: track 0 sends to bus 1, track 63 to
        // bus 64, and track 64 to bus 1 again.
        const int bus = 1 + t % 64;
        auto send = benchEdge(RoutingEdgeKind::send, id, "bus_" + std::to_string(bus),
                              RoutingProvenance::axSendMenuCheckmark);
        // The bus number here and the edge's destination come from the same variable and must keep
        // agreeing. The source reference likewise repeats the edge's source id.
        send.send = SendEdge{TargetReference{id}, 0, bus, std::nullopt, "Bus", -6.0, "post_fader", true};
        g.edges.push_back(send);
        // Each track thus reaches the output by two routes: directly, and through its bus and aux.
        g.edges.push_back(benchEdge(RoutingEdgeKind::mainOutput, id, "output_stereo", strip));
    }
    return g;
}

// The clock is read once before and once after the whole loop, so its own cost is spread over the
// rounds. The body gets the round's index, and rounds must be above zero for the mean to exist.
template <class Body> double microsPerRound(int rounds, Body body) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        body(i);
    std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / rounds;
}

} // namespace

int main(int argc, char** argv) {
    const int tracks = argc > 1 ? std::atoi(argv[1]) : 300;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 200;
    auto graph = benchGraph(tracks);
    // The copy differs from the graph only in its send levels, -3 instead of -6, so the comparison
    // below meets one altered send per track.
    auto changed = graph;
    for (auto& edge : changed.edges)
        if (edge.send)
            edge.send->level = -3.0;
    std::printf("graph: %zu nodes, %zu edges\n", graph.nodes.size(), graph.edges.size());
    // Both checks run before any timing, so a mistake in building the graph ends the run instead
    // of yielding figures.
    if (!RoutingGraph::isConsistent(graph) ||
        RoutingGraph::pathState(TargetReference{"trk_0"}, "output_stereo", graph) != RoutingPathState::connected) {
        std::printf("the graph is not consistent, or its first track does not reach the output\n");
        return 1;
    }

    // Each timed body folds its answer into this flag, so every call's result is used.
    bool sink = false;
    std::printf("isConsistent        %10.1f us\n",
                microsPerRound(rounds, [&](int) { sink ^= RoutingGraph::isConsistent(graph); }));
    // The index walks through the tracks: 200 rounds over 300 tracks ask about trk_0 to trk_199.
    // Building the id string is part of the measured time.
    std::printf("pathState           %10.1f us\n", microsPerRound(rounds, [&](int i) {
                    auto ref = TargetReference{"trk_" + std::to_string(i % tracks)};
                    sink ^= RoutingGraph::pathState(ref, "output_stereo", graph) == RoutingPathState::connected;
                }));
    std::printf("wouldIntroduceCycle %10.1f us\n", microsPerRound(rounds, [&](int i) {
                    // The query may give no answer; that counts as false here and does not stop
                    // the run.
                    sink ^= RoutingGraph::wouldIntroduceCycle("trk_" + std::to_string(i % tracks), "bus_1", graph)
                                .value_or(false);
                }));
    // The same graph stands on both sides, so this times the comparison when nothing has changed.
    std::printf("introducesCycle     %10.1f us\n",
                microsPerRound(rounds, [&](int) { sink ^= RoutingGraph::introducesCycle(graph, graph).value_or(false); }));
    std::printf("changes             %10.1f us\n", microsPerRound(rounds, [&](int) {
                    sink ^= RoutingGraph::changes(graph, changed).changedSends.empty();
                }));
    // Whether the request is accepted is not checked; a refusal would be timed just the same.
    std::printf("validateWrite       %10.1f us\n", microsPerRound(rounds, [&](int i) {
                    RoutingWriteRequest request{TargetReference{"trk_" + std::to_string(i % tracks)}, 1, 2,
                                                std::nullopt, false, 0};
                    sink ^= RoutingGraph::validateWrite(request, graph).accepted;
                }));

    // These fields describe a request with nothing to stop it: the gate is held, no cancellation
    // is asked for, and the deadline is an hour away, far beyond the run.
    OperationTraceContext::Fields fields;
    fields.mutationGateAcquired = true;
    fields.ownsGate = [] { return true; };
    fields.cancellationRequested = [] { return false; };
    fields.deadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
    OperationTraceContext context(fields);
    // One check is very short, so it gets 10000 times the rounds: 200 become 2000000. Rounds up to
    // 214748 keep the product within a 32-bit int.
    const int checks = rounds * 10000;
    // The rule answers with a value when it stops the request, hence the negation. No exemption is
    // granted, and the clock is passed in as a function.
    auto passes = [&] {
        return !SessionPopulationObservation::evaluateAcquisitionCheckpoint(
            &context, false, [](SessionPopulationObservation::CheckpointExemption) { return false; },
            [] { return std::chrono::steady_clock::now(); });
    };
    if (!passes()) {
        std::printf("the checkpoint stopped a request that holds the gate\n");
        return 1;
    }
    std::printf("checkpoint (passes) %10.4f us\n", microsPerRound(checks, [&](int) { sink ^= passes(); }));
    // The live check as a step calls it: the request bound on the thread, the flags and clock read.
    auto bound = std::make_shared<OperationTraceContext>(fields);
    // The live check takes no arguments and finds the request through this binding, so it must be
    // made first and outlive the timed loop.
    OperationTraceContext::Binding binding(bound);
    if (SessionPopulationObservation::checkAcquisitionCheckpoint()) {
        std::printf("the live checkpoint stopped the bound request\n");
        return 1;
    }
    // Here a value means a stop, the reverse of passes, so a passing check adds false to the flag.
    std::printf("live checkpoint     %10.4f us\n", microsPerRound(checks, [&](int) {
                    sink ^= SessionPopulationObservation::checkAcquisitionCheckpoint().has_value();
                }));
    // Both arms are 0: the flag never affects the exit status.
    return sink ? 0 : 0;
}
