// Which open menus count as an insert slot's searchable pop-up: on screen right of and below the
// main display's origin, larger than 20 points each way, with a search field within three levels
// and at least one menu item among its own children; and the wait for one that was not open before.

#include <gtest/gtest.h>

#include "Accessibility/AXFixture.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Plugins/VerifiedInsert.hpp"

namespace corvane {
namespace {

namespace I = VerifiedPluginInsert;
namespace E = AXLogicProElements;
using platform::AXPoint;
using platform::AXSize;

// A fixture on virtual time: sleeping moves the clock by the requested amount and nothing else
// does, so the end of a wait and its number of sleeps are exact. The callbacks keep a pointer to
// the fixture, which therefore must stay where it was built.
struct PopupCensusFixture : testing::AXFixture {
    AXElement application = app();
    E::Runtime runtime;
    int sleeps = 0;
    std::chrono::microseconds elapsed{0};
    PopupCensusFixture() {
        // Qualified because the member runtime declared here hides the base class's.
        runtime.ax = AXFixture::runtime;
        runtime.logicProPID = [] { return std::optional<std::int32_t>(pid); };
        runtime.sleep = [this](double seconds) {
            ++sleeps;
            elapsed += std::chrono::microseconds(static_cast<std::int64_t>(seconds * 1e6));
        };
        runtime.monotonicNow = [this] { return std::chrono::steady_clock::time_point(elapsed); };
    }
    AXElement item() { return node("AXMenuItem", {{"AXTitle", AXValue("Dynamics")}}); }
    AXElement field() { return node("AXTextField"); }
    // A menu at (x, y) of w x h whose children are `children`.
    AXElement menu(double x, double y, double w, double h, std::vector<AXElement> children) {
        return node("AXMenu", {{"AXPosition", AXValue(AXPoint{x, y})}, {"AXSize", AXValue(AXSize{w, h})}},
                    std::move(children));
    }
    // The defaults meet every condition, so a case that overrides one value tests that condition
    // alone.
    AXElement searchable(double x = 300, double y = 200, double w = 260, double h = 400) {
        return menu(x, y, w, h, {field(), item()});
    }
    void show(std::vector<AXElement> menus) {
        // Each menu in a window of its own, as Logic Pro shows its pop-ups.
        std::vector<AXElement> windows;
        for (auto& m : menus) windows.push_back(node("AXWindow", {}, {m}));
        tree->setChildren(application, windows);
    }
};

TEST(InsertPopupCensus, OnlySearchableMenusOnScreenAreCandidates) {
    struct Case {
        const char* name;
        // Built from the fixture because the elements belong to its tree, which is new for each
        // case.
        std::function<AXElement(PopupCensusFixture&)> menu;
        bool kept;
    };
    // The limits are strict: an x or y of 0 and a side of 20 points are out, while 21 by 21 is in.
    const std::vector<Case> cases{
        {"a searchable menu", [](PopupCensusFixture& f) { return f.searchable(); }, true},
        {"at x = 0", [](PopupCensusFixture& f) { return f.searchable(0); }, false},
        {"left of the main display", [](PopupCensusFixture& f) { return f.searchable(-400); }, false},
        {"at y = 0", [](PopupCensusFixture& f) { return f.searchable(300, 0); }, false},
        {"20 points wide", [](PopupCensusFixture& f) { return f.searchable(300, 200, 20); }, false},
        {"21 points wide and high", [](PopupCensusFixture& f) { return f.searchable(300, 200, 21, 21); }, true},
        {"20 points high", [](PopupCensusFixture& f) { return f.searchable(300, 200, 260, 20); }, false},
        {"a context menu without a search field",
         [](PopupCensusFixture& f) { return f.menu(300, 200, 260, 400, {f.item(), f.item()}); }, false},
        {"a search field but no menu items yet",
         [](PopupCensusFixture& f) { return f.menu(300, 200, 260, 400, {f.field()}); }, false},
        {"menu items only below a group",
         [](PopupCensusFixture& f) { return f.menu(300, 200, 260, 400, {f.field(), f.node("AXGroup", {}, {f.item()})}); },
         false},
        {"the search field three levels down",
         [](PopupCensusFixture& f) {
             // Counted from the menu, group, group and field put the field at level three, the
             // deepest that is still searched; the next case adds one group.
             return f.menu(300, 200, 260, 400,
                           {f.node("AXGroup", {}, {f.node("AXGroup", {}, {f.field()})}), f.item()});
         },
         true},
        {"the search field four levels down",
         [](PopupCensusFixture& f) {
             return f.menu(300, 200, 260, 400,
                           {f.node("AXGroup", {}, {f.node("AXGroup", {}, {f.node("AXGroup", {}, {f.field()})})}),
                            f.item()});
         },
         false},
        {"a position that is no point",
         [](PopupCensusFixture& f) {
             auto m = f.searchable();
             // The numbers are those of the accepted menu, so only the value's type, a size where
             // a point belongs, can be the reason for the refusal.
             f.tree->setAttribute(m, "AXPosition", AXValue(AXSize{300, 200}));
             return m;
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PopupCensusFixture f;
        auto menu = c.menu(f);
        f.show({menu});
        auto census = I::searchablePopupMenus(f.runtime);
        // A rejected menu leaves an empty list, not a missing one; nullopt is kept for the case
        // where there is no process to look at, as checked after the loop.
        ASSERT_TRUE(census.has_value());
        EXPECT_EQ(*census, c.kept ? std::vector<AXElement>{menu} : std::vector<AXElement>{});
    }
    PopupCensusFixture f;
    f.runtime.logicProPID = [] { return std::optional<std::int32_t>(); };
    EXPECT_FALSE(I::searchablePopupMenus(f.runtime).has_value()) << "no Logic Pro, no census";
}

TEST(InsertPopupCensus, TheWaitIgnoresMenusThatWereOpenBefore) {
    PopupCensusFixture f;
    auto reused = f.searchable();
    f.show({reused});
    EXPECT_FALSE(I::awaitNewPopupMenu(f.runtime, 1200, {reused}).has_value())
        << "a menu open before the slot was opened is never the slot's, even if Logic Pro reuses it";
    // 15 sleeps of 80 ms bring the clock to exactly 1200 ms, where the wait gives up; a limit
    // noticed too late would show as a 16th sleep.
    EXPECT_EQ(f.sleeps, 15) << "it looked every 80 ms until the 1.2 s had passed";

    PopupCensusFixture g;
    auto before = g.searchable();
    auto fresh = g.searchable(320, 220);
    // The older menu is shown first and also passes the census, so taking the first candidate
    // would return the wrong one.
    g.show({before, fresh});
    EXPECT_EQ(I::awaitNewPopupMenu(g.runtime, 1200, {before}), std::optional<AXElement>(fresh));
    EXPECT_EQ(g.sleeps, 0) << "the first census is taken at once";

    PopupCensusFixture once;
    once.show({});
    EXPECT_FALSE(I::awaitNewPopupMenu(once.runtime, 0, {}).has_value());
    // The limit is tested after the sleep, so even a wait of 0 sleeps once before it gives up.
    EXPECT_EQ(once.sleeps, 1) << "timeout 0: one census";
}

} // namespace
} // namespace corvane
