/*
 * Reads typed members out of a JsonValue and builds arrays from lists. The typed readers look a
 * name up through JsonValue::member and test its kind without converting, so the text "1" is not a
 * number, and a null member reads as none although field returns it.
 */
#include "json/JsonFields.hpp"

#include <cmath>

namespace orvo::library {

const JsonValue* field(const JsonValue& value, std::string_view name) { return value.member(name); }

std::optional<std::string> stringField(const JsonValue& value, std::string_view name) {
  const JsonValue* m = value.member(name);
  if (!m || m->kind != JsonValue::String) return std::nullopt;
  return m->stringValue;
}

std::optional<double> numberField(const JsonValue& value, std::string_view name) {
  const JsonValue* m = value.member(name);
  if (!m || m->kind != JsonValue::Number || !std::isfinite(m->numberValue)) return std::nullopt;
  return m->numberValue;
}

std::optional<bool> boolField(const JsonValue& value, std::string_view name) {
  const JsonValue* m = value.member(name);
  if (!m || m->kind != JsonValue::Bool) return std::nullopt;
  return m->boolValue;
}

// Builds on numberField and refuses what a cast would change: 3 passes, while -1 and 1.5 give
// none. The range is tested first because casting a double outside the target range is undefined.
std::optional<std::uint64_t> countField(const JsonValue& value, std::string_view name) {
  const auto number = numberField(value, name);
  if (!number || *number < 0 || *number > 9007199254740991.0 || *number != std::floor(*number)) return std::nullopt;
  return static_cast<std::uint64_t>(*number);
}

// The pointer leads into storage the array shares with its copies and must not outlive the last of
// them.
const JsonValue::List* arrayField(const JsonValue& value, std::string_view name) {
  const JsonValue* m = value.member(name);
  if (!m || m->kind != JsonValue::Array) return nullptr;
  return &m->arrayValue();
}

bool isObject(const JsonValue* value) { return value && value->kind == JsonValue::Object; }
bool isObject(const JsonValue& value) { return isObject(&value); }

JsonValue jarr(JsonValue::List items) { return JsonValue::makeArray(std::move(items)); }

JsonValue jstrings(const std::vector<std::string>& texts) {
  JsonValue::List items;
  items.reserve(texts.size());
  for (const auto& text : texts) items.push_back(JsonValue::makeString(text));
  return JsonValue::makeArray(std::move(items));
}

}  // namespace orvo::library
