/*
 * Checks how the text of a routing slot becomes an assignment, and that text which does not fit a
 * known form yields nothing instead of a near guess. parseBusNumberFromLabel reads input labels
 * and, despite its name, also returns physical inputs and No Input. inputAssignmentAsOutputBus
 * then narrows such a result to a bus number, and busNumberFromSlotText reads a bus from slot text
 * that may carry an arrow.
 */
#include "Corvane/Accessibility/Mixer/Routing/InputAssignmentLabels.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OutputAssignment.hpp"

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"

#include <gtest/gtest.h>

using namespace corvane;

TEST(InputAssignmentParsing, LabelTable) {
    using IA = InputAssignment;
    // Bus numbers run from 1 to 256, and a name in parentheses is accepted only if it repeats the
    // same bus. Input numbers take up to six digits: 999999 passes, 1234567 does not. Leading
    // zeros drop out, so "01-002" is the pair 1 and 2, but "00" is still zero and refused. A pair
    // must rise and have no spaces around its hyphen.
    const std::vector<std::pair<std::string, std::optional<IA>>> cases = {
        {"Bus 3", IA::bus(3)},
        {"Bus 256", IA::bus(256)},
        {"  bus 12\n", IA::bus(12)},
        {"Bus 257", std::nullopt},
        {"Bus 0", std::nullopt},
        {"Bus 3 (stereo)", std::nullopt},
        {"Bus 4 (Bus 4)", IA::bus(4)},
        {"Bus 4 (Bus 5)", std::nullopt},
        {"Bus 99999999999999999999999", std::nullopt},
        {"No Input", IA::noInput()},
        {"no input", IA::noInput()},
        {"  No Input  ", IA::noInput()},
        {"No Input\n", IA::noInput()},
        {"Input 1", IA::physical({1})},
        {"Input 1-2", IA::physical({1, 2})},
        {"INPUT 1-2", IA::physical({1, 2})},
        {"input1-2", IA::physical({1, 2})},
        {"Input\t1-2", IA::physical({1, 2})},
        {"Input 01-002", IA::physical({1, 2})},
        {"Input 999999", IA::physical({999999})},
        {"Input 1234567", std::nullopt},
        {"Input 0", std::nullopt},
        {"Input 00", std::nullopt},
        {"Input 2-1", std::nullopt},
        {"Input 3-3", std::nullopt},
        {"Input 1 - 2", std::nullopt},
        {"Input 1-", std::nullopt},
        {"Input -1", std::nullopt},
        {"Input 1-2-3", std::nullopt},
        {"Input 1--2", std::nullopt},
        {"Input", std::nullopt},
        {"Inputs 3", std::nullopt},
        {"Input 1 (mono)", std::nullopt},
        {"Input +1", std::nullopt},
        {"", std::nullopt},
        {"   \n", std::nullopt},
    };
    for (const auto& [label, expected] : cases) {
        auto got = parseBusNumberFromLabel(label);
        EXPECT_EQ(got, expected) << "label: " << label << " got: " << (got ? got->text() : "nothing");
    }
}

// The forms come from the policy tables, so a language added there is tested here without a new
// row.
TEST(InputAssignmentParsing, EveryInterfaceLanguageFormOfTheLabelsReads) {
    // Whatever forms the label tables hold (canonical English and its localised variants).
    for (const auto& form : AXLocalePolicy::inputPopupLabel().allLabels()) {
        EXPECT_EQ(parseBusNumberFromLabel(form + " 3"), InputAssignment::physical({3})) << form;
        // No space before the number: the gap is optional in each language, as "input1-2" shows
        // for English.
        EXPECT_EQ(parseBusNumberFromLabel(form + "7-8"), InputAssignment::physical({7, 8})) << form;
    }
    for (const auto& form : AXLocalePolicy::noInputMenuItem().allLabels())
        EXPECT_EQ(parseBusNumberFromLabel(" " + form + "\n"), InputAssignment::noInput()) << form;
}

// The conversion applies no upper limit: 300 comes back as 300, although the parser would refuse
// "Bus 300".
TEST(InputAssignmentParsing, AsOutputBus) {
    EXPECT_EQ(inputAssignmentAsOutputBus(InputAssignment::bus(7)), 7);
    EXPECT_EQ(inputAssignmentAsOutputBus(InputAssignment::bus(300)), 300);
    EXPECT_EQ(inputAssignmentAsOutputBus(InputAssignment::physical({1, 2})), std::nullopt);
    EXPECT_EQ(inputAssignmentAsOutputBus(InputAssignment::noInput()), std::nullopt);
}

// Text is cut only at the arrow the caller passes. With the other arrow nothing is cut, so "Bus 2
// (Bus 2)" and its tail are read as one label and fail. An unclosed parenthesis fails as well.
TEST(InputAssignmentParsing, SlotTextArrowForms) {
    const std::string_view left = "\u2190";
    EXPECT_EQ(OutputAssignment::busNumberFromSlotText("Bus 2\xE2\x86\x90 Audio 1", left), 2); // only the part before the arrow
    EXPECT_EQ(OutputAssignment::busNumberFromSlotText("Bus 2 (Bus 2) \xE2\x86\x92 x", left), std::nullopt); // a rightwards arrow
    EXPECT_EQ(OutputAssignment::busNumberFromSlotText("Bus 2 (Bus 2", left), std::nullopt);
    EXPECT_EQ(OutputAssignment::busNumberFromSlotText("Stereo Out", left), std::nullopt);
}
