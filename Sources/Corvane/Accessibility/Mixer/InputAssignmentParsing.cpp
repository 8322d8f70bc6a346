/*
 * Reads slot label text into a bus number or an input assignment, working in UTF-16 through ICU
 * and taking label words from AXLocalePolicy. A label is tried as a bus, then as no input, then as
 * a physical input, and the first reading that succeeds wins. Bus text is cut at a marker and
 * handed to one strict classifier, which accepts digits only after a known word. Nothing here
 * keeps state, and text that fits no form gives an empty result instead of a guess.
 */
#include "Corvane/Accessibility/Mixer/InputAssignmentParsing.hpp"

#include "Corvane/Accessibility/AXLocalePolicy.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

using icu::UnicodeString;

UnicodeString u16(std::string_view text) {
    return UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

bool isSpace(UChar32 c) { return u_isUWhiteSpace(c) || c == 0x0A || c == 0x0D || c == 0x85; }

// Steps by whole code points from both ends, so a surrogate pair is never split. Text made up only
// of whitespace comes back empty.
UnicodeString trimmed(const UnicodeString& s) {
    int32_t b = 0, e = s.length();
    while (b < e && isSpace(s.char32At(b))) b = s.moveIndex32(b, 1);
    while (e > b) {
        int32_t p = s.moveIndex32(e, -1);
        if (!isSpace(s.char32At(p))) break;
        e = p;
    }
    return UnicodeString(s, b, e - b);
}

// Only ASCII digits, at most `maxDigits`, no sign: its value, else nothing.
std::optional<std::int64_t> readDigits(const UnicodeString& s, int maxDigits) {
    // Length is checked before any arithmetic, so the caller's limit is what prevents overflow.
    // Leading zeros count towards it but are accepted: "007" gives 7.
    if (s.isEmpty() || s.length() > maxDigits) return std::nullopt;
    std::int64_t value = 0;
    for (int32_t i = 0; i < s.length(); ++i) {
        UChar c = s.charAt(i);
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// The slot classifier's bus reading: not a no-output or stereo-output label, and one of the bus
// words, optional whitespace, then nothing but decimal digits whose value is at least 1.
std::optional<std::int64_t> classifyAsBus(const UnicodeString& text) {
    UnicodeString t = trimmed(text);
    const std::string t8 = utf8(t);
    if (AXLocalePolicy::noOutputLabel().matches(t8, AXLocalePolicy::MatchMode::exact) ||
        AXLocalePolicy::stereoOutputLabel().matches(t8, AXLocalePolicy::MatchMode::exact))
        return std::nullopt;
    for (const auto& word : AXLocalePolicy::outputSlotBusPrefix().allLabels()) {
        UnicodeString form = u16(word);
        // An empty form would match any text and let bare digits pass as a bus.
        if (form.isEmpty() || t.length() < form.length()) continue;
        // A word that matches but is not followed by a valid number does not end the search, so a
        // longer word sharing the same start still gets its turn.
        if (UnicodeString(t, 0, form.length()).caseCompare(form, U_FOLD_CASE_DEFAULT) != 0) continue;
        UnicodeString rest(t, form.length());
        int32_t i = 0;
        while (i < rest.length() && isSpace(rest.char32At(i))) i = rest.moveIndex32(i, 1);
        rest = UnicodeString(rest, i);
        // 18 digits keep the value inside 64 bits; longer numbers are no bus reading.
        if (auto n = readDigits(rest, 18); n && *n >= 1) return n;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::int64_t> busNumberFromSlotText(std::string_view text, char32_t marker) {
    const UnicodeString whole = u16(text);
    int32_t cut = whole.indexOf(static_cast<UChar32>(marker));
    // Without the marker the whole text is read; otherwise only what stands before its first
    // occurrence.
    UnicodeString part = cut < 0 ? whole : UnicodeString(whole, 0, cut);
    // A left-arrow label with parentheses names the bus twice, and both names must give the same
    // number. If "Bus" is a known word, "Bus 3 (Bus 3) ←" gives 3, while "Bus 3 (Bus 4) ←" gives
    // nothing.
    if (marker == U'\u2190' && (part.indexOf(u'(') >= 0 || part.indexOf(u')') >= 0)) {
        // The arrow checks look at the whole text, since the part before the cut can no longer
        // show a second arrow.
        if (whole.indexOf(static_cast<UChar32>(U'\u2192')) >= 0) return std::nullopt;
        int arrows = 0;
        for (int32_t i = whole.indexOf(static_cast<UChar32>(U'\u2190')); i >= 0; i = whole.indexOf(static_cast<UChar32>(U'\u2190'), i + 1))
            ++arrows;
        if (arrows > 1) return std::nullopt;
        int open = 0, close = 0;
        for (int32_t i = 0; i < part.length(); ++i) {
            open += part.charAt(i) == u'(';
            close += part.charAt(i) == u')';
        }
        if (open != 1 || close != 1) return std::nullopt;
        int32_t paren = part.indexOf(u'(');
        UnicodeString before(part, 0, paren);
        UnicodeString remainder = trimmed(UnicodeString(part, paren + 1));
        // The closing parenthesis must come last, so trailing text, or a closing one placed before
        // the opening one, is refused.
        if (remainder.isEmpty() || remainder.charAt(remainder.length() - 1) != u')') return std::nullopt;
        UnicodeString inside(remainder, 0, remainder.length() - 1);
        auto a = classifyAsBus(before), b = classifyAsBus(inside);
        if (a && b && *a == *b) return a;
        return std::nullopt;
    }
    return classifyAsBus(part);
}

std::optional<InputAssignment> parseInputAssignmentFromLabel(std::string_view label) {
    // 1. A bus from 1 to 256.
    if (auto bus = busNumberFromSlotText(label, U'\u2190'); bus && *bus >= 1 && *bus <= 256)
        return InputAssignment::bus(*bus);
    // 2. No input, in any interface language.
    if (AXLocalePolicy::noInputMenuItem().matches(std::string(label), AXLocalePolicy::MatchMode::exact))
        return InputAssignment::noInput();
    // 3. "Input 1" or "Input 1-2" with any form of the input label; the first form that reads wins.
    const UnicodeString text = trimmed(u16(label));
    for (const auto& form8 : AXLocalePolicy::inputPopupLabel().allLabels()) {
        UnicodeString form = u16(form8);
        if (form.isEmpty() || text.length() < form.length()) continue;
        if (UnicodeString(text, 0, form.length()).caseCompare(form, U_FOLD_CASE_DEFAULT) != 0) continue;
        // This step reads the uncut label, so anything after the number, an arrow included, makes
        // the form fail.
        UnicodeString rest(text, form.length());
        int32_t i = 0;
        while (i < rest.length() && isSpace(rest.char32At(i))) i = rest.moveIndex32(i, 1);
        rest = UnicodeString(rest, i);
        std::vector<UnicodeString> pieces;
        int32_t start = 0;
        for (;;) {
            int32_t dash = rest.indexOf(u'-', start);
            // A trailing dash yields an empty piece, which readDigits refuses; "1-" is therefore
            // not taken as input 1.
            pieces.emplace_back(rest, start, (dash < 0 ? rest.length() : dash) - start);
            if (dash < 0) break;
            start = dash + 1;
        }
        if (pieces.size() > 2) continue;
        std::vector<std::int64_t> numbers;
        for (const auto& piece : pieces)
            if (auto n = readDigits(piece, 6); n && *n >= 1) numbers.push_back(*n);
        // One bad piece rejects the form, so "1-x" cannot shrink to a single input.
        if (numbers.size() != pieces.size()) continue;
        if (numbers.size() == 1) return InputAssignment::physical(numbers);
        // A pair must ascend: "1-2" gives 1 and 2, but "2-1" and "2-2" move on to the next form.
        if (numbers[0] < numbers[1]) return InputAssignment::physical(numbers);
    }
    return std::nullopt;
}

// Only the bus alternative carries over, with its number unchanged and no range check here; other
// assignments give nothing.
std::optional<std::int64_t> inputAssignmentAsOutputBus(const InputAssignment& assignment) {
    if (auto* bus = std::get_if<InputAssignment::Bus>(&assignment.value())) return bus->number;
    return std::nullopt;
}

} // namespace corvane
