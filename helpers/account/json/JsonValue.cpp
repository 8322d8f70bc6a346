/*
 * Turns JSON text into a tree of JsonValue and writes such a tree back as one fixed text.
 * parseJsonText checks the size and passes on to parseJson, where parseValue descends recursively
 * and moves one Reader over the bytes; the first failure records its message and unwinds the
 * descent by returning false. In the other direction writeCanonicalJson walks the tree and appends
 * to a single string, with members in map order and no whitespace. Both directions share
 * textToDouble, so a finite number is written with digits that the parser reads back as an equal
 * double.
 */
#include "json/JsonValue.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace orvo::diagnostics {

namespace {

// The helper never calls setlocale, but the conversion must read a period whatever the locale says:
// one "C" locale object, made once, serves every conversion.
locale_t cLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// strtod_l rather than std::from_chars: from_chars reports an underflow as out of range, where an
// underflow to zero or to a subnormal number is an accepted number here.
bool textToDouble(const std::string& text, double& out) {
  // strtod_l stops at the first byte it cannot use, so the conversion counts only if it stopped at
  // the very end. An overflow comes back as infinity, which parseNumber refuses.
  char* end = nullptr;
  out = strtod_l(text.c_str(), &end, cLocale());
  return end == text.c_str() + text.size();
}

// The document itself has depth 0, so a value may sit inside up to 64 arrays and objects, and one
// inside 65 is refused.
constexpr int kMaxDepth = 64;

// A cursor over bytes it does not own: pos moves forward towards end, and both the bytes and the
// error string must outlive it.
struct Reader {
  const unsigned char* pos;
  const unsigned char* end;
  std::string& error;

  // Keeps the first message only, and returns false so that a parser can fail in one statement.
  bool fail(const char* message) {
    if (error.empty()) error = message;
    return false;
  }
  bool atEnd() const { return pos >= end; }
  void skipWhitespace() {
    while (pos < end && (*pos == ' ' || *pos == '\t' || *pos == '\n' || *pos == '\r')) ++pos;
  }
  // Whitespace is skipped even when the byte does not match, so a second consume, for ']' after
  // ',', tests the same byte.
  bool consume(unsigned char byte) {
    skipWhitespace();
    if (pos < end && *pos == byte) {
      ++pos;
      return true;
    }
    return false;
  }
};

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Splits a code point into groups of six bits, lowest group last: U+20AC takes the three-byte
// branch and gives E2 82 AC. Callers must not pass a surrogate, because that branch would encode
// it like an ordinary character.
void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp <= 0xFFFF) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Reads exactly four digits and shifts each in as four bits, so 00e9 gives 0xE9. The length is
// checked once up front, which lets the loop read without a bounds test.
bool parseHex4(Reader& r, std::uint32_t& unit) {
  if (r.end - r.pos < 4) return r.fail("truncated \\u escape");
  unit = 0;
  for (int i = 0; i < 4; ++i) {
    const unsigned char c = *r.pos++;
    std::uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return r.fail("invalid hex digit in \\u escape");
    }
    unit = (unit << 4) | digit;
  }
  return true;
}

// Decodes a quoted string into out, which may hold a partial text on failure. Bytes from 0x20
// upwards other than the quote and the backslash are copied unchanged, without a test that they
// form UTF-8; a raw control character is refused because JSON requires it to be escaped.
bool parseString(Reader& r, std::string& out) {
  r.skipWhitespace();
  if (r.atEnd() || *r.pos != '"') return r.fail("expected a string");
  ++r.pos;
  out.clear();
  while (true) {
    if (r.atEnd()) return r.fail("unterminated string");
    const unsigned char c = *r.pos++;
    if (c == '"') return true;
    if (c < 0x20) return r.fail("unescaped control character in string");
    if (c != '\\') {
      out.push_back(static_cast<char>(c));
      continue;
    }
    if (r.atEnd()) return r.fail("unterminated escape");
    const unsigned char e = *r.pos++;
    switch (e) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        std::uint32_t unit = 0;
        if (!parseHex4(r, unit)) return false;
        // A character above U+FFFF arrives as two escapes, which must follow each other directly.
        // For d83d and de00 the sum is 0x10000 + 0xF400 + 0x200 = 0x1F600, encoded as one
        // four-byte character; either half alone is an error.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          if (r.end - r.pos < 2 || r.pos[0] != '\\' || r.pos[1] != 'u') return r.fail("unpaired high surrogate");
          r.pos += 2;
          std::uint32_t low = 0;
          if (!parseHex4(r, low)) return false;
          if (low < 0xDC00 || low > 0xDFFF) return r.fail("invalid low surrogate");
          appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
          return r.fail("unpaired low surrogate");
        } else {
          appendUtf8(out, unit);
        }
        break;
      }
      default: return r.fail("unknown string escape");
    }
  }
}

