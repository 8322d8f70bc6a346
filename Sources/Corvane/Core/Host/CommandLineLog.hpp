#pragma once

// The command-line area's route to the logger, kept in one place so the parts here do not each
// depend on the logger's interface. Records carry the caller's source location.

#include <source_location>
#include <string_view>

namespace corvane::commandline {

void logWarn(std::string_view subsystem, std::string_view message,
             std::source_location location = std::source_location::current());
void logInfo(std::string_view subsystem, std::string_view message,
             std::source_location location = std::source_location::current());
void logError(std::string_view subsystem, std::string_view message,
              std::source_location location = std::source_location::current());

} // namespace corvane::commandline
