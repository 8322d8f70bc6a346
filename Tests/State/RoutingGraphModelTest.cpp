// The routing graph model: the consistency rules on complete and partial graphs, the path and cycle
// queries, and the JSON form (absent members left out, exact wire strings, strict decoding).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/State/RoutingGraph.hpp"
#include "State/RoutingGraphFixture.hpp"

namespace corvane {
namespace {

using Graph = RoutingGraph::Graph;

// A domain with the given state and an empty list of reasons. The JSON test relies on that empty
// list when it looks for the text "reasons":[] next to the state.
RoutingDomainCoverage modelDomain(RoutingCoverageState state) { return {state, {}}; }

// One value copied into all six domains, so their order in the braces does not matter here. A
// graph may carry the complete flag only while all six are complete: turning physicalOutput alone
// to partial makes the fixture inconsistent.
RoutingCoverage modelAllComplete() {
    auto c = modelDomain(RoutingCoverageState::complete);
    return {c, c, c, c, c, c};
}

// Builds a node from its id. The tracks and the aux are given the same text as id and as target
// reference, which lets the path test look a node up by reference and the cycle test look it up by
// id with the same words.
RoutingNode modelNode(std::string id, RoutingNodeKind kind, std::optional<std::string> ref = std::nullopt,
                      std::optional<std::int64_t> bus = std::nullopt) {
    RoutingNode node;
    node.id = std::move(id);
    node.kind = kind;
    // Read from node.id, because the parameter id was moved from two lines above and no longer
    // holds the text.
    node.displayName = node.id;
    if (ref)
        node.targetRef = TargetReference{*ref};
    node.busNumber = bus;
    return node;
}

// Two tracks, two buses, an aux fed by bus 1, the stereo output: track A sends to bus 1 in slot 0, the
// aux goes out to the stereo output.
Graph modelGraph() {
    Graph g;
    g.projectEpoch = 7;
    g.complete = true;
    g.snapshotId = "snap";
    g.coverage = modelAllComplete();
    // This list has to cover the provenance of the edges below: routingSend marks its edge
    // axSendMenuCheckmark, routingEdge marks its own axMixerStrip. The row that sets an edge to
    // mcuEcho is inconsistent because that value is not listed here.
    g.provenance = {RoutingProvenance::axMixerStrip, RoutingProvenance::axSendMenuCheckmark};
    // The tests address nodes by position, so the order is part of the fixture: 0 trk_A, 1 trk_B,
    // 2 bus_1, 3 bus_2, 4 mix_AUX, 5 output_stereo. No edge touches bus_2, which leaves it free
    // for rows that add one.
    g.nodes = {modelNode("trk_A", RoutingNodeKind::track, "trk_A"), modelNode("trk_B", RoutingNodeKind::track, "trk_B"),
               modelNode("bus_1", RoutingNodeKind::bus, std::nullopt, 1),
               modelNode("bus_2", RoutingNodeKind::bus, std::nullopt, 2),
               modelNode("mix_AUX", RoutingNodeKind::aux, "mix_AUX"),
               modelNode("output_stereo", RoutingNodeKind::output)};
    // Positions matter here too: 0 is the one send, 1 the input of the aux, 2 the main output of
    // the aux, 3 the main output of trk_B. Only edge 0 has a send value, and rows that change the
    // send reach into it unchecked.
    g.edges = {testing::routingSend("trk_A", "trk_A", 0, "bus_1", 1),
               testing::routingEdge(RoutingEdgeKind::inputAssignment, "bus_1", "mix_AUX"),
               testing::routingEdge(RoutingEdgeKind::mainOutput, "mix_AUX", "output_stereo"),
               testing::routingEdge(RoutingEdgeKind::mainOutput, "trk_B", "output_stereo")};
    return g;
}

// Applies one change to a fresh fixture per row and asks isConsistent for the verdict. As the
// untouched fixture passes, a false verdict is down to the row's own change. A new rule needs a
// failing row and, where there is a limit, a passing row right beside it.
TEST(RoutingGraphModel, ConsistencyRules) {
    struct Case {
        const char* what;
        std::function<void(Graph&)> change;
        bool consistent;
    };
    // The numeric limits are tried on both sides: bus 256 and slot 11 pass, while bus 0, bus 257,
    // slot -1 and slot 12 fail. A slot is taken per track, so slot 0 on both trk_A and trk_B is
    // fine but twice on trk_A is not.
    const Case cases[] = {
        {"the fixture", [](Graph&) {}, true},
        {"empty complete graph",
         [](Graph& g) {
             g.nodes.clear();
             g.edges.clear();
             g.provenance.clear();
         },
         true},
        {"complete flag with a partial domain", [](Graph& g) { g.coverage.physicalOutput.state = RoutingCoverageState::partial; }, false},
        {"not complete though all domains are",
         [](Graph& g) {
             // The reason is filled in so that the mismatch alone decides: with all six domains
             // complete the flag may not be false, just as it may not be true with one domain
             // partial.
             g.complete = false;
             g.partialReason = "why";
         },
         false},
        {"partial without reason",
         [](Graph& g) {
             // A graph that is not complete must say why. Here the flag and the domain agree, and
             // the absent partialReason is what makes it fail.
             g.complete = false;
             g.coverage.sends.state = RoutingCoverageState::partial;
         },
         false},
        {"partial with an empty reason",
         [](Graph& g) {
             g.complete = false;
             g.coverage.sends.state = RoutingCoverageState::partial;
             g.partialReason = "";
         },
         false},
        {"partial with reason, duplicate ids and a dangling edge",
         [](Graph& g) {
             // With the population unavailable, a repeated node id and an edge from an unlisted
             // node are tolerated. In a complete graph the same two faults are refused, as the
             // rows for a duplicate id and an unknown node show.
             g.complete = false;
             g.coverage.population.state = RoutingCoverageState::unavailable;
             g.partialReason = "population unavailable";
             g.nodes.push_back(g.nodes.front());
             g.edges.push_back(testing::routingEdge(RoutingEdgeKind::mainOutput, "nowhere", "output_stereo"));
         },
         true},
        {"partial graph with a send in an unstable domain",
         [](Graph& g) {
             // The fixture's send from trk_A stays in the graph, and an unstable domain may not
             // hold edges. The reason is set so that the rule about missing reasons does not
             // decide the row.
             g.complete = false;
             g.coverage.sends.state = RoutingCoverageState::unstable;
             g.partialReason = "moved";
         },
         false},
        {"partial graph with an input edge in a not observed domain",
         [](Graph& g) {
             g.complete = false;
             // Edge 1, the input from bus_1 to mix_AUX, belongs to this domain. An edge in a
             // domain that was not observed contradicts the coverage, even in a partial graph.
             g.coverage.busToAuxInput.state = RoutingCoverageState::notObserved;
             g.partialReason = "not read";
         },
         false},
        {"complete graph with a reason", [](Graph& g) { g.partialReason = "x"; }, false},
        {"bus 256", [](Graph& g) { g.nodes[3].busNumber = 256; }, true},
        {"bus 0", [](Graph& g) { g.nodes[3].busNumber = 0; }, false},
        {"bus 257", [](Graph& g) { g.nodes[3].busNumber = 257; }, false},
        {"bus without number", [](Graph& g) { g.nodes[3].busNumber.reset(); }, false},
        {"send slot 11", [](Graph& g) { g.edges[0].send->physicalSlot = 11; }, true},
        {"send slot 12", [](Graph& g) { g.edges[0].send->physicalSlot = 12; }, false},
        {"send slot -1", [](Graph& g) { g.edges[0].send->physicalSlot = -1; }, false},
        {"main output carrying a send", [](Graph& g) { g.edges[2].send = g.edges[0].send; }, false},
        {"send without send value", [](Graph& g) { g.edges[0].send.reset(); }, false},
        {"edge with an observed ordinal", [](Graph& g) { g.edges[3].observedSendOrdinal = 2; }, false},
        {"edge provenance not listed", [](Graph& g) { g.edges[3].provenance = RoutingProvenance::mcuEcho; }, false},
        {"duplicate node id", [](Graph& g) { g.nodes[1].id = "trk_A"; }, false},
        {"edge to an unknown node", [](Graph& g) { g.edges[3].destination = "output_physical_1_2"; }, false},
        {"send from a node of another track", [](Graph& g) { g.edges[0].source = "trk_B"; }, false},
        {"same track, same slot twice", [](Graph& g) { g.edges.push_back(testing::routingSend("trk_A", "trk_A", 0, "bus_2", 2)); }, false},
        {"same slot on two tracks", [](Graph& g) { g.edges.push_back(testing::routingSend("trk_B", "trk_B", 0, "bus_2", 2)); }, true},
        {"two inputs into one destination",
         [](Graph& g) { g.edges.push_back(testing::routingEdge(RoutingEdgeKind::inputAssignment, "bus_2", "mix_AUX")); },
         false},
        {"two main outputs from one source",
         [](Graph& g) { g.edges.push_back(testing::routingEdge(RoutingEdgeKind::mainOutput, "trk_B", "bus_2")); },
         true},
        {"send to a bus of another number", [](Graph& g) { g.edges[0].send->destinationBusNumber = 2; }, false},
        {"send naming bus and reference, node without the reference",
         [](Graph& g) { g.edges[0].send->destinationRef = TargetReference{"mix_BUS"}; },
         false},
        {"send naming bus and reference, node with both",
         [](Graph& g) {
             // When a send names both a bus number and a reference, the destination node has to
             // match both. bus_1 has number 1 already, and giving it the reference mix_BUS turns
             // the failing row before this one into a passing one.
             g.edges[0].send->destinationRef = TargetReference{"mix_BUS"};
             g.nodes[2].targetRef = TargetReference{"mix_BUS"};
         },
         true},
        {"send naming neither bus nor reference", [](Graph& g) { g.edges[0].send->destinationBusNumber.reset(); }, false},
        {"send by reference to the aux",
         [](Graph& g) {
             // The bus number is cleared so that the reference is all there is to match: mix_AUX
             // carries that targetRef and has no bus number. One of the two must remain, since a
             // send that names neither is inconsistent.
             g.edges[0].destination = "mix_AUX";
             g.edges[0].send->destinationBusNumber.reset();
             g.edges[0].send->destinationRef = TargetReference{"mix_AUX"};
         },
         true},
    };
    for (const auto& c : cases) {
        // A new graph for each row keeps one row's change from leaking into the next.
        auto g = modelGraph();
        c.change(g);
        EXPECT_EQ(RoutingGraph::isConsistent(g), c.consistent) << c.what;
    }
}

// The start is given as a target reference and the end as a node id. A path may mix edge kinds:
// trk_A reaches output_stereo by its send to bus_1, the input into mix_AUX and the aux's main
// output. Disconnected is a firm statement that no path exists, so whatever puts the graph or the
// question in doubt gives unverified instead.
TEST(RoutingGraphModel, PathStateQueries) {
    struct Case {
        const char* what;
        std::function<void(Graph&)> change;
        const char* reference;
        const char* destination;
        RoutingPathState expected;
    };
    const auto none = [](Graph&) {};
    // Doubt anywhere spoils the whole graph: the second main output and the physical
    // classification both sit on trk_B, yet the question about trk_A and bus_1 turns unverified.
    // Two main outputs from one source still pass isConsistent, so a consistent graph is not
    // enough for a firm answer. In the row with one reference on two nodes, output_stereo also
    // claims trk_A, which leaves the start ambiguous.
    const Case cases[] = {
        {"send then input then output", none, "trk_A", "output_stereo", RoutingPathState::connected},
        {"track to its bus", none, "trk_A", "bus_1", RoutingPathState::connected},
        {"no path to an unfed bus", none, "trk_B", "bus_1", RoutingPathState::disconnected},
        {"to a track node", none, "trk_A", "trk_B", RoutingPathState::unverified},
        {"unknown reference", none, "trk_Z", "bus_1", RoutingPathState::unverified},
        {"unknown destination", none, "trk_A", "bus_9", RoutingPathState::unverified},
        {"source is the destination", none, "mix_AUX", "mix_AUX", RoutingPathState::unverified},
        {"reference on two nodes", [](Graph& g) { g.nodes[5].targetRef = TargetReference{"trk_A"}; }, "trk_A",
         "bus_1", RoutingPathState::unverified},
        {"two main outputs from one source",
         [](Graph& g) { g.edges.push_back(testing::routingEdge(RoutingEdgeKind::mainOutput, "trk_B", "bus_2")); }, "trk_A",
         "bus_1", RoutingPathState::unverified},
        {"physically classified source of a main output",
         [](Graph& g) { g.nodes[1].outputClassification = RoutingOutputClassification::physicalOutput; }, "trk_A",
         "bus_1", RoutingPathState::unverified},
        {"bus-classified source of a main output",
         [](Graph& g) { g.nodes[1].outputClassification = RoutingOutputClassification::bus; }, "trk_B",
         "output_stereo", RoutingPathState::connected},
        {"partial graph",
         [](Graph& g) {
             // The send edge from trk_A to bus_1 is still present, but a partial graph does not
             // answer connected even for a path it shows.
             g.complete = false;
             g.coverage.sends.state = RoutingCoverageState::partial;
             g.partialReason = "sends partial";
         },
         "trk_A", "bus_1", RoutingPathState::unverified},
    };
    for (const auto& c : cases) {
        auto g = modelGraph();
        c.change(g);
        EXPECT_EQ(RoutingGraph::pathState(TargetReference{c.reference}, c.destination, g), c.expected) << c.what;
    }
}

TEST(RoutingGraphModel, CycleQueries) {
    auto g = modelGraph();
    // The aux feeds bus 2; a send from track A to bus 2 already exists as an edge: no new loop.
    g.edges.push_back(testing::routingEdge(RoutingEdgeKind::mainOutput, "trk_A", "bus_2"));
    // wouldIntroduceCycle takes the source and destination of a link to be added and looks for a
    // way back. trk_A now reaches bus_2 by its main output, so a link from bus_2 to trk_A would
    // close trk_A, bus_2, trk_A.
    EXPECT_EQ(RoutingGraph::wouldIntroduceCycle("bus_2", "trk_A", g), std::optional(true));
    EXPECT_EQ(RoutingGraph::wouldIntroduceCycle("trk_A", "bus_2", g), std::optional(false));
    // From bus_1 the edges lead to mix_AUX and output_stereo and end there, so nothing comes back
    // to trk_B.
    EXPECT_EQ(RoutingGraph::wouldIntroduceCycle("trk_B", "bus_1", g), std::optional(false));
    // An id that is not in the graph gives no answer, which callers must keep apart from false.
    EXPECT_EQ(RoutingGraph::wouldIntroduceCycle("trk_A", "bus_404", g), std::nullopt);
    // An existing edge is never a new loop, even with a path back.
    auto back = g;
    back.edges.push_back(testing::routingEdge(RoutingEdgeKind::mainOutput, "bus_2", "trk_A"));
    EXPECT_EQ(RoutingGraph::wouldIntroduceCycle("trk_A", "bus_2", back), std::optional(false));
    // This link is not in the graph yet, and trk_A already sends to bus_1, so adding it closes a
    // loop. The link asked about just before exists already, hence its false.
    EXPECT_EQ(RoutingGraph::wouldIntroduceCycle("bus_1", "trk_A", back), std::optional(true));

    auto after = g;
    // Closes the long loop trk_A, bus_1, mix_AUX, output_stereo, trk_A, through a send, an input
    // and a main output. The graph g lacks this link, so the change from g to after brings the
    // loop in.
    after.edges.push_back(testing::routingEdge(RoutingEdgeKind::mainOutput, "output_stereo", "trk_A"));
    EXPECT_EQ(RoutingGraph::introducesCycle(g, after), std::optional(true));
    EXPECT_EQ(RoutingGraph::introducesCycle(g, g), std::optional(false));
    // A loop the before-graph already had through the same link is not introduced.
    EXPECT_EQ(RoutingGraph::introducesCycle(after, after), std::optional(false));
    // This copy and the two below differ from after in one identity field each. As after itself
    // compares to true, the missing answer comes from that field: graphs of another snapshot,
    // epoch or project are not compared. A reference on one side and none on the other counts as
    // another project.
    auto otherSnapshot = after;
    otherSnapshot.snapshotId = "other";
    EXPECT_EQ(RoutingGraph::introducesCycle(g, otherSnapshot), std::nullopt);
    auto otherEpoch = after;
    otherEpoch.projectEpoch = 8;
    EXPECT_EQ(RoutingGraph::introducesCycle(g, otherEpoch), std::nullopt);
    auto otherProject = after;
    otherProject.projectReference = TargetReference{"prj_X"};
    EXPECT_EQ(RoutingGraph::introducesCycle(g, otherProject), std::nullopt);
}

// Fills in optional members, sends the graph through toJSON and decodeGraph, then checks the wire
// text, broken variants, an unknown key and null members. The same json value is the starting
// point of the broken variants, so it must decode before they mean anything.
TEST(RoutingGraphModel, JSONRoundTripAndStrictDecoding) {
    auto g = modelGraph();
    g.nodes[0].observedOutputLabel = "Bus 1";
    g.nodes[0].outputClassification = RoutingOutputClassification::bus;
    g.nodes[0].observedInputSlot = InputSlotObservation{InputSlotObservationState::observedSource, "Input 1"};
    g.nodes[0].observedTypeLabel = StripTypeLabelObservation{"Audio 1", "ax_type_number_label"};
    g.nodes[1].kind = RoutingNodeKind::physicalStrip;
    g.edges[0].send->level = -6.5;
    g.edges[0].send->mode = "post_pan";
    // By the consistency rules this send would fail, since bus_1 has no such reference. The graph
    // still decodes: decodeGraph checks the form, and isConsistent has to be asked separately.
    g.edges[0].send->destinationRef = TargetReference{"mix_AUX"};
    g.projectReference = TargetReference{"prj_1/2"};
    // The largest unsigned 64-bit value. It would come back changed if the epoch passed through a
    // signed integer or a double on the way.
    g.projectEpoch = 18446744073709551615ULL;

    auto json = RoutingGraph::toJSON(g);
    auto decoded = RoutingGraph::decodeGraph(json);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(*decoded, g);

    // Absent members are left out, never null; keys are written exactly as declared.
    auto plain = RoutingGraph::toJSON(modelGraph());
    EXPECT_FALSE(plain.contains("partialReason"));
    EXPECT_FALSE(plain.contains("projectReference"));
    EXPECT_FALSE(plain["nodes"][0].contains("busNumber"));
    EXPECT_FALSE(plain["edges"][0].contains("observedSendOrdinal"));
    EXPECT_FALSE(plain["edges"][0]["send"].contains("level"));
    EXPECT_EQ(plain["nodes"][2]["busNumber"], 1);
    // The searches below expect compact text with no space after a colon, and the slash of prj_1/2
    // written with a backslash before it. Key spelling is mixed on the wire, snapshot_id beside
    // projectEpoch, so keys have to be checked one by one.
    auto text = writeJSON(json, true);
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find("\"observed_output_label\":\"Bus 1\""), std::string::npos);
    EXPECT_NE(text->find("\"kind\":\"physical_strip\""), std::string::npos);
    EXPECT_NE(text->find("\"projectEpoch\":18446744073709551615"), std::string::npos);
    EXPECT_NE(text->find("\"rawValue\":\"prj_1\\/2\""), std::string::npos);
    EXPECT_NE(text->find("\"snapshot_id\":\"snap\""), std::string::npos);
    EXPECT_NE(text->find("\"strip_track_association\":{\"reasons\":[],\"state\":\"complete\"}"), std::string::npos);

