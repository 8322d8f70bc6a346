#pragma once

// Small readers the oracle rules share.

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Qualification/Oracles/OperationOracle.hpp"

#include <cmath>
#include <initializer_list>
#include <string_view>

namespace corvane::OracleText {

inline bool isTrimmedSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

/// White space and line breaks removed at both ends.
inline std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isTrimmedSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isTrimmedSpace(text.back())) text.remove_suffix(1);
    return text;
}

/// The body is UTF-8 and, trimmed, exactly one of `texts`.
inline bool trimmedBodyIsOneOf(std::string_view body, std::initializer_list<std::string_view> texts) {
    if (!isValidUTF8(body)) return false;
    auto text = trimmed(body);
    for (auto candidate : texts)
        if (text == candidate) return true;
    return false;
}

/// A body whose top level is a JSON object, or nothing.
inline std::optional<nlohmann::json> objectBody(std::string_view body) {
    auto document = parseOracleBody(body);
    if (!document || !document->is_object()) return std::nullopt;
    return document;
}

/// The member `key` of an object, or null when it is missing (a JSON null member is present).
inline const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

inline bool isText(const nlohmann::json* value, std::string_view expected) {
    return value && value->is_string() && value->get_ref<const std::string&>() == expected;
}
inline bool isFlag(const nlohmann::json* value, bool expected) {
    return value && value->is_boolean() && value->get<bool>() == expected;
}
inline std::optional<double> number(const nlohmann::json* value) {
    return value ? OperationOracle::numberValue(*value) : std::nullopt;
}
inline bool isStringArray(const nlohmann::json* value) {
    if (!value || !value->is_array()) return false;
    for (const auto& element : *value)
        if (!element.is_string()) return false;
    return true;
}

inline bool nonEmptyText(const nlohmann::json* value) {
    return value && value->is_string() && !value->get_ref<const std::string&>().empty();
}
inline bool isNull(const nlohmann::json* value) { return value && value->is_null(); }
inline bool absentOrNull(const nlohmann::json* value) { return !value || value->is_null(); }
inline const std::string* text(const nlohmann::json* value) {
    return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}
inline bool finite(const nlohmann::json* value) {
    auto n = number(value);
    return n && std::isfinite(*n);
}
/// A number with low <= n <= high (NaN fails).
inline bool numberIn(const nlohmann::json* value, double low, double high) {
    auto n = number(value);
    return n && *n >= low && *n <= high;
}

} // namespace corvane::OracleText
