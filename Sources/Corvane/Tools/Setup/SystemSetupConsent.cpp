/*
 * Decides on consent and on the deadline override for the arm-key setup, working only on the
 * values passed in and reading no environment itself. A refusal carries a stage and write keys
 * that show nothing was changed, and an echoed environment value is shortened before it enters the
 * message.
 */
#include "Corvane/Tools/Setup/SystemSetupConsent.hpp"

#include <nlohmann/json.hpp>

#include <cctype>
#include <charconv>

namespace corvane::SystemDispatcher {

using json = nlohmann::json;

std::optional<ToolResult> setupConsentRequiredResult(const json& params) {
    if (params.is_object()) {
        auto consent = params.find("consent");
        if (consent != params.end() && consent->is_string() && consent->get<std::string>() == "true")
            return std::nullopt;
    }
    return makeFailureToolResult(
        HonestContract::FailureError::consentRequired,
        "One-time setup changes Logic's Key Commands configuration so tracks can arm coordinate-free. The server "
        "drives the Key Commands window on your behalf (no mouse). Re-run with consent:\"true\" to proceed.",
        json{{"stage", "consent"},
             {"write_source", "none"},
             {"write_attempted", false},
             {"configuration_write_attempted", false}});
}

SetupDeadlineOverride parseSetupDeadlineOverride(const std::optional<std::string>& text) {
    if (!text)
        return NoDeadlineOverride{};
    // isspace is undefined for a negative char, hence the cast.
    auto isBlank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    std::string_view trimmed(*text);
    while (!trimmed.empty() && isBlank(trimmed.front()))
        trimmed.remove_prefix(1);
    while (!trimmed.empty() && isBlank(trimmed.back()))
        trimmed.remove_suffix(1);
    if (trimmed.empty())
        return NoDeadlineOverride{};
    std::string_view digits = trimmed;
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1); // from_chars takes a minus sign itself, not a plus
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text has to be consumed: "12ms" stops at the m, "+" leaves no digits, "+-5" parses
    // to -5 and an overflow sets ec, so all four are invalid. "+1500" passes and gives 1.5 s.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value < 1)
        return InvalidDeadlineOverride{std::string(trimmed)};
    return DeadlineOverride{static_cast<double>(value) / 1000.0};
}

std::string environmentValueExcerpt(const std::string& value) {
    constexpr std::size_t limit = 64;
    if (value.size() <= limit) return value;
    // Byte 64 exists, as the value is longer than the limit. If a three-byte character starts at
    // byte 63, byte 64 is a continuation byte, so end moves back to 63 and 63 bytes are kept.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) --end; // a continuation byte
    return value.substr(0, end) + "\u2026";
}

ToolResult invalidSetupDeadlineResult(const std::string& trimmedText) {
    return makeFailureToolResult(
        HonestContract::FailureError::armKeyConfigInvalid,
        "CORVANE_SETUP_DEADLINE_MS must be a positive integer number of milliseconds; \"" +
            environmentValueExcerpt(trimmedText) +
            "\" is not valid. Unset it to use the default deadline, or set a value like 8000. No Key Commands change "
            "was attempted.",
        json{{"stage", "setup_deadline_config_invalid"},
             {"write_source", "none"},
             {"write_attempted", false},
             {"configuration_write_attempted", false}});
}

} // namespace corvane::SystemDispatcher
