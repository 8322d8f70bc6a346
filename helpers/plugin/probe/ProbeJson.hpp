#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// The probe's output: one success object on gJsonOut, or one failure line on standard error.
namespace orvo_probe {

// The stream the one success object goes to: a private duplicate of the standard output the probe
// was started with (standard output itself then points at standard error), else standard output.
extern FILE* gJsonOut;

// The JSON string literal of a zero-terminated byte text read at most `limit` bytes far (a module's
// fixed-size fields need not hold a zero). A null pointer gives "". Control bytes are escaped, and
// each byte that does not start a well-formed UTF-8 sequence becomes U+FFFD, so the line always
// parses as JSON.
std::string jsonString(const char* text, std::size_t limit = SIZE_MAX);
inline std::string jsonString(const std::string& text) { return jsonString(text.c_str(), text.size()); }

// A double as JSON: "%.17g", or null for NaN and beyond +-1e308.
std::string jsonNumber(double value);

// Byte-for-byte suffix test.
bool endsWith(std::string_view text, std::string_view suffix);

// One failure line {"error":...,"stage":...,"path":...} on standard error, in one formatted write.
void failJson(const char* stage, const char* message, const std::string& path);

}  // namespace orvo_probe
