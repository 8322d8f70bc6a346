// The output model's three forms and the destination objects the Mixer tool reads them from.

#include "Corvane/Accessibility/Mixer/Routing/MixerRoutingValues.hpp"
#include "Corvane/Tools/Mixer/MixerDispatcher.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OutputAssignment.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane {
namespace {

using nlohmann::json;
using OA = OutputAssignment;

// Checks the output value type through its text and field parsers, then the JSON objects built
// from it, the dispatcher's reading of a destination argument, and the channel's rules for plug-in
// menus, send modes and send levels. Many of the tests are tables of an input and its exact
// result, where nullopt or an error text means refused. The parsers differ in strictness:
// canonical text accepts no stray space or capital, while display labels are trimmed and compared
// without case.
TEST(OutputAssignment, CanonicalTextsParseExactlyAndRoundTrip) {
    struct Case {
        std::string text;
        std::optional<OA> expected;
    };
    // A bus runs from 1 to 256, and leading zeros are dropped, so bus:0007 is 7. A port may reach
    // 999999 but not 1000000, and a pair must rise, so 2-1 and 1-1 are refused. A sign or a space
    // before the number is refused too.
    const Case cases[] = {
        {"bus:256", OA::busNumber(256)},
        {"bus:0007", OA::busNumber(7)},
        {"bus:257", std::nullopt},
        {"bus:0", std::nullopt},
        {"bus:-1", std::nullopt},
        {"bus:+5", std::nullopt},
        {"bus: 5", std::nullopt},
        {"physical:1-2", OA::physicalPair(1, 2)},
        {"physical:3-999999", OA::physicalPair(3, 999999)},
        {"physical:3-1000000", std::nullopt},
        {"physical:2-1", std::nullopt},
        {"physical:0-1", std::nullopt},
        {"physical:1-1", std::nullopt},
        {"physical:1--2", std::nullopt},
        {"physical:1-2-3", std::nullopt},
        {"physical:1-", std::nullopt},
        {"stereo_output", OA::stereoOutput()},
        {"no_output", OA::noOutput()},
        {"Stereo_Output", std::nullopt},
        {" stereo_output", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OA::parseCanonicalText(c.text), c.expected) << c.text;
        if (c.expected) {
            // Compares values, not texts: bus:0007 gives 7, and whatever text that value writes
            // has to read back as 7. Refused cases have no value to write.
            EXPECT_EQ(OA::parseCanonicalText(c.expected->canonicalText()), c.expected) << c.text;
        }
    }
}

TEST(OutputAssignment, DestinationFieldsAndTheirMessages) {
    using Ports = std::optional<std::vector<std::int64_t>>;
    struct Case {
        std::string kind;
        // Optional so that a missing field and a given one stay apart: a field that belongs to
        // another kind is an error of its own, not something to ignore.
        std::optional<std::int64_t> number;
        Ports ports;
        std::expected<OA, std::string> expected;
    };
    const std::string kindMessage =
        "'kind' must be one of bus, physical, stereo_output, or no_output (no_output only as expected_current)";
    const std::string portsMessage = "a physical destination needs 'ports' as two ascending integers >= 1, e.g. [3, 4]";
    const Case cases[] = {
        {"bus", 1, std::nullopt, OA::busNumber(1)},
        {"bus", 256, std::nullopt, OA::busNumber(256)},
        {"bus", 257, std::nullopt, std::unexpected("a bus destination needs an integer 'number' in 1...256")},
        {"bus", std::nullopt, std::nullopt, std::unexpected("a bus destination needs an integer 'number' in 1...256")},
        {"bus", 3, Ports({3, 4}), std::unexpected("a bus destination takes 'number', not 'ports'")},
        {"physical", std::nullopt, Ports({3, 4}), OA::physicalPair(3, 4)},
        {"physical", std::nullopt, Ports({3, 999999}), OA::physicalPair(3, 999999)},
        {"physical", 3, Ports({3, 4}), std::unexpected("a physical destination takes 'ports', not 'number'")},
        {"physical", std::nullopt, Ports({3, 4, 5}), std::unexpected(portsMessage)},
        {"physical", std::nullopt, Ports({4, 3}), std::unexpected(portsMessage)},
        {"physical", std::nullopt, std::nullopt, std::unexpected(portsMessage)},
        {"stereo_output", std::nullopt, std::nullopt, OA::stereoOutput()},
        {"no_output", std::nullopt, std::nullopt, OA::noOutput()},
        {"stereo_output", 1, std::nullopt,
         std::unexpected("a stereo_output destination takes no 'number' or 'ports'")},
        {"no_output", std::nullopt, Ports({1, 2}), std::unexpected("a no_output destination takes no 'number' or 'ports'")},
        {"Bus", 3, std::nullopt, std::unexpected(kindMessage)},
        {"no_send", std::nullopt, std::nullopt, std::unexpected(kindMessage)},
    };
    // The comparison covers the error text as well, so rewording a message breaks the table.
    for (const auto& c : cases) EXPECT_EQ(OA::fromDestinationFields(c.kind, c.number, c.ports), c.expected) << c.kind;
}

TEST(OutputAssignment, DisplayLabelsInAnyKnownLanguage) {
    struct Case {
        std::string label;
        std::optional<OA> expected;
    };
    // White space is trimmed at the ends only. "Output3-4" may lack its space, but "Output 3 - 4"
    // is refused for the spaces around the hyphen, and a pair still has to rise. Bus 300 passes
    // although the canonical form stops at 256, so a label can give a value that canonical text
    // cannot.
    const Case cases[] = {
        {"  Stereo Output \n", OA::stereoOutput()},
        {"stereo output", OA::stereoOutput()},
        {"No Output", OA::noOutput()},
        {"Bus 12", OA::busNumber(12)},
        {"Bus 300", OA::busNumber(300)}, // bounded only from below here
        {"Bus 0", std::nullopt},
        {"Output 3-4", OA::physicalPair(3, 4)},
        {"Output3-4", OA::physicalPair(3, 4)},
        {"output 1-2", OA::physicalPair(1, 2)},
        {"Output 3 - 4", std::nullopt},
        {"Output 4-3", std::nullopt},
        {"Output 3", std::nullopt},
        {"Aux 1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(OA::parseDisplayLabel(c.label), c.expected) << c.label;
    EXPECT_EQ(OA::parsePhysicalDisplayLabel("Output 3 - 4"), std::nullopt);
    // This narrower parser gives the bare pair and not an output value, and it trims the ends as
    // the general one does.
    EXPECT_EQ(OA::parsePhysicalDisplayLabel(" Output 5-6 "), (std::pair<std::int64_t, std::int64_t>{5, 6}));
}

TEST(OutputAssignment, PhysicalLabelsInEveryInterfaceLanguage) {
    // The Output submenu's word in each of the other interface languages Logic Pro shows.
    const std::vector<std::string> words{"Ausgang", "Salida", "Sortie", "Uscita", "\u51FA\u529B",
                                         "\uCD9C\uB825", "Sa\u00EDda", "\u8F93\u51FA", "\u8F38\u51FA"};
    for (const auto& word : words) {
        SCOPED_TRACE(word);
        EXPECT_EQ(OA::parseDisplayLabel(word + " 3-4"), OA::physicalPair(3, 4));
        // The space after the word may be missing and white space may stand at both ends, the same
        // freedom the English word has.
        EXPECT_EQ(OA::parseDisplayLabel("  " + word + "5-6\n"), OA::physicalPair(5, 6));
        // Leading zeros carry no meaning in a port: 0001-0002 is the pair 1 and 2.
        EXPECT_EQ(OA::parsePhysicalDisplayLabel(word + " 0001-0002"), (std::pair<std::int64_t, std::int64_t>{1, 2}));
        EXPECT_EQ(OA::parseDisplayLabel(word + " 4-3"), std::nullopt);
        EXPECT_EQ(OA::parseDisplayLabel(word + " 3 - 4"), std::nullopt);
        EXPECT_EQ(OA::parseDisplayLabel(word + " 3"), std::nullopt);
    }
    // Latin words compare without letter case; a word that only begins like one does not pass.
    EXPECT_EQ(OA::parseDisplayLabel("AUSGANG 7-8"), OA::physicalPair(7, 8));
    EXPECT_EQ(OA::parseDisplayLabel("sortie 1-2"), OA::physicalPair(1, 2));
    EXPECT_EQ(OA::parseDisplayLabel("Sorties 1-2"), std::nullopt);
    EXPECT_EQ(OA::parseDisplayLabel("Ausgabe 1-2"), std::nullopt);
}

TEST(OutputAssignment, BusNumbersFromSlotAndMenuTexts) {
    struct Case {
        std::string text;
        // The caller says which arrow splits the text. "Bus 3 → Aux 1" with the right arrow is
        // read up to the arrow and gives 3; a right arrow in a text read with the left one does
        // not split it, and the text is refused.
        std::string arrow;
        std::optional<std::int64_t> expected;
    };
    // A number repeated in parentheses must agree, so (Bus 3) after Bus 3 is accepted and (Bus 4)
    // is not. A second arrow or a doubled parenthesis refuses the whole text instead of yielding
    // the number at its start.
    const Case cases[] = {
        {"Bus 3 \u2192 Aux 1", "\u2192", 3},
        {"Bus 3", "\u2192", 3},
        {"Aux 1", "\u2192", std::nullopt},
        {"Bus 3 (Bus 3)", "\u2190", 3},
        {"Bus 3 (Bus 4)", "\u2190", std::nullopt},
        {"Bus 3 (Bus 3) \u2190 Aux \u2190 x", "\u2190", std::nullopt},
        {"Bus 3 (Bus 3) \u2192 Aux", "\u2190", std::nullopt},
        {"Bus 3 ((Bus 3)", "\u2190", std::nullopt},
        {"Bus 7 \u2190 Aux 2", "\u2190", 7},
    };
    for (const auto& c : cases) EXPECT_EQ(OA::busNumberFromSlotText(c.text, c.arrow), c.expected) << c.text;
}

TEST(OutputAssignment, JSONObjectsCarryOnlyTheirKeys) {
    // Whole objects are compared, so a pair must not carry a number key, nor a bus an empty ports
    // key.
    EXPECT_EQ(OA::physicalPair(3, 4).jsonObject(), (json{{"kind", "physical"}, {"ports", {3, 4}}}));
    EXPECT_EQ(OA::busNumber(9).jsonObject(), (json{{"kind", "bus"}, {"number", 9}}));
    EXPECT_EQ(OA::stereoOutput().jsonObject(), (json{{"kind", "stereo_output"}}));
    EXPECT_EQ(OA::noOutput().jsonObject(), (json{{"kind", "no_output"}}));
    // Zero passes at this level; the lower bound of 1 belongs to the parsers above, where bus:0
    // fails. Six digits are accepted and the seven of 1234567 are not, which agrees with the port
    // limit of 999999.
    EXPECT_EQ(OA::parseDecimalComponent("000000"), 0);
    EXPECT_EQ(OA::parseDecimalComponent("1234567"), std::nullopt);
    EXPECT_EQ(OA::parseDecimalComponent("1a"), std::nullopt);
}

TEST(MixerDestinationObjects, ParseInOrderAndNameTheKey) {
    struct Case {
        json value;
        std::expected<OA, std::string> expected;
    };
    // The order of the checks shows in the case with kind 7 and zzz: the unknown key is reported,
    // not the wrong type of kind. A number may be written 3.0 but not "3" or 3.5. An error in the
    // combination of fields, such as a bus without a number, gets the argument's name put in
    // front.
    const Case cases[] = {
        {json{{"kind", "bus"}, {"number", 3.0}}, OA::busNumber(3)},
        {json{{"kind", "bus"}, {"number", "3"}}, std::unexpected("'destination.number' must be an integer")},
        {json{{"kind", "bus"}, {"number", 3.5}}, std::unexpected("'destination.number' must be an integer")},
        {json{{"kind", "physical"}, {"ports", {1, "2"}}}, std::unexpected("'destination.ports' must hold integers only")},
        {json{{"kind", "physical"}, {"ports", 1}}, std::unexpected("'destination.ports' must be an array")},
        {json{{"kind", "bus"}, {"number", 3}, {"extra", 1}}, std::unexpected("'destination' has unknown key(s): extra")},
        {json{{"kind", 7}, {"zzz", 1}}, std::unexpected("'destination' has unknown key(s): zzz")},
        {json::object(), std::unexpected("'destination' needs a string 'kind'")},
        {json("bus:3"), std::unexpected("'destination' must be an object: {kind, number} or {kind, ports}")},
        {json{{"kind", "bus"}}, std::unexpected("'destination': a bus destination needs an integer 'number' in 1...256")},
        {json{{"kind", "no_output"}}, OA::noOutput()},
        {json{{"kind", "physical"}, {"ports", {3, 4}}}, OA::physicalPair(3, 4)},
    };
    for (const auto& c : cases) EXPECT_EQ(MixerDispatcher::parseDestination(c.value, "destination"), c.expected) << c.value;
    // The second argument is the name used in the messages, so destination and expected_current
    // can share one parser.
    EXPECT_EQ(MixerDispatcher::parseDestination(json::object(), "expected_current"),
              std::unexpected(std::string("'expected_current' needs a string 'kind'")));
    // Bus 0 is outside 1 to 256. This reader answers it with nullopt, so its result alone does not
    // tell why the object was refused.
    EXPECT_EQ(MixerDispatcher::readExpectedCurrentParam(json{{"expected_current", {{"kind", "bus"}, {"number", 0}}}}),
              std::nullopt);
    // As a double this literal rounds up to 2 to the power of 63, one more than the largest signed
    // 64-bit integer. It has to be refused before a cast, whose result would be undefined.
    EXPECT_EQ(MixerDispatcher::intFromValue(json(9.223372036854775807e18)), std::nullopt);
    // A negative whole number converts; turning it away is left to the range rules of the
    // destination.
    EXPECT_EQ(MixerDispatcher::intFromValue(json(-4.0)), -4);
}

TEST(MixerRoutingValues, PluginRecipesSendModesAndLevels) {
    auto gain = AccessibilityChannel::pluginCategoryPath("  GAIN\n");
    ASSERT_TRUE(gain);
    EXPECT_EQ(gain->canonicalName, "Gain");
    EXPECT_EQ(gain->acceptedNames, std::vector<std::string>{"Gain"});
    EXPECT_EQ(gain->menuPaths.front(), (std::vector<std::string>{"Utility", "Gain", "Stereo"}));
    auto eq = AccessibilityChannel::pluginCategoryPath("channeleq");
    ASSERT_TRUE(eq);
    EXPECT_EQ(eq->canonicalName, "Channel EQ");
    EXPECT_EQ(eq->menuPaths.front(), (std::vector<std::string>{"Channel EQ", "Stereo"}));
    // The Channel EQ recipe lists its paths under two menus, so it is twice as long as Gain's: the
    // first half starts with "Channel EQ" and the second with "EQ". Gain's length then serves as
    // the index where the second half begins, and this assertion guards that access.
    ASSERT_EQ(eq->menuPaths.size(), 2 * gain->menuPaths.size());
    EXPECT_EQ(eq->menuPaths[gain->menuPaths.size()], (std::vector<std::string>{"EQ", "Channel EQ", "Stereo"}));
    // The space may be left out, as in "channeleq" above, but not doubled, and a longer name that
    // starts with a known one does not match.
    for (const auto* name : {"gain plus", "channel  eq", "", "Noise Gate"})
        EXPECT_FALSE(AccessibilityChannel::pluginCategoryPath(name)) << name;

    EXPECT_EQ(AccessibilityChannel::sendModeFromRawValue("pre_fader"), AccessibilityChannel::SendMode::preFader);
    // Unlike plug-in names, send modes are matched with their case.
    EXPECT_FALSE(AccessibilityChannel::sendModeFromRawValue("Pre_Fader"));
    struct Level {
        std::string text;
        std::optional<std::string> normal;
    };
    // A single ".0" is taken off, so -95.0 becomes -95, while -6.00 is refused. Spaces are not
    // trimmed, and -12 shows that a well formed number can still be no accepted level.
    for (const auto& c : std::vector<Level>{{"-95", "-95"}, {"-95.0", "-95"}, {"-6.0", "-6"}, {"-\u221e", "-\u221e"},
                                           {"-6.00", std::nullopt}, {"-12", std::nullopt}, {" -6", std::nullopt}})
        EXPECT_EQ(AccessibilityChannel::normalizeSemanticSendLevel(c.text), c.normal) << c.text;
}

} // namespace
} // namespace corvane
