/*
 * Writes log records to standard error, or to a replacement sink. A message passes the minimum
 * level, then a rate table that holds back rapid repeats, and is then formatted as plain text or
 * JSON and written. Level, format, clock and sink sit in one process-wide configuration behind a
 * lock, while the rate table has its own. Since callers' functions and several helpers run in
 * between, the configuration lock is held only for short reads and writes.
 */
#include "Corvane/Core/Log.hpp"

#include "Corvane/Core/JSONHelpers.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace corvane {

namespace {

// lock guards the other four members. An empty minimumLevel or json means the environment has not
// been read yet; once filled, later changes to the environment go unnoticed. An empty sink means
// standard error, an empty now the real clock.
struct Configuration {
    std::mutex lock;
    std::optional<int> minimumLevel;
    std::optional<bool> json;
    std::function<void(std::string_view)> sink;
    std::function<Log::WallClock::time_point()> now;
};

Configuration& configuration() {
    static Configuration config;
    return config;
}

Log::WallClock::time_point logNow() {
    // The clock is copied under the lock and called after its release, so a replacement clock can
    // reach the configuration without deadlocking.
    std::function<Log::WallClock::time_point()> now;
    {
        auto& config = configuration();
        std::lock_guard guard(config.lock);
        now = config.now;
    }
    return now ? now() : Log::WallClock::now();
}

Log::RateTable& processRateTable() {
    static Log::RateTable table;
    return table;
}

// The view points into the environment's own storage. A variable that is set but empty gives an
// empty view, not nullopt.
std::optional<std::string_view> environmentValue(const char* name) {
    if (const char* value = std::getenv(name))
        return std::string_view(value);
    return std::nullopt;
}

std::string lowercased(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// write may take only part of the bytes, so the loop goes on with the rest. An interrupted call is
// repeated; on another error the remaining bytes are dropped.
void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

} // namespace

std::string_view Log::subsystemText(Subsystem subsystem) {
    switch (subsystem) {
    case Subsystem::main: return "main";
    case Subsystem::server: return "server";
    case Subsystem::router: return "router";
    case Subsystem::poller: return "poller";
    case Subsystem::midi: return "midi";
    case Subsystem::mcu: return "mcu";
    case Subsystem::scripter: return "scripter";
    case Subsystem::ax: return "ax";
    case Subsystem::appleScript: return "appleScript";
    case Subsystem::cgEvent: return "cgEvent";
    case Subsystem::keycmd: return "keycmd";
    case Subsystem::project: return "project";
    case Subsystem::library: return "library";
    case Subsystem::validation: return "validation";
    }
    return "main";
}

std::string_view Log::levelText(Level level) {
    switch (level) {
    case Level::debug: return "DEBUG";
    case Level::info: return "INFO";
    case Level::warn: return "WARN";
    case Level::error: return "ERROR";
    }
    return "INFO";
}

// log() compares these numbers with the numeric Level values, so both must keep one scale. Case is
// ignored: "WARN" gives 2. Unset, "info" and unknown texts such as "warning" give 1.
int Log::parseLevel(std::optional<std::string_view> value) {
    if (!value)
        return 1;
    auto text = lowercased(*value);
    if (text == "debug")
        return 0;
    if (text == "warn")
        return 2;
    if (text == "error")
        return 3;
    return 1;
}

bool Log::parseJSONFormat(std::optional<std::string_view> value) {
    return value && lowercased(*value) == "json";
}

int Log::levelFromEnvironment() { return parseLevel(environmentValue("LOG_LEVEL")); }

// Takes the configuration lock itself, so it must not be called with that lock held.
bool Log::usesJSONFormat() {
    auto& config = configuration();
    std::lock_guard guard(config.lock);
    if (!config.json)
        config.json = parseJSONFormat(environmentValue("LOG_FORMAT"));
    return *config.json;
}

// Counts each key in windows of one second. If perWindow were 2, five equal messages within a
// second would admit two and suppress three; the next one after the window is admitted with
// withheld 3, and starts a new window.
Log::Admission Log::RateTable::admit(const std::string& key, WallClock::time_point now) {
    std::lock_guard guard(mutex_);
    auto found = entries_.find(key);
    if (found == entries_.end()) {
        entries_.emplace(key, RateEntry{1, now, 0});
        prune(now);
        return {true, 0};
    }
    auto& entry = found->second;
    // Exactly one second still belongs to the old window, and so does a clock that has stepped
    // back.
    if (now - entry.windowStart > std::chrono::seconds(1)) {
        auto withheld = entry.suppressed;
        entry = RateEntry{1, now, 0};
        prune(now);
        return {true, withheld};
    }
    entry.count += 1;
    if (entry.count <= perWindow)
        return {true, 0};
    entry.suppressed += 1;
    return {false, 0};
}

// The caller must already hold mutex_. Entries with expired windows go first; if that is not
// enough, those with the oldest windows follow until capacity is met.
void Log::RateTable::prune(WallClock::time_point now) {
    if (entries_.size() <= capacity)
        return;
    std::erase_if(entries_, [&](const auto& item) { return now - item.second.windowStart > std::chrono::seconds(1); });
    if (entries_.size() <= capacity)
        return;
    // Keys are copied because the originals vanish as entries are erased. Pairs sort by time, then
    // by key. With 3 entries too many, the first 3 are erased.
    std::vector<std::pair<WallClock::time_point, std::string>> byAge;
    byAge.reserve(entries_.size());
    for (const auto& [key, entry] : entries_)
        byAge.emplace_back(entry.windowStart, key);
    std::sort(byAge.begin(), byAge.end());
    auto excess = entries_.size() - capacity;
    for (std::size_t i = 0; i < excess; ++i)
        entries_.erase(byAge[i].second);
}

void Log::RateTable::clear() {
    std::lock_guard guard(mutex_);
    entries_.clear();
}

std::size_t Log::RateTable::size() const {
    std::lock_guard guard(mutex_);
    return entries_.size();
}

std::optional<Log::RateEntry> Log::RateTable::entry(const std::string& key) const {
    std::lock_guard guard(mutex_);
    auto found = entries_.find(key);
    if (found == entries_.end())
        return std::nullopt;
    return found->second;
}

Log::Admission Log::admitMessage(const std::string& key, WallClock::time_point now) {
    return processRateTable().admit(key, now);
}

void Log::debug(std::string_view message, SubsystemName subsystem, std::source_location location) {
    log(Level::debug, message, subsystem, location.file_name(), static_cast<int>(location.line()));
}
void Log::info(std::string_view message, SubsystemName subsystem, std::source_location location) {
    log(Level::info, message, subsystem, location.file_name(), static_cast<int>(location.line()));
}
void Log::warn(std::string_view message, SubsystemName subsystem, std::source_location location) {
    log(Level::warn, message, subsystem, location.file_name(), static_cast<int>(location.line()));
}
void Log::error(std::string_view message, SubsystemName subsystem, std::source_location location) {
    log(Level::error, message, subsystem, location.file_name(), static_cast<int>(location.line()));
}

void Log::log(Level level, std::string_view message, const SubsystemName& subsystem, std::string_view file,
              int line) {
    // The level is copied out in its own block because logNow and writeLine take the same lock
    // further down.
    int minimum;
    {
        auto& config = configuration();
        std::lock_guard guard(config.lock);
        if (!config.minimumLevel)
            config.minimumLevel = levelFromEnvironment();
        minimum = *config.minimumLevel;
    }
    // Returning before the rate table keeps filtered messages from using up entries.
    if (static_cast<int>(level) < minimum)
        return;
    auto fileName = lastPathComponent(file);
    std::string key;
    key.reserve(message.size() + subsystem.text.size() + 8);
    // File and line are left out of the key, so the same text logged from two places shares one
    // limit. The longest level name has 5 letters, which with two separators fits the 8 reserved.
    key.append(levelText(level)).append("|").append(subsystem.text).append("|").append(message);
    auto admission = admitMessage(key, logNow());
    // The summary comes first because the withheld messages preceded this one. It goes straight to
    // writeLine, so it is not rate limited itself.
    if (admission.withheld > 0)
        writeLine(level, "Suppressed " + std::to_string(admission.withheld) + " identical messages", subsystem.text,
                  fileName, line);
    if (admission.admit)
        writeLine(level, message, subsystem.text, fileName, line);
}

std::string Log::lastPathComponent(std::string_view file) {
    auto slash = file.find_last_of('/');
    return std::string(slash == std::string_view::npos ? file : file.substr(slash + 1));
}

std::string Log::escapeJSON(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        // The unsigned copy matters where char is signed: a UTF-8 byte such as 0xC3 would be
        // negative and be taken for a control character below.
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (byte < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0xF];
            } else {
                out += c;
            }
        }
    }
    return out;
}

