// The input goal of an approved repair that needs no step, on a simulated Logic Pro: Lead's input
// already reads the approved Bus 2, so the repair proves it through Lead's own input pop-up (opened and
// cancelled) under the input task's pair and answers the verified saga response; every other state
// answers the input failure, with the adapter's reading as its receipt where one was taken. Also the
// order in which the goal shapes choose their verifier when several hold at once.

#include "Sagas/ApprovedRepairGoalWorld.hpp"

namespace corvane::testing::goalworld {
namespace {

// Compared whole with the answer's "hint" in expectInputFailure, so a change of one character in
// the repair's wording fails the refusal tests here.
const std::string kInputHint =
    "The approved input's original native control, protected footprint or checked Bus no longer agrees.";

// The failure's fixed part, as every input refusal carries it.
void expectInputFailure(const SagaJournal::StoredOutcome& outcome, bool withReceipt) {
    EXPECT_TRUE(outcome.isError);
    const json body = bodyOf(outcome);
    // A fatal assertion leaves just this helper, before the subscripts below would throw on a
    // value that is not an object. The calling test carries on, so a row loop still reaches its
    // next row.
    ASSERT_TRUE(body.is_object()) << outcome.body;
    EXPECT_EQ(body["error"], "stale_target_reference");
    EXPECT_EQ(body["hint"], kInputHint);
    EXPECT_EQ(body["state"], "C");
    EXPECT_EQ(body["success"], false);
    EXPECT_EQ(body["verified"], false);
    EXPECT_EQ(body["goal_verification_failure"], "approved_matching_input_unverified");
    EXPECT_EQ(body["idempotency_key"], "repair-1");
    EXPECT_EQ(body["write_attempted"], false);
    EXPECT_EQ(body["writes_performed"], 0);
    EXPECT_EQ(body["journal_scope"], "session");
    EXPECT_FALSE(body.contains("plan_id")) << "the input failure names no plan";
    EXPECT_FALSE(body.contains("digest"));
    EXPECT_EQ(body.contains("input_read_receipt"), withReceipt) << outcome.body;
    if (withReceipt) {
        EXPECT_TRUE(body["input_read_receipt"].is_object());
    }
}

TEST(ApprovedRepairInputGoal, AnInputAlreadyOnItsBusIsReadThroughItsOwnPopupAndNothingIsWritten) {
    GoalWorld world;
    // Two equal numbers give an input goal that is already met; leadInput(2, 4) in a later test
    // gives one that still has a change to make. The goal has to be set before make(), which
    // builds the repair from the world's inputs.
    world.inputs.goals.input = world.leadInput(2, 2);
    auto repair = world.make();
    ASSERT_TRUE(repair && repair->isSatisfiedInputRepair());
    const auto answer = repair->verifyGoalsWithoutSteps();
    ASSERT_TRUE(answer);
    ASSERT_FALSE(answer->isError) << answer->body;
    const json body = bodyOf(*answer);
    EXPECT_EQ(body["saga_state"], "completed");
    EXPECT_EQ(body["steps"], json::array());
    EXPECT_EQ(body["write_attempted"], false);
    EXPECT_EQ(body["writes_performed"], 0);
    EXPECT_EQ(body["plan_id"], "plan_1");
    ASSERT_EQ(body["goal_evidence"].size(), 1u) << body.dump();
    const json& entry = body["goal_evidence"][0];
    EXPECT_EQ(entry["target_ref"], world.leadTrack().rawValue);
    EXPECT_EQ(entry["mixer_ref"], world.leadStrip().rawValue);
    const json& read = entry["read"];
    EXPECT_EQ(read["read_source"], "ax_input_menu_checkmark");
    EXPECT_EQ(read["provenance"], "live_independent");
    EXPECT_EQ(read["observed"], "bus:2");
    EXPECT_EQ(read["field"], "input_bus");
    EXPECT_TRUE(read["track_index"].is_number_integer()) << read.dump();
    // The answer was parsed into body; writing that again must give the same bytes, so a change in
    // key order or spacing fails even where the content is equal.
    EXPECT_EQ(answer->body, *writeJSON(body, true)) << "keys sorted, compact";
    // Lead's input pop-up pressed once and cancelled; nothing chosen.
    const auto actions = world.actions();
    ASSERT_EQ(actions.size(), 2u);
    // The press must land on the control the rig keeps for its slot, so opening another strip's
    // pop-up fails. The cancel is checked by its action name alone.
    EXPECT_EQ(actions[0], std::make_pair(world.session.rig.slot->control, std::string("AXPress")));
    EXPECT_EQ(actions[1].second, "AXCancel");
    EXPECT_EQ(world.input("Lead"), "Bus 2");
}

TEST(ApprovedRepairInputGoal, AnInputThatNoLongerAgreesIsRefusedWithTheAdaptersReadingOnlyOnceItRead) {
    struct Row {
        const char* name;
        // Runs after make(), so the repair was built while the world was still unbent, and the
        // bend is a change that comes later.
        std::function<void(GoalWorld&, ASR::ApprovedRepair&)> bend;
        bool receipt;
        bool pressed;
    };
    const std::vector<Row> rows = {
        {"the input set to Bus 4 by hand after planning: its footprint refuses before the pop-up opens",
         [](GoalWorld& w, ASR::ApprovedRepair&) {
             ASSERT_TRUE(w.app().armHandEdit({HandEdit::Kind::setInput, "Lead", "Bus 4", 0, "", 1, 0}));
         },
         false, false},
        {"Lead's input pop-up cannot be dismissed: the adapter's reading rides along",
         [](GoalWorld& w, ASR::ApprovedRepair&) {
             // The press still opens the pop-up and a reading is taken, but the pop-up ignores the
             // cancel. The goal then fails although a reading exists, which is why both flags are
             // true here and in no other row.
             w.app().mutate([](simlogic::Model& m) { m.mixer.inputPopup.faults = {simlogic::InputPopupFaultKind::cancelIgnored}; });
         },
         true, true},
        {"no canonical plan id, so no input adapter",
         [](GoalWorld&, ASR::ApprovedRepair& r) { r.plan.canonicalPlanID.reset(); }, false, false},
        {"Lead's Mixer reference re-issued to nothing",
         [](GoalWorld& w, ASR::ApprovedRepair& r) {
             // The registry really issues this reference, so the row is about one that it knows
             // and that no longer leads to Lead's strip, not about an unknown one. The descriptor
             // carries just the index 3 and the name.
             const TargetDescriptor lead{3, "Lead", std::nullopt, std::nullopt, std::nullopt};
             r.inputTask->mixerRef =
                 w.session.rig.registry->issueReference(TargetKind::mixerStrip, lead, lead.fingerprint() + "|bare");
         },
         false, false},
        {"the saga asked to cancel",
         [](GoalWorld& w, ASR::ApprovedRepair& r) {
             // Starts the saga first, so that the cancellation falls on a running one. "repair-1"
             // is the same key that the failure body reports.
             ASSERT_EQ(w.journal->begin(r.plan).kind, SagaJournal::BeginResult::Case::started);
             w.journal->requestCancellation("repair-1");
         },
         false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        GoalWorld world;
        world.inputs.goals.input = world.leadInput(2, 2);
        auto repair = world.make();
        ASSERT_TRUE(repair);
        row.bend(world, *repair);
        expectInputFailure(repair->verifyInputGoal(), row.receipt);
        EXPECT_EQ(!world.actions().empty(), row.pressed);
        EXPECT_EQ(world.session.rig.sim.platformCalls(platform::AXCall::setAttributeValue), 0u);
    }
}

TEST(ApprovedRepairInputGoal, AnInputStillToChangeIsNoSatisfiedInputAndIsRefusedWithoutARead) {
    GoalWorld world;
    // The input reads Bus 2 and the goal wants Bus 4, so there is still a write to make and
    // matching mode does not apply.
    world.inputs.goals.input = world.leadInput(2, 4);
    auto repair = world.make();
    ASSERT_TRUE(repair);
    EXPECT_FALSE(repair->isSatisfiedInputRepair());
    EXPECT_FALSE(repair->verifyGoalsWithoutSteps()) << "no shape: the saga takes its course";
    expectInputFailure(repair->verifyInputGoal(), false);
    auto adapter = InputBusSagaAdapter::initForApprovedRepair(repair);
    EXPECT_FALSE(adapter) << "only an input already as approved is read in matching mode";
    EXPECT_EQ(world.session.rig.sim.platformCalls(platform::AXCall::copyAttributeValue), 0u);
}

TEST(ApprovedRepairInputGoal, TheReceiptIsTheAdaptersReadingOnlyWhenItIsAJSONObject) {
    GoalWorld world;
    world.inputs.goals.input = world.leadInput(2, 2);
    auto repair = world.make();
    ASSERT_TRUE(repair);
    auto adapter = InputBusSagaAdapter::initForApprovedRepair(repair);
    ASSERT_TRUE(adapter);
    struct Row {
        std::optional<std::string> receipt;
        json expected;
    };
    // "[1,2]" is valid JSON but an array, and "not json" does not parse; both leave the field out,
    // while the object row is passed on with its content unchanged. An error inside the object
    // does not keep it back.
    const std::vector<Row> rows = {
        {std::nullopt, nullptr},
        {R"({"success":false,"error":"readback_unavailable"})", json{{"success", false}, {"error", "readback_unavailable"}}},
        {"[1,2]", nullptr},
        {"not json", nullptr},
        {"", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.receipt.value_or("(none)"));
        // One adapter serves the whole loop, because each row overwrites the receipt that the row
        // before it left.
        adapter->matchingReadReceipt = row.receipt;
        const json body = bodyOf(repair->inputGoalVerificationFailure(adapter.get()));
        if (row.expected.is_null())
            EXPECT_FALSE(body.contains("input_read_receipt")) << body.dump();
        else
            EXPECT_EQ(body["input_read_receipt"], row.expected);
    }
    expectInputFailure(repair->inputGoalVerificationFailure(nullptr), false);
}

TEST(ApprovedRepairInputGoal, TheShapesChooseTheInputBeforeTheSendAndTheSendBeforeTheKeptReceivers) {
    struct Row {
        const char* name;
        bool input, send, keep;
        std::string readSource; // of the first evidence entry
    };
    // The input and the kept receiver share a read source, so "ax_input_menu_checkmark" alone
    // cannot tell the first row from the third. The checks on "bus" and "mixer_ref" below do that.
    const std::vector<Row> rows = {
        {"input, Send and a kept receiver", true, true, true, "ax_input_menu_checkmark"},
        {"Send and a kept receiver", false, true, true, "ax_send_menu_checkmark"},
        {"a kept receiver alone", false, false, true, "ax_input_menu_checkmark"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        GoalWorld world;
        if (row.input) world.inputs.goals.input = world.leadInput(2, 2);
        if (row.send) world.inputs.goals.send = world.leadSend(5);
        if (row.keep)
            if (auto keep = world.keepOf("Lead", 2)) world.inputs.goals.receivers = {*keep};
        // keepOf may return nothing; without this stop a row meant to have a kept receiver would
        // run without one, and the first two rows would still pass.
        ASSERT_EQ(world.inputs.goals.receivers.empty(), !row.keep);
        auto repair = world.make();
        ASSERT_TRUE(repair);
        const auto answer = repair->verifyGoalsWithoutSteps();
        ASSERT_TRUE(answer);
        ASSERT_FALSE(answer->isError) << answer->body;
        const json evidence = bodyOf(*answer)["goal_evidence"];
        // The first row sets three goals and still gets one entry: the verifier that is chosen
        // answers for its own goal, and the others add no evidence.
        ASSERT_EQ(evidence.size(), 1u) << evidence.dump();
        EXPECT_EQ(evidence[0]["read"]["read_source"], row.readSource);
        // The kept receiver's entry is the only one with a "bus"; the input's has a "mixer_ref".
        EXPECT_EQ(evidence[0].contains("bus"), !row.input && !row.send) << evidence.dump();
        EXPECT_EQ(evidence[0].contains("mixer_ref"), row.input || row.send) << evidence.dump();
        EXPECT_EQ(world.actions().size(), 2u) << "one pop-up opened and cancelled";
    }
}


TEST(ApprovedRepairInputGoal, BesideANameGoalTheInputIsReadTwiceAroundTheNames) {
    SagaFlagOn flag;
    GoalWorld world;
    world.inputs.goals.input = world.leadInput(2, 2);
    // The two names are equal, so the name goal is already met like the input goal, and neither
    // needs a step.
    world.inputs.goals.names = {ASR::NameGoal{world.leadTrack(), std::nullopt, "Lead", "Lead", world.session.rig.pair->track}};
    auto repair = world.make();
    ASSERT_TRUE(repair && repair->isSatisfiedInputRepair());
    EXPECT_FALSE(repair->isNameGoalRepair()) << "a name goal beside an input task is no name-set repair";
    const auto answer = repair->verifyGoalsWithoutSteps();
    ASSERT_TRUE(answer);
    ASSERT_FALSE(answer->isError) << answer->body;
    const json evidence = bodyOf(*answer)["goal_evidence"];
    ASSERT_EQ(evidence.size(), 2u) << evidence.dump();
    EXPECT_EQ(evidence[0]["read"]["observed"], "bus:2");
    EXPECT_EQ(evidence[1]["target_ref"], world.leadTrack().rawValue);
    EXPECT_EQ(evidence[1]["read"]["read_source"], "ax_track_name");
    EXPECT_EQ(evidence[1]["read"]["observed"], "Lead");
    EXPECT_EQ(evidence[1]["before"]["observed"], "Lead");
    // The input pop-up opened and cancelled twice: once before the names, once after.
    const auto actions = world.actions();
    ASSERT_EQ(actions.size(), 4u);
    EXPECT_EQ(actions[0].second, "AXPress");
    EXPECT_EQ(actions[2].second, "AXPress");

    // The names gate before any input read: a track renamed by hand refuses with nothing pressed.
    GoalWorld renamed;
    renamed.inputs.goals.input = renamed.leadInput(2, 2);
    renamed.inputs.goals.names = {
        ASR::NameGoal{renamed.leadTrack(), std::nullopt, "Lead", "Lead", renamed.session.rig.pair->track}};
    auto refused = renamed.make();
    ASSERT_TRUE(refused);
    // Renames the track after make(), so the captured name goal no longer holds while the input is
    // still on its Bus. That leaves the names as the cause of the failure.
    renamed.app().mutate([](simlogic::Model& m) { m.trackByName("Lead")->name = "Lead 2"; });
    expectInputFailure(refused->verifyInputGoal(), false);
    EXPECT_TRUE(renamed.actions().empty());
}

TEST(ApprovedRepairInputGoal, AfterTheStepsAnOutputNotAppliedOrBesideAnotherStepRefusesBeforeAnyRead) {
    struct Row {
        const char* name;
        bool applied;
        std::size_t steps;
    };
    // Each row breaks one condition: the first has the single step but no applied output, the
    // second an applied output beside a second step.
    for (const auto& row : std::vector<Row>{{"the output not applied", false, 1}, {"two steps in the plan", true, 2}}) {
        SCOPED_TRACE(row.name);
        GoalWorld world;
        world.inputs.goals.input = world.leadInput(2, 2);
        const auto& rig = world.session.rig;
        world.inputs.goals.output = ASR::OutputTask{world.leadTrack(), world.leadStrip(), *rig.pair,
                                                    OutputAssignment::stereoOutput(), OutputAssignment::stereoOutput(),
                                                    *rig.census, "a"};
        auto repair = world.make();
        ASSERT_TRUE(repair);
        // Fills the plan with equal copies of the output step, so in the second row it is the
        // number of steps that refuses and not a foreign kind of step.
        repair->plan.steps.assign(row.steps, ASR::outputSagaStep(*repair->outputTask));
        repair->outputAttempted = true;
        repair->outputApplied = row.applied;
        auto adapter = InputBusSagaAdapter::initForApprovedRepair(repair);
        ASSERT_TRUE(adapter);
        // Drops the reads made while the repair and adapter were built, so the zero below counts
        // just the evidence call.
        world.session.rig.sim.clearCounts();
        EXPECT_FALSE(repair->readInputGoalEvidence(*adapter, true));
        EXPECT_EQ(world.session.rig.sim.platformCalls(platform::AXCall::copyAttributeValue), 0u) << "nothing read";
        // Before the steps ran the output goal is not asked about: the input alone is read.
        const auto before = repair->readInputGoalEvidence(*adapter, false);
        // outputApplied and the step count are still as the row set them; passing false alone
        // turns the refusal into an answer, with one entry for the input and none for the output.
        ASSERT_TRUE(before);
        EXPECT_EQ(before->size(), 1u) << before->dump();
    }
}

} // namespace
} // namespace corvane::testing::goalworld
