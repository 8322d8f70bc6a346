// The probe preparations against scripted children: the session inspection seed with its one
// allowed first-read refusal, and the trace preparation that never fails.

#include "FakeQualificationChild.hpp"

#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/Qualification/Transport/QualificationTransport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane::test::operation_probes {
namespace {

using json = nlohmann::json;
using Session = QualificationSubprocessSession;

// One tools/call answer line for request `id` carrying `text`.
std::string toolAnswer(std::int64_t id, const json& text, bool isError) {
    // A string goes into the answer as it stands, while other JSON is dumped first. So
    // json("boom") reaches the reader as the bare word boom, without quotes, and json(listed) as
    // the document written inside that string.
    json result = {{"content", {{{"type", "text"}, {"text", text.is_string() ? text.get<std::string>() : text.dump()}}}}};
    // A successful answer carries no isError field at all, so the reader has to take its absence
    // as success.
    if (isError) result["isError"] = true;
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}.dump();
}

// A child answering its requests, in order, with `lines`, then waiting for its input to end.
std::string answering(const std::vector<std::string>& lines) {
    std::string body;
    // Each `read` waits for one request line and then prints the next answer, whatever was asked.
    // The ids inside the lines must therefore match the order in which the code under test sends
    // its requests. The single quotes and %s keep the JSON's backslashes and double quotes intact;
    // an apostrophe in a line would end the shell string early.
    for (const auto& line : lines) body += "read request\nprintf '%s\\n' '" + line + "'\n";
    // Requests beyond the scripted ones are swallowed without an answer, and the child does not
    // exit right after its last line.
    return body + "while read more; do :; done";
}

// The one refusal that earns a second attempt. The test below alters one field per copy, and each
// alteration is enough to lose the retry, so an edit here moves the base of all those cases.
json firstReadRefusal() {
    return {{"state", "C"},
            {"success", false},
            {"error", "readback_unavailable"},
            {"hint", "Fresh population acquisition could not verify its owned observation."},
            {"write_attempted", false},
            {"navigation_performed", false},
            {"ui_effects",
             {{"attempted", json::array()},
              {"changed", json::array()},
              {"navigation_performed", false},
              {"restoration", "not_applicable"},
              {"reason", nullptr}}}};
}

const json snapshot = {{"snapshot_id", "abc"}, {"schema", "corvane_session_population.v1"}};

