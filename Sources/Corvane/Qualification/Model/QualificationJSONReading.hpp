#pragma once

// The readers and writers behind the qualification records' to_json and from_json (for the area's
// own .cpp files). A required key must be present with a value of its JSON type; an optional one may
// be missing or null, both absent; keys a record does not list are ignored. Every failure names the
// path of its key.

#include "Corvane/Qualification/Model/QualificationJSON.hpp"
#include "Corvane/Qualification/Model/QualificationVocabulary.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace corvane::QualificationJSON {

using json = nlohmann::json;

[[noreturn]] void fail(QualificationDecodingError::Kind kind, std::string detail = {});
/// Runs `read` and prefixes the path of any failure with `component` ("key" or "[3]").
void within(const std::string& component, const std::function<void()>& read);

template <class T> struct IsVector : std::false_type {};
template <class T> struct IsVector<std::vector<T>> : std::true_type {};

/// One value of type T: texts, flags, signed 64-bit counts, instants (any JSON number), lists,
/// vocabulary texts and records (through their from_json).
template <class T> void readValue(const json& value, T& out) {
    using Kind = QualificationDecodingError::Kind;
    if constexpr (std::is_same_v<T, std::string>) {
        if (!value.is_string())
            fail(Kind::typeMismatch, "a string");
        out = value.get_ref<const std::string&>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!value.is_boolean())
            fail(Kind::typeMismatch, "a boolean");
        out = value.get<bool>();
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            fail(Kind::dataCorrupted, "a count beyond the signed 64-bit range");
        if (!value.is_number_integer())
            fail(Kind::typeMismatch, "an integer");
        out = value.get<std::int64_t>();
    } else if constexpr (std::is_same_v<T, double>) {
        if (!value.is_number())
            fail(Kind::typeMismatch, "a number");
        out = value.get<double>();
    } else if constexpr (IsVector<T>::value) {
        if (!value.is_array())
            fail(Kind::typeMismatch, "an array");
        out.clear();
        out.reserve(value.size());
        for (std::size_t index = 0; index < value.size(); ++index)
            within("[" + std::to_string(index) + "]", [&] { readValue(value[index], out.emplace_back()); });
    } else if constexpr (QualificationVocabulary<T>) {
        if (!value.is_string())
            fail(Kind::typeMismatch, "a string");
        const auto& text = value.get_ref<const std::string&>();
        auto parsed = fromRawValue<T>(text);
        if (!parsed)
            fail(Kind::dataCorrupted, "\"" + text + "\", which is not one of its texts");
        out = *parsed;
    } else {
        if (!value.is_object())
            fail(Kind::typeMismatch, "an object");
        from_json(value, out);
    }
}

/// A required key of `object` (which the caller has checked to be an object).
template <class T> T required(const json& object, const char* key) {
    T out{};
    within(key, [&] {
        auto found = object.find(key);
        if (found == object.end())
            fail(QualificationDecodingError::Kind::keyNotFound);
        if (found->is_null())
            fail(QualificationDecodingError::Kind::valueNotFound);
        readValue(*found, out);
    });
    return out;
}

/// An optional key: missing and null are both absent.
template <class T> std::optional<T> optional(const json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    std::optional<T> out;
    within(key, [&] { readValue(*found, out.emplace()); });
    return out;
}

/// Fails unless the value is an object (the records' from_json start with it).
void requireObject(const json& value);

/// Writes an optional field only when it is present.
template <class T> void putOptional(json& object, const char* key, const std::optional<T>& value) {
    if (value)
        object[key] = *value;
}

} // namespace corvane::QualificationJSON
