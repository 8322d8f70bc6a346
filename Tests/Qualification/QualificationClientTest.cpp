// The qualification client against scripted children (envelope checks, what the transcript keeps),
// the strict reply shapes, the stable documents and the round trip's selection of the seeded trace.

#include "FakeQualificationChild.hpp"

#include "Corvane/Qualification/Transport/QualificationTransport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane::test {
namespace {

using json = nlohmann::json;
using Session = QualificationSubprocessSession;
namespace R = QualificationReplies;

// A reply is checked in stages: framing and JSON first, then the protocol version, then the
// response shape, then error and result. The expected message shows which stage stopped it.
TEST(QualificationClient, ResponsesPassTheEnvelopeChecksInOrder) {
    struct Case {
        const char* name;
        std::string body;
        std::string error; // empty: the call succeeds
        // One frame means that only the request was kept, because the reply was rejected before
        // being recorded. Two means that the reply was recorded and then failed, or succeeded.
        std::size_t framesRecorded;
    };
    const std::string text = R"({"content":[{"type":"text","text":"hello"}]})";
    // Rows worth noting: the oversized frame is 8388609 bytes, one more than 8 MiB. An error wins
    // over a result sent beside it. The id 2.5 reaches the call waiting for 2, so it fails at once
    // on its shape. A notification sent by the child before the answer is skipped and leaves no
    // frame.
    const Case cases[] = {
        {"jsonrpc 1.0", answerOnce(R"({"jsonrpc":"1.0","id":2,"result":)" + text + "}"),
         "qualification_transport_malformed_frame:missing jsonrpc 2.0", 1},
        {"jsonrpc as a number", answerOnce(R"({"jsonrpc":2,"id":2,"result":)" + text + "}"),
         "qualification_transport_malformed_frame:missing jsonrpc 2.0", 1},
        {"end of file mid-frame", "read request\nprintf '%s' '{\"jsonrpc\":\"2.0\",\"id\":2'",
         "qualification_transport_malformed_frame:unterminated frame", 1},
        {"clean end of file", "read request", "qualification_transport_closed_pipe:probe", 1},
        {"not JSON", answerOnce("hello"), "qualification_transport_malformed_frame:invalid JSON", 1},
        {"a bare scalar", answerOnce("42"), "qualification_transport_malformed_frame:invalid JSON", 1},
        {"an array", answerOnce("[1]"), "qualification_transport_malformed_frame:top-level frame is not an object", 1},
        {"more than 8 MiB without a newline",
         "read request\nhead -c 8388609 /dev/zero | tr '\\000' a\nwhile read more; do :; done",
         "qualification_transport_malformed_frame:frame exceeds size limit", 1},
        {"result null", answerOnce(R"({"jsonrpc":"2.0","id":2,"result":null})"),
         "qualification_transport_protocol_violation:probe: missing result", 2},
        {"error and result together",
         answerOnce(R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"no such method"},"result":)" + text + "}"),
         "qualification_transport_protocol_violation:probe: rpc -32601 no such method", 2},
        {"error without message", answerOnce(R"({"jsonrpc":"2.0","id":2,"error":{"code":1}})"),
         "qualification_transport_protocol_violation:probe: invalid response shape", 2},
        {"fractional id filed under its integer", answerOnce(R"({"jsonrpc":"2.0","id":2.5,"result":)" + text + "}"),
         "qualification_transport_protocol_violation:probe: invalid response shape", 2},
        {"result of another shape", answerOnce(R"({"jsonrpc":"2.0","id":2,"result":{"content":"hello"}})"),
         "qualification_transport_protocol_violation:probe: invalid response shape", 2},
        {"a notification of the child first",
         "read request\nprintf '%s\\n' '{\"jsonrpc\":\"2.0\",\"method\":\"notifications/message\"}' "
         "'{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":" + text + "}'\nwhile read more; do :; done",
         "", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The child is declared before the session, so it is destroyed after it and outlives the
        // session that talks to it.
        FakeQualificationChild child(c.body);
        Session session(child.request(), 5, 1);
        ASSERT_TRUE(session.launch());
        QualificationTransport transport;
        // The id 2 must match the one written in the scripted replies. The label `probe` is what
        // turns up in error messages and on the recorded frames.
        auto result = transport.callTool(2, "logic_system", "health", json::object(), "probe", 10, session);
        // An empty expected error marks the rows that should succeed. In these the text is also
        // taken out of the content, to show that the right reply was returned.
        if (c.error.empty()) {
            ASSERT_TRUE(result) << result.error().description();
            EXPECT_EQ(QualificationTransport::textContent("probe", result->content).value_or(""), "hello");
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().description(), c.error);
        }
        ASSERT_TRUE(session.shutdown());
        auto frames = session.framesTranscript();
        EXPECT_EQ(frames.size(), c.framesRecorded);
        // Frames carry the caller's label and not the tool or command name, so a transcript can be
        // sorted by the operation that caused each message.
        for (const auto& frame : frames) EXPECT_EQ(frame.operationID, "probe");
    }
}