// Each case scripts the answers, runs the inspection once and compares the outcome and the labels
// of the recorded frames. The labels show how many attempts were made: a refusal that must not be
// retried has to leave no retry frames.
TEST(QualificationSessionSeed, OneFirstReadRefusalIsRetried) {
    json withReason = firstReadRefusal();
    withReason["ui_effects"]["reason"] = "mixer_hidden";
    json navigated = firstReadRefusal();
    navigated["navigation_performed"] = true;
    json attempted = firstReadRefusal();
    attempted["ui_effects"]["attempted"] = {"show_mixer"};
    json otherError = firstReadRefusal();
    otherError["error"] = "operation_timeout";
    json withSnapshot = firstReadRefusal();
    // This adds a field the base lacks instead of changing one, and the refusal is then final.
    withSnapshot["snapshot_id"] = "old";
    json restored = firstReadRefusal();
    restored["ui_effects"]["restoration"] = "restored";
    // `labels` has one entry per frame, request and answer alike: {seed, seed} is one exchange and
    // {seed, seed, retry, retry} is two.
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::string expected; // the snapshot id, or the error's text
        std::vector<std::string> labels;
    };
    const std::string seed = "session_inspection_seed";
    const std::string retry = "session_inspection_seed_retry";
    const std::string violation = "qualification_transport_protocol_violation:";
    // The error text names the attempt that failed. A second refusal is final even when it has the
    // shape that was retried before, and an empty or missing snapshot id is never retried.
    const Case cases[] = {
        {"first read answers", {toolAnswer(20, snapshot, false)}, "abc", {seed, seed}},
        {"refused once, then the snapshot",
         {toolAnswer(20, firstReadRefusal(), true), toolAnswer(21, snapshot, false)},
         "abc",
         {seed, seed, retry, retry}},
        {"refused twice",
         {toolAnswer(20, firstReadRefusal(), true), toolAnswer(21, firstReadRefusal(), true)},
         violation + retry + ": tool returned isError",
         {seed, seed, retry, retry}},
        {"a reason in the effects", {toolAnswer(20, withReason, true)}, violation + seed + ": tool returned isError", {seed, seed}},
        {"navigation performed", {toolAnswer(20, navigated, true)}, violation + seed + ": tool returned isError", {seed, seed}},
        {"effects attempted", {toolAnswer(20, attempted, true)}, violation + seed + ": tool returned isError", {seed, seed}},
        {"another error", {toolAnswer(20, otherError, true)}, violation + seed + ": tool returned isError", {seed, seed}},
        {"a snapshot id in the refusal", {toolAnswer(20, withSnapshot, true)}, violation + seed + ": tool returned isError",
         {seed, seed}},
        {"restoration other than not_applicable", {toolAnswer(20, restored, true)},
         violation + seed + ": tool returned isError", {seed, seed}},
        {"an error text that is no refusal", {toolAnswer(20, json("boom"), true)}, violation + seed + ": tool returned isError",
         {seed, seed}},
        {"empty snapshot id", {toolAnswer(20, json{{"snapshot_id", ""}}, false)}, violation + seed + ": empty snapshot_id",
         {seed, seed}},
        {"no snapshot id", {toolAnswer(20, json{{"schema", "x"}}, false)}, violation + seed + ": invalid typed JSON", {seed, seed}},
        {"empty snapshot id on the retry",
         {toolAnswer(20, firstReadRefusal(), true), toolAnswer(21, json{{"snapshot_id", ""}}, false)},
         violation + retry + ": empty snapshot_id",
         {seed, seed, retry, retry}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeQualificationChild child(answering(c.lines));
        Session session(child.request(), 5, 1);
        ASSERT_TRUE(session.launch());
        // 20 is the id of the first request and a retry takes 21, which is why the scripted lines
        // carry those two ids.
        auto id = QualificationTransport{}.sessionInspectionSnapshot(session, 20);
        // A snapshot id and an error text share one column, so a success where a failure is due
        // also shows up as a mismatch.
        EXPECT_EQ(id ? *id : id.error().description(), c.expected);
        ASSERT_TRUE(session.shutdown());
        std::vector<std::string> labels;
        const auto frames = session.framesTranscript();
        for (const auto& frame : frames) labels.push_back(frame.operationID);
        EXPECT_EQ(labels, c.labels);
        // The inspection is sent with empty params, by its own tool and command, under ids c and c + 1.
        ASSERT_FALSE(frames.empty());
        // Comparing parsed documents ignores key order but fails on a missing, changed or
        // additional field.
        EXPECT_EQ(json::parse(frames[0].payload),
                  (json{{"id", 20},
                        {"jsonrpc", "2.0"},
                        {"method", "tools/call"},
                        {"params", {{"name", "logic_project"}, {"arguments", {{"command", "inspect_session"}, {"params", json::object()}}}}}}));
        // Frames 0 and 1 are the first exchange, so frame 2 exists only after a retry and belongs
        // to it.
        if (frames.size() > 2) {
            EXPECT_EQ(json::parse(frames[2].payload)["id"], 21);
        }
    }
}

// The preparation sends two requests, the seed under id 30 and the trace list under id 31. The
// caller's trace id is replaced only when the list answer succeeds and names a trace.
TEST(QualificationTracePreparation, TheTraceIdChangesOnlyOnAListedTrace) {
    const std::string listed = R"({"traces":[{"trace_id":"crvqx_new","operation_id":"system.saga_execute","phase_count":3},)"
                               R"({"trace_id":"crvqx_old","operation_id":"system.health","phase_count":2}]})";
    // A refusal is the usual seed answer here: four of the five cases use it, and "listed" still
    // ends with a new trace id.
    const json seedRefusal = {{"state", "C"}, {"error", "invalid_params"}, {"write_attempted", false}};
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::string expected;
    };
    const Case cases[] = {
        {"listed", {toolAnswer(30, seedRefusal, true), toolAnswer(31, json(listed), false)}, "crvqx_new"},
        {"the seed fails, the list still counts", {toolAnswer(30, json("not json"), false), toolAnswer(31, json(listed), false)},
         "crvqx_new"},
        {"empty list", {toolAnswer(30, seedRefusal, true), toolAnswer(31, json(R"({"traces":[]})"), false)}, "crvqx_round"},
        {"list refused", {toolAnswer(30, seedRefusal, true), toolAnswer(31, json("no"), true)}, "crvqx_round"},
        {"tracing off", {toolAnswer(30, seedRefusal, true), toolAnswer(31, json(R"({"traces":[],"trace_disabled":true})"), false)},
         "crvqx_round"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeQualificationChild child(answering(c.lines));
        Session session(child.request(), 5, 1);
        ASSERT_TRUE(session.launch());
        // The id goes in as crvqx_round and is changed in place. Cases that expect this same value
        // check that a list without a usable trace leaves it untouched.
        std::string traceID = "crvqx_round";
        QualificationTransport{}.prepareTrace(session, 30, traceID);
        EXPECT_EQ(traceID, c.expected);
        ASSERT_TRUE(session.shutdown());
        // Two exchanges make four frames in each case, so the list is asked for even when the
        // seed's answer is unusable.
        EXPECT_EQ(session.framesTranscript().size(), 4u);
    }
}

} // namespace
} // namespace corvane::test::operation_probes
