#pragma once
// Text rules the interface lookups judge Logic Pro's texts by: trimming of white space and line
// breaks, Unicode case-insensitive comparison (full case folding, canonically equivalent forms
// equal), and the strict C-locale number conversion.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::TextRules {

// Leading and trailing Unicode white space and line breaks removed.
std::string trim(std::string_view text);
bool isBlank(std::string_view text);
// Full Unicode lower-casing (root locale).
std::string lowercased(std::string_view text);
// Case-folded, NFC-normalised form used for every case-insensitive comparison.
std::string folded(std::string_view text);
bool equalsIgnoringCase(std::string_view a, std::string_view b);
bool containsIgnoringCase(std::string_view text, std::string_view form);
bool hasPrefixIgnoringCase(std::string_view text, std::string_view form);
// Canonical equivalence (NFC), case-sensitive.
bool canonicallyEqual(std::string_view a, std::string_view b);
std::string nfc(std::string_view text);
bool contains(std::string_view text, std::string_view part);
bool endsWith(std::string_view text, std::string_view suffix);

// Whole-text C-locale conversion: not empty, no leading white space, consumed entirely. A
// non-finite result ("nan", "inf", an overflowing hex form...) counts as no number, so such a
// reading never reaches a cache or a JSON answer.
std::optional<double> strictDouble(std::string_view text);
// A double that is finite, else nothing.
std::optional<double> finite(double value);
// Truncation toward zero into a signed 64-bit integer; nothing when it does not fit.
std::optional<int64_t> truncatedInt64(double value);
// Base-10 integer with optional sign, digits only, within int64.
std::optional<int64_t> parseSignedDecimal(std::string_view text);

std::vector<std::string> split(std::string_view text, char separator);
// Unicode white space, for splitting at runs of it.
std::vector<std::string> splitAtWhitespace(std::string_view text);
// Words: maximal runs of letters and digits (Unicode).
std::vector<std::string> alphanumericWords(std::string_view text);

}  // namespace corvane::TextRules
