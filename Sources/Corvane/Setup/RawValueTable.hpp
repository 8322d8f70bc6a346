#pragma once
// The doctor's enumerations are written as fixed raw texts: one table per enumeration, read both ways.

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::SetupDoctor::raw {

template <class Enum, std::size_t N> using Table = std::array<std::pair<Enum, std::string_view>, N>;

template <class Enum, std::size_t N> std::string_view nameOf(const Table<Enum, N>& table, Enum value) {
    for (const auto& [candidate, name] : table)
        if (candidate == value) return name;
    return {};
}

template <class Enum, std::size_t N> std::optional<Enum> valueNamed(const Table<Enum, N>& table, std::string_view text) {
    for (const auto& [value, name] : table)
        if (name == text) return value;
    return std::nullopt;
}

template <class Enum, std::size_t N> std::vector<Enum> valuesOf(const Table<Enum, N>& table) {
    std::vector<Enum> values;
    for (const auto& entry : table) values.push_back(entry.first);
    return values;
}

// A JSON text that must be one of the table's raw values.
template <class Enum, std::size_t N> void decode(const Table<Enum, N>& table, const nlohmann::json& json, Enum& out) {
    auto decoded = valueNamed(table, json.get<std::string>());
    if (!decoded) throw nlohmann::json::other_error::create(501, "unknown raw value " + json.dump(), &json);
    out = *decoded;
}

} // namespace corvane::SetupDoctor::raw