    struct Bad {
        const char* what;
        std::function<void(nlohmann::json&)> change;
    };
    // Each row spoils one value. Wire words are matched exactly, including case; required keys may
    // not be missing; and numbers are not converted, so "1" is no bus number, 1.5 no slot and -1
    // no epoch. The NaN is put straight into the JSON value because JSON text has no way to write
    // it.
    const Bad bad[] = {
        {"camel-case node kind", [](nlohmann::json& j) { j["nodes"][1]["kind"] = "physicalStrip"; }},
        {"upper-case edge kind", [](nlohmann::json& j) { j["edges"][1]["kind"] = "InputAssignment"; }},
        {"unknown provenance", [](nlohmann::json& j) { j["provenance"][0] = "axmixerstrip"; }},
        {"coverage state in camel case", [](nlohmann::json& j) { j["coverage"]["sends"]["state"] = "notObserved"; }},
        {"unknown classification", [](nlohmann::json& j) { j["nodes"][0]["output_classification"] = "Bus"; }},
        {"missing snapshot id", [](nlohmann::json& j) { j.erase("snapshot_id"); }},
        {"missing displayed name", [](nlohmann::json& j) { j["edges"][0]["send"].erase("displayedName"); }},
        {"missing coverage domain", [](nlohmann::json& j) { j["coverage"].erase("main_output"); }},
        {"non-finite level", [](nlohmann::json& j) { j["edges"][0]["send"]["level"] = std::nan(""); }},
        {"text for a bus number", [](nlohmann::json& j) { j["nodes"][2]["busNumber"] = "1"; }},
        {"fractional slot", [](nlohmann::json& j) { j["edges"][0]["send"]["physicalSlot"] = 1.5; }},
        {"negative epoch", [](nlohmann::json& j) { j["projectEpoch"] = -1; }},
        {"reference as a bare text", [](nlohmann::json& j) { j["nodes"][0]["targetRef"] = "trk_A"; }},
    };
    for (const auto& b : bad) {
        auto broken = json;
        b.change(broken);
        EXPECT_FALSE(RoutingGraph::decodeGraph(broken).has_value()) << b.what;
    }
    // Strictness covers the known members only: an unknown key is ignored and the graph still
    // decodes.
    auto extra = json;
    extra["unknownKey"] = 1;
    EXPECT_TRUE(RoutingGraph::decodeGraph(extra).has_value());
    // A null optional member reads as absent, as a missing one does.
    auto nulled = RoutingGraph::toJSON(modelGraph());
    nulled["partialReason"] = nullptr;
    nulled["nodes"][0]["busNumber"] = nullptr;
    auto fromNull = RoutingGraph::decodeGraph(nulled);
    ASSERT_TRUE(fromNull.has_value()) << fromNull.error();
    EXPECT_EQ(*fromNull, modelGraph());
}

// outputEndpointNode turns an assignment into the node it would end at, or nothing. The ids it
// builds are the ones modelGraph uses, bus_1 and output_stereo, so a result can be looked up as an
// edge's destination.
TEST(RoutingGraphModel, OutputEndpointNodes) {
    using RoutingGraph::OutputEndpointNode;
    struct Case {
        OutputAssignment assignment;
        std::optional<OutputEndpointNode> expected;
    };
    // Buses 1 and 256 give a node, 0 and 257 do not. For a physical pair the rows refuse a first
    // channel of 0, equal channels and a falling order: 3 and 4 make output_physical_3_4, while 4
    // and 3 make nothing.
    const Case cases[] = {
        {OutputAssignment::busNumber(256), OutputEndpointNode{"bus_256", RoutingNodeKind::bus, "Bus 256", 256}},
        {OutputAssignment::busNumber(1), OutputEndpointNode{"bus_1", RoutingNodeKind::bus, "Bus 1", 1}},
        {OutputAssignment::busNumber(257), std::nullopt},
        {OutputAssignment::busNumber(0), std::nullopt},
        {OutputAssignment::physicalPair(3, 4),
         OutputEndpointNode{"output_physical_3_4", RoutingNodeKind::output, "physical:3-4", std::nullopt}},
        {OutputAssignment::physicalPair(4, 3), std::nullopt},
        {OutputAssignment::physicalPair(0, 1), std::nullopt},
        {OutputAssignment::physicalPair(2, 2), std::nullopt},
        {OutputAssignment::stereoOutput(),
         OutputEndpointNode{"output_stereo", RoutingNodeKind::output, "stereo_output", std::nullopt}},
        {OutputAssignment::noOutput(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoutingGraph::outputEndpointNode(c.assignment), c.expected) << c.assignment.canonicalText();
}

} // namespace
} // namespace corvane
