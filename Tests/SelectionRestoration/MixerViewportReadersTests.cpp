// The Mixer viewport record's exact comparisons, the frame reader, the layout-differs text and the
// two menu readers of the Scroll To restoration, on small element fixtures.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Association/SelectionAssociationMixerViewport.hpp"
#include "UILookup/LookupFixture.hpp"

namespace corvane::testing {
namespace {

using AC = AccessibilityChannel;
namespace MV = SelectionAssociationMixerViewport;

// NaN is unequal to everything, itself included, so it shows that a comparison refuses rather than
// passes when a number is unusable.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Origin first, then size: the same order in which `describeRect` prints a frame.
AXRect r(double x, double y, double w, double h) { return AXRect{{x, y}, {w, h}}; }

// Both attributes must be present, be of the right kind and hold finite numbers, and both sides of
// the size must be above zero. The origin may be negative, as it is for a strip scrolled out to
// the left.
TEST(MixerViewportGeometry, ReadElementFrameNeedsFinitePositiveGeometry) {
    struct Case {
        std::string name;
        // An empty optional leaves the attribute off the node altogether, which is a different
        // case from a value of the wrong kind.
        std::optional<AXValue> position;
        std::optional<AXValue> size;
        bool read;
    };
    const std::vector<Case> cases = {
        {"plain", AXValue(AXPoint{10, 20}), AXValue(AXSize{30, 40}), true},
        {"negative origin is fine", AXValue(AXPoint{-10, -20}), AXValue(AXSize{30, 40}), true},
        {"zero width", AXValue(AXPoint{10, 20}), AXValue(AXSize{0, 40}), false},
        {"negative height", AXValue(AXPoint{10, 20}), AXValue(AXSize{30, -1}), false},
        {"NaN x", AXValue(AXPoint{kNaN, 20}), AXValue(AXSize{30, 40}), false},
        {"infinite width", AXValue(AXPoint{10, 20}), AXValue(AXSize{kInf, 40}), false},
        {"no size", AXValue(AXPoint{10, 20}), std::nullopt, false},
        {"position is a size", AXValue(AXSize{10, 20}), AXValue(AXSize{30, 40}), false},
        {"size is a number", AXValue(AXPoint{10, 20}), AXValue(3.0), false},
    };
    for (const auto& c : cases) {
        LookupFixture f;
        Attrs attrs;
        if (c.position) attrs["AXPosition"] = *c.position;
        if (c.size) attrs["AXSize"] = *c.size;
        auto e = f.node("AXGroup", attrs);
        auto frame = AC::readElementFrame(e, f.ax());
        EXPECT_EQ(frame.has_value(), c.read) << c.name;
        // The other cases only check whether a frame came back; this one also checks that position
        // and size land in the right fields.
        if (frame && c.name == "plain") {
            EXPECT_EQ(*frame, r(10, 20, 30, 40));
        }
    }
}

// A rigid shift means that the second frame is the first plus the given offsets, with the same
// size: 4 - 80 = -76 in x, 564 - 20 = 544 in y. There is no tolerance, so an offset wrong by a
// ten-millionth is refused.
TEST(MixerViewportGeometry, RigidShiftAndAxisAlignmentAreExact) {
    const AXRect a = r(4, 564, 76, 320);
    EXPECT_TRUE(AC::isRigidShift(a, r(-76, 564, 76, 320), -80, 0));
    EXPECT_TRUE(AC::isRigidShift(a, r(4, 544, 76, 320), 0, -20));
    EXPECT_FALSE(AC::isRigidShift(a, r(-76, 564, 76, 320), -80.0000001, 0));
    EXPECT_FALSE(AC::isRigidShift(a, r(-76, 564, 77, 320), -80, 0)) << "a size change is no shift";
    EXPECT_FALSE(AC::isRigidShift(a, r(-76, 564, 76, 320), kNaN, 0));

    // The two frames differ on both axes, so each right answer takes one coordinate from each of
    // them and a mix-up of the axes cannot pass.
    const AXRect captured = r(4, 564, 76, 320);
    const AXRect current = r(-76, 544, 76, 320);
    // Horizontal written: x back to the captured, y kept from the current.
    EXPECT_TRUE(AC::isAxisAligned(true, captured, current, r(4, 544, 76, 320)));
    // The fully restored frame is refused here: writing the horizontal bar must not bring y back
    // from 544 to 564.
    EXPECT_FALSE(AC::isAxisAligned(true, captured, current, r(4, 564, 76, 320)));
    // Vertical written: y back to the captured, x kept from the current.
    EXPECT_TRUE(AC::isAxisAligned(false, captured, current, r(-76, 564, 76, 320)));
    // The mirror case: after a vertical write x has to stay at -76, so the captured 4 is refused.
    EXPECT_FALSE(AC::isAxisAligned(false, captured, current, r(4, 564, 76, 320)));
    EXPECT_FALSE(AC::isAxisAligned(false, captured, current, r(-76, 564, 76, 321))) << "the size must stay";
}

// Builds equal records on each call, so a test can change one copy and compare it with an
// untouched one. The elements are members, which keeps their identity the same in both copies.
struct GeometryFixture : LookupFixture {
    AXElement bar = node("AXScrollBar");
    AXElement otherBar = node("AXScrollBar");
    AXElement owner = node("AXGroup");
    HeldMixerViewportPosition position() const {
        return {bar, owner, 0.25, r(0, 0, 1440, 900), r(0, 560, 1440, 330), r(0, 540, 1440, 360), r(1423, 560, 17, 330)};
    }
    // Only the vertical axis is filled in. That lets the cases make a missing axis appear and a
    // present one vanish.
    HeldMixerViewportGeometry geometry() const {
        HeldMixerViewportGeometry g;
        g.frames = {r(4, 564, 76, 320), r(84, 564, 76, 320)};
        g.vertical = position();
        return g;
    }
};

// Two geometries show the same viewport when their strip frames agree in number and place and both
// axes agree in presence, bar, frames and value. The window element takes no part in it.
TEST(MixerViewportGeometry, SameViewportComparesFramesGeometryAndValues) {
    GeometryFixture f;
    struct Case {
        std::string name;
        std::function<void(HeldMixerViewportGeometry&)> change;
        bool sameViewport;
    };
    const std::vector<Case> cases = {
        {"unchanged", [](auto&) {}, true},
        {"another window element is not compared", [&](auto& g) { g.window = f.owner; }, true},
        {"value moved", [](auto& g) { g.vertical->value = 0.5; }, false},
        {"value NaN on both sides", [](auto& g) { g.vertical->value = kNaN; }, false},
        {"another bar", [&](auto& g) { g.vertical->control = f.otherBar; }, false},
        {"owner frame moved a point", [](auto& g) { g.vertical->ownerFrame.origin.y += 1; }, false},
        {"a strip frame moved", [](auto& g) { g.frames[1].origin.x += 0.5; }, false},
        {"a strip less", [](auto& g) { g.frames.pop_back(); }, false},
        {"horizontal appeared", [&](auto& g) { g.horizontal = f.position(); }, false},
        {"vertical vanished", [](auto& g) { g.vertical.reset(); }, false},
    };
    for (const auto& c : cases) {
        auto a = f.geometry();
        auto b = f.geometry();
        c.change(b);
        // The change above touches only `b`, so the other side gets its NaN here. The two still
        // differ, since NaN never equals NaN: an unusable value cannot pass as an unmoved one.
        if (c.name == "value NaN on both sides") a.vertical->value = kNaN;
        EXPECT_EQ(a.hasSameViewport(b), c.sameViewport) << c.name;
        // Asked in both directions, because a missing axis or a shorter strip list on either side
        // has to give the same answer.
        EXPECT_EQ(b.hasSameViewport(a), c.sameViewport) << c.name;
    }
    // Geometry ignores the value; the value alone never makes positions differ in geometry.
    auto moved = f.position();
    moved.value = 1;
    // Here 0.25 meets 1 and the geometry still agrees, so bar and frame identity can be checked
    // across a scroll that was meant to change the value.
    EXPECT_TRUE(f.position().hasSameGeometry(moved));
}

TEST(MixerViewportGeometry, LayoutDifferenceNamesEveryDifferingFrame) {
    // Whole numbers keep a trailing .0 and fractions print only the digits they need; very large
    // ones go over to exponent form, as 1e+21 shows below.
    EXPECT_EQ(MV::describeRect(r(12, 0.5, 76, 320)), "(12.0, 0.5, 76.0, 320.0)");
    EXPECT_EQ(MV::describeRect(r(-4, 564.25, 1e21, 3)), "(-4.0, 564.25, 1e+21, 3.0)");
    const std::vector<AXRect> captured = {r(4, 564, 76, 320), r(84, 564, 76, 320), r(164, 564, 76, 320)};
    auto current = captured;
    EXPECT_EQ(MV::describeFrameDifferences(captured, current), "") << "only a scroll position differs";
    current[1] = r(84, 544, 76, 320);
    current[2] = r(164, 544, 76, 320);
    current.push_back(r(244, 544, 76, 320)); // beyond the captured list: not named
    // The leading number is the strip's index from zero. Strip 0 is equal and left out, strips 1
    // and 2 moved from y 564 to 544, and a semicolon stands between entries but not after the
    // last.
    EXPECT_EQ(MV::describeFrameDifferences(captured, current),
              "1:(84.0, 564.0, 76.0, 320.0)->(84.0, 544.0, 76.0, 320.0);"
              "2:(164.0, 564.0, 76.0, 320.0)->(164.0, 544.0, 76.0, 320.0)");
}

// menu > items, each a menu item of that menu unless a case changes it.
struct MenuFixture : LookupFixture {
    AXElement menu = node("AXMenu");
    std::vector<AXElement> items;
    // An absent title or description leaves the attribute off the item. The list grows with each
    // call and is handed to the menu whole, so the items stand in call order.
    AXElement item(const std::optional<std::string>& title, const std::optional<std::string>& description = {}) {
        Attrs attrs;
        if (title) attrs["AXTitle"] = AXValue(*title);
        if (description) attrs["AXDescription"] = AXValue(*description);
        auto e = node("AXMenuItem", attrs);
        items.push_back(e);
        tree->setChildren(menu, items);
        return e;
    }
};

// The match is on the whole text, after trimming and without regard to letter case, by title or by
// description. The reader answers only when exactly one item matches and the rest of the menu
// could be read.
TEST(MixerViewportGeometry, FindMenuItemAnswersTheOneMatchingItemOnly) {
    const auto& scrollTo = AXLocalePolicy::mixerScrollToMenuItem();
    {
        MenuFixture f;
        f.item("Show All");
        auto wanted = f.item("  SCROLL TO \n");
        f.item("Hide");
        EXPECT_EQ(MV::findMenuItem(f.menu, scrollTo, f.ax()), wanted) << "trimmed, any letter case";
    }
    {
        MenuFixture f;
        auto wanted = f.item(std::nullopt, std::string("Scroll To"));
        f.item("Hide");
        EXPECT_EQ(MV::findMenuItem(f.menu, scrollTo, f.ax()), wanted) << "a title without value falls to the description";
    }
    // Apart from "none matches", each menu holds an item really titled Scroll To, so the refusal
    // comes from a second match, a foreign child or a read that failed.
    struct Case {
        std::string name;
        std::function<void(MenuFixture&)> build;
    };
    const std::vector<Case> refusals = {
        {"two items match", [](MenuFixture& f) { f.item("Scroll To"); f.item("scroll to"); }},
        {"none matches", [](MenuFixture& f) { f.item("Scroll"); }},
        {"a separator that is no menu item",
         [](MenuFixture& f) {
             // The splitter is made without `item`, so it has to be added to the list and the
             // children set once more.
             f.item("Scroll To");
             auto other = f.node("AXSplitter");
             f.items.push_back(other);
             f.tree->setChildren(f.menu, f.items);
         }},
        {"an item that names another parent",
         [](MenuFixture& f) {
             auto e = f.item("Scroll To");
             // Set after the item was listed, so that the menu still names it as a child while the
             // item itself points to another menu.
             f.set(e, "AXParent", AXValue(f.node("AXMenu")));
         }},
        {"a title read that fails and a description that does not match",
         [](MenuFixture& f) {
             // The title would match if it could be read. With it failing, the description
             // decides, and "Other" is not the wanted text.
             auto e = f.item("Scroll To", std::string("Other"));
             f.forceRead(e, "AXTitle", platform::AXError::cannotComplete);
         }},
        {"a description read that fails hard",
         [](MenuFixture& f) {
             // This item is readable and the only match, yet the unread description of its
             // neighbour is enough to withhold the answer.
             f.item("Scroll To");
             auto e = f.item("Other");
             f.forceRead(e, "AXDescription", platform::AXError::cannotComplete);
         }},
        {"unreadable children", [](MenuFixture& f) {
             f.item("Scroll To");
             f.forceRead(f.menu, "AXChildren", platform::AXError::cannotComplete);
         }},
    };
    for (const auto& c : refusals) {
        MenuFixture f;
        c.build(f);
        EXPECT_FALSE(MV::findMenuItem(f.menu, scrollTo, f.ax())) << c.name;
    }
    // A title that fails hard is forgiven when the description matches.
    MenuFixture f;
    // The same failing title as in the refusal above; only the description differs, and here it is
    // the wanted one.
    auto e = f.item("x", std::string("Scroll To"));
    f.forceRead(e, "AXTitle", platform::AXError::cannotComplete);
    EXPECT_EQ(MV::findMenuItem(f.menu, scrollTo, f.ax()), e);
}

// window > mixerParent > (mixer, toolbar > buttonGroup > viewButton)
struct OwnedMenusFixture : LookupFixture {
    AXElement window = node("AXWindow");
    AXElement mixerParent = node("AXGroup");
    AXElement mixer = node("AXGroup");
    AXElement toolbar = node("AXGroup");
    AXElement buttonGroup = node("AXGroup");
    AXElement viewButton = node("AXMenuButton", {{"AXTitle", AXValue(std::string("View"))}});
    // Builds the tree from the button upward, then makes the window one of the application's
    // windows. The menu under the button is left to each test, so a new fixture stands for a
    // closed menu.
    OwnedMenusFixture() {
        tree->setChildren(buttonGroup, {viewButton});
        tree->setChildren(toolbar, {buttonGroup});
        tree->setChildren(mixerParent, {mixer, toolbar});
        tree->setChildren(window, {mixerParent});
        windows({window});
    }
    // Runs from the button up to the window, so an element's index is its depth: 0 the button, 2
    // the toolbar (the button's grandparent), 3 the Mixer's parent. The logged
    // `view_ancestor_depth` counts the same way.
    std::vector<AXElement> viewPath() const { return {viewButton, buttonGroup, toolbar, mixerParent, window}; }
    // The button and the Mixer's parent stay fixed; tests vary only the container searched and the
    // ancestor path it is checked against.
    std::optional<std::vector<AXElement>> read(const AXElement& container, const std::vector<AXElement>& path) {
        return MV::readOwnedMixerMenus(container, app, viewButton, path, mixerParent, ax());
    }
};

// An empty list means that no menu is open, whereas an empty optional means that the children
// could not be read or that a menu belongs elsewhere. Callers must keep the two apart.
TEST(MixerViewportGeometry, OwnedMenusHangUnderTheContainerOrTheButtonsGrandparent) {
    LogCapture log;
    {
        OwnedMenusFixture f;
        auto none = f.read(f.viewButton, f.viewPath());
        ASSERT_TRUE(none);
        EXPECT_TRUE(none->empty()) << "no menu open";
        auto menu = f.node("AXMenu");
        // The static text is passed over rather than refused: children that are no menus are
        // neither returned nor held against the container.
        f.tree->setChildren(f.viewButton, {f.node("AXStaticText"), menu});
        auto open = f.read(f.viewButton, f.viewPath());
        ASSERT_TRUE(open);
        EXPECT_EQ(*open, std::vector<AXElement>{menu});
    }
    {
        // Listed under the button but naming the button's grandparent group as its parent.
        OwnedMenusFixture f;
        auto menu = f.node("AXMenu");
        f.tree->setChildren(f.viewButton, {menu});
        f.set(menu, "AXParent", AXValue(f.toolbar));
        auto open = f.read(f.viewButton, f.viewPath());
        ASSERT_TRUE(open);
        EXPECT_EQ(open->size(), 1u);
        // Checked before the failing reads below, because the log gathers lines for the whole
        // test.
        EXPECT_FALSE(log.contains("Owned Mixer menu parent differs"));
        // The same parent with a path of three elements: the differs line, with the parent's depth.
        const std::vector<AXElement> shortPath = {f.viewButton, f.buttonGroup, f.toolbar};
        // The toolbar still stands at index 2, as in the full path, but a path of only three
        // elements does not earn the grandparent exception.
        EXPECT_FALSE(f.read(f.viewButton, shortPath));
        EXPECT_TRUE(log.contains("Owned Mixer menu parent differs: role=AXGroup, original_app=false, "
                                 "mixer_parent=false, view_ancestor_depth=2"));
        // The grandparent rule holds for the View button only, not for a menu item container.
        auto item = f.node("AXMenuItem");
        // The same menu is now listed under a menu item, and its parent is set to the toolbar
        // again afterwards. The full path is passed, so the container is the only reason left for
        // the refusal.
        f.tree->setChildren(item, {menu});
        f.set(menu, "AXParent", AXValue(f.toolbar));
        EXPECT_FALSE(f.read(item, f.viewPath()));
    }
    struct Case {
        std::string name;
        std::function<void(OwnedMenusFixture&)> damage;
        // A part of the log line is enough. The log is shared by all cases, so a new case needs
        // text that no earlier one writes, or its check proves nothing.
        std::string line;
    };
    const std::vector<Case> cases = {
        {"children unreadable",
         [](OwnedMenusFixture& f) { f.forceRead(f.viewButton, "AXChildren", platform::AXError::cannotComplete); },
         "Owned Mixer menu children unreadable"},
        {"a child without role",
         [](OwnedMenusFixture& f) {
             auto child = f.node("AXMenu");
             f.tree->setChildren(f.viewButton, {child});
             f.forceRead(child, "AXRole", platform::AXError::cannotComplete);
         },
         "Owned Mixer menu child role unreadable"},
        {"a parent read that fails",
         [](OwnedMenusFixture& f) {
             auto child = f.node("AXMenu");
             f.tree->setChildren(f.viewButton, {child});
             // The forced status reaches the log as its number: `cannotComplete` is -25204 in the
             // Accessibility API.
             f.forceRead(child, "AXParent", platform::AXError::cannotComplete);
         },
         "Owned Mixer menu parent failed AX:-25204"},
        {"a menu hanging on the application",
         [](OwnedMenusFixture& f) {
             auto child = f.node("AXMenu");
             f.tree->setChildren(f.viewButton, {child});
             // The application is not in the path from button to window, hence the depth of -1.
             f.set(child, "AXParent", AXValue(f.app));
         },
         "view_ancestor_depth=-1"},
        {"a menu hanging on the Mixer's parent",
         [](OwnedMenusFixture& f) {
             auto child = f.node("AXMenu");
             f.tree->setChildren(f.viewButton, {child});
             // The Mixer's parent is in the path, at index 3, but being an ancestor is not enough:
             // only the container itself or the button's grandparent will do.
             f.set(child, "AXParent", AXValue(f.mixerParent));
         },
         "mixer_parent=true, view_ancestor_depth=3"},
    };
    for (const auto& c : cases) {
        OwnedMenusFixture f;
        c.damage(f);
        EXPECT_FALSE(f.read(f.viewButton, f.viewPath())) << c.name;
        EXPECT_TRUE(log.contains(c.line)) << c.name;
    }
}

} // namespace
} // namespace corvane::testing
