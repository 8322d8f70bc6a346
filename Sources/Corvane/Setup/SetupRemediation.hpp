#pragma once
// What to do about a doctor check or a lifecycle step: a command to run, a documentation anchor, a
// System Settings location, a manual action, or nothing.

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

enum class SetupRemediationType { command, docs, systemSettings, manual, none };

std::string_view rawValue(SetupRemediationType type);
std::optional<SetupRemediationType> setupRemediationTypeFromRaw(std::string_view raw);

struct SetupRemediation {
    SetupRemediationType type = SetupRemediationType::none;
    std::string value;
    friend bool operator==(const SetupRemediation&, const SetupRemediation&) = default;
};

void to_json(nlohmann::json& json, const SetupRemediationType& type);
void from_json(const nlohmann::json& json, SetupRemediationType& type);
void to_json(nlohmann::json& json, const SetupRemediation& remediation);
void from_json(const nlohmann::json& json, SetupRemediation& remediation);

} // namespace corvane
