#pragma once

// Typed member readers: a member of the wrong type reads exactly like a missing one, so no message
// of the wrong shape can make a reader throw.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/JsonValue.hpp"

namespace orvo::library {

// The member itself, valid while the object lives; none for a missing member or a non-object.
const JsonValue* field(const JsonValue& value, std::string_view name);
std::optional<std::string> stringField(const JsonValue& value, std::string_view name);
// Present only for a finite number.
std::optional<double> numberField(const JsonValue& value, std::string_view name);
std::optional<bool> boolField(const JsonValue& value, std::string_view name);
// A whole number from 0 to 2^53 - 1, the range a double holds exactly.
std::optional<std::uint64_t> countField(const JsonValue& value, std::string_view name);
const JsonValue::List* arrayField(const JsonValue& value, std::string_view name);
bool isObject(const JsonValue* value);
bool isObject(const JsonValue& value);

JsonValue jarr(JsonValue::List items);
JsonValue jstrings(const std::vector<std::string>& texts);

}  // namespace orvo::library
