#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "Corvane/Tools/Registry/DispatcherHelpers.hpp"

using namespace corvane;
using nlohmann::json;

TEST(DispatcherHelpers, AliasedStringReads) {
    std::vector<std::string> ids = {"step_id", "stepId"};
    EXPECT_EQ(readAliasedStringParam(json{{"step_id", "s1"}, {"stepId", "s1"}}, ids, "d"), "s1");
    EXPECT_EQ(readAliasedStringParam(json{{"step_id", "s1"}, {"stepId", "s2"}}, ids, "d"), "d");
    EXPECT_EQ(readAliasedStringParam(json{{"step_id", nullptr}, {"stepId", "s2"}}, ids, "d"), "s2");
    EXPECT_EQ(readAliasedStringParam(json{{"step_id", 5}, {"stepId", "5"}}, ids, "d"), "5");
    EXPECT_EQ(readAliasedStringParam(json::object(), ids, "d"), "d");
    EXPECT_EQ(readAliasedStringParam(json{{"name", 3}}, {"name"}, ""), "3");
    EXPECT_EQ(readAliasedStringParam(json{{"name", 3.0}}, {"name"}, ""), "3.0");
    EXPECT_EQ(readAliasedStringParam(json{{"name", true}}, {"name"}, ""), "true");
    EXPECT_EQ(readAliasedStringParam(json{{"name", json::array()}}, {"name"}, "x"), "x");
}

TEST(DispatcherHelpers, AliasedDoubleReads) {
    std::vector<std::string> keys = {"tempo", "bpm"};
    struct Case {
        json params;
        std::optional<double> expected;
    };
    for (const auto& c : std::vector<Case>{
             {json{{"tempo", "120"}}, 120.0},
             {json{{"tempo", " 120"}}, std::nullopt},
             {json{{"tempo", "120 "}}, std::nullopt},
             {json{{"tempo", "120bpm"}}, std::nullopt},
             {json{{"tempo", "120,5"}}, std::nullopt},
             {json{{"tempo", "1e2"}}, 100.0},
             {json{{"tempo", "0x10"}}, 16.0},
             {json{{"tempo", "inf"}}, std::nullopt},
             {json{{"tempo", "nan"}}, std::nullopt},
             {json{{"tempo", true}}, std::nullopt},
             {json{{"tempo", ""}}, std::nullopt},
             {json{{"tempo", 120}, {"bpm", 120.0}}, 120.0},
             {json{{"tempo", 120}, {"bpm", 121}}, std::nullopt},
             {json::object(), std::nullopt},
         }) {
        EXPECT_EQ(readAliasedDoubleParam(c.params, keys), c.expected) << c.params.dump();
    }
}

TEST(DispatcherHelpers, IntegerReads) {
    struct Case {
        json value;
        std::optional<std::int64_t> expected;
    };
    for (const auto& c : std::vector<Case>{
             {7, 7},
             {7.0, 7},
             {7.5, std::nullopt},
             {9.3e18, std::nullopt},
             {" 42\n", 42},
             {"", std::nullopt},
             {"-", std::nullopt},
             {"+", std::nullopt},
             {"1.0", std::nullopt},
             {"1 2", std::nullopt},
             {"-5", -5},
             {"+5", 5},
             {"9223372036854775808", std::nullopt},
             {"\u00a012\u3000", 12},
             {true, std::nullopt},
             {nullptr, std::nullopt},
         }) {
        EXPECT_EQ(intFromParamValue(c.value), c.expected) << c.value.dump();
    }
    EXPECT_EQ(readAliasedIntParam(json{{"index", 2}, {"track", "2"}}, {"index", "track"}), 2);
    EXPECT_EQ(readAliasedIntParam(json{{"index", 2}, {"track", 3}}, {"index", "track"}), std::nullopt);
    EXPECT_EQ(readAliasedIntParam(json{{"index", "x"}, {"track", 3}}, {"index", "track"}), std::nullopt);
}

