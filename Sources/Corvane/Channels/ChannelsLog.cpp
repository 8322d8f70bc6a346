/*
 * Passes channel messages to one process-wide sink, or to the server's logger when no sink is set.
 * Logging and replacing the sink share one mutex, which guards the slot but is not held while a
 * message is delivered.
 */
#include "Corvane/Channels/ChannelsLog.hpp"

#include "Corvane/Core/Log.hpp"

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
    // Indexed by the enum's numeric value, so the order must match ChannelLogLevel: warn is 2 and
    // picks the third entry.
    static constexpr Log::Level levels[] = {Log::Level::debug, Log::Level::info, Log::Level::warn, Log::Level::error};
    Log::log(levels[static_cast<int>(level)], message, Log::SubsystemName(subsystem), __FILE__, __LINE__);
}

} // namespace

void channelLog(ChannelLogLevel level, std::string_view subsystem, std::string_view message) {
    ChannelLogSink sink;
    {
        // The sink is copied under the lock and called after it is released. Otherwise a sink that
        // itself logs or swaps the sink would deadlock. The price is that a replaced sink may
        // still be finishing a call on another thread.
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
