// The approved repair's protected footprint on a simulated Logic Pro: a live sample read under the
// repair's custody against the capture the output goal was planned from (Gtr on Bus 2, "Aux 2" with a
// send to Bus 7, "Aux 5"), the repair's own approved effects folded in; every refusal names its stage.

#include <cmath>
#include <limits>

#include "Sagas/ApprovedOutputRig.hpp"

namespace corvane::approvedoutputtest {
namespace {

using testing::LogCapture;
using Readback = ChannelStripState::ScalarReadback;

const std::string kRefused = "Canonical output footprint refused at ";
const std::string kFields = "Canonical output footprint fields changed: ";

// Routing and slots in the simulated mixer are keyed by track id, not by name. The name must exist
// in the model, since the result is dereferenced unchecked.
std::uint64_t trackId(simlogic::Model& m, const std::string& name) {
    return m.trackByName(name)->id;
}

// The evidence a Send write of the repair leaves: Gtr's send census after it, from `before` to `after`.
AccessibilityChannel::ChangedSendObservation changedSend(const OutputRepairRig& rig,
                                                         std::vector<SendSlotObservation> footprint,
                                                         OutputAssignment before, OutputAssignment after) {
    // Built from the rig's own pair, so the evidence points at the very strip and track the repair
    // holds; the rows vary the assignments and the census instead.
    AC::OriginalHeaderSourceRenewal source{*rig.pair, 0, rig.pair->strip, rig.pair->track, nullptr, {}};
    return {source, {}, std::move(footprint), before, after, {}, {}};
}

// The message of the first line that holds `prefix`, from the prefix on, without the logger's source
// location; "" when none was logged.
std::string lineOf(const LogCapture& log, const std::string& prefix) {
    for (const auto& line : *log.lines) {
        const auto at = line.find(prefix);
        if (at == std::string::npos)
            continue;
        // The search runs from the end so that an earlier bracket inside the message survives.
        // When the last " (" lies before the prefix, or there is none, the rest of the line is
        // returned whole; a plain subtraction would wrap around there.
        const auto end = line.rfind(" (");
        return line.substr(at, end == std::string::npos || end < at ? std::string::npos : end - at);
    }
    return "";
}

// The defaults describe the untouched rig: Gtr still on Bus 2, the output task passed in, and no
// Send evidence. A row changes just what it is about.
struct Check {
    OutputAssignment expected = kBus2;
    bool explicitTask = true;
    std::optional<AccessibilityChannel::ChangedSendObservation> changedSend;
};

bool runCheck(OutputRepairRig& rig, const Check& c) {
    // Copied when the check runs, so a bend that edits the repair's stored task also shapes the
    // task passed as argument.
    auto task = c.explicitTask ? rig.repair->outputTask : std::nullopt;
    // Among the empty arguments are the allowed editor names, the allowed strip names and the
    // proven name effect, which the rename test further down supplies.
    return rig.repair->checkProtectedFootprint(*rig.pair, c.expected, std::nullopt, std::nullopt,
                                               std::nullopt, std::nullopt, std::nullopt, task, c.changedSend);
}

// The stages run in order and the first one that fails is named, so each row must leave the
// earlier stages intact. A row that breaks two things would report just the earlier one.
TEST(ApprovedRepairFootprint, EachStageRefusesWhatMovedAndNothingElse) {
    struct Row {
        const char* name;
        std::function<void(OutputRepairRig&, Check&)> bend;
        std::string stage;    // "": accepted
        std::string fields;   // the diff line after its prefix; "": none logged
        std::string row = ""; // the protected row line; "": none logged
    };
    // The proof is looked at before any sampling, then the source's output, the peers' scalars,
    // the Send evidence, the encoded values and finally custody once more. The last row reaches
    // "final_custody" although its document is wrong from the start, so the initial custody stage
    // does not cover the document.
    const std::vector<Row> rows = {
        {"nothing moved", [](OutputRepairRig&, Check&) {}, "", ""},
        {"no output proof", [](OutputRepairRig& r, Check&) { r.repair->outputProof = nullptr; },
         "retained_task", ""},
        {"the proof lost", [](OutputRepairRig& r, Check&) { r.proof->lost = true; }, "initial_custody", ""},
        {"the strip shows another output than expected",
         [](OutputRepairRig&, Check& c) { c.expected = kBus5; }, "sampled_owners_counts_output", ""},
        {"the source's output moved by the approved write",
         [](OutputRepairRig& r, Check& c) {
             // The live output and the expected one move together to Bus 5, which is the repair's
             // own effect and therefore accepted. Changing just one of them gives the refusals in
             // the neighbouring rows.
             r.sim.mutate([](simlogic::Model& m) { m.mixer.routing[trackId(m, "Gtr")].output = "Bus 5"; });
             c.expected = kBus5;
         },
         "", ""},
        {"the source's output moved though the repair expects its before",
         [](OutputRepairRig& r, Check&) {
             // With the desired output set back to Bus 2 the task no longer accounts for Bus 5, so
             // the same live change is now foreign.
             r.repair->outputTask->desired = kBus2;
             r.sim.mutate([](simlogic::Model& m) { m.mixer.routing[trackId(m, "Gtr")].output = "Bus 5"; });
         },
         "sampled_owners_counts_output", ""},
        {"a peer's fader moved by hand",
         [](OutputRepairRig& r, Check&) {
             // The fader is still readable and the capture still holds a value, so of the seven
             // flags in the logged row `volume_equal` alone turns false. Row 1 is "Aux 2", counted
             // from Gtr at 0.
             r.sim.mutate([](simlogic::Model& m) { m.trackByName("Aux 2")->volume = -12; });
         },
         "protected_scalars_plugins_1", "",
         "Canonical Send protected row 1: volume_read=true,volume_held=true,volume_equal=false,pan_read=true,"
         "pan_held=true,pan_equal=true,plugins_read=true"},
        {"a changed Send without a send task",
         [](OutputRepairRig& r, Check& c) { c.changedSend = changedSend(r, {}, kBus2, kBus5); },
         "owned_send_effect", ""},
        {"a peer's send level moved",
         [](OutputRepairRig& r, Check&) {
             // A send level is not among the protected scalars, so this change gets past that
             // stage and is caught by the field comparison, which can name the strip and the key.
             r.sim.mutate(
                 [](simlogic::Model& m) { m.mixer.slots[trackId(m, "Aux 2")].sends[0]->level += 1; });
         },
         "encoded_values", "strips[1]:send_slots"},
        {"the project document is another",
         [](OutputRepairRig& r, Check&) { r.repair->document = "file:///Users/me/Other.logicx"; },
         "final_custody", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new rig per row, because the bends alter the simulated application, the proof and the
        // repair itself.
        OutputRepairRig rig;
        ASSERT_TRUE(rig.repair);
        Check check;
        row.bend(rig, check);
        // Created after the bend, so the lines examined below come from the check.
        LogCapture log;
        EXPECT_EQ(runCheck(rig, check), row.stage.empty());
        EXPECT_EQ(lineOf(log, kRefused), row.stage.empty() ? "" : kRefused + row.stage);
        // An empty expectation demands that no such line was logged, so a refusal at another stage
        // may not print a field diff.
        EXPECT_EQ(lineOf(log, kFields), row.fields.empty() ? "" : kFields + row.fields);
        EXPECT_EQ(lineOf(log, "Canonical Send protected row "), row.row);
        // None of these rows may raise the flag: it is kept for peer read-backs that went missing,
        // which the later table covers.
        EXPECT_FALSE(rig.repair->outputPeerReadbackUnavailable);
    }
}

// The fader is moved just as in the table above, where the refusal is logged. Here the call
// carries no task, so the result is still false but the log has to stay empty.
TEST(ApprovedRepairFootprint, WithoutAPopupOrAnExplicitTaskARefusalIsSilent) {
    OutputRepairRig rig;
    ASSERT_TRUE(rig.repair);
    rig.sim.mutate([](simlogic::Model& m) { m.trackByName("Aux 2")->volume = -12; });
    LogCapture log;
    EXPECT_FALSE(runCheck(rig, Check{kBus2, false, std::nullopt}));
    EXPECT_EQ(log.size(), 0u);
}

// Calls the comparison directly on two copies of one captured strip, so a row can create states
// that the simulated application would not easily show.
TEST(ApprovedRepairFootprint, ProtectedStripsCompareExactly) {
    OutputRepairRig rig;
    ASSERT_TRUE(rig.repair);
    const ChannelStripState base = rig.capture->channelStrips[1];
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* name;
        std::function<void(ChannelStripState& first, ChannelStripState& second)> bend;
        bool equal;
    };
    // The plug-in rule is one-sided: the second strip must be fully observed, and false or absent
    // both fail, while the first may be incomplete. Argument order therefore matters. A binding
    // missing from both strips also fails, since two unknown identities do not prove the same
    // strip.
    const std::vector<Row> rows = {
        {"the same strip", [](auto&, auto&) {}, true},
        {"0.0 against -0.0",
         [](auto& a, auto& b) {
             // IEEE comparison treats the two zeros as equal although their bits differ, so
             // comparing bytes or encoded text here would refuse an unchanged control.
             a.volumeReadback = Readback::observed(0.0, -1, 1);
             b.volumeReadback = Readback::observed(-0.0, -1, 1);
         },
         true},
        {"NaN against itself",
         [nan](auto& a, auto& b) { a.panReadback = b.panReadback = Readback::observed(nan, -1, 1); }, false},
        {"a NaN range",
         [nan](auto& a, auto& b) { a.volumeReadback = b.volumeReadback = Readback::observed(0, nan, 1); },
         false},
        {"no control on both",
         [](auto& a, auto& b) { a.panReadback = b.panReadback = Readback::noControl(); }, true},
        {"no control against observed",
         [](auto& a, auto& b) {
             // All three observed numbers are zero, so a comparison that looked at the values and
             // skipped the kind could take a missing control for one resting at zero.
             a.volumeReadback = Readback::noControl();
             b.volumeReadback = Readback::observed(0, 0, 0);
         },
         false},
        {"a read-back absent on one side", [](auto&, auto& b) { b.panReadback.reset(); }, false},
        {"the second's plug-ins not fully observed", [](auto&, auto& b) { b.pluginsFullyObserved = false; },
         false},
        {"the second's plug-in observation absent", [](auto&, auto& b) { b.pluginsFullyObserved.reset(); },
         false},
        {"only the first's plug-ins not fully observed",
         [](auto& a, auto&) { a.pluginsFullyObserved = false; }, true},
        {"an unbound strip", [](auto& a, auto& b) { a.physicalBinding.reset(), b.physicalBinding.reset(); },
         false},
        {"another strip",
         [&](auto&, auto& b) { b.physicalBinding = rig.capture->channelStrips[2].physicalBinding; }, false},
        {"an input slot on one side only", [](auto&, auto& b) { b.inputSlotBinding.reset(); }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both start as copies of the same strip, so any inequality comes from the row's bend.
        auto first = base, second = base;
        row.bend(first, second);
        EXPECT_EQ(Repair::protectedStripEqual(first, second), row.equal);
    }
}

// Takes the zero and NaN rules through the whole check, where the later field comparison must
// agree with the strip comparison: a captured -0.0 against a live 0.0 has to pass both.
TEST(ApprovedRepairFootprint, ReadBacksDifferingOnlyInTheSignOfZeroAreEqualAndNaNNeverIs) {
    for (const bool nan : {false, true}) {
        SCOPED_TRACE(nan ? "a NaN captured" : "-0.0 captured against 0.0");
        OutputRepairRig rig;
        ASSERT_TRUE(rig.repair);
        // A reference into the repair's own capture, so the write below changes what the live
        // sample is compared with. The application itself is not touched.
        auto& held = rig.repair->outputTask->capture.channelStrips[2].panReadback;
        // The sign is tested separately because `raw == 0.0` also holds for -0.0; starting from
        // that value would make the first pass prove nothing.
        ASSERT_TRUE(held && held->kind == Readback::Kind::observed && held->raw == 0.0 &&
                    !std::signbit(held->raw));
        held->raw = nan ? std::numeric_limits<double>::quiet_NaN() : -0.0;
        LogCapture log;
        EXPECT_EQ(runCheck(rig, Check{}), !nan);
        // The suffix 2 is the index of the strip whose pan was altered. NaN is unequal even to
        // itself, so a captured NaN can never be confirmed by a live reading.
        EXPECT_EQ(lineOf(log, kRefused), nan ? kRefused + "protected_scalars_plugins_2" : "");
    }
}

TEST(ApprovedRepairFootprint, TheDiffNamesAtMostFourElementsTracksFirstKeysSorted) {
    OutputRepairRig rig;
    ASSERT_TRUE(rig.repair);
    // With no rename goal set, a changed name is not a matter for the scalar stage and surfaces as
    // a field difference instead.
    rig.sim.mutate([](simlogic::Model& m) {
        for (auto& t : m.tracks)
            t.name = t.name + " x";
    });
    LogCapture log;
    EXPECT_FALSE(runCheck(rig, Check{}));
    // Three renamed tracks take three of the four places, which leaves one for the strips: strip 0
    // is listed and nothing after it. The limit counts elements and not keys, so strip 0 still
    // shows two of them, in alphabetical order.
    EXPECT_EQ(lineOf(log, kRefused), kRefused + "encoded_values");
    EXPECT_EQ(lineOf(log, kFields),
              kFields + "tracks[0]:name;tracks[1]:name;tracks[2]:name;strips[0]:name,observed_type_label");
}

// The check refuses in every row; the flag merely tells a caller whether the refusal came from
// peer read-backs that could not be read, as opposed to values that really moved.
TEST(ApprovedRepairFootprint, PeerReadBacksThatWentMissingAreFlagged) {
    struct Row {
        const char* name;
        std::function<void(simlogic::Model&)> bend;
        std::string fields;
        bool unavailable;
    };
    // "Somewhere" cannot be read as an output, so the value counts as missing, while "Bus 9" is a
    // readable output that differs and leaves the flag false. Both give the same field diff, so
    // the diff text alone cannot tell them apart.
    const std::vector<Row> rows = {
        {"a peer's output no longer reads as an output",
         [](simlogic::Model& m) { m.mixer.routing[m.trackByName("Aux 5")->id].output = "Somewhere"; },
         "strips[2]:output", true},
        {"a peer's input text vanished",
         [](simlogic::Model& m) { m.mixer.routing[m.trackByName("Aux 5")->id].input = ""; },
         "strips[2]:input,input_observation", true},
        {"a peer's output moved to another output",
         [](simlogic::Model& m) { m.mixer.routing[m.trackByName("Aux 5")->id].output = "Bus 9"; },
         "strips[2]:output", false},
        {"a vanished input beside a moved send",
         [](simlogic::Model& m) {
             // The input on its own would raise the flag, as the second row shows. The moved send
             // beside it is a real change, and one such change is enough to keep the flag down.
             m.mixer.routing[m.trackByName("Aux 5")->id].input = "";
             m.mixer.slots[m.trackByName("Aux 2")->id].sends[0]->level += 1;
         },
         "strips[1]:send_slots;strips[2]:input,input_observation", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        OutputRepairRig rig;
        ASSERT_TRUE(rig.repair);
        rig.sim.mutate(row.bend);
        LogCapture log;
        EXPECT_FALSE(runCheck(rig, Check{}));
        EXPECT_EQ(lineOf(log, kFields), kFields + row.fields);
        EXPECT_EQ(rig.repair->outputPeerReadbackUnavailable, row.unavailable);
    }
}

} // namespace
} // namespace corvane::approvedoutputtest

namespace corvane::approvedoutputtest {
namespace {

// Gtr's approved rename to "Lead", already carried out in the application.
void approveRename(OutputRepairRig& rig) {
    auto& repair = *rig.repair;
    // The capture keeps the name "Gtr", so the repair has the state before the rename to fold its
    // effect into.
    repair.renameCapture = *rig.capture;
    // The goal is tied to the physical binding of track 0 as well as to its references, so it
    // speaks for that one track and not for whichever track bears the name.
    repair.nameGoals = {{repair.outputTask->reference, repair.outputTask->mixerRef, "Gtr", "Lead",
                         *rig.capture->tracks[0].physicalBinding}};
    // Comes last: the live side now shows "Lead" while the capture and the goal's old name still
    // say "Gtr".
    rig.sim.mutate([](simlogic::Model& m) { m.trackByName("Gtr")->name = "Lead"; });
}

// The record an execution leaves for undoing the rename. `written` and `stripName` are parameters
// because the check has to find both in agreement with the goal.
ExactTrackNameAdapter::OwnedInverse ownedRename(const OutputRepairRig& rig, const std::string& written,
                                                std::optional<std::string> stripName) {
    ExactTrackNameAdapter::OwnedInverse inverse;
    inverse.before = "Gtr";
    inverse.written = written;
    // The last member is the strip's name as the rename left it; without it the inverse says
    // nothing about the Mixer side.
    ExactTrackNameAdapter::CoupledMirror mirror{
        *rig.pair,           rig.repair->outputTask->reference, {}, {}, {}, std::nullopt, std::nullopt,
        std::move(stripName)};
    inverse.mirror = mirror;
    return inverse;
}

// Three sources can account for the new name: the names the editor may show, a proven effect, or
// an owned inverse. With none of them the new name is an ordinary field difference; with one that
// contradicts the goal or the screen, the check already stops at the scalar stage.
TEST(ApprovedRepairFootprint, TheApprovedRenameIsFoldedInAndNoOtherName) {
    using Names = std::vector<std::string>;
    struct Row {
        const char* name;
        std::optional<Names> editorNames, stripNames;
        std::optional<std::pair<std::string, std::string>> effect; // track and strip name of a proven rename
        // A plain function pointer, so the lambdas in the table cannot capture anything and
        // receive the rig of the current row as an argument.
        std::optional<ExactTrackNameAdapter::OwnedInverse> (*inverse)(const OutputRepairRig&);
        std::string stage; // "": accepted
    };
    const auto none = [](const OutputRepairRig&) -> std::optional<ExactTrackNameAdapter::OwnedInverse> {
        return std::nullopt;
    };
    // An allowed set has to contain the live name and may hold nothing besides the goal's two:
    // {"Gtr", "Lead"} passes, {"Gtr"} lacks the live "Lead", and {"Lead", "Bass"} contains it but
    // adds a stranger. The suffix 2 in these refusals is not the row of the renamed strip, which
    // is 0.
    const std::vector<Row> rows = {
        {"nothing tells the rename", std::nullopt, std::nullopt, std::nullopt, none, "encoded_values"},
        {"the editor may show either name", Names{"Gtr", "Lead"}, std::nullopt, std::nullopt, none, ""},
        {"the editor may show only the old name", Names{"Gtr"}, std::nullopt, std::nullopt, none,
         "protected_scalars_plugins_2"},
        {"an editor name the goal does not know", Names{"Lead", "Bass"}, std::nullopt, std::nullopt, none,
         "protected_scalars_plugins_2"},
        {"the strip names apart from the editor's", Names{"Lead"}, Names{"Gtr"}, std::nullopt, none,
         "protected_scalars_plugins_2"},
        {"a proven rename effect", std::nullopt, std::nullopt, std::pair{"Lead", "Lead"}, none, ""},
        {"a proven effect of another name", std::nullopt, std::nullopt, std::pair{"Gtr", "Lead"}, none,
         "protected_scalars_plugins_2"},
        {"the rename's owned inverse", std::nullopt, std::nullopt, std::nullopt,
         [](const OutputRepairRig& r) -> std::optional<ExactTrackNameAdapter::OwnedInverse> {
             // Both names equal the goal's new one, so the inverse accounts for the track and for
             // its strip.
             return ownedRename(r, "Lead", "Lead");
         },
         ""},
        {"an owned inverse that wrote another name", std::nullopt, std::nullopt, std::nullopt,
         [](const OutputRepairRig& r) -> std::optional<ExactTrackNameAdapter::OwnedInverse> {
             // The strip's name fits, but the track name recorded as written is not the approved
             // one, and one match is not enough.
             return ownedRename(r, "Bass", "Lead");
         },
         "protected_scalars_plugins_2"},
        {"an owned inverse without the strip's name", std::nullopt, std::nullopt, std::nullopt,
         [](const OutputRepairRig& r) -> std::optional<ExactTrackNameAdapter::OwnedInverse> {
             return ownedRename(r, "Lead", std::nullopt);
         },
         "protected_scalars_plugins_2"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        OutputRepairRig rig;
        ASSERT_TRUE(rig.repair);
        approveRename(rig);
        // Entered just for rows that have an inverse, because indexing the map would otherwise
        // create an empty execution for the reference. The key is the raw value of the output
        // task's reference.
        if (auto inverse = row.inverse(rig))
            rig.repair->nameExecutions[rig.repair->outputTask->reference.rawValue].inverse = *inverse;
        std::optional<ExactTrackNameAdapter::VerifiedNameEffect> effect;
        if (row.effect)
            effect =
                ExactTrackNameAdapter::VerifiedNameEffect{*rig.pair, row.effect->first, row.effect->second};
        LogCapture log;
        // The task is passed explicitly, as a refusal without it would leave no log line to
        // compare.
        EXPECT_EQ(rig.repair->checkProtectedFootprint(*rig.pair, kBus2, std::nullopt, row.editorNames,
                                                      std::nullopt, row.stripNames, effect,
                                                      rig.repair->outputTask),
                  row.stage.empty());
        EXPECT_EQ(lineOf(log, kRefused), row.stage.empty() ? "" : kRefused + row.stage);
    }
}

// Gtr carries a send to Bus 3 that the repair moves to Bus 4. An output goal is planned only for a
// strip without occupied sends, so the send is added after the plan and the output task's capture is
// read again with it, as a repair that also moves a Send would hold it.
struct SendRig {
    OutputRepairRig rig;
    // Stays -1 until the Bus 3 slot is found, which lets a test tell a failed setup from a valid
    // slot 0.
    std::int64_t ordinal = -1;

    // Each setup step that fails returns early, leaving either a null repair or the ordinal at -1;
    // the test asserts on both before going on.
    SendRig() {
        if (!rig.repair)
            return;
        rig.sim.mutate([](simlogic::Model& m) {
            m.mixer.slots[m.trackByName("Gtr")->id].sends = {simlogic::SimSend{"Bus 3", 0, "", false}};
        });
        // Read after the send was added, so Bus 3 is part of the captured state and the later move
        // to Bus 4 is the difference.
        auto withSend = rig.readCapture();
        if (!withSend)
            return;
        rig.capture = withSend;
        // Tracks and strips are replaced together, as they come from one reading; the other parts
        // of the planned capture stay as they were.
        rig.repair->outputTask->capture.tracks = withSend->tracks;
        rig.repair->outputTask->capture.channelStrips = withSend->channelStrips;
        // The loop works on the copy that `value_or` returns, which lives until the loop ends, so
        // a census that could not be read simply gives no iterations.
        for (const auto& slot :
             withSend->channelStrips[0].sendSlots.value_or(std::vector<SendSlotObservation>{}))
            if (slot.destinationDisplay == std::optional<std::string>("Bus 3"))
                ordinal = slot.ordinal;
        const auto& task = *rig.repair->outputTask;
        // Approves exactly the step from Bus 3 to Bus 4 at the ordinal found above, with the
        // strip's slots before the change as the baseline.
        rig.repair->sendTask = ApprovedSessionRepair::SendTask{task.reference,
                                                               task.mixerRef,
                                                               *rig.pair,
                                                               {},
                                                               ordinal,
                                                               OutputAssignment::busNumber(3),
                                                               OutputAssignment::busNumber(4),
                                                               *withSend->channelStrips[0].sendSlots,
                                                               *withSend,
                                                               "send_a",
                                                               "a"};
    }
    // Changes the application and leaves the capture and the task alone, which is the state after
    // a write and before its check.
    void moveSend(const std::string& to) {
        rig.sim.mutate(
            [&](simlogic::Model& m) { m.mixer.slots[m.trackByName("Gtr")->id].sends[0]->destination = to; });
    }
    std::vector<SendSlotObservation> census() {
        // Reads the live strip at the time of the call, so it must follow the move it should
        // witness; a failed reading becomes an empty list.
        return AXLogicProElements::sendSlotCensus(rig.pair->strip.strip, rig.sim.logic.ax)
            .value_or(std::vector<SendSlotObservation>{});
    }
};

TEST(ApprovedRepairFootprint, OnlyTheRepairsOwnSendChangeIsFoldedIn) {
    struct Row {
        const char* name;
        bool evidence;          // the changed Send's evidence is handed over
        std::int64_t after = 4; // the destination it proves
        bool peerMoved = false;
        std::string stage;  // "": accepted
        std::string fields; // the diff line after its prefix
    };
    // The fold needs evidence and approval to agree. Without evidence the move to Bus 4 is a plain
    // difference on strip 0; with evidence for Bus 6 it contradicts the approved Bus 4 and stops
    // earlier. Valid evidence clears strip 0 alone, so a peer's moved send is still reported on
    // strip 1.
    const std::vector<Row> rows = {
        {"the approved Send change with its evidence", true, 4, false, "", ""},
        {"the change without its evidence", false, 4, false, "encoded_values", "strips[0]:send_slots"},
        {"evidence of another destination", true, 6, false, "owned_send_effect", ""},
        {"a peer's send moved beside it", true, 4, true, "encoded_values", "strips[1]:send_slots"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SendRig send;
        ASSERT_TRUE(send.rig.repair);
        ASSERT_GE(send.ordinal, 0);
        // Done before the evidence is built, so that its census already shows Bus 4.
        send.moveSend("Bus 4");
        if (row.peerMoved)
            send.rig.sim.mutate(
                [](simlogic::Model& m) { m.mixer.slots[m.trackByName("Aux 2")->id].sends[0]->level += 1; });
        Check check;
        // The census is the true live one in every row with evidence; the row about another
        // destination falsifies just the `after` assignment.
        if (row.evidence)
            check.changedSend = changedSend(send.rig, send.census(), OutputAssignment::busNumber(3),
                                            OutputAssignment::busNumber(row.after));
        LogCapture log;
        EXPECT_EQ(runCheck(send.rig, check), row.stage.empty());
        EXPECT_EQ(lineOf(log, kRefused), row.stage.empty() ? "" : kRefused + row.stage);
        EXPECT_EQ(lineOf(log, kFields), row.fields.empty() ? "" : kFields + row.fields);
    }
}

} // namespace
} // namespace corvane::approvedoutputtest

namespace corvane::approvedoutputtest {
namespace {

// A retained renewal is proven current before anything is sampled, so an association whose strips no
// longer match the Mixer stops the check at its initial custody.
TEST(ApprovedRepairFootprint, ARetainedRenewalMustStillHoldTheSampledStrips) {
    struct Row {
        const char* name;
        bool reorder; // the renewal's association lists the peers in another order than the Mixer shows
        std::string stage;
    };
    for (const Row& row : {Row{"the renewal's census is the live one", false, ""},
                           Row{"the renewal listed the peers in another order", true, "initial_custody"}}) {
        SCOPED_TRACE(row.name);
        OutputRepairRig rig;
        ASSERT_TRUE(rig.repair);
        // Renewed while the rig is untouched, so the association starts out matching the Mixer and
        // the swap below is the one thing wrong with it.
        auto answer = AC::renewOriginalHeaderSource(*rig.pair, rig.pair->strip, rig.sim.logic, true, true,
                                                    std::nullopt);
        ASSERT_TRUE(answer.renewal);
        // Renewal and proof are set as a pair from the same answer, so the repair does not hold a
        // proof that belongs to an older association.
        rig.repair->outputRenewal = answer.renewal;
        rig.repair->outputProof = answer.renewal->observation;
        // Swaps the two peers and leaves the source at index 0. The observation is reached through
        // a pointer that the repair now holds too, so the change is visible to it although it is
        // made after the assignment.
        if (row.reorder)
            std::swap(answer.renewal->observation->strips[1], answer.renewal->observation->strips[2]);
        LogCapture log;
        EXPECT_EQ(runCheck(rig, Check{}), row.stage.empty());
        EXPECT_EQ(lineOf(log, kRefused), row.stage.empty() ? "" : kRefused + row.stage);
    }
}

} // namespace
} // namespace corvane::approvedoutputtest

namespace corvane::approvedoutputtest {
namespace {

// A Send from Bus 3 to Bus 4 beside Gtr's rename, the source renewed through its original header: a
// peer display that moved while nothing protected did is corroborated by a second sample.
TEST(ApprovedRepairFootprint, MovedDisplaysOutsideThePeersAreCorroboratedByASecondSample) {
    struct Row {
        const char* name;
        bool sendBetweenBuses; // the Send task goes from a bus to a bus
        bool auxIsPeer;        // "Aux 2" is a held checked input of the capture
        std::string stage;     // "": accepted
        std::string fields;
    };
    // The application changes the same way in all three rows, so the outcome depends on the
    // repair's setup alone. Being accepted takes both a bus-to-bus Send and a moved strip that is
    // not a held peer; dropping either brings back the ordinary field refusal on strip 1.
    const std::vector<Row> rows = {
        {"a display outside the peers moved", true, false, "", ""},
        {"the Send removes instead", false, false, "encoded_values", "strips[1]:send_slots"},
        {"the display that moved is a peer's", true, true, "encoded_values", "strips[1]:send_slots"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        OutputRepairRig rig;
        ASSERT_TRUE(rig.repair);
        auto& repair = *rig.repair;
        auto answer = AC::renewOriginalHeaderSource(*rig.pair, rig.pair->strip, rig.sim.logic, true, true,
                                                    std::nullopt);
        ASSERT_TRUE(answer.renewal);
        repair.outputRenewal = answer.renewal;
        repair.outputProof = answer.renewal->observation;
        repair.renameCapture = *rig.capture;
        // The goal is recorded but the track is still called "Gtr" in the application: what
        // matters here is that a rename belongs to the repair, not that it has been carried out.
        repair.nameGoals = {{repair.outputTask->reference, repair.outputTask->mixerRef, "Gtr", "Lead",
                             *rig.capture->tracks[0].physicalBinding}};
        // Left empty, the Send task stands for a removal, which does not qualify for the second
        // sample.
        std::optional<OutputAssignment> desired;
        if (row.sendBetweenBuses)
            desired = OutputAssignment::busNumber(4);
        // The slot list is empty because this rig's Gtr has no send; the task serves to describe
        // the kind of change and no Send evidence is handed to the check.
        repair.sendTask = ApprovedSessionRepair::SendTask{repair.outputTask->reference,
                                                          repair.outputTask->mixerRef,
                                                          *rig.pair,
                                                          {},
                                                          0,
                                                          OutputAssignment::busNumber(3),
                                                          desired,
                                                          {},
                                                          *rig.capture,
                                                          "send_a",
                                                          "a"};
        // Adding the binding of strip 1 to the checked inputs is what turns "Aux 2" into a held
        // peer, whose send slots are then protected.
        if (row.auxIsPeer)
            repair.outputTask->capture.freshPopulation->checkedInputs.push_back(
                {*rig.capture->channelStrips[1].physicalBinding, InputAssignment::bus(2)});
        // Happens after the renewal and the capture, so the first sample already differs from what
        // the repair holds.
        rig.sim.mutate(
            [](simlogic::Model& m) { m.mixer.slots[m.trackByName("Aux 2")->id].sends[0]->level += 1; });
        LogCapture log;
        EXPECT_EQ(runCheck(rig, Check{}), row.stage.empty());
        EXPECT_EQ(lineOf(log, kRefused), row.stage.empty() ? "" : kRefused + row.stage);
        // The accepted row must log no diff at all, even though its first sample showed a moved
        // level.
        EXPECT_EQ(lineOf(log, kFields), row.fields.empty() ? "" : kFields + row.fields);
    }
}

} // namespace
} // namespace corvane::approvedoutputtest