// The result ends in one line break. In JSON the timestamp goes in unescaped, so it must not
// contain quotes, backslashes or control characters.
std::string Log::formatRecord(Level level, std::string_view message, std::string_view subsystem,
                              std::string_view file, int line, std::string_view timestamp, bool json) {
    std::string out;
    if (json) {
        out.append("{\"ts\":\"").append(timestamp);
        out.append("\",\"level\":\"").append(levelText(level));
        out.append("\",\"subsystem\":\"").append(escapeJSON(subsystem));
        out.append("\",\"message\":\"").append(escapeJSON(message));
        out.append("\",\"file\":\"").append(escapeJSON(file));
        out.append("\",\"line\":").append(std::to_string(line)).append("}\n");
        return out;
    }
    // A line break inside a message would otherwise read as a record of its own.
    std::string safeMessage;
    safeMessage.reserve(message.size());
    for (char c : message) {
        if (c == '\n')
            safeMessage += "\\n";
        else if (c == '\r')
            safeMessage += "\\r";
        else
            safeMessage += c;
    }
    out.append("[").append(timestamp).append("] [").append(levelText(level)).append("] [").append(subsystem);
    out.append("] ").append(safeMessage).append(" (").append(file).append(":").append(std::to_string(line));
    out.append(")\n");
    return out;
}

