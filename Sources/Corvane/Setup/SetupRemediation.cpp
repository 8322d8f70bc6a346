/*
 * Converts remediations to and from JSON through a single table of type names, so both directions
 * use the same spelling. Decoding is strict: an unknown name, a missing key or a value of the
 * wrong JSON type throws an nlohmann exception.
 */
#include "Corvane/Setup/SetupRemediation.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace corvane {

namespace {
// A new type needs its own row and a larger array size; without a row, rawValue writes it as
// "none".
constexpr std::array<std::pair<SetupRemediationType, std::string_view>, 5> remediationTypeNames{{
    {SetupRemediationType::command, "command"},
    {SetupRemediationType::docs, "docs"},
    {SetupRemediationType::systemSettings, "system_settings"},
    {SetupRemediationType::manual, "manual"},
    {SetupRemediationType::none, "none"},
}};
} // namespace

std::string_view rawValue(SetupRemediationType type) {
    for (const auto& [candidate, name] : remediationTypeNames)
        if (candidate == type) return name;
    return "none";
}

std::optional<SetupRemediationType> setupRemediationTypeFromRaw(std::string_view raw) {
    for (const auto& [type, name] : remediationTypeNames)
        if (name == raw) return type;
    return std::nullopt;
}

void to_json(nlohmann::json& json, const SetupRemediationType& type) { json = std::string(rawValue(type)); }

// Names must match exactly: "system_settings" decodes, while "systemSettings" throws.
void from_json(const nlohmann::json& json, SetupRemediationType& type) {
    auto decoded = setupRemediationTypeFromRaw(json.get<std::string>());
    if (!decoded) throw nlohmann::json::other_error::create(501, "unknown remediation type", &json);
    type = *decoded;
}

void to_json(nlohmann::json& json, const SetupRemediation& remediation) {
    json = nlohmann::json{{"type", remediation.type}, {"value", remediation.value}};
}

void from_json(const nlohmann::json& json, SetupRemediation& remediation) {
    remediation.type = json.at("type").get<SetupRemediationType>();
    remediation.value = json.at("value").get<std::string>();
}

} // namespace corvane
