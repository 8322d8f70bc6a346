// The association's shared readers on small element fixtures: the proved ancestor path, the exclusive
// selected index, path depth and equality, and the routing transport acquisition. None of them writes.

#include <gtest/gtest.h>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "UILookup/LookupFixture.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::testing {
namespace {

using AC = AccessibilityChannel;

// Attribute writes and performed actions are counted together, since either could change the
// application.
std::size_t writes(const LookupFixture& f) {
    std::size_t n = 0;
    for (const auto& c : f.tree->calls())
        if (c.call == platform::AXCall::setAttributeValue || c.call == platform::AXCall::performAction) ++n;
    return n;
}

// A chain of `length` elements, the last one the root: chain[0] is the deepest.
std::vector<AXElement> chain(LookupFixture& f, std::size_t length) {
    std::vector<AXElement> out(length);
    // The loop runs from the root down, because a parent must exist before its child can be
    // attached. For length 4 it creates out[3] as the window and then attaches out[2], out[1] and
    // out[0]. The test in the condition decrements afterwards, which keeps the unsigned index from
    // wrapping at zero.
    for (std::size_t i = length; i-- > 0;) {
        out[i] = f.node(i + 1 == length ? "AXWindow" : "AXGroup");
        if (i + 1 < length) f.tree->setChildren(out[i + 1], {out[i]});
    }
    return out;
}

TEST(SelectionAssociationReaders, AncestorPathLimits) {
    // Held-association reads run inside the request that holds the mutation gate.
    corvane::testsupport::GateHoldingRequest request;
    struct Case {
        std::string name;
        std::function<void(LookupFixture&, std::vector<AXElement>&)> damage; // on a chain of 4
        std::size_t length;
        bool found;
    };
    // The path is proven in both directions: the child names its parent, and that parent must list
    // the child exactly once. The length limit counts both ends, so 32 elements pass and 33 do
    // not. In the cycle the climb goes 0, 1, 2 and back to 0, and never reaches the window.
    const std::vector<Case> cases = {
        {"plain chain", {}, 4, true},
        {"32 elements, root included", {}, 32, true},
        {"33 elements", {}, 33, false},
        {"parent lists the child twice",
         [](LookupFixture& f, std::vector<AXElement>& c) { f.set(c[1], "AXChildren", AXValue::elements({c[0], c[0]})); }, 4,
         false},
        {"parent does not list the child",
         [](LookupFixture& f, std::vector<AXElement>& c) { f.set(c[2], "AXChildren", AXValue::elements({})); }, 4, false},
        {"a cycle", [](LookupFixture& f, std::vector<AXElement>& c) { f.set(c[2], "AXParent", AXValue(c[0])); }, 4, false},
        {"unreadable parent",
         [](LookupFixture& f, std::vector<AXElement>& c) { f.forceRead(c[1], "AXParent", platform::AXError::cannotComplete); },
         4, false},
    };
    for (const auto& c : cases) {
        LookupFixture f;
        auto elements = chain(f, c.length);
        if (c.damage) c.damage(f, elements);
        // A found path runs from the starting element to the root, the same order as the chain, so
        // the two can be compared directly.
        auto path = AC::readAncestorPathToRoot(elements.front(), elements.back(), f.ax());
        EXPECT_EQ(path.has_value(), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(*path, elements) << c.name;
        }
        EXPECT_EQ(writes(f), 0u);
    }
    // An element to itself: the one-element path without a read.
    LookupFixture f;
    auto alone = f.node("AXWindow");
    // Recording is switched on first, so that an unchanged call count really shows that nothing
    // was read.
    f.tree->setCallRecording(true);
    auto before = f.tree->calls().size();
    EXPECT_EQ(AC::readAncestorPathToRoot(alone, alone, f.ax()), std::vector<AXElement>{alone});
    EXPECT_EQ(f.tree->calls().size(), before);
}

TEST(SelectionAssociationReaders, AncestorPathStopsAtTheCheckpoint) {
    LookupFixture f;
    // The chain is intact and well under the limit, so the cancelled request is the only reason
    // for the refusal.
    auto elements = chain(f, 3);
    corvane::testsupport::GateHoldingRequest stopped;
    stopped.requestCancellation();
    EXPECT_FALSE(AC::readAncestorPathToRoot(elements.front(), elements.back(), f.ax()));
}

TEST(SelectionAssociationReaders, ExclusiveSelectedIndex) {
    struct Case {
        std::vector<AXValue> values;
        std::optional<std::size_t> index;
    };
    // One unusable value spoils the whole answer. In {0.5, 1} the second row is clearly selected,
    // yet the result is none because the first cannot be read as on or off. Numbers 0 and 1 and
    // booleans count; 2 and the text "1" do not.
    const std::vector<Case> cases = {
        {{AXValue(0), AXValue(1), AXValue(0)}, 1},
        {{AXValue(false), AXValue(true)}, 1},
        {{AXValue(1), AXValue(1)}, std::nullopt},
        {{AXValue(0), AXValue(0)}, std::nullopt},
        {{AXValue(0.5), AXValue(1)}, std::nullopt},
        {{AXValue(2), AXValue(0)}, std::nullopt},
        {{AXValue(std::string("1")), AXValue(0)}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        LookupFixture f;
        std::vector<AXElement> rows;
        for (const auto& v : c.values) rows.push_back(f.node("AXLayoutItem", {{"AXSelected", v}}));
        EXPECT_EQ(AC::readExclusiveSelectedIndex(rows, f.ax()), c.index) << c.values.size();
    }
    LookupFixture f;
    auto a = f.node("AXLayoutItem", {{"AXSelected", AXValue(1)}});
    auto b = f.node("AXLayoutItem");
    // The first row alone would give index 0. The second could be selected too for all the reader
    // knows, so the answer is none.
    EXPECT_FALSE(AC::readExclusiveSelectedIndex({a, b}, f.ax())); // no value at all: unreadable
}

TEST(SelectionAssociationReaders, DepthAndEquality) {
    LookupFixture f;
    auto a = f.node("AXGroup"), b = f.node("AXGroup"), c = f.node("AXWindow"), x = f.node("AXGroup");
    const std::vector<std::vector<AXElement>> paths = {{a, b, c}, {b, c}};
    // Depth is counted from the end of a path, starting at 1 for its last element. In {a, b, c}
    // that gives c 1, b 2 and a 3, and b has the same depth in the shorter path {b, c}. An element
    // on no path gives 0.
    EXPECT_EQ(AC::pathDepth(c, paths), 1);
    EXPECT_EQ(AC::pathDepth(a, paths), 3);
    EXPECT_EQ(AC::pathDepth(b, paths), 2);
    EXPECT_EQ(AC::pathDepth(x, paths), 0);
    EXPECT_TRUE(AC::occursExactlyOnce(b, {a, b, c}));
    EXPECT_FALSE(AC::occursExactlyOnce(b, {b, b}));
    // This comparison stops at the end of the shorter list, so a list equals a longer one that
    // begins with it. The path comparison below is stricter: {b, c} against {b, c, x} fails, and
    // so does a different number of paths.
    EXPECT_TRUE(AC::elementsPairwiseEqual({a, b}, {a, b, c}));
    EXPECT_FALSE(AC::elementsPairwiseEqual({a, b}, {b, a}));
    EXPECT_TRUE(AC::pathsPairwiseEqual(paths, {{a, b, c}, {b, c}}));
    EXPECT_FALSE(AC::pathsPairwiseEqual(paths, {{a, b, c}, {b, c, x}}));
    EXPECT_FALSE(AC::pathsPairwiseEqual(paths, {{a, b, c}}));
}

// window > control bar > (play, record)
struct TransportFixture : LookupFixture {
    AXElement window = node("AXWindow");
    AXElement bar = node("AXGroup");
    AXElement play = node("AXCheckBox", {{"AXValue", AXValue(0)}});
    AXElement record = node("AXCheckBox", {{"AXValue", AXValue(0)}});
    TransportFixture() {
        tree->setChildren(bar, {play, record});
        tree->setChildren(window, {bar});
    }
    // The order matters: the play path comes first and the record path second, each running from
    // the control up to the window.
    std::vector<std::vector<AXElement>> paths() const { return {{play, bar, window}, {record, bar, window}}; }
    bool acquire(const std::vector<std::vector<AXElement>>& p) {
        return AC::acquireRoutingTransport(p, bar, play, record, window, runtime());
    }
};

TEST(SelectionAssociationReaders, RoutingTransportAcquisitionRefusals) {
    // Held-association reads run inside the request that holds the mutation gate.
    corvane::testsupport::GateHoldingRequest request;
    struct Case {
        std::string name;
        std::function<std::vector<std::vector<AXElement>>(TransportFixture&)> paths;
        bool acquired;
    };
    const std::vector<Case> cases = {
        {"recorded paths", [](TransportFixture& t) { return t.paths(); }, true},
        {"one path", [](TransportFixture& t) { return std::vector<std::vector<AXElement>>{t.paths()[0]}; }, false},
        {"three paths",
         [](TransportFixture& t) {
             auto p = t.paths();
             p.push_back(p[0]);
             return p;
         },
         false},
        {"a one-element path", [](TransportFixture& t) { return std::vector<std::vector<AXElement>>{{t.play}, t.paths()[1]}; },
         false},
        {"last element not the window",
         [](TransportFixture& t) { return std::vector<std::vector<AXElement>>{{t.play, t.bar}, t.paths()[1]}; }, false},
        {"play where record belongs",
         [](TransportFixture& t) { return std::vector<std::vector<AXElement>>{t.paths()[1], t.paths()[0]}; }, false},
        {"play switched on",
         [](TransportFixture& t) {
             // The paths still match the tree, so only the value can refuse: a transport that is
             // already playing is not acquired.
             t.set(t.play, "AXValue", AXValue(1));
             return t.paths();
         },
         false},
        {"record moved under another parent",
         [](TransportFixture& t) {
             // The paths returned are the old ones and still lead through the bar, while the tree
             // now has record under another group. Recorded paths must be checked against the live
             // tree, not only for their shape.
             auto other = t.node("AXGroup");
             t.tree->setChildren(other, {t.record});
             t.tree->setChildren(t.window, {t.bar, other});
             return t.paths();
         },
         false},
        {"the bar lists play twice",
         [](TransportFixture& t) {
             t.set(t.bar, "AXChildren", AXValue::elements({t.play, t.play, t.record}));
             return t.paths();
         },
         false},
        {"the window no longer lists the bar",
         [](TransportFixture& t) {
             // Only the window's list of children is overridden. This breaks the last link of both
             // paths, so the check has to go all the way up to the window.
             t.set(t.window, "AXChildren", AXValue::elements({}));
             return t.paths();
         },
         false},
    };
    for (const auto& c : cases) {
        TransportFixture t;
        // The row's function may also change the tree, so it must run before the acquisition.
        auto p = c.paths(t);
        EXPECT_EQ(t.acquire(p), c.acquired) << c.name;
        EXPECT_EQ(writes(t), 0u) << c.name;
    }
    // Paths of 33 elements are refused before anything is read.
    TransportFixture t;
    auto deep = chain(t, 33);
    EXPECT_FALSE(AC::acquireRoutingTransport({deep, t.paths()[1]}, t.bar, deep.front(), t.record, t.window, t.runtime()));
}

TEST(SelectionAssociationReaders, CancelledTransportAcquisitionLogsOneLine) {
    LogCapture log;
    TransportFixture t;
    corvane::testsupport::GateHoldingRequest stopped;
    stopped.requestCancellation();
    // These paths are accepted in the test above, so the refusal comes from the cancellation. The
    // size check below makes sure that no second line follows from a later step.
    EXPECT_FALSE(t.acquire(t.paths()));
    EXPECT_TRUE(log.contains("Routing transport acquisition refused: cancelled"));
    EXPECT_EQ(log.size(), 1u);
}

} // namespace
} // namespace corvane::testing

namespace corvane::testing {
namespace {

// What proves a population or a path unchanged: the same elements, in order, and no more or fewer.
TEST(SelectionAssociationReaders, SameElementSequenceNeedsEqualLengths) {
    LookupFixture f;
    auto a = f.node("AXGroup"), b = f.node("AXGroup"), c = f.node("AXGroup");
    struct Case {
        const char* name;
        std::vector<AXElement> first, second;
        bool same;
    };
    const std::vector<Case> cases = {
        {"both empty", {}, {}, true},
        {"the same two", {a, b}, {a, b}, true},
        {"empty and one", {}, {a}, false},
        {"a list and a longer one with its start", {a}, {a, b}, false},
        {"a longer list and its start", {a, b, c}, {a, b}, false},
        {"a different second element", {a, b}, {a, c}, false},
        {"the same elements reordered", {a, b}, {b, a}, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Both directions are compared because a check that ran only to the end of its first list
        // would accept {a} against {a, b} and be caught only with the lists swapped, or the other
        // way round.
        EXPECT_EQ(AC::sameElementSequence(row.first, row.second), row.same);
        EXPECT_EQ(AC::sameElementSequence(row.second, row.first), row.same) << "the comparison is symmetric";
    }
}

} // namespace
} // namespace corvane::testing
