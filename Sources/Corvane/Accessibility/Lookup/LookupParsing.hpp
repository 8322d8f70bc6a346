#pragma once
// Parsers of the texts Logic Pro's interface shows: volume taper, position texts, Marker List
// positions and item counts, window titles, menu-bar locale titles and quoted track names. Pure
// functions; the element reads that feed them live beside the lookups.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::AXLogicProElements {

// Fader fraction (0...1) to volume (0...1) and back, through the seven-point taper.
double volumeFromFaderFraction(double fraction);
double faderFractionFromVolume(double volume);

bool containsColon(std::string_view text);
// Number of dot-separated integer components (1...4), or nothing when the text is no position.
std::optional<size_t> positionComponentCount(std::string_view text, bool shortFormsAllowed);

// "5 1 1 1." -> "5.1.1.1"; nothing unless exactly four positive integers.
std::optional<std::string> canonicalMarkerPosition(std::string_view text);
// "2개의 마커" -> 2; nothing when the text does not start with an ASCII count.
std::optional<int64_t> parseMarkerItemCount(std::string_view text);
const std::vector<std::string>& markerListTitleSuffixes();
std::optional<std::string> baseWindowTitle(std::string_view title);
const std::vector<std::string>& genericCellDescriptions();
bool isGenericCellDescription(std::string_view text);

struct InterfaceLocaleRow {
    std::string locale;
    std::vector<std::string> titles;  // File, Edit, Track
};
const std::vector<InterfaceLocaleRow>& interfaceLocaleMenuTitles();
std::optional<std::string> localeFromMenuBarTitles(const std::vector<std::string>& titles);

// A track name between typographic single, straight single or straight double quotes, trimmed.
std::optional<std::string> extractQuotedName(std::string_view text);

}  // namespace corvane::AXLogicProElements
