/*
 * Converts fader fractions and interface texts to plain values, and spells two enums as text. The
 * parsers trim or normalise their input through TextRules, check its shape and return nothing
 * rather than a partial result when a check fails. The label tables are function-local statics,
 * built on first use and shared by reference afterwards. The functions keep no other state, so
 * they can be called in any order.
 */
#include "Corvane/Accessibility/Lookup/LookupParsing.hpp"

#include "Corvane/Accessibility/Lookup/TextRules.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

namespace corvane::AXLogicProElements {
namespace {

// Each row pairs a fader fraction with its volume. Both columns must keep rising strictly, because
// taper searches either one in order and divides by the gap between neighbours.
constexpr std::array<std::pair<double, double>, 7> kTaper{{
    {0.0, 0.0},
    {25.0 / 233.0, 0.2},
    {70.0 / 233.0, 0.4},
    {98.0 / 233.0, 0.5},
    {113.0 / 233.0, 0.6},
    {189.0 / 233.0, 0.8},
    {1.0, 1.0},
}};

// Finds the first row whose input reaches x and interpolates linearly from the row before it.
// Fraction 0.5 is 116.5/233, between rows 113 and 189, so the volume is 0.6 + 0.2 * 3.5 / 76,
// about 0.609. Inverse swaps the columns: volume 0.5 gives 98/233.
template <bool Inverse>
double taper(double x) {
    auto in = [](size_t k) { return Inverse ? kTaper[k].second : kTaper[k].first; };
    auto out = [](size_t k) { return Inverse ? kTaper[k].first : kTaper[k].second; };
    // NaN clamps to 0 like any value at or below it would not; treat it as silence.
    if (!(x > 0.0)) x = 0.0;
    if (x > 1.0) x = 1.0;
    for (size_t k = 1; k < kTaper.size(); ++k) {
        if (in(k) >= x) {
            double span = in(k) - in(k - 1);
            if (span > 0) return out(k - 1) + (out(k) - out(k - 1)) * (x - in(k - 1)) / span;
            return out(k);
        }
    }
    // The last row is 1.0 in both columns and x is at most 1, so the loop has returned by now.
    return 1.0;
}

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

double volumeFromFaderFraction(double fraction) { return taper<false>(fraction); }
double faderFractionFromVolume(double volume) { return taper<true>(volume); }

bool containsColon(std::string_view text) {
    return TextRules::contains(text, ":") || TextRules::contains(text, "\uFF1A");
}

std::optional<size_t> positionComponentCount(std::string_view text, bool shortFormsAllowed) {
    std::string trimmed = TextRules::trim(text);
    auto parts = TextRules::split(trimmed, '.');
    // Short forms lower the minimum from three parts to one: "5.1" counts as 2 with them and is
    // refused without.
    size_t minimum = shortFormsAllowed ? 1 : 3;
    if (parts.size() < minimum || parts.size() > 4) return std::nullopt;
    for (const auto& p : parts)
        if (!TextRules::parseSignedDecimal(p)) return std::nullopt;
    return parts.size();
}

std::optional<std::string> canonicalMarkerPosition(std::string_view text) {
    std::string t = TextRules::trim(text);
    while (!t.empty() && (t.back() == '.' || t.back() == ',')) t.pop_back();
    auto pieces = TextRules::splitAtWhitespace(t);
    if (pieces.size() != 4) return std::nullopt;
    std::string out;
    for (const auto& p : pieces) {
        // Checking digits first keeps signs out, since the parser called next is a signed one.
        if (p.empty() || !std::all_of(p.begin(), p.end(), isAsciiDigit)) return std::nullopt;
        auto v = TextRules::parseSignedDecimal(p);
        if (!v || *v < 1) return std::nullopt;
        if (!out.empty()) out += '.';
        // Appends the digits as written, not reprinted from v, which serves only for the check
        // that the number is at least 1.
        out += p;
    }
    return out;
}

// Reads the leading digits, then judges what follows. "12 markers" gives 12; "3rd" and "2,000"
// fail on the character after the number, and "2 of 5" fails because a second number makes the
// count uncertain.
std::optional<int64_t> parseMarkerItemCount(std::string_view text) {
    std::string t = TextRules::trim(text);
    if (t.empty() || !isAsciiDigit(t[0])) return std::nullopt;
    size_t n = 0;
    while (n < t.size() && isAsciiDigit(t[n])) ++n;
    if (n < t.size()) {
        unsigned char next = static_cast<unsigned char>(t[n]);
        bool whitespace = next == ' ' || (next >= '\t' && next <= '\r');
        // Text such as "2개" puts a UTF-8 lead byte directly after the digit, so bytes from 0x80 up
        // are accepted without a space.
        bool nonAscii = next >= 0x80;
        if (!whitespace && !nonAscii) return std::nullopt;
        if (std::any_of(t.begin() + static_cast<long>(n), t.end(), isAsciiDigit)) return std::nullopt;
    }
    auto v = TextRules::parseSignedDecimal(std::string_view(t).substr(0, n));
    if (!v) return std::nullopt;
    return v;
}

// The suffixes start at the hyphen; baseWindowTitle trims the space that remains before it.
const std::vector<std::string>& markerListTitleSuffixes() {
    static const std::vector<std::string> suffixes{
        "- 마커 목록",        "- Marker List",        "- マーカーリスト", "- マーカー一覧",
        "- Liste des marqueurs", "- Markerliste",     "- Lista de marcadores", "- Elenco marker",
        "- 标记列表",         "- 標記列表",           "- Список меток",   "- Lijst met markers",
    };
    return suffixes;
}

std::optional<std::string> baseWindowTitle(std::string_view title) {
    std::string base;
    bool cut = false;
    for (const auto& suffix : markerListTitleSuffixes()) {
        if (TextRules::endsWith(title, suffix)) {
            base = std::string(title.substr(0, title.size() - suffix.size()));
            cut = true;
            break;
        }
    }
    if (!cut) {
        // Other windows lose only their last " - " section, so "A - B - Tracks" becomes "A - B". A
        // title without that separator has no base.
        size_t pos = title.rfind(" - ");
        if (pos == std::string_view::npos) return std::nullopt;
        base = std::string(title.substr(0, pos));
    }
    std::string trimmed = TextRules::trim(base);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

const std::vector<std::string>& genericCellDescriptions() {
    static const std::vector<std::string> names{"셀",    "Cell",  "セル",   "Cellule", "Zelle",  "Celda",
                                                "Cella", "单元格", "儲存格", "Ячейка",  "Célula", "Cel"};
    return names;
}

// Compares bytes exactly, so "cell" in lower case is not generic.
bool isGenericCellDescription(std::string_view text) {
    const auto& names = genericCellDescriptions();
    return std::find(names.begin(), names.end(), text) != names.end();
}

const std::vector<InterfaceLocaleRow>& interfaceLocaleMenuTitles() {
    static const std::vector<InterfaceLocaleRow> rows = [] {
        std::vector<InterfaceLocaleRow> r{
            {"en-US", {"File", "Edit", "Track"}},
            {"ko-KR", {"파일", "편집", "트랙"}},
            {"ja-JP", {"ファイル", "編集", "トラック"}},
            {"de-DE", {"Ablage", "Bearbeiten", "Spur"}},
            {"es-ES", {"Archivo", "Edición", "Pista"}},
            {"fr-FR", {"Fichier", "Édition", "Piste"}},
            {"it-IT", {"File", "Modifica", "Traccia"}},
            {"pt-BR", {"Arquivo", "Editar", "Pista"}},
            {"zh-CN", {"文件", "编辑", "轨道"}},
            {"zh-TW", {"檔案", "編輯", "音軌"}},
        };
        // localeFromMenuBarTitles normalises the titles it receives to NFC too; without this step
        // an accented title such as "Édition" could differ in bytes only.
        for (auto& row : r)
            for (auto& t : row.titles) t = TextRules::nfc(t);
        return r;
    }();
    return rows;
}

// A locale needs all three of its titles present; order and extra menus don't matter. Single
// titles are not enough, as "File" occurs in both the English and Italian rows and "Pista" in both
// the Spanish and Portuguese ones.
std::optional<std::string> localeFromMenuBarTitles(const std::vector<std::string>& titles) {
    std::set<std::string> present;
    for (const auto& t : titles) present.insert(TextRules::nfc(t));
    std::optional<std::string> found;
    int candidates = 0;
    for (const auto& row : interfaceLocaleMenuTitles()) {
        bool all = std::all_of(row.titles.begin(), row.titles.end(),
                               [&](const std::string& t) { return present.count(t) > 0; });
        if (all) {
            ++candidates;
            found = row.locale;
        }
    }
    // Titles that complete two rows are as inconclusive as titles that complete none.
    if (candidates != 1) return std::nullopt;
    return found;
}

// Tries the quote styles in table order. In "Don't" between straight double quotes, the lone
// apostrophe finds no partner, so the search moves on and the double quotes yield the name.
std::optional<std::string> extractQuotedName(std::string_view text) {
    static const std::array<std::pair<std::string_view, std::string_view>, 3> quotes{{
        {"\u2018", "\u2019"},
        {"'", "'"},
        {"\"", "\""},
    }};
    for (const auto& [open, close] : quotes) {
        // Leftmost match of open, one or more characters other than close, close.
        size_t from = 0;
        while (true) {
            size_t start = text.find(open, from);
            if (start == std::string_view::npos) break;
            size_t contentStart = start + open.size();
            size_t end = text.find(close, contentStart);
            if (end == std::string_view::npos) break;
            if (end > contentStart) {
                std::string name = TextRules::trim(text.substr(contentStart, end - contentStart));
                if (!name.empty()) return name;
                break;  // the first match of this pattern trims to nothing: try the next pattern
            }
            // An empty pair is skipped by one opening quote only, so its closing quote may open
            // the next match: ''Bass' yields Bass.
            from = start + open.size();
        }
    }
    return std::nullopt;
}

}  // namespace corvane::AXLogicProElements

#include "Corvane/Accessibility/Lookup/LookupRecords.hpp"

namespace corvane::AXLogicProElements {

// The switch names its cases without a default; the final return covers a value outside the
// enumerators.
std::string_view trackTypeText(TrackType type) {
    switch (type) {
    case TrackType::audio: return "audio";
    case TrackType::softwareInstrument: return "software_instrument";
    case TrackType::drummer: return "drummer";
    case TrackType::externalMIDI: return "external_midi";
    case TrackType::aux: return "aux";
    case TrackType::bus: return "bus";
    case TrackType::master: return "master";
    case TrackType::unknown: return "unknown";
    }
    return "unknown";
}

std::string_view automationModeText(AutomationMode mode) {
    switch (mode) {
    case AutomationMode::off: return "off";
    case AutomationMode::read: return "read";
    case AutomationMode::trim: return "trim";
    case AutomationMode::touch: return "touch";
    case AutomationMode::latch: return "latch";
    case AutomationMode::write: return "write";
    }
    return "off";
}

}  // namespace corvane::AXLogicProElements
