/*
 * Feeds raw bytes to parseJson and pins what comes back: the exact message for each refused text,
 * the nesting limit, and the value built from numbers, escapes, literals and members. Refusal
 * tests walk tables of input and message, with a new output and error string for every row. Most
 * acceptance tests go through parsed(), which reports a failed parse and hands the value back for
 * inspection. The last test covers parseJsonText, which checks a length bound and then gives the
 * parser's own messages.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <string>

#include "json/JsonValue.hpp"

namespace {

using orvo::diagnostics::JsonValue;
using orvo::diagnostics::parseJson;

// One row of a refusal table. The input is a std::string because a row may contain a NUL byte, so
// its size and not a terminator marks the end.
struct Refusal {
  std::string input;
  std::string message;
};

// Wraps inner in depth pairs of brackets: nested(2, "1") gives [[1]], and an empty inner leaves
// the innermost array empty. The depth must not be negative, as the cast would turn it into a huge
// count.
std::string nested(int depth, const std::string& inner) {
  return std::string(static_cast<std::size_t>(depth), '[') + inner + std::string(static_cast<std::size_t>(depth), ']');
}

// Every message the parser can give from input, each from the first problem of its text.
TEST(JsonParser, RefusesEachMalformedDocumentWithItsMessage) {
  const Refusal cases[] = {
      {nested(65, "1"), "document nests too deeply"},
      {"", "unexpected end of document"},
      {"   \t\r\n", "unexpected end of document"},
      {"[", "unexpected end of document"},
      {"{\"a\":", "unexpected end of document"},
      {"nul", "expected a value"},
      {"nulL", "expected a value"},
      {"tru", "expected a value"},
      {"falsy", "expected a value"},
      {"[1,]", "expected a number"},
      {"-x", "expected a number"},
      {"+1", "expected a number"},
      {"NaN", "expected a number"},
      {"Infinity", "expected a number"},
      {"\xEF\xBB\xBF{}", "expected a number"},
      {".5", "expected a number"},
      {"-", "truncated number"},
      {"[-", "truncated number"},
      {"1.", "expected a digit after the decimal point"},
      {"1.e5", "expected a digit after the decimal point"},
      {"1e", "expected a digit in the exponent"},
      {"1e+", "expected a digit in the exponent"},
      {"1E-x", "expected a digit in the exponent"},
      {"1e400", "number is not finite"},
      {"-1e400", "number is not finite"},
      {"{", "expected a string"},
      {"{\"a\":1,}", "expected a string"},
      {"{1:2}", "expected a string"},
      {"\"abc", "unterminated string"},
      {"\"a\tb\"", "unescaped control character in string"},
      {std::string("\"a\0b\"", 5), "unescaped control character in string"},
      {"\"ab\\", "unterminated escape"},
      {"\"\\x\"", "unknown string escape"},
      {"\"\\U0041\"", "unknown string escape"},
      {"\"\\u00\"", "truncated \\u escape"},
      {"\"\\u00zz\"", "invalid hex digit in \\u escape"},
      {"\"\\ud83d\"", "unpaired high surrogate"},
      {"\"\\ud83dx\"", "unpaired high surrogate"},
      {"\"\\ud83d\\n\"", "unpaired high surrogate"},
      {"\"\\ud83d\\u0041\"", "invalid low surrogate"},
      {"\"\\ud83d\\ud83d\"", "invalid low surrogate"},
      {"\"\\ude00\"", "unpaired low surrogate"},
      {"[1", "expected ',' or ']' in array"},
      {"[1 2]", "expected ',' or ']' in array"},
      {"[01]", "expected ',' or ']' in array"},
      {"{\"a\" 1}", "expected ':' after an object key"},
      {"{\"a\":1,\"a\":2}", "duplicate object key"},
      {"{\"a\":1,\"\\u0061\":2}", "duplicate object key"},
      {"{\"a\":1", "expected ',' or '}' in object"},
      {"{\"a\":1 \"b\":2}", "expected ',' or '}' in object"},
      {"01", "trailing content after the JSON document"},
      {"{} {}", "trailing content after the JSON document"},
      {"null x", "trailing content after the JSON document"},
  };
  for (const auto& c : cases) {
    // A marker value, so that a partial write shows: in [1 2] one element has been read before the
    // problem is met.
    JsonValue out = JsonValue::makeString("before");
    std::string error;
    EXPECT_FALSE(parseJson(c.input.data(), c.input.size(), out, error)) << c.input;
    EXPECT_EQ(error, c.message) << c.input;
    // A refused document leaves the output as it was.
    EXPECT_EQ(out.kind, JsonValue::String) << c.input;
    EXPECT_EQ(out.stringValue, "before") << c.input;
  }
}

// The length given is the whole input: bytes beyond it are never read.
TEST(JsonParser, ReadsNothingPastTheGivenLength) {
  // The last byte of each text would change the outcome, and it lies in memory right behind the
  // length given. A parser looking one byte too far would accept true, [1], "ab" and -1, and would
  // find four hex digits in the escape row and report another error.
  const Refusal cases[] = {
      {"true", "expected a value"},       // given as "tru"
      {"[1]", "expected ',' or ']' in array"},  // given as "[1"
      {"\"ab\"", "unterminated string"},  // given as "\"ab"
      {"\"\\u0041", "truncated \\u escape"},   // given as "\"\\u004"
      {"-1", "truncated number"},        // given as "-"
  };
  for (const auto& c : cases) {
    JsonValue out;
    std::string error;
    EXPECT_FALSE(parseJson(c.input.data(), c.input.size() - 1, out, error)) << c.input;
    EXPECT_EQ(error, c.message) << c.input;
  }
}

// Uses EXPECT_TRUE because a fatal assertion cannot be used in a function that returns a value.
// After a failure the caller goes on with a null value, so tests check the kind before relying on
// the content.
JsonValue parsed(const std::string& text) {
  JsonValue out;
  std::string error;
  EXPECT_TRUE(parseJson(text.data(), text.size(), out, error)) << text << ": " << error;
  return out;
}

TEST(JsonParser, AcceptsEmptyContainersWithWhitespaceAnywhere) {
  for (const std::string text : {"[]", "{}", " [ ] ", "\t{\r\n}\n", "[ [ ] , { } ]"}) {
    // Starts non-empty, since an empty string could not tell an untouched error from a cleared
    // one.
    std::string error = "kept";
    JsonValue out;
    EXPECT_TRUE(parseJson(text.data(), text.size(), out, error)) << text;
    EXPECT_EQ(error, "kept") << "a success leaves the error text alone";
  }
  EXPECT_EQ(parsed(" [ ] ").kind, JsonValue::Array);
  EXPECT_EQ(parsed("\t{\r\n}\n").kind, JsonValue::Object);
}

TEST(JsonParser, BoundsNestingAtSixtyFourLevelsBelowTheDocument) {
  // 64 arrays put the number at depth 64, still allowed; the 65th empty array is at depth 64 too.
  JsonValue deep = parsed(nested(64, "1"));
  // Peels off one array per pass, so 64 passes leave just the number. The size is asserted before
  // front() is called, which needs a non-empty list.
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(deep.kind, JsonValue::Array);
    ASSERT_EQ(deep.arrayValue().size(), 1u);
    deep = deep.arrayValue().front();
  }
  EXPECT_EQ(deep.kind, JsonValue::Number);
  EXPECT_EQ(parsed(nested(65, "")).kind, JsonValue::Array);

  // 65 objects put the 1 at depth 65, one past the limit, which shows that objects count towards
  // the depth as arrays do.
  const std::string objects = [] {
    std::string s;
    for (int i = 0; i < 65; ++i) s += "{\"a\":";
    s += "1";
    for (int i = 0; i < 65; ++i) s += "}";
    return s;
  }();
  JsonValue out;
  std::string error;
  EXPECT_FALSE(parseJson(objects.data(), objects.size(), out, error));
  EXPECT_EQ(error, "document nests too deeply");
  // Hostile depth is refused without exhausting the stack.
  const std::string hostile(1000000, '[');
  // Cleared so that the message checked next can only come from the second parse.
  error.clear();
  EXPECT_FALSE(parseJson(hostile.data(), hostile.size(), out, error));
  EXPECT_EQ(error, "document nests too deeply");
}

TEST(JsonParser, ConvertsNumbersAtTheEdgesOfDoubles) {
  // Too small a number becomes zero and is accepted, whereas 1e400, too large, is refused.
  const JsonValue tiny = parsed("1e-400");
  EXPECT_EQ(tiny.kind, JsonValue::Number);
  EXPECT_EQ(tiny.numberValue, 0.0);
  // The result is the smallest positive double, 2 to the power -1074.
  EXPECT_EQ(parsed("4.9e-324").numberValue, 4.9406564584124654e-324) << "a subnormal is kept";
  const JsonValue negativeZero = parsed("-0");
  EXPECT_EQ(negativeZero.numberValue, 0.0);
  // Negative zero compares equal to zero, so only the sign bit can show that the minus was kept.
  EXPECT_TRUE(std::signbit(negativeZero.numberValue));
  EXPECT_EQ(parsed("-12.5e1").numberValue, -125.0);
  EXPECT_EQ(parsed("1E2").numberValue, 100.0);
  EXPECT_EQ(parsed("0.1").numberValue, 0.1);
  // The largest finite double: the bound itself must not be taken for an overflow.
  EXPECT_EQ(parsed("1.7976931348623157e308").numberValue, 1.7976931348623157e308);
}

TEST(JsonParser, DecodesStringEscapesToBytes) {
  // A surrogate pair is joined into one code point: for d83d and de00 that is 0x10000 + 0x3D *
  // 0x400 + 0x200 = 0x1F600, written as the four bytes F0 9F 98 80. The NUL row gives its length,
  // or the expected string would be empty.
  const struct {
    std::string input;
    std::string bytes;
  } cases[] = {
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\u0000")", std::string("\0", 1)},
      // Bytes of 0x7F and above are copied as they are, valid UTF-8 or not.
      {"\"\x7F\xFF\xC0\x80\xED\xA0\x80\"", "\x7F\xFF\xC0\x80\xED\xA0\x80"},
  };
  for (const auto& c : cases) {
    const JsonValue value = parsed(c.input);
    EXPECT_EQ(value.kind, JsonValue::String) << c.input;
    EXPECT_EQ(value.stringValue, c.bytes) << c.input;
  }
}

TEST(JsonParser, ReadsLiteralsMembersAndElements) {
  const JsonValue doc = parsed(R"({"b":[true,false,null],"a":{"x":"y"},"":1})");
  ASSERT_EQ(doc.kind, JsonValue::Object);
  std::string names;
  // The order is that of the sorted names, not of the text, where b comes first. The angle
  // brackets make the empty name visible.
  for (const auto& [name, value] : doc.objectValue()) names += "<" + name + ">";
  EXPECT_EQ(names, "<><a><b>");
  const JsonValue* b = doc.member("b");
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->arrayValue().size(), 3u);
  EXPECT_EQ(b->arrayValue()[0].kind, JsonValue::Bool);
  EXPECT_TRUE(b->arrayValue()[0].boolValue);
  EXPECT_FALSE(b->arrayValue()[1].boolValue);
  EXPECT_EQ(b->arrayValue()[2].kind, JsonValue::Null);
  // member() gives null for a missing name, so each step of the chain is asserted before the next
  // one dereferences it.
  ASSERT_NE(doc.member("a"), nullptr);
  ASSERT_NE(doc.member("a")->member("x"), nullptr);
  EXPECT_EQ(doc.member("a")->member("x")->stringValue, "y");
  EXPECT_EQ(doc.member("missing"), nullptr);
  EXPECT_EQ(b->member("0"), nullptr) << "an array has no members";
}

TEST(JsonParser, OrdersNamesByUnsignedBytes) {
  // The first byte of the accented name is 0xC3. As an unsigned 195 it sorts after z (122); as a
  // signed char it would be -61 and sort before Z.
  const JsonValue doc = parsed("{\"\xC3\xA9\":1,\"z\":2,\"Z\":3}");
  std::string order;
  for (const auto& [name, value] : doc.objectValue()) order += name + ",";
  EXPECT_EQ(order, "Z,z,\xC3\xA9,");
}

TEST(JsonText, RefusesATextLongerThanItsBoundUnread) {
  JsonValue out = JsonValue::makeNumber(7);
  std::string error;
  // The text is exactly 10 bytes long, so the bound is inclusive; the next text has 11 and is
  // refused.
  EXPECT_TRUE(orvo::library::parseJsonText("[1,2,3,45]", out, error, 10));
  EXPECT_EQ(out.arrayValue().size(), 4u);

  // Reset to a number, so that an array left by the first call cannot hide a write by the refused
  // one.
  out = JsonValue::makeNumber(7);
  EXPECT_FALSE(orvo::library::parseJsonText("[1,2,3,456]", out, error, 10));
  EXPECT_EQ(error, "document exceeds its size bound");
  EXPECT_EQ(out.kind, JsonValue::Number);
  EXPECT_EQ(out.numberValue, 7);

  // Within its bound a text gets the parser's own message.
  EXPECT_FALSE(orvo::library::parseJsonText("[1,", out, error, 10));
  EXPECT_EQ(error, "unexpected end of document");
}

}  // namespace
