// Menu-bar reads and the interface locale; the Marker List window, table, item count and rows.
#include "LookupFixture.hpp"

#include "Corvane/Accessibility/Lookup/AXLogicProElements+MarkerList.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Menus.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {
using namespace AXLogicProElements;
using platform::AXError;
using testing::LookupFixture;

struct MenuFixture : LookupFixture {
    AXElement menuBar;
    // Kept in bar order so that a test can force a status on one item by its index.
    std::vector<AXElement> items;
    // Menu-bar items with their untitled menu and the menu's items.
    AXElement barItem(const std::string& title, const std::vector<AXElement>& menuItems = {}) {
        // The `AXMenu` level has no title and is no step in a menu path: {"Navigate", "Open Marker
        // List"} passes straight through it.
        return node("AXMenuBarItem", {{"AXTitle", title}}, {node("AXMenu", {}, menuItems)});
    }
    void bar(const std::vector<AXElement>& list) {
        items = list;
        menuBar = node("AXMenuBar", {}, list);
        set(app, "AXMenuBar", AXValue(menuBar));
    }
};

TEST(InterfaceLocale, FromTheMenuBar) {
    {
        MenuFixture f;
        f.bar({f.barItem("Logic Pro"), f.barItem("File"), f.barItem("Edit"), f.barItem("Track"), f.barItem("Navigate")});
        EXPECT_EQ(detectInterfaceLocale(f.runtime()), "en-US");
        EXPECT_EQ(readInterfaceLocale(f.runtime()), (LogicUILocaleRead{LogicUILocaleRead::Kind::locale, "en-US", {}, {}}));
    }
    {
        MenuFixture f;
        // The application's own title is the same in both languages, so it says nothing about the
        // locale; the Korean titles after it decide.
        f.bar({f.barItem("Logic Pro"), f.barItem("파일"), f.barItem("편집"), f.barItem("트랙")});
        EXPECT_EQ(readInterfaceLocale(f.runtime()).locale, "ko-KR");
    }
    {
        MenuFixture f;
        // File and Edit alone are too little evidence. The result is "absent" rather than a guess
        // at English.
        f.bar({f.barItem("Logic Pro"), f.barItem("File"), f.barItem("Edit")});
        EXPECT_EQ(detectInterfaceLocale(f.runtime()), std::nullopt);
        EXPECT_EQ(readInterfaceLocale(f.runtime()).kind, LogicUILocaleRead::Kind::absent);
    }
    {
        MenuFixture f;
        f.bar({f.barItem("File"), f.barItem("Edit"), f.barItem("Track")});
        // These three titles no longer give a locale once one of them cannot be read. The failure
        // is reported with its stage and code, so callers can tell it from a menu bar that simply
        // did not match.
        f.forceRead(f.items[0], "AXTitle", AXError::cannotComplete);
        EXPECT_EQ(readInterfaceLocale(f.runtime()),
                  (LogicUILocaleRead{LogicUILocaleRead::Kind::unreadable, {}, "AXMenuBarItem.AXTitle", "-25204"}));
        // The earlier status was forced without a count and would stay in effect, so it is cleared
        // before the next one is set.
        f.tree->clearForcedStatuses();
        // An item without a title is a proper answer, so the result moves from unreadable to
        // absent.
        f.forceRead(f.items[0], "AXTitle", AXError::noValue);
        EXPECT_EQ(readInterfaceLocale(f.runtime()).kind, LogicUILocaleRead::Kind::absent);
    }
    {
        MenuFixture f;
        f.running = false;
        EXPECT_EQ(readMenuBar(f.runtime()), MenuItemRead::unreadable("app_root", "unavailable"));
        EXPECT_EQ(readInterfaceLocale(f.runtime()).stage, "app_root");
        EXPECT_EQ(detectInterfaceLocale(f.runtime()), std::nullopt);
        // An empty path normally yields the menu bar itself, as the next test shows; without a
        // process there is none to return.
        EXPECT_EQ(findMenuItem({}, f.runtime()), std::nullopt);
    }
}

