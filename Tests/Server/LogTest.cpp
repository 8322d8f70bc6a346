/*
 * Checks how log messages are filtered by level, formatted as text or JSON, and held back when
 * they repeat too fast. The earlier tests call the parsing, formatting and rate table code
 * directly with fixed values and times. The fixture tests send messages through the whole path and
 * collect what reaches an installed sink. Sink, clock, configuration override and the log's own
 * rate table are shared by the process, so the fixture resets them around its tests.
 */
#include "Corvane/Core/Log.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;

TEST(LogConfiguration, LevelAndFormatRules) {
    struct Case {
        std::optional<std::string_view> value;
        int level;
    };
    // Matching ignores case, and anything unrecognised, empty or unset falls back to 1 (info). The
    // word warning is among the unrecognised ones: only warn gives 2.
    const Case cases[] = {{std::nullopt, 1}, {"debug", 0}, {"DEBUG", 0}, {"info", 1}, {"warning", 1},
                          {"warn", 2},       {"Error", 3},  {"", 1},      {"verbose", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(Log::parseLevel(c.value), c.level) << (c.value ? *c.value : "(unset)");
    EXPECT_TRUE(Log::parseJSONFormat("JSON"));
    EXPECT_TRUE(Log::parseJSONFormat("json"));
    EXPECT_FALSE(Log::parseJSONFormat("text"));
    EXPECT_FALSE(Log::parseJSONFormat(std::nullopt));
}

// A raw line break in a message would split one record into two lines, so both kinds are written
// as a backslash and a letter. The sole real newline is the one that ends the record.
TEST(LogRecords, TextFormEscapesLineBreaks) {
    auto record = Log::formatRecord(Log::Level::warn, "first\nsecond\r[fake]", "server", "File.cpp", 12,
                                    "2025-03-04T05:06:07.089Z", false);
    EXPECT_EQ(record, "[2025-03-04T05:06:07.089Z] [WARN] [server] first\\nsecond\\r[fake] (File.cpp:12)\n");
}

TEST(LogRecords, JSONFormIsOneLineInFixedOrder) {
    // The explicit length of 14 counts the characters after C++ escapes are resolved, with the tab
    // and the \x01 byte as one each. The slash must come through unescaped.
    auto record = Log::formatRecord(Log::Level::info, std::string("q\" b\\ t\t c\x01 d/", 14), "saga", "a.cpp", 7,
                                    "2025-03-04T05:06:07.089Z", true);
    EXPECT_EQ(record, "{\"ts\":\"2025-03-04T05:06:07.089Z\",\"level\":\"INFO\",\"subsystem\":\"saga\","
                      "\"message\":\"q\\\" b\\\\ t\\t c\\u0001 d/\",\"file\":\"a.cpp\",\"line\":7}\n");
    EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 1);
    EXPECT_EQ(nlohmann::json::parse(record)["message"], std::string("q\" b\\ t\t c\x01 d/", 14));
    // Backspace takes the numeric form even though JSON has a short escape for it; the tab above
    // does use its short form.
    EXPECT_EQ(Log::escapeJSON("\b\x1b"), "\\u0008\\u001b");
}

TEST(LogRecords, FileReducesToLastComponent) {
    EXPECT_EQ(Log::lastPathComponent("/a/b/LogicProServer.cpp"), "LogicProServer.cpp");
    EXPECT_EQ(Log::lastPathComponent("Corvane/Server.cpp"), "Server.cpp");
    EXPECT_EQ(Log::lastPathComponent("plain.cpp"), "plain.cpp");
}

TEST(LogRateTable, TenPerWindowThenReportsWithheld) {
    Log::RateTable table;
    auto start = Log::WallClock::time_point{} + 1000s;
    int admitted = 0;
    // Calls 10 ms apart run from 0 to 240 ms, inside one window. The first 10 are admitted and the
    // other 15 refused, and that 15 is reported by the first call after the window, at 1001 ms.
    // Until then withheld stays 0, even on refused calls.
    for (int i = 0; i < 25; ++i) {
        auto a = table.admit("INFO|server|x", start + std::chrono::milliseconds(i * 10));
        admitted += a.admit ? 1 : 0;
        EXPECT_EQ(a.withheld, 0);
    }
    EXPECT_EQ(admitted, 10);
    auto next = table.admit("INFO|server|x", start + 1001ms);
    EXPECT_TRUE(next.admit);
    EXPECT_EQ(next.withheld, 15);
    // Other keys are counted apart.
    EXPECT_TRUE(table.admit("WARN|server|x", start).admit);
}

TEST(LogRateTable, SlowRepeatsAreNeverWithheld) {
    Log::RateTable table;
    auto start = Log::WallClock::time_point{} + 1000s;
    // One call every 2 seconds starts a new window each time, so 30 repeats never add up to the
    // cap.
    for (int i = 0; i < 30; ++i) {
        auto a = table.admit("k", start + std::chrono::seconds(2 * i));
        EXPECT_TRUE(a.admit);
        EXPECT_EQ(a.withheld, 0);
    }
}

TEST(LogRateTable, StaysBoundedKeepingNewestWindows) {
    Log::RateTable table;
    auto start = Log::WallClock::time_point{} + 1000s;
    // All 1500 keys arrive within 1.5 ms, so no window has run out and the size bound alone forces
    // entries from the table. The oldest, key0, must go and the newest, key1499, must stay.
    for (int i = 0; i < 1500; ++i)
        table.admit("key" + std::to_string(i), start + std::chrono::microseconds(i));
    EXPECT_EQ(table.size(), Log::RateTable::capacity);
    EXPECT_FALSE(table.entry("key0"));
    EXPECT_TRUE(table.entry("key1499"));
}

class LogSinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Log::resetRateTableForTesting();
        Log::setSinkForTesting([this](std::string_view line) { lines.emplace_back(line); });
    }
    // The sink captures this fixture, so it has to be removed before lines is destroyed.
    void TearDown() override {
        Log::setSinkForTesting(nullptr);
        Log::setClockForTesting(nullptr);
        Log::overrideConfigurationForTesting(std::nullopt, std::nullopt);
        Log::resetRateTableForTesting();
    }
    std::vector<std::string> lines;
};

