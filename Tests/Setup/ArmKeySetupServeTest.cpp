// setup_arm_key through `corvane-harness serve --scene` over MCP, HOME a temporary directory: the
// consent and configuration refusals, the trace each answer past consent leaves, and the consented
// setup proved by a record-arm flip the setup puts back; the shipped `Corvane` does not carry the command.

#include "Transport/HarnessServe.hpp"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// One track starts armed and the other unarmed, so a stray write that armed or disarmed both would
// change at least one flag that the tests compare at the end.
const char* const kScene = R"({"tracks": [{"name": "Bass", "type": "audio", "arm": true},
                                          {"name": "Keys", "type": "software_instrument", "arm": false}]})";

// The stream is a temporary, destroyed at the end of its statement, so the scene is flushed and
// closed before the path is returned and a server is started on it.
fs::path writeScene(const fs::path& dir) {
    const fs::path path = dir / "scene.json";
    std::ofstream(path) << kScene;
    return path;
}

// With no answer the result is a null json, whose size() is 0, so the tests that expect one trace
// stop at their size assertion before indexing traces[0].
json recentTraces(Serve& serve) {
    auto answer = serve.call("logic_system", "list_recent_traces", json::object());
    return answer ? answer->body["traces"] : json();
}

// The stage reached decides the trace. Refusals at the consent and deadline stages leave none,
// while a chord that cannot be resolved ends one in state "C".
TEST(ArmKeySetupServe, RefusalsBeforeTheChordLeaveNoTraceAndLaterAnswersEndOne) {
    // A runaway value is quoted by its first 64 bytes and an ellipsis.
    const std::string digits(5000, '7');
    // Five thousand digits exceed any built-in integer type, so parsing fails on range and not on
    // a stray character as with "8s". The expected quote is 64 sevens followed by the ellipsis
    // character.
    const std::string excerpt = digits.substr(0, 64) + "\u2026";
    struct Case {
        const char* label;
        // NAME=value settings for the server of this case, which reads its deadline and chord
        // overrides from them.
        std::vector<std::string> environment;
        json params;
        std::string error;
        std::string stage;
        std::string hint; // empty: not checked
        std::optional<std::string> traceState; // nothing: no trace
    };
    // The first case sends a boolean true where the others send the string "true", so it is the
    // type of the value that gets it refused. Neither deadline case sets a chord variable, and
    // neither chord case sets a deadline, so each refusal has a single cause.
    const std::vector<Case> cases = {
        {"consent as a boolean", {}, json{{"consent", true}}, "consent_required", "consent", "", std::nullopt},
        {"deadline override not an integer", {"CORVANE_SETUP_DEADLINE_MS=8s"}, json{{"consent", "true"}},
         "arm_key_config_invalid", "setup_deadline_config_invalid",
         "CORVANE_SETUP_DEADLINE_MS must be a positive integer number of milliseconds; \"8s\" is not valid. Unset it to "
         "use the default deadline, or set a value like 8000. No Key Commands change was attempted.",
         std::nullopt},
        {"unknown modifier", {"CORVANE_ARM_KEY_MODIFIERS=hyper"}, json{{"consent", "true"}}, "arm_key_config_invalid",
         "resolve_chord", "CORVANE_ARM_KEY_MODIFIERS has an unknown modifier token 'hyper'.", "C"},
        {"a deadline override of 5,000 digits", {"CORVANE_SETUP_DEADLINE_MS=" + digits}, json{{"consent", "true"}},
         "arm_key_config_invalid", "setup_deadline_config_invalid",
         "CORVANE_SETUP_DEADLINE_MS must be a positive integer number of milliseconds; \"" + excerpt +
             "\" is not valid. Unset it to use the default deadline, or set a value like 8000. No Key Commands change "
             "was attempted.",
         std::nullopt},
        {"a keycode of 5,000 digits", {"CORVANE_ARM_KEYCODE=" + digits}, json{{"consent", "true"}},
         "arm_key_config_invalid", "resolve_chord", "CORVANE_ARM_KEYCODE '" + excerpt + "' is not a valid decimal keycode.",
         "C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new home and server for each case keep the trace count to what that case did. The
        // directory is declared first, so it is destroyed after the server that uses it.
        testing::TempDirectory home;
        Serve serve(home.path(), {}, writeScene(home.path()), c.environment);
        ASSERT_TRUE(serve.initialized());
        auto answer = serve.call("logic_system", "setup_arm_key", c.params);
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->isError);
        EXPECT_EQ(answer->body["error"], c.error) << answer->text;
        EXPECT_EQ(answer->body["stage"], c.stage) << answer->text;
        EXPECT_EQ(answer->body["write_attempted"], false);
        if (!c.hint.empty()) { EXPECT_EQ(answer->body["hint"], c.hint); }
        // Traces are asked for through the running server, so this comes ahead of finish(), which
        // hands back the final scene.
        auto traces = recentTraces(serve);
        if (!c.traceState) {
            EXPECT_TRUE(traces.empty()) << traces.dump();
        } else {
            ASSERT_EQ(traces.size(), 1u) << traces.dump();
            EXPECT_EQ(traces[0]["operation_id"], "system.setup_arm_key");
            EXPECT_EQ(traces[0]["readback_state"], *c.traceState);
        }
        // Nothing was driven: the tracks' arm flags are as loaded.
        auto state = serve.finish();
        ASSERT_EQ(state["tracks"].size(), 2u);
        EXPECT_EQ(state["tracks"][0]["arm"], true);
        EXPECT_EQ(state["tracks"][1]["arm"], false);
    }
}