TEST(MenuWalks, LabelSetsTitlesAndIdentifiers) {
    MenuFixture f;
    AXElement openList = f.node("AXMenuItem", {{"AXTitle", "Open Marker List"}});
    AXElement deselect = f.node("AXMenuItem", {{"AXTitle", "Deselect All"}, {"AXIdentifier", "deselectAll:"}});
    // The padding and lower case separate the two kinds of walk: the label set matches this item,
    // while the walk by exact titles does not find it under "File".
    AXElement file = f.barItem("  file ");
    f.bar({f.barItem("Logic Pro"), file, f.barItem("Edit", {deselect}), f.barItem("Navigate", {openList})});
    auto rt = f.runtime();
    // An empty path means the menu bar itself in all three walks.
    EXPECT_EQ(findMenuItem({}, rt), f.menuBar);
    EXPECT_EQ(findMenuItemByTitles({}, rt), f.menuBar);
    EXPECT_EQ(readMenuItemAlongPath({}, rt), MenuItemRead::found(f.menuBar));
    EXPECT_EQ(findMenuItem({AXLocalePolicy::fileMenuTitle()}, rt), file);
    EXPECT_EQ(findMenuItemByTitles({"File"}, rt), std::nullopt);
    EXPECT_EQ(findMenuItemByTitles({"Navigate", "Open Marker List"}, rt), openList);
    EXPECT_EQ(findMenuItem({AXLocalePolicy::navigateMenuTitle(), AXLocalePolicy::openMarkerListMenuItem()}, rt), openList);
    EXPECT_EQ(readMenuItemAlongPath({AXLocalePolicy::navigateMenuTitle(), AXLocalePolicy::openMarkerListMenuItem()}, rt),
              MenuItemRead::found(openList));
    EXPECT_EQ(findMenuItemByIdentifier("deselectAll:", AXLocalePolicy::editMenuTitle(), rt), deselect);

    // The failing item is not the File item but stands before it in the bar. The status-keeping
    // walk reports the failure instead of passing over it to the match behind. `rt` sees the
    // change because it shares the fixture's tree.
    f.forceRead(f.items[0], "AXTitle", AXError::cannotComplete);
    EXPECT_EQ(readMenuItemAlongPath({AXLocalePolicy::fileMenuTitle()}, rt), MenuItemRead::unreadable("AXTitle", "-25204"));
}

TEST(MenuWalks, IdentifierSearchRefusesDuplicatesAndWrongRoles) {
    MenuFixture f;
    auto item = [&](const std::string& role) { return f.node(role, {{"AXIdentifier", "deselectAll:"}}); };
    // Two items carry the identifier under the same menu. The search returns nothing rather than
    // the first one, so an ambiguous match is never acted on.
    f.bar({f.barItem("Edit", {item("AXMenuItem"), item("AXMenuItem")})});
    EXPECT_EQ(findMenuItemByIdentifier("deselectAll:", AXLocalePolicy::editMenuTitle(), f.runtime()), std::nullopt);
    MenuFixture g;
    g.bar({g.barItem("Edit", {item("AXMenuBarItem")})});
    EXPECT_EQ(findMenuItemByIdentifier("deselectAll:", AXLocalePolicy::editMenuTitle(), g.runtime()), std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Marker List

struct MarkerListFixture : LookupFixture {
    AXElement main, listWindow, table, countText;
    std::vector<AXElement> rows;
    std::string document = "file:///Users/me/Music/Song.logicx";

    AXElement cell(const std::string& text) {
        // The text sits in a field below the cell, so a reader has to go one level down to get it.
        return node("AXCell", {}, {node("AXTextField", {{"AXDescription", "Cell"}, {"AXValue", text}})});
    }
    AXElement row(const std::string& position, const std::string& name) {
        // The column order is what the row reader relies on: a blank first cell, then the
        // position, then the name.
        return node("AXRow", {}, {cell(""), cell(position), cell(name)});
    }
    // Writes the same rows to the children and to `AXRows`, the two sources the reader compares.
    // Passing false removes `AXRows`, including any left by an earlier call.
    void setRows(const std::vector<AXElement>& list, bool withAXRows = true) {
        rows = list;
        tree->setChildren(table, list);
        if (withAXRows) set(table, "AXRows", AXValue::elements(list));
        else tree->removeAttribute(table, "AXRows");
    }
    explicit MarkerListFixture(const std::string& count = "2 Markers") {
        // Both windows carry the same document and the same "Song" title prefix, which ties the
        // list window to the main one. Tests break the match by changing one of them.
        main = node("AXWindow", {{"AXTitle", "Song - Tracks"}, {"AXDocument", document}});
        table = node("AXTable");
        countText = node("AXStaticText", {{"AXDescription", "Number of Items"}, {"AXValue", count}});
        // The count text lies in a group beside the scroll area, outside the table, so it can only
        // be found by searching from the window.
        listWindow = node("AXWindow", {{"AXTitle", "Song - Marker List"}, {"AXDocument", document}},
                          {node("AXScrollArea", {}, {table}), node("AXGroup", {}, {countText})});
        windows({main, listWindow});
        // Runs last because it needs `table`. The trailing dot in "9 1 1 1." and the blanks around
        // "Verse" are there for the parser to remove.
        setRows({row("1 1 1 1", "Intro"), row("9 1 1 1.", " Verse ")});
    }
};

TEST(MarkerList, FindsTheWindowTableAndRows) {
    MarkerListFixture f;
    auto rt = f.runtime();
    auto found = findMarkerListWindow(rt);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first, f.listWindow);
    // The match returns the document along with the window, so the caller knows which project the
    // list belongs to.
    EXPECT_EQ(found->second, f.document);
    auto table = findMarkerListTable(found->first, rt.ax);
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(*table, f.table);
    auto read = readMarkerListRows(f.table, found->first, rt.ax);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->markers.size(), 2u);
    EXPECT_EQ(read->markers[0], (MarkerState{0, "Intro", "1.1.1.1", PositionSource::parser}));
    EXPECT_EQ(read->markers[1], (MarkerState{1, "Verse", "9.1.1.1", PositionSource::parser}));

    // Another project's Marker List is not this one's.
    MarkerListFixture other;
    // The document still matches here; the differing title prefix alone is enough to reject the
    // window.
    other.set(other.listWindow, "AXTitle", AXValue("Other - Marker List"));
    EXPECT_FALSE(findMarkerListWindow(other.runtime()));
    // Two windows with the main document: none is verified.
    MarkerListFixture twice;
    // Title and document both match in two windows, and the lookup will not choose between them.
    AXElement second = twice.node("AXWindow", {{"AXTitle", "Song - Marker List"}, {"AXDocument", twice.document}});
    twice.windows({twice.main, twice.listWindow, second});
    EXPECT_FALSE(findMarkerListWindow(twice.runtime()));
}

