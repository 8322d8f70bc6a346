/*
 * Exercises JSON text handling from single characters up to whole records: string escaping, a
 * writer that sorts keys and refuses what JSON cannot carry, strict UTF-8 and ISO 8601 checks, and
 * the typed encode and decode calls. The sample record takes the full path: to_json builds a
 * document, the encoder turns it into text, and the decoder parses that text and fills a new
 * record through from_json. Writer and decoder failures come back as values with a kind and a
 * description, while the plain string encoder puts its failure into the returned text. Later tests
 * cover the shared lock and encoding from several threads.
 */
#include "Corvane/Core/JSONHelpers.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <thread>

namespace corvane {

// Sits in the same namespace as its to_json and from_json, outside the anonymous one, because
// nlohmann::json finds those two by argument-dependent lookup.
struct SampleRecord {
    std::string path;
    double level = 0;
    std::map<std::string, int> nested;
    Date when{};
};

// The key zeta_path is listed first but sorts last, so the expected texts show that order comes
// from the keys and not from the fields.
void to_json(nlohmann::json& j, const SampleRecord& r) {
    j = nlohmann::json{{"zeta_path", r.path}, {"level", r.level}, {"nested", r.nested}, {"when", r.when}};
}

// at() throws on a missing key and get_to on a value of the wrong type, so a record is never
// accepted with a field silently left at its default.
void from_json(const nlohmann::json& j, SampleRecord& r) {
    j.at("zeta_path").get_to(r.path);
    j.at("level").get_to(r.level);
    j.at("nested").get_to(r.nested);
    j.at("when").get_to(r.when);
}

namespace {

TEST(EscapeJSONString, EscapesByTable) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // The NUL case needs an explicit length, since a plain literal would end at the NUL and test
    // an empty string. The slash, 0x7f and U+2028/2029 cases fix what must pass through unchanged;
    // escaping the slash is left to the writer.
    const Case cases[] = {
        {"a\"b", "a\\\"b"},
        {"a\\b", "a\\\\b"},
        {"\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
        {std::string("\x01", 1), "\\u0001"},
        {"\x1f", "\\u001f"},
        {std::string("\0", 1), "\\u0000"},
        {"a/b", "a/b"},
        {"\x7f", "\x7f"},
        {"Entrée \u2028\u2029", "Entrée \u2028\u2029"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(escapeJSONString(c.input), c.expected) << c.input;
}

TEST(WriteJSON, SortsKeysAtEveryLevelAndEscapesSolidus) {
    auto value = nlohmann::json::parse(R"({"b":{"z":1,"a":[{"y":2,"x":"a/b"}]},"a":true})");
    auto compact = writeJSON(value, true);
    ASSERT_TRUE(compact);
    EXPECT_EQ(*compact, R"({"a":true,"b":{"a":[{"x":"a\/b","y":2}],"z":1}})");
    auto pretty = writeJSON(value, false);
    ASSERT_TRUE(pretty);
    std::string stripped;
    bool inString = false;
    for (size_t i = 0; i < pretty->size(); ++i) {
        char c = (*pretty)[i];
        // A quote counts as a string boundary unless a backslash precedes it. That is enough for
        // this value, where no string ends in a backslash.
        if (c == '"' && (i == 0 || (*pretty)[i - 1] != '\\'))
            inString = !inString;
        if (!inString && (c == ' ' || c == '\n'))
            continue;
        stripped += c;
    }
    EXPECT_EQ(stripped, *compact);
    EXPECT_NE(pretty->find('\n'), std::string::npos);
}

TEST(WriteJSON, NumbersAndEmptyContainers) {
    auto value = nlohmann::json::object();
    value["i"] = -42;
    // The largest 64-bit unsigned value fits neither a signed integer nor a double exactly, so it
    // shows that unsigned numbers keep a path of their own.
    value["u"] = std::numeric_limits<std::uint64_t>::max();
    value["f"] = 0.1;
    value["g"] = 2.0;
    value["e"] = nlohmann::json::array();
    value["o"] = nlohmann::json::object();
    auto out = writeJSON(value, true);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, R"({"e":[],"f":0.1,"g":2.0,"i":-42,"o":{},"u":18446744073709551615})");
    // nlohmann::json compares integers and floats by value, so 2 would equal 2.0 here; only the
    // text comparison above holds the ".0".
    EXPECT_EQ(nlohmann::json::parse(*out), value);
}

TEST(WriteJSON, RefusesNonFiniteNumbersAndBadUTF8) {
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        // Nested one level down so that the error has a path to report. The library's own dump()
        // would write null for these values without complaint.
        nlohmann::json value = {{"outer", {{"level", bad}}}};
        auto out = writeJSON(value, true);
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error().kind, JSONError::Kind::encodingFailed);
        EXPECT_NE(out.error().description().find("$.outer.level"), std::string::npos);
    }
    // The json type stores any bytes as a string, so bad UTF-8 first shows up when the value is
    // written.
    nlohmann::json badString = std::string("\xff\xfe");
    EXPECT_FALSE(writeJSON(badString, true));
}

// Every layout is the same writer: sorted keys, the same refusals; only the layout differs.
TEST(WriteJSON, LayoutOptions) {
    auto value = nlohmann::json::parse(R"({"z":"a/b","a":{"n":2.0,"l":[1]}})");
    struct Case {
        const char* name;
        JSONWriteOptions options;
        std::string expected;
    };
    const Case cases[] = {
        {"canonical compact", {.compact = true}, R"({"a":{"l":[1],"n":2.0},"z":"a\/b"})"},
        {"canonical pretty", {}, "{\n  \"a\": {\n    \"l\": [\n      1\n    ],\n    \"n\": 2.0\n  },\n  \"z\": \"a\\/b\"\n}"},
        {"plain solidus, compact", {.compact = true, .escapeSolidus = false}, R"({"a":{"l":[1],"n":2.0},"z":"a/b"})"},
        {"plain solidus, spaced colon",
         {.compact = false, .escapeSolidus = false, .spacedColon = true},
         "{\n  \"a\" : {\n    \"l\" : [\n      1\n    ],\n    \"n\" : 2.0\n  },\n  \"z\" : \"a/b\"\n}"},
        {"spaced colon has no say in the compact form",
         {.compact = true, .escapeSolidus = false, .spacedColon = true},
         R"({"a":{"l":[1],"n":2.0},"z":"a/b"})"},
    };
    for (const auto& c : cases) {
        auto out = writeJSON(value, c.options);
        ASSERT_TRUE(out) << c.name;
        EXPECT_EQ(*out, c.expected) << c.name;
        nlohmann::json nonFinite = {{"outer", {{"level", std::nan("")}}}};
        auto refused = writeJSON(nonFinite, c.options);
        ASSERT_FALSE(refused) << c.name;
        EXPECT_NE(refused.error().description().find("$.outer.level"), std::string::npos) << c.name;
    }
    // The bool form is shorthand for the options form, with the solidus still escaped by default.
    EXPECT_EQ(writeJSON(value, true), writeJSON(value, JSONWriteOptions{.compact = true}));
}

// JSON has no literal for NaN or the infinities, so they become strings, which the writer accepts;
// finite values stay numbers.
TEST(ExplicitNumber, GivesNonFiniteValuesAWritableForm) {
    EXPECT_EQ(explicitNumber(1.5), nlohmann::json(1.5));
    EXPECT_EQ(explicitNumber(std::nan("")), nlohmann::json("NaN"));
    EXPECT_EQ(explicitNumber(-std::numeric_limits<double>::infinity()), nlohmann::json("-Infinity"));
    EXPECT_TRUE(writeJSON(explicitNumber(std::numeric_limits<double>::infinity()), true));
}

TEST(UTF8Validation, RejectsMalformedSequences) {
    EXPECT_TRUE(isValidUTF8("plain ascii"));
    EXPECT_TRUE(isValidUTF8("\u00e9\u4e2d\U0001F600"));
    // Decoded naively, these would give U+002F (a slash in two bytes), U+D800 and U+110000; the
    // last one starts a three-byte sequence but has only two bytes.
    EXPECT_FALSE(isValidUTF8("\xc0\xaf"));         // overlong
    EXPECT_FALSE(isValidUTF8("\xed\xa0\x80"));     // surrogate
    EXPECT_FALSE(isValidUTF8("\xf4\x90\x80\x80")); // above U+10FFFF
    EXPECT_FALSE(isValidUTF8("\xe4\xb8"));         // truncated
}

TEST(ISO8601, WritesThreeFractionalDigitsAndZ) {
    using namespace std::chrono;
    // 89,999 microseconds must print as 089: the digits past the millisecond are cut off, where
    // rounding would give 090.
    Date date = sys_days{year{2025} / 3 / 4} + hours{5} + minutes{6} + seconds{7} + microseconds{89'999};
    EXPECT_EQ(formatISO8601Fractional(date), "2025-03-04T05:06:07.089Z");
    auto parsed = parseISO8601Fractional("2025-03-04T05:06:07.089Z");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, time_point_cast<Date::duration>(sys_days{year{2025} / 3 / 4} + hours{5} + minutes{6} +
                                                       seconds{7} + milliseconds{89}));
    // One fractional digit is enough, and .5 means 500 ms. The offset is subtracted, so 07:06:07
    // at +02:00 is 05:06:07 UTC.
    auto offset = parseISO8601Fractional("2025-03-04T07:06:07.5+02:00");
    ASSERT_TRUE(offset);
    EXPECT_EQ(formatISO8601Fractional(*offset), "2025-03-04T05:06:07.500Z");
    // In order: no fraction, a point without digits, month 13, a space in place of the T, no zone,
    // and no date at all.
    for (const char* bad : {"2025-03-04T05:06:07Z", "2025-03-04T05:06:07.Z", "2025-13-04T05:06:07.000Z",
                            "2025-03-04 05:06:07.000Z", "2025-03-04T05:06:07.000", "garbage"})
        EXPECT_FALSE(parseISO8601Fractional(bad)) << bad;
}

TEST(SharedEncoders, RecordRoundTripAndErrorObjects) {
    SampleRecord record{"/tmp/x", 0.5, {{"b", 2}, {"a", 1}}, std::chrono::system_clock::from_time_t(0)};
    auto compact = encodeJSONString(record, true);
    EXPECT_EQ(compact,
              R"({"level":0.5,"nested":{"a":1,"b":2},"when":"1970-01-01T00:00:00.000Z","zeta_path":"\/tmp\/x"})");
    auto back = decodeJSONString<SampleRecord>(compact);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->path, "/tmp/x");
    EXPECT_EQ(back->when, record.when);

