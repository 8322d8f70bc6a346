// Kept receivers read through a renewal, on a simulated Logic Pro that rebuilds a receiver's strip when
// its input pop-up closes without a pick: the read renews the receiver through its original track
// header, and a lone keep is verified on the renewed strip. With two keeps the second read rebuilds the
// other strip too, so the first keep's renewal no longer proves the Mixer it was made in: the final
// pass refuses it, with no reading, after both pop-ups were read.

#include "Sagas/ApprovedRepairGoalWorld.hpp"

namespace corvane::testing::goalworld {
namespace {

TEST(ApprovedRepairReceiverKeepRenewal, AReceiverRebuiltByItsOwnReadIsVerifiedThroughItsRenewal) {
    struct Row {
        const char* name;
        std::vector<std::pair<std::string, std::int64_t>> keeps;
        bool verified;
    };
    const std::vector<Row> rows = {
        {"Aux 1 kept alone", {{"Aux 1", 1}}, true},
        {"Aux 1 and Aux 3 kept, each rebuilt by its read", {{"Aux 1", 1}, {"Aux 3", 3}}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        GoalWorld world(goalScene("Bus 2", {{"Aux 3", "Bus 3"}, {"Aux 1", "Bus 1"}}, [](simlogic::Model& m) {
            m.mixer.inputPopup.faults = {simlogic::InputPopupFaultKind::stripRebuiltOnCancel};
        }));
        for (const auto& [name, bus] : row.keeps) {
            auto keep = world.keepOf(name, bus);
            ASSERT_TRUE(keep) << name;
            world.inputs.goals.receivers.push_back(*keep);
        }
        const auto kept = world.inputs.goals.receivers;
        auto repair = world.make();
        ASSERT_TRUE(repair && repair->isReceiverKeepRepair());
        const auto answer = repair->verifyReceiverKeepGoal();
        const json body = bodyOf(answer);
        ASSERT_TRUE(body.is_object()) << answer.body;
        // Every pop-up was opened and cancelled once: each receiver's strip was rebuilt.
        EXPECT_EQ(world.actions().size(), 2 * kept.size());
        for (const auto& keep : kept) {
            EXPECT_EQ(world.input(keep.label.label), "Bus " + std::to_string(keep.bus));
            EXPECT_FALSE(keep.input.owner.revalidate(world.session.rig.sim.logic)) << "the captured strip is gone";
        }
        EXPECT_EQ(body["write_attempted"], false);
        EXPECT_EQ(body["writes_performed"], 0);
        if (row.verified) {
            EXPECT_FALSE(answer.isError) << answer.body;
            EXPECT_EQ(body["saga_state"], "completed") << answer.body;
            ASSERT_EQ(body["goal_evidence"].size(), 1u) << answer.body;
            EXPECT_EQ(body["goal_evidence"][0]["read"]["observed_bus"], 1);
            EXPECT_EQ(body["goal_evidence"][0]["target_ref"], kept[0].reference.rawValue);
        } else {
            EXPECT_TRUE(answer.isError);
            EXPECT_EQ(body["goal_verification_failure"], "approved_receiver_keep_unverified") << answer.body;
            EXPECT_FALSE(body.contains("receiver_read_receipt")) << "refused in the final pass, not at a reading";
            EXPECT_FALSE(body.contains("goal_evidence"));
        }
    }
}

} // namespace
} // namespace corvane::testing::goalworld
