#include "plugin/probe/ProbeJson.hpp"

#include <cmath>

namespace orvo_probe {

FILE* gJsonOut = stdout;

std::string jsonNumber(double value) {
  if (std::isnan(value) || value < -1e308 || value > 1e308) return "null";
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

void failJson(const char* stage, const char* message, const std::string& path) {
  std::fprintf(stderr, "{\"error\":%s,\"stage\":%s,\"path\":%s}\n", jsonString(message).c_str(),
               jsonString(stage).c_str(), jsonString(path).c_str());
}

}  // namespace orvo_probe
