// The keyboard focus a routing read may leave in place: the read-only track-number field of a
// track header, reading 0, with no caret or selection, in the held window and document. Anything
// that could take typing refuses.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Corvane/Accessibility/Mixer/Routing/RoutingSendRecords.hpp"
#include "Corvane/Accessibility/ReadFocusScope.hpp"
#include "TrackStacks/TrackStackFixture.hpp"

namespace corvane::trackstackstest {
namespace {

namespace E = AXLogicProElements;

// Takes the shared demo scene and gives the track name its value-0 field shape, the shape the
// capture accepts in these tests; the text field shape is refused.
simlogic::Model zeroFieldScene() {
    auto model = simlogic::demoScene();
    model.trackRename.nameShape = simlogic::TrackRenameState::NameShape::zeroValueField;
    return model;
}

// Logic Pro in front on its main window, keyboard focus on the first track's number field.
struct RoutingFocusSim {
    StackSim s{zeroFieldScene()};
    // Filled in by the constructor's mutation. Cases use it later to address another field of the
    // same track.
    std::uint64_t firstTrack = 0;
    AXElement window;
    std::string document;

    RoutingFocusSim() {
        s.sim.app().mutate([this](simlogic::Model& m) {
            firstTrack = m.tracks.front().id;
            // The key is built from the track's id and not its position: an id of 5 gives
            // "track/5/namefield".
            m.ui.focusedField = "track/" + std::to_string(firstTrack) + "/namefield";
        });
        auto main = E::findMainWindow(s.logic);
        // A missing window leaves the element null, since a gtest ASSERT cannot be used in a
        // constructor. The first test checks isNull before it goes on.
        if (main) window = *main;
        document = E::documentText(E::readWindowDocument(window, s.logic)).value_or("");
    }
    // Reads the live state on each call, so it serves both to take the good state and to ask
    // whether a changed state would still be captured.
    std::optional<AccessibilityChannel::PassiveRoutingReadFocus> capture() {
        return AccessibilityChannel::captureFocusedHeader(window, document, s.logic);
    }
};

// Two answers are compared for each change: verifying the focus captured before it, and capturing
// anew after it. They have to agree, so a state that cannot be captured cannot be kept either.
TEST(RoutingHeaderFocus, OnlyTheReadOnlyZeroFieldIsHeld) {
    struct Case {
        const char* name;
        std::function<void(RoutingFocusSim&)> change;
        bool held;
    };
    const std::vector<Case> cases = {
        {"the value-0 number field", [](RoutingFocusSim&) {}, true},
        {"the field reads 1", [](RoutingFocusSim& f) {
             f.s.sim.app().mutate([](simlogic::Model& m) { m.trackRename.zeroFieldValue = 1; });
         }, false},
        {"the field shows an insertion point", [](RoutingFocusSim& f) {
             f.s.sim.app().mutate([](simlogic::Model& m) { m.trackRename.zeroFieldCaret = true; });
         }, false},
        {"an editable name field has the focus", [](RoutingFocusSim& f) {
             f.s.sim.app().mutate([&f](simlogic::Model& m) {
                 // Shape and focus key change in one mutation, because the text field is addressed
                 // as "name" and the number field as "namefield".
                 m.trackRename.nameShape = simlogic::TrackRenameState::NameShape::textField;
                 m.ui.focusedField = "track/" + std::to_string(f.firstTrack) + "/name";
             });
         }, false},
        {"a sheet over the main window, holding the keyboard", [](RoutingFocusSim& f) {
             f.s.sim.app().mutate([](simlogic::Model& m) {
                 // Leaves no track field focused beneath the sheet.
                 m.ui.focusedField.reset();
                 simlogic::Dialog sheet;
                 sheet.id = 7;
                 sheet.title = "Save";
                 sheet.buttons = {"Cancel", "Save"};
                 sheet.sheet = true;
                 m.dialogs.push_back(sheet);
             });
         }, false},
        {"the focus cannot be read", [](RoutingFocusSim& f) {
             auto app = f.s.sim.host->tree()->createApplication(f.s.sim.host->logic()->pid());
             // Only the application's AXFocusedUIElement read is made to fail, so the refusal
             // shows that an unreadable focus counts as not held.
             f.s.sim.host->tree()->forceStatus(platform::AXForcedStatus{
                 platform::AXCall::copyAttributeValue, app, "AXFocusedUIElement", platform::AXError::cannotComplete,
                 std::nullopt});
         }, false},
        {"another application in front", [](RoutingFocusSim& f) {
             // Only the front application's pid changes; the simulated tree still shows the good
             // field with the focus.
             f.s.logic.focusedApplicationPID = [] { return std::optional<std::int32_t>(77); };
         }, false},
    };
    for (const auto& c : cases) {
        // Held once captured in the good state, then asked again after the change.
        RoutingFocusSim f;
        ASSERT_FALSE(f.window.isNull()) << c.name;
        auto held = f.capture();
        ASSERT_TRUE(held.has_value()) << c.name;
        c.change(f);
        EXPECT_EQ(AccessibilityChannel::verifyFocusedNumericEditor(*held, f.s.logic), c.held) << c.name;
        EXPECT_EQ(f.capture().has_value(), c.held) << c.name;
    }
}

TEST(RoutingHeaderFocus, AnotherDocumentInTheSameWindowIsNotHeld) {
    RoutingFocusSim f;
    auto held = f.capture();
    ASSERT_TRUE(held.has_value());
    // Edits the captured record and not the simulation. The live window and field are unchanged,
    // so the differing document text alone has to refuse.
    held->document += "other";
    EXPECT_FALSE(AccessibilityChannel::verifyFocusedNumericEditor(*held, f.s.logic));
}

// Which retained owner proves the keyboard safe: the routing focus when one is held (a Mixer focus
// given beside it is not asked), otherwise the live focus must not be editing text. A refusal is
// logged only for a send write.
TEST(RoutingFocusCustody, TheRetainedOwnerOrTheLiveFocusDecides) {
    using AC = AccessibilityChannel;
    struct Case {
        const char* name;
        bool retainRoutingFocus;
        std::function<void(RoutingFocusSim&)> change;
        // Absent means the focus is accepted; otherwise this is the reason expected after "Routing
        // focus refused: " in the log.
        std::optional<std::string> refusal;
    };
    auto editName = [](RoutingFocusSim& f) {
        f.s.sim.app().mutate([&f](simlogic::Model& m) {
            m.trackRename.nameShape = simlogic::TrackRenameState::NameShape::textField;
            m.ui.focusedField = "track/" + std::to_string(f.firstTrack) + "/name";
        });
    };
    const std::vector<Case> cases = {
        {"the held value-0 field", true, [](RoutingFocusSim&) {}, std::nullopt},
        {"the held field reads 1", true,
         [](RoutingFocusSim& f) { f.s.sim.app().mutate([](simlogic::Model& m) { m.trackRename.zeroFieldValue = 1; }); },
         "retained routing focus"},
        {"nothing held, no field focused", false,
         [](RoutingFocusSim& f) { f.s.sim.app().mutate([](simlogic::Model& m) { m.ui.focusedField.reset(); }); },
         std::nullopt},
        {"nothing held, a name being edited", false, editName, "keyboard observation"},
        {"nothing held, the focus unreadable", false,
         [](RoutingFocusSim& f) {
             auto app = f.s.sim.host->tree()->createApplication(f.s.sim.host->logic()->pid());
             f.s.sim.host->tree()->forceStatus(platform::AXForcedStatus{platform::AXCall::copyAttributeValue, app,
                                                                        "AXFocusedUIElement",
                                                                        platform::AXError::cannotComplete, std::nullopt});
         },
         "keyboard observation"},
    };
    // The five rows run twice, without and with a send replacement. The verdict has to be the same
    // both times; only the logging may differ.
    for (const bool writesASend : {false, true}) {
        for (const auto& c : cases) {
            // Created anew for each row, so a message logged by one row cannot satisfy the next.
            corvane::testing::LogCapture log;
            RoutingFocusSim f;
            // Taken in the good state for all rows, before the change, even where the row does not
            // retain it.
            auto held = f.capture();
            ASSERT_TRUE(held.has_value()) << c.name;
            c.change(f);
            std::optional<AC::SendReplacement> replacement;
            // The presence of a replacement is what marks a send write here; its fields keep their
            // defaults.
            if (writesASend) replacement = AC::SendReplacement{};
            // A Mixer focus that proves nothing: given beside a routing focus it must not be asked.
            std::optional<PassiveMixerReadFocus> mixer;
            // Stays empty when no routing focus is retained, because a Mixer focus given alone is
            // asked and this one would refuse.
            if (c.retainRoutingFocus) mixer = PassiveMixerReadFocus{};
            // Rows that retain nothing pass nullopt, which leaves the decision to the live focus.
            const auto routing = c.retainRoutingFocus ? held : std::nullopt;
            EXPECT_EQ(AC::verifyRoutingFocus(routing, f.s.logic, replacement, mixer), !c.refusal) << c.name;
            // For example, the field reading 1 is refused in both passes, but "retained routing
            // focus" is logged only in the pass that writes a send.
            EXPECT_EQ(log.contains("Routing focus refused"), writesASend && c.refusal.has_value()) << c.name;
            if (writesASend && c.refusal) {
                EXPECT_TRUE(log.contains("Routing focus refused: " + *c.refusal)) << c.name;
            }
        }
    }
    RoutingFocusSim f;
    // The scene is in its good state, so the refusal comes from the default-constructed Mixer
    // focus and not from the live focus.
    EXPECT_FALSE(AC::verifyRoutingFocus(std::nullopt, f.s.logic, std::nullopt, PassiveMixerReadFocus{}))
        << "a Mixer focus alone must prove itself";
}

} // namespace
} // namespace corvane::trackstackstest
