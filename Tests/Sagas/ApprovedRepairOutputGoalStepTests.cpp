// The approved output step inside the saga on a simulated Logic Pro (Gtr from Bus 2 to Bus 5): the
// custody checks in their order (the first failing one decides, three are logged, nothing is pressed),
// the forward write with the footprint hook bound, and the inverse at most once after a proven
// forward write; virtual time.

#include "Sagas/ApprovedOutputRig.hpp"

namespace corvane::approvedoutputtest {
namespace {

using testing::LogCapture;

// The three refusal lines are matched by text in the captured log, so they must agree with what
// the step writes. A reworded line there fails the row that expects it, but the rows that expect
// silence would still pass.
const std::string kExpired = "Canonical output refused: retained before-read custody expired";
const std::string kCustody = "Canonical output refused: project or operation custody changed before routing";
const std::string kNotCurrent = "Canonical output refused: retained source is no longer uniquely current";

// Copies the plan's own first step and replaces only its destination, so target and inverse data
// stay the plan's. The same helper builds both directions: toward Bus 5 it is the forward write,
// toward Bus 2 the inverse.
SagaStep withDestination(const Repair& repair, const OutputAssignment& destination) {
    auto step = repair.plan.steps.front();
    step.params["destination"] = destination.canonicalText();
    return step;
}

// Parses without throwing: text that is not JSON becomes a discarded value, and the later value()
// calls on it throw, which still fails the test.
json answerBody(const ToolResult& result) { return json::parse(result.text, nullptr, false); }

// All refusals but the first share one error code, so the code alone cannot show which check
// decided. The log line, or its absence, tells them apart.
TEST(ApprovedRepairOutputGoalStep, TheFirstFailingCustodyCheckDecidesAndNothingIsPressed) {
    struct Row {
        const char* name;
        std::function<void(Repair&)> bend;
        OutputAssignment destination;
        std::string error;
        std::string logged; // "": none of the three lines
    };
    // Each row starts from an intact repair. The fifth breaks two things at once: Bus 2 is no
    // forward destination, and the before-read is gone. Its empty log shows that the destination
    // was judged first, since the fourth row, with only the before-read missing, does log a line.
    const std::vector<Row> rows = {
        {"a destination the plan does not name", {}, OutputAssignment::busNumber(7), "unsupported_state", ""},
        {"the forward step carrying the captured output", {}, kBus2, "stale_target_reference", ""},
        {"the inverse after a write never proven applied", [](Repair& r) { r.outputAttempted = true; }, kBus2,
         "stale_target_reference", ""},
        {"no retained before-read", [](Repair& r) { r.outputProof = nullptr; }, kBus5, "stale_target_reference",
         kExpired},
        {"the destination decides before the lost before-read", [](Repair& r) { r.outputProof = nullptr; }, kBus2,
         "stale_target_reference", ""},
        {"another document", [](Repair& r) { r.document = "file:///Users/me/Other.logicx/"; }, kBus5,
         "stale_target_reference", kCustody},
        {"the held strip is another one",
         [](Repair& r) {
             // Works on a copy, so the captured pair in the task stays intact and only the held
             // pair disagrees with it: its strip element is the Mixer's own element.
             auto pair = r.outputTask->pair;
             pair.strip.strip = pair.strip.mixer;
             r.outputPair = pair;
         },
         kBus5, "stale_target_reference", kNotCurrent},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        OutputRepairRig rig;
        ASSERT_TRUE(rig.repair);
        // The first two rows carry an empty function, which would throw if called.
        if (row.bend) row.bend(*rig.repair);
        // Taken after the bend because the third row sets the flag itself; a refusal must leave it
        // as it was, not necessarily false.
        const bool attempted = rig.repair->outputAttempted;
        LogCapture log;
        const auto answer = rig.repair->executeOutputGoalStep(withDestination(*rig.repair, row.destination), *rig.router);
        const auto body = answerBody(answer);
        EXPECT_TRUE(answer.isError);
        EXPECT_EQ(body.value("error", ""), row.error) << answer.text;
        EXPECT_EQ(body.value("state", ""), "C") << answer.text;
        // The default is the opposite of the expected value, so an answer that lacks the key fails
        // too.
        EXPECT_EQ(body.value("write_attempted", true), false) << answer.text;
        EXPECT_FALSE(body.contains("hint")) << answer.text;
        // Compared both ways: the expected line must be present and the other two absent. An empty
        // expectation equals none of them, so all three must be absent.
        for (const auto& line : {kExpired, kCustody, kNotCurrent})
            EXPECT_EQ(log.contains(line), line == row.logged) << line;
        EXPECT_EQ(rig.outputOf("Gtr"), "Bus 2");
        EXPECT_EQ(rig.repair->outputAttempted, attempted);
        EXPECT_FALSE(rig.repair->outputInverseConsumed);
    }
}

// The calls build on one another: each step is judged by the flags the previous ones left on the
// same repair, so their order cannot change.
TEST(ApprovedRepairOutputGoalStep, TheForwardWriteRunsUnderItsHookAndTheInverseRunsOnce) {
    OutputRepairRig rig;
    ASSERT_TRUE(rig.repair);
    const auto forward = rig.repair->executeOutputGoalStep(withDestination(*rig.repair, kBus5), *rig.router);
    EXPECT_EQ(answerBody(forward).value("state", ""), "A") << forward.text;
    EXPECT_FALSE(forward.isError) << forward.text;
    EXPECT_EQ(rig.outputOf("Gtr"), "Bus 5");
    EXPECT_TRUE(rig.repair->outputAttempted);
    EXPECT_FALSE(rig.repair->outputInverseConsumed);
    // Without a rename the executor's observation proves the forward goal, not this step.
    EXPECT_FALSE(rig.repair->outputApplied);
    // Read after the step has returned, so a hook or current repair that outlived the write would
    // show here.
    EXPECT_FALSE(ApprovedSessionRepair::outputFootprintCheck()) << "the hook is bound for the write only";
    EXPECT_EQ(ApprovedSessionRepair::current(), nullptr);

    // The same forward step again is read as the inverse and refused.
    const auto again = rig.repair->executeOutputGoalStep(withDestination(*rig.repair, kBus5), *rig.router);
    EXPECT_EQ(answerBody(again).value("error", ""), "stale_target_reference") << again.text;
    // Bus 2 is the right destination for the inverse, but outputApplied is still false, so it is
    // refused as well.
    const auto unproven = rig.repair->executeOutputGoalStep(withDestination(*rig.repair, kBus2), *rig.router);
    EXPECT_EQ(answerBody(unproven).value("error", ""), "stale_target_reference") << unproven.text;
    EXPECT_EQ(rig.outputOf("Gtr"), "Bus 5");

    // Once observed applied, the inverse restores Bus 2, consuming itself before it routes.
    rig.repair->outputApplied = true;
    // The inverse needs the before-read too; checking it first keeps a lost one from being
    // mistaken for a failing inverse.
    ASSERT_TRUE(rig.repair->outputProof && rig.repair->outputProof->isStillHeld());
    const auto inverse = rig.repair->executeOutputGoalStep(withDestination(*rig.repair, kBus2), *rig.router);
    EXPECT_EQ(answerBody(inverse).value("write_attempted", false), true) << inverse.text;
    EXPECT_TRUE(rig.repair->outputInverseConsumed);
    EXPECT_EQ(rig.outputOf("Gtr"), "Bus 2") << inverse.text;
    // Repeats the step that has just run, now with the inverse consumed.
    const auto second = rig.repair->executeOutputGoalStep(withDestination(*rig.repair, kBus2), *rig.router);
    EXPECT_EQ(answerBody(second).value("error", ""), "stale_target_reference") << second.text;
    EXPECT_EQ(answerBody(second).value("write_attempted", true), false) << second.text;
}

TEST(ApprovedRepairOutputGoalStep, AWriteTheFootprintRefusesPassesOnUnchangedAndAttemptsNothing) {
    OutputRepairRig rig;
    ASSERT_TRUE(rig.repair);
    // Moves the fader of a strip the repair does not write, timed on Gtr's output control so that
    // it lands while the step is under way. If it could not be armed, the write would meet no
    // change to refuse.
    ASSERT_TRUE(rig.sim.sim.app().armHandEdit(
        {HandEdit::Kind::moveFader, "Aux 2", "", -20, rig.stripKey("Gtr") + "/output", 1, 0}));
    LogCapture log;
    const auto answer = rig.repair->executeOutputGoalStep(withDestination(*rig.repair, kBus5), *rig.router);
    const auto body = answerBody(answer);
    EXPECT_TRUE(answer.isError);
    EXPECT_EQ(body.value("state", ""), "C") << answer.text;
    EXPECT_EQ(body.value("write_attempted", true), false) << answer.text;
    EXPECT_TRUE(log.contains("Canonical output footprint refused at ")) << "the hook ran during the write";
    EXPECT_EQ(rig.outputOf("Gtr"), "Bus 2");
    // The flag decides how the next step is read: while it is false, Bus 5 still counts as the
    // forward write instead of a refused inverse.
    EXPECT_FALSE(rig.repair->outputAttempted);
}

TEST(ApprovedRepairOutputGoalStep, AStripThePickRebuildsIsRenewedThroughItsOriginalHeader) {
    // Logic Pro answers the pick with new elements for Gtr's strip: the written output stands and the
    // repair holds the renewed strip from then on, found through Gtr's own header.
    OutputRepairRig rig(outputScene([](simlogic::Model& m) {
        // The fault belongs to the scene, so it is in place before the rig captures its strips.
        simlogic::RoutingPopupFault rebuilt;
        rebuilt.kind = simlogic::RoutingPopupFaultKind::stripRebuilt;
        m.mixer.routingPopups.faults = {rebuilt};
    }));
    ASSERT_TRUE(rig.repair);
    // A copy from before the write, needed below to compare the retired strip with the one held
    // afterwards.
    const auto captured = rig.repair->outputTask->pair;
    const auto forward = rig.repair->executeOutputGoalStep(withDestination(*rig.repair, kBus5), *rig.router);
    EXPECT_FALSE(forward.isError) << forward.text;
    EXPECT_EQ(answerBody(forward).value("state", ""), "A") << forward.text;
    EXPECT_EQ(rig.outputOf("Gtr"), "Bus 5");
    EXPECT_TRUE(rig.repair->outputAttempted);
    ASSERT_TRUE(rig.repair->outputRenewal);
    ASSERT_TRUE(rig.repair->outputPair);
    const auto& held = *rig.repair->outputPair;
    EXPECT_FALSE(held.strip.strip == captured.strip.strip) << "the rebuilt strip is held, not the retired one";
    EXPECT_FALSE(captured.strip.revalidate(captured.track.runtime));
    // Compared with a value because a bare truth test would accept any number the lookup returned.
    EXPECT_EQ(held.strip.revalidate(held.track.runtime), std::optional<int>(0));
    // Only the strip half of the pair was replaced; the track half must still be the original
    // header, through which the renewal stays current.
    EXPECT_TRUE(held.track.equals(rig.repair->outputRenewal->originalTrack));
    EXPECT_TRUE(rig.repair->outputRenewal->isCurrent(held.track.runtime));
}

} // namespace
} // namespace corvane::approvedoutputtest
