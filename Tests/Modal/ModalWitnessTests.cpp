/*
 * Checks the polls that read a sheet, a menu item or an alert repeatedly until it is gone or the
 * reads run out, and the script that sends Escape to an open menu. pollSheetWitness returns its
 * single observations, which summarizeSheetWitness then tallies by text; the menu and alert polls
 * return the tally directly. A failed read is counted and the poll goes on, while a gone element
 * ends it. The fixture records pauses, log lines and scripts, and the tests count them there.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Modal/ModalFixture.hpp"

namespace corvane::testing {
namespace {

using namespace ModalReconcile;
using Obs = ModalSheetWitnessObservation;

// The unit is nanoseconds: 100,000,000 of them arrive at the sleep function as the 0.1 seconds
// checked below.
constexpr std::uint64_t kWitness100ms = 100'000'000;

TEST(ModalWitnessPolls, CountsBelowTwoMakeExactlyOneRead) {
    // Zero and negative counts are raised to one read, so a caller always has an observation to
    // look at.
    for (int count : {0, 1, -4}) {
        ModalFixture f;
        auto sheet = f.attachSheet({});
        auto polls = pollSheetWitness(sheet, f.logic(), count, kWitness100ms);
        ASSERT_EQ(polls.size(), 1u) << count;
        // Polls are numbered from 1, and a default observation equals the one made for a sheet
        // that is present.
        EXPECT_EQ(polls[0], (ModalSheetWitnessPoll{1, Obs{}}));
        EXPECT_TRUE(f.pauses.empty());
        EXPECT_EQ(summarizeSheetWitness(polls, std::nullopt).pollCount, 1);
    }
}

TEST(ModalWitnessPolls, ASheetThatStaysIsReadEveryTimeWithPausesBetween) {
    ModalFixture f;
    auto sheet = f.attachSheet({});
    auto polls = pollSheetWitness(sheet, f.logic(), 30, kWitness100ms);
    ASSERT_EQ(polls.size(), 30u);
    EXPECT_EQ(polls.back().index, 30);
    // Thirty reads have 29 gaps between them: there is no pause after the last read.
    ASSERT_EQ(f.pauses.size(), 29u);
    EXPECT_DOUBLE_EQ(f.pauses[0], 0.1);
    EXPECT_EQ(f.linesContaining("modal_sheet_witness poll="), 30u);
    EXPECT_EQ(f.linesContaining("modal_sheet_witness poll=30 status=present"), 1u);
    auto summary = summarizeSheetWitness(polls, std::nullopt);
    EXPECT_EQ(summary.observations, (std::map<std::string, int>{{"present", 30}}));
}

TEST(ModalWitnessPolls, AZeroIntervalNeverPauses) {
    ModalFixture f;
    auto sheet = f.attachSheet({});
    EXPECT_EQ(pollSheetWitness(sheet, f.logic(), 5, 0).size(), 5u);
    EXPECT_TRUE(f.pauses.empty());
}

TEST(ModalWitnessPolls, AGoneSheetStopsThePollAtOnce) {
    ModalFixture f;
    auto sheet = f.attachSheet({});
    // The test keeps its handle while the element leaves the tree, so the next read finds the
    // handle invalid, and that is what counts as gone.
    f.tree->removeElement(sheet);
    auto polls = pollSheetWitness(sheet, f.logic(), 30, kWitness100ms);
    ASSERT_EQ(polls.size(), 1u);
    EXPECT_EQ(polls[0].observation.kind, Obs::Kind::gone);
    EXPECT_TRUE(f.pauses.empty());
    EXPECT_EQ(f.linesContaining("modal_sheet_witness poll=1 status=gone"), 1u);
    EXPECT_EQ(summarizeSheetWitness(polls, std::nullopt).count("gone"), 1);
}

TEST(ModalWitnessPolls, AnUnreadableSheetIsNeverTakenForGone) {
    ModalFixture f;
    auto sheet = f.attachSheet({});
    // This status says that the role has no value, not that the element is invalid. Taking it for
    // gone would report a closed sheet that may still be open.
    f.force(platform::AXCall::copyAttributeValue, sheet, "AXRole", -25212);
    auto polls = pollSheetWitness(sheet, f.logic(), 30, kWitness100ms);
    EXPECT_EQ(polls.size(), 30u);
    EXPECT_EQ(f.pauses.size(), 29u);
    EXPECT_EQ(summarizeSheetWitness(polls, std::nullopt).observations,
              (std::map<std::string, int>{{"unreadable_sheet_-25212", 30}}));
}

TEST(ModalWitnessPolls, AMixOfObservationsIsTallied) {
    ModalFixture f;
    auto sheet = f.attachSheet({});
    // Read 1 fails, read 2 sees the sheet, and the sheet closes during the second pause.
    f.force(platform::AXCall::copyAttributeValue, sheet, "AXRole", -25204, 1);
    int pauses = 0;
    auto logic = f.logic();
    // The sleep is replaced on this one object, so the poll has to be given logic and not a fresh
    // f.logic().
    logic.sleep = [&](double) {
        // Read 1, pause, read 2, pause with the removal, read 3: the poll ends there with three of
        // its thirty reads made.
        if (++pauses == 2) f.tree->removeElement(sheet);
    };
    auto polls = pollSheetWitness(sheet, logic, 30, kWitness100ms);
    auto summary = summarizeSheetWitness(polls, true);
    EXPECT_EQ(summary.pollCount, 3);
    EXPECT_EQ(summary.observations,
              (std::map<std::string, int>{{"unreadable_sheet_-25204", 1}, {"present", 1}, {"gone", 1}}));
    EXPECT_EQ(summary.dictionaryValue(),
              nlohmann::json::parse(R"({"polls":3,"blocker_set_clear":true,
                  "observations":{"gone":1,"present":1,"unreadable_sheet_-25204":1}})"));
    // Without a value the key is left out, so "not known" stays distinct from false.
    EXPECT_FALSE(summarizeSheetWitness(polls, std::nullopt).dictionaryValue().contains("blocker_set_clear"));
}

TEST(ModalWitnessPolls, MenuAndAlertReadTheirBooleanDifferently) {
    struct Case {
        bool menu;
        AXValue value;
        std::map<std::string, int> expected;
    };
    // An unselected menu item means the menu has closed, so false ends that poll after one read.
    // An alert whose AXModal is false is still there and counts as present for all three reads. A
    // string is unreadable for both.
    std::vector<Case> cases{
        {true, AXValue(false), {{"gone", 1}}},
        {true, AXValue(true), {{"present", 3}}},
        {true, AXValue("x"), {{"unreadable_menu_item_selected_malformed_attribute", 3}}},
        {false, AXValue(false), {{"present", 3}}},
        {false, AXValue("x"), {{"unreadable_alert_modal_malformed_attribute", 3}}},
    };
    for (const auto& c : cases) {
        ModalFixture f;
        auto element = f.node("AXMenuBarItem", {{c.menu ? "AXSelected" : "AXModal", c.value}});
        auto summary = c.menu ? pollMenuWitness(element, f.logic(), 3, kWitness100ms)
                              : pollAlertWitness(element, f.logic(), 3, kWitness100ms);
        EXPECT_EQ(summary.observations, c.expected);
        EXPECT_FALSE(summary.blockerSetClear);
    }
}

TEST(ModalWitnessPolls, InvalidMenuAndAlertElementsAreGone) {
    ModalFixture f;
    auto item = f.node("AXMenuBarItem");
    f.tree->removeElement(item);
    EXPECT_EQ(pollMenuWitness(item, f.logic(), 30, kWitness100ms).observations, (std::map<std::string, int>{{"gone", 1}}));
    EXPECT_EQ(pollAlertWitness(item, f.logic(), 30, kWitness100ms).observations, (std::map<std::string, int>{{"gone", 1}}));
    EXPECT_EQ(f.linesContaining("modal_menu_witness poll=1 status=gone"), 1u);
    EXPECT_EQ(f.linesContaining("modal_alert_witness poll=1 status=gone"), 1u);
}

TEST(ModalWitnessPolls, AMissingTargetIsOneObservationWithoutARead) {
    ModalFixture f;
    // Building the fixture may already have made calls, so the counters start again here; the zero
    // below then covers the two polls alone.
    f.tree->resetCalls();
    EXPECT_EQ(pollMenuWitness(std::nullopt, f.logic(), 30, kWitness100ms).observations,
              (std::map<std::string, int>{{"unreadable_menu_target", 1}}));
    EXPECT_EQ(pollAlertWitness(std::nullopt, f.logic(), 30, kWitness100ms).observations,
              (std::map<std::string, int>{{"unreadable_alert_target", 1}}));
    EXPECT_EQ(f.tree->totalCalls(), 0u);
    EXPECT_TRUE(f.pauses.empty());
    EXPECT_TRUE(f.logLines.empty());
}

TEST(ModalWitnessPolls, TallyOfNothing) {
    auto summary = ModalReconcileWitnessSummary::tally({}, std::nullopt);
    // An empty list gives a count of 0, unlike a poll, which makes at least one observation.
    EXPECT_EQ(summary.pollCount, 0);
    EXPECT_TRUE(summary.observations.empty());
}

TEST(StrayMenuEscape, SendsEscapeThroughSystemEventsAndTrustsOnlyTheRunsOutcome) {
    struct Case {
        ChannelResult answer;
        bool accepted;
    };
    // The second answer shows that the text is not compared: a successful run is accepted whatever
    // it returns.
    for (const auto& c : std::vector<Case>{{ChannelResult::success("escaped"), true},
                                           {ChannelResult::success("something else"), true},
                                           {ChannelResult::error("AppleScript timed out"), false}}) {
        ModalFixture f;
        f.scriptAnswer = c.answer;
        EXPECT_EQ(escapeStrayMenu(f.logic()), c.accepted) << c.answer.text;
        ASSERT_EQ(f.scripts.size(), 1u);
        // Only the parts around the process name are checked, which leaves the name itself to the
        // fixture.
        EXPECT_TRUE(f.scripts[0].starts_with("tell application \"System Events\"\n    tell process \""));
        EXPECT_TRUE(f.scripts[0].ends_with("\"\n        key code 53\n    end tell\nend tell\nreturn \"escaped\""));
    }
}

TEST(StrayMenuEscape, TheProcessReferenceIsPlacedVerbatim) {
    EXPECT_EQ(strayMenuEscapeScript("process \"Logic Pro\""),
              "tell application \"System Events\"\n    tell process \"Logic Pro\"\n        key code 53\n"
              "    end tell\nend tell\nreturn \"escaped\"");
}

TEST(ModalButtonTitle, TitleThenDescriptionTrimmed) {
    struct Case {
        std::map<std::string, AXValue> attributes;
        std::string expected;
    };
    // The description is used only when AXTitle is absent. In the third case the title is present
    // but empty, so the result is empty and "Delete" is not taken.
    std::vector<Case> cases{
        {{{"AXTitle", " Create\n"}}, "Create"},
        {{{"AXDescription", "Delete"}}, "Delete"},
        {{{"AXTitle", ""}, {"AXDescription", "Delete"}}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        ModalFixture f;
        EXPECT_EQ(readModalButtonTitle(f.node("AXButton", c.attributes), f.runtime), c.expected);
    }
}

} // namespace
} // namespace corvane::testing
