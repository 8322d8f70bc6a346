#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "plugin/json/JsonString.hpp"

// The probe's output: one success object on gJsonOut, or one failure line on standard error.
namespace orvo_probe {

// The stream the one success object goes to: a private duplicate of the standard output the probe
// was started with (standard output itself then points at standard error), else standard output.
extern FILE* gJsonOut;

// The JSON string literal of a module's text (shared with the editor capture).
using orvo_plugin_json::jsonString;

// A double as JSON: "%.17g", or null for NaN and beyond +-1e308.
std::string jsonNumber(double value);

// Byte-for-byte suffix test.
bool endsWith(std::string_view text, std::string_view suffix);

// One failure line {"error":...,"stage":...,"path":...} on standard error, in one formatted write.
void failJson(const char* stage, const char* message, const std::string& path);

}  // namespace orvo_probe
