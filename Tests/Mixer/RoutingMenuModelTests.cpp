// The routing menu model and its checked readers on small hand-built pop-ups: unreadable is never
// an empty menu, each reader keeps its own rule of what "no mark" is, and a menu deeper than the
// walk reads proves nothing.

#include <gtest/gtest.h>

#include "Corvane/Accessibility/Mixer/Routing/MixerRoutingValues.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OutputAssignment.hpp"
#include "Corvane/Accessibility/Mixer/Routing/RoutingMenuModel.hpp"
#include "Corvane/Core/Registry/InputAssignment.hpp"
#include "Mixer/RoutingMenuFixture.hpp"

namespace corvane::mixertest {
namespace {

using AC = AccessibilityChannel;
using platform::AXError;

// Builds small pop-up menus as simulated accessibility elements, runs one routing menu reader over
// each and compares the answer with a table row. Data goes from MenuEntry values through
// RoutingMenuFixture::menu to an AXMenu element, which the reader walks; a failure is injected by
// forcing a status on one element once the menu stands. The tests begin with a single level and
// end with answers about whole input, output and send menus. An empty optional stands for "not
// proven" and is kept apart from an empty list, which titlesOf does not do: it turns nothing into
// an empty list, so callers check has_value as well.
std::vector<std::string> titlesOf(const std::optional<std::vector<AC::TitledMenuItem>>& items) {
    std::vector<std::string> out;
    for (const auto& i : items.value_or(std::vector<AC::TitledMenuItem>{})) out.push_back(i.title);
    return out;
}

// One entry that cannot be identified voids the whole level: untitledPlain beside "Bus 1" gives
// nothing, not {"Bus 1"}. A menu with no entries still gives a list, an empty one, so a caller can
// tell "read and empty" from "not read".
TEST(RoutingMenuModel, ReadsOneLevelOrNothing) {
    struct Case {
        const char* name;
        std::vector<MenuEntry> menu;
        std::optional<std::vector<std::string>> titles; // nothing: unreadable
    };
    // With std::nullopt as the title the fixture sets no AXTitle at all. That differs from
    // leaf(""), whose title is there but blank and which is skipped as a separator.
    MenuEntry untitledSearch{std::nullopt};
    untitledSearch.searchField = true;
    MenuEntry untitledPlain{std::nullopt};
    // The third value is the submenu, so this entry has an AXMenu below it but no title. Skipping
    // it like a spacer would silently drop "Bus 1" from what the menu offers.
    MenuEntry untitledWithMenu{std::nullopt, AXValue(std::string()), {leaf("Bus 1")}};
    // The title alone does not make an entry: this one has a title, but its role is not
    // AXMenuItem, so it is left out without spoiling the level.
    MenuEntry group = leaf("Group");
    group.role = "AXGroup";
    const std::vector<Case> cases = {
        {"separators and spacers are skipped, titles keep their spacing",
         {leaf(" No Output "), leaf(""), leaf("  \n"), leaf("Bus 2")},
         std::vector<std::string>{" No Output ", "Bus 2"}},
        {"an untitled search field entry is skipped", {untitledSearch, leaf("Bus 1")}, std::vector<std::string>{"Bus 1"}},
        {"an untitled entry without a text field", {untitledPlain, leaf("Bus 1")}, std::nullopt},
        {"an untitled entry holding a menu", {untitledWithMenu}, std::nullopt},
        {"a child that is no menu item is passed over", {group, leaf("Bus 1")}, std::vector<std::string>{"Bus 1"}},
        {"an empty menu", {}, std::vector<std::string>{}},
    };
    for (const auto& c : cases) {
        RoutingMenuFixture f;
        auto menu = f.menu(c.menu);
        auto items = AC::readTitledMenuItems(menu, f.single());
        EXPECT_EQ(items.has_value(), c.titles.has_value()) << c.name;
        // Titles are compared only when both sides have a list; a difference in presence has been
        // reported by the check above.
        if (items && c.titles) {
            EXPECT_EQ(titlesOf(items), *c.titles) << c.name;
        }
    }
}

// Each row forces one status on one attribute of a menu that holds "Bus" with "Bus 1" below it.
// For the menu's own children, noValue and attributeUnsupported mean there are none, so the level
// reads as empty, while cannotComplete means the answer is unknown. The noValue title still ends
// as unreadable, because "Bus" then becomes an untitled entry holding a submenu.
TEST(RoutingMenuModel, StatusesDecideAbsentOrUnreadable) {
    struct Case {
        const char* name;
        const char* where; // "menu", "entry" or "child"
        const char* attribute;
        AXError status;
        bool readable;
    };
    const std::vector<Case> cases = {
        {"children absent", "menu", "AXChildren", AXError::noValue, true},
        {"children unsupported", "menu", "AXChildren", AXError::attributeUnsupported, true},
        {"children failing", "menu", "AXChildren", AXError::cannotComplete, false},
        {"a role that does not read", "entry", "AXRole", AXError::cannotComplete, false},
        {"a title without value is an untitled entry", "entry", "AXTitle", AXError::noValue, false},
        {"a title failing", "entry", "AXTitle", AXError::cannotComplete, false},
        {"an entry's children failing", "entry", "AXChildren", AXError::cannotComplete, false},
        {"a submenu's role failing", "child", "AXRole", AXError::cannotComplete, false},
    };
    for (const auto& c : cases) {
        RoutingMenuFixture f;
        auto menu = f.menu({sub("Bus", {leaf("Bus 1")})});
        const std::string where = c.where;
        AXElement target = where == "menu" ? menu : f.at("Bus");
        // The AXMenu below "Bus" has no title, so the fixture's map does not hold it. It is
        // fetched as the first child, which is where the fixture puts a submenu.
        if (where == "child") target = AXHelpers::readChildrenResult(f.at("Bus"), f.single())->front();
        f.force(target, c.attribute, static_cast<std::int32_t>(c.status));
        EXPECT_EQ(AC::readTitledMenuItems(menu, f.single()).has_value(), c.readable) << c.name;
    }
    // A blank entry is skipped before anything below it is read.
    RoutingMenuFixture f;
    auto menu = f.menu({sub(" ", {leaf("Bus 1")}), leaf("Bus 2")});
    // The failure sits on the blank entry's children. A reader that looked below an entry before
    // judging its title would answer nothing here, and titlesOf would then give an empty list
    // instead of "Bus 2".
    f.force(f.at(" "), "AXChildren", static_cast<std::int32_t>(AXError::cannotComplete));
    EXPECT_EQ(titlesOf(AC::readTitledMenuItems(menu, f.single())), std::vector<std::string>{"Bus 2"});
    // Two menus under one entry are no shape we know.
    RoutingMenuFixture g;
    // Built with node directly, because a MenuEntry gives at most one AXMenu below its element.
    auto twice = g.node("AXMenuItem", {{"AXTitle", AXValue(std::string("Bus"))}},
                        {g.node("AXMenu"), g.node("AXMenu")});
    EXPECT_FALSE(AC::readTitledMenuItems(g.node("AXMenu", {}, {twice}), g.single()));
}

// The lookup works on items already read and compares their titles with a set of labels, so an
// English and a localised "Bus" submenu in one menu count as two. When one is found, its title
// comes back as written, spaces included: " bus " stays " bus ". An entry without a submenu does
// not count even if its title matches.
TEST(RoutingMenuModel, SubmenuLookupByLabelSet) {
    struct Case {
        const char* name;
        std::vector<MenuEntry> menu;
        AC::SubmenuLookup::Kind kind;
        std::string title;
        int count;
    };
    using K = AC::SubmenuLookup::Kind;
    const std::vector<Case> cases = {
        {"trimmed and case-insensitive", {sub(" bus ", {leaf("Bus 1")})}, K::found, " bus ", 1},
        {"a localised form", {sub("\uBC84\uC2A4", {leaf("Bus 1")})}, K::found, "\uBC84\uC2A4", 1},
        {"a leaf titled Bus is no submenu", {leaf("Bus")}, K::missing, "Bus", 0},
        {"two submenus, whichever forms", {sub("Bus", {leaf("Bus 1")}), sub("\uBC84\uC2A4", {leaf("Bus 2")})},
         K::repeated, "Bus", 2},
    };
    for (const auto& c : cases) {
        RoutingMenuFixture f;
        auto items = AC::readTitledMenuItems(f.menu(c.menu), f.single());
        // Fatal, because the next line dereferences the items.
        ASSERT_TRUE(items) << c.name;
        auto lookup = AC::menuItemsMatchingLabelSet(AXLocalePolicy::outputPopupBusSubmenu(), *items);
        EXPECT_EQ(lookup.kind, c.kind) << c.name;
        EXPECT_EQ(lookup.title, c.title) << c.name;
        EXPECT_EQ(lookup.count, c.count) << c.name;
        // A submenu is handed out only when exactly one matched, so a caller cannot go on with one
        // of two candidates by accident.
        EXPECT_EQ(lookup.submenu.has_value(), c.kind == K::found) << c.name;
    }
}

// A Bus submenu whose one leaf stands `levels` range submenus below it.
std::vector<MenuEntry> nestedBus(int levels, MenuEntry inner) {
    std::vector<MenuEntry> items{std::move(inner)};
    // Wraps from the inside out, so the lowest number ends up outermost: levels 3 around "Bus 3"
    // gives Range 1, Range 2, Range 3, Bus 3. With levels 0 the loop does not run and the leaf
    // stands alone.
    for (int i = levels; i >= 1; --i) items = {sub("Range " + std::to_string(i), std::move(items))};
    return items;
}

// The menu handed in is the first level, so three Range submenus put "Bus 3" on the fourth, which
// is still read. Four of them need a fifth level, and the walk then answers nothing at all.
TEST(RoutingMenuModel, WalkReadsFourLevelsAndRefusesAFifth) {
    RoutingMenuFixture f;
    auto bus = f.menu(nestedBus(3, leaf("Bus 3")));
    // The path handed in is put before the titles found, because the menu element itself does not
    // carry the name of the entry it hangs from.
    auto leaves = AC::collectMenuItemPaths(bus, {"Bus"}, 0, f.single());
    ASSERT_TRUE(leaves);
    ASSERT_EQ(leaves->size(), 1u);
    EXPECT_EQ(leaves->front().path,
              (std::vector<std::string>{"Bus", "Range 1", "Range 2", "Range 3", "Bus 3"}));
    // The leaf's own element comes with its path, so its mark can be read without a second search
    // by title.
    EXPECT_EQ(leaves->front().element, f.at("Bus 3"));

    RoutingMenuFixture g;
    EXPECT_FALSE(AC::collectMenuItemPaths(g.menu(nestedBus(4, leaf("Bus 3"))), {"Bus"}, 0, g.single()))
        << "a fifth level is unreadable, not shortened";
    RoutingMenuFixture h;
    auto unreadable = h.menu({leaf("Bus 1"), sub("More", {leaf("Bus 2")})});
    // "Bus 1" can still be read, but the failing title of its neighbour voids the whole result; a
    // partial list of leaves could hide a checked one.
    h.force(h.at("More"), "AXTitle", static_cast<std::int32_t>(AXError::cannotComplete));
    EXPECT_FALSE(AC::collectMenuItemPaths(unreadable, {"Bus"}, 0, h.single()));
}

// The pulled-forward walk stopped three levels down and skipped deeper submenus, so "No Output" was
// proven over a checked bus standing four levels below the Bus entry.
TEST(RoutingMenuModel, DeepCheckedLeafIsReadNotSkipped) {
    struct Case {
        const char* name;
        int levels;
        // The title to check at the top level. Any value other than "No Output" is also added
        // there as an entry of its own.
        std::string topCheck;
        std::optional<OutputAssignment> expected;
    };
    const std::vector<Case> cases = {
        {"a checked bus four levels down contradicts No Output", 3, "No Output", std::nullopt},
        {"a checked bus four levels down agrees with the top", 3, "Bus 3", OutputAssignment::busNumber(3)},
        {"a fifth level proves nothing", 4, "No Output", std::nullopt},
        {"unchecked and shallow: No Output", 0, "No Output", OutputAssignment::noOutput()},
    };
    for (const auto& c : cases) {
        RoutingMenuFixture f;
        // With levels above 0 the deep leaf is checked, with 0 it is not. For levels 3 and
        // topCheck "Bus 3", the menu is an unchecked No Output, a checked Bus 3, the Output
        // submenu, and a Bus submenu whose checked "Bus 3" stands below three ranges. Top and
        // bottom name the same bus, so bus 3 is the answer. With "No Output" checked over that
        // same leaf the two disagree and nothing is answered.
        std::vector<MenuEntry> menu{c.topCheck == "No Output" ? checked("No Output") : leaf("No Output"),
                                    sub("Output", {leaf("Stereo Output")}),
                                    sub("Bus", nestedBus(c.levels, c.levels ? checked("Bus 3") : leaf("Bus 3")))};
        if (c.topCheck != "No Output") menu.insert(menu.begin() + 1, checked(c.topCheck));
        EXPECT_EQ(AC::readCheckedOutputMenuChoice(f.menu(menu), f.single()), c.expected) << c.name;
    }
}

// Each mark reader against each reading: what counts as no mark differs by reader.
TEST(RoutingMenuModel, MarkRowsPerReader) {
    using M = AC::MenuMarkState;
    // A row either sets a mark value or forces a status, not both. The remaining fields are what
    // each of the five readers must answer to that one reading.
    struct Case {
        const char* name;
        std::optional<AXValue> mark;
        std::optional<AXError> status;
        // mark1 belongs to readMenuItemMark and state to readMenuItemMarkState. They part in one
        // row: an unsupported attribute is unchecked for the first and unreadable for the second.
        M mark1, state;
        // The text reader does not judge the mark: a bullet comes back as text although both state
        // readers call it unreadable. No value gives an empty string, while an unsupported
        // attribute, a failure or a number gives nothing.
        std::optional<std::string> text;
        // The two differ only for an unsupported attribute, which the strict form does not accept
        // as unchecked. A foreign mark or a failed read makes both false.
        bool allUnchecked, allUncheckedStrict;
    };
    const std::vector<Case> cases = {
        {"empty", AXValue(std::string()), std::nullopt, M::unchecked, M::unchecked, "", true, true},
        {"check", AXValue(kCheck), std::nullopt, M::checked, M::checked, kCheck, false, false},
        {"no value", std::nullopt, AXError::noValue, M::unchecked, M::unchecked, "", true, true},
        {"unsupported", std::nullopt, AXError::attributeUnsupported, M::unchecked, M::unreadable, std::nullopt, true,
         false},
        {"failing", std::nullopt, AXError::cannotComplete, M::unreadable, M::unreadable, std::nullopt, false, false},
        {"a bullet", AXValue(std::string("\u2022")), std::nullopt, M::unreadable, M::unreadable, "\u2022", false,
         false},
        {"a number", AXValue(1), std::nullopt, M::unreadable, M::unreadable, std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        RoutingMenuFixture f;
        // Made without a mark attribute, unlike the entries of RoutingMenuFixture::menu, which get
        // an empty mark by default. What is read is therefore just what the row puts there.
        auto item = f.node("AXMenuItem", {{"AXTitle", AXValue(std::string("Bus 1"))}});
        if (c.mark) f.tree->setAttribute(item, "AXMenuItemMarkChar", *c.mark);
        if (c.status) f.force(item, "AXMenuItemMarkChar", static_cast<std::int32_t>(*c.status));
        EXPECT_EQ(AC::readMenuItemMark(item, f.single()), c.mark1) << c.name;
        EXPECT_EQ(AC::readMenuItemMarkState(item, f.single()), c.state) << c.name;
        EXPECT_EQ(AC::readMenuItemMarkText(item, f.single()), c.text) << c.name;
        EXPECT_EQ(AC::areAllLeavesUnchecked({item}, f.single()), c.allUnchecked) << c.name;
        EXPECT_EQ(AC::areAllLeavesUncheckedStrict({item}, f.single()), c.allUncheckedStrict) << c.name;
    }
}

// A check at the top level counts only if the submenus bear it out. A bus needs the same bus as
// the one check below Bus, a physical input needs its match below Input, and No Input needs
// nothing checked below. For example, "Bus 3" on top with "Bus 3" and "Bus 4" checked below gives
// nothing, although one of them agrees.
TEST(RoutingMenuModel, CheckedInputAssignment) {
    struct Case {
        const char* name;
        std::vector<MenuEntry> menu;
        std::optional<InputAssignment> expected;
    };
    // Every row has a Bus submenu, so the rows differ only in what is checked and in whether an
    // Input submenu stands beside it.
    const auto busMenu = [](std::vector<MenuEntry> leaves) { return sub("Bus", std::move(leaves)); };
    const std::vector<Case> cases = {
        {"no input, nothing below", {checked("No Input"), busMenu({leaf("Bus 1")})}, InputAssignment::noInput()},
        {"no input over a checked bus", {checked("No Input"), busMenu({checked("Bus 1")})}, std::nullopt},
        {"nothing checked", {leaf("No Input"), busMenu({leaf("Bus 1")})}, std::nullopt},
        {"two checks", {checked("No Input"), checked("Input 1"), busMenu({leaf("Bus 1")})}, std::nullopt},
        {"bus 3 agreeing", {leaf("No Input"), checked("Bus 3"), busMenu({checked("Bus 3")})}, InputAssignment::bus(3)},
        {"bus 3 against bus 4", {leaf("No Input"), checked("Bus 3"), busMenu({checked("Bus 4")})}, std::nullopt},
        {"bus 3 with a second check below",
         {leaf("No Input"), checked("Bus 3"), busMenu({checked("Bus 3"), checked("Bus 4")})}, std::nullopt},
        {"a bus checked below the Input submenu",
         {leaf("No Input"), checked("Bus 3"), busMenu({leaf("Bus 3")}), sub("Input", {checked("Bus 3")})},
         std::nullopt},
        {"a physical input checked below the Bus submenu",
         {leaf("No Input"), checked("Input 1"), busMenu({checked("Input 1")}), sub("Input", {leaf("Input 1")})},
         std::nullopt},
        {"a physical input without an Input submenu", {leaf("No Input"), checked("Input 1"), busMenu({leaf("Bus 1")})},
         std::nullopt},
        {"a physical input agreeing",
         {leaf("No Input"), checked("Input 1"), busMenu({leaf("Bus 1")}), sub("Input", {checked("Input 1")})},
         InputAssignment::physical({1})},
        {"a checked option that is no input", {checked("No Input"), checked("Show Options"), busMenu({leaf("Bus 1")})},
         std::nullopt},
        {"a bus read with the leftwards arrow", {leaf("No Input"), checked("Bus 2 \u2190 Vox"), busMenu({checked("Bus 2")})},
         InputAssignment::bus(2)},
    };
    for (const auto& c : cases) {
        RoutingMenuFixture f;
        // The expected value is an optional: InputAssignment::noInput() is a proven answer, while
        // std::nullopt means the menu proved nothing.
        EXPECT_EQ(AC::readCheckedInputAssignment(f.menu(c.menu), f.single()), c.expected) << c.name;
    }
    RoutingMenuFixture f;
    // The same menu as in the first row, which was answered with no input. Only the status on the
    // "Bus 1" mark is new, so that alone takes the answer away.
    auto menu = f.menu({checked("No Input"), sub("Bus", {leaf("Bus 1")})});
    f.force(f.at("Bus 1"), "AXMenuItemMarkChar", static_cast<std::int32_t>(AXError::attributeUnsupported));
    EXPECT_FALSE(AC::readCheckedInputAssignment(menu, f.single())) << "an unsupported mark proves nothing here";
}

// The answer is a plain bool, so false covers both a menu that contradicts No Input and one that
// could not be read; it must not be taken as proof that some input is set. Titles match without
// regard to case, which is why a "no input" submenu makes a second No Input.
TEST(RoutingMenuModel, OnlyNoInputChecked) {
    struct Case {
        const char* name;
        std::vector<MenuEntry> menu;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"only No Input", {checked("No Input"), leaf("Input 1"), sub("Bus", {leaf("Bus 1")})}, true},
        {"No Input unchecked", {leaf("No Input"), sub("Bus", {leaf("Bus 1")})}, false},
        {"a bus checked below", {checked("No Input"), sub("Bus", {checked("Bus 1")})}, false},
        {"No Input twice", {checked("No Input"), sub("Bus", {leaf("Bus 1")}), sub("no input", {leaf("Bus 2")})}, false},
        {"a foreign mark on No Input", {leaf("No Input", "\u2022"), sub("Bus", {leaf("Bus 1")})}, false},
    };
    for (const auto& c : cases) {
        RoutingMenuFixture f;
        EXPECT_EQ(AC::proveOnlyNoInputChecked(f.menu(c.menu), f.single()), c.expected) << c.name;
    }
    RoutingMenuFixture f;
    auto menu = f.menu({checked("No Input"), leaf("Input 1")});
    // The status sits on an entry other than No Input, which itself is properly checked: every
    // leaf has to be shown unchecked, not just the absence of another check mark.
    f.force(f.at("Input 1"), "AXMenuItemMarkChar", static_cast<std::int32_t>(AXError::attributeUnsupported));
    EXPECT_FALSE(AC::proveOnlyNoInputChecked(menu, f.single())) << "-25205 is no mark only for send readers";
}

// No Send has to be a checked leaf and stand there in one language only. Other checks are allowed
// only for titles handed in as expected, and an expected title that is unchecked is excused only
// when its entry is disabled.
TEST(RoutingMenuModel, NoSendAndNonRoutingTitles) {
    MenuEntry disabledPan = leaf("Independent Pan");
    // Set by hand, because leaf leaves enabled unset and the fixture then writes no AXEnabled. The
    // row with a plain unchecked "Independent Pan" shows that such an entry is not excused.
    disabledPan.enabled = false;
    struct Case {
        const char* name;
        std::vector<MenuEntry> menu;
        std::vector<std::string> expected; // the expected titles handed in
        bool proven;
    };
    const std::vector<Case> cases = {
        {"No Send only", {checked("No Send"), leaf("Bus 1")}, {}, true},
        {"Korean No Send", {checked("\uC13C\uB4DC \uC5C6\uC74C"), leaf("Bus 1")}, {}, true},
        {"both titles present", {checked("No Send"), leaf("\uC13C\uB4DC \uC5C6\uC74C")}, {}, false},
        {"neither title", {leaf("Bus 1")}, {}, false},
        {"a checked bus", {checked("No Send"), checked("Bus 1")}, {}, false},
        {"Independent Pan checked as expected", {checked("No Send"), checked("Independent Pan")}, {"Independent Pan"},
         true},
        {"Independent Pan disabled and unchecked", {checked("No Send"), disabledPan}, {"Independent Pan"}, true},
        {"Independent Pan enabled and unchecked", {checked("No Send"), leaf("Independent Pan")}, {"Independent Pan"},
         false},
        {"a checked leaf below a submenu", {checked("No Send"), sub("Bus", {checked("Bus 1")})}, {}, false},
        {"a No Send with a submenu is not counted", {sub("No Send", {leaf("x")}), checked("Bus 1")}, {}, false},
    };
    for (const auto& c : cases) {
        RoutingMenuFixture f;
        EXPECT_EQ(AC::proveNoSendChecked(f.menu(c.menu), c.expected, f.single()), c.proven) << c.name;
    }
    RoutingMenuFixture f;
    auto menu = f.menu({checked("No Send"), leaf("Bus 1")});
    // The same status that voids the input readers in the tests before is accepted here, so input
    // and send readers cannot share one rule for marks.
    f.force(f.at("Bus 1"), "AXMenuItemMarkChar", static_cast<std::int32_t>(AXError::attributeUnsupported));
    EXPECT_TRUE(AC::proveNoSendChecked(menu, {}, f.single())) << "-25205 counts as no mark for a send";

    RoutingMenuFixture g;
    // Four of the five entries are checked. The bus and the output are routing titles and drop
    // out, "Pre Fader" is unchecked, and the two that remain keep their menu order.
    auto send = g.menu({checked("Bus 2 \u2192 Aux 1"), checked("Post Fader"), checked("Independent Pan"),
                        leaf("Pre Fader"), checked("Output 1-2")});
    EXPECT_EQ(AC::readCheckedNonRoutingTitles(send, g.single()),
              (std::vector<std::string>{"Post Fader", "Independent Pan"}));
    RoutingMenuFixture h;
    // A checked bus and nothing else gives an empty list, which is a successful reading. The
    // foreign mark in the next case gives no list at all.
    EXPECT_EQ(AC::readCheckedNonRoutingTitles(h.menu({checked("Bus 2"), leaf("Post Fader")}), h.single()),
              std::vector<std::string>{});
    RoutingMenuFixture k;
    EXPECT_FALSE(AC::readCheckedNonRoutingTitles(k.menu({leaf("Post Fader", "\u2022")}), k.single()));
}

// A mode is answered only when its entries are leaves with exact titles, all in one language, and
// exactly one of them is checked. Independent Pan has to be there too, but it is a flag beside the
// mode and may be checked together with it.
TEST(RoutingMenuModel, SendModeInBothLanguages) {
    using SM = AC::SendMode;
    using State = AC::SendModeState;
    // The order counts: marks are paired with these titles by position, so {"", "", kCheck, ""}
    // checks "Pre Fader". The Korean list keeps the same order, so the same marks must give the
    // same state.
    const std::vector<std::string> en{"Post Pan", "Post Fader", "Pre Fader", "Independent Pan"};
    const std::vector<std::string> ko{"\uD3EC\uC2A4\uD2B8 \uD328\uB2DD", "\uD3EC\uC2A4\uD2B8 \uD398\uC774\uB354",
                                      "\uD504\uB9AC \uD398\uC774\uB354", "\uB3C5\uB9BD \uD328\uB2DD"};
    // Marks for the four entries, then extra entries.
    auto send = [](const std::vector<std::string>& t, std::vector<std::string> marks, std::vector<MenuEntry> extra = {}) {
        // Neither of these is ever checked, so the mode is read without any destination being
        // chosen.
        std::vector<MenuEntry> menu{leaf("No Send"), leaf("Bus 1")};
        // marks is indexed without a bounds check and needs at least as many values as there are
        // titles; the row with three titles therefore passes three marks.
        for (std::size_t i = 0; i < t.size(); ++i) menu.push_back(leaf(t[i], marks[i]));
        for (auto& e : extra) menu.push_back(e);
        return menu;
    };
    struct Case {
        const char* name;
        std::vector<MenuEntry> menu;
        // A state holds the mode, whether Independent Pan is checked, and the titles of further
        // checked entries. Marks on "Post Pan" and "Independent Pan" thus give postPan, true and
        // an empty list.
        std::optional<State> expected;
    };
    const std::vector<Case> cases = {
        {"pre fader, pan unchecked", send(en, {"", "", kCheck, ""}), State{SM::preFader, false, {}}},
        {"the same in Korean", send(ko, {"", "", kCheck, ""}), State{SM::preFader, false, {}}},
        {"post pan with Independent Pan", send(en, {kCheck, "", "", kCheck}), State{SM::postPan, true, {}}},
        {"a mixed-language mode pair", send(en, {"", "", kCheck, ""}, {leaf(ko[2])}), std::nullopt},
        {"two checked modes", send(en, {kCheck, kCheck, "", ""}), std::nullopt},
        {"no checked mode", send(en, {"", "", "", ""}), std::nullopt},
        {"another letter case is no mode entry",
         {leaf("Post Pan"), leaf("post fader", kCheck), leaf("Pre Fader"), leaf("Independent Pan")}, std::nullopt},
        {"a further check is listed", send(en, {"", kCheck, "", ""}, {checked("Mono")}),
         State{SM::postFader, false, {"Mono"}}},
        {"a mode entry with a submenu", {sub("Post Pan", {leaf("x")}), leaf("Post Fader", kCheck), leaf("Pre Fader"),
                                         leaf("Independent Pan")}, std::nullopt},
        {"no Independent Pan", send({en[0], en[1], en[2]}, {"", kCheck, ""}), std::nullopt},
    };
    for (const auto& c : cases) {
        RoutingMenuFixture f;
        EXPECT_EQ(AC::readSendModeFromMenu(f.menu(c.menu), f.single()), c.expected) << c.name;
    }
    RoutingMenuFixture f;
    auto menu = f.menu(send(en, {"", kCheck, "", ""}, {leaf("Mono")}));
    // "Mono" is no mode entry, but if it were checked the state would have to list it. With its
    // mark unknown the state would be incomplete, so nothing is answered.
    f.force(f.at("Mono"), "AXMenuItemMarkChar", static_cast<std::int32_t>(AXError::cannotComplete));
    EXPECT_FALSE(AC::readSendModeFromMenu(menu, f.single())) << "an unreadable mark anywhere it looks";

    const State a{SM::postFader, false, {"A", "B"}};
    const State b{SM::postFader, false, {"B", "A"}};
    EXPECT_NE(a, b) << "other checks compare in order";
    // Two readings make an answer only if both are there and equal, the order of the further
    // checks included. A disagreement is not settled in favour of either one.
    EXPECT_EQ(AC::sendModeStateFromReadings(a, a), a);
    EXPECT_FALSE(AC::sendModeStateFromReadings(a, b));
    EXPECT_FALSE(AC::sendModeStateFromReadings(a, std::nullopt));
}

} // namespace
} // namespace corvane::mixertest