// An override of one millisecond passes before the setup can finish; the answer says the deadline in
// milliseconds, not as "0s".
TEST(ArmKeySetupServe, ADeadlineOverrideOfOneMillisecondIsSaidInMilliseconds) {
    testing::TempDirectory home;
    Serve serve(home.path(), {}, writeScene(home.path()), {"CORVANE_SETUP_DEADLINE_MS=1"});
    ASSERT_TRUE(serve.initialized());
    auto answer = serve.call("logic_system", "setup_arm_key", {{"consent", "true"}});
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->isError);
    EXPECT_EQ(answer->body["error"], "operation_timeout") << answer->text;
    EXPECT_EQ(answer->body["hint"], "logic_system.setup_arm_key exceeded the 1ms server-side deadline and was abandoned "
                                    "so the stdio loop stays responsive.");
    // The same deadline in seconds: 1 ms / 1000 = 0.001. The comparison has no tolerance, so the
    // answer must hold the same double as this literal.
    EXPECT_EQ(answer->body["timeout_sec"], 0.001);
}

TEST(ArmKeySetupServe, ConsentedSetupIsVerifiedByAFlipItPutsBack) {
    testing::TempDirectory home;
    Serve serve(home.path(), {}, writeScene(home.path()));
    ASSERT_TRUE(serve.initialized());
    // The default deadline applies here, since no override is passed, and that leaves the setup
    // time to finish its flip and the restore.
    auto answer = serve.call("logic_system", "setup_arm_key", {{"consent", "true"}});
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->isError) << answer->text;
    EXPECT_EQ(answer->body["state"], "A") << answer->text;
    EXPECT_EQ(answer->body["verified"], true);
    EXPECT_EQ(answer->body["command"], "Toggle Track Record Enable");
    EXPECT_EQ(answer->body["chord"], "⌃⇧E");
    auto traces = recentTraces(serve);
    ASSERT_EQ(traces.size(), 1u) << traces.dump();
    EXPECT_EQ(traces[0]["readback_state"], "A");
    // The id ties the answer to the recorded trace, so a client can find the trace of this very
    // setup.
    EXPECT_EQ(answer->body["trace_id"], traces[0]["trace_id"]);
    auto state = serve.finish();
    ASSERT_EQ(state["tracks"].size(), 2u);
    // The flip itself does not show in the final scene. What is checked is that both flags are
    // back at their loaded values, while "verified" above reports that the flip was seen.
    EXPECT_EQ(state["tracks"][0]["arm"], true);
    EXPECT_EQ(state["tracks"][1]["arm"], false);
}

TEST(ArmKeySetupServe, ShippedProfileDoesNotCarryTheSetup) {
    testing::TempDirectory home;
    // The tag selects the constructor for the shipped profile in place of the harness one.
    Serve serve(Serve::Shipped{}, home.path(), writeScene(home.path()));
    ASSERT_TRUE(serve.initialized());
    // Consent is left out, yet the refusal must name the packaged profile and not
    // consent_required: the command is turned away before its own parameters matter.
    auto answer = serve.call("logic_system", "setup_arm_key", json::object());
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->isError);
    EXPECT_NE(answer->text.find("not included in the packaged curated profile"), std::string::npos) << answer->text;
}

} // namespace
} // namespace corvane::test