void Log::writeLine(Level level, std::string_view message, std::string_view subsystem, std::string_view file,
                    int line) {
    auto timestamp = formatISO8601Fractional(logNow());
    bool json = usesJSONFormat();
    auto record = formatRecord(level, message, subsystem, file, line, timestamp, json);
    // The sink is copied and then called without the lock, so it may log or change the
    // configuration itself. While one is set, nothing goes to standard error.
    std::function<void(std::string_view)> sink;
    {
        auto& config = configuration();
        std::lock_guard guard(config.lock);
        sink = config.sink;
    }
    if (sink)
        sink(record);
    else
        writeAll(STDERR_FILENO, record);
}

void Log::setSinkForTesting(std::function<void(std::string_view)> sink) {
    auto& config = configuration();
    std::lock_guard guard(config.lock);
    config.sink = std::move(sink);
}

void Log::setClockForTesting(std::function<WallClock::time_point()> now) {
    auto& config = configuration();
    std::lock_guard guard(config.lock);
    config.now = std::move(now);
}

// Passing nullopt clears the stored value, so the next use reads the environment again.
void Log::overrideConfigurationForTesting(std::optional<int> minimumLevel, std::optional<bool> json) {
    auto& config = configuration();
    std::lock_guard guard(config.lock);
    config.minimumLevel = minimumLevel;
    config.json = json;
}

void Log::resetRateTableForTesting() {
    processRateTable().clear();
}

} // namespace corvane
