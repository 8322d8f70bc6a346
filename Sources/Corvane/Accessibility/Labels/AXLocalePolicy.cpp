/*
 * Works in ICU UTF-16 strings and hands UTF-8 back. Text from the interface is trimmed or has its
 * whitespace levelled, then compared with the forms LabelSet::allLabels() yields, mostly through
 * foldKey, which ignores case and canonical differences. The anchored searches compare such keys
 * but return positions in the unfolded text, and matchesTemplate uses those positions to cut out
 * what a placeholder stands for. On top of this sit two element searches, the regular expressions
 * for region descriptions, and fixed tables that are built on first use and not changed
 * afterwards.
 */
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Core/TextLibraries.hpp"

namespace corvane {

namespace {

using icu::UnicodeString;

// The length is passed explicitly, so the view need not end in a null; ICU counts in int32_t,
// hence the cast. Malformed UTF-8 turns into U+FFFD rather than failing.
UnicodeString u16(std::string_view text) {
    return UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string u8(const UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The whitespace-and-newline set of trimming: space separators, tab, U+000A..U+000D, U+0085.
bool isTrimSpace(UChar32 c) {
    return u_charType(c) == U_SPACE_SEPARATOR || c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85;
}

// Wider than isTrimSpace by the line and paragraph separators U+2028 and U+2029: they split words
// here but survive trimU.
bool isWhiteSpace(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

// Moves by whole code points, so a surrogate pair is not cut in half. The second loop stops at
// start, which makes an all-blank text come out empty instead of giving a negative length.
UnicodeString trimU(const UnicodeString& s) {
    int32_t start = 0;
    int32_t end = s.length();
    while (start < end) {
        UChar32 c = s.char32At(start);
        if (!isTrimSpace(c)) break;
        start += U16_LENGTH(c);
    }
    while (end > start) {
        int32_t prev = s.moveIndex32(end, -1);
        UChar32 c = s.char32At(prev);
        if (!isTrimSpace(c)) break;
        end = prev;
    }
    return UnicodeString(s, start, end - start);
}

const icu::Normalizer2& nfd() { return *TextLibraries::nfd(); }

// The composed form is the key where case must still count, as in allLabels, or where it has
// already been levelled by collapse.
const icu::Normalizer2& nfc() { return *TextLibraries::nfc(); }

// Case-folded canonical decomposition: two texts that are equal ignoring case and
// canonical equivalence have the same key.
UnicodeString foldKey(const UnicodeString& s) {
    UErrorCode status = U_ZERO_ERROR;
    UnicodeString folded = s;
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    UnicodeString out = nfd().normalize(folded, status);
    // Folding can produce sequences that need decomposing again.
    out.foldCase(U_FOLD_CASE_DEFAULT);
    // An ICU call handed a failed status does nothing, so the status is cleared before the second
    // pass.
    status = U_ZERO_ERROR;
    return nfd().normalize(out, status);
}

bool equalFold(const UnicodeString& a, const UnicodeString& b) { return foldKey(a) == foldKey(b); }

// Length (UTF-16 units) of the shortest head of text that equals prefix ignoring case,
// or -1. Searching over code-point boundaries keeps positions in the original text.
int32_t anchoredPrefixEnd(const UnicodeString& text, const UnicodeString& prefix) {
    UnicodeString key = foldKey(prefix);
    UnicodeString textKey = foldKey(text);
    // A quick refusal, not yet a match. With a precomposed é, "café" passes this test for the
    // prefix "cafe", since its decomposed key begins that way, but no head ending on a code point
    // has that key, so the result is -1.
    if (!textKey.startsWith(key)) return -1;
    int32_t end = 0;
    while (true) {
        // Heads are folded one by one because folding changes lengths: for "Straße" and the prefix
        // "STRASS" the head "Straß" matches and 5 is returned, though the prefix has six units.
        if (foldKey(UnicodeString(text, 0, end)) == key) return end;
        if (end >= text.length()) break;
        end = text.moveIndex32(end, 1);
    }
    return -1;
}

// Start (UTF-16 units) of the shortest tail of text that equals suffix ignoring case, or -1.
int32_t anchoredSuffixStart(const UnicodeString& text, const UnicodeString& suffix) {
    UnicodeString key = foldKey(suffix);
    UnicodeString textKey = foldKey(text);
    if (!textKey.endsWith(key)) return -1;
    // Starts from the empty tail and grows it leftwards: in "Take 2" the suffix "2" is found at 5.
    // An empty suffix gives the text's length at once.
    int32_t start = text.length();
    while (true) {
        if (foldKey(UnicodeString(text, start)) == key) return start;
        if (start == 0) break;
        start = text.moveIndex32(start, -1);
    }
    return -1;
}

// Keeps empty parts, so n separators give n + 1 parts and callers can count placeholders by the
// size. "Undo %@" becomes "Undo " and an empty string.
std::vector<UnicodeString> splitOn(const UnicodeString& s, const UnicodeString& sep) {
    std::vector<UnicodeString> parts;
    int32_t from = 0;
    while (true) {
        int32_t at = s.indexOf(sep, from);
        if (at < 0) {
            parts.emplace_back(s, from);
            break;
        }
        parts.emplace_back(s, from, at - from);
        from = at + sep.length();
    }
    return parts;
}

// Runs of whitespace leave no empty pieces, and a blank text gives an empty vector.
std::vector<UnicodeString> splitWhitespace(const UnicodeString& s) {
    std::vector<UnicodeString> pieces;
    UnicodeString cur;
    for (int32_t i = 0; i < s.length();) {
        UChar32 c = s.char32At(i);
        if (isWhiteSpace(c)) {
            if (!cur.isEmpty()) pieces.push_back(cur);
            cur.remove();
        } else {
            cur.append(c);
        }
        i += U16_LENGTH(c);
    }
    if (!cur.isEmpty()) pieces.push_back(cur);
    return pieces;
}

// Lower-cases as well as collapsing: "  Track\n Name " becomes "track name". The locale is passed
// explicitly so that the user's default locale cannot change the result, as Turkish would for the
// letter I.
UnicodeString collapse(const UnicodeString& s) {
    UnicodeString lower = trimU(s);
    lower.toLower(TextLibraries::rootLocale());
    UnicodeString out;
    for (const auto& piece : splitWhitespace(lower)) {
        if (!out.isEmpty()) out.append(UChar(0x20));
        out.append(piece);
    }
    return out;
}

} // namespace

AXLocalePolicy::LabelSet AXLocalePolicy::make(std::string canonical, std::vector<std::string> variants,
                                              std::string rationale, std::optional<std::string> derivedFrom,
                                              std::vector<std::string> alsoDerivedFrom) {
    // Fills the aggregate by position, so this order and the field order in LabelSet have to
    // change together.
    return LabelSet{std::move(canonical), std::move(variants), std::move(rationale), std::move(derivedFrom),
                    std::move(alsoDerivedFrom)};
}

std::string AXLocalePolicy::trimmed(std::string_view text) { return u8(trimU(u16(text))); }

bool AXLocalePolicy::equalIgnoringCase(std::string_view a, std::string_view b) { return equalFold(u16(a), u16(b)); }

std::string AXLocalePolicy::lowercased(std::string_view text) {
    UnicodeString s = u16(text);
    s.toLower(TextLibraries::rootLocale());
    return u8(s);
}

std::string AXLocalePolicy::collapsedWhitespace(std::string_view text) { return u8(collapse(u16(text))); }

// Duplicates are judged on the composed form with case kept, so "Cell" and "cell" both stay, while
// " Undo " and "Undo" yield one entry. The list is built anew on each call, so a loop should fetch
// it once.
std::vector<std::string> AXLocalePolicy::LabelSet::allLabels() const {
    std::vector<std::string> out;
    std::vector<UnicodeString> seen;
    auto add = [&](const std::string& form) {
        UnicodeString t = trimU(u16(form));
        if (t.isEmpty()) return;
        UErrorCode status = U_ZERO_ERROR;
        UnicodeString key = nfc().normalize(t, status);
        for (const auto& s : seen)
            if (s == key) return;
        seen.push_back(key);
        out.push_back(u8(t));
    };
    add(canonical);
    for (const auto& v : variants) add(v);
    return out;
}

bool AXLocalePolicy::LabelSet::matches(const std::optional<std::string>& text, MatchMode mode) const {
    if (!text) return false;
    UnicodeString raw = u16(*text);
    // Strict concerns the text's outer whitespace only: " Cell" fails here and passes under exact.
    // Case is still ignored, and the labels themselves are still trimmed.
    if (mode == MatchMode::exactStrict) {
        if (raw.isEmpty()) return false;
        for (const auto& form : allLabels())
            if (equalFold(raw, u16(form))) return true;
        return false;
    }
    UnicodeString t = trimU(raw);
    if (t.isEmpty()) return false;
    // Folded once, ahead of the loop, for the contains case; the other modes fold inside their
    // helpers.
    UnicodeString tKey = foldKey(t);
    for (const auto& form : allLabels()) {
        UnicodeString f = u16(form);
        switch (mode) {
        case MatchMode::exact:
            if (equalFold(t, f)) return true;
            break;
        case MatchMode::prefix:
            if (anchoredPrefixEnd(t, f) >= 0) return true;
            break;
        case MatchMode::contains:
            if (tKey.indexOf(foldKey(f)) >= 0) return true;
            break;
        case MatchMode::template_:
            if (matchesTemplate(u8(t), form)) return true;
            break;
        // Already answered above; the case is listed so that the switch names each mode.
        case MatchMode::exactStrict:
            break;
        }
    }
    return false;
}

// Compares lower-cased composed text, not fold keys, so it is narrower on some letters than
// matches: "STRASSE" and "straße" are equal there but not here.
bool AXLocalePolicy::LabelSet::matchesCollapsingWhitespace(const std::optional<std::string>& text) const {
    if (!text) return false;
    UnicodeString norm = collapse(u16(*text));
    if (norm.isEmpty()) return false;
    UErrorCode status = U_ZERO_ERROR;
    UnicodeString normKey = nfc().normalize(norm, status);
    for (const auto& form : allLabels()) {
        status = U_ZERO_ERROR;
        if (nfc().normalize(collapse(u16(form)), status) == normKey) return true;
    }
    return false;
}

// For "Undo %@" and "Undo Typing" the prefix ends at 5, the empty suffix starts at 11, and
// "Typing" between them makes the match. "Undo" alone fails, because the prefix includes the
// space.
bool AXLocalePolicy::matchesTemplate(std::string_view textView, std::string_view templateForm) {
    UnicodeString text = u16(textView);
    auto parts = splitOn(u16(templateForm), UnicodeString(u"%@"));
    if (parts.size() != 2) return false;
    const UnicodeString& prefix = parts[0];
    const UnicodeString& suffix = parts[1];
    int32_t prefixEnd = 0;
    if (!prefix.isEmpty()) {
        prefixEnd = anchoredPrefixEnd(text, prefix);
        if (prefixEnd < 0) return false;
    }
    int32_t suffixStart = text.length();
    if (!suffix.isEmpty()) {
        suffixStart = anchoredSuffixStart(text, suffix);
        if (suffixStart < 0) return false;
    }
    // Prefix and suffix may each match yet share characters: "ab%@ba" against "aba" gives
    // prefixEnd 2 and suffixStart 1. Without this test the cut below would get a negative length.
    if (suffixStart < prefixEnd) return false;
    return !trimU(UnicodeString(text, prefixEnd, suffixStart - prefixEnd)).isEmpty();
}

bool AXLocalePolicy::matchesProgressDialogTitle(std::string_view title) {
    UnicodeString in = u16(title);
    UnicodeString out;
    for (int32_t i = 0; i < in.length();) {
        UChar32 c = in.char32At(i);
        // Replaces one for one, so a no-break space between words equals a plain one, but two
        // spaces in a row still differ from one.
        out.append(isWhiteSpace(c) ? UChar32(0x20) : c);
        i += U16_LENGTH(c);
    }
    return progressDialogProductTitle().matches(u8(out), MatchMode::exact);
}

std::string AXLocalePolicy::whitespaceTolerantPattern(std::string_view text) {
    std::string out;
    bool first = true;
    for (const auto& piece : splitWhitespace(u16(text))) {
        if (!first) out += "\\s+";
        first = false;
        std::string p = u8(piece);
        // The unsigned type matters: std::isalnum is undefined for the negative values a plain
        // char may hold in UTF-8 bytes.
        for (unsigned char c : p) {
            // Every ASCII character that is not a letter or digit is escaped so it
            // matches literally in ICU's dialect; other bytes pass through.
            if (c < 0x80 && !std::isalnum(c)) out += '\\';
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::vector<std::string> AXLocalePolicy::regionBarsPatterns() {
    // After the label text this allows one word without digits before the number: following "at",
    // both " 5" and " bar 5" capture 5.
    static const std::string number = "\\s*(?:[^\\d\\s]+\\s+)?(\\d+)";
    std::vector<std::string> patterns;
    for (const auto& form : regionDescriptionTemplate().allLabels()) {
        auto parts = splitOn(u16(form), UnicodeString(u"%@"));
        // Only forms with exactly two placeholders give a pattern. Text after the second
        // placeholder, parts[2], is left out, so the pattern ends at the second number.
        if (parts.size() != 3) continue;
        patterns.push_back("(?i)" + whitespaceTolerantPattern(u8(parts[0])) + number + ".*?" +
                           whitespaceTolerantPattern(u8(parts[1])) + number);
    }
    return patterns;
}

std::optional<AXElement> AXLocalePolicy::findChildTitled(const AXElement& element, const LabelSet& labels,
                                                         const AXHelpers::Runtime& runtime) {
    auto forms = labels.allLabels();
    // The same rule as MatchMode::exact, but over forms fetched once instead of rebuilt for each
    // text.
    auto hit = [&](const std::optional<std::string>& text) {
        if (!text) return false;
        UnicodeString t = trimU(u16(*text));
        if (t.isEmpty()) return false;
        for (const auto& f : forms)
            if (equalFold(t, u16(f))) return true;
        return false;
    };
    for (const auto& child : runtime.children(element)) {
        // Both attributes of one child are tried before the next child, so an earlier child's
        // description wins over a later child's title.
        if (hit(AXHelpers::readStringAttribute(child, "AXTitle", runtime))) return child;
        if (hit(AXHelpers::readStringAttribute(child, "AXDescription", runtime))) return child;
    }
    return std::nullopt;
}

AXLocalePolicy::DescendantMatch AXLocalePolicy::findDescendantByLabel(const AXElement& root, const std::string& role,
                                                                      const LabelSet& labels, MatchMode mode,
                                                                      int maxDepth, const AXHelpers::Runtime& runtime) {
    std::vector<AXElement> candidates;
    AXHelpers::collectDescendantsByRole(root, role, maxDepth, runtime, false, std::nullopt, {}, {}, candidates);
    DescendantMatch result;
    for (const auto& c : candidates) {
        // The description is read only if the title did not match, and a candidate matching on
        // both is counted once.
        if (labels.matches(AXHelpers::readStringAttribute(c, "AXTitle", runtime), mode) ||
            labels.matches(AXHelpers::readStringAttribute(c, "AXDescription", runtime), mode))
            result.matches.push_back(c);
    }
    result.count = static_cast<int>(result.matches.size());
    if (result.count == 1) result.element = result.matches.front();
    return result;
}

const AXLocalePolicy::MenuPath& AXLocalePolicy::sortTracksByMenuPath() {
    static const MenuPath p{trackMenuTitle(), sortTracksByMenuItem(), MatchMode::exact};
    return p;
}
const AXLocalePolicy::MenuPath& AXLocalePolicy::mixerActionMenuPath() {
    static const MenuPath p{viewMenuTitle(), mixerActionDiscoveryLabel(), MatchMode::exact};
    return p;
}
const AXLocalePolicy::MenuPath& AXLocalePolicy::allPluginWindowsMenuPath() {
    static const MenuPath p{windowMenuTitle(), allPluginWindowsMenuItem(), MatchMode::exact};
    return p;
}
const AXLocalePolicy::MenuPath& AXLocalePolicy::stepInputKeyboardMenuPath() {
    // The item's title may carry text around the label here, so contains is used where the paths
    // above ask for equality.
    static const MenuPath p{windowMenuTitle(), stepInputKeyboardMenuItem(), MatchMode::contains};
    return p;
}
const AXLocalePolicy::MenuPath& AXLocalePolicy::editUndoMenuPath() {
    // The undo item is matched as a template, so some action name has to fill the placeholder; a
    // bare undo title is no match.
    static const MenuPath p{editMenuTitle(), undoMenuItemTemplate(), MatchMode::template_};
    return p;
}

const std::vector<AXLocalePolicy::LabelSet>& AXLocalePolicy::pluginFormatMenuItems() {
    static const std::vector<LabelSet> items{pluginFormatStereoMenuItem(), pluginFormatMonoMenuItem(),
                                             pluginFormatMonoToStereoMenuItem(), pluginFormatDualMonoMenuItem()};
    return items;
}

const std::map<TrackSortCriterion, std::string>& AXLocalePolicy::trackSortCriterionEnglishNames() {
    // One entry for each enumerator; a new criterion needs its own entry or a lookup will miss it.
    static const std::map<TrackSortCriterion, std::string> names{
        {TrackSortCriterion::midiChannel, "MIDI Channel"},       {TrackSortCriterion::audioChannel, "Audio Channel"},
        {TrackSortCriterion::outputChannel, "Output Channel"},   {TrackSortCriterion::instrumentName, "Instrument Name"},
        {TrackSortCriterion::trackName, "Track Name"},           {TrackSortCriterion::used, "Used, Unused"},
        {TrackSortCriterion::creationDate, "Creation Date"}};
    return names;
}

const std::vector<std::string>& AXLocalePolicy::genericCellDescriptions() {
    static const std::vector<std::string> cells{"셀",    "Cell",  "セル",  "Cellule", "Zelle",  "Celda",
                                                "Cella", "单元格", "儲存格", "Ячейка",  "Célula", "Cel"};
    return cells;
}

bool AXLocalePolicy::isGenericCellDescription(std::string_view description) {
    // A bytewise comparison, unlike label matching: "cell" or "Cell " is not recognised.
    for (const auto& c : genericCellDescriptions())
        if (c == description) return true;
    return false;
}

const std::map<std::string, AXLocalePolicy::LabelSet>& AXLocalePolicy::quantizeValueLabels() {
    // Keys sort as strings, so iteration runs "1/1", "1/16", "1/16T", "1/2" and not by note
    // length. Triplets exist for 1/4, 1/8 and 1/16 only.
    static const std::map<std::string, LabelSet> labels{
        {"1/1", quantizeWholeNote()},          {"1/2", quantizeHalfNote()},
        {"1/4", quantizeQuarterNote()},        {"1/8", quantizeEighthNote()},
        {"1/16", quantizeSixteenthNote()},     {"1/32", quantizeThirtySecondNote()},
        {"1/64", quantizeSixtyFourthNote()},   {"1/4T", quantizeQuarterTriplet()},
        {"1/8T", quantizeEighthTriplet()},     {"1/16T", quantizeSixteenthTriplet()}};
    return labels;
}

} // namespace corvane
