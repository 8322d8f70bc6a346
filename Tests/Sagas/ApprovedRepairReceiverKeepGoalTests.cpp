// The kept-receiver goal of an approved repair, on a simulated Logic Pro: "Aux 3" receives Bus 3 and
// "Aux 1" Bus 1, kept in Bus order as the capture keeps them. Each receiver's input pop-up is opened and
// cancelled once, then every keep's custody is checked again; the answer carries one entry per keep in
// that order. A receiver changed by hand is refused before its pop-up opens, a reading that disagrees
// rides in the refusal as its receipt, and a repair that is not receivers only is refused unread.

#include "Sagas/ApprovedRepairGoalWorld.hpp"

namespace corvane::testing::goalworld {
namespace {

// The one hint all refusals checked here must carry, compared word for word. It cannot tell
// refusals apart, so the rows below also pin the press counts and whether a receipt is present.
const std::string kReceiverHint =
    "The approved observed receiver's original type/input custody or checked Bus no longer agrees.";

// Aux 3 is listed before Aux 1, the reverse of the order in which the keeps are pushed. Evidence
// given in scene order would therefore fail the array comparison in the first test.
simlogic::Model twoAuxScene(const std::function<void(simlogic::Model&)>& change = {}) {
    return goalScene("Bus 2", {{"Aux 3", "Bus 3"}, {"Aux 1", "Bus 1"}}, change);
}

// The two keeps, Bus 1 first.
struct KeepWorld : GoalWorld {
    // A constructor cannot use the fatal assertions, so a keep that could not be captured is
    // reported and skipped. The vector may then hold fewer than two entries, which is why tests
    // that index it or depend on both keeps assert a size of 2 first.
    explicit KeepWorld(simlogic::Model m = twoAuxScene()) : GoalWorld(std::move(m)) {
        for (const auto& [name, bus] : std::vector<std::pair<std::string, std::int64_t>>{{"Aux 1", 1}, {"Aux 3", 3}}) {
            auto keep = keepOf(name, bus);
            EXPECT_TRUE(keep) << name;
            if (keep) inputs.goals.receivers.push_back(*keep);
        }
    }
    // A press counts only when it landed on the very input control captured with the keep of that
    // label. Cancels and actions on other elements are left out, so one complete read of a pop-up
    // counts as 1, not 2.
    std::size_t pressesOf(const std::string& track) {
        std::size_t n = 0;
        for (const auto& [element, action] : actions())
            for (const auto& keep : inputs.goals.receivers)
                if (keep.label.label == track && element == keep.input.control && action == "AXPress") ++n;
        return n;
    }
};

// Builds the expected evidence from the keep itself, so bus and observed_bus must both equal the
// kept number: for Aux 3 both are 3 and observed_type_label is "Aux 3". A field added to the real
// entry has to be added here too, because the whole object is compared.
json keepEntry(const ASR::ReceiverKeep& keep) {
    return {{"target_ref", keep.reference.rawValue},
            {"bus", keep.bus},
            {"scope", "approved_observed_receiver"},
            {"namespace_availability", "not_observed"},
            {"read",
             {{"read_source", "ax_input_menu_checkmark"},
              {"provenance", "live_independent"},
              {"observed_bus", keep.bus},
              {"observed_type_label", keep.label.label}}}};
}

// The shared shape of a refusal: an error that reports no write and no evidence, even for a
// receiver that was read successfully before another one failed.
void expectReceiverFailure(const SagaJournal::StoredOutcome& outcome, bool withReceipt) {
    EXPECT_TRUE(outcome.isError);
    const json body = bodyOf(outcome);
    // A fatal assertion leaves this helper only; the calling test goes on to its own press counts.
    ASSERT_TRUE(body.is_object()) << outcome.body;
    EXPECT_EQ(body["error"], "stale_target_reference");
    EXPECT_EQ(body["hint"], kReceiverHint);
    EXPECT_EQ(body["goal_verification_failure"], "approved_receiver_keep_unverified");
    EXPECT_EQ(body["write_attempted"], false);
    EXPECT_EQ(body["writes_performed"], 0);
    EXPECT_FALSE(body.contains("goal_evidence")) << "no partial evidence";
    // Checked in both directions: a receipt that turns up where no reading disagreed fails just as
    // a missing one does.
    EXPECT_EQ(body.contains("receiver_read_receipt"), withReceipt) << outcome.body;
}

TEST(ApprovedRepairReceiverKeepGoal, KeptReceiversAreReadThroughTheirOwnPopupsAndAnsweredInBusOrder) {
    KeepWorld world;
    ASSERT_EQ(world.inputs.goals.receivers.size(), 2u);
    auto repair = world.make();
    ASSERT_TRUE(repair && repair->isReceiverKeepRepair());
    // This goes in through the entry for a repair without steps, which may give no answer at all;
    // the later tests call the receiver check directly.
    const auto answer = repair->verifyGoalsWithoutSteps();
    ASSERT_TRUE(answer);
    ASSERT_FALSE(answer->isError) << answer->body;
    const json body = bodyOf(*answer);
    const auto& keeps = world.inputs.goals.receivers;
    EXPECT_EQ(keeps[0].label.label, "Aux 1");
    EXPECT_EQ(keeps[1].label.label, "Aux 3");
    // Array equality fixes the number of entries, their order and every field at once.
    EXPECT_EQ(body["goal_evidence"], json::array({keepEntry(keeps[0]), keepEntry(keeps[1])}));
    EXPECT_EQ(body["write_attempted"], false);
    EXPECT_EQ(body["writes_performed"], 0);
    EXPECT_EQ(body["saga_state"], "completed");
    // Each receiver's pop-up pressed once and cancelled, Bus 1's first; nothing chosen.
    const auto actions = world.actions();
    // Two keeps with one press and one cancel each make four actions. The assertion is fatal
    // because the lines below index up to 3.
    ASSERT_EQ(actions.size(), 4u);
    EXPECT_EQ(actions[0], std::make_pair(keeps[0].input.control, std::string("AXPress")));
    EXPECT_EQ(actions[1].second, "AXCancel");
    EXPECT_EQ(actions[2], std::make_pair(keeps[1].input.control, std::string("AXPress")));
    EXPECT_EQ(actions[3].second, "AXCancel");
    EXPECT_EQ(world.input("Aux 1"), "Bus 1");
    EXPECT_EQ(world.input("Aux 3"), "Bus 3");
}

TEST(ApprovedRepairReceiverKeepGoal, AReceiverThatNoLongerAgreesIsRefusedAndEndsTheVerification) {
    struct Row {
        const char* name;
        // Applied after the repair is built, so the repair still holds the custody taken before
        // the change.
        std::function<void(KeepWorld&)> bend;
        bool receipt;
        // The counts show where the verification stopped: 0 and 0 is before the first pop-up, 1
        // and 0 is after Aux 1 was opened and before Aux 3 was.
        std::size_t aux1Presses, aux3Presses;
    };
    const std::vector<Row> rows = {
        {"Aux 1 set to Bus 4 by hand: refused before any pop-up opens",
         [](KeepWorld& w) { ASSERT_TRUE(w.app().armHandEdit({HandEdit::Kind::setInput, "Aux 1", "Bus 4", 0, "", 1, 0})); },
         false, 0, 0},
        {"Aux 3 set to Bus 4 by hand: Aux 1 read, Aux 3 refused unopened",
         [](KeepWorld& w) { ASSERT_TRUE(w.app().armHandEdit({HandEdit::Kind::setInput, "Aux 3", "Bus 4", 0, "", 1, 0})); },
         false, 1, 0},
        {"Aux 1's pop-up cannot be dismissed: its reading rides along",
         [](KeepWorld& w) {
             // The pop-up opens and can be read, but the cancel has no effect. There is thus a
             // reading to hand back as the receipt, and Aux 3 is never reached.
             w.app().mutate([](simlogic::Model& m) { m.mixer.inputPopup.faults = {simlogic::InputPopupFaultKind::cancelIgnored}; });
         },
         true, 1, 0},
        {"Aux 1's strip rebuilt by hand", [](KeepWorld& w) { w.session.rig.sim.rebuildStrip("Aux 1"); }, false, 0, 0},
        {"the project re-issued", [](KeepWorld& w) { w.session.rig.registry->advanceProjectEpoch(); }, false, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        KeepWorld world;
        ASSERT_EQ(world.inputs.goals.receivers.size(), 2u);
        auto repair = world.make();
        ASSERT_TRUE(repair);
        row.bend(world);
        expectReceiverFailure(repair->verifyReceiverKeepGoal(), row.receipt);
        EXPECT_EQ(world.pressesOf("Aux 1"), row.aux1Presses);
        EXPECT_EQ(world.pressesOf("Aux 3"), row.aux3Presses);
        // Presses are counted above; this rules out the other route to a change, setting an
        // attribute directly.
        EXPECT_EQ(world.session.rig.sim.platformCalls(platform::AXCall::setAttributeValue), 0u);
    }
}

TEST(ApprovedRepairReceiverKeepGoal, OnlyAReceiversOnlyRepairIsVerifiedAndAnythingElseIsRefusedUnread) {
    struct Row {
        const char* name;
        // These rows bend the repair and leave the scene alone, so the refusal can only come from
        // what the repair contains.
        std::function<void(KeepWorld&, ASR::ApprovedRepair&)> bend;
    };
    const std::vector<Row> rows = {
        {"a name goal beside the keeps",
         [](KeepWorld& w, ASR::ApprovedRepair& r) {
             // The goal keeps "Lead" as "Lead". Even a name goal that changes nothing makes the
             // repair more than receivers only.
             r.nameGoals = {ASR::NameGoal{w.leadTrack(), std::nullopt, "Lead", "Lead", w.session.rig.pair->track}};
         }},
        {"a Mixer goal beside the keeps", [](KeepWorld&, ASR::ApprovedRepair& r) { r.mixerTask = ASR::MixerTask{}; }},
        {"a step in the plan",
         [](KeepWorld&, ASR::ApprovedRepair& r) { r.plan.steps.push_back(ASR::mixerSagaStep(true, r.projectRef)); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        KeepWorld world;
        auto repair = world.make();
        ASSERT_TRUE(repair);
        row.bend(world, *repair);
        EXPECT_FALSE(repair->isReceiverKeepRepair());
        expectReceiverFailure(repair->verifyReceiverKeepGoal(), false);
        // Stricter than counting presses: not one attribute may have been copied. A read of the
        // simulated application added to this loop before this line, even inside bend, would break
        // the expectation.
        EXPECT_EQ(world.session.rig.sim.platformCalls(platform::AXCall::copyAttributeValue), 0u);
    }
}

} // namespace
} // namespace corvane::testing::goalworld
