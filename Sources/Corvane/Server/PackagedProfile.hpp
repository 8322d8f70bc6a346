#pragma once

// The packaged curated profile: the fixed set of (tool, command) pairs the shipped server offers, and
// the consent rule for the two listed reads that could move Logic Pro's interface.

#include "Corvane/Core/CorvaneVersion.hpp"
#include "Corvane/Core/ToolResult.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace corvane {

inline constexpr std::string_view packagedProfileIdentifier = "orvo-logic-curated-v1";
inline constexpr std::string_view corvaneServerName = "corvane";
inline constexpr std::string_view corvaneServerVersion = corvaneReleaseVersion;

/// The 26 members, "tool.command", sorted.
const std::set<std::string>& packagedAllowedOperations();
/// The tool names before the full stop of the members.
const std::set<std::string>& packagedToolNames();

/// Nothing when the call may proceed, or the refusal to answer. `params` may be null (absent).
std::optional<ToolResult> checkPackagedNavigationConsent(std::string_view tool, std::string_view command,
                                                         const nlohmann::json* params);

/// The one-line package identity document (no newline); nothing when it cannot be encoded.
std::optional<std::string> packageIdentityDocument();

} // namespace corvane
