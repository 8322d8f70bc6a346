/*
 * Checks the trace types on their own, without a store: the form of ids, the names of phases, the
 * filtering of attributes, the byte estimate and the JSON forms. Events are built through the same
 * classification that decides which keys are kept, then placed in a hand-made trace. The JSON test
 * renders one trace in several ways, to show what stays raw inside the process and what is altered
 * for export.
 */
#include <gtest/gtest.h>

#include <regex>

#include <nlohmann/json.hpp>

#include "Corvane/Core/Tracing/OperationTrace.hpp"

namespace corvane {
namespace {

OperationTrace traceWithEvents(std::string operationID, std::vector<TraceEvent> events) {
    return OperationTrace{TraceID{"crvqx_00000000-0000-4000-8000-000000000000"}, std::move(operationID), {},
                          std::move(events), std::nullopt};
}

// Filters the attributes as it builds the event, so keys outside the table are gone before a test
// sees them. Both times are left at their defaults, and a test that renders timestamps sets
// `wallClock` itself.
TraceEvent eventFor(TracePhase phase, const TraceAttributes& attributes) {
    auto [kept, classes] = TraceEvent::classifyAttributes(attributes);
    return TraceEvent{phase, {}, {}, std::move(kept), std::move(classes)};
}

TEST(TraceID, GeneratedIdIsPrefixedUpperCaseUUID) {
    // The fixed 4 and the set 89AB are the version and variant digits of a random UUID.
    const std::regex form("^crvqx_[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
    auto a = TraceID::generate();
    auto b = TraceID::generate();
    EXPECT_EQ(a.rawValue.size(), 42u);
    EXPECT_TRUE(std::regex_match(a.rawValue, form)) << a.rawValue;
    EXPECT_NE(a, b);
}

// Hexadecimal digits may be in either case, but the prefix must be in small letters. Missing
// hyphens, a digit G, a missing prefix and a bare prefix all fail.
TEST(TraceID, ClientTextIsWellFormedOnlyWithPrefixAndUUID) {
    struct Case {
        const char* text;
        bool wellFormed;
    };
    for (auto [text, expected] : std::vector<Case>{
             {"crvqx_0A1B2C3D-0000-4000-8000-00000000ABCD", true},
             {"crvqx_0a1b2c3d-0000-4000-8000-00000000abcd", true},
             {"CRVQX_0A1B2C3D-0000-4000-8000-00000000ABCD", false},
             {"crvqx_0A1B2C3D00004000800000000000ABCD", false},
             {"crvqx_0A1B2C3D-0000-4000-8000-00000000ABCG", false},
             {"0A1B2C3D-0000-4000-8000-00000000ABCD", false},
             {"crvqx_", false},
         })
        EXPECT_EQ(TraceID::isWellFormed(text), expected) << text;
}

TEST(TracePhase, RawValuesRoundTripExactlyAndInOrder) {
    const auto& phases = allTracePhases();
    ASSERT_EQ(phases.size(), 14u);
    EXPECT_EQ(rawValue(phases.front()), "request.received");
    EXPECT_EQ(rawValue(phases[7]), "write_boundary.crossed");
    EXPECT_EQ(rawValue(phases.back()), "result.emitted");
    // Every phase must survive the way to text and back. Parsing is exact, so an underscore for
    // the dot or a capital letter gives nothing.
    for (auto phase : phases) EXPECT_EQ(tracePhaseFromRaw(rawValue(phase)), phase);
    EXPECT_EQ(tracePhaseFromRaw("request_received"), std::nullopt);
    EXPECT_EQ(tracePhaseFromRaw("Request.Received"), std::nullopt);
    EXPECT_EQ(tracePrivacyClassFromRaw("presenceOnly"), TracePrivacyClass::presenceOnly);
    EXPECT_EQ(tracePrivacyClassFromRaw("public"), std::nullopt);
}

TEST(TraceEvent, ClassificationKeepsOnlyTableKeys) {
    auto [kept, classes] = TraceEvent::classifyAttributes({{"operation_id", "x"}, {"track_name", "Bass"}});
    EXPECT_EQ(kept, (TraceAttributes{{"operation_id", "x"}}));
    EXPECT_EQ(classes.at("operation_id"), TracePrivacyClass::publicDiagnostic);
    EXPECT_EQ(TraceEvent::attributePrivacyClasses().size(), 19u);
    EXPECT_EQ(TraceEvent::attributePrivacyClasses().at("project_path_hash"), TracePrivacyClass::hashed);
}

// Follows the estimate step by step: 120 bytes for the bare trace, 181 more for the first event,
// 111 for the second and 16 for the completion instant. The second event's only key is unknown and
// dropped, so 111 is the cost of an event without attributes.
TEST(OperationTrace, ByteEstimateFollowsTheWorkedExample) {
    OperationTrace trace{TraceID::generate(), "transport.play", {}, {}, std::nullopt};
    EXPECT_EQ(trace.estimatedByteCount(), 120);
    trace.events.push_back(
        eventFor(TracePhase::requestReceived, {{"operation_id", "transport.play"}, {"command", "play"}}));
    EXPECT_EQ(trace.estimatedByteCount(), 301);
    trace.events.push_back(eventFor(TracePhase::inputValidated, {{"unknown_key", "ignored value"}}));
    EXPECT_EQ(trace.estimatedByteCount(), 412);
    trace.completedAt = MonotonicInstant{};
    EXPECT_EQ(trace.estimatedByteCount(), 428);
}

TEST(OperationTrace, JSONFormsRenderEventsSummaryAndExport) {
    // This many milliseconds after the epoch is 2026-03-04T05:06:07.890 UTC; the odd digits show
    // that milliseconds are kept.
    auto wall = std::chrono::system_clock::time_point{} + std::chrono::milliseconds(1772600767890);
    auto first = eventFor(TracePhase::requestReceived, {{"operation_id", "transport.play"}});
    first.wallClock = wall;
    auto second = eventFor(TracePhase::verificationCompleted,
                           {{"readback_state", "A"}, {"project_path_hash", "/Users/me/Song.logicx"}});
    second.wallClock = wall;
    auto third = eventFor(TracePhase::resultEmitted, {{"outcome", "ok"}});
    third.wallClock = wall;
    auto trace = traceWithEvents("transport.play", {first, second, third});

    auto inProcess = traceJSON(trace);
    EXPECT_EQ(inProcess["events"][0]["timestamp"], "2026-03-04T05:06:07.890Z");
    // The in-process form gives the attribute as recorded, although its class is `hashed`; hashing
    // happens on export.
    EXPECT_EQ(inProcess["events"][1]["attributes"]["project_path_hash"], "/Users/me/Song.logicx");
    EXPECT_FALSE(inProcess.contains("started_at"));

    auto summary = traceSummaryJSON(trace);
    EXPECT_EQ(summary["phase_count"], 3);
    EXPECT_EQ(summary["readback_state"], "A");

    // The brackets reveal which values pass through the callback. The readback state comes out as
    // `<A>`, while the hashed attribute is the SHA-256 of the raw value, 64 hexadecimal digits,
    // without brackets.
    auto exported = exportedTraceJSON(trace, [](std::string_view v) { return "<" + std::string(v) + ">"; });
    const auto& exportedSecond = exported["events"][1];
    EXPECT_EQ(exportedSecond["attributes"]["project_path_hash"], sha256Hex("/Users/me/Song.logicx"));
    EXPECT_EQ(exportedSecond["attributes"]["project_path_hash"].get<std::string>().size(), 64u);
    EXPECT_EQ(exportedSecond["attributes"]["readback_state"], "<A>");
    EXPECT_EQ(exportedSecond["privacy_classes"]["project_path_hash"], "hashed");

    // A stored class that disagrees with the table never leaves the process.
    trace.events[2].privacyClasses["outcome"] = TracePrivacyClass::secret;
    auto tampered = exportedTraceJSON(trace, {});
    // The attribute and its class are dropped together, so the export does not even name the key.
    EXPECT_TRUE(tampered["events"][2]["attributes"].empty());
    EXPECT_TRUE(tampered["events"][2]["privacy_classes"].empty());

    auto empty = traceWithEvents("x", {});
    // A trace without events gives an empty array, not null, so readers can loop over it
    // unchecked.
    EXPECT_EQ(traceJSON(empty)["events"], nlohmann::json::array());
    EXPECT_EQ(traceSummaryJSON(empty)["phase_count"], 0);
    EXPECT_FALSE(traceSummaryJSON(empty).contains("readback_state"));
}

} // namespace
} // namespace corvane
