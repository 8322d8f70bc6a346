// Reading JSON from outside the process: the nesting bound and the members taken as written.

#include "Corvane/Core/JSONHelpers.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace corvane {
namespace {

using json = nlohmann::json;

// Builds balanced arrays one inside the other: 3 levels give [[[]]], so the count equals the
// nesting depth.
std::string nested(std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

TEST(JSONDepthLimit, BoundsNestingAndStillTellsNotJSON) {
    struct Case {
        std::string text;
        std::size_t maxDepth;
        std::optional<JSONInputFailure> failure;
    };
    // An object counts as a level just as an array does: nested(127) inside an object is 128 deep
    // and passes at 128, while nested(128) inside one makes 129 and fails. Malformed text outranks
    // depth: 300000 balanced pairs are tooDeep, yet the same text with a trailing x is notJSON, so
    // passing the bound must not end the syntax check.
    const Case cases[] = {
        {"1", 1, std::nullopt},
        {"[]", 1, std::nullopt},
        {"[[]]", 1, JSONInputFailure::tooDeep},
        {nested(128), 128, std::nullopt},
        {nested(129), 128, JSONInputFailure::tooDeep},
        {"{\"a\":" + nested(127) + ",\"b\":{}}", 128, std::nullopt},
        {"{\"a\":" + nested(128) + ",\"b\":{}}", 128, JSONInputFailure::tooDeep},
        {nested(300000), 128, JSONInputFailure::tooDeep},
        {nested(300000) + "x", 128, JSONInputFailure::notJSON},
        {std::string(300000, '['), 128, JSONInputFailure::notJSON},
        {"{\"a\":1,}", 128, JSONInputFailure::notJSON},
        {"", 128, JSONInputFailure::notJSON},
        {"\"\xff\"", 128, JSONInputFailure::notJSON},
    };
    for (const auto& c : cases) {
        auto parsed = parseJSONWithDepthLimit(c.text, c.maxDepth);
        if (c.failure) {
            // Some inputs run to 600000 characters, so a failure prints just the first 40.
            ASSERT_FALSE(parsed) << c.text.substr(0, 40);
            EXPECT_EQ(parsed.error(), *c.failure) << c.text.substr(0, 40);
        } else {
            ASSERT_TRUE(parsed) << c.text.substr(0, 40);
            EXPECT_EQ(*parsed, json::parse(c.text));
        }
    }
}

// The first number is the largest unsigned 64-bit value and the last one exceeds it, so both must
// take the number type the library picks. The text nests 5 deep, within the bound of 8.
TEST(JSONDepthLimit, BuildsTheSameValueAsTheLibrary) {
    const std::string text =
        R"({"id":18446744073709551615,"neg":-5,"f":0.25,"s":"a\/\u00e9","n":null,"t":true,)"
        R"("arr":[1,[2,{"k":[]}],{}],"dup":1,"dup":{"x":[false]},"big":100000000000000000000})";
    auto parsed = parseJSONWithDepthLimit(text, 8);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, json::parse(text));
    // For a repeated key the later value replaces the earlier 1.
    EXPECT_EQ((*parsed)["dup"], (json{{"x", {false}}}));
}

TEST(RawJSONMember, FindsTopLevelMembersAsWritten) {
    struct Case {
        std::string text;
        std::optional<std::string> id;
    };
    const Case cases[] = {
        {R"({"id":1})", "1"},
        {R"( { "a" : {"id":2}, "id" :  "x\"y"  } )", R"("x\"y")"},
        {R"({"id":1,"id":[1, {"id":3}]})", R"([1, {"id":3}])"},
        {R"({"\u0069d":100000000000000000000})", "100000000000000000000"},
        {R"({"a":"}\"{]","b":[{"c":"]"}],"id":-0})", "-0"},
        {R"({"id":1.0e+2,"z":0})", "1.0e+2"},
        {R"({"idx":1,"i":2})", std::nullopt},
        {R"([{"id":1}])", std::nullopt},
        {R"({})", std::nullopt},
        {R"("id")", std::nullopt},
    };
    for (const auto& c : cases) {
        auto found = rawJSONMember(c.text, "id");
        if (c.id) {
            ASSERT_TRUE(found) << c.text;
            EXPECT_EQ(*found, *c.id) << c.text;
        } else {
            EXPECT_FALSE(found) << c.text;
        }
    }
}

TEST(RawJSONMember, StaysInsideTextThatIsCutShort) {
    const std::string text = R"({"a":{"b":"c\"d"},"id":"x","e":[1,{"f":2}]})";
    for (std::size_t length = 0; length <= text.size(); ++length) {
        auto prefix = std::string_view(text).substr(0, length);
        if (auto found = rawJSONMember(prefix, "id")) {
            // The bytes after the prefix still belong to text, so reading past the cut would not
            // crash. Comparing pointers is what reveals a view that reaches beyond it. Whether a
            // member is found at a given length is left open.
            EXPECT_GE(found->data(), prefix.data());
            EXPECT_LE(found->data() + found->size(), prefix.data() + prefix.size());
        }
    }
}

} // namespace
} // namespace corvane
