// The source facts a routing request proves around its press on the simulated Logic Pro: the control
// it addresses (input slot, send destination button, output slot, or the empty slot a fresh send
// fills), its label, the stopped transport and the absence of a modal window, each refusal logged
// only for a send write; the bus check before a send is pointed at a bus; and the strip, window and
// transport custody checks.

#include "MixerFixture.hpp"
#include "MixerSlotsFixture.hpp"
#include "PopupSimFixture.hpp"

#include "Corvane/Accessibility/Mixer/Routing/RoutingEvidence.hpp"
#include "Corvane/Accessibility/Mixer/Routing/RoutingSendRecords.hpp"
#include "Corvane/Accessibility/Tracks/TrackHeaderOperations.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "UILookup/LookupFixture.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::mixertest {
namespace {

namespace E = AXLogicProElements;
using AC = AccessibilityChannel;

// Makes one attribute read of one element answer with `status` through the simulated tree. It
// takes effect from the call on, so the tests here call it after they have found the control they
// need; forced earlier, the lookup could fail instead of the check under test.
void forceRead(SimMixer& s, const AXElement& e, const std::string& attribute, platform::AXError status) {
    s.tree().forceStatus(platform::AXForcedStatus{platform::AXCall::copyAttributeValue, e, attribute, status,
                                                  std::nullopt});
}

// The Bass strip's input slot, as a request reads it before its press.
struct InputSource {
    // Owned interface work runs inside a request that holds the mutation gate.
    corvane::testsupport::GateHoldingRequest request;
    // Declared after `request`, so the gate is held while the simulator is built and while the
    // constructor body binds and reads. Members are destroyed in reverse order, so the gate is
    // also still held while the simulator goes away.
    SimMixer s;
    AC::RoutingSourceSubject subject;
    std::int32_t pid = 0;
    // Leaves a subject whose facts all hold, so that a test can break one of them at a time. A
    // failed slot reading does not stop the constructor, as it uses EXPECT; the subject then holds
    // whatever was found.
    InputSource() {
        subject.binding = s.bind("Bass");
        subject.isInput = true;
        auto [reading, control] = E::readInputSlot(subject.binding.strip, s.logic->ax);
        EXPECT_EQ(reading, E::InputSlotReading::sourceText("Input 1"));
        // With no control found this is a default element, which is why the fact test asserts that
        // the original control is not null before it trusts a row's result.
        subject.originalControl = control.value_or(AXElement());
        subject.expectedLabel = "Input 1";
        pid = s.app().pid();
    }
};

// Every row starts from a fresh subject that passes and changes one thing, so the fact named in
// the log can be put down to that change. Rows run once as a plain request and once as a send
// write, and the return value must be the same both times.
TEST(RoutingSourceFacts, EachFactFailsAloneAndIsLoggedOnlyForASendWrite) {
    struct Case {
        const char* name;
        // Handed to the check as its first argument. The two rows that expect "Input 2" differ in
        // this flag alone: compared, the label refuses; not compared, the same mismatch passes.
        bool compareLabel;
        std::function<void(InputSource&)> change;
        std::optional<std::string> refusal; // the fact named, nothing when the facts hold
        bool silent = false;                // refused before any fact, without a line
    };
    const std::vector<Case> cases = {
        {"nothing changed", true, [](InputSource&) {}, std::nullopt},
        {"another control recorded", true,
         [](InputSource& f) { f.subject.originalControl = *E::outputSlotControl(f.subject.binding.strip, f.s.logic->ax); },
         "original control"},
        {"the label expected otherwise", true, [](InputSource& f) { f.subject.expectedLabel = "Input 2"; },
         "original label"},
        {"a changed label, the label not compared", false, [](InputSource& f) { f.subject.expectedLabel = "Input 2"; },
         std::nullopt},
        {"Logic Pro playing", true, [](InputSource& f) { f.s.app().mutate([](auto& m) { m.transport.playing = true; }); },
         "stopped transport"},
        {"Logic Pro recording", true,
         [](InputSource& f) { f.s.app().mutate([](auto& m) { m.transport.recording = true; }); }, "stopped transport"},
        {"a blocking dialog", true,
         [](InputSource& f) {
             // The dialog is added to the model after the subject was captured, so control and
             // label still match and the modal state is the one fact left to fail.
             f.s.app().mutate([](simlogic::Model& m) {
                 simlogic::Dialog d;
                 d.id = 9;
                 d.title = "Alert";
                 d.buttons = {"OK"};
                 m.dialogs.push_back(d);
             });
         },
         "modal state"},
        {"another process", true, [](InputSource& f) { f.pid += 1; }, std::nullopt, true},
    };
    // Eight rows in two passes make sixteen runs. A refusal line is expected in five of them: the
    // rows that name a fact, in the pass that writes a send.
    for (const bool writesASend : {false, true}) {
        for (const auto& c : cases) {
            // A new capture for every run, so a line left by an earlier row cannot satisfy this
            // one.
            corvane::testing::LogCapture log;
            InputSource f;
            ASSERT_FALSE(f.subject.originalControl.isNull()) << c.name;
            // An empty replacement is enough to mark the subject as a send write. It is set before
            // the row's change, so a row could still override it.
            if (writesASend) f.subject.replacement = AC::SendReplacement{};
            c.change(f);
            // A silent row names no fact yet must refuse, so an empty `refusal` alone does not
            // mean success. For "another process" `refusal` is empty and `silent` is true, giving
            // false; for the uncompared label both are unset, giving true.
            const bool holds = !c.refusal && !c.silent;
            EXPECT_EQ(AC::checkRoutingSourceAroundPopup(c.compareLabel, *f.s.logic, f.pid, f.subject), holds)
                << c.name;
            const bool logged = log.contains("Routing source facts refused");
            // The silent row has no `refusal` value, so this expects no line from it even in the
            // send pass, although the check returned false.
            EXPECT_EQ(logged, writesASend && c.refusal.has_value()) << c.name;
            if (writesASend && c.refusal) {
                EXPECT_TRUE(log.contains("Routing source facts refused: " + *c.refusal)) << c.name;
            }
        }
    }
}

// The refusal line goes through the rate-limited log: ten identical lines a second, then a count of
// those withheld before the next one admitted.
TEST(RoutingSourceFacts, IdenticalRefusalLinesAreRateLimited) {
    corvane::testing::LogCapture log;
    // With the clock frozen all twelve calls below fall in the same second however slowly the test
    // runs; time moves on at `advance` alone.
    log.freezeClock();
    InputSource f;
    f.subject.replacement = AC::SendReplacement{};
    f.s.app().mutate([](auto& m) { m.transport.playing = true; });
    const std::string refusal = "Routing source facts refused: stopped transport";
    // Reduces the captured log to one word per line of interest, in order, and drops everything
    // else. The lock is taken because the captured lines are shared with the logger. A line that
    // holds both texts counts as "suppressed", so a summary that quotes the refusal is not
    // mistaken for another refusal.
    auto lines = [&] {
        std::vector<std::string> kept;
        std::lock_guard guard(*log.lock);
        for (const auto& line : *log.lines)
            if (line.find(refusal) != std::string::npos || line.find("Suppressed") != std::string::npos)
                kept.push_back(line.find("Suppressed") != std::string::npos ? "suppressed" : "refused");
        return kept;
    };
    // The check refuses all twelve times; the limit affects what is logged and not the answer. Ten
    // lines are admitted and two withheld.
    for (int i = 0; i < 12; ++i) EXPECT_FALSE(AC::checkRoutingSourceAroundPopup(true, *f.s.logic, f.pid, f.subject));
    EXPECT_EQ(lines(), std::vector<std::string>(10, "refused"));
    // One millisecond past the one-second window, so the next identical line is admitted again.
    log.advance(std::chrono::milliseconds(1001));
    EXPECT_FALSE(AC::checkRoutingSourceAroundPopup(true, *f.s.logic, f.pid, f.subject));
    auto after = lines();
    // Ten first lines, the count of those withheld and the newly admitted refusal make twelve. The
    // assertion is fatal because the next two lines index entries 10 and 11.
    ASSERT_EQ(after.size(), 12u);
    EXPECT_EQ(after[10], "suppressed");
    EXPECT_EQ(after[11], "refused");
    // Twelve calls less the ten admitted leaves two; the thirteenth call is the one that brings
    // the count out and is not part of it.
    EXPECT_TRUE(log.contains("Suppressed 2 identical messages"));
}

// A send's destination button is found by its place in the strip, not by its label, so its label can
// fail alone: unreadable, it refuses even when the label is not compared.
TEST(RoutingSourceFacts, AnUnreadableLabelRefusesEvenUncompared) {
    corvane::testing::LogCapture log;
    SimMixer s(slotsScene());
    AC::RoutingSourceSubject subject;
    subject.binding = s.bind("Vocal");
    subject.replacement = AC::SendReplacement{};
    subject.sendControl = E::assignedSendControl(subject.binding.strip, 1, s.logic->ax);
    ASSERT_TRUE(subject.sendControl);
    // The ordinal must be the one the control was looked up with, and the subject must say it
    // addresses a send. HeldSendControlsAndEmptySlots shows a held send control being withheld
    // when either differs, which here would blur a label failure into a control failure.
    subject.ordinal = 1;
    subject.notASend = false;
    subject.originalControl = subject.sendControl->list;
    // Forced once the control has been found and recorded, so the element itself still matches and
    // its description is the one thing that cannot be read.
    forceRead(s, subject.originalControl, "AXDescription", platform::AXError::cannotComplete);
    // The first argument switches the label comparison off, yet the check still refuses: not
    // comparing a label does not excuse failing to read it.
    EXPECT_FALSE(AC::checkRoutingSourceAroundPopup(false, *s.logic, s.app().pid(), subject));
    EXPECT_TRUE(log.contains("Routing source facts refused: original label"));
    // Rules out the other explanation, that the button was no longer found in the strip.
    EXPECT_FALSE(log.contains("Routing source facts refused: original control"));
}

// A send's destination button shows its destination as a title and carries no label: held by its
// control, it passes while it still carries none, and a label showing up on it refuses.
TEST(RoutingSourceFacts, AnUnlabelledSendButtonIsHeldByItsControl) {
    corvane::testing::LogCapture log;
    SimMixer s(slotsScene());
    AC::RoutingSourceSubject subject;
    subject.binding = s.bind("Vocal");
    subject.replacement = AC::SendReplacement{};
    subject.sendControl = E::assignedSendControl(subject.binding.strip, 1, s.logic->ax);
    ASSERT_TRUE(subject.sendControl);
    subject.ordinal = 1;
    subject.notASend = false;
    subject.originalControl = subject.sendControl->list;
    // `expectedLabel` has not been set here, and the label is compared: an absent label matches an
    // expectation that was left unset.
    EXPECT_TRUE(AC::checkRoutingSourceAroundPopup(true, *s.logic, s.app().pid(), subject));
    EXPECT_FALSE(log.contains("Routing source facts refused"));
    // The button stays as it is and the expectation changes instead. The mismatch is the same seen
    // from the other side: one of the two has a label and the other has none.
    subject.expectedLabel = "Bus 1";
    EXPECT_FALSE(AC::checkRoutingSourceAroundPopup(true, *s.logic, s.app().pid(), subject));
    EXPECT_TRUE(log.contains("Routing source facts refused: original label"));
}

// This entry point takes no flag for the label, so a changed expectation must refuse where
// `checkRoutingSourceAroundPopup` could be told to ignore it.
TEST(RoutingSourceFacts, HeldReadFocusFactsAlwaysCompareTheLabel) {
    InputSource f;
    EXPECT_TRUE(AC::verifyHeldReadFocusFacts(std::nullopt, *f.s.logic, f.pid, f.subject));
    f.subject.expectedLabel = "Input 2";
    EXPECT_FALSE(AC::verifyHeldReadFocusFacts(std::nullopt, *f.s.logic, f.pid, f.subject));
    // A second, untouched source, because the first already refuses on its label and would hide
    // what closing the Mixer does.
    InputSource g;
    g.s.app().mutate([](simlogic::Model& m) { m.windows.mixer = false; });
    EXPECT_FALSE(AC::verifyHeldReadFocusFacts(std::nullopt, *g.s.logic, g.pid, g.subject)) << "the Mixer closed";
}

// The full checkpoint around the Bass strip's open input pop-up: the keyboard where the request found
// it, or in the pop-up's search field directly or in one wrapper; no focused window only while the
// Mixer area shows exactly that menu.
TEST(RoutingSourceFacts, TheFullCheckpointAroundAnOpenInputPopup) {
    corvane::testsupport::GateHoldingRequest request;
    using Place = simlogic::SearchFieldPlace;
    // `scene` is applied before the press, since it sets how the pop-up will behave when it opens.
    // `after` is applied once the pop-up is up, for changes that must happen around an open menu.
    struct Case {
        const char* name;
        std::function<void(simlogic::Model&)> scene;
        int open; // 0: nothing pressed; 1: the slot pressed, the menu not handed over; 2: handed over
        bool holds;
        std::function<void(InputSource&)> after = {};
    };
    // Puts the search field at the given place in the pop-up and has the keyboard focus go to it,
    // so the rows differ in the wrapper alone. A menu item or a group is accepted as the one
    // wrapper; a scroll area is not.
    auto searchIn = [](Place place) {
        return [place](simlogic::Model& m) {
            m.mixer.inputPopup.searchField = place;
            m.mixer.inputPopup.focusSearchField = true;
        };
    };
    // Two scenes appear with `open` at 2 and again at 1. The pop-up is equally open in both, so
    // the opposite results show that a moved focus or an absent focused window is excused by the
    // menu handed over and not by what is on screen.
    const std::vector<Case> cases = {
        {"no pop-up, focus as found", [](auto&) {}, 0, true},
        {"pop-up open, focus as found", [](auto&) {}, 2, true},
        {"focus in the search field", searchIn(Place::direct), 2, true},
        {"the search field in a group", searchIn(Place::group), 2, true},
        {"the search field in a menu item", searchIn(Place::menuItem), 2, true},
        {"the search field in a scroll area", searchIn(Place::scrollArea), 2, false},
        {"the application itself focused", [](auto& m) { m.mixer.inputPopup.focusApplication = true; }, 2, false},
        {"no focused window while the menu is open", [](auto& m) { m.mixer.inputPopup.hidesFocusedWindow = true; },
         2, true},
        {"focus in the search field, no menu handed over", searchIn(Place::direct), 1, false},
        {"no focused window, no menu handed over", [](auto& m) { m.mixer.inputPopup.hidesFocusedWindow = true; }, 1,
         false},
        {"Logic Pro not in front", [](auto&) {}, 2, false,
         [](InputSource& f) { f.s.app().mutate([](simlogic::Model& m) { m.ui.frontmost = false; }); }},
        {"Logic Pro's frontmost state unreadable", [](auto&) {}, 2, false,
         [](InputSource& f) { forceRead(f.s, *f.subject.app, "AXFrontmost", platform::AXError::cannotComplete); }},
        {"Logic Pro playing", [](auto&) {}, 2, false,
         [](InputSource& f) { f.s.app().mutate([](simlogic::Model& m) { m.transport.playing = true; }); }},
    };
    for (const auto& c : cases) {
        InputSource f;
        f.s.app().mutate(c.scene);
        const auto& ax = f.s.logic->ax;
        const auto app = ax.axApp(f.pid);
        f.subject.app = app;
        // Read before the press, so it records where the keyboard was when the request began. Read
        // later, it could record the pop-up's own search field, and the rows that move the focus
        // there would prove nothing.
        f.subject.originalFocus = AXHelpers::readElementAttribute(app, "AXFocusedUIElement", ax);
        ASSERT_TRUE(f.subject.originalFocus) << c.name;
        std::optional<AXElement> menu;
        if (c.open > 0) {
            ASSERT_TRUE(AXHelpers::performActionResult(f.subject.originalControl, "AXPress", ax)) << c.name;
            auto menus = AC::readChildMenu(f.subject.binding.mixer, ax);
            // Exactly one menu has to be up before `front()` is taken as the pressed slot's menu.
            // This also runs when `open` is 1, which proves that the menu withheld from the check
            // really opened.
            ASSERT_TRUE(menus && menus->size() == 1) << c.name;
            if (c.open == 2) menu = menus->front();
        }
        // Rows without a later change leave this function empty, and calling an empty
        // std::function throws.
        if (c.after) c.after(f);
        EXPECT_EQ(AC::verifyRoutingSourceFacts(menu, true, *f.s.logic, f.pid, f.subject), c.holds) << c.name;
    }
}

// What Logic Pro may change as the pressed pop-up opens: the checkpoint after the press names it.
TEST(RoutingSourceFacts, APopupThatChangesTheSourceAsItOpens) {
    // The faults act as the pop-up opens, so the same subject is checked twice, before and after
    // the press, and `refusal` is what the second check must name.
    struct Case {
        const char* name;
        std::vector<RoutingPopupFaultKind> faults;
        std::optional<std::string> refusal;
    };
    // The two label rows show that the comparison is exact: "Stereo Output" in capitals or with an
    // extra blank counts as another label.
    const std::vector<Case> cases = {
        {"nothing changes", {}, std::nullopt},
        {"playback starts", {RoutingPopupFaultKind::playOnOpen}, "stopped transport"},
        {"the slot's label turns to capitals", {RoutingPopupFaultKind::labelCaseOnOpen}, "original label"},
        {"the slot's label gains a blank", {RoutingPopupFaultKind::labelBlanksOnOpen}, "original label"},
    };
    for (const auto& c : cases) {
        corvane::testing::LogCapture log;
        PopupSim p(PopupScene{"Stereo Output", c.faults});
        AC::RoutingSourceSubject subject;
        // Marks the subject as a send write, without which a refusal would leave no line to check.
        subject.replacement = AC::SendReplacement{};
        subject.binding = p.source;
        subject.originalControl = p.slot;
        subject.expectedLabel = "Stereo Output";
        const auto pid = p.s.app().pid();
        // The facts must hold with the fault already configured but the pop-up still closed;
        // otherwise the refusal below could not be blamed on the opening.
        ASSERT_TRUE(AC::checkRoutingSourceAroundPopup(true, *p.s.logic, pid, subject)) << c.name << ": before";
        p.press();
        // Shows that the press did open one menu, so the second check runs around an open pop-up.
        ASSERT_EQ(p.mixerMenus().size(), 1u) << c.name;
        EXPECT_EQ(AC::checkRoutingSourceAroundPopup(true, *p.s.logic, pid, subject), !c.refusal) << c.name;
        if (c.refusal) {
            EXPECT_TRUE(log.contains("Routing source facts refused: " + *c.refusal)) << c.name;
        }
    }
}

// Runs the same press with and without the fault. Both the direct census comparison and the
// classification of the assigned slot must hold without it and refuse with it, so neither can
// drift from the other unnoticed.
TEST(RoutingSourceFacts, APeerSendMovedAsThePopupOpenedBreaksThePeerCensus) {
    for (const bool fault : {false, true}) {
        SimMixer s(slotsScene([fault](simlogic::Model& m) {
            if (fault) m.mixer.routingPopups.faults.push_back({RoutingPopupFaultKind::peerSendOnOpen, "", -25204});
        }));
        auto mixer = s.bind("Synth").mixer;
        auto strips = readCompleteMixerStrips(mixer, s.logic->ax);
        ASSERT_TRUE(strips);
        // Taken before the press, as the state that the strips are compared with once the pop-up
        // is open.
        auto held = RoutingEvidence::censusSendSlots(*strips, s.logic->ax);
        // The classification wants plain censuses, one per strip in the same order. A strip whose
        // census could not be read gets an empty one instead of being skipped, since skipping
        // would shift all the strips after it.
        AC::PeerCensuses peers;
        for (const auto& census : held) peers.push_back(census.value_or(AC::SendCensus{}));
        auto slot = E::findOutputSlot(s.el(s.strip("Synth")), s.logic->ax);
        ASSERT_TRUE(slot);
        // The press goes to Synth's output slot. Opening any pop-up of the strip is enough to
        // trigger the fault; the sends themselves are not pressed.
        ASSERT_TRUE(AXHelpers::performActionResult(slot->control, "AXPress", s.logic->ax));
        AC::SendReplacement modeChange;
        modeChange.modeChange = AC::SendModeChange{AC::SendMode::postFader, AC::SendMode::preFader};
        EXPECT_EQ(RoutingEvidence::sendCensusUnchanged(*strips, held, s.logic->ax), !fault);
        EXPECT_EQ(AC::classifyAssignedSendSlot(*strips, std::nullopt, modeChange, *strips, peers,
                                               s.el(s.strip("Synth")), s.logic->ax),
                  !fault);
    }
}

// One strip asked twice, where the fourth argument alone picks the input slot or the output slot.
// The third call asks a strip without an input slot and gets nothing, never the output slot in its
// place.
TEST(RoutingInputControl, TheAddressedControlOrNothing) {
    corvane::testing::LogCapture log;
    SimMixer s;
    const auto bass = s.el(s.strip("Bass"));
    auto [reading, input] = E::readInputSlot(bass, s.logic->ax);
    ASSERT_TRUE(input);
    EXPECT_EQ(AC::readRoutingInputControl(std::nullopt, bass, *s.logic, true, std::nullopt, 0, true), input);
    EXPECT_EQ(AC::readRoutingInputControl(std::nullopt, bass, *s.logic, false, std::nullopt, 0, true),
              E::outputSlotControl(bass, s.logic->ax));
    // Asserted before the failing call, because the capture keeps its lines and the check would be
    // meaningless afterwards.
    EXPECT_FALSE(log.contains("Routing input control unavailable"));
    EXPECT_FALSE(AC::readRoutingInputControl(std::nullopt, s.el(s.strip("Keys")), *s.logic, true, std::nullopt, 0, true));
    EXPECT_TRUE(log.contains("Routing input control unavailable: reading=noSlot, help_guard_stopped=false"));
}

// An empty slot must be found again with the same control and the same path to it. An assigned
// send must match its ordinal and all its parts, and the request must address a send.
TEST(RoutingInputControl, HeldSendControlsAndEmptySlots) {
    SimMixer s(slotsScene());
    const auto vocal = s.el(s.strip("Vocal"));
    const auto synth = s.el(s.strip("Synth"));
    auto control = E::assignedSendControl(vocal, 1, s.logic->ax); // after the send slot
    ASSERT_TRUE(control);
    auto empty = AC::classifySendSlotOccupancy(synth, s.logic->ax);
    ASSERT_TRUE(empty);

    // Builds a fresh-send request around the empty slot with a path of the caller's choice, so the
    // control stays right while the path is varied.
    auto creation = [&](std::vector<AXElement> path) {
        AC::SendReplacement r;
        r.creation = AC::FreshSendCreation{{empty->control, std::move(path)}, {}, {}};
        return std::optional(r);
    };
    auto restoration = AC::SendReplacement{};
    // Only the empty slot of the removal counts here; its renewal is not consulted.
    const AXMixerStripBinding::Binding held{synth, synth, synth, ""};
    const AXTrackBinding::Binding track(synth, synth, "", *s.logic, nullptr, nullptr);
    restoration.restoration = AC::RemovedSendObservation{
        {{track, held, ""}, 0, held, track, nullptr, {}}, *empty, {}, OutputAssignment::noOutput(), {}, {}};
    EXPECT_EQ(AC::readRoutingInputControl(creation(empty->sourcePath), synth, *s.logic, false, std::nullopt, 0, false),
              empty->control);
    EXPECT_EQ(AC::readRoutingInputControl(restoration, synth, *s.logic, false, std::nullopt, 0, false), empty->control);
    // The path is cut down to the control alone. Finding the same element is not enough if it was
    // reached another way.
    EXPECT_FALSE(AC::readRoutingInputControl(creation({empty->control}), synth, *s.logic, false, std::nullopt, 0, false))
        << "the same control on another path";
    EXPECT_FALSE(AC::readRoutingInputControl(creation(empty->sourcePath), vocal, *s.logic, false, std::nullopt, 0, false))
        << "a strip without that empty slot";

    // What comes back is the send's list control, the part a request presses, and not the whole
    // record of the send.
    EXPECT_EQ(AC::readRoutingInputControl(std::nullopt, vocal, *s.logic, false, control, 1, false), control->list);
    EXPECT_FALSE(AC::readRoutingInputControl(std::nullopt, vocal, *s.logic, false, control, 0, false))
        << "another ordinal";
    EXPECT_FALSE(AC::readRoutingInputControl(std::nullopt, vocal, *s.logic, false, control, 1, true))
        << "a request that addresses no send gets no send control";
    // Kept for last because it changes the tree for good. The list control is untouched, yet it is
    // withheld: the send counts as found only with a proper bypass beside it.
    s.tree().setAttribute(control->bypass, "AXRole", AXValue("AXButton"));
    EXPECT_FALSE(AC::readRoutingInputControl(std::nullopt, vocal, *s.logic, false, control, 1, false))
        << "a bypass that is no check box";
}

// The first half shows when the check does nothing and when it records evidence. The second half
// breaks the strip list in four ways on a bare tree and expects the same refusal for each.
TEST(RoutingBusReceivers, OnlyABusDestinationIsCheckedAndItsSourceMustBeListedOnce) {
    // The Echo aux listens to Bus 1.
    SimMixer s(slotsScene([](simlogic::Model& m) { m.mixer.routing[m.tracks[2].id].input = "Bus 1"; }));
    auto binding = s.bind("Vocal");
    auto toBus = [](OutputAssignment destination) {
        AC::SendReplacement r;
        r.destination = destination;
        return std::optional(r);
    };
    // No replacement, two destinations that are not a bus, and a replacement without any
    // destination. All pass without a refusal and leave the evidence empty, so the empty object
    // tells that the check did not apply.
    for (const auto& replacement :
         {std::optional<AC::SendReplacement>{}, toBus(OutputAssignment::stereoOutput()),
          toBus(OutputAssignment::physicalPair(1, 2)), std::optional(AC::SendReplacement{})}) {
        auto evidence = json::object();
        EXPECT_FALSE(AC::checkBusReceivers(replacement, binding.mixer, binding.strip, s.logic->ax, evidence));
        EXPECT_TRUE(evidence.empty());
    }
    // The same strip and Mixer with a bus destination: it still passes, but the receivers are now
    // on record.
    auto evidence = json::object();
    auto refused = AC::checkBusReceivers(toBus(OutputAssignment::busNumber(1)), binding.mixer, binding.strip,
                                         s.logic->ax, evidence);
    EXPECT_FALSE(refused) << (refused ? refused->hint : "");
    EXPECT_TRUE(evidence.contains("bus_receivers") && evidence["bus_receivers"].is_array()) << evidence.dump();

    TreeFixture t;
    auto strip = t.node("AXLayoutItem");
    struct Case {
        const char* name;
        std::function<AXElement()> mixer;
    };
    const std::vector<Case> cases = {
        {"the source listed twice", [&] { return t.node("AXGroup", {}, {strip, strip}); }},
        {"the source not listed", [&] { return t.node("AXGroup", {}, {t.node("AXLayoutItem")}); }},
        {"a child with an unreadable role",
         [&] {
             auto odd = t.node("AXLayoutItem");
             // The source is listed once here, but a neighbour whose role cannot be read might be
             // another strip, so the population cannot be called complete.
             t.force(odd, "AXRole", -25204);
             return t.node("AXGroup", {}, {strip, odd});
         }},
        {"the Mixer's children unreadable",
         [&] {
             auto m = t.node("AXGroup", {}, {strip});
             t.force(m, "AXChildren", -25204);
             return m;
         }},
    };
    for (const auto& c : cases) {
        auto before = json::object();
        auto refusal = AC::checkBusReceivers(toBus(OutputAssignment::busNumber(2)), c.mixer(), strip, t.ax, before);
        ASSERT_TRUE(refusal) << c.name;
        EXPECT_EQ(refusal->error, HonestContract::FailureError::staleTargetReference) << c.name;
        EXPECT_EQ(refusal->hint, "The bus check lost its original physical source and complete population") << c.name;
        // A refusal leaves the evidence as it was, so a caller does not report receivers from a
        // census that was not proven.
        EXPECT_TRUE(before.empty()) << c.name;
    }
}

// Counts the held strip among the Mixer's children and accepts exactly one. Anything that keeps
// the count from being certain gives the same answer as a strip that is gone.
TEST(RoutingStripPresence, TheHeldStripListedExactlyOnce) {
    struct Case {
        const char* name;
        std::function<AXElement(TreeFixture&, const AXElement& strip)> mixer;
        bool present;
    };
    const std::vector<Case> cases = {
        {"listed once", [](TreeFixture& t, const AXElement& s) { return t.node("AXGroup", {}, {s, t.node("AXLayoutItem")}); },
         true},
        {"listed twice", [](TreeFixture& t, const AXElement& s) { return t.node("AXGroup", {}, {s, s}); }, false},
        {"gone", [](TreeFixture& t, const AXElement&) { return t.node("AXGroup", {}, {t.node("AXLayoutItem")}); }, false},
        {"a child with an unreadable role",
         [](TreeFixture& t, const AXElement& s) {
             auto odd = t.node("AXButton");
             // The strip itself is listed once, yet one unreadable neighbour is enough to answer
             // false.
             t.force(odd, "AXRole", -25204);
             return t.node("AXGroup", {}, {s, odd});
         },
         false},
        {"children unreadable",
         [](TreeFixture& t, const AXElement& s) {
             auto m = t.node("AXGroup", {}, {s});
             t.force(m, "AXChildren", -25204);
             return m;
         },
         false},
        {"children a single element, not a list",
         [](TreeFixture& t, const AXElement& s) {
             auto m = t.node("AXGroup");
             // The attribute can be read and even names the strip, but it is not a list, so it is
             // treated as no list at all.
             t.tree->setAttribute(m, "AXChildren", AXValue(s));
             return m;
         },
         false},
    };
    for (const auto& c : cases) {
        TreeFixture t;
        auto strip = t.node("AXLayoutItem");
        EXPECT_EQ(AC::stripStillPresent(c.mixer(t, strip), strip, t.ax), c.present) << c.name;
    }
}

// An application whose focused element sits in a group of its one window.
struct WindowFocus : TreeFixture {
    // Owned interface work runs inside a request that holds the mutation gate.
    corvane::testsupport::GateHoldingRequest request;
    // Nodes take their children when they are made, so they are built from the inside out. Member
    // order is initialization order in C++; moving `group` above `field` would use an element that
    // does not exist yet.
    AXElement field = node("AXTextField");
    AXElement group = node("AXGroup", {}, {field});
    AXElement window = node("AXWindow", {}, {group});
    AXElement app = node("AXApplication");
    AXLogicProElements::Runtime runtime =
        AXLogicProElements::Runtime::make([] { return std::optional<std::int32_t>(pid); }, ax);
    WindowFocus() {
        // The parent links let the path be climbed from the focus to the window, while the
        // children given above let it be followed downwards. The "path broken" row changes the
        // children and leaves these links alone.
        tree->setAttribute(field, "AXParent", AXValue(group));
        tree->setAttribute(group, "AXParent", AXValue(window));
        tree->setAttribute(app, "AXFocusedUIElement", AXValue(field));
        tree->setAttribute(app, "AXFocusedWindow", AXValue(window));
        // A second window is listed on purpose: other windows are allowed as long as the held one
        // appears once.
        tree->setAttribute(app, "AXWindows", AXValue::elements({window, node("AXWindow")}));
    }
};

TEST(RoutingFocusInWindow, FocusWindowAndPathAsHeld) {
    struct Case {
        const char* name;
        // Gets both the tree and the recorded focus, so a row can drop the recorded focus without
        // touching the tree.
        std::function<void(WindowFocus&, std::optional<AXElement>& expected)> change;
        bool holds;
    };
    const std::vector<Case> cases = {
        {"as held", [](auto&, auto&) {}, true},
        {"no focus recorded", [](auto&, auto& e) { e.reset(); }, false},
        {"the focus moved", [](WindowFocus& f, auto&) { f.tree->setAttribute(f.app, "AXFocusedUIElement", AXValue(f.group)); },
         false},
        {"another focused window",
         [](WindowFocus& f, auto&) { f.tree->setAttribute(f.app, "AXFocusedWindow", AXValue(f.node("AXWindow"))); },
         false},
        {"the window listed twice",
         [](WindowFocus& f, auto&) {
             f.tree->setAttribute(f.app, "AXWindows", AXValue::elements({f.window, f.window}));
         },
         false},
        {"the window list holds a text",
         [](WindowFocus& f, auto&) {
             // The held window is in the list once, but one entry that is no element discredits
             // the whole list.
             f.tree->setAttribute(f.app, "AXWindows", AXValue(AXValue::Array{AXValue(f.window), AXValue("x")}));
         },
         false},
        {"the window not listed",
         [](WindowFocus& f, auto&) { f.tree->setAttribute(f.app, "AXWindows", AXValue::elements({})); },
         false},
        {"the focus's path broken",
         [](WindowFocus& f, auto&) { f.tree->setChildren(f.group, {f.node("AXButton")}); }, false},
    };
    for (const auto& c : cases) {
        WindowFocus f;
        std::optional<AXElement> expected = f.field;
        c.change(f, expected);
        EXPECT_EQ(AC::focusStillInWindow(expected, f.app, f.runtime, f.window), c.holds) << c.name;
    }
    // A fresh fixture in which everything is as held, so the absent application element is the one
    // reason left to refuse.
    WindowFocus f;
    EXPECT_FALSE(AC::focusStillInWindow(f.field, std::nullopt, f.runtime, f.window)) << "no application element";
}

TEST(RoutingHeldTransport, CapturedIdleAndProvenAgain) {
    corvane::testsupport::GateHoldingRequest request;
    SimMixer s;
    const auto window = s.window();
    auto held = AC::captureHeldRoutingTransport(window, *s.logic);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->window, window);
    // One path for the play control and one for the record control, each starting at the control
    // itself, as the next two lines check.
    ASSERT_EQ(held->paths.size(), 2u);
    EXPECT_EQ(held->paths[0].front(), held->activity.play);
    EXPECT_EQ(held->paths[1].front(), held->activity.record);
    EXPECT_TRUE(AC::sameRoutingFocus(*s.logic, *held));
    EXPECT_TRUE(AC::routingTransportStopped(held, *s.logic));
    // Without a held transport the answer comes from reading the transport as it is now: it holds
    // here and refuses below once playback starts.
    EXPECT_TRUE(AC::routingTransportStopped(std::nullopt, *s.logic));

    // Playing changes no element, so a comparison of elements alone would still pass. The held
    // proof has to read the controls' state again.
    s.app().mutate([](simlogic::Model& m) { m.transport.playing = true; });
    EXPECT_FALSE(AC::sameRoutingFocus(*s.logic, *held)) << "playing, every element unchanged";
    EXPECT_FALSE(AC::routingTransportStopped(held, *s.logic));
    EXPECT_FALSE(AC::routingTransportStopped(std::nullopt, *s.logic));
    EXPECT_FALSE(AC::captureHeldRoutingTransport(window, *s.logic)) << "nothing held while playing";

    // A second simulator with its transport at rest, because the first is now playing and would
    // refuse for that reason.
    SimMixer plain;
    // A copy of the runtime, so that taking out its batched reader leaves the simulator's own
    // runtime intact.
    auto runtime = *plain.logic;
    runtime.ax.attributeValuesResult = nullptr;
    EXPECT_FALSE(AC::captureHeldRoutingTransport(plain.window(), runtime)) << "no batched reader, no held transport";
}

} // namespace
} // namespace corvane::mixertest
