// Differences between two routing graphs (order of keys, which edges count, what is a change) and the
// check of a planned send write (rejections in their fixed order, their text form).

#include <gtest/gtest.h>

#include "Corvane/State/RoutingGraph.hpp"
#include "State/RoutingGraphFixture.hpp"

namespace corvane {

// Failures name the rejections by their text form.
inline void PrintTo(const RoutingWriteRejection& rejection, std::ostream* out) { *out << rejection.text(); }

namespace {

using Graph = RoutingGraph::Graph;

// Builds small routing graphs by hand and checks two operations on them: listing the differences
// between two graphs, and judging a planned send write. For the first, edges from changesSend and
// the fixture's routingEdge fill a before and an after graph, and changes() sorts what differs
// into sends and input or output changes. For the second, validationGraph and validationRequest
// give an accepted starting point that each case bends before validateWrite returns its
// rejections. changesSend points at bus_N for a given bus number and at mix_AUX without one;
// setting the level relies on routingSend having filled edge.send.
RoutingEdge changesSend(std::string sourceRef, std::int64_t slot, std::optional<std::int64_t> bus, double level = 0) {
    auto destination = bus ? "bus_" + std::to_string(*bus) : "mix_AUX";
    auto edge = testing::routingSend(sourceRef, sourceRef, slot, destination, bus);
    edge.send->level = level;
    return edge;
}

TEST(RoutingGraphChanges, SendsAndEdgesInKeyOrder) {
    Graph before;
    Graph after;
    // Only nodes, coverage, epoch, snapshot and completeness differ: nothing changed.
    after.nodes.push_back({});
    after.projectEpoch = 3;
    after.snapshotId = "x";
    after.complete = true;
    EXPECT_EQ(RoutingGraph::changes(before, after), RoutingGraphChanges{});

    // The position of the third edge matters: the checks below read the old and new value of the
    // changed send through index 2 of both lists.
    before.edges = {changesSend("trk_B", 2, 1), changesSend("trk_A", 10, 1), changesSend("trk_A", 2, 3, -3),
                    testing::routingEdge(RoutingEdgeKind::inputAssignment, "bus_1", "mix_AUX"),
                    testing::routingEdge(RoutingEdgeKind::mainOutput, "trk_A", "output_stereo"),
                    testing::routingEdge(RoutingEdgeKind::mainOutput, "trk_B", "bus_9"),
                    testing::routingEdge(RoutingEdgeKind::mainOutput, "trk_B", "output_stereo")};
    // Sends are matched by source and slot. trk_A slot 10 is equal on both sides and appears
    // nowhere, trk_A slot 2 goes from level -3 to -6 and is changed, and trk_B yields one removal
    // and one addition.
    after.edges = {changesSend("trk_B", 3, 1), // moved from slot 2: removed and added, never changed
                   changesSend("trk_A", 10, 1), changesSend("trk_A", 2, 3, -6),
                   testing::routingEdge(RoutingEdgeKind::inputAssignment, "bus_2", "mix_AUX"),
                   testing::routingEdge(RoutingEdgeKind::mainOutput, "trk_A", "output_stereo"),
                   testing::routingEdge(RoutingEdgeKind::mainOutput, "trk_B", "output_stereo"),
                   testing::routingEdge(RoutingEdgeKind::mainOutput, "mix_AUX", "output_stereo")};
    // A send edge without its value is in no list; a main output that carries a send value still counts
    // as a main output.
    auto bare = changesSend("trk_C", 0, 1);
    // Had the value stayed, trk_C slot 0 would be a second added send, and the size check on
    // addedSends would fail.
    bare.send.reset();
    after.edges.push_back(bare);

    auto c = RoutingGraph::changes(before, after);
    ASSERT_EQ(c.changedSends.size(), 1u);
    EXPECT_EQ(c.changedSends[0].before, *before.edges[2].send);
    EXPECT_EQ(c.changedSends[0].after, *after.edges[2].send);
    ASSERT_EQ(c.removedSends.size(), 1u);
    EXPECT_EQ(c.removedSends[0].physicalSlot, 2);
    ASSERT_EQ(c.addedSends.size(), 1u);
    EXPECT_EQ(c.addedSends[0].physicalSlot, 3);
    // Inputs are matched by the strip that receives them: bus_1 to mix_AUX and bus_2 to mix_AUX
    // form one change with both sides filled. Matched by source they would be two entries with one
    // side each.
    ASSERT_EQ(c.inputChanges.size(), 1u);
    ASSERT_TRUE(c.inputChanges[0].before && c.inputChanges[0].after);
    EXPECT_EQ(c.inputChanges[0].before->source, "bus_1");
    EXPECT_EQ(c.inputChanges[0].after->source, "bus_2");
    // mix_AUX is new; trk_B's two before-edges count as the later one, which is unchanged.
    ASSERT_EQ(c.outputChanges.size(), 1u);
    EXPECT_FALSE(c.outputChanges[0].before.has_value());
    ASSERT_TRUE(c.outputChanges[0].after.has_value());
    EXPECT_EQ(c.outputChanges[0].after->source, "mix_AUX");

    // Swapping the graphs swaps the sides and keeps the order.
    auto swapped = RoutingGraph::changes(after, before);
    EXPECT_EQ(swapped.addedSends, c.removedSends);
    EXPECT_EQ(swapped.removedSends, c.addedSends);
    ASSERT_EQ(swapped.outputChanges.size(), 1u);
    EXPECT_EQ(swapped.outputChanges[0].before, c.outputChanges[0].after);
}

TEST(RoutingGraphChanges, KeysSortByReferenceTextThenNumericSlot) {
    Graph before;
    Graph after;
    // Added out of order so that a result which merely kept the insertion order would fail. The
    // bytes C3 A9 are a composed e-acute, which has to sort after the plain letter Z.
    after.edges = {changesSend("trk_B", 0, 1), changesSend("trk_A", 10, 1), changesSend("trk_A", 2, 1),
                   changesSend("trk_\xC3\xA9", 0, 1), changesSend("trk_Z", 0, 1)};
    auto c = RoutingGraph::changes(before, after);
    std::vector<std::pair<std::string, std::int64_t>> order;
    for (const auto& send : c.addedSends)
        order.emplace_back(send.sourceTrackRef.rawValue, send.physicalSlot);
    // Slot 2 comes before slot 10 because slots compare as numbers; as text, "10" would come
    // first.
    const std::vector<std::pair<std::string, std::int64_t>> expected = {
        {"trk_A", 2}, {"trk_A", 10}, {"trk_B", 0}, {"trk_Z", 0}, {"trk_\xC3\xA9", 0}};
    EXPECT_EQ(order, expected);

    // Canonically equivalent references are one key: a decomposed e-acute matches the composed one.
    Graph decomposed;
    // The bytes CC 81 are a combining acute accent after a plain e. Compared byte by byte, the two
    // references would give one removed and one added send.
    decomposed.edges = {changesSend("trk_e\xCC\x81", 0, 1)};
    Graph composed;
    composed.edges = {changesSend("trk_\xC3\xA9", 0, 1)};
    auto equivalent = RoutingGraph::changes(decomposed, composed);
    EXPECT_TRUE(equivalent.addedSends.empty());
    EXPECT_TRUE(equivalent.removedSends.empty());
    EXPECT_EQ(equivalent.changedSends.size(), 1u); // the texts themselves differ

    // Each field of a send makes it changed; so do an edge's provenance and observed ordinal.
    const std::vector<std::function<void(SendEdge&)>> sendFields = {
        [](SendEdge& s) { s.level = 1; },          [](SendEdge& s) { s.mode = "pre_fader"; },
        [](SendEdge& s) { s.enabled = false; },    [](SendEdge& s) { s.displayedName = "Other"; },
        [](SendEdge& s) { s.destinationBusNumber = 4; },
        [](SendEdge& s) { s.destinationRef = TargetReference{"mix_X"}; }};
    for (std::size_t i = 0; i < sendFields.size(); ++i) {
        Graph a;
        a.edges = {changesSend("trk_A", 0, 1)};
        Graph b = a;
        // Only the copy is altered, and source and slot stay as they are. Even a new destination,
        // by bus number or by reference, is therefore a change of the same send and not a removal
        // plus an addition.
        sendFields[i](*b.edges[0].send);
        EXPECT_EQ(RoutingGraph::changes(a, b).changedSends.size(), 1u) << "field " << i;
    }
    Graph a;
    a.edges = {testing::routingEdge(RoutingEdgeKind::mainOutput, "trk_A", "bus_1")};
    Graph b = a;
    b.edges[0].provenance = RoutingProvenance::axOutputMenuCheckmark;
    EXPECT_EQ(RoutingGraph::changes(a, b).outputChanges.size(), 1u);
    // Starts again from the unchanged edge, so the ordinal is the only difference and the earlier
    // provenance change cannot account for the result.
    b = a;
    b.edges[0].observedSendOrdinal = 1;
    EXPECT_EQ(RoutingGraph::changes(a, b).outputChanges.size(), 1u);
}

// A complete, consistent graph: tracks A and B, bus 1 and bus 2, an aux fed by bus 1 going to bus 2.
Graph validationGraph() {
    Graph g;
    g.projectEpoch = 7;
    g.complete = true;
    RoutingDomainCoverage done{RoutingCoverageState::complete, {}};
    g.coverage = {done, done, done, done, done, done};
    g.provenance = {RoutingProvenance::axMixerStrip, RoutingProvenance::axSendMenuCheckmark};
    // The optional arguments leave targetRef and busNumber unset where a node has none: buses are
    // found by number, tracks and strips by reference, and output_stereo has neither.
    auto node = [](std::string id, RoutingNodeKind kind, std::optional<std::string> ref,
                   std::optional<std::int64_t> bus) {
        RoutingNode n;
        n.id = std::move(id);
        n.kind = kind;
        if (ref)
            n.targetRef = TargetReference{*ref};
        n.busNumber = bus;
        return n;
    };
    // The cases further down reach into this list by index: 4 is mix_AUX, 5 is mix_STRIP and 6 is
    // output_stereo. Inserting or reordering nodes would silently change what those cases test.
    g.nodes = {node("trk_A", RoutingNodeKind::track, "trk_A", {}), node("trk_B", RoutingNodeKind::track, "trk_B", {}),
               node("bus_1", RoutingNodeKind::bus, {}, 1), node("bus_2", RoutingNodeKind::bus, {}, 2),
               node("mix_AUX", RoutingNodeKind::aux, "mix_AUX", {}),
               node("mix_STRIP", RoutingNodeKind::physicalStrip, "mix_STRIP", {}),
               node("output_stereo", RoutingNodeKind::output, {}, {})};
    // Signal runs trk_A, bus_1, mix_AUX, bus_2, trk_B and ends there. trk_A can thus send to bus 2
    // without a loop, while a send from trk_B to bus 1 closes one. Slot 0 of trk_A is the occupied
    // one.
    g.edges = {changesSend("trk_A", 0, 1), testing::routingEdge(RoutingEdgeKind::inputAssignment, "bus_1", "mix_AUX"),
               testing::routingEdge(RoutingEdgeKind::mainOutput, "mix_AUX", "bus_2"),
               testing::routingEdge(RoutingEdgeKind::mainOutput, "bus_2", "trk_B")};
    return g;
}

RoutingWriteRequest validationRequest(std::string source, std::int64_t slot, std::optional<std::int64_t> bus) {
    RoutingWriteRequest r;
    r.sourceTrackRef = TargetReference{std::move(source)};
    r.physicalSlot = slot;
    r.destinationBusNumber = bus;
    // Equals the projectEpoch of validationGraph; the two have to change together, or each case
    // would gain a staleGraph rejection.
    r.expectedProjectEpoch = 7;
    return r;
}

// The expected lists are compared in order, so they fix the sequence of the steps and not just
// their outcome. A strip node alone is no valid source and gives sourceNotFound, yet it does count
// as a second holder of a track's reference, which makes the source ambiguous.
TEST(RoutingWriteValidation, RejectionsInStepOrder) {
    using R = RoutingWriteRejection;
    using C = R::Case;
    struct Case {
        const char* what;
        std::function<void(RoutingWriteRequest&, Graph&)> change;
        std::vector<R> expected;
    };
    const auto fresh = [](RoutingWriteRequest&, Graph&) {};
    // If the starting graph were inconsistent, the accepted cases would be rejected for a reason
    // unrelated to what they test, so the table is not run at all.
    ASSERT_TRUE(RoutingGraph::isConsistent(validationGraph()));
    const Case cases[] = {
        {"accepted: track A, slot 1, bus 2 (no path back)", fresh, {}},
        {"everything wrong at once",
         [](RoutingWriteRequest& r, Graph& g) {
             // Five independent faults give five rejections: validation goes on after a failed
             // step instead of stopping at the first. No partialReason is set, so the general
             // wording appears. Slot 12 is the first one past the upper end, as slot 11 is
             // accepted.
             r.expectedProjectEpoch = 6;
             r.physicalSlot = 12;
             r.sourceTrackRef = TargetReference{"trk_NONE"};
             r.destinationBusNumber.reset();
             g.complete = false;
             g.coverage.sends.state = RoutingCoverageState::partial;
         },
         {R::staleGraph(6, 7), R::partialGraphUnsafe("routing graph is incomplete or inconsistent"),
          R::slotOutOfRange(12), R::of(C::sourceNotFound), R::of(C::destinationNotBusDistinguished)}},
        {"slot 11", [](RoutingWriteRequest& r, Graph&) { r.physicalSlot = 11; }, {}},
        {"slot -1", [](RoutingWriteRequest& r, Graph&) { r.physicalSlot = -1; }, {R::slotOutOfRange(-1)}},
        {"partial graph with its reason",
         [](RoutingWriteRequest&, Graph& g) {
             g.complete = false;
             g.coverage.sends.state = RoutingCoverageState::partial;
             g.partialReason = "sends unread";
         },
         {R::partialGraphUnsafe("sends unread")}},
        {"duplicate node id: inconsistent",
         [](RoutingWriteRequest&, Graph& g) { g.nodes.push_back(g.nodes[6]); },
         {R::partialGraphUnsafe("routing graph is incomplete or inconsistent")}},
        {"source only on a strip node",
         [](RoutingWriteRequest& r, Graph&) { r.sourceTrackRef = TargetReference{"mix_STRIP"}; },
         {R::of(C::sourceNotFound)}},
        {"source on two nodes",
         [](RoutingWriteRequest&, Graph& g) { g.nodes[5].targetRef = TargetReference{"trk_A"}; },
         {R::of(C::sourceAmbiguous)}},
        {"no bus of that number", [](RoutingWriteRequest& r, Graph&) { r.destinationBusNumber = 9; },
         {R::of(C::unknownDestination)}},
        {"bus number on two nodes",
         [](RoutingWriteRequest&, Graph& g) { g.nodes[4].busNumber = 2; },
         {R::of(C::unknownDestination)}},
        {"destination by reference alone",
         [](RoutingWriteRequest& r, Graph&) {
             // With the number cleared, the reference alone identifies the destination. From
             // mix_AUX the signal goes on to bus_2 and trk_B, never back to trk_A, so the write is
             // accepted.
             r.destinationBusNumber.reset();
             r.destinationRef = TargetReference{"mix_AUX"};
         },
         {}},
        {"an output node never matches",
         [](RoutingWriteRequest& r, Graph& g) {
             r.destinationBusNumber.reset();
             r.destinationRef = TargetReference{"out"};
             // Gives the output node the very reference asked for, so the rejection comes from the
             // kind of node and not from a failed lookup.
             g.nodes[6].targetRef = TargetReference{"out"};
         },
         {R::of(C::unknownDestination)}},
        {"occupied slot, no replacing: last, no cycle answer",
         [](RoutingWriteRequest& r, Graph&) { r.physicalSlot = 0; },
         {R::slotOccupied(0)}},
        {"occupied slot after earlier rejections",
         [](RoutingWriteRequest& r, Graph&) {
             r.physicalSlot = 0;
             r.expectedProjectEpoch = 1;
         },
         {R::staleGraph(1, 7), R::slotOccupied(0)}},
        {"occupied slot replaced: the cycle step runs",
         [](RoutingWriteRequest& r, Graph&) {
             r.physicalSlot = 0;
             // Slot 0 already holds the send to bus 1. With replacing allowed the occupied check
             // no longer objects, and the new destination, bus 2, leads to trk_B and not back to
             // the source.
             r.replaceExisting = true;
         },
         {}},
        {"a loop back to the source",
         [](RoutingWriteRequest& r, Graph&) {
             // The new send would close the ring trk_B, bus_1, mix_AUX, bus_2, trk_B.
             r.sourceTrackRef = TargetReference{"trk_B"};
             r.destinationBusNumber = 1;
         },
         {R::of(C::cycleIntroduced)}},
        {"a second send to a bus it already feeds is no new loop",
         [](RoutingWriteRequest& r, Graph& g) {
             r.destinationBusNumber = 1;
             // trk_A already feeds bus_1 through slot 0, so this edge closes a loop before the
             // write is even considered. A send to the same bus from slot 1 adds no new
             // connection, and only newly made loops are rejected.
             g.edges.push_back(testing::routingEdge(RoutingEdgeKind::mainOutput, "bus_1", "trk_A"));
         },
         {}},
    };
    for (const auto& c : cases) {
        auto request = validationRequest("trk_A", 1, 2);
        auto graph = validationGraph();
        c.change(request, graph);
        auto result = RoutingGraph::validateWrite(request, graph);
        EXPECT_EQ(result.rejections, c.expected) << c.what;
        // Accepted must mean exactly that no rejection was given; a result that sets one without
        // the other fails here.
        EXPECT_EQ(result.accepted, c.expected.empty()) << c.what;
    }
}

TEST(RoutingWriteValidation, RejectionTexts) {
    using R = RoutingWriteRejection;
    using C = R::Case;
    const std::pair<R, const char*> cases[] = {
        {R::staleGraph(7, 9), "staleGraph(expected: 7, actual: 9)"},
        {R::staleGraph(0, 18446744073709551615ULL), "staleGraph(expected: 0, actual: 18446744073709551615)"},
        {R::slotOccupied(4), "slotOccupied(slot: 4)"},
        {R::slotOutOfRange(-1), "slotOutOfRange(slot: -1)"},
        {R::partialGraphUnsafe("plain"), "partialGraphUnsafe(reason: \"plain\")"},
        {R::partialGraphUnsafe("a \"q\" 'b' \\ end"), "partialGraphUnsafe(reason: \"a \\\"q\\\" \\'b\\' \\\\ end\")"},
        {R::partialGraphUnsafe(std::string("t\tr\rn\nz\0", 8) + "\x01\x1F/\xC3\xA9"),
         "partialGraphUnsafe(reason: \"t\\tr\\rn\\nz\\0\\u{01}\\u{1F}/\xC3\xA9\")"},
        {R::of(C::destinationNotBusDistinguished), "destinationNotBusDistinguished"},
        {R::of(C::unknownDestination), "unknownDestination"},
        {R::of(C::sourceNotFound), "sourceNotFound"},
        {R::of(C::sourceAmbiguous), "sourceAmbiguous"},
        {R::of(C::cycleIntroduced), "cycleIntroduced"},
    };
    for (const auto& [rejection, text] : cases)
        EXPECT_EQ(rejection.text(), text);
    // Equality looks at the carried value as well as the case: the same case with another slot
    // differs, and so do two cases sharing slot 1. The table tests depend on this to notice a
    // wrong slot, epoch or reason.
    EXPECT_NE(R::slotOccupied(1), R::slotOccupied(2));
    EXPECT_NE(R::slotOccupied(1), R::slotOutOfRange(1));
    EXPECT_NE(R::partialGraphUnsafe("a"), R::partialGraphUnsafe("b"));
}

} // namespace
} // namespace corvane
