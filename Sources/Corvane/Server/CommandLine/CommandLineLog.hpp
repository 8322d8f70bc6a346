#pragma once

// The command-line area's route to the logger, kept in one place so the parts here do not each
// depend on the logger's interface.

#include <string_view>

namespace corvane::commandline {

void logWarn(std::string_view subsystem, std::string_view message);
void logInfo(std::string_view subsystem, std::string_view message);
void logError(std::string_view subsystem, std::string_view message);

} // namespace corvane::commandline
