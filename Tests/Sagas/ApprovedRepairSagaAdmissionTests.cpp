// The system tool's saga_execute as an approved repair's scheduling reaches it: only a request that
// carries the repair runs the repair's own plan (params are not read) without a plan hash to confirm;
// a tool call with the very same plan still has to confirm it. A mutation gate held elsewhere stops
// every admitted request right after its claim, before anything is read or pressed.

#include "Corvane/Core/LogicMutationGate.hpp"
#include "Corvane/Sagas/Engine/SagaRequestDecoding.hpp"
#include "Corvane/Tools/System/SystemDispatcher.hpp"
#include "Sagas/ApprovedRepairGoalWorld.hpp"

namespace corvane::testing::goalworld {
namespace {

// One exact Bus 1 to Bus 2 input change on `target`, as a client would send it.
json inputPlanRequest(const std::string& key, const std::string& target) {
    return {{"idempotency_key", key},
            {"steps",
             {{{"operation_id", "mixer.set_input_bus_verified"},
               {"target_ref", target},
               {"params",
                {{"destination", {{"kind", "bus"}, {"number", 2}}},
                 {"expected_current", {{"kind", "bus"}, {"number", 1}}},
                 {"replace_existing", true}}},
               {"expected_inverse",
                {{"operation_id", "mixer.set_input_bus_verified"}, {"value_parameter", "destination"}}}}}}};
}

TEST(ApprovedRepairSagaAdmission, OnlyTheRepairsOwnSchedulingRunsItsPlanWithoutAConfirmedHash) {
    GoalWorld world;
    world.inputs.goals.input = world.leadInput(1, 2);
    auto repair = world.make();
    ASSERT_TRUE(repair);
    const json request = inputPlanRequest("repair-1", world.leadStrip().rawValue);
    auto plan = decodeSagaPlanRequest(request);
    ASSERT_TRUE(plan);
    repair->plan = *plan;
    json confirmed = request;
    confirmed["confirmed_plan_hash"] = plan->computePlanHash();

    struct Case {
        const char* label;
        bool withRepair;
        json params;
        const char* error;
        const char* hint;
        const char* key; // the key the answer names (none for the hash refusal)
    };
    const char* busy = "Saga execution is waiting for the active mutation to finish";
    const char* confirm = "Confirm this exact plan_hash before applying the selected workflow";
    const Case cases[] = {
        {"the repair's scheduling, empty params", true, json::object(), "mutating_operation_in_progress", busy,
         "repair-1"},
        {"the repair's scheduling, a client's plan in params", true, inputPlanRequest("client-1", "trk_other"),
         "mutating_operation_in_progress", busy, "repair-1"},
        {"a tool call with the repair's plan", false, request, "invalid_params", confirm, nullptr},
        {"a tool call with the repair's plan and its hash", false, confirmed, "mutating_operation_in_progress", busy,
         "repair-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto gate = std::make_shared<LogicMutationGate>();
        ASSERT_TRUE(gate->tryAcquire("transport.pause", std::chrono::steady_clock::now(),
                                     LogicMutationGate::ReclaimPolicy::releaseOnly));
        auto journal = std::make_shared<SagaJournal>();
        SystemDispatcher::Dependencies d;
        d.command = "saga_execute";
        d.params = c.params;
        d.sagaJournal = journal;
        d.mutationGate = gate;
        if (c.withRepair) d.approvedSessionRepair = MutationSagaApproval{repair, "plan_1", std::string(64, 'a')};
        const auto answer = SystemDispatcher::handle(d);
        EXPECT_TRUE(answer.isError);
        const json body = json::parse(answer.text);
        EXPECT_EQ(body["error"], c.error) << answer.text;
        EXPECT_EQ(body["hint"], c.hint);
        EXPECT_EQ(body["write_attempted"], false);
        if (c.key) {
            EXPECT_EQ(body["idempotency_key"], c.key) << answer.text;
            EXPECT_EQ(body["active_operation"], "transport.pause");
        } else {
            EXPECT_FALSE(body.contains("idempotency_key")) << answer.text;
        }
        // Neither refusal keeps a claim: the key stays free to run.
        for (const char* key : {"repair-1", "client-1"}) EXPECT_FALSE(journal->status(key)) << key;
    }
    EXPECT_EQ(world.actions().size(), 0u) << "nothing read or pressed";
}

TEST(ApprovedRepairSagaAdmission, APreflightWithTheRepairBindsTheRepairsOwnInputAdapter) {
    // A step no client's input adapter carries (it does not say it replaces the input) but the
    // repair's own plan holds: only the repair's adapter takes it, and an adapted preflight reads
    // through the pop-ups only while it holds the gate, so a gate held elsewhere refuses it.
    GoalWorld world;
    world.inputs.goals.input = world.leadInput(1, 2);
    auto repair = world.make();
    ASSERT_TRUE(repair);
    json request = inputPlanRequest("repair-1", world.leadStrip().rawValue);
    request["steps"][0]["params"].erase("replace_existing");
    auto plan = decodeSagaPlanRequest(request);
    ASSERT_TRUE(plan);
    repair->plan = *plan;
    repair->plan.canonicalPlanID = "plan_1";
    repair->plan.canonicalDigest = std::string(64, 'a');
    for (bool withRepair : {false, true}) {
        SCOPED_TRACE(withRepair ? "with the repair" : "a tool call");
        auto gate = std::make_shared<LogicMutationGate>();
        ASSERT_TRUE(gate->tryAcquire("transport.pause", std::chrono::steady_clock::now(),
                                     LogicMutationGate::ReclaimPolicy::releaseOnly));
        SystemDispatcher::Dependencies d;
        d.command = "saga_preflight";
        d.params = request;
        d.router = world.session.rig.router;
        d.cache = world.session.rig.cache;
        d.targetRegistry = world.session.rig.registry;
        d.sagaJournal = std::make_shared<SagaJournal>();
        d.mutationGate = gate;
        if (withRepair) d.approvedSessionRepair = MutationSagaApproval{repair, "plan_1", std::string(64, 'a')};
        const auto answer = SystemDispatcher::handle(d);
        const json body = json::parse(answer.text);
        EXPECT_EQ(body.value("error", "") == "verified_op_in_progress", withRepair) << answer.text;
    }
    EXPECT_EQ(world.actions().size(), 0u) << "nothing read or pressed";
}

} // namespace
} // namespace corvane::testing::goalworld
