// The canonical Send receiver renewal on a simulated Logic Pro: Gtr's Send on Bus 3 is to move to Bus 5,
// so the source's physical input and the receivers of Bus 3 ("Aux 3") and Bus 5 ("Aux 5") are proven
// natively, each input pop-up opened and cancelled with nothing picked; every refusal leaves its stage;
// the receivers are found in the census and, once the source was renewed through its original header,
// in the renewal's roster.

#include "Sagas/SendRenewalWorld.hpp"

namespace corvane::sendrenewaltest {
namespace {

// Selects the captured lines by their shared opening words. The refusal line "Canonical Send
// receiver checked input refused: " opens the same way, so it is counted here too, and a test that
// expects such a refusal must allow for one extra line.
std::vector<std::string> receiverLines(const LogCapture& log) { return messages(log, "Canonical Send receiver "); }

// The baseline the other tests bend: no strip is rebuilt and no edit intervenes, so the run goes
// through the source, Bus 3 and Bus 5 in turn and ends with the custody.
TEST(ApprovedSendReceiverRenewal, TheSourceAndEachBusReceiverAreReadNativelyAndNothingIsPicked) {
    SendWorld w;
    ASSERT_TRUE(w.repair);
    // The scene is dumped before the run so that the comparison after it catches any change the
    // opened pop-ups left in the model, not just a changed input.
    const auto before = simlogic::dumpScene(w.sim.model());
    LogCapture log;
    const auto custody = w.renew();
    ASSERT_TRUE(custody) << w.stage << " / " << *w.sourceCurrent;
    EXPECT_EQ(w.stage, "final_custody");
    EXPECT_EQ(*w.sourceCurrent, "current");
    EXPECT_TRUE(*w.suppressed);
    EXPECT_TRUE(custody->pair.strip == w.gtr->strip);
    EXPECT_TRUE(Control::equals(custody->control, *w.control));
    // Both stay empty because the strip found at the start was still valid at the end: there was
    // no renewal to report and no earlier change to carry on.
    EXPECT_FALSE(custody->renewal);
    EXPECT_FALSE(custody->continuedChange);
    ASSERT_TRUE(custody->checkedPeerHeaders);
    ASSERT_EQ(custody->checkedPeerHeaders->size(), 2u);
    // The headers come in the order of the Buses, 3 then 5, so an index here stands for a Bus
    // position and not for a track position.
    EXPECT_TRUE((*custody->checkedPeerHeaders)[0].equals(w.pairOf("Aux 3")->track));
    EXPECT_TRUE((*custody->checkedPeerHeaders)[1].equals(w.pairOf("Aux 5")->track));
    // roster=0 because the source was never renewed: both receivers came from the census alone,
    // and each was matched to a known pair.
    EXPECT_EQ(receiverLines(log), (std::vector<std::string>{"Canonical Send receiver 3: candidates=1,paired=1,roster=0",
                                                             "Canonical Send receiver 5: candidates=1,paired=1,roster=0"}));
    // The whole list is compared, so this proves the order (source first, then the receivers by
    // Bus) as well as the absence of any further press, such as a pick from an open menu.
    EXPECT_EQ(w.pressed(), (std::vector<std::string>{w.inputKey("Gtr"), w.inputKey("Aux 3"), w.inputKey("Aux 5")}));
    EXPECT_EQ(simlogic::dumpScene(w.sim.model()), before) << "reads change nothing";
    EXPECT_FALSE(AXMixerStripBinding::heldSelectionPair()) << "pairs are held for their reads only";
    EXPECT_FALSE(AXMixerStripBinding::heldBinding());
    EXPECT_FALSE(w.repair->outputRenewal) << "nothing renewed, nothing adopted";

    // The caller's refusal line stays silent after a success.
    Repair::logSendInputReadRefusal(w.suppressed, w.stage, w.sourceCurrent);
    EXPECT_TRUE(messages(log, "Canonical Send input read refused").empty());
}

// Each row spoils one fact the census holds about Gtr and leaves the rest intact, so the stage
// reached shows which check caught it. The run must stop at the source in every row, before any
// receiver line is logged.
TEST(ApprovedSendReceiverRenewal, EachSourceInputFactBentRefusesAtItsStage) {
    struct Row {
        const char* name;
        std::function<void(SendWorld&)> bend;
        const char* stage;
        // Zero means that the census facts alone were enough to refuse, so no pop-up was opened in
        // Logic Pro.
        std::size_t presses = 0; // the source's own input read presses once
        bool receipt = false;    // the source read's refusal line
    };
    // Returns a reference into the world's own census, so the push, erase and assignment in the
    // rows change what the renewal will read. Returning a copy would leave the world unbent and
    // the rows would test nothing.
    auto checked = [](SendWorld& w) -> std::vector<SPO::HeldCheckedInput>& {
        return w.task().capture.freshPopulation->checkedInputs;
    };
    // The rows follow the order of the checks. A contradiction about whether the slot can be read
    // or exists fails the initial custody; a missing, doubled or mismatched census entry fails the
    // source input; only the last row is consistent enough to reach the native read, which then
    // disagrees with the census.
    const std::vector<Row> rows = {
        {"an unreadable input in the census",
         [](SendWorld& w) { w.gtrRecord().inputObservation->state = InputSlotObservationState::unreadable; },
         "initial_custody"},
        {"no input slot in the census, one shown now",
         [](SendWorld& w) { w.gtrRecord().inputObservation->state = InputSlotObservationState::noSlot; },
         "initial_custody"},
        {"two checked inputs on the source",
         [checked](SendWorld& w) { checked(w).push_back({w.gtr->strip, InputAssignment::physical({3})}); },
         "source_input"},
        {"a checked Bus input on the source",
         [checked](SendWorld& w) {
             // Only the entry whose receiver is Gtr's strip is rewritten; the checked inputs of
             // the receivers stay as they were, so the refusal can come from the source alone.
             for (auto& i : checked(w))
                 if (i.receiver == w.gtr->strip) i.assignment = InputAssignment::bus(7);
         },
         "source_input"},
        {"no checked input on the source",
         [checked](SendWorld& w) {
             std::erase_if(checked(w), [&](const SPO::HeldCheckedInput& i) { return i.receiver == w.gtr->strip; });
         },
         "source_input"},
        {"no input slot binding in the census", [](SendWorld& w) { w.gtrRecord().inputSlotBinding.reset(); },
         "source_input"},
        {"a census source text in another letter case",
         [](SendWorld& w) { w.gtrRecord().inputSlotBinding->source = "input 3"; }, "source_input"},
        {"another input control in the census",
         [](SendWorld& w) { w.gtrRecord().inputSlotBinding->control = w.gtr->strip.strip; }, "source_input"},
        {"another physical input checked in the census",
         [checked](SendWorld& w) {
             // Still a physical input, so the earlier checks accept it. The disagreement shows
             // only once the pop-up has been opened and read, hence one press and one refusal line
             // for this row.
             for (auto& i : checked(w))
                 if (i.receiver == w.gtr->strip) i.assignment = InputAssignment::physical({4});
         },
         "source_input_assignment", 1, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new world for each row, since a bend alters the census for good and would otherwise
        // leak into the next row.
        SendWorld w;
        ASSERT_TRUE(w.repair);
        row.bend(w);
        LogCapture log;
        EXPECT_FALSE(w.renew());
        EXPECT_EQ(w.stage, row.stage);
        EXPECT_FALSE(*w.suppressed);
        EXPECT_EQ(w.pressed().size(), row.presses) << ::testing::PrintToString(w.pressed());
        EXPECT_EQ(messages(log, "Canonical Send source checked input refused: ").size(), row.receipt ? 1u : 0u);
        EXPECT_TRUE(receiverLines(log).empty()) << "no receiver was looked at";
        // A refusal over the source's input must not leave a renewed source behind for the caller
        // to adopt.
        EXPECT_FALSE(*w.renewedSource);
    }
}

// The same hand edit is made at two moments. Made early, it is caught by comparing the live slot
// with the census, without opening Aux 5's pop-up; made late, it gets past that comparison and
// only the native read can notice it.
TEST(ApprovedSendReceiverRenewal, AReceiverSetToBus4ByHandRefusesAtItsStageWithOneLineAndNoPick) {
    struct Row {
        const char* name;
        bool duringRead; // the edit lands as Aux 5's own pop-up opens, else before the renewal
        const char* stage;
        // Two presses are Gtr and Aux 3; the third is Aux 5's own pop-up, opened only when the
        // edit arrives during the read.
        std::size_t presses;
        std::vector<std::string> receivers; // the candidate lines logged
        bool receipt;                       // the receiver read's refusal line
    };
    const std::vector<Row> rows = {
        {"before the renewal: its live slot no longer shows the census's Bus 5", false, "receiver_5_captured_control",
         2, {"Canonical Send receiver 3: candidates=1,paired=1,roster=0"}, false},
        {"as its pop-up opens: the native read answers Bus 4", true, "receiver_5_assignment", 3,
         {"Canonical Send receiver 3: candidates=1,paired=1,roster=0",
          "Canonical Send receiver 5: candidates=1,paired=1,roster=0"},
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SendWorld w;
        ASSERT_TRUE(w.repair);
        if (row.duringRead) {
            HandEdit edit;
            edit.kind = HandEdit::Kind::setInput;
            edit.track = "Aux 5";
            edit.text = "Bus 4";
            // Tying the edit to the press of Aux 5's input lets the captured control check pass
            // first, so the row reaches the assignment stage instead of repeating the early one.
            edit.afterKey = w.inputKey("Aux 5");
            ASSERT_TRUE(w.sim.sim.app().armHandEdit(edit));
        } else {
            w.sim.sim.app().mutate([](simlogic::Model& m) { m.mixer.routing[m.trackByName("Aux 5")->id].input = "Bus 4"; });
            // The association is taken again after the mutation, so the run starts from the scene
            // as edited and the refusal comes from the receiver's input.
            w.association = w.sim.acquire();
        }
        LogCapture log;
        EXPECT_FALSE(w.renew());
        EXPECT_EQ(w.stage, row.stage);
        Repair::logSendInputReadRefusal(w.suppressed, w.stage, w.sourceCurrent);
        // The source is still reported as current: the refusal concerns the receiver, and the
        // single line must say so without blaming Gtr.
        EXPECT_EQ(messages(log, "Canonical Send input read refused at "),
                  std::vector<std::string>{"Canonical Send input read refused at " + std::string(row.stage) +
                                           ", source_current=current"});
        // The receiver's refusal line shares the prefix of the candidate lines. For the late edit
        // this makes 2 + 1 = 3 lines; for the early one it stays at 1.
        EXPECT_EQ(receiverLines(log).size(), row.receivers.size() + (row.receipt ? 1u : 0u));
        EXPECT_EQ(messages(log, "Canonical Send receiver checked input refused: ").size(), row.receipt ? 1u : 0u);
        for (const auto& line : row.receivers)
            EXPECT_EQ(messages(log, line).size(), 1u) << line;
        // The user's edit has to survive: a refused read neither restores Bus 5 nor picks anything
        // else.
        EXPECT_EQ(w.input("Aux 5"), "Bus 4");
        EXPECT_EQ(w.pressed().size(), row.presses) << ::testing::PrintToString(w.pressed());
        EXPECT_FALSE(w.pickedAMenuLeaf()) << ::testing::PrintToString(w.pressed());
        EXPECT_FALSE(*w.suppressed);
        EXPECT_FALSE(AXMixerStripBinding::heldSelectionPair()) << "nothing stays held after a refused read";
        EXPECT_FALSE(AXMixerStripBinding::heldBinding());
    }
}

// The Bus list is walked in order and each Bus is settled before the next, so a refusal at a later
// Bus still leaves the reads of the earlier ones in the press list.
TEST(ApprovedSendReceiverRenewal, TheBusListDecidesWhichReceiversAreRead) {
    struct Row {
        const char* name;
        std::vector<std::int64_t> buses;
        // Changes the scene before the world is built from it, so the census already contains the
        // change. An empty function keeps the standard scene.
        std::function<void(simlogic::Model&)> scene;
        const char* stage;                  // "final_custody": the custody answered
        std::vector<std::string> receivers; // the candidate lines logged, in order
        // Compared in order with the presses. Gtr is missing where it has no input slot, as there
        // is no pop-up to open, and a Bus without candidates adds no strip.
        std::vector<std::string> read;      // the strips whose input pop-up was opened
    };
    const std::vector<Row> rows = {
        {"no Bus: straight to the final custody", {}, {}, "final_custody", {}, {"Gtr"}},
        {"a source without an input slot: only its absence is read again",
         {3, 5},
         [](simlogic::Model& m) { m.mixer.routing[m.trackByName("Gtr")->id].input = ""; },
         "final_custody",
         {"Canonical Send receiver 3: candidates=1,paired=1,roster=0",
          "Canonical Send receiver 5: candidates=1,paired=1,roster=0"},
         {"Aux 3", "Aux 5"}},
        {"one Bus", {5}, {}, "final_custody", {"Canonical Send receiver 5: candidates=1,paired=1,roster=0"},
         {"Gtr", "Aux 5"}},
        {"a Bus nobody receives", {3, 7}, {}, "receiver_7_candidates",
         {"Canonical Send receiver 3: candidates=1,paired=1,roster=0",
          "Canonical Send receiver 7: candidates=0,paired=0,roster=0"},
         {"Gtr", "Aux 3"}},
        {"two receivers of Bus 3: only the first is read",
         {3},
         [](simlogic::Model& m) { m.mixer.routing[m.trackByName("Keys")->id].input = "Bus 3"; },
         "final_custody",
         {"Canonical Send receiver 3: candidates=2,paired=2,roster=0"},
         {"Gtr", "Keys"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SendWorld w(sendScene(row.scene));
        ASSERT_TRUE(w.repair);
        w.buses = row.buses;
        LogCapture log;
        // A custody is expected exactly when the row's stage is the final one; any other stage
        // name stands for a refusal.
        EXPECT_EQ(w.renew().has_value(), std::string(row.stage) == "final_custody");
        EXPECT_EQ(w.stage, row.stage);
        EXPECT_EQ(receiverLines(log), row.receivers);
        std::vector<std::string> keys;
        for (const auto& track : row.read) keys.push_back(w.inputKey(track));
        EXPECT_EQ(w.pressed(), keys);
    }
}

TEST(ApprovedSendReceiverRenewal, ReceiversWithoutAKnownPairAreReadWithoutOne) {
    SendWorld w;
    ASSERT_TRUE(w.repair);
    // Without these associations no receiver can be matched to a header, which gives paired=0. The
    // candidates remain, because they are found by their input and not through a pair.
    w.task().capture.freshPopulation->selectionAssociations.clear();
    LogCapture log;
    const auto custody = w.renew();
    ASSERT_TRUE(custody) << w.stage;
    EXPECT_EQ(receiverLines(log), (std::vector<std::string>{"Canonical Send receiver 3: candidates=1,paired=0,roster=0",
                                                             "Canonical Send receiver 5: candidates=1,paired=0,roster=0"}));
    EXPECT_FALSE(custody->checkedPeerHeaders) << "absent when no receiver had a pair";
    // The missing pairs do not shorten the run: both receivers are still opened and read natively.
    EXPECT_EQ(w.pressed(), (std::vector<std::string>{w.inputKey("Gtr"), w.inputKey("Aux 3"), w.inputKey("Aux 5")}));
}

// The project is checked again at the end, so a mismatch does not prevent the reads: three presses
// (the source and two receivers) and two receiver lines come before the refusal.
TEST(ApprovedSendReceiverRenewal, AProjectCustodyRefusalRefusesAtTheFinalCustodyAfterEveryBus) {
    SendWorld w;
    ASSERT_TRUE(w.repair);
    w.repair->document = "file:///Users/me/Other.logicx";
    LogCapture log;
    EXPECT_FALSE(w.renew());
    EXPECT_EQ(w.stage, "final_custody");
    EXPECT_EQ(receiverLines(log).size(), 2u);
    EXPECT_EQ(w.pressed().size(), 3u);
    EXPECT_FALSE(*w.suppressed);
}

// Once the source was renewed through its original header (a pick that rebuilt Gtr's strip), the
// receivers are paired through the renewal's observed pairs and its roster is searched for more.
TEST(ApprovedSendReceiverRenewal, AfterARebuiltSourceTheReceiversComeFromTheRenewalsRoster) {
    struct Row {
        const char* name;
        // Runs once the renewal is already in the world, so a row can bend the roster as well as
        // the census.
        std::function<void(SendWorld&)> bend;
        const char* stage;
        std::vector<std::string> receivers;
        std::vector<std::string> read;
    };
    const std::vector<Row> rows = {
        {"the census receivers paired through the roster", [](SendWorld&) {}, "final_custody",
         {"Canonical Send receiver 3: candidates=1,paired=1,roster=4",
          "Canonical Send receiver 5: candidates=1,paired=1,roster=4"},
         {"Gtr", "Aux 3", "Aux 5"}},
        {"a receiver the census did not see, found in the roster",
         [](SendWorld& w) { w.recordOf(*w.pairOf("Aux 5")).inputSlotBinding.reset(); }, "final_custody",
         {"Canonical Send receiver 3: candidates=1,paired=1,roster=4",
          "Canonical Send receiver 5: candidates=1,paired=1,roster=4"},
         {"Gtr", "Aux 3", "Aux 5"}},
        {"a census receiver two observed pairs name",
         [](SendWorld& w) {
             // Aux 3 is now named by two observed pairs, which makes its pairing ambiguous. The
             // run refuses before it logs a candidate line or opens the receiver, so only Gtr's
             // press is left.
             auto& observed = (*w.renewal)->observedPairs;
             observed.push_back(*w.pairOf("Aux 3"));
         },
         "receiver_3", {}, {"Gtr"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SendWorld w;
        ASSERT_TRUE(w.repair);
        // The order matters: the strip is rebuilt first, the source is then renewed from its old
        // pair, and only then are the renewal, the renewed pair and a new association put into the
        // world for the run to start from.
        w.sim.rebuildStrip("Gtr");
        auto renewed = w.renewSource(*w.gtr);
        ASSERT_TRUE(renewed);
        // These four pairs are the roster=4 in the expected lines.
        ASSERT_EQ(renewed->observedPairs.size(), 4u);
        *w.renewal = *renewed;
        *w.source = renewed->pair;
        w.association = w.sim.acquire();
        row.bend(w);
        // Drops what the setup counted, so the presses compared below belong to the run alone.
        w.sim.clearCounts();
        LogCapture log;
        const auto custody = w.renew();
        EXPECT_EQ(custody.has_value(), std::string(row.stage) == "final_custody");
        EXPECT_EQ(w.stage, row.stage) << *w.sourceCurrent;
        EXPECT_EQ(receiverLines(log), row.receivers);
        std::vector<std::string> keys;
        for (const auto& track : row.read) keys.push_back(w.inputKey(track));
        EXPECT_EQ(w.pressed(), keys);
        EXPECT_FALSE(w.pickedAMenuLeaf());
        if (custody) {
            EXPECT_TRUE(custody->pair.strip == renewed->pair.strip) << "the renewed source";
            // The renewal handed in beforehand is not reported back; this field is filled only by
            // a renewal made within the run.
            EXPECT_FALSE(custody->renewal) << "nothing was renewed during this run";
        }
    }
}

// A source read that finds Gtr's strip rebuilt (Logic Pro rebuilds each strip as its input pop-up is
// cancelled) renews the source through its original header and adopts it at once; the renewed
// source's Send is then proven from scratch before the final custody.
TEST(ApprovedSendReceiverRenewal, ASourceRenewedDuringTheRunIsProvenAgainAndAdopted) {
    struct Row {
        const char* name;
        std::function<void(SendWorld&)> bend;
        const char* stage;
        bool inverseLine = false;
    };
    const std::vector<Row> rows = {
        {"the Send read natively where the step asks it to be",
         [](SendWorld& w) { w.destination = OutputAssignment::busNumber(3); }, "final_custody"},
        {"the Send elsewhere than the step asks", [](SendWorld&) {}, "renewed_checked_send"},
        {"the Send moved with no owned change to explain it",
         [](SendWorld& w) {
             // Moves the live Send while the census still holds the old destination. With no
             // continued change given, nothing accounts for the difference and the footprint is
             // refused.
             w.sim.sim.app().mutate(
                 [](simlogic::Model& m) { m.mixer.slots[m.trackByName("Gtr")->id].sends[0]->destination = "Bus 5"; });
         },
         "renewed_footprint"},
        // The footprint is handed the continued change, which no longer holds on the rebuilt strip.
        {"a continued change made on the strip before it was rebuilt",
         [](SendWorld& w) {
             const auto earlier = w.renewSource(*w.gtr);
             ASSERT_TRUE(earlier);
             w.continuedChange = Repair::Change{*earlier,     *w.control, *w.footprint, OutputAssignment::busNumber(5),
                                                OutputAssignment::busNumber(3), {"Post Fader"}, {}};
         },
         "renewed_footprint"},
        {"no output text in the census", [](SendWorld& w) { w.gtrRecord().output.reset(); }, "renewed_footprint"},
        {"an output text that is no known label", [](SendWorld& w) { w.gtrRecord().output = "Bus 300"; },
         "renewed_footprint"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SendWorld w;
        ASSERT_TRUE(w.repair);
        // The fault fires on cancel, so the source's own read succeeds in opening the pop-up and
        // then finds its strip replaced, which is what forces the renewal in the middle of the
        // run.
        w.sim.sim.app().mutate(
            [](simlogic::Model& m) { m.mixer.inputPopup.faults = {simlogic::InputPopupFaultKind::stripRebuiltOnCancel}; });
        row.bend(w);
        LogCapture log;
        const auto custody = w.renew();
        EXPECT_EQ(custody.has_value(), std::string(row.stage) == "final_custody");
        EXPECT_EQ(w.stage, row.stage) << *w.sourceCurrent;
        // The same two lines are expected in every row, refused or not: the source is renewed
        // before the receivers are looked for, hence roster=4, and its Send is proven again only
        // after both were read.
        EXPECT_EQ(receiverLines(log), (std::vector<std::string>{"Canonical Send receiver 3: candidates=1,paired=1,roster=4",
                                                                 "Canonical Send receiver 5: candidates=1,paired=1,roster=4"}));
        EXPECT_EQ(messages(log, "Canonical Send inverse retained its owned effect").size(), row.inverseLine ? 1u : 0u);
        EXPECT_FALSE(w.pickedAMenuLeaf());
        // The adoption stands whatever followed it.
        ASSERT_TRUE(*w.renewedSource);
        const auto& renewed = **w.renewedSource;
        // The renewal keeps the strip it started from next to the one it found, so the old and the
        // new identity can be told apart.
        EXPECT_TRUE(renewed.original == w.gtr->strip);
        EXPECT_FALSE(renewed.pair.strip == w.gtr->strip) << "the rebuilt strip";
        // The caller's own source pair is replaced too; if it kept the old strip, later steps
        // would work on an element that has been rebuilt.
        EXPECT_TRUE(w.source->strip == renewed.pair.strip);
        ASSERT_TRUE(*w.renewal);
        EXPECT_TRUE((*w.renewal)->pair.strip == renewed.pair.strip);
        ASSERT_TRUE(w.repair->outputRenewal) << "the renewed source is the output custody";
        EXPECT_TRUE(w.repair->outputPair && w.repair->outputPair->strip == renewed.pair.strip);
        // Renewal, pair and proof have to move together: the proof must be the observation made by
        // this renewal, not one left from the strip before it.
        EXPECT_EQ(w.repair->outputProof, w.repair->outputRenewal->observation);
        if (custody) {
            EXPECT_TRUE(custody->pair.strip == renewed.pair.strip);
            ASSERT_TRUE(custody->renewal);
            EXPECT_TRUE(custody->renewal->pair.strip == renewed.pair.strip);
            // The control is a different element after the rebuild, yet it sits at the same
            // ordinal, which is how the same Send is recognised on the new strip.
            EXPECT_FALSE(Control::equals(custody->control, *w.control)) << "the control read on the renewed strip";
            EXPECT_EQ(custody->control.ordinal, w.ordinal);
            EXPECT_FALSE(custody->continuedChange);
            ASSERT_TRUE(custody->checkedPeerHeaders);
            EXPECT_EQ(custody->checkedPeerHeaders->size(), 2u);
            EXPECT_TRUE(*w.suppressed);
        }
    }
}

} // namespace
} // namespace corvane::sendrenewaltest
