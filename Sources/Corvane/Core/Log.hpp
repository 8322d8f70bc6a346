#pragma once

// The program's one diagnostic log. Standard output belongs to the protocol, so every record goes to
// standard error, one line each, as text or as one JSON object. A per-message rate limiter folds bursts
// of identical messages into a count.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace corvane {

class Log {
  public:
    enum class Level { debug = 0, info = 1, warn = 2, error = 3 };

    enum class Subsystem {
        main,
        server,
        router,
        poller,
        midi,
        mcu,
        scripter,
        ax,
        appleScript,
        cgEvent,
        keycmd,
        project,
        library,
        validation
    };

    static std::string_view subsystemText(Subsystem subsystem);
    static std::string_view levelText(Level level);

    /// A subsystem given as a standard value or as any text ("saga", "process", ...).
    struct SubsystemName {
        std::string text;
        SubsystemName(Subsystem subsystem) : text(subsystemText(subsystem)) {}
        SubsystemName(std::string_view name) : text(name) {}
        SubsystemName(const char* name) : text(name) {}
        SubsystemName(std::string name) : text(std::move(name)) {}
    };

    using WallClock = std::chrono::system_clock;

    struct RateEntry {
        std::int64_t count = 0;
        WallClock::time_point windowStart;
        std::int64_t suppressed = 0;
    };

    struct Admission {
        bool admit = false;
        std::int64_t withheld = 0;
    };

    /// The rate limiter's table: at most 10 records per key in a one-second window, bounded to about
    /// 1,024 keys. Thread-safe; the process has one, tests may build their own.
    class RateTable {
      public:
        static constexpr std::size_t capacity = 1024;
        static constexpr std::int64_t perWindow = 10;
        Admission admit(const std::string& key, WallClock::time_point now);
        std::size_t size() const;
        void clear();
        std::optional<RateEntry> entry(const std::string& key) const;

      private:
        void prune(WallClock::time_point now);
        mutable std::mutex mutex_;
        std::map<std::string, RateEntry, std::less<>> entries_;
    };

    static void debug(std::string_view message, SubsystemName subsystem,
                      std::source_location location = std::source_location::current());
    static void info(std::string_view message, SubsystemName subsystem,
                     std::source_location location = std::source_location::current());
    static void warn(std::string_view message, SubsystemName subsystem,
                     std::source_location location = std::source_location::current());
    static void error(std::string_view message, SubsystemName subsystem,
                      std::source_location location = std::source_location::current());
    static void log(Level level, std::string_view message, const SubsystemName& subsystem, std::string_view file,
                    int line);

    static void infoForSubsystem(std::string_view message, Subsystem subsystem,
                                 std::source_location location = std::source_location::current()) {
        info(message, subsystem, location);
    }
    static void warnForSubsystem(std::string_view message, Subsystem subsystem,
                                 std::source_location location = std::source_location::current()) {
        warn(message, subsystem, location);
    }

    /// Minimum severity from `LOG_LEVEL`, read once per process.
    static int levelFromEnvironment();
    /// Whether `LOG_FORMAT` asks for JSON lines, read once per process.
    static bool usesJSONFormat();
    /// The pure rules behind the two reads above.
    static int parseLevel(std::optional<std::string_view> value);
    static bool parseJSONFormat(std::optional<std::string_view> value);

    /// The process rate table's admission of one message key.
    static Admission admitMessage(const std::string& key, WallClock::time_point now);

    /// Writes one record to standard error (or the test sink).
    static void writeLine(Level level, std::string_view message, std::string_view subsystem, std::string_view file,
                          int line);
    /// One record's text, newline included. The text form escapes CR and LF so that outside texts in a
    /// message cannot forge further records.
    static std::string formatRecord(Level level, std::string_view message, std::string_view subsystem,
                                    std::string_view file, int line, std::string_view timestamp, bool json);
    static std::string escapeJSON(std::string_view text);
    static std::string lastPathComponent(std::string_view file);

    /// Test hooks: divert records into a sink, and force the level and format instead of the environment.
    static void setSinkForTesting(std::function<void(std::string_view)> sink);
    /// The clock the rate limiter and the timestamps read; none restores the system clock.
    static void setClockForTesting(std::function<WallClock::time_point()> now);
    static void overrideConfigurationForTesting(std::optional<int> minimumLevel, std::optional<bool> json);
    static void resetRateTableForTesting();
};

} // namespace corvane
