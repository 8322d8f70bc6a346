// A protected path is reported preserved only when it was connected at baseline and every replayed
// step of the plan left it provably connected: one step after which it could not be verified makes
// it unverified, even when a later step shows it connected again.

#include <gtest/gtest.h>

#include "Session/RepairPlanFixture.hpp"

using namespace corvane;
using namespace corvane::ProjectSessionAudit;
using namespace corvane::testing;
using nlohmann::json;

namespace {

// Bass (trk_A) protected on its way to bus 2, read in the repair rig's graph.
struct ProtectedPathRig : RepairRig {
    RoutingReplay replay;
    ReasonSet reasons;
    ProtectedPathRig() {
        auto policy = repairPolicy({{"targets", {{{"handle", "bass"}, {"track_ref", "trk_A"}}}},
                                    {"protected_paths", {{{"target", "bass"}, {"sink_node_id", "bus.2"}}}}});
        replay.running = graph;
        auto read = readProtectedPath(policy.protectedPaths[0], policy, true, capture, graph, reasons);
        EXPECT_TRUE(read.has_value());
        if (read) replay.reads.push_back(*read);
    }
    // The running graph with Bass's node shown twice, so that no step can say where Bass goes.
    RoutingGraph::Graph withBassTwice() const {
        auto g = replay.running;
        for (const auto& node : replay.running.nodes)
            if (node.targetRef && node.targetRef->rawValue == "trk_A") g.nodes.push_back(node);
        return g;
    }
};

TEST(ProtectedPathStatus, AStepThatLeftThePathUnverifiedIsNeverPreserved) {
    ProtectedPathRig rig;
    ASSERT_EQ(rig.replay.reads.size(), 1u);
    ASSERT_EQ(rig.replay.reads[0].baseline, RoutingPathState::connected);
    checkRoutingPrefix("output_a", rig.withBassTwice(), rig.replay, rig.reasons, true, rig.capture);
    EXPECT_TRUE(rig.reasons.contains("protected_path_evidence_unavailable"));
    checkRoutingPrefix("output_b", rig.graph, rig.replay, rig.reasons, true, rig.capture);
    const auto value = rig.replay.reads[0].jsonValue();
    EXPECT_EQ(value["baseline"], "connected");
    EXPECT_EQ(value["final"], "connected") << "the last step shows the path connected again";
    EXPECT_EQ(value["prefixes"], json({{{"step_id", "output_a"}, {"state", "unverified"}},
                                       {{"step_id", "output_b"}, {"state", "connected"}}}));
    EXPECT_EQ(value["status"], "unverified") << value.dump();
}

TEST(ProtectedPathStatus, OnlyAPathProvenConnectedThroughoutIsPreserved) {
    using S = RoutingPathState;
    struct Case {
        const char* name;
        S baseline;
        std::vector<S> prefixes;
        S final;
        bool lost;
        const char* status;
    };
    const std::vector<Case> cases{
        {"connected throughout", S::connected, {S::connected, S::connected}, S::connected, false, "preserved"},
        {"no step touched it", S::connected, {}, S::connected, false, "preserved"},
        {"unverified after the first step", S::connected, {S::unverified, S::connected}, S::connected, false,
         "unverified"},
        {"unverified after the last step", S::connected, {S::connected, S::unverified}, S::unverified, false,
         "unverified"},
        {"unverified at the end only", S::connected, {}, S::unverified, false, "unverified"},
        {"unverified at baseline", S::unverified, {S::connected}, S::connected, false, "unverified"},
        {"not connected at baseline", S::disconnected, {S::connected}, S::connected, false, "unverified"},
        {"lost on the way", S::connected, {S::disconnected, S::connected}, S::connected, true, "violated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProtectedPathRead read;
        read.sinkNodeID = "bus.2";
        read.baseline = c.baseline;
        read.final = c.final;
        read.lost = c.lost;
        int step = 0;
        for (auto state : c.prefixes)
            read.prefixes.push_back({{"step_id", "step_" + std::to_string(++step)}, {"state", wireString(state)}});
        EXPECT_EQ(read.jsonValue()["status"], c.status);
    }
}

} // namespace
