/*
 * Passes host messages to one replaceable, process-wide sink, which starts as a writer to standard
 * error.
 */
#include "Corvane/Server/Host/HostLog.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace corvane {
namespace {

// A local static exists from its first use, so logging works even during static initialisation.
std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

const char* levelName(HostLogLevel level) {
    switch (level) {
    case HostLogLevel::debug: return "DEBUG";
    case HostLogLevel::info: return "INFO";
    case HostLogLevel::warn: return "WARN";
    case HostLogLevel::error: return "ERROR";
    }
    return "INFO";
}

// Until the server installs its logger, messages still reach standard error.
void defaultSink(HostLogLevel level, std::string_view subsystem, std::string_view message) {
    // The line is assembled first and written in one call, which keeps its parts together.
    std::string line = std::string("[") + levelName(level) + "] [" + std::string(subsystem) + "] " +
                       std::string(message) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

HostLogSink& sinkStorage() {
    static HostLogSink sink = defaultSink;
    return sink;
}

} // namespace

void hostLog(HostLogLevel level, std::string_view subsystem, std::string_view message) {
    // The sink is copied under the lock but called outside it, so a sink may itself log or replace
    // the sink without deadlock.
    HostLogSink sink;
    {
        std::lock_guard lock(sinkMutex());
        sink = sinkStorage();
    }
    if (sink) sink(level, subsystem, message);
}

HostLogSink setHostLogSink(HostLogSink sink) {
    std::lock_guard lock(sinkMutex());
    // The previous sink is returned so that a caller can restore it.
    HostLogSink previous = std::move(sinkStorage());
    sinkStorage() = std::move(sink);
    return previous;
}

} // namespace corvane