// Covers the three messages of the opening exchange and the order in which they are kept: request,
// response, then the notification that the client is initialized.
TEST(QualificationClient, HandshakeRecordsRequestResponseAndNotification) {
    // The scripted answer uses id 1, the id of the handshake request. Its member `extra` is not
    // declared in the reply shape and must not make decoding fail.
    FakeQualificationChild child(
        "read request\nprintf '%s\\n' "
        "'{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"protocolVersion\":\"2025-06-18\",\"serverInfo\":{\"name\":\"fake\",\"version\":\"0.1\"},\"extra\":true}}'\n"
        "while read more; do :; done");
    Session session(child.request(), 5, 1);
    ASSERT_TRUE(session.launch());
    auto handshake = QualificationTransport{}.performHandshake(session);
    ASSERT_TRUE(handshake) << handshake.error().description();
    EXPECT_EQ(*handshake, (QualificationHandshake{"2025-06-18", "fake", "0.1"}));
    ASSERT_TRUE(session.shutdown());
    auto frames = session.framesTranscript();
    // Asserted and not merely expected, because the checks after it index into the list.
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[1].direction, QualificationWireFrame::Direction::response);
    // The first value is 2, the frame's position counted from zero. The recorded text has the
    // slash escaped as `\/`, so the comparison covers the exact bytes and not just equal JSON.
    EXPECT_EQ(frames[2], (QualificationWireFrame{2, QualificationWireFrame::Direction::notification, "notifications/initialized",
                                                 R"({"jsonrpc":"2.0","method":"notifications\/initialized"})"}));
}

