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
/// The refusal of an invalid override; the text is echoed as `environmentValueExcerpt` gives it.
ToolResult invalidSetupDeadlineResult(const std::string& trimmedText);

/// An environment value as a hint may quote it: whole up to 64 bytes, else its first 64 bytes (never
/// cutting a UTF-8 sequence) followed by "…", so that a runaway value cannot swell the answer.
std::string environmentValueExcerpt(const std::string& value);

} // namespace corvane::SystemDispatcher
