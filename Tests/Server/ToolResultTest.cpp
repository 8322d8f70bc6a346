/*
 * Builds tool results, tool definitions and the packaged profile from literal input and compares
 * them, field by field, with the JSON a client would receive. Results and definitions are checked
 * twice, once as in-memory optionals and once after toJSON, because an unset optional must be
 * missing from the wire, not written as null. The profile tests cover the fixed operation set, the
 * text of its identity document, and the consent check that returns a refusal result or nothing.
 * The tests share no state, so each can run alone.
 */
#include "Corvane/Server/PackagedProfile.hpp"
#include "Corvane/Core/ToolResult.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane {
namespace {

using json = nlohmann::json;

// Only text that parses as a JSON object becomes the structured content itself. Other text,
// including valid JSON of another type, is wrapped under "message" as the original string: "5"
// gives {"message":"5"}, not the number 5.
TEST(ToolResults, StructuredContentFollowsTheText) {
    struct Case {
        std::string text;
        json structured;
    };
    // The second row has blanks and a newline around its object. They don't stop the parse, and
    // the text block on the wire must still hold them unchanged.
    const Case cases[] = {
        {"{}", json::object()},
        {"  {\"a\":1}\n", json{{"a", 1}}},
        {"[1,2]", json{{"message", "[1,2]"}}},
        {"5", json{{"message", "5"}}},
        {"\"s\"", json{{"message", "\"s\""}}},
        {"true", json{{"message", "true"}}},
        {"null", json{{"message", "null"}}},
        {"", json{{"message", ""}}},
        {"Unknown tool: logic_x", json{{"message", "Unknown tool: logic_x"}}},
    };
    for (const auto& c : cases) {
        auto result = makeToolResult(c.text, true);
        // An assertion that ends the test, since the next line dereferences the optional.
        ASSERT_TRUE(result.structuredContent) << c.text;
        EXPECT_EQ(*result.structuredContent, c.structured) << c.text;
        auto wire = result.toJSON();
        EXPECT_EQ(wire["content"], (json::array({{{"type", "text"}, {"text", c.text}}})));
        EXPECT_EQ(wire["isError"], true);
    }
    // The flag must be written even for a success. A missing key would read as null here, which
    // does not equal false.
    EXPECT_EQ(makeToolResult("{}", false).toJSON()["isError"], false);
}

TEST(ToolResults, ExplicitStructuredContentIsNeverDerived) {
    // This text would yield {"a":1} if it were derived, so an empty optional proves that the
    // caller's nullopt is respected.
    auto none = makeToolResultWithStructuredContent("{\"a\":1}", std::nullopt, false);
    EXPECT_FALSE(none.structuredContent);
    EXPECT_FALSE(none.toJSON().contains("structuredContent"));
    auto given = makeToolResultWithStructuredContent("Permissions granted.", json{{"ok", true}}, false);
    // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
    // inside the braces.
    EXPECT_EQ(*given.structuredContent, (json{{"ok", true}}));
}

TEST(ToolResults, FailureBuildersWriteTheEnvelope) {
    // The caller's extra fields land beside the fixed ones at the top level of the envelope, not
    // in a nested object.
    auto invalid = makeInvalidParamsResult("bad", json{{"operation", "x.y"}});
    EXPECT_TRUE(invalid.isError);
    EXPECT_EQ(*invalid.structuredContent,
              (json{{"success", false}, {"state", "C"}, {"error", "invalid_params"}, {"hint", "bad"}, {"operation", "x.y"}}));

    auto plain = makeNotExposedResult("mixer.set_send");
    // A reference into plain, which must outlive it. Being const, it cannot insert a key on
    // lookup, so each key read below has to exist.
    const auto& envelope = *plain.structuredContent;
    EXPECT_EQ(envelope["error"], "command_not_exposed");
    EXPECT_EQ(envelope["hint"], "mixer.set_send is not exposed in the production MCP contract");
    EXPECT_EQ(envelope["not_exposed"], true);
    EXPECT_EQ(envelope["supported"], false);
    auto detailed = makeNotExposedResult("mixer.set_send", "use set_send_level_verified");
    EXPECT_EQ((*detailed.structuredContent)["hint"],
              "mixer.set_send is not exposed in the production MCP contract \u2014 use set_send_level_verified");
}

TEST(ToolDefinitions, SharedInputSchemaAndOutputSchemas) {
    auto definition = makeCuratedToolDefinition("logic_midi", "MIDI operations.", "MIDI command to execute");
    auto wire = definition.toJSON();
    EXPECT_EQ(wire["inputSchema"],
              (json{{"type", "object"},
                    {"properties",
                     {{"command", {{"type", "string"}, {"description", "MIDI command to execute"}}},
                      {"params", {{"type", "object"}, {"description", "Command-specific parameters"}}}}},
                    {"required", {"command"}}}));
    EXPECT_FALSE(wire.contains("outputSchema"));
    // The second call replaces the first schema instead of merging with it, so nothing of {"a":1}
    // is left, while name and input schema carry over.
    auto twice = withOutputSchema(withOutputSchema(definition, json{{"a", 1}}), makeHonestContractOutputSchema());
    EXPECT_EQ(*twice.outputSchema, makeHonestContractOutputSchema());
    EXPECT_EQ(twice.name, "logic_midi");
    EXPECT_EQ(*twice.inputSchema, *definition.inputSchema);
    auto schema = makeHonestContractOutputSchema();
    EXPECT_EQ(schema.size(), 4u);
    EXPECT_FALSE(schema.contains("required"));
    EXPECT_EQ(schema["additionalProperties"], true);
}

TEST(PackagedProfile, MembersAndIdentityDocument) {
    const auto& members = packagedAllowedOperations();
    ASSERT_EQ(members.size(), 26u);
    EXPECT_EQ(*members.begin(), "logic_midi.list_ports");
    EXPECT_EQ(*members.rbegin(), "logic_transport.toggle_metronome");
    EXPECT_FALSE(members.contains("logic_edit.undo"));
    EXPECT_EQ(packagedToolNames(), (std::set<std::string>{"logic_midi", "logic_mixer", "logic_plugins", "logic_project",
                                                          "logic_system", "logic_tracks", "logic_transport"}));
    auto document = packageIdentityDocument();
    ASSERT_TRUE(document);
    // With a start position of 0, rfind can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(document->rfind("{\"allowedOperations\":[\"logic_midi.list_ports\",", 0), 0u);
    // Pins the compact form: keys in alphabetical order, with no blank between them. Reordering
    // the fields would break this match even if the parsed content were equal.
    EXPECT_NE(document->find("\"logic_transport.toggle_metronome\"],\"profile\":\"orvo-logic-curated-v1\",\"version\":"
                             "\"3.18.0\"}"),
              std::string::npos);
    EXPECT_EQ(document->find(' '), std::string::npos);
    EXPECT_EQ(json::parse(*document)["allowedOperations"].size(), 26u);
}

TEST(PackagedProfile, NavigationConsentRule) {
    struct Case {
        std::string tool, command;
        std::optional<json> params;
        std::optional<std::string> refusedKey;
    };
    // Each key is guarded for its own command only. It may be absent or exactly the boolean false;
    // the string "false" and null are refused, as is true. Params that are missing or no object
    // carry no key and pass.
    const Case cases[] = {
        {"logic_project", "inspect_session", json{{"allow_ui_navigation", false}}, std::nullopt},
        {"logic_project", "inspect_session", json{{"allow_ui_navigation", "false"}}, "allow_ui_navigation"},
        {"logic_project", "inspect_session", json{{"allow_ui_navigation", nullptr}}, "allow_ui_navigation"},
        {"logic_project", "inspect_session", json::object(), std::nullopt},
        {"logic_project", "inspect_session", std::nullopt, std::nullopt},
        {"logic_project", "inspect_session", json("text"), std::nullopt},
        {"logic_plugins", "get_inventory", json{{"reveal_mixer", true}}, "reveal_mixer"},
        {"logic_project", "inspect_session", json{{"reveal_mixer", true}}, std::nullopt},
        {"logic_transport", "play", json{{"allow_ui_navigation", true}}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto refusal = checkPackagedNavigationConsent(c.tool, c.command, c.params ? &*c.params : nullptr);
        // Stops the test on a mismatch, so that refusedKey surely has a value when the hint is
        // built from it below.
        ASSERT_EQ(refusal.has_value(), c.refusedKey.has_value()) << c.tool << "." << c.command;
        if (!refusal)
            continue;
        const auto& envelope = *refusal->structuredContent;
        EXPECT_TRUE(refusal->isError);
        EXPECT_EQ(envelope["error"], "invalid_params");
        EXPECT_EQ(envelope["hint"], "The packaged curated profile only accepts " + *c.refusedKey + ": false.");
        EXPECT_EQ(envelope["write_attempted"], false);
        EXPECT_EQ(envelope["navigation_performed"], false);
    }
}

} // namespace
} // namespace corvane
