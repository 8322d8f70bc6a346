/*
 * Searches a small window with two groups, each holding one button, and checks what the walks
 * return for a role, a title and a depth limit. Under the strict flag, children cut off by the
 * limit or a missing title are errors instead of being passed over. The plain and the batched walk
 * must agree on which failed child lists are fatal, and call counts show which way the attributes
 * were read.
 */
#include <gtest/gtest.h>

#include "AXFixture.hpp"

using namespace corvane;
using corvane::testing::AXFixture;
using platform::AXCall;
namespace H = corvane::AXHelpers;

namespace {

// root ─ group(title "Bass") ─ button(title "Mute")
//      └ group(no title)     ─ button(title "Solo")
struct Tree : AXFixture {
    // Members are initialised in declaration order, so the buttons must stay above the groups that
    // take them, and the groups above the root.
    AXElement mute = node("AXButton", {{"AXTitle", AXValue("Mute")}});
    AXElement solo = node("AXButton", {{"AXTitle", AXValue("Solo")}});
    AXElement named = node("AXGroup", {{"AXTitle", AXValue("Bass")}}, {mute});
    AXElement unnamed = node("AXGroup", {}, {solo});
    AXElement root = node("AXWindow", {}, {named, unnamed});
};

} // namespace

TEST(AXWalks, DepthBoundsAndStrictness) {
    Tree t;
    std::vector<AXElement> out;
    EXPECT_FALSE(H::findFirstDescendant(t.root, {"AXButton"}, 0, t.runtime));
    EXPECT_TRUE(H::collectDescendantsWithStatus(t.root, {"AXButton"}, 0, t.runtime, false, {}, {}, {}, out));
    EXPECT_TRUE(out.empty());

    // Depth 1 reaches the groups but not the buttons below them; strict reports that cut as
    // -25204, while the same walk without strict succeeds with the two groups.
    auto strict1 = H::collectDescendantsWithStatus(t.root, {"AXGroup"}, 1, t.runtime, true, {}, {}, {}, out);
    ASSERT_FALSE(strict1);
    EXPECT_EQ(strict1.error().code(), "-25204");
    out.clear();
    EXPECT_TRUE(H::collectDescendantsWithStatus(t.root, {"AXGroup"}, 1, t.runtime, false, {}, {}, {}, out));
    EXPECT_EQ(out, (std::vector<AXElement>{t.named, t.unnamed}));
}

TEST(AXWalks, StrictTitleFilterFailsOnMissingTitle) {
    Tree t;
    std::vector<AXElement> out;
    // No role is given, so the title is compared on each node. The unnamed group has none and
    // comes before "Solo": strict fails there, while the lenient walk steps over it and finds the
    // button underneath.
    H::WalkFilter f{std::nullopt, "Solo", std::nullopt};
    auto strict = H::collectDescendantsWithStatus(t.root, f, 3, t.runtime, true, {}, {}, {}, out);
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().code(), "malformed_attribute");
    out.clear();
    EXPECT_TRUE(H::collectDescendantsWithStatus(t.root, f, 3, t.runtime, false, {}, {}, {}, out));
    EXPECT_EQ(out, std::vector<AXElement>{t.solo});
}

TEST(AXWalks, ChildrenStatuses) {
    struct Case {
        std::int32_t status;
        bool ok;
    };
    for (auto c : {Case{H::kNoValue, true}, Case{H::kAttributeUnsupported, true}, Case{-25202, false}}) {
        SCOPED_TRACE(c.status);
        Tree t;
        t.force(AXCall::copyAttributeValue, t.unnamed, "AXChildren", c.status);
        std::vector<AXElement> out;
        auto r = H::collectDescendantsWithStatus(t.root, {"AXButton"}, 3, t.runtime, false, {}, {}, {}, out);
        EXPECT_EQ(r.has_value(), c.ok);
        auto b = H::walkDescendantsBatched(t.root, {"AXButton"}, 3, t.runtime, false, true);
        EXPECT_EQ(b.has_value(), c.ok);
        // Solo hangs below the list that could not be read, so when the status counts as "no
        // children" Mute is the only match left.
        if (b) {
            EXPECT_EQ(b->uniqueMatch, t.mute);
        }
    }
}

TEST(AXWalks, RoleMismatchStillWalksDescendants) {
    Tree t;
    // The named group has the right title but the wrong role, and the buttons the reverse; both
    // conditions must hold, so nothing is found.
    H::WalkFilter f{"AXButton", "Bass", std::nullopt};
    std::vector<AXElement> out;
    H::collectDescendants(t.root, {"AXButton"}, 3, t.runtime, out);
    EXPECT_EQ(out, (std::vector<AXElement>{t.mute, t.solo}));
    out.clear();
    H::collectDescendants(t.root, f, 3, t.runtime, out);
    EXPECT_TRUE(out.empty());
}

TEST(AXWalks, BatchedSearchCountsAndPaths) {
    Tree t;
    auto two = H::walkDescendantsBatched(t.root, {"AXButton"}, 3, t.runtime, false, true);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->matchCount, 2);
    EXPECT_FALSE(two->uniqueMatch);
    EXPECT_GT(t.tree->callCount(AXCall::copyMultipleAttributeValues), 0u);

    t.tree->resetCalls();
    auto titled = H::walkDescendantsBatched(t.root, {"AXButton", "Solo", std::nullopt}, 3, t.runtime, false, true);
    ASSERT_TRUE(titled);
    EXPECT_EQ(titled->uniqueMatch, t.solo);
    EXPECT_EQ(t.tree->callCount(AXCall::copyMultipleAttributeValues), 0u) << "a title filter takes the unbatched path";

    // A batched children value holding a non-element is malformed, never an element.
    t.tree->setAttribute(t.unnamed, "AXChildren", AXValue(AXValue::Array{AXValue("x")}));
    // Mute would still match, but one malformed child list fails the whole walk.
    auto bad = H::walkDescendantsBatched(t.root, {"AXButton"}, 3, t.runtime, false, true);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().code(), "malformed_children");
}

TEST(AXWalks, RoleCollectorReusesPrefetchedChildren) {
    Tree t;
    std::vector<AXElement> out;
    H::collectDescendantsByRole(t.root, std::string("AXButton"), 3, t.runtime, true, std::nullopt, {}, {}, out);
    EXPECT_EQ(out, (std::vector<AXElement>{t.mute, t.solo}));
    // The children of this group came with a batch, so no single read of AXChildren is made for
    // it.
    EXPECT_EQ(t.tree->callCount(AXCall::copyAttributeValue, t.named, "AXChildren"), 0u);
}

TEST(AXWalks, DescribeElement) {
    AXFixture f;
    // A blank description falls through to the title, which is returned with its spaces: trimming
    // decides only whether a text counts as empty.
    auto blank = f.node("AXGroup", {{"AXDescription", AXValue("  ")}, {"AXTitle", AXValue(" Bass ")}});
    auto group = f.node("AXGroup");
    auto roleless = f.tree->createElement(f.pid);
    f.tree->removeAttribute(roleless, "AXRole");
    EXPECT_EQ(H::describeElement(blank, f.runtime), " Bass ");
    EXPECT_EQ(H::describeElement(group, f.runtime), "<unnamed AXGroup>");
    EXPECT_EQ(H::describeElement(roleless, f.runtime), "<unnamed element>");
}
