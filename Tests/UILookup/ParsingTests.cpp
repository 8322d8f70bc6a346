// Pure text rules of the lookups: taper, positions, Marker List texts, locale titles, quoted names,
// key command names and the strict number conversion.
#include "Corvane/Accessibility/Lookup/LookupParsing.hpp"
#include "Corvane/Accessibility/Lookup/RecordEnableKeyCommandNames.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace corvane {
namespace {
using namespace AXLogicProElements;

// The taper is piecewise linear between fixed points, and inputs outside 0 to 1 are clamped. Above
// 113/233 the volume rises by 0.2 over 76/233 of travel. A fraction of 0.5 is 116.5/233, which is
// 3.5/233 past the breakpoint, so it gives 0.6 + 0.2 * 3.5/76, about 0.609.
TEST(VolumeTaper, MapsTheBreakpointsAndInterpolates) {
    EXPECT_NEAR(volumeFromFaderFraction(113.0 / 233.0), 0.6, 1e-12);
    EXPECT_NEAR(volumeFromFaderFraction(25.0 / 233.0), 0.2, 1e-12);
    EXPECT_EQ(volumeFromFaderFraction(0.0), 0.0);
    EXPECT_EQ(volumeFromFaderFraction(1.0), 1.0);
    EXPECT_EQ(volumeFromFaderFraction(-3.0), 0.0);
    EXPECT_EQ(volumeFromFaderFraction(7.0), 1.0);
    EXPECT_NEAR(volumeFromFaderFraction(0.5), 0.6 + 0.2 * (0.5 - 113.0 / 233.0) / (76.0 / 233.0), 1e-12);
    // The inverse has to undo the taper over the full travel, so a breakpoint changed in one
    // function must change in the other. Dividing an integer counter keeps rounding errors from
    // adding up across the steps.
    for (int i = 0; i <= 100; ++i) {
        double x = i / 100.0;
        EXPECT_NEAR(faderFractionFromVolume(volumeFromFaderFraction(x)), x, 1e-12) << x;
    }
}

TEST(PositionText, CountsComponents) {
    // shortForms admits a two-part position: "1.2" gives no count without it and 2 with it. Five
    // parts are refused even with it.
    struct Case { const char* text; bool shortForms; std::optional<size_t> count; };
    const Case cases[] = {
        {"1.2.3.240", false, 4}, {"12.1.1", false, 3}, {"1.2", false, std::nullopt}, {"1.2", true, 2},
        {"1..3", true, std::nullopt}, {"1.2.3.4.5", true, std::nullopt}, {"1.2.x", true, std::nullopt},
        {"1. 2.3", true, std::nullopt}, {"+1.-2.3", false, 3}, {" 3.2.1.120 ", false, 4}, {"", true, std::nullopt},
    };
    // Outer blanks are trimmed but a blank inside a component is refused, and signed components
    // still count: "+1.-2.3" has three.
    for (const auto& c : cases) EXPECT_EQ(positionComponentCount(c.text, c.shortForms), c.count) << c.text;
    EXPECT_TRUE(containsColon("00:01:02"));
    // The fullwidth colon U+FF1A counts as well as the ASCII one.
    EXPECT_TRUE(containsColon("00\uFF1A01\uFF1A02"));
    EXPECT_FALSE(containsColon("1.1.1.1"));
}

TEST(MarkerTexts, CanonicalPositionsAndItemCounts) {
    // Four blank-separated numbers become a dotted position, and a closing dot is dropped. Digits
    // are kept as written, so "01" stays "01". Three components, a zero component or a text that
    // is already dotted give nothing.
    EXPECT_EQ(canonicalMarkerPosition("5 1 1 1."), "5.1.1.1");
    EXPECT_EQ(canonicalMarkerPosition(" 1  1 1 01 "), "1.1.1.01");
    EXPECT_EQ(canonicalMarkerPosition("5 1 1"), std::nullopt);
    EXPECT_EQ(canonicalMarkerPosition("5 0 1 1"), std::nullopt);
    EXPECT_EQ(canonicalMarkerPosition("5.1.1.1"), std::nullopt);

    // The count must lead the text, and what follows it decides whether it is accepted. A Korean
    // or Japanese counter may touch the digits, but "2x", "123," and a second number as in "2 of
    // 5" are refused. Twenty nines do not fit a 64-bit integer and give no value instead of a
    // wrapped one.
    EXPECT_EQ(parseMarkerItemCount("2개의 마커"), 2);
    EXPECT_EQ(parseMarkerItemCount("0個のマーカー"), 0);
    EXPECT_EQ(parseMarkerItemCount(" 12 Markers "), 12);
    EXPECT_EQ(parseMarkerItemCount("3"), 3);
    EXPECT_EQ(parseMarkerItemCount("123,"), std::nullopt);
    EXPECT_EQ(parseMarkerItemCount("2 of 5"), std::nullopt);
    EXPECT_EQ(parseMarkerItemCount("2x"), std::nullopt);
    EXPECT_EQ(parseMarkerItemCount("Markers: 2"), std::nullopt);
    EXPECT_EQ(parseMarkerItemCount("99999999999999999999"), std::nullopt);
}

TEST(MarkerTexts, BaseWindowTitles) {
    EXPECT_EQ(baseWindowTitle("Song - Tracks"), "Song");
    EXPECT_EQ(baseWindowTitle("Song - Marker List"), "Song");
    // The cut is made at the last separator, so a project name that itself contains " - " survives
    // whole. An empty name before the separator gives nothing.
    EXPECT_EQ(baseWindowTitle("A - B - Tracks"), "A - B");
    EXPECT_EQ(baseWindowTitle("Song"), std::nullopt);
    EXPECT_EQ(baseWindowTitle(" - Tracks"), std::nullopt);
    EXPECT_TRUE(isGenericCellDescription("Cell"));
    EXPECT_FALSE(isGenericCellDescription("cell"));
}

TEST(InterfaceLocale, DecidedFromMenuBarTitles) {
    EXPECT_EQ(localeFromMenuBarTitles({"Logic Pro", "File", "Edit", "Track", "Navigate"}), "en-US");
    EXPECT_EQ(localeFromMenuBarTitles({"Logic Pro", "파일", "편집", "트랙"}), "ko-KR");
    // Two matching titles are too few to decide. The comparison is also exact, so a lowercase
    // "file" or a trailing blank spoils the set.
    EXPECT_EQ(localeFromMenuBarTitles({"File", "Edit"}), std::nullopt);
    EXPECT_EQ(localeFromMenuBarTitles({"file", "Edit", "Track"}), std::nullopt);
    EXPECT_EQ(localeFromMenuBarTitles({"File ", "Edit", "Track"}), std::nullopt);
    // A full English set does not win when two Italian titles stand beside it: mixed evidence
    // gives no locale.
    EXPECT_EQ(localeFromMenuBarTitles({"File", "Edit", "Track", "Modifica", "Traccia"}), std::nullopt);
    // Canonically equivalent forms count: "Édition" written with a combining accent.
    EXPECT_EQ(localeFromMenuBarTitles({"Fichier", "E\u0301dition", "Piste"}), "fr-FR");
}

TEST(QuotedNames, ThreeQuoteStyles) {
    EXPECT_EQ(extractQuotedName("Track \u2018Drums\u2019 audio"), "Drums");
    EXPECT_EQ(extractQuotedName("Track 'Drums'"), "Drums");
    EXPECT_EQ(extractQuotedName("Track \"Drums\""), "Drums");
    EXPECT_EQ(extractQuotedName("Track ' ' "), std::nullopt);
    // The first match of the straight pattern is the quoted blank between the 2nd and 3rd quote:
    // it trims to nothing, and a later match of the same pattern is not tried.
    EXPECT_EQ(extractQuotedName("'' 'Bass'"), std::nullopt);
    EXPECT_EQ(extractQuotedName("''Bass'"), "Bass");
    EXPECT_EQ(extractQuotedName("no quotes"), std::nullopt);
    // A blank name in curly quotes does not end the search, because the next quote style is still
    // tried and finds Keys.
    EXPECT_EQ(extractQuotedName("\u2018 \u2019 \"Keys\""), "Keys");
}

TEST(RecordEnableNames, ExactKeysOnly) {
    EXPECT_EQ(recordEnableKeyCommandName("en"), "Toggle Track Record Enable");
    EXPECT_EQ(recordEnableKeyCommandName("fr-FR"), "Activer/D\u00e9sactiver l\u2019enregistrement sur piste");
    EXPECT_EQ(recordEnableKeyCommandName("zh-TW"), "切換音軌錄音啟用");
    // There is no fallback between keys: "zh" does not reach "zh-TW", "en-GB" does not shrink to
    // "en", and case matters.
    EXPECT_EQ(recordEnableKeyCommandName("zh"), std::nullopt);
    EXPECT_EQ(recordEnableKeyCommandName("EN-US"), std::nullopt);
    EXPECT_EQ(recordEnableKeyCommandName("en-GB"), std::nullopt);
    EXPECT_EQ(recordEnableKeyCommandNames().size(), 18u);
}

TEST(StrictNumbers, NonFiniteAndLooseTextsAreUnread) {
    EXPECT_EQ(TextRules::strictDouble("1.5"), 1.5);
    EXPECT_EQ(TextRules::strictDouble("-2e1"), -20.0);
    // The whole text must be a number, with no blank before it and no unit after it, but
    // hexadecimal and exponent forms are accepted.
    EXPECT_EQ(TextRules::strictDouble("0x10"), 16.0);
    EXPECT_EQ(TextRules::strictDouble(" 1.5"), std::nullopt);
    EXPECT_EQ(TextRules::strictDouble("1.5 dB"), std::nullopt);
    EXPECT_EQ(TextRules::strictDouble(""), std::nullopt);
    // Words for non-finite values are refused, and so are numbers too large for a double, such as
    // 1e999.
    for (const char* t : {"nan", "NaN", "inf", "-infinity", "0x1p99999", "1e999"})
        EXPECT_EQ(TextRules::strictDouble(t), std::nullopt) << t;
    EXPECT_EQ(TextRules::truncatedInt64(2.9), 2);
    // Truncation goes toward zero, so -2.9 becomes -2 and not -3.
    EXPECT_EQ(TextRules::truncatedInt64(-2.9), -2);
    EXPECT_EQ(TextRules::truncatedInt64(std::nan("")), std::nullopt);
    // Converting a double beyond the int64 range is undefined in C++, so such values have to be
    // turned away before the cast.
    EXPECT_EQ(TextRules::truncatedInt64(1e30), std::nullopt);
}

TEST(TextRulesTest, TrimAndCaseFolding) {
    EXPECT_EQ(TextRules::trim("  Lead \n"), "Lead");
    EXPECT_EQ(TextRules::trim("\u00a0x\u3000"), "x");
    // Case folding expands the sharp s to "ss", so texts of different length can be equal.
    EXPECT_TRUE(TextRules::equalsIgnoringCase("STRASSE", "stra\u00dfe"));
    EXPECT_TRUE(TextRules::containsIgnoringCase("Control Bar Transport", "TRANSPORT"));
    EXPECT_TRUE(TextRules::hasPrefixIgnoringCase("Mute Track", "mute"));
    EXPECT_FALSE(TextRules::hasPrefixIgnoringCase("Mu", "mute"));
    auto words = TextRules::alphanumericWords("Automation: Latch-mode 2");
    EXPECT_EQ(words, (std::vector<std::string>{"Automation", "Latch", "mode", "2"}));
}

}  // namespace
}  // namespace corvane
