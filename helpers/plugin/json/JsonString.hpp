#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvo_plugin_json {

// The JSON string literal of a zero-terminated byte text read at most `limit` bytes far (a module's
// fixed-size fields need not hold a zero). A null pointer gives "". Control bytes are escaped, and
// each byte that does not start a well-formed UTF-8 sequence becomes U+FFFD, so the line always
// parses as JSON.
std::string jsonString(const char* text, std::size_t limit = SIZE_MAX);
inline std::string jsonString(const std::string& text) { return jsonString(text.c_str(), text.size()); }

}  // namespace orvo_plugin_json
