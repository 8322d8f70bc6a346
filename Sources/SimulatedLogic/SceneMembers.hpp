#pragma once
// Small readers of scene members shared by the modules that read their own member of a scene file:
// unknown members are refused by name, a member of the wrong type names itself. Private to this
// directory.

#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <string>

namespace corvane::simlogic::scene {

inline std::optional<std::string> onlyMembers(const nlohmann::ordered_json& o, const std::string& where,
                                              const std::set<std::string>& known) {
    if (!o.is_object()) return where + ": must be an object";
    for (const auto& [k, v] : o.items())
        if (!known.contains(k)) return where + "." + k + ": unknown member \"" + k + "\"";
    return std::nullopt;
}

template <class T>
std::optional<std::string> readAs(const nlohmann::ordered_json& o, const std::string& where, const char* key, T& out) {
    if (!o.contains(key)) return std::nullopt;
    try {
        out = o[key].get<T>();
    } catch (const nlohmann::json::exception&) {
        return where + "." + key + ": wrong type";
    }
    return std::nullopt;
}

} // namespace corvane::simlogic::scene
