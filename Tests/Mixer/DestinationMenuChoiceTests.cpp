// Naming exactly one destination entry of an open routing pop-up, or the code of why none can be
// named: buses below the Bus submenu (nested ranges included), pairs and the stereo output among the
// Output submenu's leaves, No Output at the top, "No Send" in a send pop-up.

#include <gtest/gtest.h>

#include "Corvane/Accessibility/Mixer/Routing/DestinationMenuChoice.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OutputAssignment.hpp"
#include "Mixer/RoutingMenuFixture.hpp"

namespace corvane::mixertest {
namespace {

using AC = AccessibilityChannel;
using Choice = AC::DestinationMenuChoice;
using OA = OutputAssignment;

// Both ends are included: busLeaves(1, 4) gives the four leaves "Bus 1" to "Bus 4" in that order.
std::vector<MenuEntry> busLeaves(int from, int to) {
    std::vector<MenuEntry> out;
    for (int n = from; n <= to; ++n) out.push_back(leaf("Bus " + std::to_string(n)));
    return out;
}

// The same range in the form a refusal reports it, so a menu built with busLeaves(1, 4) is
// expected to answer with busOffers(1, 4) when the wanted bus is absent.
std::vector<std::string> busOffers(int from, int to) {
    std::vector<std::string> out;
    for (int n = from; n <= to; ++n) out.push_back("bus:" + std::to_string(n));
    return out;
}

// Rows fill this by position, so a new field belongs at the end, and a row skips an earlier one
// with {}. A field left at its default is still compared: a row without a path asserts that the
// answer carries none.
struct ChoiceCase {
    const char* name;
    std::vector<MenuEntry> menu;
    OA destination;
    Choice::Kind kind;
    std::vector<std::string> path = {};    // found or menuNotRead; for found the last title names the entry
    std::vector<std::string> offered = {}; // destinationNotOffered
    int count = 0;                         // the repeated cases
    std::string label = {};                // the submenu cases
};

// Besides the fields, a found answer must hold the very element the fixture keeps under the last
// path title, which catches a right path paired with a wrong element. Keep that title unique
// within a found row's menu.
void expectChoice(const ChoiceCase& c, const Choice& choice, RoutingMenuFixture& f) {
    EXPECT_EQ(choice.kind, c.kind) << c.name << ": " << AC::menuChoiceFailureCode(choice);
    EXPECT_EQ(choice.path, c.path) << c.name;
    EXPECT_EQ(choice.offered, c.offered) << c.name;
    EXPECT_EQ(choice.count, c.count) << c.name;
    EXPECT_EQ(choice.label, c.label) << c.name;
    if (c.kind == Choice::Kind::found) {
        // Stops before the dereference below when there is no item. It leaves just this helper, so
        // the caller's loop still runs the remaining rows.
        ASSERT_TRUE(choice.item) << c.name;
        EXPECT_EQ(*choice.item, f.at(c.path.back())) << c.name;
    }
}

// A bus may lie at any depth below Bus, but a pair must be a direct leaf of Output: "Output 5-6"
// inside "More" is refused, and is not even listed as offered.
TEST(DestinationMenuChoice, OutputPopupTable) {
    using K = Choice::Kind;
    // The odd case and padding of the last title are deliberate: the stereo row must match it and
    // still return the title in its path exactly as the menu spells it.
    const auto outputs = sub("Output", {leaf("Output 1-2"), leaf("Output 3-4"), leaf(" stereo output ")});
    std::vector<MenuEntry> nested{
        leaf("No Output"), outputs,
        sub("Bus", {sub("Bus 1-8", busLeaves(1, 8)), sub("Bus 9-16", {sub("Bus 9-12", busLeaves(9, 12))})})};
    // Doubt refuses rather than picks. With "Bus" holding 1-2 and "bus" holding 3-4, bus 3 exists
    // once, yet the two submenus match the same title and the answer is submenuTitleRepeated with
    // count 2. A plain leaf titled "Bus" is no submenu, and a checked "Stereo Output" at the top
    // is passed over for the one inside Output. A refused No Output lists nothing as offered, even
    // beside a full Output submenu.
    const std::vector<ChoiceCase> cases = {
        {"bus 12 in a flat submenu", {leaf("No Output"), sub("Bus", busLeaves(1, 16))}, OA::busNumber(12), K::found,
         {"Bus", "Bus 12"}},
        {"a bus titled with its receiver", {sub("Bus", {leaf("Bus 11"), leaf("Bus 12 \u2192 Aux 3")})},
         OA::busNumber(12), K::found, {"Bus", "Bus 12 \u2192 Aux 3"}},
        {"a bus in a nested range", nested, OA::busNumber(10), K::found, {"Bus", "Bus 9-16", "Bus 9-12", "Bus 10"}},
        {"bus 300 never matches", {sub("Bus", busLeaves(1, 4))}, OA::busNumber(300), K::destinationNotOffered, {}, busOffers(1, 4)},
        {"two leaves reading bus 3", {sub("Bus", {sub("A", {leaf("Bus 3")}), sub("B", {leaf("Bus 3 \u2192 Aux 1")})})},
         OA::busNumber(3), K::destinationTitleRepeated, {}, {}, 2},
        {"no Bus submenu", {leaf("No Output"), leaf("Bus")}, OA::busNumber(3), K::submenuNotOffered, {}, {}, 0, "Bus"},
        {"two Bus submenus", {sub("Bus", busLeaves(1, 2)), sub("bus", busLeaves(3, 4))}, OA::busNumber(3),
         K::submenuTitleRepeated, {}, {}, 2, "Bus"},
        {"pair 3-4", {outputs}, OA::physicalPair(3, 4), K::found, {"Output", "Output 3-4"}},
        {"pair 4-3 is not offered", {outputs}, OA::physicalPair(4, 3), K::destinationNotOffered, {},
         {"physical:1-2", "physical:3-4"}},
        {"a pair only in a nested submenu", {sub("Output", {sub("More", {leaf("Output 5-6")})})}, OA::physicalPair(5, 6),
         K::destinationNotOffered},
        {"stereo in any case and spacing", {checked("Stereo Output"), outputs}, OA::stereoOutput(), K::found,
         {"Output", " stereo output "}},
        {"stereo missing", {sub("Output", {leaf("No Output"), leaf("Bus 2"), leaf("Output 1-2")})}, OA::stereoOutput(),
         K::destinationNotOffered, {}, {"no_output", "bus:2", "physical:1-2"}},
        {"No Output at the top", {leaf("No Output"), outputs}, OA::noOutput(), K::found, {"No Output"}},
        {"No Output carrying a submenu", {sub("No Output", {leaf("x")})}, OA::noOutput(), K::menuNotRead, {"No Output"}},
        {"No Output missing", {outputs}, OA::noOutput(), K::destinationNotOffered},
        {"No Output twice", {leaf("No Output"), leaf("no output")}, OA::noOutput(), K::destinationTitleRepeated, {}, {}, 2},
    };
    for (const auto& c : cases) {
        // A fresh fixture for each row keeps the title lookup in expectChoice to this row's
        // elements.
        RoutingMenuFixture f;
        auto menu = f.menu(c.menu);
        expectChoice(c, AC::resolveOutputMenuChoice(c.destination, menu, f.single(), "\u2192"), f);
    }
}

// A failed read must not pass for an absent entry. The answer's path says how far the reading got:
// empty when the pop-up itself fails, {"Bus"} when something inside that submenu does.
TEST(DestinationMenuChoice, UnreadableMenusAnswerMenuNotRead) {
    // Bus 2 and No Output are in this menu, while the stereo output and the pair have no Output
    // submenu to be in; the read error has to win in both situations.
    for (const auto& destination : {OA::busNumber(2), OA::stereoOutput(), OA::physicalPair(1, 2), OA::noOutput()}) {
        RoutingMenuFixture f;
        auto menu = f.menu({leaf("No Output"), sub("Bus", busLeaves(1, 2))});
        f.force(menu, "AXChildren", static_cast<std::int32_t>(platform::AXError::cannotComplete));
        auto choice = AC::resolveOutputMenuChoice(destination, menu, f.single(), "\u2192");
        EXPECT_EQ(choice, Choice::menuNotRead({})) << destination.canonicalText();
    }
    RoutingMenuFixture f;
    auto menu = f.menu({sub("Bus", busLeaves(1, 2))});
    // The error sits on Bus 2 although Bus 1 is wanted. A single match cannot be proved while a
    // sibling is unread, so the whole submenu is given up.
    f.force(f.at("Bus 2"), "AXRole", static_cast<std::int32_t>(platform::AXError::cannotComplete));
    EXPECT_EQ(AC::resolveOutputMenuChoice(OA::busNumber(1), menu, f.single(), "\u2192"), Choice::menuNotRead({"Bus"}));
}

// classifyOutputMenu follows other rules than the table above: pairs in nested submenus count, so
// one "Output 3-4" in A and another in B give count 2, and it refuses No Output even when the leaf
// is there.
TEST(DestinationMenuChoice, ClassifiedOutputAndNoSend) {
    using K = Choice::Kind;
    // In the five deep row the leaf lies under Output, 1, 2, 3 and 4. Nesting that deep answers
    // menuNotRead instead of claiming the pair is absent, and the path names just the outermost
    // submenu.
    const std::vector<ChoiceCase> cases = {
        {"pair 3-4", {sub("Output", {leaf("Output 1-2"), leaf("Output 3-4")})}, OA::physicalPair(3, 4), K::found,
         {"Output", "Output 3-4"}},
        {"pair not offered", {sub("Output", {leaf("Output 1-2"), leaf("Stereo Output")})}, OA::physicalPair(3, 4),
         K::destinationNotOffered, {}, {"physical:1-2", "stereo_output"}},
        {"a pair twice in nested submenus",
         {sub("Output", {sub("A", {leaf("Output 3-4")}), sub("B", {leaf("Output 3-4")})})}, OA::physicalPair(3, 4),
         K::destinationTitleRepeated, {}, {}, 2},
        {"no output is never chosen here", {leaf("No Output")}, OA::noOutput(), K::destinationNotOffered},
        {"no Output submenu", {leaf("No Output")}, OA::stereoOutput(), K::submenuNotOffered, {}, {}, 0, "Output"},
        {"an Output submenu nested five deep", {sub("Output", {sub("1", {sub("2", {sub("3", {sub("4", {leaf("Output 1-2")})})})})})},
         OA::physicalPair(1, 2), K::menuNotRead, {"Output"}},
        {"a bus is resolved as an output pop-up's bus", {sub("Bus", busLeaves(1, 3))}, OA::busNumber(2), K::found,
         {"Bus", "Bus 2"}},
    };
    for (const auto& c : cases) {
        RoutingMenuFixture f;
        auto menu = f.menu(c.menu);
        expectChoice(c, AC::classifyOutputMenu(c.destination, menu, f.single()), f);
    }
    // The destination here only fills its place in the row, since resolveNoSendMenuChoice takes
    // none. Either language's title counts, so one of each makes 2. An entry with a submenu is
    // treated as absent, unlike No Output in the same shape, which answers menuNotRead.
    const std::vector<ChoiceCase> sends = {
        {"No Send", {checked("Bus 1"), leaf("No Send")}, OA::noOutput(), K::found, {"No Send"}},
        {"both languages", {leaf("No Send"), leaf("\uC13C\uB4DC \uC5C6\uC74C")}, OA::noOutput(),
         K::destinationTitleRepeated, {}, {}, 2},
        {"a No Send with a submenu is not counted", {sub("No Send", {leaf("x")})}, OA::noOutput(),
         K::destinationNotOffered},
    };
    for (const auto& c : sends) {
        RoutingMenuFixture f;
        auto menu = f.menu(c.menu);
        expectChoice(c, AC::resolveNoSendMenuChoice(menu, f.single()), f);
    }
}

// Pins the exact code strings. A found choice has a code too, "none", so expectChoice can print
// the code whatever kind it was given.
TEST(DestinationMenuChoice, FailureCodes) {
    const std::vector<std::pair<Choice, std::string>> cases = {
        {Choice::found(AXElement(), {"x"}), "none"},
        {Choice::submenuNotOffered("Bus"), "submenu_not_offered"},
        {Choice::submenuTitleRepeated("Bus", 2), "submenu_title_repeated"},
        {Choice::destinationNotOffered({}), "destination_not_offered"},
        {Choice::destinationTitleRepeated(2), "destination_title_repeated"},
        {Choice::menuNotRead({}), "menu_not_read"},
    };
    for (const auto& [choice, code] : cases) EXPECT_EQ(AC::menuChoiceFailureCode(choice), code);
}

} // namespace
} // namespace corvane::mixertest