// Walks the JSON number grammar by hand and converts only what passed, because strtod_l also takes
// forms JSON lacks, such as hexadecimal, inf and a leading plus. The caller must make sure a byte
// is there. A byte that starts no other value ends up here too, so a stray letter is reported as
// an expected number.
bool parseNumber(Reader& r, JsonValue& out) {
  const unsigned char* start = r.pos;
  if (*r.pos == '-') {
    ++r.pos;
    if (r.atEnd()) return r.fail("truncated number");
  }
  // A leading zero stands alone: for 012 the number ends after the 0, and the caller then refuses
  // the 1 that follows.
  if (*r.pos == '0') {
    ++r.pos;
  } else if (*r.pos >= '1' && *r.pos <= '9') {
    while (!r.atEnd() && isDigit(*r.pos)) ++r.pos;
  } else {
    return r.fail("expected a number");
  }
  if (!r.atEnd() && *r.pos == '.') {
    ++r.pos;
    if (r.atEnd() || !isDigit(*r.pos)) return r.fail("expected a digit after the decimal point");
    while (!r.atEnd() && isDigit(*r.pos)) ++r.pos;
  }
  if (!r.atEnd() && (*r.pos == 'e' || *r.pos == 'E')) {
    ++r.pos;
    if (!r.atEnd() && (*r.pos == '+' || *r.pos == '-')) ++r.pos;
    if (r.atEnd() || !isDigit(*r.pos)) return r.fail("expected a digit in the exponent");
    while (!r.atEnd() && isDigit(*r.pos)) ++r.pos;
  }
  const std::string text(reinterpret_cast<const char*>(start), static_cast<std::size_t>(r.pos - start));
  double value = 0;
  if (!textToDouble(text, value)) return r.fail("malformed number");
  // 1e400 overflows to infinity and is refused, while 1e-400 becomes 0 and is accepted.
  if (std::isinf(value)) return r.fail("number is not finite");
  out = JsonValue::makeNumber(value);
  return true;
}

bool parseLiteral(Reader& r, std::string_view word) {
  // The length test comes first so that the view stays inside the document. What follows the word
  // is left to the caller, which refuses the x in nullx.
  if (static_cast<std::size_t>(r.end - r.pos) < word.size() ||
      std::string_view(reinterpret_cast<const char*>(r.pos), word.size()) != word)
    return r.fail("expected a value");
  r.pos += word.size();
  return true;
}

bool parseValue(Reader& r, JsonValue& out, int depth) {
  // Bounds the recursion, so hostile nesting cannot exhaust the stack.
  if (depth > kMaxDepth) return r.fail("document nests too deeply");
  r.skipWhitespace();
  if (r.atEnd()) return r.fail("unexpected end of document");
  switch (*r.pos) {
    case '"': {
      std::string text;
      if (!parseString(r, text)) return false;
      out = JsonValue::makeString(std::move(text));
      return true;
    }
    case '[': {
      ++r.pos;
      JsonValue::List items;
      // The empty array is settled before the loop because the loop demands a value at the start
      // and after each comma; this is what refuses [1,].
      if (r.consume(']')) {
        out = JsonValue::makeArray(std::move(items));
        return true;
      }
      while (true) {
        JsonValue item;
        if (!parseValue(r, item, depth + 1)) return false;
        items.push_back(std::move(item));
        if (r.consume(',')) continue;
        if (r.consume(']')) break;
        return r.fail("expected ',' or ']' in array");
      }
      out = JsonValue::makeArray(std::move(items));
      return true;
    }
    case '{': {
      ++r.pos;
      JsonValue::Map members;
      if (r.consume('}')) {
        out = JsonValue::makeObject(std::move(members));
        return true;
      }
      while (true) {
        std::string name;
        if (!parseString(r, name)) return false;
        if (!r.consume(':')) return r.fail("expected ':' after an object key");
        JsonValue value;
        if (!parseValue(r, value, depth + 1)) return false;
        if (!members.emplace(std::move(name), std::move(value)).second) return r.fail("duplicate object key");
        if (r.consume(',')) continue;
        if (r.consume('}')) break;
        return r.fail("expected ',' or '}' in object");
      }
      out = JsonValue::makeObject(std::move(members));
      return true;
    }
    case 'n':
      if (!parseLiteral(r, "null")) return false;
      out = JsonValue{};
      return true;
    case 't':
      if (!parseLiteral(r, "true")) return false;
      out = JsonValue::makeBool(true);
      return true;
    case 'f':
      if (!parseLiteral(r, "false")) return false;
      out = JsonValue::makeBool(false);
      return true;
    default: return parseNumber(r, out);
  }
}

void writeJsonString(std::string& out, const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

}  // namespace

JsonValue JsonValue::makeBool(bool value) {
  JsonValue v;
  v.kind = Bool;
  v.boolValue = value;
  return v;
}

JsonValue JsonValue::makeNumber(double value) {
  JsonValue v;
  v.kind = Number;
  v.numberValue = value;
  return v;
}

