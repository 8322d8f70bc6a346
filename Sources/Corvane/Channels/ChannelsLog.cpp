#include "Corvane/Channels/ChannelsLog.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace corvane {

namespace {

std::mutex& sinkLock() {
    static std::mutex m;
    return m;
}

ChannelLogSink& sinkSlot() {
    static ChannelLogSink sink;
    return sink;
}

void defaultSink(ChannelLogLevel level, std::string_view subsystem, std::string_view message) {
    static const char* names[] = {"debug", "info", "warn", "error"};
    if (level == ChannelLogLevel::debug) return;
    std::string line = std::string("[") + names[static_cast<int>(level)] + "] [" + std::string(subsystem) + "] " +
                       std::string(message) + "\n";
    std::fputs(line.c_str(), stderr);
}

} // namespace

void channelLog(ChannelLogLevel level, std::string_view subsystem, std::string_view message) {
    ChannelLogSink sink;
    {
        std::lock_guard lock(sinkLock());
        sink = sinkSlot();
    }
    if (sink)
        sink(level, subsystem, message);
    else
        defaultSink(level, subsystem, message);
}

ChannelLogSink setChannelLogSink(ChannelLogSink sink) {
    std::lock_guard lock(sinkLock());
    ChannelLogSink previous = std::move(sinkSlot());
    sinkSlot() = std::move(sink);
    return previous;
}

} // namespace corvane
