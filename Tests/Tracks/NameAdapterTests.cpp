// The exact-name adapter's hooks: unbound they let a rename go on; bound they decide, and each
// binding ends with its scope.

#include <gtest/gtest.h>

#include "Accessibility/AXFixture.hpp"
#include "Corvane/Accessibility/ExactTrackNameAdapter.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"

namespace corvane::testing {
namespace {

namespace N = ExactTrackNameAdapter;

TEST(NameWriteHook, UnboundAnswersTrueAndABoundHookDecidesUntilItsScopeEnds) {
    EXPECT_TRUE(N::consultWriteHook(false, std::nullopt));
    std::vector<bool> phases;
    {
        N::NameWriteHookBinding bound([&](bool after, const std::optional<AXElement>&) {
            phases.push_back(after);
            return !after;
        });
        EXPECT_TRUE(N::consultWriteHook(false, std::nullopt));
        EXPECT_FALSE(N::consultWriteHook(true, std::nullopt));
    }
    EXPECT_EQ(phases, (std::vector<bool>{false, true}));
    EXPECT_TRUE(N::consultWriteHook(true, std::nullopt)) << "the binding ended with its scope";
}

struct FocusTree : AXFixture {
    AXElement application = app();
    AXElement field = node("AXTextField");
    AXElement other = node("AXButton");
    AXLogicProElements::Runtime logic;
    FocusTree() {
        logic.ax = runtime;
        logic.logicProPID = [] { return std::optional<std::int32_t>(pid); };
        tree->setAttribute(application, "AXFocusedUIElement", AXValue(field));
        tree->setAttribute(application, "AXFrontmost", AXValue(true));
    }
};

TEST(NameFocusTracking, SnapshotsOnlyWhileTrackingAndReprovesFocusAndFront) {
    FocusTree t;
    EXPECT_FALSE(N::captureFocusedElement(t.logic));
    EXPECT_TRUE(N::focusStillHeldOn(std::nullopt, t.logic)) << "no tracking, no snapshot needed";
    N::NameFocusTrackingBinding tracking;
    auto snapshot = N::captureFocusedElement(t.logic);
    ASSERT_EQ(snapshot, t.field);
    EXPECT_FALSE(N::focusStillHeldOn(std::nullopt, t.logic)) << "tracking without a snapshot proves nothing";
    struct Case {
        std::string name;
        std::function<void(FocusTree&)> change;
        bool held;
    };
    const std::vector<Case> cases{
        {"unchanged", [](FocusTree&) {}, true},
        {"focus moved", [](FocusTree& f) { f.tree->setAttribute(f.application, "AXFocusedUIElement", AXValue(f.other)); },
         false},
        {"not frontmost", [](FocusTree& f) { f.tree->setAttribute(f.application, "AXFrontmost", AXValue(false)); }, false},
    };
    for (const auto& c : cases) {
        FocusTree f;
        c.change(f);
        EXPECT_EQ(N::focusStillHeldOn(f.field, f.logic), c.held) << c.name;
    }
}

TEST(NameAdapterBindings, EditorIdentityAndTheFirstTransportOffered) {
    FocusTree t;
    EXPECT_EQ(N::MenuEditorIdentity::current(), nullptr);
    {
        N::MenuEditorIdentity::Binding bound({t.field});
        ASSERT_NE(N::MenuEditorIdentity::current(), nullptr);
        EXPECT_EQ(N::MenuEditorIdentity::current()->editor, t.field);
    }
    EXPECT_EQ(N::MenuEditorIdentity::current(), nullptr);

    N::NameFocusTransport first, second;
    first.canPostEvents = [] { return true; };
    EXPECT_FALSE(N::NameFocusTransportHolder::offer(first)) << "no holder bound";
    N::NameFocusTransportHolder holder;
    EXPECT_TRUE(N::NameFocusTransportHolder::offer(first));
    EXPECT_FALSE(N::NameFocusTransportHolder::offer(second)) << "the first one is kept";
    ASSERT_TRUE(holder.held());
    ASSERT_TRUE(holder.held()->canPostEvents);
    EXPECT_TRUE(holder.held()->canPostEvents());
}

} // namespace
} // namespace corvane::testing
