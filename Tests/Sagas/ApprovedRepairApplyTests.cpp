// Applying an approved repair whose goals already hold, on a simulated Logic Pro: the project tool's
// provider captures the repair from the retained plan and hands it to the system tool's saga run, which
// verifies the goal by a live read instead of running steps. Covered: the verified answer and its
// evidence, replay and key conflicts, the refusals before anything is claimed, the preflight refusal
// of a plan with a step the repair cannot read, the goal shapes and the envelope's encode failure, and
// the name set's failure.

#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Sagas/Engine/SagaResponses.hpp"
#include "Sagas/TrackOrderRig.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::testing::trackorder {
namespace {

// The order the sort policy asks for is the captured one, so the plan holds no step.
struct OrderedRepair {
    TrackOrderRig rig;
    testsupport::GateHoldingRequest& request = rig.census.request;
    std::shared_ptr<SagaJournal> journal = rig.journal;
    // The process-wide gate the saga run takes for itself (the request holds only its own).
    std::shared_ptr<LogicMutationGate> gate = std::make_shared<LogicMutationGate>();

    explicit OrderedRepair(const std::vector<std::string>& order = {"Charlie", "Alpha", "Bravo"}) {
        EXPECT_TRUE(rig.drawSort("track_name", order));
    }
    HandlerDependencies dependencies() {
        auto d = rig.dependencies();
        d.sagaJournal = journal;
        d.mutationGate = gate;
        return d;
    }
    ToolResult apply(const std::string& key, std::optional<std::string> planID = std::nullopt,
                     std::optional<std::string> digest = std::nullopt) {
        return ProjectDispatcher::applyRetainedRepair(
            {planID.value_or(rig.plan.value("plan_id", "")), digest.value_or(rig.plan.value("digest", "")), key},
            dependencies());
    }
    static json body(const ToolResult& result) { return json::parse(result.text, nullptr, false); }
    // Presses of the native sort's menu item.
    std::size_t presses() { return rig.census.actions("menubar/Track/menu/Sort Tracks by/menu/Track Name", "AXPress"); }
};

TEST(ApprovedRepairApply, AnOrderAlreadyApprovedIsVerifiedLiveAndNothingIsWritten) {
    OrderedRepair s;
    const auto pressed = s.presses();
    const auto result = s.apply("k1");
    ASSERT_FALSE(result.isError) << result.text;
    const json body = OrderedRepair::body(result);
    EXPECT_EQ(body["saga_state"], "completed");
    EXPECT_EQ(body["state_history"], json({"validated", "running", "completed"}));
    EXPECT_EQ(body["steps"], json::array());
    EXPECT_EQ(body["duplicate"], false);
    EXPECT_EQ(body["write_attempted"], false);
    EXPECT_EQ(body["writes_performed"], 0);
    EXPECT_EQ(body["plan_id"], s.rig.plan["plan_id"]);
    EXPECT_EQ(body["digest"], s.rig.plan["digest"]);
    std::vector<std::string> issued;
    for (const char* name : {"Charlie", "Alpha", "Bravo"}) issued.push_back(s.rig.reference(name));
    const json read = {{"read_source", "ax_track_order"},
                       {"provenance", "live_independent"},
                       {"project_ref", s.rig.projectRef()},
                       {"field", "track_order_json"},
                       {"observed", json(issued).dump()},
                       {"sampled_at", "2023-11-14T22:13:20.250Z"}};
    EXPECT_EQ(body["goal_evidence"], json::array({json{{"target_ref", s.rig.projectRef()}, {"read", read}}}));
    // Keys sorted, solidus escaped: the canonical writer's text.
    EXPECT_EQ(result.text, *writeJSON(body, true));
    EXPECT_EQ(s.presses(), pressed) << "a verification presses nothing";
}

TEST(ApprovedRepairApply, ARepeatReplaysTheStoredAnswerAndAnotherPlanUnderTheKeyConflicts) {
    OrderedRepair s;
    const auto first = s.apply("k1");
    ASSERT_FALSE(first.isError) << first.text;
    // A live change the replay would see if it read anything.
    s.rig.census.sim.app().mutate([](simlogic::Model& m) { m.transport.playing = true; });
    const auto again = s.apply("k1");
    EXPECT_FALSE(again.isError);
    json expected = OrderedRepair::body(first);
    expected["duplicate"] = true;
    expected.erase("trace_id"); // the request's own trace, not part of the stored answer
    EXPECT_EQ(OrderedRepair::body(again), expected);

    const auto conflict = s.apply("k1", std::nullopt, std::string(64, '0'));
    ASSERT_TRUE(conflict.isError);
    const json refused = OrderedRepair::body(conflict);
    EXPECT_EQ(refused["error"], "idempotency_key_conflict");
    EXPECT_EQ(refused["hint"], "This idempotency_key is already bound to a different saga plan");
    EXPECT_EQ(refused["idempotency_key"], "k1");
    EXPECT_EQ(refused["journal_scope"], "session");
    EXPECT_FALSE(refused.contains("write_attempted"));

    // A key is used as sent: " k1 " is not "k1", and it now sees the playing transport.
    const auto spaced = s.apply(" k1 ");
    ASSERT_TRUE(spaced.isError) << spaced.text;
    EXPECT_EQ(OrderedRepair::body(spaced)["goal_verification_failure"], "approved_matching_sort_unverified");
}

TEST(ApprovedRepairApply, AMovedTransportIsRefusedWithTheTrackOrderFailure) {
    OrderedRepair s;
    s.rig.census.sim.app().mutate([](simlogic::Model& m) { m.transport.playing = true; });
    const auto result = s.apply("k1");
    ASSERT_TRUE(result.isError);
    const json body = OrderedRepair::body(result);
    EXPECT_EQ(body["error"], "stale_target_reference");
    EXPECT_EQ(body["hint"],
              "The approved track order or its retained native footprint could not be independently verified.");
    EXPECT_EQ(body["goal_verification_failure"], "approved_matching_sort_unverified");
    EXPECT_EQ(body["verified"], false);
    EXPECT_EQ(body["write_attempted"], false);
    EXPECT_EQ(body["journal_persistence"], "cleared_on_server_session_end");
    // The journal keeps the failure: a repeat replays it, flag set.
    const auto again = s.apply("k1");
    EXPECT_TRUE(again.isError);
    EXPECT_EQ(OrderedRepair::body(again)["duplicate"], true);
}

TEST(ApprovedRepairApply, NothingRetainedIsStaleAndClaimsNothing) {
    OrderedRepair s;
    const std::string digest = s.rig.plan.value("digest", "");
    std::string changed = digest;
    changed[5] = changed[5] == '0' ? '1' : '0';
    const json stale = {{"error", "stale_target_reference"},
                        {"hint", "The exact retained plan, required native goal evidence, or its original project is "
                                 "unavailable; no replacement plan was generated."},
                        {"state", "C"},
                        {"success", false},
                        {"verified", false},
                        {"write_attempted", false}};
    for (const auto& [planID, text] : std::vector<std::pair<std::string, std::string>>{
             {" ", digest}, {s.rig.plan.value("plan_id", ""), changed}}) {
        const auto result = s.apply("k1", planID, text);
        EXPECT_TRUE(result.isError);
        EXPECT_EQ(OrderedRepair::body(result), stale) << planID;
    }
    EXPECT_FALSE(s.journal->status("k1")) << "nothing was claimed";
    EXPECT_FALSE(s.apply("k1").isError) << "the key still works on the valid plan";
}

TEST(ApprovedRepairApply, APlanWithStepsIsClaimedAndItsPreflightRefusesTheStepTheRepairCannotRead) {
    // The sort step is the repair's own; with Logic Pro playing its track order is not read as a
    // before-state: the key is claimed and completed with the refusal, nothing is pressed and the
    // gate is given back.
    OrderedRepair s({"Alpha", "Bravo", "Charlie"});
    s.rig.census.sim.app().mutate([](simlogic::Model& model) { model.transport.playing = true; });
    const auto pressed = s.presses();
    const auto result = s.apply("k1");
    ASSERT_TRUE(result.isError);
    const json body = OrderedRepair::body(result);
    EXPECT_EQ(body["error"], "readback_unavailable") << body.dump();
    EXPECT_EQ(body["hint"], "Saga preflight rejected the plan");
    EXPECT_EQ(body["idempotency_key"], "k1");
    EXPECT_EQ(body["duplicate"], false);
    EXPECT_EQ(body["issues"], json::array({json{{"code", "before_state_unavailable"},
                                                {"operation_id", "tracks.sort_verified"},
                                                {"reason", "Track order read refused at leaf_order"},
                                                {"step_index", 0}}}));
    EXPECT_EQ(body["before_state_availability"],
              json::array({json{{"available", false}, {"operation_id", "tracks.sort_verified"}, {"step_index", 0}}}));
    const auto status = s.journal->status("k1");
    ASSERT_TRUE(status && status->retained) << "the key was claimed and completed";
    EXPECT_EQ(json::parse(status->retained->outcome.body), body);
    EXPECT_EQ(s.presses(), pressed);
    EXPECT_FALSE(s.gate->activeOperation()) << "the gate is given back";
}

TEST(ApprovedRepairApply, TheGoalShapesChooseOneVerifier) {
    OrderedRepair s;
    auto repair = s.rig.repair();
    ASSERT_TRUE(repair && repair->sortTask && repair->plan.steps.empty()) << s.rig.plan.dump();
    const auto step = sortSagaStep(*repair->sortTask, repair->projectRef);
    ASSERT_TRUE(step);
    struct Case {
        const char* name;
        std::function<void(ASR::ApprovedRepair&)> bend;
        bool sort;
    };
    const std::vector<Case> cases = {
        {"as captured", [](ASR::ApprovedRepair&) {}, true},
        {"a step in the plan", [&](ASR::ApprovedRepair& r) { r.plan.steps.push_back(*step); }, false},
        {"a Mixer goal", [](ASR::ApprovedRepair& r) { r.mixerTask = ASR::MixerTask{}; }, false},
        {"another approved order",
         [](ASR::ApprovedRepair& r) { std::swap(r.sortTask->policy.expectedOrder[0], r.sortTask->policy.expectedOrder[1]); },
         false},
        {"one name fewer", [](ASR::ApprovedRepair& r) { r.sortTask->policy.expectedOrder.pop_back(); }, false},
    };
    for (const auto& c : cases) {
        auto r = s.rig.repair();
        c.bend(*r);
        EXPECT_EQ(r->isSatisfiedSortRepair(), c.sort) << c.name;
        if (!c.sort && r->plan.steps.empty() && !r->mixerTask) {
            const auto answer = r->verifyGoalsWithoutSteps();
            EXPECT_FALSE(answer) << c.name << ": no shape, the saga takes its course";
        }
    }
    // An order whose names differ only in normal form is the same order.
    auto nfd = s.rig.repair();
    nfd->sortTask->before = {"Caf\xC3\xA9"};
    nfd->sortTask->policy.expectedOrder = {"Cafe\xCC\x81"};
    EXPECT_TRUE(nfd->isSatisfiedSortRepair());

    // The satisfied sort answers through the track order verifier.
    const auto answer = s.rig.repair()->verifyGoalsWithoutSteps();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->isError) << answer->body;
    EXPECT_EQ(json::parse(answer->body)["goal_evidence"][0]["read"]["read_source"], "ax_track_order");
}

