/*
 * Tests the typed readers over parsed JSON, the small array builders, and the UTF-8 helpers that
 * validate, measure and cut text. The readers are expected to answer nullopt or a null pointer for
 * a missing or mistyped member, with no conversion between types. The text helpers measure in
 * UTF-16 units while working on UTF-8 bytes, and their cases include ill-formed input.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <optional>
#include <string>

#include "json/JsonFields.hpp"
#include "json/Utf8Text.hpp"

namespace {

using namespace orvo::library;

JsonValue parsed(const std::string& text) {
  JsonValue out;
  std::string error;
  EXPECT_TRUE(parseJsonText(text, out, error, 65536)) << error;
  return out;
}

TEST(JsonFields, AMemberOfAnotherTypeReadsAsMissing) {
  // Holds look-alikes on purpose: the text "5" must not read as a number, nor the number 1 as a
  // boolean.
  const JsonValue doc = parsed(R"({"n":5,"s":"5","b":true,"one":1,"a":[1,2],"o":{"x":1},"z":null})");
  EXPECT_EQ(stringField(doc, "s"), std::optional<std::string>("5"));
  EXPECT_EQ(stringField(doc, "n"), std::nullopt);
  EXPECT_EQ(numberField(doc, "n"), std::optional<double>(5));
  EXPECT_EQ(numberField(doc, "s"), std::nullopt);
  EXPECT_EQ(boolField(doc, "b"), std::optional<bool>(true));
  EXPECT_EQ(boolField(doc, "one"), std::nullopt);
  EXPECT_EQ(stringField(doc, "z"), std::nullopt);
  EXPECT_EQ(stringField(doc, "missing"), std::nullopt);

  // Stops the test on null, because the next line dereferences the pointer.
  ASSERT_NE(arrayField(doc, "a"), nullptr);
  EXPECT_EQ(arrayField(doc, "a")->size(), 2u);
  EXPECT_EQ(arrayField(doc, "o"), nullptr);
  EXPECT_EQ(arrayField(doc, "missing"), nullptr);

  EXPECT_EQ(field(doc, "o"), doc.member("o")) << "the member itself, not a copy";
  EXPECT_TRUE(isObject(field(doc, "o")));
  EXPECT_FALSE(isObject(field(doc, "a")));
  EXPECT_FALSE(isObject(nullptr));
  EXPECT_TRUE(isObject(doc));

  // Readers on values that are not objects find nothing.
  EXPECT_EQ(field(JsonValue::makeString("x"), "x"), nullptr);
  // An array index given as a name finds nothing, so arrays are not reachable through field.
  EXPECT_EQ(field(*field(doc, "a"), "0"), nullptr);
  EXPECT_EQ(numberField(*field(doc, "a"), "0"), std::nullopt);
}

TEST(JsonFields, NumberFieldRefusesWhatIsNotFinite) {
  // Built directly because JSON text has no way to write NaN or infinity.
  const JsonValue doc = JsonValue::makeObject({{"nan", JsonValue::makeNumber(std::nan(""))},
                                              {"inf", JsonValue::makeNumber(HUGE_VAL)}});
  EXPECT_EQ(numberField(doc, "nan"), std::nullopt);
  EXPECT_EQ(numberField(doc, "inf"), std::nullopt);
  EXPECT_EQ(countField(doc, "inf"), std::nullopt);
}

// 2^53 is refused because doubles stop being exact there: 2^53 + 1 would round to the same value.
// The literal 1e-400 is too small for a double and reads as 0, so it counts as zero, as does -0.
TEST(JsonFields, CountFieldTakesWholeNumbersUpToTwoToTheFiftyThreeLessOne) {
  const struct {
    std::string number;
    std::optional<std::uint64_t> count;
  } cases[] = {
      {"0", 0},
      {"-0", 0},
      {"3.0", 3},
      {"3e2", 300},
      {"9007199254740991", 9007199254740991ull},
      {"9007199254740992", std::nullopt},
      {"-1", std::nullopt},
      {"2.5", std::nullopt},
      {"1e-400", 0},
      {"\"4\"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(countField(parsed("{\"c\":" + c.number + "}"), "c"), c.count) << c.number;
}

TEST(JsonBuilders, BuildArraysOfValuesAndTexts) {
  EXPECT_EQ(toJsonText(jarr({JsonValue::makeNumber(1), JsonValue::makeString("a")})), R"([1,"a"])");
  EXPECT_EQ(toJsonText(jarr({})), "[]");
  EXPECT_EQ(toJsonText(jstrings({"b", "a", ""})), R"(["b","a",""])");
}

struct Utf8Case {
  std::string bytes;
  bool valid;
  // The expected UTF-16 length, given for ill-formed bytes as well.
  std::size_t units;
};

TEST(Utf8Text, ValidityAndUtf16LengthShareOneDecoder) {
  // In the ill-formed rows each bad byte counts as one unit, so an overlong four-byte sequence
  // gives 4 where a valid one gives 2. The literal before "b" is split because b is a hex digit
  // and would otherwise join the escape.
  const Utf8Case cases[] = {
      {"", true, 0},
      {"a", true, 1},
      {"\xC3\xA9", true, 1},
      {"\xE2\x82\xAC", true, 1},
      {"\xF0\x9F\x98\x80", true, 2},
      {"\xF4\x8F\xBF\xBF", true, 2},            // U+10FFFF
      {"\xEF\xBF\xBF", true, 1},                // U+FFFF
      {"\xC0\x80", false, 2},                   // overlong NUL
      {"\xE0\x9F\xBF", false, 3},               // overlong below U+0800
      {"\xF0\x8F\xBF\xBF", false, 4},           // overlong below U+10000
      {"\xED\xA0\x80", false, 3},               // surrogate
      {"\xF4\x90\x80\x80", false, 4},           // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", false, 5},
      {"\x80", false, 1},
      {"\xC3", false, 1},                       // ends inside its sequence
      {"\xC3\x41", false, 2},                   // the lead byte counts one, the letter one
      {"a\xFF" "b", false, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    EXPECT_EQ(utf16Length(c.bytes), c.units) << testing::PrintToString(c.bytes);
  }
}

// The budget is in UTF-16 units. A character needing two units is left out whole when only one
// remains, and ill-formed bytes are dropped without using any budget: a, a bad byte and b with a
// budget of 2 give "ab".
TEST(Utf8Text, ClampKeepsWholeCharactersAndDropsIllFormedBytes) {
  const struct {
    std::string bytes;
    std::size_t budget;
    std::string kept;
  } cases[] = {
      {"\xF0\x9F\x98\x80", 1, ""},
      {"\xF0\x9F\x98\x80", 2, "\xF0\x9F\x98\x80"},
      {"ab", 1, "a"},
      {"ab", 0, ""},
      {"a\xFF" "b", 2, "ab"},
      {"a\xC3\xA9\xE2\x82\xAC" "b", 3, "a\xC3\xA9\xE2\x82\xAC"},
      {"\xC0\x80xy", 1, "x"},
      {"", 5, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(clampUtf16(c.bytes, c.budget), c.kept) << testing::PrintToString(c.bytes) << " budget " << c.budget;
}

}  // namespace
