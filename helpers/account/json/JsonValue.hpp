#pragma once

// The one JSON value of the account helper, its strict parser and its canonical writer. Canonical text
// is what the helper prints and stores, so two equal values always give equal bytes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvo::diagnostics {

struct JsonValue {
  enum Kind : std::uint8_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

  using List = std::vector<JsonValue>;
  // std::string's ordering compares as unsigned char, which is the byte-wise order the writer needs;
  // the transparent comparator lets `member` look names up by view.
  using Map = std::map<std::string, JsonValue, std::less<>>;

  std::uint8_t kind = Null;
  bool boolValue = false;
  double numberValue = 0;
  std::string stringValue;
  // Never changed once the value is made: copies share them, and shared_ptr counts atomically, so
  // a value may be read from several threads at once.
  std::shared_ptr<const List> arrayItems;
  std::shared_ptr<const Map> objectMembers;

  JsonValue() = default;
  JsonValue(const JsonValue&) = default;
  JsonValue(JsonValue&&) noexcept = default;
  // A value assigned from one it holds (`v = v.arrayValue().front()`) would free its source half-way
  // through a member-wise copy: the source is taken whole first, then swapped in.
  JsonValue& operator=(const JsonValue& other) {
    JsonValue copy(other);
    return takeFrom(copy);
  }
  JsonValue& operator=(JsonValue&& other) noexcept {
    JsonValue taken(std::move(other));
    return takeFrom(taken);
  }

  static JsonValue makeBool(bool value);
  static JsonValue makeNumber(double value);
  static JsonValue makeString(std::string value);
  static JsonValue makeArray(List items);
  static JsonValue makeObject(Map members);

  // A value without storage reads as empty, through one static instance shared by every caller.
  const List& arrayValue() const;
  const Map& objectValue() const;
  // None for a non-object or a missing name.
  const JsonValue* member(std::string_view name) const;

 private:
  JsonValue& takeFrom(JsonValue& taken) noexcept {
    kind = taken.kind;
    boolValue = taken.boolValue;
    numberValue = taken.numberValue;
    stringValue.swap(taken.stringValue);
    arrayItems.swap(taken.arrayItems);
    objectMembers.swap(taken.objectMembers);
    return *this;
  }
};

// True on success, with `out` holding the document; on failure `error` holds the first problem's
// message and `out` is unchanged.
bool parseJson(const char* bytes, std::size_t length, JsonValue& out, std::string& error);

void writeCanonicalJson(std::string& out, const JsonValue& value);
std::string canonicalJson(const JsonValue& value);
void writeShortestDouble(std::string& out, double value);

}  // namespace orvo::diagnostics

namespace orvo::library {

using orvo::diagnostics::JsonValue;

// Every caller parses through this bound: a text longer than `maxBytes` is refused unread.
bool parseJsonText(std::string_view text, JsonValue& out, std::string& error, std::size_t maxBytes);
std::string toJsonText(const JsonValue& value);

}  // namespace orvo::library
