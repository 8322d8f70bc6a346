/*
 * Reads an input label by trying three meanings in turn: a bus, no input, then one or two physical
 * input numbers after a localised input word. The first reading that succeeds decides, and a label
 * that fits none gives nothing. The physical reading converts the text to ICU strings, so that
 * trimming and case folding follow Unicode, and then parses plain digits. A second function
 * carries a bus input over to the output side.
 */
#include "Corvane/Accessibility/Mixer/Routing/InputAssignmentLabels.hpp"

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OutputAssignment.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

using icu::UnicodeString;

// The length is passed explicitly because a string_view need not end in a null character.
UnicodeString inputLabelU16(std::string_view text) {
    return UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

bool inputLabelIsSpace(UChar32 c) { return u_isUWhiteSpace(c) || c == 0x0A || c == 0x0D || c == 0x85; }

UnicodeString inputLabelTrimmed(const UnicodeString& s) {
    int32_t b = 0, e = s.length();
    while (b < e && inputLabelIsSpace(s.char32At(b))) b = s.moveIndex32(b, 1);
    while (e > b) {
        // Steps back a whole code point, so a surrogate pair at the end is not split. Text made up
        // of spaces ends with e equal to b and gives an empty string.
        int32_t p = s.moveIndex32(e, -1);
        if (!inputLabelIsSpace(s.char32At(p))) break;
        e = p;
    }
    return UnicodeString(s, b, e - b);
}

// Only ASCII digits, at most `maxDigits`, no sign: its value, else nothing.
std::optional<std::int64_t> inputLabelDigits(const UnicodeString& s, int maxDigits) {
    // The length limit also keeps the sum from overflowing: six digits reach 999999 at most.
    if (s.isEmpty() || s.length() > maxDigits) return std::nullopt;
    std::int64_t value = 0;
    for (int32_t i = 0; i < s.length(); ++i) {
        UChar c = s.charAt(i);
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    return value;
}

} // namespace

std::optional<InputAssignment> parseBusNumberFromLabel(std::string_view label) {
    // 1. A bus from 1 to 256.
    if (auto bus = OutputAssignment::busNumberFromSlotText(label, "\u2190"); bus && *bus >= 1 && *bus <= 256)
        return InputAssignment::bus(*bus);
    // 2. No input, in any interface language.
    if (AXLocalePolicy::noInputMenuItem().matches(std::string(label), AXLocalePolicy::MatchMode::exact))
        return InputAssignment::noInput();
    // 3. "Input 1" or "Input 1-2" with any form of the input label; the first form that reads wins.
    const UnicodeString text = inputLabelTrimmed(inputLabelU16(label));
    for (const auto& form8 : AXLocalePolicy::inputPopupLabel().allLabels()) {
        UnicodeString form = inputLabelU16(form8);
        // An empty form would be a prefix of any text, and a bare "3" would then read as an input.
        if (form.isEmpty() || text.length() < form.length()) continue;
        if (UnicodeString(text, 0, form.length()).caseCompare(form, U_FOLD_CASE_DEFAULT) != 0) continue;
        UnicodeString rest(text, form.length());
        int32_t i = 0;
        while (i < rest.length() && inputLabelIsSpace(rest.char32At(i))) i = rest.moveIndex32(i, 1);
        rest = UnicodeString(rest, i);
        std::vector<UnicodeString> pieces;
        int32_t start = 0;
        for (;;) {
            int32_t dash = rest.indexOf(u'-', start);
            // For "Input 1-2" the rest is "1-2" and the pieces are "1" and "2". The pieces are not
            // trimmed, so "1 - 2" is refused.
            pieces.emplace_back(rest, start, (dash < 0 ? rest.length() : dash) - start);
            if (dash < 0) break;
            start = dash + 1;
        }
        if (pieces.size() > 2) continue;
        std::vector<std::int64_t> numbers;
        for (const auto& piece : pieces)
            if (auto n = inputLabelDigits(piece, 6); n && *n >= 1) numbers.push_back(*n);
        // A piece that is empty, zero or not a number adds nothing to the list. Without this
        // comparison "1-x" would pass as the single input 1.
        if (numbers.size() != pieces.size()) continue;
        if (numbers.size() == 1) return InputAssignment::physical(numbers);
        // "2-1" and "3-3" fail here, and the loop goes on to the next form.
        if (numbers[0] < numbers[1]) return InputAssignment::physical(numbers);
    }
    return std::nullopt;
}

std::optional<std::int64_t> inputAssignmentAsOutputBus(const InputAssignment& assignment) {
    if (auto* bus = std::get_if<InputAssignment::Bus>(&assignment.value())) return bus->number;
    return std::nullopt;
}

} // namespace corvane