TEST_F(LogSinkTest, MinimumLevelFilters) {
    Log::overrideConfigurationForTesting(1, false);
    Log::debug("hidden", Log::Subsystem::server);
    Log::info("shown", Log::Subsystem::server);
    Log::warn("shown too", "saga");
    Log::error("and this", Log::Subsystem::midi);
    ASSERT_EQ(lines.size(), 3u);
    // The match stops at the colon so that the test does not depend on the source line number of
    // the call.
    EXPECT_NE(lines[0].find("[INFO] [server] shown (LogTest.cpp:"), std::string::npos);
    EXPECT_NE(lines[1].find("[WARN] [saga] shown too"), std::string::npos);
    EXPECT_NE(lines[2].find("[ERROR] [midi] and this"), std::string::npos);
}

TEST_F(LogSinkTest, BurstIsCappedAtTen) {
    Log::overrideConfigurationForTesting(0, true);
    // The callback holds its own copy of the shared pointer, so changing *now here moves the log's
    // clock. Starting 24 hours after the epoch gives the 1970-01-02 timestamp checked below.
    auto now = std::make_shared<Log::WallClock::time_point>(Log::WallClock::time_point(std::chrono::hours(24)));
    Log::setClockForTesting([now] { return *now; });
    for (int i = 0; i < 25; ++i)
        Log::info("burst", Log::Subsystem::poller);
    ASSERT_EQ(lines.size(), 10u);
    auto record = nlohmann::json::parse(lines.front());
    EXPECT_EQ(record["file"], "LogTest.cpp");
    EXPECT_EQ(record["subsystem"], "poller");
    EXPECT_EQ(record["ts"], "1970-01-02T00:00:00.000Z") << "records carry the log's clock";
    // The next second's first copy reports the fifteen withheld, then itself.
    *now += std::chrono::milliseconds(1001);
    Log::info("burst", Log::Subsystem::poller);
    // Ten lines from the burst, one summary and one fresh copy make 12.
    ASSERT_EQ(lines.size(), 12u);
    auto suppressed = nlohmann::json::parse(lines[10]);
    EXPECT_EQ(suppressed["message"], "Suppressed 15 identical messages");
    EXPECT_EQ(suppressed["level"], "INFO");
    EXPECT_EQ(suppressed["subsystem"], "poller");
    EXPECT_EQ(nlohmann::json::parse(lines[11])["message"], "burst");
}

} // namespace
} // namespace corvane
