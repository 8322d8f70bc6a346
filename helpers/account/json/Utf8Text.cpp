/*
 * Walks byte texts one character at a time to validate them, count their UTF-16 units or cut them
 * to a budget. The three public functions step through sequenceAt, so they agree on what a
 * character is and differ in what an ill-formed byte does: isValidUtf8 fails, utf16Length counts
 * one unit and clampUtf16 skips it.
 */
#include "json/Utf8Text.hpp"

#include <cstdint>

namespace orvo::library {

namespace {

// The length in bytes of the well-formed sequence at `i` and its UTF-16 units, or 0 when the byte
// at `i` starts none.
std::size_t sequenceAt(std::string_view text, std::size_t i, std::size_t& units) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) {
    units = 1;
    return 1;
  }
  std::size_t length;
  std::uint32_t cp;
  std::uint32_t minimum;
  if (lead >= 0xC0 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF7) {
    length = 4, cp = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if (next < 0x80 || next > 0xBF) return 0;
    cp = (cp << 6) | (next & 0x3F);
  }
  // minimum catches overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must reach.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  units = cp >= 0x10000 ? 2 : 1;
  return length;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = sequenceAt(text, i, units);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::size_t utf16Length(std::string_view text) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < text.size();) {
    // sequenceAt leaves units alone when it returns 0, so this 1 is what an ill-formed byte
    // counts.
    std::size_t units = 1;
    const std::size_t length = sequenceAt(text, i, units);
    total += units;
    i += length == 0 ? 1 : length;
  }
  return total;
}

std::string clampUtf16(std::string_view text, std::size_t unitBudget) {
  std::string out;
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t units = 0;
    const std::size_t length = sequenceAt(text, i, units);
    if (length == 0) {
      ++i;
      continue;
    }
    count += units;
    // Stops at the first character that does not fit, even if a later one would: with a budget of
    // 3, ab followed by U+1F600 needs 4 units and gives ab.
    if (count > unitBudget) break;
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

}  // namespace orvo::library