TEST(DispatcherHelpers, BooleanReads) {
    EXPECT_EQ(readAliasedBoolParam(json{{"enabled", "YeS"}}, {"enabled"}), true);
    EXPECT_EQ(readAliasedBoolParam(json{{"enabled", " yes"}}, {"enabled"}), std::nullopt);
    EXPECT_EQ(readAliasedBoolParam(json{{"enabled", 2}}, {"enabled"}), std::nullopt);
    EXPECT_EQ(readAliasedBoolParam(json{{"enabled", 0}}, {"enabled"}), false);
    EXPECT_EQ(readAliasedBoolParam(json{{"a", "no"}, {"b", true}}, {"a", "b"}), false);
    EXPECT_EQ(readAliasedBoolParam(json{{"a", 1.0}}, {"a"}), std::nullopt);

    EXPECT_EQ(readLiteralBoolParam(json::object(), "confirmed").kind, LiteralBoolRead::Kind::absent);
    EXPECT_EQ(readLiteralBoolParam(json{{"confirmed", true}}, "confirmed"),
              (LiteralBoolRead{LiteralBoolRead::Kind::value, true, ""}));
    for (const json& bad : {json("true"), json(1), json(nullptr)}) {
        auto read = readLiteralBoolParam(json{{"bypassed", bad}}, "bypassed");
        EXPECT_EQ(read.kind, LiteralBoolRead::Kind::invalid);
        EXPECT_EQ(read.message, "'bypassed' must be a literal boolean true or false");
    }
}

TEST(DispatcherHelpers, NumberTexts) {
    EXPECT_EQ(shortestDoubleText(5.0), "5.0");
    EXPECT_EQ(shortestDoubleText(0.1), "0.1");
    EXPECT_EQ(shortestDoubleText(-2.5), "-2.5");
    EXPECT_EQ(std::stod(shortestDoubleText(1e20)), 1e20);
    EXPECT_EQ(trimWhitespaceAndNewlines("\u2003 a b \n"), "a b");
}

TEST(DispatcherHelpers, ConfirmationRequest) {
    EXPECT_FALSE(confirmationRequiredResult("save").has_value());   // l1
    EXPECT_FALSE(confirmationRequiredResult("audit").has_value());  // none
    EXPECT_FALSE(confirmationRequiredResult("bogus").has_value());
    EXPECT_EQ(confirmationRequiredResult("close"),
              R"j({"command":"close","confirm_command":"logic_project(\"close\", {confirmed: true})","level":"L3","message":"This operation may change project state or cause data loss.","status":"confirmation_required","success":false,"write_attempted":false})j");
    auto open = json::parse(*confirmationRequiredResult("open"));
    EXPECT_EQ(open["level"], "L2");
}

TEST(DispatcherHelpers, ResultReaders) {
    EXPECT_EQ(extractResultPayload(R"({"success":true,"state":"A","verified":true,"bars":4})"), json({{"bars", 4}}));
    EXPECT_EQ(extractResultPayload("[1]"), json::object());
    EXPECT_EQ(extractResultPayload("nope"), json::object());
    EXPECT_FALSE(parseJSONObject("[1]").has_value());

    EXPECT_TRUE(resultReportsUnverified(R"({"verified":false})", false));
    EXPECT_FALSE(resultReportsUnverified(R"({"verified":false})", true));
    EXPECT_FALSE(resultReportsUnverified(R"({"success":false})", false));
    EXPECT_TRUE(resultReportsVerified(R"({"verified":1})", false));
    EXPECT_FALSE(resultReportsVerified(R"({"verified":"true"})", false));

    EXPECT_TRUE(makeVerifiedToolResult(R"({"verified":false})", false).isError);
    EXPECT_FALSE(makeVerifiedToolResult(R"({"verified":true})", false).isError);
    EXPECT_TRUE(makeVerifiedToolResult(R"({"verified":true})", true).isError);
    EXPECT_EQ(makeVerifiedToolResult("plain", false).text, "plain");

    EXPECT_TRUE(toolResultReportsVerified(makeToolResult(R"({"verified":true})", false)));
    EXPECT_FALSE(toolResultReportsVerified(makeToolResult(R"({"verified":true})", true)));
    EXPECT_FALSE(toolResultReportsVerified(makeToolResult(R"({"verified":1})", false)));
    EXPECT_FALSE(toolResultReportsVerified(makeToolResultWithStructuredContent(R"({"verified":true})", std::nullopt, false)));
}
