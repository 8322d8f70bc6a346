// The keyboard focus around the verified exact rename on the simulated Logic Pro: which header
// fields the selection wrapper's focus custody accepts while a header holds the keyboard, and a focus
// that leaves the name field between the typing and the Return, which is never confirmed on.

#include "SelectionAssociation/ExactRenameFixture.hpp"

#include "Corvane/Sagas/ExactTrackNameSelection.hpp"

namespace corvane::assoctest {
namespace {

namespace N = ExactTrackNameAdapter;
using Shape = simlogic::TrackRenameState::NameShape;

// The focus custody of a rename of Keys whose selection origin is Bass, while the keyboard sits in a
// header field: the read-only number field of the origin or the target is held (and proved, not
// acquired, the next time), while a header name being edited, a third track's field or a field
// showing a caret loses the custody for the rest of the call. Nothing is pressed or written.
TEST(ExactRenameFocus, FocusCustodyWhileAHeaderFieldHoldsTheKeyboard) {
    struct Case {
        const char* name;
        Shape shape;
        std::string focusedTrack;
        std::string field; // "name" (the editable name) or "namefield" (the number field)
        bool caret;
        bool holds;
    };
    const std::vector<Case> cases{
        {"the target's number field", Shape::zeroValueField, "Keys", "namefield", false, true},
        {"the origin's number field", Shape::zeroValueField, "Bass", "namefield", false, true},
        {"a third track's number field", Shape::zeroValueField, "Drums", "namefield", false, false},
        {"the target's number field showing a caret", Shape::zeroValueField, "Keys", "namefield", true, false},
        {"the origin's name being edited", Shape::textField, "Bass", "name", false, false},
        {"the target's name being edited", Shape::textField, "Keys", "name", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExactRenameSim s(heldScene([&](simlogic::Model& m) { m.trackRename.nameShape = c.shape; }));
        std::string target;
        auto mirror = s.mirror("Keys", target);
        ASSERT_TRUE(mirror);
        const auto origin = *s.cached.at(0).physicalBinding;
        const auto focused = "track/" + std::to_string(s.trackId(c.focusedTrack)) + "/" + c.field;
        s.mutate([&](simlogic::Model& m) {
            m.trackRename.zeroFieldCaret = c.caret;
            m.ui.focusedField = focused;
            m.ui.editBuffer = c.focusedTrack;
        });
        ASSERT_EQ(s.focused(), std::optional<AXElement>(s.element(focused))) << "the scene focuses the field";
        s.clearCounts();
        N::TrackSelectionCustody custody;
        EXPECT_EQ(N::focusCustodyHolds(custody, mirror->pair.track, *mirror, origin), c.holds);
        EXPECT_EQ(custody.focusLost, !c.holds);
        EXPECT_FALSE(custody.heldMixerFocus) << "no Mixer focus for a header field";
        EXPECT_EQ(custody.heldHeaderFocuses.size(), c.holds ? 1u : 0u);
        if (c.holds) {
            EXPECT_TRUE(N::focusCustodyHolds(custody, mirror->pair.track, *mirror, origin)) << "proved again";
            EXPECT_EQ(custody.heldHeaderFocuses.size(), 1u) << "a held focus is proved, not acquired again";
            // Once the field starts taking text, the held focus no longer proves.
            s.mutate([](simlogic::Model& m) { m.trackRename.zeroFieldCaret = true; });
            EXPECT_FALSE(N::focusCustodyHolds(custody, mirror->pair.track, *mirror, origin));
            EXPECT_TRUE(custody.focusLost);
        }
        EXPECT_EQ(s.platformWrites(), 0u);
        EXPECT_EQ(s.platformActions(), 0u);
        EXPECT_EQ(s.keysDown(), 0u);
    }
}

// A rename that demands the name field's focus custody (the caller passed its hook): the focus leaves
// the field by hand right after the new name was typed into it, which commits the typing as a click
// elsewhere would. The rename never confirms on the field it no longer holds and never claims the
// name; it does not try again. With the focus kept, the same rename is applied.
TEST(ExactRenameFocus, AFocusLeavingTheFieldBetweenTypingAndReturnIsNeverConfirmedOn) {
    struct Case {
        const char* name;
        bool leaves;
    };
    const std::vector<Case> cases{
        {"the focus kept", false},
        {"the focus leaving", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExactRenameSim s;
        const std::string target = s.issue(0);
        N::RenameOptions options;
        int hookCalls = 0;
        options.outerHook = [&](bool, const std::optional<AXElement>&) {
            ++hookCalls;
            return true;
        };
        if (c.leaves) {
            simlogic::SimulatedLogicPro::HandEdit leave;
            leave.kind = simlogic::SimulatedLogicPro::HandEdit::Kind::leaveField;
            leave.track = "Bass";
            leave.afterKey = "track/" + std::to_string(s.trackId("Bass")) + "/name";
            leave.nth = 2; // the press that opens the field, then the value write
            ASSERT_TRUE(s.sim.app().armHandEdit(leave));
        }
        s.clearCounts();
        auto receipt = N::rename(s.action(target, "Bass", "Bass 2"), s.services(), options);
        EXPECT_EQ(s.writerCalls, 1) << "never retried";
        EXPECT_EQ(s.platformWrites(), 1u) << "one value write";
        EXPECT_GT(hookCalls, 0) << "the caller was asked before the write";
        EXPECT_EQ(s.shownNames().at(0), "Bass 2") << "typed, then committed by Return or by the focus leaving";
        if (!c.leaves) {
            EXPECT_EQ(receipt.status, N::Status::applied) << receipt.result.text;
            EXPECT_EQ(s.platformActions(), 2u) << "opened and confirmed";
            continue;
        }
        EXPECT_NE(receipt.status, N::Status::applied) << receipt.result.text;
        EXPECT_NE(receipt.status, N::Status::alreadySatisfied);
        EXPECT_FALSE(receipt.inverse);
        EXPECT_TRUE(receipt.result.isError);
        EXPECT_EQ(s.platformActions(), 1u) << "the field was opened, never confirmed";
        EXPECT_FALSE(s.model().ui.focusedField);
    }
}

} // namespace
} // namespace corvane::assoctest