// The search stops at the first item of type text, whatever that item holds.
TEST(QualificationClient, ToolTextIsTheFirstTextItem) {
    using Content = R::ToolCallResult::Content;
    struct Case {
        const char* name;
        std::vector<Content> content;
        std::optional<std::string> text;
    };
    // The image is passed over and `body` is returned. In the last row the first text item is
    // empty, and the later one is not used in its place: a reply like this is an error, not a
    // reason to look further.
    const Case cases[] = {
        {"empty", {}, std::nullopt},
        {"image then text", {{"image", std::nullopt}, {"text", "body"}}, "body"},
        {"first text item without text", {{"text", std::nullopt}, {"text", "later"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto text = QualificationTransport::textContent("label", c.content);
        if (c.text) {
            EXPECT_EQ(text.value_or(""), *c.text);
        } else {
            // An empty list and a text item without text end in the same error, prefixed by the
            // label that was passed in.
            ASSERT_FALSE(text);
            EXPECT_EQ(text.error().description(), "qualification_transport_protocol_violation:label: missing text content");
        }
    }
}

// Decoding refuses a wrong type, a null or an absent required member, but ignores members it does
// not know. A server can therefore add fields without breaking the client.
TEST(QualificationReplyShapes, DeclaredMembersAreStrictTheRestIgnored) {
    // A complete health reply plus one undeclared member. Each health row either uses it whole or
    // changes a single member, so a refusal can be traced to that member.
    const json health = {{"logic_pro_running", true},
                         {"logic_pro_version", "12.0.1"},
                         {"logic_pro_bundle_id", "com.apple.logic10"},
                         {"logic_pro_variant", "desktop"},
                         {"logic_pro_ui_locale", "en-US"},
                         {"process_metadata_resolved", true},
                         {"logic_pro_variants", json::array({{{"variant", "desktop"}, {"bundle_id", "b"}, {"installed", true}, {"running", true}}})},
                         {"undeclared", {1, 2}}};
    // Both helpers take the document by value, so they edit a copy and the shared constants stay
    // intact for the other rows.
    auto without = [](json value, const char* key) {
        value.erase(key);
        return value;
    };
    auto with = [](json value, const char* key, json member) {
        value[key] = std::move(member);
        return value;
    };
    // Leaves out `readback_state`, which is optional. Absent is accepted, whereas a number in its
    // place is refused.
    const json trace = {{"trace_id", "crvqx_x"}, {"operation_id", "system.health"}, {"phase_count", 2}};
    struct Case {
        const char* name;
        // A closure and not a document, because each row decodes to a different type and only the
        // yes or no answer is common to them.
        std::function<bool()> decodes;
        bool expected;
    };
    // Numbers are judged by value: 2.0 is accepted as a phase count and 2.5 is not. The large
    // count is 2 to the power 64 minus 1, beyond a signed 64-bit integer, and is refused instead
    // of wrapping. The number 1 does not stand in for true.
    const Case cases[] = {
        {"health with an extra member", [&] { return R::decode<R::HealthResult>(health).has_value(); }, true},
        {"health without variants", [&] { return R::decode<R::HealthResult>(without(health, "logic_pro_variants")).has_value(); }, false},
        {"health running as 1", [&] { return R::decode<R::HealthResult>(with(health, "logic_pro_running", 1)).has_value(); }, false},
        {"health running null", [&] { return R::decode<R::HealthResult>(with(health, "logic_pro_running", nullptr)).has_value(); }, false},
        {"trace without readback state", [&] { return R::decode<R::TraceListResult::Trace>(trace).has_value(); }, true},
        {"trace without phase count", [&] { return R::decode<R::TraceListResult::Trace>(without(trace, "phase_count")).has_value(); }, false},
        {"trace phase count 2.5", [&] { return R::decode<R::TraceListResult::Trace>(with(trace, "phase_count", 2.5)).has_value(); }, false},
        {"trace phase count 2.0", [&] { return R::decode<R::TraceListResult::Trace>(with(trace, "phase_count", 2.0)).has_value(); }, true},
        {"trace phase count past 64 bits",
         [&] { return R::decode<R::TraceListResult::Trace>(with(trace, "phase_count", 18446744073709551615ull)).has_value(); }, false},
        {"trace readback state as a number", [&] { return R::decode<R::TraceListResult::Trace>(with(trace, "readback_state", 1)).has_value(); }, false},
        {"content item without text", [] { return R::decode<R::ToolCallResult::Content>(json{{"type", "text"}}).has_value(); }, true},
        {"content item without type", [] { return R::decode<R::ToolCallResult::Content>(json{{"text", "t"}}).has_value(); }, false},
        {"one bad element fails the list",
         [] { return R::decode<R::ToolCallResult>(json{{"content", {{{"type", "text"}}, {{"type", 3}}}}}).has_value(); }, false},
        {"seed refusal without restoration",
         [] {
             // Everything but the restoration member is given, including the nested `ui_effects`,
             // so the refusal comes from that one omission.
             return R::decode<R::SessionSeedReadRefusal>(json{{"state", "C"}, {"success", false}, {"error", "readback_unavailable"},
                                                              {"write_attempted", false}, {"navigation_performed", false},
                                                              {"ui_effects", {{"attempted", json::array()}, {"changed", json::array()},
                                                                              {"navigation_performed", false}}}})
                 .has_value();
         },
         false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.decodes(), c.expected) << c.name;

    // An empty object decodes to a default value, so no member of this shape is required. A probe
    // reply that says nothing is therefore still a decoded reply.
    auto probe = R::decode<R::OperationProbeResult>(json::object());
    ASSERT_TRUE(probe);
    EXPECT_EQ(*probe, R::OperationProbeResult{});
    // A null result decodes as absent and does not fail the shape. The client can then report it
    // as a missing result, as the envelope test expects, and not as an invalid shape.
    auto response = R::decode<R::RPCResponse<R::ToolCallResult>>(json{{"jsonrpc", "2.0"}, {"id", 4}, {"result", nullptr}});
    ASSERT_TRUE(response);
    EXPECT_FALSE(response->result);
    EXPECT_FALSE(QualificationTransport::decodeOperationProbe("not json", OperationID::tracksRename));
    // The text is valid JSON with two plausible members but lacks others that the shape requires.
    // The error names the label and speaks of typed JSON, unlike the message for text that does
    // not parse.
    auto typed = QualificationTransport::decodeTyped<R::NegativeResult>(R"({"state":"C","error":"invalid_params"})", "negative_failclosed");
    ASSERT_FALSE(typed);
    EXPECT_EQ(typed.error().description(), "qualification_transport_protocol_violation:negative_failclosed: invalid typed JSON");
}

// Two reads of one server differ in ages, process IDs and latencies. Removing these lets the
// documents be compared as plain strings, so that a difference points to a real change.
TEST(QualificationProbes, StableDocumentsDropOnlyWhatChangesBetweenReads) {
    const json first = {{"logic_pro_running", true},
                        {"process", {{"pid", 10}}},
                        {"cache", {{"transport_age_sec", 1.5}, {"kept", 1}}},
                        {"mcu", {{"last_feedback_at", "a"}, {"feedback_stale", true}, {"port", "x/y"}}},
                        {"channels", {{{"name", "ax"}, {"latency_ms", 3}}, {{"name", "mcu"}, {"latency_ms", 4}}}}};
    // Copies the first document and then changes each volatile member, leaving the rest alone. The
    // two must still reduce to the same text.
    json second = first;
    second["process"]["pid"] = 11;
    second["cache"]["transport_age_sec"] = 9;
    second["mcu"]["last_feedback_at"] = "b";
    second["mcu"]["feedback_stale"] = false;
    second["channels"][0]["latency_ms"] = 30;
    auto a = QualificationTransport::stableHealthJSON(first.dump(), "health_before");
    auto b = QualificationTransport::stableHealthJSON(second.dump(), "health_after");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    // Spells out what survives: `process` goes entirely, `cache`, `mcu` and the channels lose only
    // their volatile members, and the keys come out sorted. Equality alone would also hold if too
    // much were removed.
    EXPECT_EQ(*a, R"({"cache":{"kept":1},"channels":[{"name":"ax"},{"name":"mcu"}],"logic_pro_running":true,"mcu":{"port":"x\/y"}})");

    // One element that is not an object leaves "channels" as it was.
    auto mixed = QualificationTransport::stableHealthJSON(R"({"channels":[{"latency_ms":3},1],"process":1})", "h");
    // The two removals are independent: `process` is dropped even though the channels are left
    // with their latency.
    EXPECT_EQ(mixed.value_or(""), R"({"channels":[{"latency_ms":3},1]})");

    struct Refusal {
        std::string text;
        std::string error;
    };
    // Text that does not parse and text that parses to something other than an object are told
    // apart in the message.
    const Refusal refusals[] = {{"nope", "h: invalid JSON"}, {"[1]", "h: health is not an object"}};
    for (const auto& r : refusals)
        EXPECT_EQ(QualificationTransport::stableHealthJSON(r.text, "h").error().description(),
                  "qualification_transport_protocol_violation:" + r.error);
    // The catalogue loses `generated_at`, while its operation count stays and so still takes part
    // in the comparison.
    EXPECT_EQ(QualificationTransport::stableCatalogJSON(R"({"generated_at":"x","operation_count":1})", "c").value_or(""),
              R"({"operation_count":1})");
    EXPECT_EQ(QualificationTransport::stableCatalogJSON("3", "c").error().description(),
              "qualification_transport_protocol_violation:c: catalog is not an object");
}

// The seeded trace is found by comparing the lists from before and after. Its detail is then
// checked against the entry that was selected.
TEST(QualificationProbes, RoundTripSelectsExactlyTheOneNewTracedSagaExecution) {
    // Upper and lower case are mixed on purpose, as the UUID check must accept both.
    const std::string uuid = "123e4567-E89B-12d3-a456-426614174000";
    // Present in the list from before in each row, so it must not be selected although its
    // operation and prefix are right.
    const QualificationTraceEntry old{"crvqx_00000000-0000-0000-0000-000000000000", "system.saga_execute", 3, std::nullopt};
    const QualificationTraceEntry seeded{"crvqx_" + uuid, "system.saga_execute", 3, std::nullopt};
    struct Case {
        const char* name;
        std::vector<QualificationTraceEntry> after;
        std::size_t found;
    };
    // To be selected, a trace must be new, belong to the saga operation, have the `crvqx_` prefix
    // followed by a UUID with its hyphens, and hold at least one phase. When two qualify, both are
    // returned, so the result's size shows that the choice is not unique.
    const Case cases[] = {
        {"one new", {seeded, old}, 1},
        {"a new trace of another operation is ignored", {{"crvqx_" + uuid, "system.health", 3, std::nullopt}, old}, 0},
        {"two new", {seeded, {"crvqx_123e4567-e89b-12d3-a456-426614174001", "system.saga_execute", 2, std::nullopt}}, 2},
        {"prefix missing", {{"trc_" + uuid, "system.saga_execute", 3, std::nullopt}}, 0},
        {"suffix not a UUID", {{"crvqx_123e4567e89b12d3a456426614174000", "system.saga_execute", 3, std::nullopt}}, 0},
        {"no phases", {{"crvqx_" + uuid, "system.saga_execute", 0, std::nullopt}}, 0},
        {"only the old one", {old}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(QualificationTransport::newSagaExecuteTraces({old}, c.after).size(), c.found) << c.name;

    struct Detail {
        std::vector<std::string> phases;
        std::string operation;
        bool passes;
    };
    // The accepted detail has three phases, the number stated by the seeded entry, opening with
    // `request.received` and closing with `result.emitted`. An empty phase list has to be refused
    // cleanly, with no first or last phase to look at.
    const Detail details[] = {
        {{"request.received", "input.validated", "result.emitted"}, "system.saga_execute", true},
        {{"request.received"}, "system.saga_execute", false},
        {{}, "system.saga_execute", false},
        {{"request.received", "result.emitted"}, "system.health", false},
    };
    // The trace ID is taken from the seeded entry in each row, so a refusal comes from the phases
    // or the operation and not from a mismatched ID.
    for (const auto& d : details)
        EXPECT_EQ(QualificationTransport::checkTraceDetail(seeded, {seeded.traceID, d.operation, d.phases}).has_value(), d.passes)
            << d.phases.size() << " " << d.operation;
}

} // namespace
} // namespace corvane::test
