/*
 * Turns one JSON value into a signed 64-bit integer without rounding or wrapping, and answers
 * empty for what is not exactly such a number. Text first passes the trimmer, which walks inward
 * from both ends, one decoded UTF-8 scalar at a time, until it meets something other than white
 * space. Malformed bytes still count as at least one byte, so both walks end.
 */
#include "Corvane/Core/ParamValues.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

namespace corvane {

namespace {

using nlohmann::json;

// The White_Space property of Unicode.
bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes one UTF-8 scalar at `pos`; answers it and its length (1 for a stray byte).
std::pair<char32_t, std::size_t> scalarAt(std::string_view text, std::size_t pos) {
    auto byte = static_cast<unsigned char>(text[pos]);
    std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 1;
    if (pos + length > text.size()) return {0xFFFD, 1};
    // The mask keeps the payload bits of the lead byte. For C2 A0 the length is 2, C2 & 1F gives
    // 02, and shifting by 6 and adding 20 gives A0, the no-break space.
    char32_t value = length == 1 ? byte : byte & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
    return {value, length};
}

// The last scalar that ends at `end`.
std::pair<char32_t, std::size_t> scalarBefore(std::string_view text, std::size_t end) {
    // Needs end above 0, which the caller's loop condition ensures.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    auto [value, length] = scalarAt(text, start);
    // A letter followed by a lone continuation byte ends up here; the replacement character is not
    // white space, so trimming stops.
    if (start + length != end) return {0xFFFD, 1};
    return {value, length};
}

} // namespace

std::string trimWhitespaceAndNewlines(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end) {
        auto [value, length] = scalarAt(text, begin);
        if (!isWhiteSpace(value)) break;
        begin += length;
    }
    while (end > begin) {
        auto [value, length] = scalarBefore(text, end);
        if (!isWhiteSpace(value)) break;
        end -= length;
    }
    return std::string(text.substr(begin, end - begin));
}

std::optional<std::int64_t> intFromParamValue(const json& value) {
    switch (value.type()) {
    case json::value_t::number_integer: return value.get<std::int64_t>();
    case json::value_t::number_unsigned: {
        auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    case json::value_t::number_float: {
        double number = value.get<double>();
        if (!std::isfinite(number) || std::trunc(number) != number) return std::nullopt;
        // The upper bound is exclusive because 2^63 is a double but does not fit, while -2^63
        // does. The test must precede the cast, which is undefined out of range.
        if (number < -9223372036854775808.0 || number >= 9223372036854775808.0) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    case json::value_t::string: {
        auto text = trimWhitespaceAndNewlines(value.get_ref<const std::string&>());
        if (text.empty()) return std::nullopt;
        std::string_view digits = text;
        bool negative = false;
        if (digits.front() == '+' || digits.front() == '-') {
            negative = digits.front() == '-';
            digits.remove_prefix(1);
        }
        if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        std::int64_t result = 0;
        // from_chars accepts a minus but no plus, so "+7" is rebuilt as "7" and "-7" keeps its
        // sign.
        std::string signedText = (negative ? "-" : "") + std::string(digits);
        auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), result);
        // Digits beyond the range, such as 9223372036854775808, fail here.
        if (error != std::errc() || end != signedText.data() + signedText.size()) return std::nullopt;
        return result;
    }
    default: return std::nullopt;
    }
}

} // namespace corvane
