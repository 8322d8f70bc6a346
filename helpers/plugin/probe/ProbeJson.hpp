#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "plugin/json/JsonString.hpp"
#include "plugin/sandbox/Supervisor.hpp"

// The probe's output: one success object on standard output, or one failure line on standard error,
// both written by the parent from what the module's process reported.
namespace orvo_probe {

// In the module's process: where the scanners report the stage they reached, a failure or the one
// success object (set before the scanners run).
extern const orvo_plugin_sandbox::Report* gReport;
void reachStage(const char* stage);
void reportFailure(const char* stage, const std::string& message);
void reportObject(const std::string& object);

// printf into a text.
std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The JSON string literal of a module's text (shared with the editor capture).
using orvo_plugin_json::jsonString;

// A double as JSON: "%.17g", or null for NaN and beyond +-1e308.
std::string jsonNumber(double value);

// Byte-for-byte suffix test.
bool endsWith(std::string_view text, std::string_view suffix);

// One failure line {"error":...,"stage":...,"path":...} on standard error, in one formatted text
// (the parent's), after what was relayed there and never waiting for the caller.
void failJson(const char* stage, const char* message, const std::string& path);

}  // namespace orvo_probe
