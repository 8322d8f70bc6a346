// The keyboard focus around the verified exact rename on the simulated Logic Pro: which header
// fields the selection wrapper's focus custody accepts while a header holds the keyboard.

#include "SelectionAssociation/ExactRenameFixture.hpp"

#include "Corvane/Sagas/ExactTrackName/ExactTrackNameSelection.hpp"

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

} // namespace
} // namespace corvane::assoctest
