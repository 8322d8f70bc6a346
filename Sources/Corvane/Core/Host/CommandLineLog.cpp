/*
 * Passes warnings, information and errors on to Log, which takes the message first and the
 * subsystem second. The location goes along explicitly; otherwise each record would point at this
 * adapter and not at its caller.
 */
#include "Corvane/Core/Host/CommandLineLog.hpp"

#include "Corvane/Core/Log.hpp"

namespace corvane::commandline {

void logWarn(std::string_view subsystem, std::string_view message, std::source_location location) {
    Log::warn(message, Log::SubsystemName(subsystem), location);
}
void logInfo(std::string_view subsystem, std::string_view message, std::source_location location) {
    Log::info(message, Log::SubsystemName(subsystem), location);
}
void logError(std::string_view subsystem, std::string_view message, std::source_location location) {
    Log::error(message, Log::SubsystemName(subsystem), location);
}

} // namespace corvane::commandline
