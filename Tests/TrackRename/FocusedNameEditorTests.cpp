// The proof that the open Rename Track editor is Logic Pro's focused name editor for the held track:
// it holds on the simulated editor and fails for each way the focus, the field or its text may
// differ. The proof only reads: no press, key or value write reaches Logic Pro.

#include "TrackRename/RenameFixture.hpp"

#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameCustody.hpp"

namespace corvane::renametest {
namespace {

namespace N = ExactTrackNameAdapter;
using Shape = simlogic::TrackRenameState::NameShape;

// One way the editor may differ from what the proof expects. The options shape the scene before
// Logic Pro is simulated, while the change acts on the open editor or on the accepted names.
struct EditorCase {
    std::string name;
    std::function<void(simlogic::TrackRenameState&)> options;
    // Gets the accepted names by reference, so a case can alter what the proof looks for while
    // leaving the editor as it is.
    std::function<void(RenameSim&, std::vector<std::string>& accepted)> change;
    bool holds;
};

TEST(FocusedNameEditor, HoldsOnTheOpenEditorAndFailsForEachEdge) {
    // Index 1 carries a name with a precomposed letter so a decomposed reading can differ from it.
    const std::string precomposed = "Caf\xC3\xA9";  // "Café", é as U+00E9
    const std::string decomposed = "Cafe\xCC\x81";  // "Café", e + U+0301
    // Names match by exact bytes: another normalisation, a trailing blank or another case is
    // refused, while one match among several accepted names is enough. The field must also be
    // known to be settable, so an unknown answer counts as a refusal.
    const std::vector<EditorCase> cases{
        {"the open editor", {}, {}, true},
        {"another application has the keyboard focus", {}, [](RenameSim& s, auto&) { s.frontmostFinder(); }, false},
        {"the accepted name is decomposed", {}, [&](RenameSim&, auto& accepted) { accepted = {decomposed}; }, false},
        {"the accepted name has a trailing blank", {},
         [&](RenameSim&, auto& accepted) { accepted = {precomposed + " "}; }, false},
        {"the accepted name in another case", {}, [](RenameSim&, auto& accepted) { accepted = {"CAF\xC3\x89"}; },
         false},
        {"one accepted name of two matches", {}, [&](RenameSim&, auto& accepted) { accepted = {"Lead", precomposed}; },
         true},
        {"the editor is a multi-line text area", [](auto& o) { o.editorRole = "AXTextArea"; }, {}, false},
        {"the editor's value is not settable", [](auto& o) { o.editorValueSettable = false; }, {}, false},
        {"the editor's settability is unknown", [](auto& o) { o.editorValueSettable.reset(); }, {}, false},
        {"the focus left the editor", {},
         [](RenameSim& s, auto&) { s.app().mutate([](simlogic::Model& m) { m.ui.focusedField.reset(); }); }, false},
        {"the association no longer holds the pair", {}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = shape(Shape::staticText);
        if (c.options) c.options(options);
        // The accented name is in the model before the editor opens, so the editor shows the
        // precomposed form.
        RenameSim s(scene(options, [&](simlogic::Model& m) { m.tracks.at(1).name = precomposed; }));
        s.selectOnly({1});
        s.openEditor();
        // Taken before the change, so when the focus moves away the proof still gets the old
        // element and has to notice that it is no longer the focused one.
        auto editor = s.focused();
        ASSERT_TRUE(editor);
        HeldSelectionAssociation::Pair pair{s.bind(1), {}, "test"};
        std::vector<std::string> accepted{precomposed};
        if (c.change) c.change(s, accepted);
        // This case is picked by its name, so the text here and in the table must stay the same;
        // otherwise the association would hold and the case would fail.
        const bool associationHolds = c.name != "the association no longer holds the pair";
        // Counted after the change, so only events caused by the proof itself could make a
        // difference.
        const auto eventsBefore = s.app().receivedEvents().size();
        EXPECT_EQ(N::readFocusedNameEditor(*s.logic, *editor, accepted, pair,
                                           [&](const HeldSelectionAssociation::Pair&) { return associationHolds; }),
                  c.holds);
        EXPECT_EQ(s.app().receivedEvents().size(), eventsBefore) << "the proof posts nothing";
        EXPECT_EQ(s.track(1).name, precomposed) << "the proof writes nothing";
    }
}

TEST(FocusedNameEditor, ALostMutationGateRefusesAlthoughEveryReadHolds) {
    RenameSim s(scene(shape(Shape::staticText)));
    s.selectOnly({1});
    s.openEditor();
    auto editor = s.focused();
    ASSERT_TRUE(editor);
    HeldSelectionAssociation::Pair pair{s.bind(1), {}, "test"};
    const std::vector<std::string> accepted{s.track(1).name};
    auto holds = [](const HeldSelectionAssociation::Pair&) { return true; };
    // Holds with no request bound. This is the baseline that lets the refusal at the end be put
    // down to the gate alone.
    ASSERT_TRUE(N::readFocusedNameEditor(*s.logic, *editor, accepted, pair, holds));
    bool owns = true;
    OperationTraceContext::Fields fields;
    // Captured by reference so that ownership can be lost while the request stays bound; the proof
    // has to ask again each time instead of relying on an earlier answer.
    fields.ownsGate = [&] { return owns; };
    OperationTraceContext::Binding request(OperationTraceContext::make(fields));
    EXPECT_TRUE(N::readFocusedNameEditor(*s.logic, *editor, accepted, pair, holds));
    // Nothing in the scene changes between the two readings, so only the lost gate can turn the
    // answer.
    owns = false;
    EXPECT_FALSE(N::readFocusedNameEditor(*s.logic, *editor, accepted, pair, holds));
}

// An editor listed in the main window proves itself. One placed under the rail without being
// listed needs two bound facts: the identity of the element that was opened, and a custody of the
// rail as it was then.
TEST(FocusedNameEditor, AnEditorTheRailDoesNotListNeedsTheOpenedIdentityAndTheRailCustody) {
    using Place = simlogic::TrackRenameState::EditorPlacement;
    struct Case {
        std::string name;
        Place place;
        bool identity;   // the identity bound names the editor
        bool otherIdentity; // the identity bound names another element
        bool railCustody;
        std::function<void(RenameSim&)> change;
        bool holds;
    };
    // Each unlisted case takes away or spoils one of the two bindings, which shows that neither is
    // enough alone. An editor listed twice is ambiguous and is refused even with both bound.
    const std::vector<Case> cases{
        {"listed once in the main window, nothing bound", Place::mainWindow, false, false, false, {}, true},
        {"unlisted under the rail, identity and custody bound", Place::railUnlisted, true, false, true, {}, true},
        {"unlisted, no editor identity", Place::railUnlisted, false, false, true, {}, false},
        {"unlisted, the identity of another element", Place::railUnlisted, false, true, true, {}, false},
        {"unlisted, no rail custody", Place::railUnlisted, true, false, false, {}, false},
        {"listed twice by the rail, both bound", Place::railTwice, true, false, true, {}, false},
        {"unlisted, a header added to the rail since the custody",
         Place::railUnlisted, true, false, true,
         [](RenameSim& s) {
             // The custody holds the rows from before this track was added, so the rail no longer
             // matches it and the proof fails, although the editor and its identity are unchanged.
             s.app().mutate([](simlogic::Model& m) {
                 simlogic::Track t;
                 t.name = "Pad";
                 m.tracks.push_back(t);
                 m.assignIds();
             });
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = shape(Shape::staticText);
        options.editorPlacement = c.place;
        RenameSim s(scene(options));
        s.selectOnly({1});
        s.openEditor();
        auto editor = s.focused();
        ASSERT_TRUE(editor);
        HeldSelectionAssociation::Pair pair{s.bind(1), {}, "test"};
        // The parent of the held track's header serves as the rail; the custody and the wrong
        // identity below are both built from it.
        auto rail = AXHelpers::readElementAttribute(pair.track.header, "AXParent", s.logic->ax);
        ASSERT_TRUE(rail);
        auto parent = AXHelpers::readElementAttribute(*editor, "AXParent", s.logic->ax);
        ASSERT_TRUE(parent);
        // Checks the scene itself: if the editor weren't placed as asked, a case could pass for
        // the wrong reason.
        EXPECT_EQ(*parent == *rail, c.place != Place::mainWindow) << "the scene places the editor as asked";
        // The bindings sit in optionals outside the conditions, so they last until the end of the
        // iteration; made inside an if block, they would be released before the proof runs.
        std::optional<MenuRailCustody::Binding> custody;
        if (c.railCustody) custody.emplace(MenuRailCustody{pair, *rail, s.rows()});
        std::optional<N::MenuEditorIdentity::Binding> identity;
        if (c.identity) identity.emplace(N::MenuEditorIdentity{*editor});
        // The rail is a real element but not the editor, so the proof must compare the identity
        // and not merely find that one is bound.
        if (c.otherIdentity) identity.emplace(N::MenuEditorIdentity{*rail});
        // Runs after the custody has taken its rows; any earlier, the added header would be part
        // of the custody and the case would no longer test a change.
        if (c.change) c.change(s);
        const auto eventsBefore = s.app().receivedEvents().size();
        EXPECT_EQ(N::readFocusedNameEditor(*s.logic, *editor, {s.track(1).name}, pair,
                                           [](const HeldSelectionAssociation::Pair&) { return true; }),
                  c.holds);
        EXPECT_EQ(s.app().receivedEvents().size(), eventsBefore) << "the proof posts nothing";
    }
}

} // namespace
} // namespace corvane::renametest
