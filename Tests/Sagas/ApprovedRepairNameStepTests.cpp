// The approved repair's name step on the simulated Logic Pro's held scene: the refusals that reach
// nothing, the forward rename run once per goal, the owned inverse taken once, and the restored-name
// proof's receipt line and scope rows before any presentation read.

#include "Corvane/Core/Log.hpp"
#include "Sagas/ApprovedRepairNameWorld.hpp"

namespace corvane::testing {
namespace {

namespace ASR = ApprovedSessionRepair;
namespace N = ExactTrackNameAdapter;
using NameStepObservation = AccessibilityChannel::ChangedInputObservation;

// Collects log lines while it lives by putting its own sink into the process-wide Log. There is
// one sink, so two of these must not overlap: the one destroyed first would detach the other's.
struct NameStepLog {
    // Held by shared pointer because the sink lambda copies it: the lines the sink writes to stay
    // alive as long as the sink itself does.
    std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
    NameStepLog() {
        Log::resetRateTableForTesting();
        Log::overrideConfigurationForTesting(0, false);
        // The view is copied into a string here, since a string_view does not keep the text it
        // points at alive after the call.
        Log::setSinkForTesting([l = lines](std::string_view line) { l->emplace_back(line); });
    }
    // Undoes the three settings the constructor made, sink first, so that a later test starts
    // without this capture or its overrides.
    ~NameStepLog() {
        Log::setSinkForTesting(nullptr);
        Log::overrideConfigurationForTesting(std::nullopt, std::nullopt);
        Log::resetRateTableForTesting();
    }
    // Matches any part of a line, so callers can give just the message and leave out whatever the
    // log writes around it.
    bool has(const std::string& text) const {
        for (const auto& line : *lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
};

// A repair renaming Bass to "Bass 2" (Keys kept) whose rename calls go to the scene's tracks tool.
struct NameStepWorld : NameWorld {
    // Initialized after the NameWorld base and before the constructor body, so goal() can use the
    // finished world and the body can hand this goal to repair().
    ASR::NameGoal bass = goal(0, "Bass", "Bass 2");
    std::shared_ptr<ASR::ApprovedRepair> approved;
    explicit NameStepWorld(bool renames = true, simlogic::Model m = assoctest::heldScene()) : NameWorld(std::move(m)) {
        // One goal changes its name and one keeps it: header 0 goes from "Bass" to "Bass 2",
        // header 1 stays "Keys". The kept goal is there for the cases that must not rename it.
        approved = repair({bass, goal(1, "Keys", "Keys")}, renames);
        approved->nameStepServices.trackRename = s.services().trackRename;
        // The settle wait does nothing here, so the tests spend no real time between a rename and
        // its readback.
        approved->nameStepServices.settleSleep = [](std::chrono::milliseconds) {};
    }
    // Only the changing goal is passed in, so the front step is the one for Bass.
    SagaStep forward() const { return ASR::nameGoalSteps({bass}).front(); }
    // Differs from forward() in the name alone: "Bass" in place of "Bass 2". The step carries no
    // flag saying it is an undo; what it means depends on the record the repair keeps for that
    // reference.
    SagaStep restoring() const {
        auto step = forward();
        step.params["name"] = bass.before;
        return step;
    }
    ToolResult run(const SagaStep& step) { return approved->executeNameStep(step, std::nullopt); }
};

// Parses without throwing: text that is not JSON gives a discarded value. The value() lookups made
// on the answer still need an object and throw on anything else.
nlohmann::json nameStepBody(const ToolResult& result) { return nlohmann::json::parse(result.text, nullptr, false); }

// Checks a refusal made before any write: an error, state C, and write_attempted explicitly false.
// The fallback for write_attempted is true, so an answer that leaves the key out fails as well.
void expectNameStepRefusal(const ToolResult& result, const std::string& error) {
    EXPECT_TRUE(result.isError);
    const auto body = nameStepBody(result);
    EXPECT_EQ(body.value("error", ""), error) << result.text;
    EXPECT_EQ(body.value("state", ""), "C") << result.text;
    EXPECT_EQ(body.value("write_attempted", true), false) << result.text;
}

// Each case spoils one condition of an otherwise runnable step. Faults in the step or in the
// rename services answer unsupported_state; a step that fits but may not run now answers
// stale_target_reference.
TEST(ApprovedRepairNameStep, RefusesBeforeAnyPressWhenTheStepIsNotTheGoalsToRun) {
    struct Case {
        const char* label;
        bool renames;
        std::function<SagaStep(NameStepWorld&)> step;
        std::function<void(NameStepWorld&)> before;
        const char* error;
    };
    const Case cases[] = {
        {"an extra key", true,
         [](NameStepWorld& w) {
             auto step = w.forward();
             // The added value is the goal's own reference, so it is the extra key that gets the
             // step refused, not a mismatch in what it says.
             step.params["target_ref"] = w.bass.reference.rawValue;
             return step;
         },
         {}, "unsupported_state"},
        {"a name nobody approved", true,
         [](NameStepWorld& w) {
             auto step = w.forward();
             // "Bass 3" is neither the goal's approved name "Bass 2" nor its before name "Bass",
             // so it fits neither direction.
             step.params["name"] = "Bass 3";
             return step;
         },
         {}, "unsupported_state"},
        {"a goal that keeps its name", true,
         [](NameStepWorld& w) {
             auto step = w.forward();
             // Keys is a goal of this repair, but its before and approved names are both "Keys",
             // so there is no rename for a step to run.
             step.targetRef = w.goal(1, "Keys", "Keys").reference;
             step.params["name"] = "Keys";
             return step;
         },
         {}, "unsupported_state"},
        {"no rename capture", false, [](NameStepWorld& w) { return w.forward(); }, {}, "unsupported_state"},
        {"no rename call bound", true, [](NameStepWorld& w) { return w.forward(); },
         [](NameStepWorld& w) { w.approved->nameStepServices.trackRename = nullptr; }, "unsupported_state"},
        {"a restoring step before any forward one", true, [](NameStepWorld& w) { return w.restoring(); }, {},
         "stale_target_reference"},
        {"the saga asked to cancel", true, [](NameStepWorld& w) { return w.forward(); },
         [](NameStepWorld& w) {
             // The plan is begun in the journal first, so the cancellation falls on a saga already
             // running.
             w.journal->begin(w.approved->plan);
             w.journal->requestCancellation("repair-1");
         }, "stale_target_reference"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        NameStepWorld w(c.renames);
        // The world is bent before the step is built and run. Most cases leave this function
        // empty, and calling an empty std::function throws, hence the test.
        if (c.before) c.before(w);
        const auto answer = w.run(c.step(w));
        expectNameStepRefusal(answer, c.error);
        EXPECT_EQ(w.s.writerCalls, 0);
        EXPECT_EQ(w.s.shownNames().front(), "Bass");
        // Looked up with find because operator[] would create the record being checked for. A
        // refusal may leave a record behind, but not one marked as run.
        const auto record = w.approved->nameExecutions.find(w.bass.reference.rawValue);
        EXPECT_TRUE(record == w.approved->nameExecutions.end() || !record->second.ran);
    }
}

TEST(ApprovedRepairNameStep, RunsTheForwardRenameOnceAndItsOwnedInverseOnce) {
    NameStepWorld w;
    const auto forward = w.run(w.forward());
    EXPECT_FALSE(forward.isError) << forward.text;
    EXPECT_EQ(w.s.shownNames().front(), "Bass 2");
    const auto& key = w.bass.reference.rawValue;
    ASSERT_TRUE(w.approved->nameExecutions.contains(key));
    EXPECT_TRUE(w.approved->nameExecutions[key].ran);
    ASSERT_TRUE(w.approved->nameExecutions[key].inverse);
    // Later counts are compared with this one, so the test does not depend on how many writer
    // calls one rename takes.
    const int afterForward = w.s.writerCalls;

    // The same forward step again is never replayed.
    expectNameStepRefusal(w.run(w.forward()), "stale_target_reference");
    EXPECT_EQ(w.s.writerCalls, afterForward);
    EXPECT_TRUE(w.approved->nameExecutions[key].inverse);

    // Opened only now, so the receipt line looked for below can come from nothing but the
    // restoring step.
    NameStepLog log;
    const auto restored = w.run(w.restoring());
    EXPECT_FALSE(restored.isError) << restored.text;
    EXPECT_EQ(w.s.shownNames().front(), "Bass");
    EXPECT_TRUE(log.has("Restored-name inverse receipt: status=applied,proof_present=true")) << log.lines->size();
    // Taking the inverse moves it: the owned slot empties and the restored slot fills. This is
    // what keeps a second restoring step from running.
    EXPECT_FALSE(w.approved->nameExecutions[key].inverse);
    EXPECT_TRUE(w.approved->nameExecutions[key].restored);
    EXPECT_FALSE(w.approved->nameExecutions[key].restoredInputControl);
    const int afterInverse = w.s.writerCalls;

    // Once taken, the inverse is gone: the restoring step reads as a forward step with the old name.
    expectNameStepRefusal(w.run(w.restoring()), "stale_target_reference");
    EXPECT_EQ(w.s.writerCalls, afterInverse);
    EXPECT_EQ(w.s.shownNames().front(), "Bass");
}

TEST(ApprovedRepairNameStep, ARenameTheApplicationDropsIsAnsweredUncertainAndLeavesNothingToUndo) {
    auto scene = assoctest::heldScene();
    // Set on the model before the world is built from it. With zero, even the first rename has no
    // effect, so the header goes on showing "Bass".
    scene.trackRename.ignoresRenamesAfter = 0;
    NameStepWorld w(true, std::move(scene));
    const auto forward = w.run(w.forward());
    EXPECT_TRUE(forward.isError) << forward.text;
    const auto body = nameStepBody(forward);
    // State B rather than the refusals' C: a write was attempted and its outcome could not be read
    // back. The fallback for write_attempted is false here, so a missing key fails.
    EXPECT_EQ(body.value("state", ""), "B") << forward.text;
    EXPECT_EQ(body.value("reason", ""), "readback_unavailable") << forward.text;
    EXPECT_EQ(body.value("write_attempted", false), true) << forward.text;
    EXPECT_EQ(w.s.shownNames().front(), "Bass");
    const auto& record = w.approved->nameExecutions[w.bass.reference.rawValue];
    EXPECT_TRUE(record.ran) << "never replayed against the same repair";
    EXPECT_FALSE(record.inverse) << "nothing was renamed, so nothing is owned";
    const int afterForward = w.s.writerCalls;
    // Both directions are closed now: the forward step because the record has run, the restoring
    // one because no inverse is owned.
    expectNameStepRefusal(w.run(w.forward()), "stale_target_reference");
    expectNameStepRefusal(w.run(w.restoring()), "stale_target_reference");
    EXPECT_EQ(w.s.writerCalls, afterForward);
}

// Cancellation stops a forward step, as the refusal cases show, but not the undo of one already
// made. The request therefore comes between the two steps; made earlier, it would stop the rename
// itself.
TEST(ApprovedRepairNameStep, TheRestoringRenameGoesOnWhileTheSagaIsAskedToCancel) {
    NameStepWorld w;
    w.journal->begin(w.approved->plan);
    ASSERT_FALSE(w.run(w.forward()).isError);
    w.journal->requestCancellation("repair-1");
    const auto restored = w.run(w.restoring());
    EXPECT_FALSE(restored.isError) << restored.text;
    EXPECT_EQ(w.s.shownNames().front(), "Bass");
}

// Only the last row is refused: an applied receipt without proof, for the input task's own track,
// with an observation handed over. Each other row lacks one of these conditions and gets the
// receipt back as it was.
TEST(ApprovedRepairNameStep, TheRestoredNameProofKeepsTheReceiptAndJudgesOnlyTheInputTrack) {
    struct Case {
        const char* label;
        N::Status status;
        bool inputTask;
        bool sameTrack;
        bool observed;
        const char* line;
        bool refused;
    };
    const Case cases[] = {
        {"an unverified receipt", N::Status::attemptedUnverified, true, true, true,
         "Restored-name inverse receipt: status=attemptedUnverified,proof_present=false", false},
        {"no input task", N::Status::applied, false, false, true,
         "Restored-name inverse receipt: status=applied,proof_present=false", false},
        {"the input task on another track", N::Status::applied, true, false, true,
         "Restored-name inverse receipt: status=applied,proof_present=false", false},
        {"no restored input handed over", N::Status::applied, true, true, false,
         "Restored-name inverse receipt: status=applied,proof_present=false", false},
        {"an applied receipt without its proof", N::Status::applied, true, true, true,
         "Restored-name inverse receipt: status=applied,proof_present=false", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        NameStepWorld w;
        const auto pair = w.census.freshPopulation->selectionAssociations.at(0);
        // The strip element stands in as its own input control. That is enough here, since no row
        // gets as far as reading a presentation.
        const AXMixerInputSlotBinding control{pair.strip, pair.strip.strip, "Bus 2"};
        if (c.inputTask)
            w.approved->inputTask = ASR::InputTask{c.sameTrack ? w.bass.reference : w.goal(1, "Keys", "Keys").reference,
                                                   *w.census.mixerReferences->at(0), pair, control, 2, 4,
                                                   OutputAssignment::stereoOutput(), w.census, "a"};
        std::optional<NameStepObservation> observation;
        if (c.observed)
            observation = NameStepObservation{pair,          pair, std::nullopt, control, {}, OutputAssignment::stereoOutput(),
                                              InputAssignment::bus(4), 2, std::nullopt, AXElement{},
                                              AccessibilityChannel::CheckedOutputReading{}, "", nullptr};
        // No row gives the receipt a proof, which is why every expected line ends in
        // proof_present=false.
        N::Receipt receipt;
        receipt.status = c.status;
        receipt.result = makeToolResult("{\"receipt\":true}", false);
        NameStepLog log;
        const auto answer = w.approved->proveRestoredNamePresentation(w.bass, receipt, observation);
        // The receipt line is expected in every row, refused or not, so it has to be logged
        // whatever the scope decides.
        EXPECT_TRUE(log.has(c.line));
        if (c.refused) {
            EXPECT_TRUE(answer.isError);
            const auto body = nameStepBody(answer);
            EXPECT_EQ(body.value("state", ""), "B") << answer.text;
            EXPECT_EQ(body.value("reason", ""), "readback_unavailable");
            EXPECT_EQ(body.value("write_attempted", false), true);
            EXPECT_TRUE(log.has("Restored-name presentation refused at receipt_scope"));
        } else {
            EXPECT_EQ(answer.text, receipt.result.text);
            EXPECT_FALSE(log.has("Restored-name presentation refused"));
        }
        // Neither path calls the writer or keeps an input control. operator[] may add an empty
        // record here, which passes the check just as a missing one should.
        EXPECT_EQ(w.s.writerCalls, 0);
        EXPECT_FALSE(w.approved->nameExecutions[w.bass.reference.rawValue].restoredInputControl);
    }
}

} // namespace
} // namespace corvane::testing
