#pragma once

// The channels' route to the logger, kept behind one replaceable sink so that tests can read exactly what
// was logged and the channels do not depend on how the server's logger is built.

#include <functional>
#include <string_view>

namespace corvane {

enum class ChannelLogLevel { debug, info, warn, error };

using ChannelLogSink = std::function<void(ChannelLogLevel, std::string_view subsystem, std::string_view message)>;

void channelLog(ChannelLogLevel level, std::string_view subsystem, std::string_view message);

// Replaces the process-wide sink and answers the previous one; an empty sink restores the default.
ChannelLogSink setChannelLogSink(ChannelLogSink sink);

class ScopedChannelLogSink {
public:
    explicit ScopedChannelLogSink(ChannelLogSink sink) : previous_(setChannelLogSink(std::move(sink))) {}
    ~ScopedChannelLogSink() { setChannelLogSink(std::move(previous_)); }
    ScopedChannelLogSink(const ScopedChannelLogSink&) = delete;
    ScopedChannelLogSink& operator=(const ScopedChannelLogSink&) = delete;

private:
    ChannelLogSink previous_;
};

} // namespace corvane
