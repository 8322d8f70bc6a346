#include "Corvane/Server/CommandLine/CommandLineLog.hpp"

#include <string>
#include <unistd.h>

namespace corvane::commandline {
namespace {

// Until the shared logger is linked in here, records go to standard error in its text shape. CR and LF
// in the message are escaped so outside texts cannot forge records.
void write(std::string_view level, std::string_view subsystem, std::string_view message) {
    std::string line = "[";
    line += level;
    line += "] [";
    line += subsystem;
    line += "] ";
    for (char c : message) {
        if (c == '\n') line += "\\n";
        else if (c == '\r') line += "\\r";
        else line += c;
    }
    line += '\n';
    [[maybe_unused]] auto n = ::write(2, line.data(), line.size());
}

} // namespace

void logWarn(std::string_view subsystem, std::string_view message) { write("WARN", subsystem, message); }
void logInfo(std::string_view subsystem, std::string_view message) { write("INFO", subsystem, message); }
void logError(std::string_view subsystem, std::string_view message) { write("ERROR", subsystem, message); }

} // namespace corvane::commandline
