/*
 * Turns UTF-8 text into comparable, trimmed or split forms and into numbers. The Unicode-aware
 * functions decode to ICU's UTF-16 string, work on whole code points and encode back, while
 * contains, endsWith, split and the number parsers work directly on bytes. Case-insensitive
 * comparison runs through folded, which itself starts from nfc, so a change to either shifts the
 * result of those comparisons. Conversions that can fail return an empty optional instead of a
 * substitute number.
 */
#include "Corvane/Accessibility/Lookup/TextRules.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

#include "Corvane/Core/TextLibraries.hpp"

namespace corvane::TextRules {
namespace {

icu::UnicodeString u(std::string_view text) {
    // Malformed UTF-8 decodes to U+FFFD, so a round trip through u and utf8 may not give back the
    // same bytes.
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// Shared by trim and splitAtWhitespace, which keeps both agreed on what counts as white space.
bool isTrimmable(UChar32 c) {
    return u_isUWhiteSpace(c) || c == 0x85 || c == 0x2028 || c == 0x2029 || (c >= 0x0A && c <= 0x0D);
}

const icu::Normalizer2* nfcInstance() { return TextLibraries::nfc(); }

locale_t cLocale() {
    // Created once on first use and kept for the life of the process, so callers must not free it.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

}  // namespace

std::string trim(std::string_view text) {
    icu::UnicodeString s = u(text);
    int32_t start = 0;
    int32_t end = s.length();
    while (start < end) {
        UChar32 c = s.char32At(start);
        if (!isTrimmable(c)) break;
        start += U16_LENGTH(c);
    }
    while (end > start) {
        // At a trailing surrogate, char32At returns the whole code point, so U16_LENGTH steps back
        // over both units of a pair.
        UChar32 c = s.char32At(end - 1);
        if (!isTrimmable(c)) break;
        end -= U16_LENGTH(c);
    }
    return utf8(s.tempSubStringBetween(start, end));
}

bool isBlank(std::string_view text) { return trim(text).empty(); }

std::string lowercased(std::string_view text) {
    icu::UnicodeString s = u(text);
    s.toLower(TextLibraries::rootLocale());
    return utf8(s);
}

// Without a normalizer, or if it reports failure, the text comes back decoded and re-encoded but
// not normalised.
std::string nfc(std::string_view text) {
    icu::UnicodeString s = u(text);
    if (const auto* n = nfcInstance()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString out = n->normalize(s, status);
        if (U_SUCCESS(status)) return utf8(out);
    }
    return utf8(s);
}

// Normalises again after folding because folding can decompose: U+01F0 folds to j plus U+030C,
// which NFC joins again. Full folding can also change the length, as "Straße" and "STRASSE" both
// become "strasse".
std::string folded(std::string_view text) {
    icu::UnicodeString s = u(nfc(text));
    s.foldCase(U_FOLD_CASE_DEFAULT);
    if (const auto* n = nfcInstance()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString out = n->normalize(s, status);
        if (U_SUCCESS(status)) return utf8(out);
    }
    return utf8(s);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) { return folded(a) == folded(b); }

// An empty form is found in every text.
bool containsIgnoringCase(std::string_view text, std::string_view form) {
    return folded(text).find(folded(form)) != std::string::npos;
}

bool hasPrefixIgnoringCase(std::string_view text, std::string_view form) {
    std::string t = folded(text);
    std::string f = folded(form);
    // Lengths are those of the folded strings, so "straße" does start with "STRASS". When t is
    // shorter, compare uses what there is and reports a difference.
    return t.compare(0, f.size(), f) == 0 && t.size() >= f.size();
}

bool canonicallyEqual(std::string_view a, std::string_view b) { return a == b || nfc(a) == nfc(b); }

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool endsWith(std::string_view text, std::string_view suffix) {
    // The size test must come first: otherwise the unsigned subtraction would wrap and substr
    // would throw.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::optional<double> finite(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<double> strictDouble(std::string_view text) {
    if (text.empty()) return std::nullopt;
    unsigned char first = static_cast<unsigned char>(text.front());
    // strtod_l skips leading white space by itself, so it has to be refused here.
    if (first == ' ' || (first >= '\t' && first <= '\r')) return std::nullopt;
    // strtod_l needs a terminating NUL, which a string_view does not promise.
    std::string copy(text);
    if (copy.find('\0') != std::string::npos) return std::nullopt;
    char* end = nullptr;
    double v = strtod_l(copy.c_str(), &end, cLocale());
    // For "12px" parsing stops after two of four characters, so the text is refused; "1,5"
    // likewise stops at the comma.
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return finite(v);
}

std::optional<int64_t> truncatedInt64(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    double t = std::trunc(value);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (t >= 9223372036854775808.0 || t < -9223372036854775808.0) return std::nullopt;
    // Converting an out-of-range double is undefined behaviour, so the range test has to precede
    // this cast. -2.7 gives -2.
    return static_cast<int64_t>(t);
}

std::optional<int64_t> parseSignedDecimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    size_t i = 0;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i >= text.size()) return std::nullopt;
    uint64_t magnitude = 0;
    // The negative side reaches one further, since int64 runs from -2^63 to 2^63 - 1.
    const uint64_t limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t d = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, so magnitude never passes limit. With magnitude
        // 922337203685477580 and digit 8, the bound is 922337203685477579 for a positive number,
        // which is refused, and 922337203685477580 for a negative one, which is accepted.
        if (magnitude > (limit - d) / 10) return std::nullopt;
        magnitude = magnitude * 10 + d;
    }
    // 2^63 does not fit int64 before negation, so the minimum is returned directly.
    if (negative) return magnitude == 9223372036854775808ULL ? std::numeric_limits<int64_t>::min()
                                                                : -static_cast<int64_t>(magnitude);
    return static_cast<int64_t>(magnitude);
}

// Keeps empty parts: "a,,b" gives "a", "" and "b", and empty text gives one empty part.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t pos = text.find(separator, start);
        if (pos == std::string_view::npos) {
            parts.emplace_back(text.substr(start));
            break;
        }
        parts.emplace_back(text.substr(start, pos - start));
        start = pos + 1;
    }
    return parts;
}

namespace {
// Collects maximal runs of code points that keep accepts; unlike split, it yields no empty
// entries.
template <class Pred>
std::vector<std::string> runsOf(std::string_view text, Pred keep) {
    std::vector<std::string> out;
    icu::UnicodeString s = u(text);
    icu::UnicodeString current;
    for (int32_t i = 0; i < s.length();) {
        UChar32 c = s.char32At(i);
        if (keep(c)) {
            current.append(c);
        } else if (!current.isEmpty()) {
            out.push_back(utf8(current));
            current.remove();
        }
        i += U16_LENGTH(c);
    }
    // A run reaching the end of the text has no rejected character after it to close it.
    if (!current.isEmpty()) out.push_back(utf8(current));
    return out;
}
}  // namespace

std::vector<std::string> splitAtWhitespace(std::string_view text) {
    return runsOf(text, [](UChar32 c) { return !isTrimmable(c); });
}

std::vector<std::string> alphanumericWords(std::string_view text) {
    // The alphabetic property also admits characters that are neither letters nor decimal digits
    // by category, such as the Roman numeral U+2167. "Track-12 Bass" gives "Track", "12" and
    // "Bass".
    return runsOf(text, [](UChar32 c) { return u_isalnum(c) != 0 || u_hasBinaryProperty(c, UCHAR_ALPHABETIC); });
}

}  // namespace corvane::TextRules
