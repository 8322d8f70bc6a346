// The approved output step's State B answer after a pick that reached Logic Pro, on a simulated Logic
// Pro whose pick rebuilds Gtr's strip (Gtr from Bus 2 to Bus 5): when the rebuilt strip cannot be found
// again through Gtr's original header, the write stands, the step stays attempted and unproven, no
// renewal is kept and the inverse is refused without a press; virtual time.

#include "Sagas/ApprovedOutputRig.hpp"

namespace corvane::outputstatebtest {
namespace {

using namespace approvedoutputtest;

simlogic::Model pickRebuildsStrip(std::vector<simlogic::RoutingPopupFaultKind> kinds) {
    return outputScene([kinds](simlogic::Model& m) {
        for (const auto kind : kinds) {
            simlogic::RoutingPopupFault fault;
            fault.kind = kind;
            m.mixer.routingPopups.faults.push_back(fault);
        }
    });
}

SagaStep toward(const Repair& repair, const OutputAssignment& destination) {
    auto step = repair.plan.steps.front();
    step.params["destination"] = destination.canonicalText();
    return step;
}

TEST(ApprovedRepairOutputStateB, APickWhoseRebuiltStripCannotBeRenewedIsAnsweredStateB) {
    using K = simlogic::RoutingPopupFaultKind;
    struct Row {
        const char* name;
        std::vector<K> faults;
        bool stateB;
    };
    const std::vector<Row> rows = {
        {"the rebuilt strip renewed through Gtr's header", {K::stripRebuilt}, false},
        {"header selections changing nothing after the pick", {K::stripRebuilt, K::railIgnoredAfterPick}, true},
    };
    const json stateB = {{"reason", "readback_unavailable"}, {"state", "B"},           {"success", true},
                         {"verified", false},                {"write_attempted", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        OutputRepairRig rig(pickRebuildsStrip(row.faults));
        ASSERT_TRUE(rig.repair);
        auto& repair = *rig.repair;
        rig.sim.sim.host->tree()->setCallRecording(true);
        const auto answer = repair.executeOutputGoalStep(toward(repair, kBus5), *rig.router);
        const auto body = json::parse(answer.text, nullptr, false);
        EXPECT_EQ(rig.outputOf("Gtr"), "Bus 5") << "the pick reached Logic Pro";
        EXPECT_TRUE(repair.outputAttempted);
        EXPECT_FALSE(repair.outputApplied) << "without a rename the executor's observation proves the goal";
        EXPECT_TRUE(answer.isError || !row.stateB);
        if (!row.stateB) {
            EXPECT_EQ(body.value("state", ""), "A") << answer.text;
            EXPECT_TRUE(repair.outputRenewal && repair.outputPair);
            continue;
        }
        EXPECT_EQ(body, stateB) << answer.text;
        EXPECT_FALSE(repair.outputRenewal) << "no renewal is kept";
        EXPECT_FALSE(repair.outputPair);

        // The unproven forward write gets no inverse, and nothing is pressed for it.
        const auto tree = rig.sim.sim.host->tree();
        const auto pressed = tree->callCount(platform::AXCall::performAction);
        const auto back = repair.executeOutputGoalStep(toward(repair, kBus2), *rig.router);
        const auto refused = json::parse(back.text, nullptr, false);
        EXPECT_EQ(refused.value("error", ""), "stale_target_reference") << back.text;
        EXPECT_EQ(refused.value("write_attempted", true), false) << back.text;
        EXPECT_EQ(tree->callCount(platform::AXCall::performAction), pressed);
        EXPECT_EQ(rig.outputOf("Gtr"), "Bus 5");
        EXPECT_FALSE(repair.outputInverseConsumed);
    }
}

} // namespace
} // namespace corvane::outputstatebtest
