/*
 * Wraps ICU's UTF-8 macros and character properties for code that works on whole code points.
 * Trimming decodes the text, drops matching code points at both ends and encodes the rest again,
 * with the predicate deciding what counts as blank.
 */
#include "Corvane/Channels/UnicodeText.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace corvane::unicode {

std::vector<char32_t> decode(std::string_view text) {
    std::vector<char32_t> out;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t i = 0, n = static_cast<int32_t>(text.size());
    while (i < n) {
        UChar32 c;
        // The macro advances i past the sequence it read and sets c negative when that was
        // ill-formed, so the loop moves on even over bad bytes.
        U8_NEXT(s, i, n, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

bool isValidUTF8(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t i = 0, n = static_cast<int32_t>(text.size());
    while (i < n) {
        UChar32 c;
        U8_NEXT(s, i, n, c);
        if (c < 0) return false;
    }
    return true;
}

std::string encode(char32_t cp) {
    char buf[4];
    int32_t i = 0;
    UBool error = false;
    // A value UTF-8 cannot hold, such as a surrogate or one above U+10FFFF, sets error and is
    // replaced by the bytes of U+FFFD.
    U8_APPEND(reinterpret_cast<uint8_t*>(buf), i, 4, static_cast<UChar32>(cp), error);
    if (error) return "\xEF\xBF\xBD";
    return std::string(buf, static_cast<size_t>(i));
}

std::string encode(const std::vector<char32_t>& cps) {
    std::string out;
    for (char32_t c : cps) out += encode(c);
    return out;
}

bool isWhitespaceOrNewline(char32_t cp) { return u_isUWhiteSpace(static_cast<UChar32>(cp)); }

bool isInlineWhitespace(char32_t cp) {
    // The space separators include the no-break space U+00A0, so it is trimmed as well.
    return cp == U'\t' || u_charType(static_cast<UChar32>(cp)) == U_SPACE_SEPARATOR;
}

bool isControlOrFormat(char32_t cp) {
    auto type = u_charType(static_cast<UChar32>(cp));
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

bool isLineBreak(char32_t cp) {
    return cp == 0x0A || cp == 0x0B || cp == 0x0C || cp == 0x0D || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

namespace {
// The result is re-encoded from code points, so invalid bytes inside the text come back as U+FFFD
// even when nothing is trimmed.
template <class Pred> std::string trimWith(std::string_view text, Pred pred) {
    auto cps = decode(text);
    size_t b = 0, e = cps.size();
    while (b < e && pred(cps[b])) ++b;
    while (e > b && pred(cps[e - 1])) --e;
    return encode(std::vector<char32_t>(cps.begin() + static_cast<long>(b), cps.begin() + static_cast<long>(e)));
}
} // namespace

std::string trimWhitespaceAndNewlines(std::string_view text) { return trimWith(text, isWhitespaceOrNewline); }
std::string trimInlineWhitespace(std::string_view text) { return trimWith(text, isInlineWhitespace); }

} // namespace corvane::unicode
