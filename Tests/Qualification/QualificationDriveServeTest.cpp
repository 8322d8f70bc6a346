// The drive against the harness child: the run-level probes, each operation's probe and read-back
// under the id plan, the two operations whose run-level answers stand as their probes, and the
// locale wait on virtual time; and against scripted children, the abort path.

#include "FakeQualificationChild.hpp"
#include "Transport/HarnessServe.hpp"

#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/Qualification/Transport/QualificationTransport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>

namespace corvane::test::drive_serve {
namespace {

using json = nlohmann::json;
using corvane::testing::TempDirectory;
using Direction = QualificationWireFrame::Direction;

std::string sha256sumOf(const std::filesystem::path& file) {
    std::string command = "sha256sum '" + file.string() + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return {};
    char buffer[128] = {};
    if (!std::fgets(buffer, sizeof buffer, pipe.get())) return {};
    return std::string(buffer).substr(0, 64);
}

json sBase(const std::string& language = "en") {
    json scene = json::parse(R"({
      "application": {"running": true, "locale": "en", "version": "12.0.1"},
      "project": {"name": "Song", "path": "/home/user/Music/Song.logicx", "tempo": 120.0},
      "tracks": [{"name": "Bass", "type": "audio"}, {"name": "Keys", "type": "software_instrument"}]
    })");
    scene["application"]["locale"] = language;
    return scene;
}

QualificationDriveRequest request(const std::filesystem::path& home, const json& scene, const std::vector<std::string>& operations) {
    QualificationDriveRequest r;
    r.executableURL = corvane::testing::harnessBinary();
    r.expectedExecutableSHA256 = sha256sumOf(r.executableURL);
    r.arguments = {"serve", "--scene", writeServeScene(home, scene).string(), "--state-out", (home / "state.json").string()};
    r.environment = {{"HOME", home.string()}, {"PATH", "/usr/bin:/bin"}};
    for (const auto& entry : privateServeRuntime(home)) {
        auto equals = entry.find('=');
        r.environment[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    r.expectedOperationCount = std::int64_t(operationCount);
    for (const auto& raw : operations)
        for (const auto& row : OperationRegistry::specs())
            if (rawValue(row.id) == raw) r.operations.push_back(row);
    EXPECT_EQ(r.operations.size(), operations.size());
    return r;
}

// The (label, id) of every request frame in order.
std::vector<std::pair<std::string, std::int64_t>> requestIDs(const std::vector<QualificationWireFrame>& frames) {
    std::vector<std::pair<std::string, std::int64_t>> ids;
    for (const auto& frame : frames) {
        if (frame.direction != Direction::request) continue;
        ids.emplace_back(frame.operationID, json::parse(frame.payload)["id"].get<std::int64_t>());
    }
    return ids;
}

std::vector<std::pair<std::string, std::int64_t>> runLevelIDs() {
    return {{"handshake", 1},       {"health_before", 2}, {"catalog_before", 3}, {"trace_roundtrip", 4}, {"trace_seed", 5},
            {"trace_roundtrip", 6}, {"trace_get", 7},     {"negative_failclosed", 8}, {"saga_seed", 9}};
}

TEST(QualificationDriveServe, AnEmptyOperationListProbesHealthAndCatalogueAfterAt10And11) {
    TempDirectory home;
    QualificationTransport transport;
    auto result = transport.drive(request(home.path(), sBase(), {}));
    ASSERT_TRUE(result) << result.error().description();
    auto expected = runLevelIDs();
    expected.push_back({"health_after", 10});
    expected.push_back({"catalog_after", 11});
    EXPECT_EQ(requestIDs(result->wireFrames), expected);
    EXPECT_TRUE(result->operationResults.empty());
    EXPECT_TRUE(result->mutationRestoreRecords.empty());
    EXPECT_EQ(result->observedLocale, "en-US");
    EXPECT_TRUE(result->protocolChecksPass());
    EXPECT_EQ(result->negative->healthBefore, result->negative->healthAfter);
    EXPECT_FALSE(result->failureReason);
}

TEST(QualificationDriveServe, OperationsTakeTheirIdsInRequestOrder) {
    TempDirectory home;
    QualificationTransport transport;
    auto result = transport.drive(request(home.path(), sBase(),
                                          {"project.is_running", "system.saga_execute", "tracks.rename", "system.get_trace",
                                           "project.plan_session_repair", "mixer.set_volume", "project.is_running"}));
    ASSERT_TRUE(result) << result.error().description();
    auto expected = runLevelIDs();
    const std::vector<std::pair<std::string, std::int64_t>> operations = {
        {"operation_probe.project.is_running", 10},
        {"operation-readback-11", 11},
        // saga_execute and rename: no probe, the read-back takes the next id.
        {"operation-readback-12", 12},
        {"operation-readback-13", 13},
        {"trace_seed", 14},
        {"trace_roundtrip", 15},
        {"operation_probe.system.get_trace", 16},
        {"operation-readback-17", 17},
        {"session_inspection_seed", 18},
        {"operation_probe.project.plan_session_repair", 20},
        {"operation-readback-21", 21},
        {"operation_probe.mixer.set_volume", 22},
        {"operation-readback-23", 23},
        {"operation_probe.project.is_running", 24},
        {"operation-readback-25", 25},
        {"health_after", 26},
        {"catalog_after", 27},
    };
    expected.insert(expected.end(), operations.begin(), operations.end());
    EXPECT_EQ(requestIDs(result->wireFrames), expected);

    const auto& results = result->operationResults;
    ASSERT_EQ(results.size(), 6u);
    const auto& saga = results.at("system.saga_execute");
    EXPECT_EQ(saga.requestID, "5");
    EXPECT_EQ(saga.isError, true);
    EXPECT_EQ(saga.readbackRequestID, "operation-readback-12");
    EXPECT_EQ(saga.readbackSource, "logic://system/health");
    const auto& rename = results.at("tracks.rename");
    EXPECT_EQ(rename.requestID, "8");
    EXPECT_EQ(rename.error, "invalid_params");
    EXPECT_TRUE(rename.refusedWithoutWrite());
    // The later of two results for one operation stands.
    EXPECT_EQ(results.at("project.is_running").requestID, "24");
    EXPECT_EQ(results.at("project.is_running").qualificationStatus(), QualificationStatus::passed);
    // The trace probe asks for the trace its preparation listed first.
    std::string traceParams;
    for (const auto& frame : result->wireFrames)
        if (frame.operationID == "operation_probe.system.get_trace" && frame.direction == Direction::request)
            traceParams = json::parse(frame.payload)["params"]["arguments"]["params"]["trace_id"].get<std::string>();
    EXPECT_EQ(traceParams.rfind("crvqx_", 0), 0u) << traceParams;
    EXPECT_NE(traceParams, result->traceDetail->traceID);
    const auto& volume = results.at("mixer.set_volume");
    EXPECT_TRUE(volume.refusedWithoutWrite());
    EXPECT_FALSE(volume.mutationRestore);
    EXPECT_FALSE(volume.failureReason);
    for (const auto& [raw, r] : results) EXPECT_FALSE(r.failureReason) << raw << ": " << *r.failureReason;
}

TEST(QualificationDriveServe, AnUnexpectedLocaleIsRetriedSixTimesOnVirtualTime) {
    TempDirectory home;
    QualificationTransport transport;
    std::vector<std::chrono::nanoseconds> sleeps;
    transport.runtime.sleep = [&](std::chrono::nanoseconds pause) { sleeps.push_back(pause); };
    auto result = transport.drive(request(home.path(), sBase("de"), {}));
    ASSERT_TRUE(result) << result.error().description();
    // The server names only the locales it can read menus in; a German menu bar is "unknown".
    EXPECT_EQ(result->observedLocale, "unknown");
    EXPECT_EQ(sleeps, std::vector<std::chrono::nanoseconds>(6, std::chrono::milliseconds(1500)));
    std::vector<std::int64_t> healthIDs;
    for (const auto& [label, id] : requestIDs(result->wireFrames))
        if (label.rfind("health_before", 0) == 0) healthIDs.push_back(id);
    EXPECT_EQ(healthIDs, (std::vector<std::int64_t>{2, 900, 901, 902, 903, 904, 905}));
    EXPECT_FALSE(result->healthOK());
}

TEST(QualificationDrive, TheAbortPathAndTheShutdownDecide) {
    const std::string handshake =
        R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-11-25","serverInfo":{"name":"fake","version":"1"}}})";
    struct Case {
        const char* name;
        std::string body;
        std::string error;
    };
    const Case cases[] = {
        {"the child ends cleanly during health", "read request\nprintf '%s\\n' '" + handshake + "'\nread note\nread health",
         "qualification_transport_closed_pipe:health_before"},
        {"the child exits 2 during health",
         "read request\nprintf '%s\\n' '" + handshake + "'\nread note\nread health\necho broken >&2\nexit 2",
         "qualification_transport_nonzero_exit:2:broken\n"},
        {"a health text of another shape",
         "read request\nprintf '%s\\n' '" + handshake + "'\nread note\nread health\nprintf '%s\\n' "
         "'{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{\"content\":[{\"type\":\"text\",\"text\":\"{}\"}]}}'\nwhile read more; do :; done",
         "qualification_transport_protocol_violation:health_before: invalid typed JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeQualificationChild child(c.body);
        QualificationTransport transport;
        transport.handshakeTimeout = 5;
        transport.requestTimeout = 5;
        auto result = transport.drive(child.request());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().description(), c.error);
    }
    // A child that cannot start: the launch's own error, no request sent.
    QualificationDriveRequest missing;
    missing.executableURL = "/nonexistent/child";
    auto result = QualificationTransport{}.drive(missing);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, QualificationTransportError::Kind::launchFailed);
}

TEST(QualificationDrive, SmallHelpers) {
    EXPECT_EQ(QualificationTransport::failureText(QualificationTransportError::requestTimeout("probe"), "operation request"),
              "operation request timeout: qualification_transport_timeout:probe");
    EXPECT_EQ(QualificationTransport::failureText(QualificationTransportError::closedPipe("probe"), "independent readback"),
              "independent readback failed: qualification_transport_closed_pipe:probe");
    EXPECT_EQ(QualificationTransport::readTransportTempo(R"({"data":{"state":{"tempo":100.5}}})", "phase_b.pre_state"), 100.5);
    for (const char* text : {R"({"data":{"state":{"tempo":"100"}}})", R"({"data":{"tempo":100}})", "[1]", "nope"}) {
        auto tempo = QualificationTransport::readTransportTempo(text, "phase_b.pre_state");
        ASSERT_FALSE(tempo) << text;
        EXPECT_EQ(tempo.error().description(),
                  "qualification_transport_protocol_violation:phase_b.pre_state: logic://transport/state did not report tempo");
    }
    EXPECT_TRUE(QualificationTransport::writeAttemptedIsFalse(R"({"write_attempted":false})"));
    for (const char* text : {R"({"write_attempted":true})", R"({"write_attempted":"false"})", "{}", "false", "{"})
        EXPECT_FALSE(QualificationTransport::writeAttemptedIsFalse(text)) << text;
}

} // namespace
} // namespace corvane::test::drive_serve