JsonValue JsonValue::makeString(std::string value) {
  JsonValue v;
  v.kind = String;
  v.stringValue = std::move(value);
  return v;
}

JsonValue JsonValue::makeArray(List items) {
  JsonValue v;
  v.kind = Array;
  v.arrayItems = std::make_shared<const List>(std::move(items));
  return v;
}

JsonValue JsonValue::makeObject(Map members) {
  JsonValue v;
  v.kind = Object;
  v.objectMembers = std::make_shared<const Map>(std::move(members));
  return v;
}

const JsonValue::List& JsonValue::arrayValue() const {
  static const List empty;
  return arrayItems ? *arrayItems : empty;
}

const JsonValue::Map& JsonValue::objectValue() const {
  static const Map empty;
  return objectMembers ? *objectMembers : empty;
}

const JsonValue* JsonValue::member(std::string_view name) const {
  if (kind != Object || !objectMembers) return nullptr;
  const auto it = objectMembers->find(name);
  return it == objectMembers->end() ? nullptr : &it->second;
}

// Parses into a local document and moves it to out only after the remaining bytes prove to be
// whitespace, so no partial result escapes.
bool parseJson(const char* bytes, std::size_t length, JsonValue& out, std::string& error) {
  std::string message;
  const auto* begin = reinterpret_cast<const unsigned char*>(bytes);
  Reader r{begin, begin + length, message};
  JsonValue document;
  bool ok = parseValue(r, document, 0);
  if (ok) {
    r.skipWhitespace();
    if (!r.atEnd()) ok = r.fail("trailing content after the JSON document");
  }
  if (!ok) {
    error = message.empty() ? "malformed JSON" : message;
    return false;
  }
  out = std::move(document);
  return true;
}

// Writes the fewest significant digits that read back as the same double, except for whole numbers
// below 1e15, which are written out in full. JSON has no spelling for NaN or infinity, so these
// become null.
void writeShortestDouble(std::string& out, double value) {
  if (std::isnan(value) || std::isinf(value)) {
    out += "null";
    return;
  }
  char buffer[64];
  // In this range a long long holds the value exactly. Minus zero becomes 0 here, as the cast
  // drops its sign.
  if (std::fabs(value) < 1e15 && value == std::floor(value)) {
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
    out += buffer;
    return;
  }
  // Seventeen significant digits are enough to recover any double, so that precision needs no
  // trial. The loop looks for a shorter one: 0.1 is settled at precision 1.
  int precision = 17;
  for (int p = 1; p <= 16; ++p) {
    std::snprintf(buffer, sizeof buffer, "%.*g", p, value);
    double back = 0;
    if (textToDouble(buffer, back) && back == value) {
      precision = p;
      break;
    }
  }
  std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
  const std::string_view text(buffer);
  const auto e = text.find_first_of("eE");
  if (e == std::string_view::npos) {
    out += text;
    return;
  }
  // printf pads the exponent to at least two digits. Stripping the padding turns 1e-07 into 1e-7,
  // while 1e+15 stays as it is.
  std::string_view exponent = text.substr(e + 1);
  bool negative = false;
  if (!exponent.empty() && exponent.front() == '+') {
    exponent.remove_prefix(1);
  } else if (!exponent.empty() && exponent.front() == '-') {
    negative = true;
    exponent.remove_prefix(1);
  }
  while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
  out += text.substr(0, e);
  out += negative ? "e-" : "e+";
  out += exponent;
}

void writeCanonicalJson(std::string& out, const JsonValue& value) {
  switch (value.kind) {
    case JsonValue::Bool: out += value.boolValue ? "true" : "false"; return;
    case JsonValue::Number: writeShortestDouble(out, value.numberValue); return;
    case JsonValue::String: writeJsonString(out, value.stringValue); return;
    case JsonValue::Array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : value.arrayValue()) {
        if (!first) out.push_back(',');
        first = false;
        writeCanonicalJson(out, item);
      }
      out.push_back(']');
      return;
    }
    case JsonValue::Object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [name, member] : value.objectValue()) {
        if (!first) out.push_back(',');
        first = false;
        writeJsonString(out, name);
        out.push_back(':');
        writeCanonicalJson(out, member);
      }
      out.push_back('}');
      return;
    }
    // Null lands here, as would a number outside the enum, which the one-byte kind could hold.
    default: out += "null"; return;
  }
}

std::string canonicalJson(const JsonValue& value) {
  std::string out;
  writeCanonicalJson(out, value);
  return out;
}

}  // namespace orvo::diagnostics

namespace orvo::library {

bool parseJsonText(std::string_view text, JsonValue& out, std::string& error, std::size_t maxBytes) {
  if (text.size() > maxBytes) {
    error = "document exceeds its size bound";
    return false;
  }
  return orvo::diagnostics::parseJson(text.data(), text.size(), out, error);
}

std::string toJsonText(const JsonValue& value) { return orvo::diagnostics::canonicalJson(value); }

}  // namespace orvo::library
