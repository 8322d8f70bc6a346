#pragma once

// The consent and deadline-override rules of logic_system "setup_arm_key" that the server checks
// before the call reaches the system tool.

#include "Corvane/Core/ToolResult.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <variant>

namespace corvane::SystemDispatcher {

/// Nothing when params["consent"] is the string "true"; otherwise the consent refusal.
std::optional<ToolResult> setupConsentRequiredResult(const nlohmann::json& params);

struct NoDeadlineOverride {};
struct InvalidDeadlineOverride {
    std::string trimmedText;
};
struct DeadlineOverride {
    double seconds = 0;
};
using SetupDeadlineOverride = std::variant<NoDeadlineOverride, InvalidDeadlineOverride, DeadlineOverride>;

/// Reads the text of CORVANE_SETUP_DEADLINE_MS: unset or blank gives none; a decimal integer of at
/// least 1 (within 64 bits) gives its value in seconds; anything else is invalid.
SetupDeadlineOverride parseSetupDeadlineOverride(const std::optional<std::string>& text);
ToolResult invalidSetupDeadlineResult(const std::string& trimmedText);

} // namespace corvane::SystemDispatcher