TEST(ApprovedRepairApply, TheEnvelopeFlagsItsEncodeFailureAndTheNameSetFailureNamesItsPlan) {
    const auto failed = ASR::ApprovedRepair::writeGoalEnvelope(json::array({1}), false);
    EXPECT_EQ(failed.body, R"({"success":false,"error":"honest_contract_encode_failed"})");
    EXPECT_TRUE(failed.isError) << "a failure never goes out as a success";
    const auto written = ASR::ApprovedRepair::writeGoalEnvelope(json{{"b", "a/b"}, {"a", 1}}, false);
    EXPECT_EQ(written.body, R"({"a":1,"b":"a\/b"})");
    EXPECT_FALSE(written.isError);

    OrderedRepair s;
    auto repair = s.rig.repair();
    ASSERT_TRUE(repair);
    const json named = json::parse(repair->nameSetVerificationFailure().body);
    EXPECT_EQ(named["plan_id"], s.rig.plan["plan_id"]);
    EXPECT_EQ(named["digest"], s.rig.plan["digest"]);
    EXPECT_EQ(named["goal_verification_failure"], "approved_name_set_unverified");
    EXPECT_EQ(named["writes_performed"], 0);
    repair->plan.canonicalPlanID.reset();
    repair->plan.canonicalDigest.reset();
    const auto unnamed = repair->nameSetVerificationFailure();
    EXPECT_TRUE(unnamed.isError);
    EXPECT_EQ(json::parse(unnamed.body)["plan_id"], nullptr);
    EXPECT_EQ(json::parse(unnamed.body)["digest"], nullptr);
    // Without a name goal the name verifier reads nothing and refuses.
    EXPECT_EQ(json::parse(repair->verifyNameGoals().body)["goal_verification_failure"], "approved_name_set_unverified");
}

} // namespace
} // namespace corvane::testing::trackorder
