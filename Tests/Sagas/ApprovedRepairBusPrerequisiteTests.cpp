// The canonical Bus prerequisites of an approved output repair on a simulated Logic Pro
// (Sagas/BusPrerequisiteWorld.hpp): the source and both receivers proven natively, each refusal at its
// stage, and which observed pairs may receive.

#include "Sagas/BusPrerequisiteWorld.hpp"

namespace corvane::bustest {
namespace {

// The default world moves Gtr's output from Bus 2 to Bus 5. Both ends are Buses, so a receiver is
// proven for each, Aux 2 for the Bus in use and Aux 5 for the wanted one; with Gtr's own input
// that makes three reads.
TEST(ApprovedRepairBusPrerequisites, TheSourceAndBothReceiversAreProvenNativelyAndNothingIsPicked) {
    BusWorld w;
    ASSERT_TRUE(w.repair);
    // Taken once the world is built, so the later comparison covers what the check did and not the
    // setup.
    const auto before = simlogic::dumpScene(w.sim.model());
    // Refusals and read receipts appear at info but not at warn, so an empty capture at this level
    // means nothing was reported, not that the log was muted.
    StderrLog log("info");
    EXPECT_TRUE(w.check());
    const auto err = log.take();
    EXPECT_TRUE(linesContaining(err, "Canonical Bus").empty()) << err;
    // The footprint hook records its arguments here: one entry means one call for the whole check,
    // with the source and the output it currently shows.
    ASSERT_EQ(w.footprints->size(), 1u);
    EXPECT_TRUE(w.footprints->front().first.strip == w.gtr->strip);
    EXPECT_EQ(w.footprints->front().second, OutputAssignment::busNumber(2)) << "the output before the write";
    // One cancelled pop-up each: Gtr's input, then Aux 2's, then Aux 5's; no leaf chosen.
    EXPECT_EQ(w.pressed(), (std::vector<std::string>{w.inputKey("Gtr"), w.inputKey("Aux 2"), w.inputKey("Aux 5")}));
    EXPECT_EQ(simlogic::dumpScene(w.sim.model()), before) << "reads change nothing";
    // The header observation's renewal is the output custody now.
    ASSERT_TRUE(w.repair->outputRenewal);
    EXPECT_TRUE(w.repair->outputRenewal->original == w.gtr->strip);
    EXPECT_FALSE(w.repair->outputRenewal->observedPairs.empty());
    ASSERT_TRUE(w.repair->outputPair);
    EXPECT_TRUE(w.repair->outputPair->strip == w.gtr->strip);
    // The proof and the renewal have to name the same observation; a proof from another reading
    // would not vouch for the pairs held in the renewal.
    EXPECT_EQ(w.repair->outputProof, w.repair->outputRenewal->observation);
    EXPECT_FALSE(AXMixerStripBinding::heldSelectionPair()) << "pairs are held for their reads only";
    EXPECT_FALSE(AXMixerStripBinding::heldBinding());

    // Checked again, the held renewal's pairs are searched: no second walk of the headers.
    const auto walked = w.sim.railWrites();
    // Presses count from zero again, so the three below belong to the second check alone: the
    // pairs are reused, but each input pop-up is opened afresh.
    w.sim.clearCounts();
    EXPECT_TRUE(w.check());
    EXPECT_EQ(w.sim.railWrites(), walked);
    EXPECT_EQ(w.pressed().size(), 3u);
}

// The same edit, Aux 5 moved from Bus 5 to Bus 4, lands at two moments and under two log levels.
// The moment decides the refusing stage; the level changes what is logged, not the answer.
TEST(ApprovedRepairBusPrerequisites, AReceiverSetToAnotherBusByHandIsRefusedAndNothingIsPicked) {
    struct Row {
        const char* name;
        bool duringRead; // the edit lands as Aux 5's own pop-up opens, else before the check
        const char* stage;
        // Start of the extra log line expected from the receiver's own read; null where the
        // refusal comes before any receiver is read.
        const char* receipt;
    };
    const std::vector<Row> rows = {
        {"before the check: no strip receives Bus 5", false, "no_retained_receiver", nullptr},
        {"as its pop-up opens", true, "receiver_checked_read", "Canonical Bus receiver read: assignment_present="},
    };
    for (const auto& row : rows)
        for (const char* level : {"info", "warn"}) {
            SCOPED_TRACE(std::string(row.name) + ", LOG_LEVEL=" + level);
            BusWorld w;
            ASSERT_TRUE(w.repair);
            if (row.duringRead) {
                HandEdit edit;
                edit.kind = HandEdit::Kind::setInput;
                edit.track = "Aux 5";
                edit.text = "Bus 4";
                // The edit waits for the press that opens Aux 5's pop-up. Until then the strip
                // shows Bus 5, so the search accepts it as a receiver and the change is met by the
                // checked read.
                edit.afterKey = w.inputKey("Aux 5");
                ASSERT_TRUE(w.sim.sim.app().armHandEdit(edit));
            } else {
                // Edited up front, no strip shows Bus 5 when the receivers are searched, so the
                // check ends at the search and writes no receiver receipt.
                w.sim.sim.app().mutate([](simlogic::Model& m) { m.mixer.routing[m.trackByName("Aux 5")->id].input = "Bus 4"; });
            }
            StderrLog log(level);
            EXPECT_FALSE(w.check());
            const auto err = log.take();
            const auto refusals = linesContaining(err, kRefused);
            // At warn even the refusal line is absent, so a caller has to rely on the returned
            // false and not on the log.
            if (std::string(level) == "warn") {
                EXPECT_TRUE(linesContaining(err, "Canonical Bus").empty()) << err;
            } else {
                ASSERT_EQ(refusals.size(), 1u) << err;
                EXPECT_NE(refusals[0].find(kRefused + row.stage), std::string::npos) << refusals[0];
                EXPECT_NE(refusals[0].find("[saga]"), std::string::npos) << refusals[0];
                EXPECT_EQ(linesContaining(err, "Canonical Bus receiver read: ").size(), row.receipt ? 1u : 0u) << err;
            }
            // The hand edit stays as the user left it and Gtr keeps its old output: a refusal
            // neither restores nor writes routing.
            EXPECT_EQ(w.input("Aux 5"), "Bus 4");
            EXPECT_EQ(w.output("Gtr"), "Bus 2");
            EXPECT_FALSE(w.pickedAMenuLeaf()) << ::testing::PrintToString(w.pressed());
        }
}

// Both rows must come back true, not refused: with no output task, or no Bus at either end, there
// is no receiver to prove, and a false here would block repairs that need none.
TEST(ApprovedRepairBusPrerequisites, NothingToProveReadsNothing) {
    struct Row {
        const char* name;
        std::function<void(BusWorld&)> bend;
    };
    const std::vector<Row> rows = {
        {"no output task", [](BusWorld& w) { w.repair->outputTask.reset(); }},
        {"Stereo Output to No Output",
         [](BusWorld& w) {
             // Both ends are replaced. Leaving either one a Bus would still call for a receiver.
             w.task().before = OutputAssignment::stereoOutput();
             w.task().desired = OutputAssignment::noOutput();
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BusWorld w;
        ASSERT_TRUE(w.repair);
        row.bend(w);
        StderrLog log("info");
        EXPECT_TRUE(w.check());
        EXPECT_TRUE(linesContaining(log.take(), "Canonical Bus").empty());
        EXPECT_TRUE(w.footprints->empty());
        EXPECT_EQ(w.sim.sim.host->tree()->calls().size(), 0u) << "not one interface call";
    }
}

// Each row starts from a world that passes and bends one fact, so the stage named in the log can
// be put down to that fact. The rows run from the footprint through the checked baseline and
// native slot to the checked read.
TEST(ApprovedRepairBusPrerequisites, EachSourceFactBentAloneRefusesAtItsStage) {
    struct Row {
        const char* name;
        std::function<void(BusWorld&)> bend;
        const char* stage;
        std::size_t presses = 0; // the source's own input read presses once
        // A receipt is expected from the row whose input pop-up is really opened; null also
        // asserts that no input read line was logged.
        const char* receipt = nullptr;
    };
    const std::vector<Row> rows = {
        {"the footprint moved", [](BusWorld& w) { *w.footprintHolds = false; }, "entry_footprint"},
        {"the source already shows the desired Bus, nothing attempted",
         [](BusWorld& w) { w.sim.sim.app().mutate([](simlogic::Model& m) { m.mixer.routing[m.trackByName("Gtr")->id].output = "Bus 5"; }); },
         "entry_footprint"},
        {"the source shows another Bus",
         [](BusWorld& w) { w.sim.sim.app().mutate([](simlogic::Model& m) { m.mixer.routing[m.trackByName("Gtr")->id].output = "Bus 3"; }); },
         "entry_footprint"},
        {"an output label outside the known ones",
         [](BusWorld& w) { w.sim.sim.app().mutate([](simlogic::Model& m) { m.mixer.routing[m.trackByName("Gtr")->id].output = "Bus 300"; }); },
         "entry_footprint"},
        {"no census record for the source", [](BusWorld& w) { w.gtrRecord().physicalBinding.reset(); }, "entry_footprint"},
        {"no input observation in the census", [](BusWorld& w) { w.gtrRecord().inputObservation.reset(); }, "entry_footprint"},
        {"an unreadable input observation",
         [](BusWorld& w) { w.gtrRecord().inputObservation->state = InputSlotObservationState::unreadable; }, "entry_footprint"},
        {"two checked inputs on the source",
         [](BusWorld& w) { w.checkedInputs().push_back({w.gtr->strip, InputAssignment::physical({3})}); },
         "source_checked_baseline"},
        {"a checked Bus input on the source",
         [](BusWorld& w) {
             // The source's existing entry is changed in place, so its count stays right and its
             // kind is what fails; the row before adds a second entry for the same strip instead.
             for (auto& i : w.checkedInputs())
                 if (i.receiver == w.gtr->strip) i.assignment = InputAssignment::bus(7);
         },
         "source_checked_baseline"},
        {"no input slot binding in the census", [](BusWorld& w) { w.gtrRecord().inputSlotBinding.reset(); },
         "source_checked_baseline"},
        {"a census source text in another letter case",
         [](BusWorld& w) { w.gtrRecord().inputSlotBinding->source = "input 3"; }, "source_native_slot"},
        {"another input control in the census",
         [](BusWorld& w) { w.gtrRecord().inputSlotBinding->control = w.gtr->strip.strip; }, "source_native_slot"},
        {"another physical input checked in the census",
         [](BusWorld& w) {
             // Input 4 is still a single physical input, so it passes the baseline and the slot
             // comparison. The mismatch shows once the pop-up is read: assignment and slot are
             // present, but the renewal fails, after one press.
             for (auto& i : w.checkedInputs())
                 if (i.receiver == w.gtr->strip) i.assignment = InputAssignment::physical({4});
         },
         "source_checked_read", 1, "Canonical Bus input read: assignment_present=true,slot_present=true,renewed=false"},
        {"a census that saw no input slot", [](BusWorld& w) { w.gtrRecord().inputObservation->state = InputSlotObservationState::noSlot; },
         "source_absence"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BusWorld w;
        ASSERT_TRUE(w.repair);
        row.bend(w);
        // Cleared after the bend, so the press count below holds the check's own presses and none
        // from building the world.
        w.sim.clearCounts();
        StderrLog log("info");
        EXPECT_FALSE(w.check());
        const auto err = log.take();
        const auto refusals = linesContaining(err, kRefused);
        // Exactly one line: the check stops at the first stage that fails and does not go on to
        // report later ones.
        ASSERT_EQ(refusals.size(), 1u) << err;
        EXPECT_NE(refusals[0].find(kRefused + row.stage), std::string::npos) << refusals[0];
        if (row.receipt) {
            EXPECT_EQ(linesContaining(err, row.receipt).size(), 1u) << err;
        } else {
            EXPECT_TRUE(linesContaining(err, "Canonical Bus input read: ").empty()) << err;
        }
        EXPECT_EQ(w.pressed().size(), row.presses) << ::testing::PrintToString(w.pressed());
        EXPECT_FALSE(w.repair->outputRenewal) << "nothing adopted";
    }
}

TEST(ApprovedRepairBusPrerequisites, TheDesiredOutputIsAcceptedOnceTheWriteWasAttempted) {
    BusWorld w;
    ASSERT_TRUE(w.repair);
    w.sim.sim.app().mutate([](simlogic::Model& m) { m.mixer.routing[m.trackByName("Gtr")->id].output = "Bus 5"; });
    // This flag is the difference from the refused row above with the same scene. Gtr showing Bus
    // 5 is a foreign change before an attempt, but the expected result after one.
    w.repair->outputAttempted = true;
    EXPECT_TRUE(w.check());
    ASSERT_EQ(w.footprints->size(), 1u);
    // The hook is handed the output as observed, Bus 5, and not the task's earlier Bus 2.
    EXPECT_EQ(w.footprints->front().second, OutputAssignment::busNumber(5));
}

// With Bus 2 on both ends the two receivers are the same strip, so Aux 2 is read once: two presses
// instead of three.
TEST(ApprovedRepairBusPrerequisites, OneBusProvesOneReceiver) {
    BusWorld w(busScene(), OutputAssignment::busNumber(2), OutputAssignment::busNumber(2));
    ASSERT_TRUE(w.repair);
    EXPECT_TRUE(w.check());
    EXPECT_EQ(w.pressed(), (std::vector<std::string>{w.inputKey("Gtr"), w.inputKey("Aux 2")}));
}

// The search needs exactly one observed pair for a Bus, and its track must differ from the
// source's. Unrelated pairs in the list do no harm, and leaving them out is fine too.
TEST(ApprovedRepairBusPrerequisites, OnlyAnObservedPairOfAnotherTrackOnAStripOfItsOwnCanReceive) {
    struct Row {
        const char* name;
        std::function<std::vector<Pair>(BusWorld&, const Pair& aux2, const Pair& aux5)> observed;
        bool holds;
    };
    // Looks a pair up by its track header. On a miss the test is marked failed and the first pair
    // is returned merely to have a value, so the world's pairs must not be empty.
    auto pairOf = [](BusWorld& w, const std::string& name) {
        for (const auto& p : w.pairs)
            if (p.track.header == w.sim.header(name)) return p;
        ADD_FAILURE() << "no pair for " << name;
        return w.pairs.front();
    };
    const std::vector<Row> rows = {
        {"the observed pairs as walked", [](BusWorld& w, const Pair&, const Pair&) { return w.pairs; }, true},
        {"the receivers alone", [](BusWorld&, const Pair& a, const Pair& b) { return std::vector<Pair>{a, b}; }, true},
        {"each receiver's strip observed twice",
         [](BusWorld&, const Pair& a, const Pair& b) { return std::vector<Pair>{a, a, b, b}; }, false},
        {"the source's track on the receivers' strips",
         [](BusWorld& w, const Pair& a, const Pair& b) {
             Pair first = a, second = b;
             // The strips still receive Bus 2 and Bus 5; only the track is swapped for Gtr's.
             // Matching on the strip alone would accept them.
             first.track = second.track = w.gtr->track;
             return std::vector<Pair>{first, second};
         },
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BusWorld w;
        ASSERT_TRUE(w.repair);
        ASSERT_TRUE(w.check()) << "the header observation's renewal adopted";
        ASSERT_TRUE(w.repair->outputRenewal);
        // A held renewal is searched without walking the headers again, so replacing its list
        // decides what the second check can find. That is why the first check has to adopt one
        // beforehand.
        w.repair->outputRenewal->observedPairs = row.observed(w, pairOf(w, "Aux 2"), pairOf(w, "Aux 5"));
        w.sim.clearCounts();
        StderrLog log("info");
        EXPECT_EQ(w.check(), row.holds);
        const auto refusals = linesContaining(log.take(), kRefused);
        if (row.holds) {
            EXPECT_TRUE(refusals.empty());
            EXPECT_EQ(w.pressed(), (std::vector<std::string>{w.inputKey("Gtr"), w.inputKey("Aux 2"), w.inputKey("Aux 5")}));
        } else {
            ASSERT_EQ(refusals.size(), 1u);
            // The source is proven before receivers are searched, which is why its one press
            // remains even though the search finds no usable pair.
            EXPECT_NE(refusals[0].find(kRefused + "no_retained_receiver"), std::string::npos) << refusals[0];
            EXPECT_EQ(w.pressed(), std::vector<std::string>{w.inputKey("Gtr")}) << "no receiver was read";
        }
    }
}

} // namespace
} // namespace corvane::bustest

namespace corvane::bustest {
namespace {

// The repair's own checks, as the canonical output reading is handed them, run the prerequisites over
// the repair's real footprint check. This world's repair is made by hand, not planned, so that real
// check refuses where the test's own always-holding hook would pass: the refusal at the first stage
// shows which check the binding reached.
TEST(ApprovedRepairBusPrerequisites, TheRepairsOwnChecksReachTheRealFootprintCheck) {
    BusWorld w;
    ASSERT_TRUE(w.repair);
    // Passing here first shows that the rest of the world is in order, so the later refusal can
    // come from the footprint check that was swapped in.
    ASSERT_TRUE(w.check()) << "with the test's footprint hook the prerequisites hold";
    // Emptied so that any entry found at the end would have to come from the bound checks calling
    // the test's hook.
    w.footprints->clear();
    auto own = w.repair->ownCanonicalOutputChecks();
    ASSERT_TRUE(own.checkProtectedFootprint);
    ASSERT_TRUE(own.checkCanonicalBusPrerequisites);
    // The bound check and the direct call get the same source and output and must agree; this
    // compares their answers, while the refusal below shows that the prerequisites really use the
    // bound one.
    EXPECT_EQ(own.checkProtectedFootprint(*w.gtr, OutputAssignment::busNumber(2)),
              w.repair->checkProtectedFootprint(*w.gtr, OutputAssignment::busNumber(2)));
    StderrLog log("info");
    EXPECT_FALSE(own.checkCanonicalBusPrerequisites(w.scope));
    const auto err = log.take();
    const auto refusals = linesContaining(err, kRefused);
    ASSERT_EQ(refusals.size(), 1u) << err;
    EXPECT_NE(refusals[0].find(kRefused + "entry_footprint"), std::string::npos) << refusals[0];
    EXPECT_TRUE(w.footprints->empty()) << "the test's footprint hook is not the one bound";
    EXPECT_EQ(w.output("Gtr"), "Bus 2");
}

} // namespace
} // namespace corvane::bustest
