// saga_preflight, saga_status and saga_cancel through `corvane-harness serve --scene` over MCP, with the
// target references a client takes from logic://tracks. A preflight reads, and writes nothing.

#include "Transport/HarnessServe.hpp"

#include <regex>

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// Polls until the listing says its source is ax_live: at most 100 reads with 50 ms after each
// unsuitable one, so about five seconds plus request time. Nothing comes back when a request
// fails, when the live listing lacks the name, or when the attempts run out.
std::optional<std::string> trackRef(Serve& serve, const std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto answer = serve.request("resources/read", {{"uri", "logic://tracks"}});
        if (!answer || !answer->contains("result")) return std::nullopt;
        // Parsing without exceptions turns text that is not JSON into a discarded value, which
        // is_object() rejects, so a bad body leads to another attempt.
        auto body = json::parse((*answer)["result"]["contents"][0]["text"].get<std::string>(), nullptr, false);
        if (body.is_object() && body["source"] == "ax_live") {
            for (const auto& row : body["data"])
                if (row["name"] == name) return row["track_ref"].get<std::string>();
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

// The step is its own inverse: setting the volume is undone by setting it again, through the
// parameter named in value_parameter. An empty ref leaves target_ref out altogether instead of
// sending null.
json volumeStep(const std::optional<std::string>& ref, double value) {
    json step = {{"operation_id", "mixer.set_volume"},
                 {"params", {{"value", value}}},
                 {"expected_inverse", {{"operation_id", "mixer.set_volume"}, {"value_parameter", "value"}}}};
    if (ref) step["target_ref"] = *ref;
    return step;
}

void expectJournalDisclosure(const json& body) {
    EXPECT_EQ(body["journal_scope"], "session") << body.dump();
    EXPECT_EQ(body["journal_persistence"], "cleared_on_server_session_end");
    EXPECT_EQ(body["journal_survives_process_restart"], false);
}

TEST(SagaPreflightServe, ReadsBeforeStatesAndAnswersThePlanHashWritingNothing) {
    struct Case {
        const char* label;
        std::vector<std::string> environment;
        bool withReference;
        bool ok;
        // Compared only for the cases with a reference; the null value in the other row is never
        // looked at.
        json issues; // expected codes, in order
    };
    const Case cases[] = {
        {"the saga switch unset", {}, true, false, json::array({"feature_disabled"})},
        {"no target reference", {"CORVANE_ADR004_MUTATION_SAGA=1"}, false, false, json()},
        {"the saga switch on", {"CORVANE_ADR004_MUTATION_SAGA=1"}, true, true, json::array()},
    };
    // The final scene of a server that was started and finished without a call. The cases below
    // must end in the same scene.
    json idle;
    {
        testing::TempDirectory other;
        Serve quiet(other.path(), {}, std::nullopt, {}, false, true);
        ASSERT_TRUE(quiet.initialized());
        idle = quiet.finish();
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testing::TempDirectory home;
        std::vector<std::string> environment = c.environment;
        // The first row keeps its list empty, and the variable then goes in with an empty value,
        // which must count as off.
        if (c.environment.empty()) environment.push_back("CORVANE_ADR004_MUTATION_SAGA=");
        Serve serve(home.path(), {}, std::nullopt, environment, false, true);
        ASSERT_TRUE(serve.initialized());
        auto keys = trackRef(serve, "Keys");
        ASSERT_TRUE(keys);
        auto answer = serve.call("logic_system", "saga_preflight",
                                 {{"idempotency_key", "preflight-1"},
                                  {"steps", json::array({volumeStep(c.withReference ? keys : std::nullopt, 0.5)})}});
        ASSERT_TRUE(answer);
        // A plan that could not run is still answered normally: the verdict lies in ok and issues,
        // not in isError.
        EXPECT_FALSE(answer->isError) << answer->text;
        const auto& b = answer->body;
        EXPECT_EQ(b["ok"], c.ok) << b.dump();
        EXPECT_EQ(b["writes_performed"], 0);
        // regex_match covers the whole text, so the hash is exactly 64 lower-case hex digits, also
        // when ok is false.
        EXPECT_TRUE(std::regex_match(b["plan_hash"].get<std::string>(), std::regex("[0-9a-f]{64}")));
        EXPECT_EQ(b["journal_compact_capacity"], 65536);
        EXPECT_EQ(b["journal_record_capacity"], 1024);
        expectJournalDisclosure(b);
        const auto& availability = b["before_state_availability"];
        ASSERT_EQ(availability.size(), 1u);
        if (c.withReference) {
            // Codes are collected in the order answered and compared as a whole, so an extra or
            // reordered issue fails too.
            json codes = json::array();
            for (const auto& issue : b["issues"]) codes.push_back(issue["code"]);
            EXPECT_EQ(codes, c.issues);
            // The fader position, read before anything is written.
            EXPECT_EQ(availability[0]["available"], true) << availability.dump();
            // Holds for the switch left off as well: feature_disabled does not keep the step's
            // state from being read.
            EXPECT_TRUE(availability[0]["before_state"]["value"].is_number()) << availability.dump();
        } else {
            EXPECT_EQ(availability[0]["available"], false);
            // Only this one issue is sought, and others beside it are tolerated. It must point at
            // step 0, the plan's single step.
            bool unavailable = false;
            for (const auto& issue : b["issues"])
                if (issue["code"] == "before_state_unavailable") {
                    unavailable = true;
                    EXPECT_EQ(issue["step_index"], 0);
                    EXPECT_EQ(issue["operation_id"], "mixer.set_volume");
                }
            EXPECT_TRUE(unavailable) << b.dump();
        }
        // A preflight claims nothing.
        auto status = serve.call("logic_system", "saga_status", {{"idempotency_key", "preflight-1"}});
        ASSERT_TRUE(status);
        // The key is the one just preflighted, so a record left behind by the preflight would be
        // found here.
        EXPECT_EQ(status->body["error"], "element_not_found");
        // Each home has a demo of its own; the rest is the idle server's scene.
        auto state = serve.finish();
        EXPECT_EQ(state["project"]["path"], (home.path() / "Music" / "Demo.logicx").string());
        // The path differs because each server has its own temporary home. Once checked it is
        // overwritten with the idle one, and the rest compares as one value.
        state["project"]["path"] = idle["project"]["path"];
        EXPECT_EQ(state, idle);
        EXPECT_EQ(serve.events()["presses"], 0) << serve.events().dump();
    }
}

TEST(SagaPreflightServe, RefusalsAndUnknownKeys) {
    testing::TempDirectory home;
    Serve serve(home.path());
    ASSERT_TRUE(serve.initialized());
    json steps = json::array();
    // Seventeen steps are one more than the limit of 16. The reference is made up, yet the hint
    // must speak of the count.
    for (int i = 0; i < 17; ++i) steps.push_back(volumeStep("trk_X", 0.5));
    auto tooMany = serve.call("logic_system", "saga_preflight", {{"idempotency_key", "many"}, {"steps", steps}});
    ASSERT_TRUE(tooMany);
    EXPECT_TRUE(tooMany->isError);
    EXPECT_EQ(tooMany->body["error"], "invalid_params");
    EXPECT_EQ(tooMany->body["hint"], "plan 'steps' must contain at most 16 entries");
    EXPECT_EQ(tooMany->body["write_attempted"], false);
    // The key belongs to the refused plan, so both commands also show that a refusal leaves no
    // journal record.
    for (const char* command : {"saga_status", "saga_cancel"}) {
        SCOPED_TRACE(command);
        auto answer = serve.call("logic_system", command, {{"idempotency_key", "many"}});
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->isError);
        EXPECT_EQ(answer->body["error"], "element_not_found");
        EXPECT_EQ(answer->body["hint"], "No saga journal record exists for this idempotency_key");
        EXPECT_EQ(answer->body["verified"], false);
        expectJournalDisclosure(answer->body);
    }
}

// A plan the send-removal adapter recognises reads the routing pop-ups only while it holds the gate;
// a volume plan needs no gate.
TEST(SagaPreflightServe, AnAdapterPlanNeedsTheGateAVolumePlanDoesNot) {
    testing::TempDirectory home;
    const fs::path run = home.path() / "run";
    fs::create_directories(run);
    // The XDG rules want a runtime directory that only its owner can enter. owner_all with replace
    // sets 0700 whatever the umask left.
    fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path scene = home.path() / "scene.json";
    std::ofstream(scene) << R"({"controlSurface": {"installed": true, "silent": true}})";
    Serve serve(home.path(), {}, scene, {"XDG_RUNTIME_DIR=" + run.string(), "CORVANE_ADR004_MUTATION_SAGA=1"});
    ASSERT_TRUE(serve.initialized());
    auto keys = trackRef(serve, "Keys");
    ASSERT_TRUE(keys);
    // The setup holds the gate while it waits for feedback that never comes; it says when it waits.
    const int setup = serve.startCall("logic_system", "setup_control_surface", {{"consent", "true"}});
    // Without this wait the preflights could arrive before the setup has taken the gate, and the
    // outcome would depend on timing. The call was only started, so its answer is still open.
    ASSERT_TRUE(serve.awaitStandardError("MCU Channel started, handshake query sent; waiting for feedback"))
        << serve.standardErrorSoFar();
    const json send = {{"operation_id", "mixer.set_send_output_verified"},
                       {"target_ref", *keys},
                       {"params",
                        {{"ordinal", 0},
                         {"destination", {{"kind", "stereo_output"}}},
                         {"expected_current", {{"kind", "no_send"}}},
                         {"replace_existing", false}}},
                       {"expected_inverse", {{"operation_id", "mixer.set_send_output_verified"},
                                             {"value_parameter", "destination"}}}};
    auto gated = serve.call("logic_system", "saga_preflight", {{"idempotency_key", "send-1"}, {"steps", {send}}});
    auto volume = serve.call("logic_system", "saga_preflight",
                             {{"idempotency_key", "volume-1"}, {"steps", {volumeStep(*keys, 0.5)}}});
    // Checked after both answers have come in: if the setup had finished earlier, the volume
    // plan's success would say nothing about the gate.
    EXPECT_FALSE(serve.hasAnswered(setup)) << "the setup must still hold the gate";
    ASSERT_TRUE(gated);
    EXPECT_TRUE(gated->isError) << gated->text;
    // Comparing the whole body also rules out extra fields, such as a plan hash beside the
    // refusal.
    EXPECT_EQ(gated->body, (json{{"success", false}, {"state", "C"}, {"error", "verified_op_in_progress"},
                                 {"write_attempted", false}}))
        << gated->text;
    ASSERT_TRUE(volume);
    EXPECT_FALSE(volume->isError) << volume->text;
    EXPECT_EQ(volume->body["ok"], true) << volume->text;
    // Waits for the started call to be answered before the server goes away; what it answers is
    // not checked.
    ASSERT_TRUE(serve.answerTo(setup));
}

} // namespace
} // namespace corvane::test