TEST(MarkerList, EmptyListNeedsAZeroItemCount) {
    MarkerListFixture f("0個のマーカー");
    // No rows and no `AXRows` could also mean a table that has not loaded, so the reader needs the
    // count text to say zero before it returns an empty list.
    f.setRows({}, false);
    auto empty = readMarkerListRows(f.table, f.listWindow, f.ax());
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->markers.empty());

    MarkerListFixture g("2개의 마커");
    // The count says two while no rows are there, so the read is refused. The site is the item
    // count and the origin is corroboration, since no single read failed.
    g.setRows({}, false);
    auto refused = readMarkerListRows(g.table, g.listWindow, g.ax());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), (MarkerListReadFailure{MarkerListReadFailureSite::itemCount,
                                                      AXHelpers::AXStatusError::status(-25204),
                                                      MarkerListReadFailureOrigin::corroboration, std::nullopt,
                                                      std::nullopt}));
    // The count may also be a plain number, which is taken as it is.
    g.set(g.countText, "AXValue", AXValue(3));
    EXPECT_EQ(readMarkerListItemCount(g.table, g.listWindow, g.ax()), 3);
    // Leading digits are not enough: "123," is refused with -25212 and not read as 123.
    g.set(g.countText, "AXValue", AXValue("123,"));
    EXPECT_EQ(readMarkerListItemCount(g.table, g.listWindow, g.ax()).error().raw, -25212);
    // Without a window the table's own window is used.
    g.set(g.countText, "AXValue", AXValue("0 Markers"));
    EXPECT_EQ(readMarkerListItemCount(g.table, std::nullopt, g.ax()), 0);
}

