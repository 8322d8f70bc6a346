/*
 * Gives from_json code typed reads of one object member at a time, with no state between calls.
 * Each required read goes through member() for the presence and null checks; text, flag, integer,
 * list and textMap then test the JSON type before converting, while record() leaves that test to
 * the from_json of its type. optionalText() skips member(), since absence is a valid answer there,
 * and putOptional() is its writing counterpart.
 */
#pragma once

// Strict member reads for the workflow records: a required member must be present, not null and of
// its declared JSON type; an optional one may be absent or null. Failures throw nlohmann's
// out_of_range or type_error naming the key, which the shared decoder turns into a decoding failure.
// Include only from .cpp files: it needs the full JSON header.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::strictjson {

inline const nlohmann::json& member(const nlohmann::json& j, const char* key) {
    // Checked first because find() on a non-object just gives end(), which would then be told as a
    // missing key.
    if (!j.is_object())
        throw nlohmann::json::type_error::create(302, std::string("expected an object holding \"") + key + "\"",
                                                 &j);
    auto it = j.find(key);
    if (it == j.end())
        throw nlohmann::json::out_of_range::create(403, std::string("key '") + key + "' not found", &j);
    if (it->is_null())
        throw nlohmann::json::type_error::create(302, std::string("key '") + key + "' is null", &j);
    // The reference points into j, so it holds only as long as j lives and the member stays in
    // place.
    return *it;
}

inline std::string text(const nlohmann::json& j, const char* key) {
    const auto& value = member(j, key);
    if (!value.is_string())
        throw nlohmann::json::type_error::create(302, std::string("key '") + key + "' is not a string", &value);
    return value.get<std::string>();
}

inline bool flag(const nlohmann::json& j, const char* key) {
    const auto& value = member(j, key);
    if (!value.is_boolean())
        throw nlohmann::json::type_error::create(302, std::string("key '") + key + "' is not a boolean", &value);
    return value.get<bool>();
}

inline std::int64_t integer(const nlohmann::json& j, const char* key) {
    const auto& value = member(j, key);
    // Tests the stored number kind, not the value: 3 passes and 3.0 is refused. Without this,
    // nlohmann's get would cut 3.7 down to 3.
    if (!value.is_number_integer())
        throw nlohmann::json::type_error::create(302, std::string("key '") + key + "' is not an integer", &value);
    return value.get<std::int64_t>();
}

inline std::optional<std::string> optionalText(const nlohmann::json& j, const char* key) {
    // On a value that is not an object find() gives end(), so the member counts as absent; a
    // caller that must refuse such input reads a required member first.
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw nlohmann::json::type_error::create(302, std::string("key '") + key + "' is not a string", &*it);
    return it->get<std::string>();
}

template <class T> std::vector<T> list(const nlohmann::json& j, const char* key) {
    const auto& value = member(j, key);
    if (!value.is_array())
        throw nlohmann::json::type_error::create(302, std::string("key '") + key + "' is not an array", &value);
    std::vector<T> out;
    for (const auto& element : value) {
        // Strings are tested here so that the error names the key; other element types are left to
        // their own from_json. An empty array gives an empty vector.
        if constexpr (std::is_same_v<T, std::string>) {
            if (!element.is_string())
                throw nlohmann::json::type_error::create(302, std::string("key '") + key + "' holds a non-string",
                                                         &element);
        }
        out.push_back(element.get<T>());
    }
    return out;
}

inline std::map<std::string, std::string> textMap(const nlohmann::json& j, const char* key) {
    const auto& value = member(j, key);
    if (!value.is_object())
        throw nlohmann::json::type_error::create(302, std::string("key '") + key + "' is not an object", &value);
    std::map<std::string, std::string> out;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!it.value().is_string())
            throw nlohmann::json::type_error::create(302, std::string("key '") + key + "' holds a non-string",
                                                     &it.value());
        out.emplace(it.key(), it.value().get<std::string>());
    }
    return out;
}

template <class T> T record(const nlohmann::json& j, const char* key) { return member(j, key).get<T>(); }

inline void putOptional(nlohmann::json& j, const char* key, const std::optional<std::string>& value) {
    // An unset optional adds no key at all, rather than a null; an empty string is still a value
    // and is written.
    if (value)
        j[key] = *value;
}

} // namespace corvane::strictjson
