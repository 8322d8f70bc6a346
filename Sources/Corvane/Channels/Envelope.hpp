#pragma once

// The channels' one door to the result envelope: every envelope a channel or the router writes or reads
// goes through here, so the channels depend on the envelope's encoders and readers in one place.

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace corvane::envelope {

// State C: "success" false, "state" "C", "error", "hint" when given, then the extra members (an object).
std::string failure(std::string_view code, std::optional<std::string> hint, const nlohmann::json& extras);
// State B with a reason code.
std::string unverified(std::string_view reason, const nlohmann::json& extras);
// State A.
std::string verified(const nlohmann::json& extras);

std::optional<std::string> failureErrorCode(std::string_view text);
bool isFallbackUnsafeFailure(std::string_view text);
bool isTerminalFailureCode(std::string_view code);
bool isHonestContractResult(std::string_view text);
// Adds the members to a non-failure JSON object; anything else comes back unchanged.
std::string mergeFields(std::string_view text, const nlohmann::json& extras);

// Compact JSON with members sorted, in the program's one dialect; none when it cannot be written.
std::optional<std::string> writeSorted(const nlohmann::json& value);

} // namespace corvane::envelope
