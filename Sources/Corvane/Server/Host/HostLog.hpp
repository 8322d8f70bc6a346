#pragma once

#include <functional>
#include <string_view>

namespace corvane {

// The host utilities report through one replaceable sink so that they do not depend on how the
// server's logger is built, and so that tests can read exactly what was reported.
enum class HostLogLevel { debug, info, warn, error };

using HostLogSink = std::function<void(HostLogLevel, std::string_view subsystem, std::string_view message)>;

// Writes one message through the current sink.
void hostLog(HostLogLevel level, std::string_view subsystem, std::string_view message);

// Replaces the process-wide sink; answers the previous one. An empty sink drops messages.
HostLogSink setHostLogSink(HostLogSink sink);

// Installs a sink for a scope and restores the previous one afterwards (tests).
class ScopedHostLogSink {
  public:
    explicit ScopedHostLogSink(HostLogSink sink) : previous_(setHostLogSink(std::move(sink))) {}
    ~ScopedHostLogSink() { setHostLogSink(std::move(previous_)); }
    ScopedHostLogSink(const ScopedHostLogSink&) = delete;
    ScopedHostLogSink& operator=(const ScopedHostLogSink&) = delete;

  private:
    HostLogSink previous_;
};

} // namespace corvane