    record.level = std::nan("");
    auto failed = encodeJSONString(record, true);
    // The caller gets a string either way, so a failure is itself a JSON object; rfind from
    // position 0 tests for the prefix only.
    EXPECT_EQ(failed.rfind(R"({"error":"Failed to encode SampleRecord: )", 0), 0u) << failed;
    EXPECT_TRUE(nlohmann::json::parse(failed).is_object());
    auto throwing = encodeJSONStringThrowing(record, false);
    ASSERT_FALSE(throwing);
    EXPECT_EQ(throwing.error().kind, JSONError::Kind::encodingFailed);
    EXPECT_EQ(throwing.error().typeName, "SampleRecord");
}

TEST(SharedDecoder, FailuresAreTyped) {
    auto invalid = decodeJSONString<nlohmann::json>("\xff");
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().description(), "Input string is not valid UTF-8");

    auto notJSON = decodeJSONString<nlohmann::json>("{");
    ASSERT_FALSE(notJSON);
    EXPECT_EQ(notJSON.error().kind, JSONError::Kind::decodingFailed);

    // The date is well formed but lacks a fraction, and the reason from inside the record's
    // conversion must survive into the decoder's description.
    auto noFraction = decodeJSONString<SampleRecord>(
        R"({"zeta_path":"p","level":1,"nested":{},"when":"2025-03-04T05:06:07Z"})");
    ASSERT_FALSE(noFraction);
    EXPECT_NE(noFraction.error().description().find(
                  "Expected ISO8601 with fractional seconds, got 2025-03-04T05:06:07Z"),
              std::string::npos);
}

