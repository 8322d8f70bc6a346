/*
 * Packs what a scan has to say into records for the parent (a bare stage name, a stage and
 * message, or the whole object) and turns values into the text those records and the parent's
 * failure line are made of.
 */
#include "plugin/probe/ProbeJson.hpp"

#include <cmath>
#include <cstdarg>

namespace orvo_probe {

// Borrowed, not owned. While it is null the three report functions drop what they are given.
const orvo_plugin_sandbox::Report* gReport = nullptr;

void reachStage(const char* stage) {
  if (gReport != nullptr) gReport->send(orvo_plugin_sandbox::RecordKind::stage, stage);
}

void reportFailure(const char* stage, const std::string& message) {
  if (gReport == nullptr) return;
  std::string payload = stage;
  // The NUL parts stage from message; a C string cannot contain one, so the first NUL is always
  // the divide.
  payload.push_back('\0');
  payload += message;
  gReport->send(orvo_plugin_sandbox::RecordKind::failure, payload);
}

void reportObject(const std::string& object) {
  if (gReport != nullptr) gReport->send(orvo_plugin_sandbox::RecordKind::answer, object);
}

std::string formatted(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring pass uses up `args`, so the writing pass needs its own copy.
  va_copy(again, args);
  int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out(size > 0 ? std::size_t(size) : 0, '\0');
  // The extra byte is the terminator, which lands on the string's own.
  if (size > 0) std::vsnprintf(out.data(), out.size() + 1, format, again);
  va_end(again);
  return out;
}

std::string jsonNumber(double value) {
  if (std::isnan(value) || value < -1e308 || value > 1e308) return "null";
  // Longest case: sign, 17 digits, point and "e-308" make 24 characters.
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

void failJson(const char* stage, const char* message, const std::string& path) {
  orvo_plugin_sandbox::tellCaller(
      2, formatted("{\"error\":%s,\"stage\":%s,\"path\":%s}\n", jsonString(message).c_str(),
                   jsonString(stage).c_str(), jsonString(path).c_str()));
}

}  // namespace orvo_probe
