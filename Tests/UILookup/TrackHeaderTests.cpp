// Track headers: discovery, the chooser-title guard, the verified binding and its shape, the
// stack exposure with its observers and re-proof, the ancestry proof and the header controls.
#include "LookupFixture.hpp"

#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/AXTrackBinding.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {
using namespace AXLogicProElements;
using AXTrackBinding::Binding;
using AXTrackBinding::Exposure;
using platform::AXError;
using testing::LookupFixture;

// An arrange window shaped as Logic Pro shows it: split groups, the headers' scroll area and
// group, and beside them the legend with the Show/Hide Hidden Tracks check box.
struct ArrangeFixture : LookupFixture {
    // The elements nest as window, outer, inner, scroll, group and then the headers. The legend is
    // a second child of outer and holds hiddenBox inside a group of its own. The ancestry tests
    // depend on this chain.
    AXElement window, outer, inner, scroll, group, legend, hiddenBox;
    // The expected rows in screen order. setRows changes this list and the tree together, so tests
    // can compare against it after a change.
    std::vector<AXElement> headers;
    std::string document = "file:///Users/me/Music/Song.logicx";

    // Builds one row with a name field and Mute and Solo check boxes. Mute is off and Solo is on,
    // so the two can be told apart by value as well as by label.
    AXElement header(const std::string& name, bool stack = false, int disclosureValue = 0) {
        std::vector<AXElement> kids{node("AXTextField", {{"AXValue", name}}),
                                    node("AXCheckBox", {{"AXDescription", "Mute"}, {"AXValue", 0}}),
                                    node("AXCheckBox", {{"AXDescription", "Solo"}, {"AXValue", 1}})};
        // The triangle goes in front of the other children because triangleOf takes the first
        // child.
        if (stack) kids.insert(kids.begin(), node("AXDisclosureTriangle", {{"AXValue", disclosureValue}}));
        return node("AXLayoutItem", {{"AXDescription", "Track \u201c" + name + "\u201d"}}, kids);
    }

    explicit ArrangeFixture(const std::string& title = "Song - Tracks") {
        headers = {header("Bass"), header("Drums", true, 0), header("Keys")};
        group = node("AXGroup", {{"AXDescription", "Track Headers"}}, headers);
        // The selection starts out empty, so a later test can see that selecting a track really
        // wrote it.
        tree->setAttribute(group, "AXSelectedChildren", AXValue::elements({}), true);
        scroll = node("AXScrollArea", {}, {group});
        inner = node("AXSplitGroup", {}, {scroll});
        // The three blanks before "(H)" matter: the ancestry test shows that the same text with
        // two blanks is refused.
        hiddenBox = node("AXCheckBox", {{"AXDescription", "Show/Hide Hidden Tracks   (H)"}, {"AXValue", 0}});
        legend = node("AXSplitGroup", {}, {node("AXGroup", {}, {hiddenBox})});
        outer = node("AXSplitGroup", {}, {inner, legend});
        window = node("AXWindow", {{"AXTitle", title}, {"AXDocument", document}}, {outer});
        windows({window});
    }
    // Replaces the rows in both places. Changing just one of them would make later comparisons
    // test the fixture and not the lookup.
    void setRows(const std::vector<AXElement>& rows) {
        headers = rows;
        tree->setChildren(group, rows);
    }
    // Meaningful for a header built as a stack. On a plain header the first child is the name
    // field.
    AXElement triangleOf(const AXElement& h) { return tree->childrenOf(h).front(); }
    // Reads the rows afresh and binds to one of them, so the binding's shape reflects the tree at
    // the moment of the call. An index past the end throws from at().
    Binding bind(size_t index) {
        auto rows = readVerifiedTrackHeaders(window, runtime());
        return Binding::make(window, rows.rows.at(index), document, runtime(), rows.rows);
    }
};

TEST(TrackHeaderDiscovery, ReadsTheRowsOfTheOneContainer) {
    ArrangeFixture f;
    // Batched and single attribute reads are different paths through the platform, and both must
    // yield the same rows.
    for (bool batched : {false, true}) {
        auto read = readVerifiedTrackHeaders(f.window, f.runtime(batched));
        ASSERT_EQ(read.kind, VerifiedTrackHeaderRead::Kind::read) << batched;
        EXPECT_EQ(read.rows, f.headers);
        auto tolerant = readTrackHeaderRowsTolerant(f.window, f.runtime(batched));
        EXPECT_EQ(tolerant.rows, f.headers);
        EXPECT_EQ(findTrackHeaderContainer(f.window, f.runtime(batched)), f.group);
    }
    EXPECT_EQ(layoutItemsOfContainer(f.runtime()), f.headers);
    EXPECT_EQ(findTrackHeaderRail(f.runtime()), f.group);
    EXPECT_EQ(layoutItemAtIndex(2, f.runtime()), f.headers[2]);
    // There are three rows, so 3 is the first index past the end. It and a negative index give
    // nothing instead of a wrong row.
    EXPECT_EQ(layoutItemAtIndex(3, f.runtime()), std::nullopt);
    EXPECT_EQ(layoutItemAtIndex(-1, f.runtime()), std::nullopt);
}