TEST(MarkerList, RowReadsAgreeOrAreRefused) {
    MarkerListFixture f;
    auto extra = f.row("5 1 1 1", "Bridge");
    // `AXRows` lists three rows and the children two, so neither source is trusted. Both counts go
    // into the failure.
    f.set(f.table, "AXRows", AXValue::elements({f.rows[0], f.rows[1], extra}));
    auto refused = readMarkerListRows(f.table, f.listWindow, f.ax());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().site, MarkerListReadFailureSite::structuralChildren);
    EXPECT_EQ(refused.error().origin, MarkerListReadFailureOrigin::corroboration);
    EXPECT_EQ(refused.error().axRowsCount, 3);
    EXPECT_EQ(refused.error().structuralChildrenCount, 2);

    // The same rows in another order do agree. The result follows `AXRows`, so "Verse" now comes
    // first.
    f.set(f.table, "AXRows", AXValue::elements({f.rows[1], f.rows[0]}));
    auto reordered = readMarkerListRows(f.table, f.listWindow, f.ax());
    ASSERT_TRUE(reordered.has_value());
    EXPECT_EQ(reordered->markers[0].name, "Verse");

    MarkerListFixture g;
    // A missing `AXRows` is no disagreement; the children alone are then enough.
    g.tree->removeAttribute(g.table, "AXRows");
    EXPECT_TRUE(readMarkerListRows(g.table, g.listWindow, g.ax()).has_value());

    MarkerListFixture h;
    // The second row has only two cells, so it holds no name. That refuses the whole list,
    // although the first row could be returned.
    h.setRows({h.row("5 1 1", "A"), h.node("AXRow", {}, {h.cell(""), h.cell("1 1 1 1")})});
    auto twoCells = readMarkerListRows(h.table, h.listWindow, h.ax());
    ASSERT_FALSE(twoCells.has_value());
    EXPECT_EQ(twoCells.error().site, MarkerListReadFailureSite::cell);
    EXPECT_EQ(twoCells.error().status.raw, -25212);

    MarkerListFixture k;
    // Three positions that do not parse: too few parts, a bar of zero, and dots where blanks are
    // expected. The rows are kept with the position marked unreadable, because a bad position is
    // tolerated where a bad cell is not.
    k.setRows({k.row("5 1 1", "A"), k.row("0 1 1 1", "B"), k.row("5.1.1.1", "C")});
    auto fallback = readMarkerListRows(k.table, k.listWindow, k.ax());
    ASSERT_TRUE(fallback.has_value());
    for (const auto& m : fallback->markers) {
        EXPECT_EQ(m.position, "unreadable");
        EXPECT_EQ(m.positionSource, PositionSource::fallback);
    }
    MarkerListFixture blank;
    // A name made only of blanks counts as a cell failure, even though the position beside it is
    // good.
    blank.setRows({blank.row("1 1 1 1", "   ")});
    EXPECT_EQ(readMarkerListRows(blank.table, blank.listWindow, blank.ax()).error().site, MarkerListReadFailureSite::cell);
}

TEST(MarkerList, RowLimit) {
    MarkerListFixture f;
    std::vector<AXElement> many;
    // All rows have the same text, so repeated positions and names are not what the reader objects
    // to; only the number of rows is.
    for (int i = 0; i < 513; ++i) many.push_back(f.row("1 1 1 1", "M"));
    f.setRows(many);
    auto refused = readMarkerListRows(f.table, f.listWindow, f.ax());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().site, MarkerListReadFailureSite::axRows);
    EXPECT_EQ(refused.error().status.raw, -25212);
    // Dropping one row gives 512, the largest list accepted. The row 513 case above is refused
    // whole and not cut short.
    many.pop_back();
    f.setRows(many);
    EXPECT_EQ(readMarkerListRows(f.table, f.listWindow, f.ax())->markers.size(), 512u);
}

TEST(MarkerList, TableSearchReportsAFailureOnlyWithoutATable) {
    LookupFixture f;
    AXElement broken = f.node("AXGroup");
    AXElement table = f.node("AXTable");
    // The broken group comes first, so the search meets the failure before it reaches the table
    // one level down, and has to carry on past it.
    AXElement root = f.node("AXWindow", {}, {broken, f.node("AXGroup", {}, {table})});
    f.forceRead(broken, "AXChildren", AXError::cannotComplete);
    EXPECT_EQ(*findMarkerListTable(root, f.ax()), table);
    // The same broken group is now the only child. With no table found, its failure is returned,
    // because the table might have been below it.
    AXElement noTable = f.node("AXWindow", {}, {broken});
    auto failed = findMarkerListTable(noTable, f.ax());
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().raw, -25204);
    EXPECT_EQ(markerListReadFailureSiteFromText("settle_loop"), MarkerListReadFailureSite::settleLoop);
    // Unknown text gives nothing rather than a default site.
    EXPECT_EQ(markerListReadFailureSiteFromText("nope"), std::nullopt);
}

}  // namespace
}  // namespace corvane
