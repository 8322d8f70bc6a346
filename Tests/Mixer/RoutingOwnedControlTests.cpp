// The proofs over what a routing request owns, on the simulated Logic Pro: the pressed labelled slot
// still held as pressed (any change, a send slot or an unlabelled control answers false), and the
// native input pop-up still the one found, held by the passive Mixer focus even while Logic Pro
// reports no focused window.

#include <gtest/gtest.h>

#include <functional>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Mixer/Routing/NativePopupMenus.hpp"
#include "Corvane/Accessibility/Mixer/Routing/RoutingSendRecords.hpp"
#include "Mixer/PopupSimFixture.hpp"

namespace corvane::mixertest {
namespace {

// Records what a routing request holds on the simulated Logic Pro, alters one thing and asks a
// proof whether the hold still stands. ownedControlSubject fills the record for the slot proof;
// its label "Bus 2" has to match the scene each PopupSim is built with. For the native pop-up, the
// NativeFocusSim constructor arranges the Mixer and finds the input slot, and open() then presses
// that slot and records the menu it finds. In both tests the change comes after the record is
// made, so record and application differ in just that one respect.
AC::RoutingSourceSubject ownedControlSubject(PopupSim& f) {
    AC::RoutingSourceSubject s;
    s.binding = f.source;
    s.originalControl = f.slot;
    s.expectedLabel = "Bus 2";
    s.app = f.s.logic->ax.axApp(f.s.app().pid());
    return s;
}

TEST(OwnedRoutingControl, HoldsOnlyWhileThePressedLabelledSlotStandsAsPressed) {
    struct Case {
        const char* name;
        // Gets both sides: the simulation, to change the live application, and the subject, to
        // change what was recorded about it.
        std::function<void(PopupSim&, AC::RoutingSourceSubject&)> change;
        // The defaults describe an ordinary labelled slot that is no longer held, so a row giving
        // only a name and a change expects a refusal caused by that change.
        bool labelledSlot = true;
        bool sendSlot = false;
        bool held = false;
    };
    const std::vector<Case> cases = {
        {"as pressed", [](PopupSim&, AC::RoutingSourceSubject&) {}, true, false, true},
        {"not a labelled slot", [](PopupSim&, AC::RoutingSourceSubject&) {}, false, false, false},
        {"a send slot", [](PopupSim&, AC::RoutingSourceSubject&) {}, true, true, false},
        {"another label", [](PopupSim& f, AC::RoutingSourceSubject&) {
             // The live slot now shows "Bus 5" while the subject still expects "Bus 2"; the
             // control itself is the same.
             f.s.app().mutate([](simlogic::Model& m) { m.mixer.routing[m.tracks[0].id].output = "Bus 5"; });
         }},
        {"another control", [](PopupSim& f, AC::RoutingSourceSubject& s) { s.originalControl = f.source.strip; }},
        {"playback started", [](PopupSim& f, AC::RoutingSourceSubject&) {
             // Slot and label are untouched here: playback alone is enough to lose the hold.
             f.s.app().mutate([](simlogic::Model& m) { m.transport.playing = true; });
         }},
        {"a sheet open", [](PopupSim& f, AC::RoutingSourceSubject&) {
             f.s.app().mutate([](simlogic::Model& m) {
                 simlogic::Dialog sheet;
                 sheet.id = 7;
                 sheet.title = "Save";
                 sheet.buttons = {"Cancel", "Save"};
                 sheet.sheet = true;
                 m.dialogs.push_back(sheet);
             });
         }},
        {"another document recorded", [](PopupSim&, AC::RoutingSourceSubject& s) { s.binding.document += "x"; }},
        {"no application element", [](PopupSim&, AC::RoutingSourceSubject& s) { s.app.reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new simulation for each row, because a mutation stays in the model and would reach the
        // rows after it.
        PopupSim f(PopupScene{"Bus 2"});
        auto subject = ownedControlSubject(f);
        c.change(f, subject);
        EXPECT_EQ(AC::ownedRoutingControlStillHeld(subject, *f.s.logic, f.s.app().pid(), c.labelledSlot, c.sendSlot),
                  c.held);
    }
    PopupSim f(PopupScene{"Bus 2"});
    auto subject = ownedControlSubject(f);
    // Neither the subject nor the application is changed, so the refusal comes from the request
    // having lost its lease.
    f.request.takeOverLease();
    EXPECT_FALSE(AC::ownedRoutingControlStillHeld(subject, *f.s.logic, f.s.app().pid(), true, false))
        << "a failing checkpoint proves nothing";
}

// Aux A's input pop-up shown natively, keyboard focus on Aux A's strip in a labelled Mixer.
struct NativeFocusSim : PopupSim {
    explicit NativeFocusSim(bool hidesFocusedWindow) : PopupSim(PopupScene{"Bus 2"}) {
        // The model is arranged first, because the binding, the Mixer focus and the input slot
        // below are all read from the state it leaves.
        s.app().mutate([&](simlogic::Model& m) {
            m.mixer.area = simlogic::MixerAreaForm::labelled;
            m.mixer.focusedStrip = m.tracks[1].id;
            m.mixer.inputPopup.native = true;
            m.mixer.inputPopup.hidesFocusedWindow = hidesFocusedWindow;
        });
        aux = s.bind("Aux A");
        focus = AC::focusedMixerContainer(aux.window, *s.logic);
        auto [reading, button] = AXLogicProElements::readInputSlot(aux.strip, s.logic->ax);
        // Without a button the slot stays empty, and open() then answers nothing instead of
        // pressing.
        if (button) inputSlot = AXMixerInputSlotBinding{aux, *button, reading.source};
    }
    // Presses the input slot and records the pop-up that this opens. The search has to follow the
    // press, as there is no menu to find before it. A missing slot, a failed press and a menu that
    // is not found all give nothing.
    std::optional<AC::NativePopupFocusSubject> open() {
        if (!inputSlot || !AXHelpers::performActionResult(inputSlot->control, "AXPress", s.logic->ax)) return std::nullopt;
        const auto pid = s.app().pid();
        auto held = AC::locateOpenPopupMenu(aux.window, aux.mixer, s.logic->ax.axApp(pid), pid, *s.logic);
        if (!held) return std::nullopt;
        return AC::NativePopupFocusSubject{s.logic, pid, s.logic->ax.axApp(pid), aux, *held, true, false,
                                           inputSlot->source, inputSlot, focus};
    }
    AXMixerStripBinding::Binding aux;
    std::optional<PassiveMixerReadFocus> focus;
    std::optional<AXMixerInputSlotBinding> inputSlot;
};

TEST(HeldNativePopupFocus, TheNativeInputPopupIsTheHeldInputPopupOfTheMixerFocus) {
    struct Case {
        const char* name;
        bool hidesFocusedWindow;
        std::function<void(NativeFocusSim&, AC::NativePopupFocusSubject&)> change;
        bool held;
    };
    // The second and third rows belong together: with no focused window reported the proof rests
    // on the input slot, so the same scene fails once the slot is taken out of the subject.
    const std::vector<Case> cases = {
        {"open, focused window shown", false, [](NativeFocusSim&, AC::NativePopupFocusSubject&) {}, true},
        {"open, no focused window: held through the input slot", true,
         [](NativeFocusSim&, AC::NativePopupFocusSubject&) {}, true},
        {"no focused window and no input slot to hold", true,
         [](NativeFocusSim&, AC::NativePopupFocusSubject& s) { s.inputSlot.reset(); }, false},
        {"no Mixer focus", false, [](NativeFocusSim&, AC::NativePopupFocusSubject& s) { s.mixerFocus.reset(); }, false},
        {"the pop-up cancelled", false,
         [](NativeFocusSim& f, AC::NativePopupFocusSubject& s) {
             // A fatal assertion leaves only the lambda, not the test around it, so the proof
             // below is still run if the cancel fails.
             ASSERT_TRUE(AXHelpers::performActionResult(s.held.root, "AXCancel", f.s.logic->ax));
         },
         false},
        {"another pop-up window recorded", false,
         [](NativeFocusSim&, AC::NativePopupFocusSubject& s) { s.held.window.number += 1; }, false},
        {"the no-input label, while the menu checks a bus", false,
         [](NativeFocusSim&, AC::NativePopupFocusSubject& s) { s.originalLabel = "Input"; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NativeFocusSim f(c.hidesFocusedWindow);
        // Without this check, a missing focus would let the rows that expect false pass for the
        // wrong reason.
        ASSERT_TRUE(f.focus) << "keyboard focus on Aux A's strip";
        auto subject = f.open();
        ASSERT_TRUE(subject) << "the native pop-up found";
        // Runs with the pop-up already open and recorded, so a cancel here leaves the subject
        // pointing at a menu that is gone.
        c.change(f, *subject);
        EXPECT_EQ(AC::proveHeldNativePopupFocus(*subject), c.held);
    }
}

} // namespace
} // namespace corvane::mixertest
