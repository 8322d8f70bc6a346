// The checked pop-up reader on small menus: the top level must check exactly one choice with "✓",
// and the Output, Bus and Input submenus must agree with it.

#include <gtest/gtest.h>

#include "Corvane/Accessibility/Mixer/Routing/CheckedRoutingChoice.hpp"
#include "UILookup/LookupFixture.hpp"

namespace corvane::testing {
namespace {

using CheckedRoutingChoice::Reader;

// Choices as text: "none", "stereo", "bus N", "in N".
std::optional<std::string> parse(const std::string& title) {
    if (title == "No Output" || title == "No Input") return std::string("none");
    if (title == "Stereo Output") return std::string("stereo");
    // A search that starts at position 0 can match only at the very start, so "Bus 3" becomes "bus
    // 3" while "Send → Bus 2" falls through and names no choice.
    if (title.rfind("Bus ", 0) == 0) return "bus " + title.substr(4);
    if (title.rfind("Input ", 0) == 0) return "in " + title.substr(6);
    return std::nullopt;
}

// Builds a reader for either kind of menu. The three label sets are set in both cases, and the
// input flag is the one field that differs.
Reader<std::string> reader(bool input) {
    Reader<std::string> r;
    r.input = input;
    // The expected choice stays "none" even in the cases that read "bus 3" or "in 1", so it does
    // not limit what the reader may return.
    r.expected = "none";
    r.parse = parse;
    r.isBus = [](const std::string& c) { return c.rfind("bus ", 0) == 0; };
    r.busSlotNumber = [](const std::string& title) -> std::optional<int> {
        // A slot number needs the arrow in the title: "Send → Bus 3" gives 3, while a plain "Bus
        // 2" gives no number although it parses as a choice.
        auto arrow = title.find("\u2192 Bus ");
        if (arrow == std::string::npos) return std::nullopt;
        // The arrow takes several bytes in UTF-8, so the offset comes from the byte length of the
        // marker string and not from a count of characters. std::stoi throws when no digits follow
        // the marker.
        return std::stoi(title.substr(arrow + std::string("\u2192 Bus ").size()));
    };
    r.outputLabels = &AXLocalePolicy::outputPopupOutputSubmenu();
    r.busLabels = &AXLocalePolicy::outputPopupBusSubmenu();
    r.inputLabels = &AXLocalePolicy::inputPopupLabel();
    return r;
}

// An item: title, mark ("" none), and its submenu items.
struct Item {
    std::string title;
    std::string mark;
    std::vector<Item> submenu;
};

struct MenuFixture : LookupFixture {
    // Builds the tree from the leaves up, since a node takes its children when it is made; a
    // submenu is built by the same method.
    AXElement build(const std::vector<Item>& items) {
        std::vector<AXElement> children;
        for (const auto& i : items) {
            // Logic Pro's items always carry the mark attribute: empty when unchecked.
            Attrs attrs{{"AXTitle", AXValue(i.title)}, {"AXMenuItemMarkChar", AXValue(i.mark)}};
            std::vector<AXElement> sub;
            // A submenu hangs as a single AXMenu child under its item. An empty list adds no
            // child, so such an item looks like a plain one.
            if (!i.submenu.empty()) sub.push_back(build(i.submenu));
            children.push_back(node("AXMenuItem", attrs, sub));
        }
        return node("AXMenu", {}, children);
    }
};

const std::string check = "\u2713";

// The check at the top level decides the choice, and a submenu can only confirm or contradict it.
// A checked "Bus 3" needs "Bus 3" checked in the Bus submenu too; "Bus 4" checked there, nothing
// checked there, or "Bus 3" also checked under Output gives no choice.
TEST(CheckedMenuReader, OutputMenus) {
    struct Case {
        std::string name;
        std::vector<Item> menu;
        std::optional<std::string> expected;
    };
    // The title "output " counts as a second Output submenu, so labels are matched without regard
    // to case or a trailing blank. An item whose title names no choice spoils the read only when
    // it is checked.
    const std::vector<Case> cases = {
        {"no output, submenus clean",
         {{"No Output", check, {}}, {"Output", "", {{"Stereo Output", "", {}}}}, {"Bus", "", {{"Bus 1", "", {}}}}}, "none"},
        {"bus checked at both levels",
         {{"Bus 3", check, {}}, {"Bus", "", {{"Bus 3", check, {}}, {"Bus 4", "", {}}}}}, "bus 3"},
        {"bus contradicted by the submenu", {{"Bus 3", check, {}}, {"Bus", "", {{"Bus 4", check, {}}}}}, std::nullopt},
        {"bus without its submenu check", {{"Bus 3", check, {}}, {"Bus", "", {{"Bus 3", "", {}}}}}, std::nullopt},
        {"bus checked inside Output",
         {{"Bus 3", check, {}}, {"Output", "", {{"Bus 3", check, {}}}}, {"Bus", "", {{"Bus 3", check, {}}}}}, std::nullopt},
        {"foreign mark", {{"No Output", "\u2022", {}}, {"Output", "", {{"Stereo Output", "", {}}}}}, std::nullopt},
        {"two checked items", {{"No Output", check, {}}, {"No Output", check, {}}}, std::nullopt},
        {"nothing checked", {{"No Output", "", {}}, {"Stereo Output", "", {}}}, std::nullopt},
        {"two Output submenus",
         {{"No Output", check, {}}, {"Output", "", {{"Stereo Output", "", {}}}}, {"output ", "", {{"Stereo Output", "", {}}}}},
         std::nullopt},
        {"stereo checked at both levels",
         {{"Stereo Output", check, {}}, {"Output", "", {{"Stereo Output", check, {}}}}}, "stereo"},
        {"a checked bus slot title that names no choice",
         {{"No Output", check, {}}, {"Send \u2192 Bus 2", check, {}}}, std::nullopt},
        {"an unchecked bus slot title", {{"No Output", check, {}}, {"Send \u2192 Bus 2", "", {}}}, "none"},
    };
    for (const auto& c : cases) {
        MenuFixture f;
        auto menu = f.build(c.menu);
        EXPECT_EQ(CheckedRoutingChoice::readCheckedChoice(menu, f.ax(), reader(false)), c.expected) << c.name;
    }
}

TEST(CheckedMenuReader, InputMenus) {
    struct Case {
        std::string name;
        std::vector<Item> menu;
        std::optional<std::string> expected;
    };
    // Input menus ask for more than output menus: the Bus submenu must be there even for "No
    // Input", whereas the stereo output case reads without one. "Input 1" needs its own submenu as
    // well.
    const std::vector<Case> cases = {
        {"no input", {{"No Input", check, {}}, {"Bus", "", {{"Bus 1", "", {}}}}}, "none"},
        {"input agrees", {{"Input 1", check, {}}, {"Input", "", {{"Input 1", check, {}}}}, {"Bus", "", {{"Bus 1", "", {}}}}},
         "in 1"},
        {"input without its Input submenu", {{"Input 1", check, {}}, {"Bus", "", {{"Bus 1", "", {}}}}}, std::nullopt},
        {"no Bus submenu", {{"No Input", check, {}}}, std::nullopt},
        {"a checked item that names no choice", {{"No Input", check, {}}, {"Something", check, {}}, {"Bus", "", {}}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        MenuFixture f;
        auto menu = f.build(c.menu);
        EXPECT_EQ(CheckedRoutingChoice::readCheckedChoice(menu, f.ax(), reader(true)), c.expected) << c.name;
    }
}

TEST(CheckedMenuReader, MarksAndCensus) {
    MenuFixture f;
    auto menu = f.build({{"Bus 2", check, {}}, {"Bus", "", {{"Send \u2192 Bus 3", "", {}}, {"Send \u2192 Bus 1", "", {}},
                                                            {"Bus 2", check, {}}}}});
    // "Bus 2" in the submenu reads no census number, so the census is not clean and not handed on.
    std::optional<std::vector<int>> census;
    auto r = reader(false);
    // The callback writes to census by reference, and the same reader serves the next menu, so a
    // value left here by the first read would show in the check that follows.
    r.busCensus = [&](const std::vector<int>& n) { census = n; };
    EXPECT_EQ(CheckedRoutingChoice::readCheckedChoice(menu, f.ax(), r), "bus 2");
    EXPECT_FALSE(census);

    MenuFixture g;
    auto clean = g.build({{"No Output", check, {}}, {"Bus", "", {{"Send \u2192 Bus 3", "", {}}, {"Send \u2192 Bus 1", "", {}}}}});
    EXPECT_EQ(CheckedRoutingChoice::readCheckedChoice(clean, g.ax(), r), "none");
    // The menu lists 3 before 1, and the census arrives in ascending order.
    EXPECT_EQ(census, (std::vector<int>{1, 3}));

    // A mark that cannot be read fails the whole read; "no value" is unchecked.
    MenuFixture h;
    // These items are made by hand because the test needs a handle on the second one to force the
    // result of its mark read.
    auto item = h.node("AXMenuItem", {{"AXTitle", AXValue(std::string("No Output"))},
                                      {"AXMenuItemMarkChar", AXValue(check)}});
    auto other = h.node("AXMenuItem", {{"AXTitle", AXValue(std::string("Stereo Output"))},
                                       {"AXMenuItemMarkChar", AXValue(std::string())}});
    auto top = h.node("AXMenu", {}, {item, other});
    h.forceRead(other, "AXMenuItemMarkChar", platform::AXError::noValue, 1);
    EXPECT_EQ(CheckedRoutingChoice::readCheckedChoice(top, h.ax(), reader(false)), "none");
    // The checked item is still readable, but an unreadable mark could be a second check, so the
    // reader returns no choice.
    h.forceRead(other, "AXMenuItemMarkChar", platform::AXError::cannotComplete);
    EXPECT_FALSE(CheckedRoutingChoice::readCheckedChoice(top, h.ax(), reader(false)));
}

} // namespace
} // namespace corvane::testing
