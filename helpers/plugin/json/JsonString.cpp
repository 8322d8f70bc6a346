/*
 * Builds the literal in one pass over bytes that may be cut off or malformed. The text's length is
 * settled first, then each position is either an ASCII byte, escaped where JSON needs it, or the
 * start of a sequence that the helper measures and the loop copies whole.
 */
#include "plugin/json/JsonString.hpp"

#include <cstdio>

namespace orvo_plugin_json {

namespace {

// The length of the well-formed UTF-8 sequence at text[0] (at most `left` bytes), or 0.
std::size_t sequenceLength(const unsigned char* text, std::size_t left) {
  unsigned char lead = text[0];
  std::size_t length;
  std::uint32_t minimum;
  std::uint32_t point;
  if (lead >= 0xC0 && lead <= 0xDF) {
    length = 2, minimum = 0x80, point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, minimum = 0x800, point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF7) {
    length = 4, minimum = 0x10000, point = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as malformed, and the loop below never reads
  // past that end.
  if (left < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((text[i] & 0xC0) != 0x80) return 0;
    point = (point << 6) | (text[i] & 0x3F);
  }
  // A point below the minimum is an overlong form: C0 AF decodes to 0x2F, under 0x80, and is
  // refused.
  if (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string jsonString(const char* text, std::size_t limit) {
  std::string out = "\"";
  if (text != nullptr) {
    std::size_t size = 0;
    while (size < limit && text[size] != '\0') ++size;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (std::size_t i = 0; i < size;) {
      unsigned char c = bytes[i];
      if (c >= 0x80) {
        std::size_t length = sequenceLength(bytes + i, size - i);
        if (length == 0) {
          out += "\xEF\xBF\xBD";
          // One byte is skipped, not the length its lead announced: E2 41 gives U+FFFD and then
          // "A".
          ++i;
        } else {
          out.append(text + i, length);
          i += length;
        }
        continue;
      }
      switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
          if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
          } else {
            out.push_back(char(c));
          }
      }
      ++i;
    }
  }
  out += "\"";
  return out;
}

}  // namespace orvo_plugin_json
