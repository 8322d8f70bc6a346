/*
 * Lets a test assert on what was logged: the constructor installs a sink, each record is shortened
 * and appended under a lock, and the destructor puts the log's settings back. The object must live
 * through the whole of the code it observes.
 */
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Core/Log.hpp"

namespace corvane::testing {

// Diverts the server's log into a list of "LEVEL subsystem: message" entries for one test.
class LogCapture {
  public:
    LogCapture() {
        Log::overrideConfigurationForTesting(0, false);
        Log::resetRateTableForTesting();
        Log::setSinkForTesting([this](std::string_view record) {
            std::lock_guard lock(mutex_);
            lines_.push_back(simplify(record));
        });
    }
    ~LogCapture() {
        Log::setSinkForTesting({});
        Log::overrideConfigurationForTesting(std::nullopt, std::nullopt);
        Log::resetRateTableForTesting();
    }
    // The sink holds `this`, so a copy would not receive records, and its destructor would remove
    // the sink of the original.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    // "[ts] [WARN] [server] message (File.cpp:12)\n" becomes "WARN server: message".
    static std::string simplify(std::string_view record) {
        auto field = [&](std::size_t& pos) {
            auto open = record.find('[', pos);
            auto close = record.find("] ", open);
            pos = close + 2;
            return std::string(record.substr(open + 1, close - open - 1));
        };
        std::size_t pos = 0;
        // Called only to move `pos` past the timestamp.
        field(pos);
        std::string level = field(pos);
        std::string subsystem = field(pos);
        std::string_view rest = record.substr(pos);
        // Cuts at the last " (", so parentheses earlier in the message survive; the closing
        // newline goes with the location.
        auto location = rest.rfind(" (");
        if (location != std::string_view::npos) rest = rest.substr(0, location);
        return level + " " + subsystem + ": " + std::string(rest);
    }

    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

} // namespace corvane::testing
