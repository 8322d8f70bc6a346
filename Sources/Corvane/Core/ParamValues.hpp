#pragma once

// Readers of single request parameter values that every layer above shares: the tool dispatchers,
// and the target resolution below them, read an explicit index the same way.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace corvane {

/// An integer, an integral finite number in range, or trimmed base-10 text.
std::optional<std::int64_t> intFromParamValue(const nlohmann::json& value);
/// Trims White_Space characters (Unicode) at both ends of UTF-8 text.
std::string trimWhitespaceAndNewlines(std::string_view text);

} // namespace corvane