// Each walk is one look: an element is read once, in one multi-attribute call (the tolerant walk's
// first single read asks for role, identifier, description, title and children together; the strict
// walk's own batch), and what the walk or its group test asks of it later is not read again.
TEST(TrackHeaderDiscovery, EachWalkReadsAnElementInOneCall) {
    ArrangeFixture f;
    // The walks are stored as callbacks so that the same counting runs on both. Their own result
    // checks run inside, so a walk that reads little because it fails early cannot pass.
    struct Case {
        const char* name;
        std::function<void()> walk;
    };
    const Case cases[] = {
        {"tolerant", [&] { EXPECT_EQ(readTrackHeaderRowsTolerant(f.window, f.runtime(true)).rows, f.headers); }},
        {"strict", [&] { EXPECT_TRUE(readTrackHeaderCandidates(f.window, kTrackHeaderWalkDepth, f.ax(true)).complete()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counts are exact, so calls left over from the previous walk have to be cleared
        // first.
        f.tree->resetCalls();
        c.walk();
        for (const auto& e : {f.group, f.headers[0], f.headers[2], f.scroll}) {
            // One multi-attribute call for each sampled element: the container, two plain headers
            // and the scroll area around them.
            EXPECT_EQ(f.tree->callCount(platform::AXCall::copyMultipleAttributeValues, e), 1u);
            // A single read of one of these names would mean that the walk went back for something
            // its batch had already delivered.
            for (const char* name : {"AXRole", "AXChildren", "AXIdentifier"})
                EXPECT_EQ(f.tree->callCount(platform::AXCall::copyAttributeValue, e, name), 0u) << name;
        }
    }
}

TEST(TrackHeaderDiscovery, ChooserTitleNeedsADocument) {
    // The chooser shares its title with a window that may hold real rows, so the title alone
    // proves nothing. Without a document the rows are withheld from the verified read, the
    // tolerant read and the rail lookup. With a document the same title is accepted.
    ArrangeFixture f("Choose a Project");
    f.set(f.window, "AXDocument", AXValue(""));
    EXPECT_EQ(readVerifiedTrackHeaders(f.window, f.runtime()).kind, VerifiedTrackHeaderRead::Kind::unavailable);
    EXPECT_FALSE(readTrackHeaderRowsTolerant(f.window, f.runtime()).hasRows());
    EXPECT_EQ(findTrackHeaderRail(f.runtime()), std::nullopt);
    f.set(f.window, "AXDocument", AXValue(f.document));
    EXPECT_EQ(readVerifiedTrackHeaders(f.window, f.runtime()).kind, VerifiedTrackHeaderRead::Kind::read);
}

TEST(TrackHeaderDiscovery, RefusedReadsNameTheirStage) {
    {
        ArrangeFixture f;
        // The platform failed to answer here, so the walk cannot know whether it missed a
        // candidate. It gives up and reports the stage and the numeric status.
        f.forceRead(f.scroll, "AXRole", AXError::cannotComplete);
        auto read = readVerifiedTrackHeaders(f.window, f.runtime());
        EXPECT_EQ(read.kind, VerifiedTrackHeaderRead::Kind::unreadable);
        EXPECT_EQ(read.stage, "track_header_candidate_role");
        EXPECT_EQ(read.status, "-25204");
    }
    {
        ArrangeFixture f;
        // An unsupported attribute is a definite answer, unlike a call that could not complete, so
        // the walk carries on and still finds the rows.
        f.forceRead(f.scroll, "AXRole", AXError::attributeUnsupported);
        EXPECT_EQ(readVerifiedTrackHeaders(f.window, f.runtime()).kind, VerifiedTrackHeaderRead::Kind::read);
    }
    {
        ArrangeFixture f;
        // The capture must exist before the walk runs, because the refusal is logged during the
        // walk.
        testing::LogCapture log;
        AXElement item = f.node("AXMenuItem");
        AXElement menu = f.node("AXMenu", {}, {f.node("AXGroup"), item});
        // The menu becomes child 2 of outer, and the item is child 1 of the menu. With outer as
        // child 0 of the window, the logged path is 0.2.1.
        f.tree->setChildren(f.outer, {f.inner, f.legend, menu});
        f.forceRead(item, "AXChildren", AXError::cannotComplete);
        auto read = readTrackHeaderCandidates(f.window, kTrackHeaderWalkDepth, f.ax());
        EXPECT_FALSE(read.complete());
        EXPECT_EQ(read.stage, "track_header_menu_item_children");
        EXPECT_EQ(read.status, "-25204");
        EXPECT_TRUE(log.contains("verified Track Headers child read refused: role=AXMenuItem, path=0.2.1, status=-25204"));
    }
}

TEST(TrackHeaderDiscovery, CandidateRulesAndRowFallbacks) {
    LookupFixture f;
    // A match does not end the search beneath it: the inner list is found as well, after the outer
    // one. The identifier is compared with case, so the third list is left out.
    AXElement innerList = f.node("AXList", {{"AXIdentifier", "Track Headers"}});
    AXElement outerList = f.node("AXList", {{"AXIdentifier", "Track Headers"}}, {innerList});
    AXElement wrongCase = f.node("AXList", {{"AXIdentifier", "track headers"}});
    AXElement root = f.node("AXWindow", {}, {outerList, wrongCase});
    auto read = readTrackHeaderCandidates(root, 32, f.ax());
    ASSERT_TRUE(read.complete());
    EXPECT_EQ(read.candidates->lists, (std::vector<AXElement>{outerList, innerList}));
    // Two candidates leave the choice open, and the lookup then returns nothing instead of taking
    // the first.
    EXPECT_EQ(findTrackHeaderContainer(root, f.runtime()), std::nullopt);

    // Without any layout items among the children, the three plain groups are taken as the rows.
    AXElement groups = f.node("AXGroup", {}, {f.node("AXGroup"), f.node("AXGroup"), f.node("AXGroup")});
    auto rows = layoutItemChildren(groups, f.ax());
    EXPECT_EQ(rows.rows.size(), 3u);
    // An empty container still counts as having rows, with a list of length zero. That differs
    // from a read that found no row list.
    auto empty = layoutItemChildren(f.node("AXGroup"), f.ax());
    EXPECT_TRUE(empty.hasRows());
    EXPECT_TRUE(empty.rows.empty());

    // There are four levels below the root and the limit is three. The answer is withheld
    // altogether, so a caller cannot take a cut-off list for a complete one. With three levels
    // below the root, the three descendants are returned.
    AXElement deep = f.node("AXGroup", {}, {f.node("AXGroup", {}, {f.node("AXGroup", {}, {f.node("AXGroup", {}, {f.node("AXGroup")})})})});
    EXPECT_EQ(descendantsToDepth(deep, 3, f.ax()), std::nullopt);
    AXElement shallow = f.node("AXGroup", {}, {f.node("AXGroup", {}, {f.node("AXGroup", {}, {f.node("AXGroup")})})});
    EXPECT_EQ(descendantsToDepth(shallow, 3, f.ax())->size(), 3u);
}

// ---------------------------------------------------------------------------------------------
// Binding

TEST(TrackBinding, EqualityAcrossReadsAndOrders) {
    ArrangeFixture f;
    Binding a = f.bind(1);
    // The second binding comes from a read of its own, so equality cannot rest on sharing one
    // shape object.
    Binding b = f.bind(1);
    EXPECT_TRUE(a.equals(b));
    // The reversal keeps Drums in the middle, and setRows has already updated f.headers. The
    // binding made next is therefore for the same header with its neighbours in another order.
    f.setRows({f.headers[2], f.headers[1], f.headers[0]});
    Binding c = Binding::make(f.window, f.headers[1], f.document, f.runtime(), f.headers);
    EXPECT_TRUE(a.equals(c));
    // After the reversal, index 0 is Keys, so this compares two different tracks of the same
    // project.
    EXPECT_FALSE(a.equals(f.bind(0)));

    // Without its first value the shape cannot vouch for continuity. A binding that carries it
    // does not even equal itself, and it gives no index.
    auto noFlag = std::make_shared<Binding::ShapeContinuity>(std::nullopt, f.headers);
    Binding unflagged(f.window, f.headers[0], f.document, f.runtime(), nullptr, noFlag);
    EXPECT_FALSE(unflagged.equals(unflagged));
    EXPECT_EQ(unflagged.stableHeaderIndex(), std::nullopt);
}

// The header lists of two bindings match when every header of the first is there exactly once in
// each list, whatever the order.
TEST(TrackBinding, HeaderSetsMatchOnlyWhenEachHeaderIsThereOnceInBoth) {
    ArrangeFixture f;
    const AXElement a = f.headers[0], b = f.headers[1], c = f.headers[2];
    // A default element takes part in the comparison like any other value, so it must also occur
    // once in each list.
    const AXElement none;
    struct Case {
        const char* name;
        std::vector<AXElement> first, second;
        bool match;
    };
    // Several of the failing pairs have lists of equal length, such as a, b, c against a, b, b.
    // Comparing sizes, or looking up just one side's headers in the other, would let some of them
    // through.
    const Case cases[] = {
        {"the same order", {a, b, c}, {a, b, c}, true},
        {"another order", {a, b, c}, {c, a, b}, true},
        {"both empty", {}, {}, true},
        {"a header missing from the second", {a, b, c}, {a, b, b}, false},
        {"a header twice in the first", {a, a, c}, {a, b, c}, false},
        {"a header twice in the second", {a, b}, {a, b, b}, false},
        {"another header in its place", {a, b}, {a, c}, false},
        {"a null header once in each", {none, a}, {a, none}, true},
        {"a null header twice in the first", {none, none}, {none, a}, false},
        {"the second empty", {a}, {}, false},
    };
    // The name goes into the trace because the lists themselves would print as unreadable
    // elements.
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(AXTrackBinding::headerSetsMatch(t.first, t.second), t.match);
    }
}

TEST(TrackBinding, StableIndexFollowsReorderingAndRetiresOnANewTrack) {
    ArrangeFixture f;
    Binding keys = f.bind(2);
    // Copies share one shape object, so a loss found through one binding is seen by the other too.
    Binding copy = keys;
    EXPECT_EQ(keys.stableHeaderIndex(), 2);
    // Keys moves from the last place to the first. The set of headers is unchanged, so the binding
    // follows it from 2 to 0.
    f.setRows({f.headers[2], f.headers[0], f.headers[1]});
    EXPECT_EQ(keys.stableHeaderIndex(), 0);

    // This copy is taken after the reordering, so Vocals is added to the current order and not to
    // the original one.
    auto rows = f.headers;
    rows.push_back(f.header("Vocals"));
    f.setRows(rows);
    EXPECT_EQ(keys.stableHeaderIndex(), std::nullopt);
    EXPECT_TRUE(copy.shape->retired());
    EXPECT_EQ(copy.stableHeaderIndex(), std::nullopt);
    // The two still name the same header and document, but a retired shape takes away their
    // equality.
    EXPECT_FALSE(copy.equals(keys));
    // Taking the track away again does not bring the shape back.
    rows.pop_back();
    f.setRows(rows);
    EXPECT_EQ(keys.stableHeaderIndex(), std::nullopt);
}

TEST(TrackBinding, DisclosureChangesAndUnreadableDisclosure) {
    ArrangeFixture f;
    Binding bass = f.bind(0);
    // A header whose children cannot be read gives no proof of change. The binding withholds its
    // index for now but keeps its shape, and it works again once the read succeeds.
    f.forceRead(f.headers[0], "AXChildren", AXError::cannotComplete, 3);
    EXPECT_EQ(bass.stableHeaderIndex(), std::nullopt);
    EXPECT_FALSE(bass.shape->retired());
    f.tree->clearForcedStatuses();
    EXPECT_EQ(bass.stableHeaderIndex(), 0);

    // A triangle appearing on a plain track is a change that was really seen, not a failed read,
    // so this time the shape is retired.
    auto kids = f.tree->childrenOf(f.headers[0]);
    kids.push_back(f.node("AXDisclosureTriangle", {{"AXValue", 1}}));
    f.tree->setChildren(f.headers[0], kids);
    EXPECT_EQ(bass.stableHeaderIndex(), std::nullopt);
    EXPECT_TRUE(bass.shape->retired());
}

TEST(TrackBinding, DocumentPathsAndWindowRevalidation) {
    ArrangeFixture f;
    auto path = [&](const std::string& document) {
        // The shape and exposure are left null because the path is worked out from the document
        // text alone.
        Binding b(f.window, f.headers[0], document, f.runtime(), nullptr, nullptr);
        return Binding::documentPath(b);
    };
    // Parent steps are resolved, so "a/.." disappears and two spellings of one location compare
    // equal.
    EXPECT_EQ(path("file:///Users/me/a/../Song.logicx"), "/Users/me/Song.logicx");
    EXPECT_EQ(path("file://localhost/Users/me/Song.logicx"), "/Users/me/Song.logicx");
    // An empty host or localhost means this machine. Another host, another scheme or an empty text
    // gives no path.
    EXPECT_EQ(path("file://server/Users/me/Song.logicx"), std::nullopt);
    EXPECT_EQ(path("https://example.com/Song.logicx"), std::nullopt);
    EXPECT_EQ(path(""), std::nullopt);

    Binding bass = f.bind(0);
    EXPECT_TRUE(bass.revalidateWindow());
    // The window and its rows are the same elements as before, but they now belong to another
    // project, so the binding must stop resolving.
    f.set(f.window, "AXDocument", AXValue("file:///Users/me/Music/Other.logicx"));
    EXPECT_FALSE(bass.revalidateWindow());
    EXPECT_EQ(bass.stableHeaderIndex(), std::nullopt);

    // The binding borrows a sound shape from an ordinary one, so that its document is what makes
    // the index fail.
    ArrangeFixture remote;
    Binding web(remote.window, remote.headers[0], "https://example.com/x", remote.runtime(), nullptr,
                remote.bind(0).shape);
    EXPECT_EQ(web.stableHeaderIndex(), std::nullopt);
}

TEST(TrackBinding, StopsWhenTheRequestMayNoLongerWrite) {
    ArrangeFixture f;
    Binding bass = f.bind(0);
    // The request lost the mutation gate.
    OperationTraceContext::Fields lost;
    // The request once acquired the gate but no longer owns it, which is the state after another
    // request has taken over.
    lost.mutationGateAcquired = true;
    lost.ownsGate = [] { return false; };
    // The fields apply while this object is in scope, so it has to be created before the index is
    // asked for.
    OperationTraceContext::Binding stop(OperationTraceContext::make(lost));
    EXPECT_EQ(bass.stableHeaderIndex(), std::nullopt);
    // Losing the right to write says nothing about the tracks, so the shape must remain usable for
    // a later request.
    EXPECT_FALSE(bass.shape->retired());
}

// A row source that answers from a fixed list and records how it was asked, which lets a test
// check the order and kind of the reads as well as the result.
struct CountingAssociation : AXTrackBinding::HeaderRowsSource {
    std::vector<AXElement> rows;
    int reads = 0;
    std::vector<bool> stricts;
    std::optional<std::vector<AXElement>> readBindingHeaderRows(
        const Binding&, bool strict, const std::optional<AXElement>&,
        const std::function<void(const std::vector<AXElement>&)>& callback) override {
        ++reads;
        stricts.push_back(strict);
        // The rows go out through the callback before they are returned, so the caller can inspect
        // them while the read is still under way.
        callback(rows);
        return rows;
    }
};

TEST(TrackBinding, ThroughAHeldAssociation) {
    ArrangeFixture f;
    Binding keys = f.bind(2);
    CountingAssociation association;
    association.rows = f.headers;
    EXPECT_EQ(keys.stableHeaderIndexMatching(association, true, std::nullopt), 2);
    // Asking for a strict match causes two reads: an ordinary one first, then the strict one.
    EXPECT_EQ(association.stricts, (std::vector<bool>{false, true}));
    // Keys is dropped from the association while the tree still shows three rows. The shape is
    // retired all the same, so the verdict comes from the rows the association supplied.
    association.rows.pop_back();
    EXPECT_EQ(keys.stableHeaderIndexMatching(association, false, std::nullopt), std::nullopt);
    EXPECT_TRUE(keys.shape->retired());
}

TEST(TrackBinding, NewerBindingRetiresADivergedShape) {
    ArrangeFixture f;
    Binding old = f.bind(0);
    auto rows = f.headers;
    rows.push_back(f.header("Vocals"));
    f.setRows(rows);
    // The old binding has not been resolved since Vocals was added, so it has not noticed the
    // change itself. Comparing it with the fresh one retires the old shape and leaves the new one
    // alone.
    Binding fresh = f.bind(0);
    old.retireDivergedShape(fresh);
    EXPECT_TRUE(old.shape->retired());
    EXPECT_FALSE(fresh.shape->retired());
}

TEST(TrackBinding, TaskLocalValues) {
    ArrangeFixture f;
    EXPECT_FALSE(AXTrackBinding::currentBinding());
    {
        // The values last as long as this object. Leaving the block must clear them, or a later
        // operation would act on the wrong track.
        AXTrackBinding::TaskLocalScope scope(f.bind(0), 3, true);
        EXPECT_EQ(AXTrackBinding::currentIndex(), 3);
        EXPECT_TRUE(AXTrackBinding::ordinaryRename());
        EXPECT_TRUE(AXTrackBinding::currentBinding());
    }
    EXPECT_FALSE(AXTrackBinding::currentBinding());
    EXPECT_FALSE(AXTrackBinding::ordinaryRename());
}

// ---------------------------------------------------------------------------------------------
// Exposure

TEST(StackExposure, ObserversMarkLossOnlyOnContradiction) {
    ArrangeFixture f;
    AXElement drums = f.headers[1];
    AXElement triangle = f.triangleOf(drums);
    // A loss ends an exposure for good, so each contradiction below needs a new one to show that
    // it is enough by itself.
    auto fresh = [&] { return std::make_shared<Exposure>(drums, triangle, f.runtime(), f.headers); };

    auto e = fresh();
    e->observeRole(triangle, std::string("AXDisclosureTriangle"));
    // Values that could not be read are not a contradiction, so this leaves the exposure running.
    e->observeDisclosureState(drums, std::nullopt, std::nullopt);
    e->checkDisclosureExpanded(std::nullopt, std::nullopt);  // plain mode: never a loss
    EXPECT_FALSE(e->ended());
    // For the role of the control itself, a missing value does count as a loss, unlike the missing
    // disclosure state above.
    e->observeRole(triangle, std::nullopt);
    EXPECT_TRUE(e->ended());
    EXPECT_TRUE(e->observedLoss());

    e = fresh();
    // The same triangle listed twice no longer identifies one control.
    e->observeChildren(drums, {triangle, triangle});
    EXPECT_TRUE(e->observedLoss());
    e = fresh();
    // Drums, the header this exposure was opened on, is missing from the list.
    e->observeHeaderList({f.headers[0], f.headers[2]});
    EXPECT_TRUE(e->observedLoss());
    e = fresh();
    // A value of 0 means that the stack is closed, which contradicts the exposure.
    e->observeDisclosureValue(drums, triangle, 0, false);
    EXPECT_TRUE(e->observedLoss());
    e = fresh();
    e->observeDisclosureValue(drums, triangle, 1, true);
    EXPECT_TRUE(e->observedLoss());

    e = fresh();
    AXElement other = f.node("AXDisclosureTriangle");
    // Headers and controls pair one to one. Drums may not take a second triangle, and Bass may not
    // claim the one Drums already has. Bass with its own new control is accepted, which makes two
    // pairs.
    EXPECT_FALSE(e->admitControl(drums, other));
    EXPECT_FALSE(e->admitControl(f.headers[0], triangle));
    EXPECT_TRUE(e->admitControl(f.headers[0], other));
    EXPECT_EQ(e->controls().size(), 2u);
    // Ending is not the same as losing. An ended exposure admits nothing more, but no
    // contradiction was seen, so observedLoss stays false.
    e->end();
    EXPECT_FALSE(e->admitControl(f.headers[2], f.node("AXDisclosureTriangle")));
    EXPECT_FALSE(e->observedLoss());
}

TEST(StackExposure, HiddenModeChecksTheCheckBoxRole) {
    ArrangeFixture f;
    AXElement nested = f.triangleOf(f.headers[1]);
    // Passing the window puts the exposure in hidden-track mode, where the main control is a check
    // box. Controls admitted later are still expected to be disclosure triangles.
    auto e = std::make_shared<Exposure>(f.headers[0], f.hiddenBox, f.runtime(), f.headers, f.window);
    ASSERT_TRUE(e->admitControl(f.headers[1], nested));
    e->observeRole(f.hiddenBox, std::string("AXCheckBox"));
    e->observeRole(nested, std::string("AXDisclosureTriangle"));
    EXPECT_FALSE(e->ended());
    // The role is judged by which control reports it: AXCheckBox is right for the main control but
    // a loss for the nested triangle.
    e->observeRole(nested, std::string("AXCheckBox"));
    EXPECT_TRUE(e->observedLoss());

    auto g = std::make_shared<Exposure>(f.headers[0], f.hiddenBox, f.runtime(), f.headers, f.window);
    g->observeRole(f.hiddenBox, std::string("AXDisclosureTriangle"));
    EXPECT_TRUE(g->observedLoss());
}

TEST(StackExposure, ReproofOfOpenStacks) {
    ArrangeFixture f;
    AXElement drums = f.headers[1];
    AXElement triangle = f.triangleOf(drums);
    // The fixture builds the stack closed, so it has to be opened before an exposure can prove
    // intact.
    f.set(triangle, "AXValue", AXValue(1));
    auto e = std::make_shared<Exposure>(drums, triangle, f.runtime(), f.headers);
    // The set of further controls may be empty, because the exposure's own control is still
    // checked.
    EXPECT_TRUE(AXTrackBinding::Exposure::controlsRemainExposed({}, *e));
    EXPECT_TRUE(e->isIntact());

    // A binding made under the exposure resolves while it is intact.
    Binding inside = Binding::make(f.window, drums, f.document, f.runtime(), f.headers, e);
    EXPECT_EQ(inside.stableHeaderIndex(), 1);

    f.set(triangle, "AXValue", AXValue(0));
    EXPECT_FALSE(e->isIntact());
    EXPECT_TRUE(e->observedLoss());
    // Drums is still the second row, yet the binding gives no index, because it was made under an
    // exposure that has since been lost.
    EXPECT_EQ(inside.stableHeaderIndex(), std::nullopt);

    // An exposure ended by a failed binding answers false without reading anything.
    auto ended = std::make_shared<Exposure>(drums, triangle, f.runtime(), f.headers);
    ended->end();
    // Cleared after the exposure is made, so that the zero below covers isIntact alone.
    f.tree->resetCalls();
    EXPECT_FALSE(ended->isIntact());
    EXPECT_EQ(f.tree->totalCalls(), 0u);
    EXPECT_FALSE(ended->observedLoss());
}

TEST(StackExposure, ReproofOfTheHiddenTrackView) {
    ArrangeFixture f;
    // In this mode the check box value 1 stands for the open state, as the triangle's value does
    // for a stack.
    f.set(f.hiddenBox, "AXValue", AXValue(1));
    auto e = std::make_shared<Exposure>(f.headers[0], f.hiddenBox, f.runtime(), f.headers, f.window);
    EXPECT_TRUE(e->isIntact());
    f.set(f.hiddenBox, "AXValue", AXValue(0));
    EXPECT_FALSE(e->isIntact());
    EXPECT_TRUE(e->observedLoss());
}

TEST(StackExposure, WalksReportToTheExposure) {
    ArrangeFixture f;
    AXElement drums = f.headers[1];
    AXElement triangle = f.triangleOf(drums);
    auto e = std::make_shared<Exposure>(drums, triangle, f.runtime(), f.headers);
    // Handing the exposure to the walk lets it check the roles, children and values that the walk
    // reads anyway. An unchanged tree must not end it.
    EXPECT_EQ(readVerifiedTrackHeaders(f.window, f.runtime(), e).kind, VerifiedTrackHeaderRead::Kind::read);
    EXPECT_FALSE(e->ended());
    // The triangle swapped for a button: the next walk notices.
    f.set(triangle, "AXRole", AXValue("AXButton"));
    readVerifiedTrackHeaders(f.window, f.runtime(), e);
    EXPECT_TRUE(e->observedLoss());
}

// ---------------------------------------------------------------------------------------------
// Ancestry and disclosure

TEST(TrackHeaderAncestry, ProvesTheChainAndReadsTheHiddenTrackView) {
    ArrangeFixture f;
    auto read = verifyTrackHeaderAncestry(f.headers, f.window, f.runtime());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->control, f.hiddenBox);
    EXPECT_FALSE(read->shown);

    // With no headers there is no chain to prove, so an empty list is refused and does not pass by
    // default.
    EXPECT_FALSE(verifyTrackHeaderAncestry({}, f.window, f.runtime()));
    // The order must match the screen here, unlike in headerSetsMatch, where the same headers in
    // another order are accepted.
    EXPECT_FALSE(verifyTrackHeaderAncestry({f.headers[1], f.headers[0], f.headers[2]}, f.window, f.runtime()));
    f.set(f.hiddenBox, "AXDescription", AXValue("Show/Hide Hidden Tracks  (H)"));
    EXPECT_FALSE(verifyTrackHeaderAncestry(f.headers, f.window, f.runtime()));
    f.set(f.hiddenBox, "AXDescription", AXValue("Show/Hide Hidden Tracks"));
    f.set(f.hiddenBox, "AXValue", AXValue(2));
    EXPECT_FALSE(verifyTrackHeaderAncestry(f.headers, f.window, f.runtime()));
}

TEST(TrackHeaderAncestry, ClimbBoundAndDescriptionMode) {
    ArrangeFixture f;
    // Put 32 groups between the outer split group and the window: reached; 33: not.
    auto wrap = [&](int levels) {
        // Starting from outer on every call replaces the earlier wrapping, so the second call does
        // not add to the first.
        AXElement below = f.outer;
        for (int i = 0; i < levels; ++i) below = f.node("AXGroup", {}, {below});
        f.tree->setChildren(f.window, {below});
    };
    // With 31 groups in between, the window is the 32nd parent above outer and is still reached.
    // One more group makes it the 33rd, which is past the bound.
    wrap(31);
    EXPECT_TRUE(verifyTrackHeaderAncestry(f.headers, f.window, f.runtime()));
    wrap(32);
    EXPECT_FALSE(verifyTrackHeaderAncestry(f.headers, f.window, f.runtime()));

    ArrangeFixture g;
    // Extra blanks in the description show the difference between the two lookups: the ancestry
    // proof wants the exact text, while the rail lookup accepts it.
    g.set(g.group, "AXDescription", AXValue("Track   Headers"));
    EXPECT_FALSE(verifyTrackHeaderAncestry(g.headers, g.window, g.runtime()));
    EXPECT_EQ(findTrackHeaderRail(g.runtime()), g.group);
}

TEST(TrackHeaderAncestry, DisclosureReads) {
    ArrangeFixture f;
    auto ax = f.ax();
    // No triangle gives false and no state. A triangle with value 0 gives true and true, and one
    // with value 1 gives true and false, so the second part is true for a closed stack.
    EXPECT_EQ(readDisclosureExpanded(f.headers[0], ax), (DisclosurePair{false, std::nullopt}));
    EXPECT_EQ(readDisclosureExpanded(f.headers[1], ax), (DisclosurePair{true, true}));
    AXElement triangle = f.triangleOf(f.headers[1]);
    f.set(triangle, "AXValue", AXValue(1));
    EXPECT_EQ(readDisclosureExpanded(f.headers[1], ax), (DisclosurePair{true, false}));
    EXPECT_EQ(readDisclosureTriangleValue(f.headers[1], triangle, f.runtime()), 1);
    // The triangle must belong to the header it is asked about; one from elsewhere gives no value.
    EXPECT_EQ(readDisclosureTriangleValue(f.headers[1], f.node("AXDisclosureTriangle"), f.runtime()), std::nullopt);
    auto first = f.tree->childrenOf(f.headers[0]).front();
    f.forceRead(first, "AXRole", AXError::cannotComplete);
    // One child with an unreadable role might be the triangle, so the answer is an empty pair.
    // That means unknown and must not be confused with false, which says that there is no
    // triangle.
    EXPECT_EQ(readDisclosureExpanded(f.headers[0], ax), DisclosurePair{});
    f.forceRead(f.headers[2], "AXChildren", AXError::noValue);
    EXPECT_EQ(readDisclosureExpanded(f.headers[2], ax), DisclosurePair{});
}

// ---------------------------------------------------------------------------------------------
// Controls

TEST(TrackHeaderControls, TogglesByLabelThenTitle) {
    ArrangeFixture f;
    auto rt = f.runtime();
    auto mute = findTrackMuteButton(0, rt);
    ASSERT_TRUE(mute);
    EXPECT_EQ(AXHelpers::readStringAttribute(*mute, "AXDescription", rt.ax), "Mute");
    EXPECT_EQ(findTrackMuteButton(-1, rt), std::nullopt);
    // The fixture has three tracks, so index 3 is just past the end.
    EXPECT_EQ(findTrackMuteButton(3, rt), std::nullopt);

    LookupFixture g;
    AXElement m = g.node("AXButton", {{"AXTitle", "M"}});
    // The lowercase button comes first in the header, so finding the second one shows that the
    // title is matched with case.
    AXElement lower = g.node("AXButton", {{"AXTitle", "m"}});
    AXElement header = g.node("AXLayoutItem", {}, {lower, m});
    EXPECT_EQ(findHeaderButton(header, {"Mute"}, "M", g.ax()), m);
    AXElement described = g.node("AXButton", {{"AXDescription", "mute"}});
    AXElement header2 = g.node("AXLayoutItem", {}, {described});
    // The title argument is "X" so that the title match cannot step in. What fails is the button's
    // description, which differs from the label in case.
    EXPECT_EQ(findHeaderButton(header2, {"Mute"}, "X", g.ax()), std::nullopt);
    AXElement boxUpper = g.node("AXCheckBox", {{"AXDescription", "MUTE track"}});
    AXElement header3 = g.node("AXLayoutItem", {}, {boxUpper});
    // For a check box the label may differ in case and be followed by more text, which the button
    // above was not allowed.
    EXPECT_EQ(findHeaderButton(header3, {"Mute"}, "M", g.ax()), boxUpper);
}

TEST(TrackHeaderControls, SelectionGuardsEveryWrite) {
    ArrangeFixture f;
    auto rt = f.runtime();
    int notices = 0;
    // The caller passes the header it expects at the index, a check that may veto the write, and a
    // notice callback that must run exactly once.
    EXPECT_TRUE(selectTrackHeaderAtIndex(1, rt, f.headers[1], [] { return true; }, [&] { ++notices; }));
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(f.tree->peek(f.group, "AXSelectedChildren"), AXValue::elements({f.headers[1]}));
    // Index 1 is Drums but the caller expects Bass. The rows may have moved since the index was
    // taken, so the selection is refused instead of going to the wrong track.
    EXPECT_FALSE(selectTrackHeaderAtIndex(1, rt, f.headers[0]));
    f.tree->resetCalls();
    // A veto has to stop both ways of selecting, the attribute write and the press, and the
    // cleared counters prove that neither was tried.
    EXPECT_FALSE(selectTrackHeaderAtIndex(1, rt, std::nullopt, [] { return false; }));
    EXPECT_EQ(f.tree->callCount(platform::AXCall::setAttributeValue), 0u);
    EXPECT_EQ(f.tree->callCount(platform::AXCall::performAction), 0u);
}

TEST(TrackHeaderControls, NameFieldAndZoomSlider) {
    LookupFixture f;
    AXElement one = f.node("AXLayoutItem", {}, {f.node("AXTextField"), f.node("AXTextField"), f.node("AXStaticText")});
    // Two text fields make the name ambiguous. The lookup does not pick one, nor does it fall back
    // to the static text beside them.
    EXPECT_EQ(findTextFieldOrStaticText(one, f.runtime()), std::nullopt);
    AXElement text = f.node("AXStaticText");
    AXElement two = f.node("AXLayoutItem", {}, {text});
    // With no text field present, a single static text is accepted as the name.
    EXPECT_EQ(findTextFieldOrStaticText(two, f.runtime()), text);

    AXElement lower = f.node("AXSlider", {{"AXDescription", "horizontal zoom"}});
    AXElement zoom = f.node("AXSlider", {{"AXDescription", "Arrange Horizontal Zoom Level"}});
    f.windows({f.node("AXWindow", {}, {lower, zoom})});
    // The lowercase slider comes first but is passed over, so the label is matched with case. It
    // may sit inside a longer description, as it does here.
    EXPECT_EQ(findHorizontalZoomSlider(f.runtime()), zoom);
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

TEST(TrackHeaderControls, SelectorIdentityFollowsTheLabelList) {
    using AXLogicProElements::headerButtonSelector;
    // The selector is recognised from the list of labels it is given, so the lists for solo,
    // record enable and mute have to stay distinct.
    EXPECT_EQ(headerButtonSelector(AXLocalePolicy::trackSoloButtonLabel().allLabels()).id, SelectorID::trackHeaderSoloToggle);
    EXPECT_EQ(headerButtonSelector(AXLocalePolicy::trackRecordEnableCheckboxLabel().allLabels()).id,
              SelectorID::trackHeaderArmToggle);
    EXPECT_EQ(headerButtonSelector(AXLocalePolicy::trackMuteButtonLabel().allLabels()).id, SelectorID::trackHeaderMuteToggle);
    auto reversed = AXLocalePolicy::trackSoloButtonLabel().allLabels();
    std::reverse(reversed.begin(), reversed.end());
    // Reversing a list of one label changes nothing, so the check makes sense for longer lists
    // alone. There the changed order is no longer recognised as solo, and the mute selector comes
    // back, so callers must pass the labels in their original order.
    if (reversed.size() > 1) {
        EXPECT_EQ(headerButtonSelector(reversed).id, SelectorID::trackHeaderMuteToggle);
    }
}

}  // namespace
}  // namespace corvane