TEST(SharedDecoder, InvalidUTF8FailsWithoutTakingTheLock) {
    // This thread already holds the lock, so a decoder that locked an ordinary mutex before
    // checking the bytes would hang here instead of failing.
    std::lock_guard held(sharedJSONLock());
    auto invalid = decodeJSONString<nlohmann::json>("\xc3");
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().kind, JSONError::Kind::invalidUTF8);
}

TEST(SharedEncoders, ConcurrentEncodesAllSucceed) {
    // Sized before any thread starts, so the vector never reallocates and each thread writes only
    // its own slot; i is captured by value because the loop goes on changing it.
    std::vector<std::string> results(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] {
            nlohmann::json value = {{"index", i}, {"text", std::string(2000, 'x')}};
            // Alternates compact and pretty output; the last round, k = 49, leaves the pretty text
            // in the slot.
            for (int k = 0; k < 50; ++k)
                results[i] = encodeJSONString(value, k % 2 == 0);
        });
    for (auto& t : threads)
        t.join();
    // Read only after every join. A failed encode would also parse, as an error object, but its
    // missing index would not equal i.
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(nlohmann::json::parse(results[i])["index"], i);
}

// The encoder's error texts quote this name, so the namespace must not appear in it.
TEST(TypeNames, DropNamespaces) {
    EXPECT_EQ(JSONTypeName<SampleRecord>::name(), "SampleRecord");
}

} // namespace
} // namespace corvane
