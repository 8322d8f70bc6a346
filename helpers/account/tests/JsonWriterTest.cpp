/*
 * Pins the exact text the JSON writer gives for a value: sorted members, no whitespace, few
 * escapes and short numbers. Values are built with the make functions or parsed from a text, then
 * written and compared as whole strings. The last test turns to the values themselves and checks
 * that copies share their storage.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

#include "json/JsonValue.hpp"

namespace {

using orvo::diagnostics::canonicalJson;
using orvo::diagnostics::JsonValue;

TEST(JsonWriter, SortsMembersAndWritesNoWhitespace) {
  JsonValue::Map members;
  members.emplace("b", JsonValue::makeNumber(1));
  members.emplace("a", JsonValue::makeArray({JsonValue::makeBool(true), JsonValue{}}));
  const JsonValue doc = JsonValue::makeObject(std::move(members));
  EXPECT_EQ(canonicalJson(doc), R"({"a":[true,null],"b":1})");
  EXPECT_EQ(orvo::library::toJsonText(doc), R"({"a":[true,null],"b":1})");
  EXPECT_EQ(canonicalJson(JsonValue::makeArray({})), "[]");
  EXPECT_EQ(canonicalJson(JsonValue::makeObject({})), "{}");
  EXPECT_EQ(canonicalJson(JsonValue::makeBool(false)), "false");

  // Appends to what the text already holds.
  std::string out = "x=";
  orvo::diagnostics::writeCanonicalJson(out, JsonValue::makeString("y"));
  EXPECT_EQ(out, "x=\"y\"");
}

TEST(JsonWriter, EscapesOnlyQuotesBackslashesAndControlBytes) {
  const struct {
    std::string bytes;
    std::string written;
  } cases[] = {
      {"a/b", R"("a/b")"},
      {"\x1F", R"("\u001f")"},
      {"\x01", R"("\u0001")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"\"\\", R"("\"\\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"\x7F\xC3\xA9\xFF", "\"\x7F\xC3\xA9\xFF\""},
  };
  for (const auto& c : cases) EXPECT_EQ(canonicalJson(JsonValue::makeString(c.bytes)), c.written) << c.written;
  // Member names go through the same escaping as string values.
  EXPECT_EQ(canonicalJson(JsonValue::makeObject({{"\n", JsonValue{}}})), R"({"\n":null})");
}

TEST(JsonWriter, WritesTheShortestNumberThatReadsBack) {
  // Rows sit on both sides of each change of form: 0.0001 is plain but 0.00001 is 1e-5, and
  // 999999999999999 is plain but 1e15 is 1e+15. Size alone does not decide, as 9007199254740992
  // stays plain. Negative zero loses its sign, and NaN and the infinities become null because JSON
  // has no number for them.
  const struct {
    double value;
    std::string text;
  } cases[] = {
      {0.1, "0.1"},
      {1.5, "1.5"},
      {100, "100"},
      {-2, "-2"},
      {-0.0, "0"},
      {1e15, "1e+15"},
      {1e21, "1e+21"},
      {0.00001, "1e-5"},
      {0.0001, "0.0001"},
      {123456789012345678.0, "1.2345678901234568e+17"},
      {9007199254740992.0, "9007199254740992"},
      {1000000000000000.5, "1000000000000000.5"},
      {999999999999999.0, "999999999999999"},
      {-999999999999999.0, "-999999999999999"},
      {1e300, "1e+300"},
      {5e-324, "5e-324"},
      {-1.25e-7, "-1.25e-7"},
      {1.0 / 3.0, "0.3333333333333333"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    std::string out;
    orvo::diagnostics::writeShortestDouble(out, c.value);
    EXPECT_EQ(out, c.text);
    EXPECT_EQ(canonicalJson(JsonValue::makeNumber(c.value)), c.text);
  }
}

TEST(JsonWriter, ParsedTextWritesBackCanonically) {
  const std::string text = " { \"z\" : [ 1.0 , -0 , 2e0 , \"\\u002F\" ] , \"a\" : { } } ";
  JsonValue value;
  std::string error;
  ASSERT_TRUE(orvo::library::parseJsonText(text, value, error, 1000)) << error;
  const std::string canonical = orvo::library::toJsonText(value);
  EXPECT_EQ(canonical, R"({"a":{},"z":[1,0,2,"/"]})");
  // A second pass must change nothing: canonical text parsed and written again is the same text.
  JsonValue again;
  ASSERT_TRUE(orvo::library::parseJsonText(canonical, again, error, 1000));
  EXPECT_EQ(orvo::library::toJsonText(again), canonical);
}

TEST(JsonValueStorage, CopiesShareTheirListAndMap) {
  const JsonValue array = JsonValue::makeArray({JsonValue::makeNumber(1)});
  const JsonValue copy = array;
  // Compares the addresses of the storage, not the contents, so a copy that duplicated an equal
  // list would fail.
  EXPECT_EQ(copy.arrayItems.get(), array.arrayItems.get());
  const JsonValue object = JsonValue::makeObject({{"k", array}});
  const JsonValue objectCopy = object;
  EXPECT_EQ(objectCopy.objectMembers.get(), object.objectMembers.get());
  EXPECT_EQ(object.member("k")->arrayItems.get(), array.arrayItems.get());

  // Values without storage read as empty through one shared instance.
  const JsonValue number = JsonValue::makeNumber(3);
  EXPECT_TRUE(number.arrayValue().empty());
  // The other value is a temporary of a different kind, so equal addresses mean that the empty
  // list belongs to neither value.
  EXPECT_EQ(&number.arrayValue(), &JsonValue{}.arrayValue());
  EXPECT_TRUE(number.objectValue().empty());
  EXPECT_EQ(&number.objectValue(), &JsonValue::makeString("s").objectValue());
  EXPECT_EQ(number.member("k"), nullptr);
}

}  // namespace
