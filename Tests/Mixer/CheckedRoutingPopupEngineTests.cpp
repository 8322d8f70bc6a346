// The verified routing pop-up read over the simulated Logic Pro: a strip's output, input or send
// pop-up opened once, read twice, cancelled and the focus proven back (State A); every gate refusing
// with nothing pressed; the press that opens nothing, two menus, or a cancel that does not take.

#include <gtest/gtest.h>

#include <functional>

#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Mixer/PopupSimFixture.hpp"

namespace corvane::mixertest {
namespace {

using Request = AC::RoutingReadRequest;
using RK = Request::Kind;
// Milliseconds, counted on the simulation's virtual clock. The tests below rely on three
// positions: the first is how long a press may take to show its pop-up (1500, or 1.5 s), the
// second bounds the wait for it to close (1000) and the last is the pause between two looks (80).
const std::vector<int> kEngineTimings{1500, 1000, 2000, 80};

struct EngineRun {
    AC::CheckedOutputReading reading;
    json body;
    std::size_t presses = 0; // actions performed on the interface during the read
};

// Runs one read as the tool would and returns the reading beside its parsed JSON body. The binding
// is held just for this call; nullopt leaves the read without a strip. Parsing does not throw, so
// a malformed answer shows up as a failed expectation with the text attached.
EngineRun runEngine(PopupSim& f, Request request, std::optional<AXMixerStripBinding::Binding> strip,
                    const ChannelParams& params = {}) {
    AXMixerStripBinding::HeldBindingScope scope(strip);
    // Taken right before the read, so presses a test made to prepare the scene, such as opening a
    // pop-up first, are not charged to the engine.
    const auto before = f.actions();
    EngineRun run;
    run.reading = AC::runCheckedRoutingPopup(AC::routingToolRead(request, f.s.logic, kEngineTimings, params));
    run.presses = f.actions() - before;
    run.body = json::parse(run.reading.result, nullptr, false);
    EXPECT_TRUE(run.body.is_object()) << run.reading.result;
    return run;
}

// A PopupSim whose scene the engine tests shape further.
struct EngineSim : PopupSim {
    // The first track is Src and the second Aux A. The extra routing and sends are written after
    // the base class has built its scene, and Src is then bound again so that the binding
    // describes the scene as it now stands. An empty send list leaves the base scene's slots
    // alone.
    explicit EngineSim(const PopupScene& scene = {}, const std::string& auxInput = "Bus 2",
                       std::vector<std::optional<simlogic::SimSend>> sends = {})
        : PopupSim(scene) {
        s.app().mutate([&](simlogic::Model& m) {
            m.mixer.routing[m.tracks[1].id].input = auxInput;
            if (!sends.empty()) m.mixer.slots[m.tracks[0].id].sends = sends;
        });
        source = s.bind("Src");
    }
};

// The default passed to each value() call differs from what is expected, true for a flag that
// should be false and the reverse, so a member absent from the answer fails the check instead of
// passing unnoticed.
void expectClosedAndRestored(const json& body) {
    EXPECT_EQ(body.value("navigation_attempted", false), true) << body.dump();
    EXPECT_EQ(body.value("popup_menu_state", ""), "closed") << body.dump();
    EXPECT_EQ(body.value("focus_restoration", ""), "restored") << body.dump();
    EXPECT_EQ(body.value("popup_cancel_succeeded", false), true) << body.dump();
    EXPECT_EQ(body.value("write_attempted", true), false) << body.dump();
}

// A whole successful output read costs two actions: the press on the slot and the cancel. The
// checked entry is read twice in between, and the slot is proved to be the same source once the
// pop-up has gone. The bus list is 1 to 8 for each of the three outputs, because it is what the
// menu offers, not what is assigned.
TEST(CheckedRoutingPopupEngine, OutputReadAnswersTheCheckedEntryOfTwoAgreeingReads) {
    struct Case {
        const char* output;
        OutputAssignment expected;
    };
    const std::vector<Case> cases = {
        {"Stereo Output", OutputAssignment::stereoOutput()},
        {"Bus 2", OutputAssignment::busNumber(2)},
        {"Bus 7", OutputAssignment::busNumber(7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        PopupSim f(PopupScene{c.output});
        auto run = runEngine(f, {RK::stripOutput, 0}, f.source);
        EXPECT_EQ(run.body.value("state", ""), "A") << run.body.dump();
        expectClosedAndRestored(run.body);
        EXPECT_EQ(run.body.value("output_checkmark_reads_observed", 0), 2);
        EXPECT_EQ(run.body.value("output_checkmark_reads_agree", false), true);
        EXPECT_EQ(run.body.value("operation", ""), "mixer.get_output_verified");
        EXPECT_EQ(run.body.value("current_output", json()), c.expected.jsonObject());
        EXPECT_EQ(run.body.value("verify_source", ""), "ax_output_menu_checkmark");
        EXPECT_EQ(run.body.value("snapshot_atomic", true), false);
        EXPECT_EQ(run.body.value("source_custody_after_cleanup", false), true);
        EXPECT_FALSE(run.body.contains("current_destination") || run.body.contains("input_scope"));
        const json namespaceSeen = {{"bus_numbers", {1, 2, 3, 4, 5, 6, 7, 8}},
                                    {"source", "ax_output_bus_menu"},
                                    {"namespace_availability", "not_observed"}};
        EXPECT_EQ(run.body.value("observed_bus_namespace", json()), namespaceSeen) << "the Bus namespace of a closed pop-up";
        ASSERT_TRUE(run.reading.assignment);
        EXPECT_EQ(*run.reading.assignment, c.expected);
        ASSERT_TRUE(run.reading.observedBusNumbers);
        EXPECT_EQ(run.reading.observedBusNumbers->size(), 8u);
        EXPECT_EQ(run.presses, 2u) << "the slot, then AXCancel: no entry chosen";
        EXPECT_EQ(f.popupWindows(), 0);
        EXPECT_EQ(f.dumpedOutput(), c.output) << "a read changes nothing";
    }
}

TEST(CheckedRoutingPopupEngine, InputReadAnswersBusesAndRefusesPhysicalInputs) {
    {
        EngineSim f({}, "Bus 2");
        auto run = runEngine(f, {RK::physicalInputBus, 0}, f.s.bind("Aux A"));
        EXPECT_EQ(run.body.value("state", ""), "A") << run.body.dump();
        expectClosedAndRestored(run.body);
        EXPECT_EQ(run.body.value("current_input", json()), json({{"kind", "bus"}, {"number", 2}}));
        EXPECT_EQ(run.body.value("verify_source", ""), "ax_input_menu_checkmark");
        EXPECT_EQ(run.body.value("input_scope", ""), "bus_only");
        EXPECT_EQ(run.body.value("snapshot_atomic", true), false);
        EXPECT_EQ(run.body.value("source_custody_after_cleanup", false), true);
        EXPECT_FALSE(run.body.contains("observed_bus_namespace")) << "only an output read lists the bus namespace";
        ASSERT_TRUE(run.reading.inputAssignment);
        EXPECT_EQ(*run.reading.inputAssignment, InputAssignment::bus(2));
        ASSERT_TRUE(run.reading.inputSlot);
        EXPECT_EQ(run.reading.inputSlot->source, "Bus 2");
    }
    {
        // Input 1 is a physical input, which a read limited to buses cannot answer. The refusal
        // comes before the press, hence no navigation and zero actions.
        EngineSim f({}, "Input 1");
        auto run = runEngine(f, {RK::physicalInputBus, 0}, f.s.bind("Aux A"));
        EXPECT_EQ(run.body.value("success", true), false) << run.body.dump();
        EXPECT_EQ(run.body.value("error", ""), "unsupported_state");
        EXPECT_EQ(run.body.value("navigation_attempted", true), false);
        EXPECT_EQ(run.presses, 0u);
        EXPECT_FALSE(run.reading.inputAssignment);
    }
}

TEST(CheckedRoutingPopupEngine, SendReadAnswersAnOccupiedSendAndRefusesAnEmptySlot) {
    // One occupied slot and one empty slot on Src, so a single scene serves both the accepted and
    // the refused request.
    EngineSim f({}, "Bus 2", {simlogic::SimSend{"Bus 3", 0.5, "-3.0 dB", false}, std::nullopt});
    // The ordinals are the census's, as logic://mixer lists them.
    auto census = AXLogicProElements::sendSlotCensus(f.source.strip, f.s.logic->ax);
    ASSERT_TRUE(census);
    // The first slot of each state is kept. Taking the ordinals from the census avoids assuming
    // that the simulation's slot index and the ordinal are equal; in the next test the send stored
    // first has ordinal 1, not 0.
    std::optional<std::int64_t> occupied, empty;
    for (const auto& slot : *census) {
        if (slot.state == SendSlotState::occupiedUnknownDestination && !occupied) occupied = slot.ordinal;
        if (slot.state == SendSlotState::observedEmpty && !empty) empty = slot.ordinal;
    }
    ASSERT_TRUE(occupied);
    ASSERT_TRUE(empty);
    auto run = runEngine(f, {RK::sendDestination, *occupied}, f.source);
    EXPECT_EQ(run.body.value("state", ""), "A") << run.body.dump();
    expectClosedAndRestored(run.body);
    EXPECT_EQ(run.body.value("send_ordinal", -1), *occupied);
    EXPECT_EQ(run.body.value("current_destination", json()), OutputAssignment::busNumber(3).jsonObject());
    EXPECT_EQ(run.body.value("verify_source", ""), "ax_send_menu_checkmark");
    EXPECT_EQ(run.body.value("snapshot_atomic", true), false);
    EXPECT_EQ(run.body.value("source_custody_after_cleanup", false), true);
    EXPECT_FALSE(run.body.contains("observed_bus_namespace") || run.body.contains("input_scope"));
    ASSERT_TRUE(run.reading.assignment);
    EXPECT_EQ(*run.reading.assignment, OutputAssignment::busNumber(3));
    ASSERT_TRUE(run.reading.sendControl);
    EXPECT_EQ(run.reading.sendControl->ordinal, *occupied);

    // Runs in the same scene after the accepted read, which works because that read closed its
    // pop-up; an open one is itself a reason to refuse.
    auto refused = runEngine(f, {RK::sendDestination, *empty}, f.source);
    EXPECT_EQ(refused.body.value("success", true), false) << refused.body.dump();
    EXPECT_EQ(refused.body.value("navigation_attempted", true), false);
    EXPECT_EQ(refused.presses, 0u);
}

// A send routed to No Output: both reads agree on the No Output marker, yet no destination is
// answered; the pop-up is still cancelled and the send left as it was.
TEST(CheckedRoutingPopupEngine, ASendSetToNoOutputIsReadTwiceAndRefused) {
    EngineSim f({}, "Bus 2", {simlogic::SimSend{"No Output", 0.5, "-3.0 dB", false}});
    auto control = AXLogicProElements::assignedSendControl(f.source.strip, 1, f.s.logic->ax);
    ASSERT_TRUE(control) << "the census lists the occupied send as ordinal 1";
    auto run = runEngine(f, {RK::sendDestination, control->ordinal}, f.source);
    EXPECT_EQ(run.body.value("success", true), false) << run.body.dump();
    EXPECT_EQ(run.body.value("error", ""), "readback_unavailable") << run.body.dump();
    EXPECT_EQ(run.body.value("hint", ""), "An output-only No Output marker is not an assigned-send destination.");
    expectClosedAndRestored(run.body);
    EXPECT_EQ(run.body.value("output_checkmark_reads_observed", 0), 2);
    // Agreement of two reads shows that the mark is stable, not that it is answerable. The verdict
    // rests on what the mark stands for, so the read fails here with both custody and agreement
    // true.
    EXPECT_EQ(run.body.value("output_checkmark_reads_agree", false), true);
    EXPECT_EQ(run.body.value("menu_custody_at_read", false), true);
    EXPECT_FALSE(run.body.contains("current_destination"));
    EXPECT_FALSE(run.reading.assignment);
    EXPECT_FALSE(run.reading.sendControl);
    EXPECT_EQ(run.presses, 2u) << "the send's button, then AXCancel";
    EXPECT_EQ(f.popupWindows(), 0);
    const auto model = f.s.app().snapshot();
    const auto& sends = model.mixer.slots.at(model.tracks[0].id).sends;
    ASSERT_FALSE(sends.empty());
    ASSERT_TRUE(sends.front());
    EXPECT_EQ(sends.front()->destination, "No Output") << "nothing chosen";
}

// Logic Pro changes the source as the pop-up closes: the two reads agreed under custody, but the
// source no longer stands as pressed once the pop-up is gone, so nothing is answered.
TEST(CheckedRoutingPopupEngine, ASourceChangedAsThePopupClosesAnswersNothing) {
    // One case for each kind of read, changing the very thing the pressed control shows: the
    // output from Stereo Output to Bus 5, the input from Bus 2 to Bus 4, and the send from Bus 3
    // to an empty slot.
    struct Case {
        const char* name;
        Request request;
        const char* strip;
        std::function<void(simlogic::Model&)> change;
    };
    const std::vector<Case> cases = {
        {"the output moved", {RK::stripOutput, 0}, "Src",
         [](simlogic::Model& m) { m.mixer.routing[m.tracks[0].id].output = "Bus 5"; }},
        {"the input moved", {RK::physicalInputBus, 0}, "Aux A",
         [](simlogic::Model& m) { m.mixer.routing[m.tracks[1].id].input = "Bus 4"; }},
        {"the send removed", {RK::sendDestination, 1}, "Src",
         [](simlogic::Model& m) { m.mixer.slots[m.tracks[0].id].sends = {std::nullopt}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineSim f({"Stereo Output"}, "Bus 2", {simlogic::SimSend{"Bus 3", 0.5, "-3.0 dB", false}});
        auto& ax = f.s.logic->ax;
        if (auto press = ax.performActionResult)
            ax.performActionResult = [press, sim = &f, change = c.change](const AXElement& e, std::string_view action) {
                auto result = press(e, action);
                // The change follows the forwarded cancel, so the pop-up has closed on an
                // unchanged source and both reads are complete. Made earlier, it would be caught
                // at a checkpoint before the cancel and the case would test something else.
                if (action == "AXCancel") sim->s.app().mutate(change);
                return result;
            };
        auto run = runEngine(f, c.request, f.s.bind(c.strip));
        EXPECT_EQ(run.body.value("success", true), false) << run.body.dump();
        EXPECT_EQ(run.body.value("error", ""), "readback_unavailable") << run.body.dump();
        EXPECT_EQ(run.body.value("output_checkmark_reads_agree", false), true) << run.body.dump();
        EXPECT_EQ(run.body.value("menu_custody_at_read", false), true);
        // The one custody member that turns false. The reads and the cancel are reported as
        // successful, so a caller can tell a source that moved during clean-up from a read that
        // disagreed.
        EXPECT_EQ(run.body.value("source_custody_after_cleanup", true), false);
        EXPECT_EQ(run.body.value("popup_cancel_succeeded", false), true);
        EXPECT_FALSE(run.body.contains("current_output") || run.body.contains("current_input") ||
                     run.body.contains("current_destination"));
        EXPECT_FALSE(run.reading.assignment);
        EXPECT_FALSE(run.reading.inputAssignment);
        EXPECT_FALSE(run.reading.sendControl);
    }
}

// Success depends on whether the checked entry was proved, not on the clean-up: with the cancel
// ignored the output is still answered, but the menu and focus are reported as not restored and
// the bus list is withheld because the pop-up did not close. Playback that starts on the press
// spoils the read, yet the pop-up is still cancelled.
TEST(CheckedRoutingPopupEngine, WhatThePressLeavesDecidesTheVerdict) {
    struct Case {
        const char* name;
        RoutingPopupFaultKind fault;
        bool success;
        const char* focus;
        const char* menuState;
        bool busNamespace;
    };
    const std::vector<Case> cases = {
        {"AXCancel ignored", RoutingPopupFaultKind::cancelIgnored, true, "not_restored", "not_restored", false},
        {"the press opens nothing", RoutingPopupFaultKind::slotOpensNothing, false, "restored", "not_observed", false},
        {"two menus", RoutingPopupFaultKind::secondMenu, false, "not_restored", "unknown", false},
        {"play starting with the menu open", RoutingPopupFaultKind::playOnOpen, false, "restored", "closed", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PopupSim f(PopupScene{"Bus 2", {c.fault}});
        const double sleptBefore = *f.s.slept;
        auto run = runEngine(f, {RK::stripOutput, 0}, f.source);
        EXPECT_EQ(run.body.value("success", !c.success), c.success) << run.body.dump();
        EXPECT_EQ(run.body.value("navigation_attempted", false), true);
        EXPECT_EQ(run.body.value("focus_restoration", ""), c.focus) << run.body.dump();
        EXPECT_EQ(run.body.contains("recovery_hint"), c.fault == RoutingPopupFaultKind::cancelIgnored)
            << "only a menu left open after its cancel asks for Escape: " << run.body.dump();
        EXPECT_EQ(run.body.value("popup_menu_state", ""), c.menuState) << run.body.dump();
        EXPECT_EQ(run.reading.observedBusNumbers.has_value(), c.busNamespace);
        EXPECT_EQ(run.body.contains("observed_bus_namespace"), c.busNamespace) << run.body.dump();
        EXPECT_EQ(run.reading.assignment.has_value(), c.success);
        if (c.fault == RoutingPopupFaultKind::slotOpensNothing) {
            // No menu was found at all, as opposed to one that could not be told from another. The
            // full 1.5 s corresponds to the first timing, so a slow pop-up is given its time
            // before the refusal.
            EXPECT_EQ(run.body.value("menus_opened", -1), 0);
            EXPECT_GE(*f.s.slept - sleptBefore, 1.5) << "refused only after the pop-up wait";
        }
    }
}

// Reaches the engine by two routes that must give the same answer: the named channel operation,
// which takes its strip from the held binding, and the runtime's checkedRoutingPopup function,
// called directly with a prepared read.
TEST(CheckedRoutingPopupEngine, TheChannelRowsAndThePopulationExecutorRunTheEngine) {
    PopupSim f(PopupScene{"Bus 2"});
    auto channel = f.s.channel();
    ASSERT_TRUE(channel->runtime().checkedRoutingPopup);
    {
        AXMixerStripBinding::HeldBindingScope scope(f.source);
        auto answer = channel->execute("mixer.get_output_verified", {});
        auto b = body(answer);
        EXPECT_TRUE(answer.isSuccess()) << answer.text;
        EXPECT_EQ(b.value("state", ""), "A") << answer.text;
        EXPECT_EQ(b.value("current_output", json()), OutputAssignment::busNumber(2).jsonObject());
    }
    // A second binding is needed because the first went out of scope with the block above.
    AXMixerStripBinding::HeldBindingScope scope(f.source);
    auto read = AC::routingToolRead({RK::stripOutput, 0}, f.s.logic, kEngineTimings, {});
    auto reading = channel->runtime().checkedRoutingPopup(read);
    ASSERT_TRUE(reading);
    ASSERT_TRUE(reading->assignment) << reading->result;
    EXPECT_EQ(*reading->assignment, OutputAssignment::busNumber(2));
}

} // namespace
} // namespace corvane::mixertest

namespace corvane::mixertest {
namespace {

// Logic Pro moves the strip's output while the pop-up is open, just after the first checkmark read:
// the checkpoint between the reads sees the slot's label change, the second read is not taken, and
// nothing is answered.
TEST(CheckedRoutingPopupEngine, AMarkMovingBetweenTheTwoReadsAnswersNothing) {
    PopupSim f(PopupScene{"Bus 2"});
    auto marks = std::make_shared<int>(0);
    // With moveAt at -1 the mark counter, which grows from 0, cannot meet it, so the rehearsal
    // below counts marks without changing the scene.
    auto moveAt = std::make_shared<int>(-1);
    auto& ax = f.s.logic->ax;
    auto counted = [marks, moveAt, sim = &f](std::string_view attribute) {
        if (attribute != "AXMenuItemMarkChar") return;
        // Equality on a growing counter makes the change happen once. It runs after the value has
        // been fetched, so the read that triggers it still returns the old mark and the first
        // checkmark read stays whole.
        if (++*marks == *moveAt)
            sim->s.app().mutate([](simlogic::Model& m) { m.mixer.routing[m.tracks[0].id].output = "Bus 5"; });
    };
    // Both attribute readers are wrapped, because a mark may be read through either one and both
    // must feed the same counter.
    if (auto plain = ax.attributeValue)
        ax.attributeValue = [plain, counted](const AXElement& e, std::string_view a) {
            auto value = plain(e, a);
            counted(a);
            return value;
        };
    if (auto checked = ax.attributeValueResult)
        ax.attributeValueResult = [checked, counted](const AXElement& e, std::string_view a) {
            auto value = checked(e, a);
            counted(a);
            return value;
        };
    // How many marks one whole read takes, on the same pop-up.
    f.press();
    // A rehearsal on an open pop-up finds how many marks one read takes, so the test does not
    // depend on the size of the menu. If a read takes n marks, the move is set for mark n: the
    // first read ends on Bus 2, and the output is Bus 5 before a second can start.
    auto menus = f.mixerMenus();
    ASSERT_EQ(menus.size(), 1u);
    *marks = 0;
    ASSERT_EQ(AC::readCheckedOutputMenuChoice(menus.front(), ax), OutputAssignment::busNumber(2));
    const int oneRead = *marks;
    ASSERT_GT(oneRead, 0);
    // The rehearsal pop-up must be gone before the engine runs, since a read refuses to press
    // while another pop-up is open.
    ASSERT_TRUE(AXHelpers::performActionResult(menus.front(), "AXCancel", ax));
    ASSERT_TRUE(f.mixerMenus().empty());

    *marks = 0;
    *moveAt = oneRead; // the last mark of the first read
    auto run = runEngine(f, {RK::stripOutput, 0}, f.source);
    EXPECT_EQ(run.body.value("success", true), false) << run.body.dump();
    // One read taken rather than two that disagree: the checkpoint stops the engine before the
    // second. The pop-up still closes, and the model keeps Bus 5, which was set by the test and
    // not by the read.
    EXPECT_EQ(run.body.value("output_checkmark_reads_observed", 0), 1) << run.body.dump();
    EXPECT_EQ(run.body.value("output_checkmark_reads_agree", true), false) << run.body.dump();
    EXPECT_EQ(run.body.value("menu_custody_at_read", true), false) << run.body.dump();
    EXPECT_EQ(run.body.value("popup_menu_state", ""), "closed");
    EXPECT_FALSE(run.reading.assignment);
    EXPECT_FALSE(run.reading.observedBusNumbers);
    EXPECT_EQ(f.dumpedOutput(), "Bus 5");
}

} // namespace
} // namespace corvane::mixertest

namespace corvane::mixertest {
namespace {

// The request is cancelled the moment the slot is pressed: the pop-up it opened is still cancelled,
// once, and the answer is the cancellation with nothing read.
TEST(CheckedRoutingPopupEngine, ACancelAfterThePressStillCancelsTheOwnedPopupOnce) {
    PopupSim f(PopupScene{"Bus 2"});
    auto& ax = f.s.logic->ax;
    auto cancels = std::make_shared<int>(0);
    if (auto press = ax.performActionResult)
        ax.performActionResult = [press, &request = f.request, cancels](const AXElement& e, std::string_view action) {
            auto result = press(e, action);
            // Cancellation arrives after the press has returned, so a pop-up already exists and
            // the engine owes its clean-up. A request cancelled before the press is refused with
            // readback_unavailable and no action; here the error is cancelled and navigation is
            // reported as attempted.
            if (action == "AXPress") request.requestCancellation();
            // Counting the action, rather than looking at the closed menu, would reveal a second
            // cancel sent to a pop-up already gone.
            if (action == "AXCancel") ++*cancels;
            return result;
        };
    auto run = runEngine(f, {RK::stripOutput, 0}, f.source);
    EXPECT_EQ(run.body.value("error", ""), "cancelled") << run.body.dump();
    EXPECT_EQ(run.body.value("navigation_attempted", false), true);
    EXPECT_EQ(run.body.value("popup_menu_state", ""), "closed") << run.body.dump();
    EXPECT_EQ(*cancels, 1) << "the owned pop-up cancelled once";
    EXPECT_FALSE(run.reading.assignment);
    EXPECT_TRUE(f.mixerMenus().empty());
}

} // namespace
} // namespace corvane::mixertest

namespace corvane::mixertest {
namespace {

// Keyboard focus on Src's track-number field: the one editable-looking focus a read may leave.
void engineFocusHeaderField(PopupSim& f) {
    // The focus path is built from the track's id, which need not equal its index. Name shape and
    // focus are set together, because the path ends in namefield, the element that goes with this
    // shape.
    f.s.app().mutate([](simlogic::Model& m) {
        m.trackRename.nameShape = simlogic::TrackRenameState::NameShape::zeroValueField;
        m.ui.focusedField = "track/" + std::to_string(m.tracks[0].id) + "/namefield";
    });
}

void engineOpenSheet(PopupSim& f) {
    f.s.app().mutate([](simlogic::Model& m) {
        // Focus is cleared so that the sheet alone is the reason for a refusal; a focused text
        // field would fail the same gate with the same text.
        m.ui.focusedField.reset();
        simlogic::Dialog sheet;
        sheet.id = 7;
        sheet.title = "Save";
        sheet.buttons = {"Cancel", "Save"};
        sheet.sheet = true;
        m.dialogs.push_back(sheet);
    });
}

const char* const kUnsafeFocus = "Cannot acquire an output menu while focus or modal state is unsafe or unreadable.";

// The header's value-0 number field passes the focus gate and is proven again up to the answer; the
// same field reading 1 or showing a caret, an editable name field, or a sheet refuse with nothing
// pressed.
TEST(CheckedRoutingPopupEngine, OnlyTheValueZeroHeaderFieldPassesTheFocusGate) {
    // The field is accepted on its value and caret together: 0 with no insertion point passes, 1
    // or a visible caret does not. Those two refused cases depart from the accepted one in a
    // single respect, so loosening either condition of the gate makes a case fail.
    struct Case {
        const char* name;
        std::function<void(PopupSim&)> scene;
        bool passes;
    };
    const std::vector<Case> cases = {
        {"the value-0 header field", [](PopupSim& f) { engineFocusHeaderField(f); }, true},
        {"the header field reads 1",
         [](PopupSim& f) {
             engineFocusHeaderField(f);
             f.s.app().mutate([](simlogic::Model& m) { m.trackRename.zeroFieldValue = 1; });
         },
         false},
        {"the header field shows an insertion point",
         [](PopupSim& f) {
             engineFocusHeaderField(f);
             f.s.app().mutate([](simlogic::Model& m) { m.trackRename.zeroFieldCaret = true; });
         },
         false},
        {"an editable name field",
         [](PopupSim& f) {
             f.s.app().mutate([](simlogic::Model& m) {
                 m.trackRename.nameShape = simlogic::TrackRenameState::NameShape::textField;
                 m.ui.focusedField = "track/" + std::to_string(m.tracks[0].id) + "/name";
             });
         },
         false},
        {"a sheet over the main window", [](PopupSim& f) { engineOpenSheet(f); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PopupSim f(PopupScene{"Bus 2"});
        c.scene(f);
        auto run = runEngine(f, {RK::stripOutput, 0}, f.source);
        // The accepted case runs to the full answer, including restored focus, because the focus
        // is checked again after the press and the field must keep passing.
        if (c.passes) {
            EXPECT_EQ(run.body.value("state", ""), "A") << run.body.dump();
            expectClosedAndRestored(run.body);
            ASSERT_TRUE(run.reading.assignment);
            EXPECT_EQ(*run.reading.assignment, OutputAssignment::busNumber(2));
            EXPECT_EQ(run.presses, 2u);
            continue;
        }
        EXPECT_EQ(run.body.value("success", true), false) << run.body.dump();
        EXPECT_EQ(run.body.value("error", ""), "readback_unavailable") << run.body.dump();
        EXPECT_EQ(run.body.value("hint", ""), kUnsafeFocus);
        EXPECT_EQ(run.body.value("navigation_attempted", true), false);
        EXPECT_EQ(run.body.value("popup_menu_state", ""), "not_opened");
        EXPECT_EQ(run.presses, 0u) << "refused with nothing pressed";
        EXPECT_FALSE(run.reading.assignment);
    }
}

// With several gates failing at once the earliest answers: the request's own inputs, then focus and
// modal state, then the transport, then an open pop-up.
TEST(CheckedRoutingPopupEngine, TheEarliestFailingGateAnswers) {
    // Each case breaks at least two gates and expects the text of the earlier one, which fixes the
    // order. The first combines a stray parameter, a sheet and playback and must answer
    // invalid_params; the last combines playback and an open pop-up and must name the transport.
    struct Case {
        const char* name;
        bool playing;
        bool sheet;
        bool openMenuFirst;
        ChannelParams params;
        const char* error;
        const char* hint; // a fragment of the refusal that names the gate
    };
    const std::vector<Case> cases = {
        {"parameters before a sheet and the transport", true, true, false, {{"target_ref", "mix_1"}}, "invalid_params",
         "no write inputs or indices are accepted"},
        {"a sheet before the transport", true, true, false, {}, "readback_unavailable", "focus or modal state"},
        {"the transport before an open pop-up", true, false, true, {}, "unsupported_state", "requires stopped transport"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PopupSim f(PopupScene{"Bus 2", {}, c.playing});
        // Opened by the fixture before the action count starts, so the engine's count can still be
        // 0.
        if (c.openMenuFirst) f.press();
        if (c.sheet) engineOpenSheet(f);
        auto run = runEngine(f, {RK::stripOutput, 0}, f.source, c.params);
        EXPECT_EQ(run.body.value("error", ""), c.error) << run.body.dump();
        EXPECT_NE(run.body.value("hint", "").find(c.hint), std::string::npos) << run.body.dump();
        EXPECT_EQ(run.presses, 0u);
    }
}

// A cancel Logic Pro ignores is waited for no longer than the clean-up bound (the second timing), on
// the virtual clock, and the answer asks for the menu to be closed with Escape.
TEST(CheckedRoutingPopupEngine, TheCloseWaitIsBounded) {
    PopupSim f(PopupScene{"Bus 2", {RoutingPopupFaultKind::cancelIgnored}});
    // The difference covers the sleep of the whole read, so a wait added anywhere else on this
    // path would count against the upper limit too.
    const double before = *f.s.slept;
    auto run = runEngine(f, {RK::stripOutput, 0}, f.source);
    const double waited = *f.s.slept - before;
    // In seconds, like the virtual clock: a close bound of 1.0 and a pause of 0.08. The wait is
    // checked against 1.0 to 1.08, since the last pause may start just inside the bound and run
    // past it; the small tolerance absorbs floating-point error.
    const double close = kEngineTimings[1] / 1000.0, pause = kEngineTimings[3] / 1000.0;
    EXPECT_EQ(run.body.value("popup_menu_state", ""), "not_restored") << run.body.dump();
    EXPECT_EQ(run.body.value("recovery_hint", ""), "A Logic popup menu stayed open. Dismiss it with Escape before the "
                                                   "next call, because an open one blocks Logic's AppleEvent handler.");
    EXPECT_GE(waited, close) << "the close wait ran in full";
    EXPECT_LE(waited, close + pause + 1e-9) << "and no longer than one pause past it";
}

// The header focus is proven again at the checkpoint between the two reads: the field starting to
// read 1 while the pop-up is open leaves nothing answered, and the pop-up is still cancelled.
TEST(CheckedRoutingPopupEngine, AHeaderFocusLostWhileThePopupIsOpenAnswersNothing) {
    PopupSim f(PopupScene{"Bus 2"});
    engineFocusHeaderField(f);
    auto& ax = f.s.logic->ax;
    // Limits the change to the first mark read. The focused field goes from 0 to 1 while the
    // pop-up is open, which leaves the output slot untouched: the read fails on focus alone, and
    // the model still shows Bus 2 at the end.
    auto changed = std::make_shared<bool>(false);
    auto change = [changed, sim = &f](std::string_view attribute) {
        if (attribute != "AXMenuItemMarkChar" || *changed) return;
        *changed = true;
        sim->s.app().mutate([](simlogic::Model& m) { m.trackRename.zeroFieldValue = 1; });
    };
    if (auto plain = ax.attributeValue)
        ax.attributeValue = [plain, change](const AXElement& e, std::string_view a) {
            auto value = plain(e, a);
            change(a);
            return value;
        };
    if (auto checked = ax.attributeValueResult)
        ax.attributeValueResult = [checked, change](const AXElement& e, std::string_view a) {
            auto value = checked(e, a);
            change(a);
            return value;
        };
    auto run = runEngine(f, {RK::stripOutput, 0}, f.source);
    ASSERT_TRUE(*changed) << "the pop-up was read";
    EXPECT_EQ(run.body.value("success", true), false) << run.body.dump();
    EXPECT_EQ(run.body.value("menu_custody_at_read", true), false) << run.body.dump();
    EXPECT_EQ(run.body.value("popup_menu_state", ""), "closed");
    EXPECT_FALSE(run.reading.assignment);
    EXPECT_EQ(f.dumpedOutput(), "Bus 2");
}

} // namespace
} // namespace corvane::mixertest

namespace corvane::mixertest {
namespace {

const char* const kRunCustodyLostText = "The checked output was unreadable, contradictory, or lost its original "
                                        "source/menu custody; no destination was selected.";

// Counts the census walks of the whole main window (each starts with one batched read of the window
// itself) that a routing read makes: one for every re-proof of the held strip binding.
std::shared_ptr<int> countWindowWalks(PopupSim& f, const AXElement& window) {
    // A walk is recognised by its target and by the exact list of attribute names in order, so
    // reads of other elements or of other attributes of the window are not counted. If the census
    // comes to ask for other names, this list has to follow or the count falls to 0.
    auto walks = std::make_shared<int>(0);
    auto& ax = f.s.logic->ax;
    if (auto batch = ax.attributeValuesResult)
        ax.attributeValuesResult = [batch, walks, window](const AXElement& e, const std::vector<std::string>& names) {
            const std::vector<std::string> census{"AXRole", "AXIdentifier", "AXDescription", "AXTitle", "AXChildren"};
            if (e == window && names == census) ++*walks;
            return batch(e, names);
        };
    return walks;
}

// An output read proves its strip where its checkpoints name it: at the entry gate, with the last
// checkpoints before the press, once the pop-up is acquired, at the one-pass checks between and after
// the two checkmark reads and before the cancel, and once the pop-up closed. An input read's held
// proofs prove the strip twice each, and the input slot found again once more.
TEST(CheckedRoutingPopupEngine, AReadReprovesItsStripOnlyAtItsCheckpoints) {
    // The counts are compared exactly, so a lower one means that a checkpoint stopped proving its
    // strip and a higher one that another walk of the window was added. Both reads end in state A,
    // so the numbers describe the complete path from entry gate to closed pop-up.
    struct Case {
        const char* name;
        Request request;
        const char* strip;
        int walks;
    };
    const std::vector<Case> cases = {
        {"an output read", {RK::stripOutput, 0}, "Src", 7},
        {"an input read", {RK::physicalInputBus, 0}, "Aux A", 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineSim f({"Bus 2"}, "Bus 2");
        const auto strip = f.s.bind(c.strip);
        // Installed after the strip has been bound, so walks made by the binding itself are left
        // out of the count.
        auto walks = countWindowWalks(f, strip.window);
        auto run = runEngine(f, c.request, strip);
        EXPECT_EQ(run.body.value("state", ""), "A") << run.body.dump();
        expectClosedAndRestored(run.body);
        EXPECT_EQ(*walks, c.walks);
    }
}

// The one-pass check before the cancel: a pop-up read under custody whose slot changed, or over which
// a sheet opened, after its second read is not cancelled (it no longer provably belongs to the
// pressed slot), is reported open, and the read answers nothing.
TEST(CheckedRoutingPopupEngine, TheCheckBeforeTheCancelLeavesAPopupNoLongerHeldAlone) {
    struct Case {
        const char* name;
        std::function<void(simlogic::Model&)> change;
    };
    // The first change breaks the link between the pop-up and the slot it came from, the second
    // puts a modal sheet on top. Both happen after the two reads agreed, so custody is true at the
    // read and false at the clean-up.
    const std::vector<Case> cases = {
        {"the output moved", [](simlogic::Model& m) { m.mixer.routing[m.tracks[0].id].output = "Bus 5"; }},
        {"a sheet opened",
         [](simlogic::Model& m) {
             simlogic::Dialog sheet;
             sheet.id = 7;
             sheet.title = "Save";
             sheet.buttons = {"Cancel", "Save"};
             sheet.sheet = true;
             m.dialogs.push_back(sheet);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PopupSim f(PopupScene{"Bus 2"});
        auto& ax = f.s.logic->ax;
        auto pressed = std::make_shared<bool>(false);
        auto cancels = std::make_shared<int>(0);
        if (auto press = ax.performActionResult)
            ax.performActionResult = [press, pressed, cancels](const AXElement& e, std::string_view action) {
                // Noted before the press is passed on, and cancels are counted before they are
                // forwarded, so an attempt is recorded whatever its result.
                if (action == "AXPress") *pressed = true;
                if (action == "AXCancel") ++*cancels;
                return press(e, action);
            };
        // The menu's actions are asked for only on the way to its cancel.
        auto changed = std::make_shared<bool>(false);
        auto change = [pressed, changed, sim = &f, what = c.change] {
            // Looks at actions before the press are ignored: changing the scene then would trip an
            // entry gate and no pop-up would open. The second flag keeps the change to one
            // occurrence.
            if (!*pressed || *changed) return;
            *changed = true;
            sim->s.app().mutate(what);
        };
        if (auto names = ax.actionNamesResult)
            ax.actionNamesResult = [names, change](const AXElement& e) {
                change();
                return names(e);
            };
        if (auto names = ax.actionNames)
            ax.actionNames = [names, change](const AXElement& e) {
                change();
                return names(e);
            };
        auto run = runEngine(f, {RK::stripOutput, 0}, f.source);
        ASSERT_TRUE(*changed) << "the cancel was offered";
        EXPECT_EQ(run.body.value("error", ""), "readback_unavailable") << run.body.dump();
        EXPECT_EQ(run.body.value("hint", ""), "The checked output was unreadable, contradictory, or lost its original "
                                              "source/menu custody; no destination was selected.");
        EXPECT_EQ(run.body.value("menu_custody_at_read", false), true) << run.body.dump();
        EXPECT_EQ(run.body.value("menu_custody_at_cleanup", true), false) << run.body.dump();
        EXPECT_EQ(run.body.value("popup_cancel_succeeded", true), false) << run.body.dump();
        EXPECT_EQ(run.body.value("popup_menu_state", ""), "not_restored") << run.body.dump();
        EXPECT_EQ(*cancels, 0) << "nothing cancelled";
        EXPECT_EQ(f.mixerMenus().size(), 1u) << "the pop-up left as it was";
        EXPECT_FALSE(run.reading.assignment);
    }
}

// Runs `change` once, on the first look at an open menu's actions after the slot was pressed: the
// engine asks for them only on the way to its cancel, after both checkmark reads.
void engineChangeWhenCancelOffered(PopupSim& f, std::function<void()> change) {
    // The runtime's hooks are replaced in place through the reference, each new one calling the
    // hook it replaces. Hooks set earlier on the same runtime therefore keep working, and the one
    // installed last runs first.
    auto& ax = f.s.logic->ax;
    auto pressed = std::make_shared<bool>(false);
    auto once = [pressed, done = std::make_shared<bool>(false), change] {
        // The done flag is set before the change runs, so a change that itself causes an
        // action-name read does not start it again.
        if (!*pressed || *done) return;
        *done = true;
        change();
    };
    if (auto press = ax.performActionResult)
        ax.performActionResult = [press, pressed](const AXElement& e, std::string_view action) {
            if (action == "AXPress") *pressed = true;
            return press(e, action);
        };
    if (auto names = ax.actionNamesResult)
        ax.actionNamesResult = [names, once](const AXElement& e) {
            once();
            return names(e);
        };
    if (auto names = ax.actionNames)
        ax.actionNames = [names, once](const AXElement& e) {
            once();
            return names(e);
        };
}

// From `*on`, every menu item shows no mark: the open pop-up no longer shows checked what the
// pressed slot's label announced.
void engineHideMarksWhen(PopupSim& f, std::shared_ptr<bool> on) {
    auto& ax = f.s.logic->ax;
    // A hidden mark is read as an attribute that does not exist, so the caller gets whatever the
    // simulation answers for an absent attribute, not a value made up here. Other attributes pass
    // through unchanged.
    if (auto plain = ax.attributeValue)
        ax.attributeValue = [plain, on](const AXElement& e, std::string_view a) {
            return *on && a == "AXMenuItemMarkChar" ? plain(e, "AXNoSuchAttribute") : plain(e, a);
        };
    if (auto checked = ax.attributeValueResult)
        ax.attributeValueResult = [checked, on](const AXElement& e, std::string_view a) {
            return *on && a == "AXMenuItemMarkChar" ? checked(e, "AXNoSuchAttribute") : checked(e, a);
        };
}

// From `*on`, Logic Pro's pop-up-level windows are listed under another window number.
void engineRenumberPopupWindowsWhen(PopupSim& f, std::shared_ptr<bool> on) {
    auto list = f.s.logic->onScreenWindowList;
    // The flag is looked at on each listing, so one wrapper shows the original numbers before the
    // switch and shifted ones after it. A list that did not read is passed on as it is.
    f.s.logic->onScreenWindowList = [list, on]() -> std::optional<WindowList> {
        auto windows = list();
        if (!windows || !*on) return windows;
        const auto level = WindowLevels::current().popUpMenu;
        for (auto& window : *windows) {
            auto layer = window.find("kCGWindowLayer");
            auto number = window.find("kCGWindowNumber");
            if (layer == window.end() || number == window.end()) continue;
            // Layer and number are held in variants of different widths, 32 and 64 bits. An entry
            // whose types do not match is left alone, and of the rest just those at pop-up menu
            // level change: number 40 becomes 1040.
            const auto* l = std::get_if<std::int32_t>(&layer->second.value);
            const auto* n = std::get_if<std::int64_t>(&number->second.value);
            if (l && n && *l == level) number->second = WindowInfoValue(std::int64_t{*n + 1000});
        }
        return windows;
    };
}

// A native pop-up is held only as it was found, showing checked what the slot's label announced:
// found again in another window, or no longer showing the bus the input slot names, it is not
// cancelled at the check before the cancel and is reported open; unchanged, it is read and cancelled.
TEST(CheckedRoutingPopupEngine, ANativePopupIsHeldOnlyAsFoundAndShowingItsSource) {
    // What happens to the pop-up when its cancel is offered. Renumbering breaks the match with the
    // window it was found in; hiding marks breaks the match with the bus that the slot names.
    enum class Change { none, windowRenumbered, marksGone };
    struct Case {
        const char* name;
        Request request;
        const char* strip;
        Change change;
        const char* state;
        const char* hint;
    };
    // The same renumbering ends differently for the two reads. The output read keeps state A and
    // reports the open pop-up beside its answer; the input read requires its original control to
    // survive clean-up and answers state C.
    const std::vector<Case> cases = {
        {"a native output pop-up unchanged", {RK::stripOutput, 0}, "Src", Change::none, "A", ""},
        {"a native input pop-up unchanged", {RK::physicalInputBus, 0}, "Aux A", Change::none, "A", ""},
        {"a native output pop-up listed in another window", {RK::stripOutput, 0}, "Src", Change::windowRenumbered,
         "A", ""},
        {"a native input pop-up listed in another window", {RK::physicalInputBus, 0}, "Aux A",
         Change::windowRenumbered, "C", "The checked input's original control did not survive cleanup."},
        {"a native input pop-up no longer showing its bus", {RK::physicalInputBus, 0}, "Aux A", Change::marksGone,
         "C", "The checked input's original control did not survive cleanup."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Src has No Output, so its output pop-up opens natively; Aux A's input pop-up is shown natively.
        EngineSim f({"No Output"}, "Bus 2");
        f.s.app().mutate([](simlogic::Model& m) { m.mixer.inputPopup.native = true; });
        // Shared by the wrapper and the trigger: it stays false through acquisition and both
        // reads, and is switched on when the cancel is offered.
        auto on = std::make_shared<bool>(false);
        if (c.change == Change::windowRenumbered) engineRenumberPopupWindowsWhen(f, on);
        if (c.change == Change::marksGone) engineHideMarksWhen(f, on);
        auto cancels = std::make_shared<int>(0);
        auto& ax = f.s.logic->ax;
        if (auto press = ax.performActionResult)
            ax.performActionResult = [press, cancels](const AXElement& e, std::string_view action) {
                if (action == "AXCancel") ++*cancels;
                return press(e, action);
            };
        engineChangeWhenCancelOffered(f, [on] { *on = true; });
        auto run = runEngine(f, c.request, f.s.bind(c.strip));
        EXPECT_EQ(run.body.value("native_popup", false), true) << run.body.dump();
        EXPECT_EQ(run.body.value("state", ""), c.state) << run.body.dump();
        EXPECT_EQ(run.body.value("menu_custody_at_read", false), true) << run.body.dump();
        if (c.change == Change::none) {
            expectClosedAndRestored(run.body);
            EXPECT_EQ(*cancels, 1);
            EXPECT_EQ(f.popupWindows(), 0);
            continue;
        }
        // Guards the case against passing for the wrong reason: without an offered cancel the
        // switch would not have been thrown, and zero cancels would prove nothing.
        ASSERT_TRUE(*on) << "the cancel was offered";
        EXPECT_EQ(run.body.value("hint", ""), c.hint) << run.body.dump();
        EXPECT_EQ(run.body.value("menu_custody_at_cleanup", true), false) << run.body.dump();
        EXPECT_EQ(run.body.value("popup_cancel_succeeded", true), false) << run.body.dump();
        EXPECT_EQ(run.body.value("popup_menu_state", ""), "not_restored") << run.body.dump();
        EXPECT_EQ(*cancels, 0) << "nothing cancelled";
        *on = false;
        // The switch has just been turned off, so the windows are counted from the plain listing.
        // One pop-up left confirms that withholding the cancel left the menu on screen.
        EXPECT_EQ(f.popupWindows(), 1) << "the pop-up left as it was";
    }
}

// An input read whose pop-up ignored its cancel through the close wait, then closed just as the read
// proved its source again, with the focus elsewhere: the source is not held, yet with Logic Pro back
// on the held window, document and Mixer area and no pop-up left, the pop-up is reported closed.
TEST(CheckedRoutingPopupEngine, AnInputPopupClosingAfterTheCloseWaitIsReportedClosed) {
    // Two answers are kept apart here. The source is not held, because the focus is now on a
    // header field, so the read ends in state C; the menu is gone by the time its state is
    // decided, so that state is closed although the close wait itself ran out.
    EngineSim f({"Bus 2"}, "Bus 2");
    f.s.app().mutate([](simlogic::Model& m) { m.mixer.inputPopup.faults = {simlogic::InputPopupFaultKind::cancelIgnored}; });
    auto& ax = f.s.logic->ax;
    auto cancelled = std::make_shared<bool>(false);
    auto closedLate = std::make_shared<bool>(false);
    if (auto press = ax.performActionResult)
        ax.performActionResult = [press, cancelled](const AXElement& e, std::string_view action) {
            if (action == "AXCancel") *cancelled = true;
            return press(e, action);
        };
    // The first look at the focus after the cancel: the pop-up has closed, and the keyboard focus
    // moved to Src's track-number field.
    auto moved = [cancelled, closedLate, sim = &f](std::string_view a) {
        // The condition picks the first focus look after the cancel and nothing before it. Unlike
        // the hooks on marks, this one changes the scene before forwarding, so the very look that
        // triggers it already sees the pop-up gone and the focus moved.
        if (!*cancelled || a != "AXFocusedUIElement" || *closedLate) return;
        *closedLate = true;
        sim->s.app().mutate([](simlogic::Model& m) {
            m.mixer.inputPopup.openOn.reset();
            m.trackRename.nameShape = simlogic::TrackRenameState::NameShape::zeroValueField;
            m.ui.focusedField = "track/" + std::to_string(m.tracks[0].id) + "/namefield";
        });
    };
    if (auto plain = ax.attributeValue)
        ax.attributeValue = [plain, moved](const AXElement& e, std::string_view a) {
            moved(a);
            return plain(e, a);
        };
    if (auto checked = ax.attributeValueResult)
        ax.attributeValueResult = [checked, moved](const AXElement& e, std::string_view a) {
            moved(a);
            return checked(e, a);
        };
    auto run = runEngine(f, {RK::physicalInputBus, 0}, f.s.bind("Aux A"));
    ASSERT_TRUE(*closedLate) << "the focus was looked at after the cancel";
    EXPECT_EQ(run.body.value("state", ""), "C") << run.body.dump();
    EXPECT_EQ(run.body.value("hint", ""), kRunCustodyLostText) << run.body.dump();
    // True although the simulated menu ignored the cancel: the member reports the action's result,
    // and popup_menu_state reports whether the menu closed.
    EXPECT_EQ(run.body.value("popup_cancel_succeeded", false), true) << run.body.dump();
    EXPECT_EQ(run.body.value("source_custody_after_cleanup", true), false) << run.body.dump();
    EXPECT_EQ(run.body.value("popup_menu_state", ""), "closed") << run.body.dump();
    EXPECT_EQ(f.popupWindows(), 0);
    EXPECT_TRUE(f.mixerMenus().empty());
}

} // namespace
} // namespace corvane::mixertest

namespace corvane::mixertest {
namespace {

// Makes one attribute of one element fail with cannotComplete while the rest of the tree reads
// normally, so a case can single out one gate. The key is the element's path in the simulated
// tree, such as controlbar/play.
void engineForceRead(PopupSim& f, const std::string& key, const char* attribute) {
    f.s.tree().forceStatus(platform::AXForcedStatus{platform::AXCall::copyAttributeValue, f.s.el(key), attribute,
                                                    platform::AXError::cannotComplete, std::nullopt});
}

// One text for four problems with the request itself: a target_ref or an index among the
// parameters, no bound strip, and a negative send ordinal. The four share the error
// invalid_params.
const char* const kNoTarget = "A current physical Mixer target_ref is required; no write inputs or indices are accepted.";
const char* const kUnsafe = "Cannot acquire an output menu while focus or modal state is unsafe or unreadable.";
// Shared by an unread window list, a pop-up already open and an unread input slot, so the text
// does not say which happened. The evidence members, such as acquisition_checkpoint, tell them
// apart.
const char* const kCheckpoint = "A unique output slot and absence of existing popups must be observed; nothing was pressed.";
// Answers a cancelled request, a reached deadline and a lost mutation gate alike.
const char* const kStopped = "The routing read request stopped before popup acquisition; nothing was pressed.";
const char* const kGeneral = "The checked output was unreadable, contradictory, or lost its original source/menu "
                             "custody; no destination was selected.";

// Every gate before the press answers its own code and text, with nothing pressed and the pop-up
// never opened; an input read also names the acquisition checkpoint it stopped at.
TEST(CheckedRoutingPopupEngine, GatesRefuseWithNothingPressed) {
    // The evidence lists members that the refusal must carry beyond the common ones. It defaults
    // to an empty object, which makes the loop over it do nothing for cases that name none.
    struct Case {
        const char* name;
        Request request;
        const char* strip; // nullptr: no strip bound
        ChannelParams params;
        std::function<void(EngineSim&)> setup;
        const char* error;
        const char* hint;
        json evidence = json::object(); // more members the refusal carries
    };
    auto none = [](EngineSim&) {};
    // The scene is valid for the output, the input and the send at ordinal 1, so a case fails
    // through its own request or setup. Ordinal 0 names an empty slot on Src. An input read names
    // its checkpoint, while an output read over the same open pop-up gives just the number of
    // windows.
    const std::vector<Case> cases = {
        {"target_ref among the parameters", {RK::stripOutput, 0}, "Src", {{"target_ref", "mix_1"}}, none,
         "invalid_params", kNoTarget},
        {"an index among the parameters", {RK::stripOutput, 0}, "Src", {{"index", "0"}}, none, "invalid_params",
         kNoTarget},
        {"no strip bound", {RK::stripOutput, 0}, nullptr, {}, none, "invalid_params", kNoTarget},
        {"a negative send ordinal", {RK::sendDestination, -1}, "Src", {}, none, "invalid_params", kNoTarget},
        {"the strip gone from its window", {RK::stripOutput, 0}, "Src", {},
         [](EngineSim& f) { f.s.app().mutate([](simlogic::Model& m) { m.windows.mixer = false; }); },
         "stale_target_reference", "The original physical source is no longer in its bound project/window."},
        {"an editable name field focused", {RK::stripOutput, 0}, "Src", {},
         [](EngineSim& f) {
             f.s.app().mutate([](simlogic::Model& m) {
                 m.trackRename.nameShape = simlogic::TrackRenameState::NameShape::textField;
                 m.ui.focusedField = "track/" + std::to_string(m.tracks[0].id) + "/name";
             });
         },
         "readback_unavailable", kUnsafe, {{"keyboard_focus", "text_editing"}}},
        {"a sheet over the main window", {RK::stripOutput, 0}, "Src", {}, [](EngineSim& f) { engineOpenSheet(f); },
         "readback_unavailable", kUnsafe},
        {"playing", {RK::stripOutput, 0}, "Src", {},
         [](EngineSim& f) { f.s.app().mutate([](simlogic::Model& m) { m.transport.playing = true; }); },
         "unsupported_state", "Output-menu acquisition requires stopped transport.", {{"transport", "playing"}}},
        {"recording", {RK::sendDestination, 1}, "Src", {},
         [](EngineSim& f) { f.s.app().mutate([](simlogic::Model& m) { m.transport.recording = true; }); },
         "unsupported_state", "Output-menu acquisition requires stopped transport.", {{"transport", "recording"}}},
        {"Play does not read", {RK::stripOutput, 0}, "Src", {},
         [](EngineSim& f) { engineForceRead(f, "controlbar/play", "AXValue"); }, "transport_state_unknown",
         "Play and Record must read before menu acquisition.",
         {{"transport_play_read", false}, {"transport_record_read", false}}},
        {"an empty send slot", {RK::sendDestination, 0}, "Src", {}, none, "readback_unavailable",
         "The requested ordinal has no uniquely qualified assigned-send list control; nothing was pressed."},
        {"the window list does not read", {RK::physicalInputBus, 0}, "Aux A", {}, [](EngineSim& f) { *f.listDown = true; },
         "readback_unavailable", kCheckpoint,
         {{"acquisition_checkpoint", "on_screen_windows"}, {"help_read_guard_stopped", false},
          {"acquisition_at_refusal", "current"}}},
        {"a pop-up already open", {RK::physicalInputBus, 0}, "Aux A", {}, [](EngineSim& f) { f.press(); },
         "readback_unavailable", kCheckpoint,
         {{"acquisition_checkpoint", "native_popup_absence"}, {"open_popup_menu_windows", 1}}},
        {"a pop-up already open, an output read", {RK::stripOutput, 0}, "Src", {}, [](EngineSim& f) { f.press(); },
         "readback_unavailable", kCheckpoint, {{"open_popup_menu_windows", 1}}},
        {"the input slot does not read", {RK::physicalInputBus, 0}, "Aux A", {},
         [](EngineSim& f) { engineForceRead(f, f.s.strip("Aux A") + "/input", "AXDescription"); },
         "readback_unavailable", kCheckpoint, {{"acquisition_checkpoint", "original_slot"}}},
        {"another application holding the keyboard", {RK::physicalInputBus, 0}, "Aux A", {},
         [](EngineSim& f) {
             // The hook reports a process id one higher than the simulated Logic Pro's, so the
             // keyboard appears to belong elsewhere; no such process has to exist.
             f.s.logic->focusedApplicationPID = [other = f.s.app().pid() + 1] { return std::optional<std::int32_t>(other); };
         },
         "readback_unavailable", "The input read requires current Logic keyboard ownership; nothing was pressed."},
        {"the request cancelled", {RK::stripOutput, 0}, "Src", {}, [](EngineSim& f) { f.request.requestCancellation(); },
         "readback_unavailable", kStopped},
        {"the request at its deadline", {RK::stripOutput, 0}, "Src", {}, [](EngineSim& f) { f.request.reachDeadline(); },
         "readback_unavailable", kStopped},
        {"the mutation gate taken over", {RK::sendDestination, 1}, "Src", {},
         [](EngineSim& f) { f.request.takeOverLease(); }, "readback_unavailable", kStopped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineSim f({"Stereo Output"}, "Bus 2", {simlogic::SimSend{"Bus 3", 0.5, "-3.0 dB", false}});
        // Bound before the setup runs, so a case that closes the Mixer leaves a binding that was
        // once valid. That is what separates stale_target_reference from the invalid_params given
        // for no binding at all.
        const auto strip = c.strip ? std::optional(f.s.bind(c.strip)) : std::nullopt;
        c.setup(f);
        auto run = runEngine(f, c.request, strip, c.params);
        EXPECT_EQ(run.body.value("success", true), false) << run.body.dump();
        EXPECT_EQ(run.body.value("state", ""), "C");
        EXPECT_EQ(run.body.value("error", ""), c.error) << run.body.dump();
        EXPECT_EQ(run.body.value("hint", ""), c.hint);
        // An absent member reads as null and so fails against the expected value, with its key in
        // the message.
        for (const auto& [key, value] : c.evidence.items()) EXPECT_EQ(run.body.value(key, json()), value) << key;
        EXPECT_EQ(run.body.value("navigation_attempted", true), false);
        EXPECT_EQ(run.body.value("write_attempted", true), false);
        EXPECT_EQ(run.body.value("popup_menu_state", ""), "not_opened");
        EXPECT_EQ(run.presses, 0u) << "nothing pressed";
        EXPECT_FALSE(run.reading.assignment || run.reading.inputAssignment);
    }
}

// What the press leaves unproven answers its own code and text: no pop-up or two, playback starting,
// a checked entry that cannot be proven (an unreadable or foreign mark, a label that changes as the
// pop-up opens, a current output the menu does not offer), a send mode census missing, an input
// control whose pop-up never closed. The reference itself is fine, so none of them asks for a new one.
TEST(CheckedRoutingPopupEngine, WhatThePressLeavesUnprovenAnswersItsOwnCodeAndText) {
    using K = RoutingPopupFaultKind;
    // Adds one pop-up fault to the scene. The title picks the menu entry a mark fault applies to,
    // such as Bus 5 or Post Fader; faults of the whole pop-up leave it empty.
    auto fault = [](K kind, std::string title = "") {
        return [kind, title](EngineSim& f) {
            f.s.app().mutate([&](simlogic::Model& m) { m.mixer.routingPopups.faults.push_back({kind, title, -25204}); });
        };
    };
    struct Case {
        const char* name;
        Request request;
        const char* strip;
        std::function<void(EngineSim&)> setup;
        const char* hint;
        const char* menuState;
        // Off by default. The one case that sets it makes the Post Fader mark unreadable, which
        // touches the send modes and not the destination mark on Bus 3.
        bool censusRead = false; // the send read asks for its mode census
    };
    // Given when no single menu could be tied to the press: none appeared, two appeared, or a
    // window came up without a menu the wait could find. With nothing to call its own, the engine
    // sends no cancel.
    const char* const unestablished = "The press did not establish one popup owned by the unchanged source; no "
                                      "destination was selected and no unowned cleanup was attempted.";
    // The menu state separates what is known: not_observed when nothing came up, unknown when
    // something may still be open, closed when the engine's own pop-up was cancelled, not_restored
    // when the cancel had no effect. The offered buses are cut to one in the case whose current
    // output, Bus 5, must be absent from the menu.
    const std::vector<Case> cases = {
        {"the press opens nothing", {RK::stripOutput, 0}, "Src", fault(K::slotOpensNothing), unestablished,
         "not_observed"},
        {"a send slot's press opening nothing", {RK::sendDestination, 1}, "Src", fault(K::slotOpensNothing),
         unestablished, "not_observed"},
        {"two menus", {RK::stripOutput, 0}, "Src", fault(K::secondMenu), unestablished, "unknown"},
        // The press opens no menu the wait can find, yet a pop-up-level window comes up with it and is
        // still listed when the wait ends: nothing the request can account for, so not "not_observed".
        {"a pop-up still open after a wait that found no menu", {RK::stripOutput, 0}, "Src",
         [](EngineSim& f) {
             f.s.app().mutate([](simlogic::Model& m) {
                 m.mixer.routingPopups.faults.push_back({K::slotOpensNothing, "", -25204});
             });
             // The original press is kept and called first; the lingering window is added once it
             // has returned, so the engine's wait finds no menu while the window list is not
             // empty.
             auto press = f.s.logic->ax.performActionResult;
             f.s.logic->ax.performActionResult = [press, &f](const AXElement& e, std::string_view action) {
                 auto done = press(e, action);
                 if (action == "AXPress")
                     f.s.app().mutate([](simlogic::Model& m) { m.mixer.routingPopups.lingeringWindow = true; });
                 return done;
             };
         },
         unestablished, "unknown"},
        {"play starting with the menu open", {RK::stripOutput, 0}, "Src", fault(K::playOnOpen),
         "The acquired popup lost original source custody; no unowned cleanup was attempted.", "closed"},
        {"an unreadable mark", {RK::stripOutput, 0}, "Src", fault(K::markUnreadable, "Bus 5"), kGeneral, "closed"},
        {"a foreign mark", {RK::stripOutput, 0}, "Src", fault(K::foreignMark, "Bus 5"), kGeneral, "closed"},
        {"the slot's label changing as the pop-up opens", {RK::stripOutput, 0}, "Src", fault(K::labelCaseOnOpen),
         "The acquired popup lost original source custody; no unowned cleanup was attempted.", "closed"},
        {"the current output missing from the menu", {RK::stripOutput, 0}, "Src",
         [](EngineSim& f) { f.s.app().mutate([](simlogic::Model& m) { m.mixer.routingPopups.buses = 1; }); },
         kGeneral, "closed"},
        {"a send's mode census missing", {RK::sendDestination, 1}, "Src", fault(K::markUnreadable, "Post Fader"),
         "The complete checked Send mode census was missing, ambiguous or changed.", "closed", true},
        {"an input pop-up whose cancel is ignored", {RK::physicalInputBus, 0}, "Aux A",
         [](EngineSim& f) {
             f.s.app().mutate([](simlogic::Model& m) { m.mixer.inputPopup.faults = {simlogic::InputPopupFaultKind::cancelIgnored}; });
         },
         "The checked input's original control did not survive cleanup.", "not_restored"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Src outputs to Bus 5, the entry that the output mark faults name, so the unreadable or
        // foreign mark falls on the current output and cannot be passed over.
        EngineSim f({"Bus 5"}, "Bus 2", {simlogic::SimSend{"Bus 3", 0.5, "-3.0 dB", false}});
        c.setup(f);
        // The binding is set up by hand instead of through runEngine because the read has to be
        // adjusted between its creation and its run.
        AXMixerStripBinding::HeldBindingScope scope(f.s.bind(c.strip));
        auto read = AC::routingToolRead(c.request, f.s.logic, kEngineTimings, {});
        // Both flags follow the case: the census is asked for and also made a condition of the
        // answer, so a failure to read the modes fails the whole read.
        read.readSendMode = read.requiresSendModeCensus = c.censusRead;
        const auto before = f.actions();
        auto reading = AC::runCheckedRoutingPopup(read);
        const auto body = json::parse(reading.result, nullptr, false);
        EXPECT_EQ(body.value("state", ""), "C") << body.dump();
        EXPECT_EQ(body.value("error", ""), "readback_unavailable") << body.dump();
        EXPECT_EQ(body.value("hint", ""), c.hint);
        EXPECT_EQ(body.value("popup_menu_state", ""), c.menuState) << body.dump();
        EXPECT_EQ(body.value("navigation_attempted", false), true);
        EXPECT_EQ(body.value("write_attempted", true), false);
        // Bounds instead of an exact count, because the cases differ in whether a pop-up of their
        // own was there to cancel. A third action would go beyond the press and the cancel, the
        // two that a read may perform.
        const auto actions = f.actions() - before;
        EXPECT_GE(actions, 1u) << "the slot was pressed";
        EXPECT_LE(actions, 2u) << "then at most its pop-up's cancel: no entry chosen";
        if (std::string(c.hint) == unestablished) {
            EXPECT_EQ(actions, 1u) << "no menu of its own, so nothing cancelled";
        }
        EXPECT_FALSE(reading.assignment || reading.inputAssignment || reading.sendMode);
    }
}

} // namespace
} // namespace corvane::mixertest
