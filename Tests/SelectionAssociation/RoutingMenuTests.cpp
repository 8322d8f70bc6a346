// The output and input members of the checked pop-up reader on menus titled as Logic Pro titles
// them: one "✓" at the top level, agreeing submenus, or nothing.

#include <gtest/gtest.h>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OutputAssignment.hpp"
#include "Corvane/Core/Registry/InputAssignment.hpp"
#include "UILookup/LookupFixture.hpp"

namespace corvane::testing {
namespace {

using AC = AccessibilityChannel;

// One menu row. An empty mark means unchecked, and an empty submenu makes the row a leaf with no
// menu element below it.
struct RoutingItem {
    std::string title;
    std::string mark;
    std::vector<RoutingItem> submenu;
};

struct RoutingMenu : LookupFixture {
    // Builds depth first, since an element needs its children when it is made. A row with a
    // submenu gets exactly one child, the AXMenu holding the nested rows, so the reader meets the
    // nesting item, menu, item.
    AXElement build(const std::vector<RoutingItem>& items) {
        std::vector<AXElement> children;
        for (const auto& i : items) {
            std::vector<AXElement> sub;
            if (!i.submenu.empty()) sub.push_back(build(i.submenu));
            children.push_back(
                node("AXMenuItem", {{"AXTitle", AXValue(i.title)}, {"AXMenuItemMarkChar", AXValue(i.mark)}}, sub));
        }
        return node("AXMenu", {}, children);
    }
};

const std::string on = "\u2713";

// The marks are passed as text rather than as flags, so that a case can put a character other than
// the check mark on a row.
std::vector<RoutingItem> outputMenu(const std::string& noOutput, const std::string& stereo, std::vector<RoutingItem> outputs,
                             std::vector<RoutingItem> buses) {
    return {{"No Output", noOutput, {}},
            {"Stereo Output", stereo, {}},
            {"Output", "", std::move(outputs)},
            {"Bus", "", std::move(buses)}};
}

TEST(RoutingMenus, OutputMenuChoice) {
    struct Case {
        const char* name;
        std::vector<RoutingItem> menu;
        std::optional<OutputAssignment> expected;
    };
    const std::vector<RoutingItem> idleOutputs{{"Output 1-2", "", {}}, {"Output 3-4", "", {}}};
    const std::vector<RoutingItem> idleBuses{{"Bus 1", "", {}}, {"Bus 2", "", {}}};
    // A bus checked at the top must be confirmed in the submenu of its own kind: Bus 2 with Bus 2
    // checked under Bus reads as bus 2, while Bus 1 checked there, nothing checked, or Bus 2 under
    // Output reads as nothing. No Output is the reverse and holds only with no check below it.
    const std::vector<Case> cases = {
        {"no output checked, nothing below", outputMenu(on, "", idleOutputs, idleBuses), OutputAssignment::noOutput()},
        {"a bus at the top and the same bus below",
         {{"No Output", "", {}}, {"Bus 2", on, {}}, {"Bus", "", {{"Bus 1", "", {}}, {"Bus 2", on, {}}}}},
         OutputAssignment::busNumber(2)},
        {"a bus at the top, another bus below",
         {{"No Output", "", {}}, {"Bus 2", on, {}}, {"Bus", "", {{"Bus 1", on, {}}, {"Bus 2", "", {}}}}}, std::nullopt},
        {"a bus at the top, nothing checked below",
         {{"No Output", "", {}}, {"Bus 2", on, {}}, {"Bus", "", idleBuses}}, std::nullopt},
        {"a bus checked inside the Output submenu",
         {{"No Output", "", {}}, {"Bus 2", on, {}}, {"Output", "", {{"Bus 2", on, {}}}}}, std::nullopt},
        {"two checks at the top", outputMenu(on, on, idleOutputs, idleBuses), std::nullopt},
        {"a foreign mark", outputMenu(on, "\u2022", idleOutputs, idleBuses), std::nullopt},
        {"a check below no output", outputMenu(on, "", {{"Output 1-2", on, {}}}, idleBuses), std::nullopt},
    };
    for (const auto& c : cases) {
        RoutingMenu f;
        EXPECT_EQ(AC::readCheckedOutputMenuChoice(f.build(c.menu), f.ax()), c.expected) << c.name;
    }
}

TEST(RoutingMenus, InputMenuChoiceAndTitles) {
    // Tests the prefix at position 0 and takes the number after its four characters, so "Bus 7"
    // gives 7. The submenu row "Bus" has no trailing space and gives nothing. std::stoi throws on
    // text without a number, so titles used here must keep a number after "Bus ".
    auto parse = [](const std::string& title) -> std::optional<InputAssignment> {
        if (title == "No Input") return InputAssignment::noInput();
        if (title.rfind("Bus ", 0) == 0) return InputAssignment::bus(std::stoi(title.substr(4)));
        return std::nullopt;
    };
    RoutingMenu f;
    auto idle = f.build({{"No Input", on, {}}, {"Bus", "", {{"Bus 1", "", {}}}}});
    EXPECT_EQ(AC::readCheckedInputMenuChoice(idle, f.ax(), parse), InputAssignment::noInput());
    // Differs from the idle menu only by the absent Bus row, so the check on No Input is not
    // enough by itself.
    auto noBus = f.build({{"No Input", on, {}}});
    EXPECT_FALSE(AC::readCheckedInputMenuChoice(noBus, f.ax(), parse)) << "an input menu always has its Bus submenu";
    // Uses the menu that was read successfully above, which leaves the empty parser as the sole
    // cause of the refusal.
    EXPECT_FALSE(AC::readCheckedInputMenuChoice(idle, f.ax(), {})) << "no title parser, no choice";

    EXPECT_EQ(AC::parseOutputMenuTitle("Bus 7"), OutputAssignment::busNumber(7));
    EXPECT_EQ(AC::parseOutputMenuTitle("No Output"), OutputAssignment::noOutput());
    EXPECT_FALSE(AC::parseOutputMenuTitle("Something else"));
}

} // namespace
} // namespace corvane::testing
