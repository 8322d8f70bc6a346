// The rename's outcome words and the rail custody that admits a name editor Logic Pro does not
// list: only the captured rail, listing exactly the captured headers in order, with only the held
// header reading a definite selection.

#include <gtest/gtest.h>

#include <functional>
#include <unordered_set>

#include "Accessibility/AXFixture.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameCustody.hpp"

namespace corvane::testing {
namespace {

namespace N = ExactTrackNameAdapter;

// Checks the conversion in both directions, so a status written out as text and read back stays
// the same value.
TEST(ExactRenameStatus, OnlyTheFourRawValuesExactlyAsWrittenConvert) {
    struct Case {
        std::string raw;
        std::optional<N::Status> status;
    };
    // The refused rows differ from a valid word only by a capital or a blank, or are empty. The
    // text is thus neither trimmed nor case-folded before the comparison.
    const std::vector<Case> cases{
        {"applied", N::Status::applied},
        {"already_satisfied", N::Status::alreadySatisfied},
        {"rejected_before_write", N::Status::rejectedBeforeWrite},
        {"attempted_unverified", N::Status::attemptedUnverified},
        {"Applied", std::nullopt},
        {" applied", std::nullopt},
        {"already_satisfied ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(N::statusFromRawValue(c.raw), c.status) << "'" << c.raw << "'";
        if (c.status) {
            EXPECT_EQ(N::statusRawValue(*c.status), c.raw);
            // The hash of a status must equal the hash of its raw text, not that of its underlying
            // number.
            EXPECT_EQ(std::hash<N::Status>{}(*c.status), std::hash<std::string_view>{}(c.raw));
        }
    }
    // Applied is put in twice, so five entries must collapse to four. This needs the hash and the
    // equality of the status to agree.
    std::unordered_set<N::Status> all{N::Status::applied, N::Status::alreadySatisfied, N::Status::rejectedBeforeWrite,
                                      N::Status::attemptedUnverified, N::Status::applied};
    EXPECT_EQ(all.size(), 4u);
}

// An undo is the rename turned round: the written name becomes the expected one and the earlier
// name the desired one. If someone has renamed the track since, the expectation no longer matches
// the name found.
TEST(ExactRenameStatus, AnUndoExpectsTheWrittenNameAndWritesTheOldOneBack) {
    N::OwnedInverse inverse;
    inverse.project = {"prj_1"};
    inverse.target = {"trk_2"};
    inverse.before = "Bass";
    // The bytes outside ASCII must come through into the undo unchanged, since the expected name
    // is compared as a whole.
    inverse.written = "Bass \xF0\x9F\x8E\xB8";
    auto undo = N::undoAction(inverse);
    EXPECT_EQ(undo.projectReference, inverse.project);
    EXPECT_EQ(undo.targetReference, inverse.target);
    EXPECT_EQ(undo.expectedBefore, inverse.written);
    EXPECT_EQ(undo.desiredAfter, inverse.before);
}

// A window with a track-header rail of three headers; the held pair is the middle one, selected.
struct RailScene : AXFixture {
    AXElement window = node("AXWindow");
    AXElement mixer = node("AXGroup");
    AXElement strip = node("AXGroup");
    // Members are initialised in the order they are declared, so the headers must stay above the
    // rail, which takes them as its children.
    std::vector<AXElement> headers{node("AXLayoutItem", {{"AXSelected", AXValue(0)}}),
                                   node("AXLayoutItem", {{"AXSelected", AXValue(1)}}),
                                   node("AXLayoutItem", {{"AXSelected", AXValue(0)}})};
    AXElement rail = node("AXList", {}, headers);
    // Belongs to neither the rail nor the strip; the cases use it as the wrong parent, the wrong
    // strip or a foreign child.
    AXElement elsewhere = node("AXGroup");
    AXLogicProElements::Runtime logic;

    // Points the lookup at this fixture's tree, so the parent and selection reads see the
    // attributes a case has changed.
    RailScene() { logic.ax = runtime; }

    // Only the header varies; window, mixer, strip and project path are the same for each pair. A
    // pair for another header therefore differs from the captured one in that single respect.
    HeldSelectionAssociation::Pair pairOn(const AXElement& header) const {
        auto track = AXTrackBinding::Binding::make(window, header, "file:///Song.logicx", logic, headers);
        return {track, AXMixerStripBinding::Binding{window, mixer, strip, "file:///Song.logicx"}, "test"};
    }
    MenuRailCustody custody() const { return MenuRailCustody{pairOn(headers[1]), rail, headers}; }
};

// Starts from a scene in which the proof holds and breaks one condition per row, so a false result
// can be traced to that condition. Two kinds of change occur: to the arguments handed to the
// proof, and to the live attributes of the tree.
TEST(MenuRailProof, HoldsOnlyForTheCapturedRailHeadersAndSelection) {
    struct Case {
        const char* name;
        // The parent, children and pair are the test's local copies. Changing them leaves the
        // scene's own headers and rail alone, and the custody is built from those.
        std::function<void(RailScene&, AXElement& parent, std::vector<AXElement>& children,
                           HeldSelectionAssociation::Pair& pair)>
            change;
        bool holds;
    };
    const std::vector<Case> cases{
        {"as captured", [](auto&, auto&, auto&, auto&) {}, true},
        {"another header held", [](RailScene& s, auto&, auto&, auto& pair) { pair = s.pairOn(s.headers[0]); }, false},
        {"another strip held",
         [](RailScene& s, auto&, auto&, auto& pair) { pair.strip.strip = s.elsewhere; }, false},
        {"the editor's parent is not the rail", [](RailScene& s, auto& parent, auto&, auto&) { parent = s.elsewhere; },
         false},
        {"two headers changed places",
         [](RailScene&, auto&, auto& children, auto&) { std::swap(children[0], children[2]); }, false},
        {"a child added", [](RailScene& s, auto&, auto& children, auto&) { children.push_back(s.elsewhere); }, false},
        {"a header removed", [](RailScene&, auto&, auto& children, auto&) { children.pop_back(); }, false},
        {"the held header sits under another parent",
         [](RailScene& s, auto&, auto&, auto&) { s.tree->setAttribute(s.headers[1], "AXParent", AXValue(s.elsewhere)); },
         false},
        {"a header reads AXSelected 0.5",
         [](RailScene& s, auto&, auto&, auto&) { s.tree->setAttribute(s.headers[2], "AXSelected", AXValue(0.5)); },
         false},
        {"a header reads AXSelected as text",
         [](RailScene& s, auto&, auto&, auto&) {
             // The text 0 looks like a deselected header but is not a number. Like 0.5 above, it
             // is no definite reading and must not pass as off.
             s.tree->setAttribute(s.headers[0], "AXSelected", AXValue(std::string("0")));
         },
         false},
        {"the held header deselected",
         [](RailScene& s, auto&, auto&, auto&) { s.tree->setAttribute(s.headers[1], "AXSelected", AXValue(0)); },
         false},
        {"another header selected too",
         [](RailScene& s, auto&, auto&, auto&) { s.tree->setAttribute(s.headers[0], "AXSelected", AXValue(1)); },
         false},
    };
    for (const auto& c : cases) {
        RailScene s;
        AXElement parent = s.rail;
        std::vector<AXElement> children = s.headers;
        auto pair = s.pairOn(s.headers[1]);
        c.change(s, parent, children, pair);
        // The custody still describes the middle header and the original order even though it is
        // built after the change, because no row alters the scene's members.
        EXPECT_EQ(N::proveEditorInMenuRail(parent, children, pair, s.custody()), c.holds) << c.name;
    }

    // Here all the rail conditions hold again, so the lost gate is the only thing left that can
    // make the proof fail.
    RailScene s;
    const auto pair = s.pairOn(s.headers[1]);
    const auto custody = s.custody();
    OperationTraceContext::Fields fields;
    fields.ownsGate = [] { return false; };
    // The binding has to stay alive until after the call below, as the proof learns about the gate
    // from the current request.
    OperationTraceContext::Binding request(OperationTraceContext::make(fields));
    EXPECT_FALSE(N::proveEditorInMenuRail(s.rail, s.headers, pair, custody))
        << "every read held, but the request lost the mutation gate";
}

TEST(MenuRailProof, ElementListHelpersCountByIdentity) {
    RailScene s;
    const auto& h = s.headers;
    EXPECT_TRUE(N::isNotAmong({}, h[0]));
    EXPECT_TRUE(N::isNotAmong({h[1], h[2]}, h[0]));
    EXPECT_FALSE(N::isNotAmong({h[1], h[0]}, h[0]));
    // Equal prefixes count as equal, so this helper alone does not show that two lists have the
    // same length.
    EXPECT_TRUE(N::elementsPairwiseEqual({h[0], h[1]}, {h[0], h[1], h[2]})) << "the shorter list ends the comparison";
    // The same two headers in swapped order are not equal; position matters.
    EXPECT_FALSE(N::elementsPairwiseEqual({h[1], h[0]}, {h[0], h[1]}));
    // Binds the first two headers once each and leaves the third without a binding, which gives
    // the helper one match and no match to tell apart.
    std::vector<AXTrackBinding::Binding> bindings{s.pairOn(h[0]).track, s.pairOn(h[1]).track};
    EXPECT_TRUE(N::isHeaderOfExactlyOneBinding(h[1], bindings));
    EXPECT_FALSE(N::isHeaderOfExactlyOneBinding(h[2], bindings)) << "unbound";
    // The list now holds three bindings, two of them for the middle header, and two matches must
    // fail just as none does.
    bindings.push_back(s.pairOn(h[1]).track);
    EXPECT_FALSE(N::isHeaderOfExactlyOneBinding(h[1], bindings)) << "bound twice";
}

// The custody is visible only while its binding object lives. A leftover after the scope would let
// a later rename be judged against an old rail.
TEST(MenuRailProof, TheRailCustodyBindingLastsItsScope) {
    RailScene s;
    EXPECT_EQ(MenuRailCustody::current(), nullptr);
    {
        MenuRailCustody::Binding bound(s.custody());
        ASSERT_NE(MenuRailCustody::current(), nullptr);
        EXPECT_EQ(MenuRailCustody::current()->rail, s.rail);
        EXPECT_EQ(MenuRailCustody::current()->headers.size(), 3u);
    }
    EXPECT_EQ(MenuRailCustody::current(), nullptr);
}

} // namespace
} // namespace corvane::testing
