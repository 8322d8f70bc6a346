#pragma once

// Small Unicode helpers over UTF-8 text shared by the channels (private to this area).

#include <string>
#include <string_view>
#include <vector>

namespace corvane::unicode {

// Code points of UTF-8 text; an invalid sequence becomes U+FFFD.
std::vector<char32_t> decode(std::string_view text);
bool isValidUTF8(std::string_view text);
std::string encode(char32_t cp);
std::string encode(const std::vector<char32_t>& cps);

bool isWhitespaceOrNewline(char32_t cp); // the White_Space property
bool isInlineWhitespace(char32_t cp);    // tab and the space separators (no line breaks)
bool isControlOrFormat(char32_t cp);     // general categories Cc and Cf
// Every character at which a script is split into lines: LF, VT, FF, CR, NEL, U+2028, U+2029.
bool isLineBreak(char32_t cp);

std::string trimWhitespaceAndNewlines(std::string_view text);
std::string trimInlineWhitespace(std::string_view text);

} // namespace corvane::unicode
