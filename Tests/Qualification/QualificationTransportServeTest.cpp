// The qualification transport driving a real child: `corvane-harness serve` on a scene, started
// from its verified digest, spoken to as an MCP client, every frame kept; the simulated application's
// state, dumped when the child ends, shows that the probes wrote nothing.

#include "Transport/HarnessServe.hpp"

#include "Corvane/Qualification/Transport/QualificationTransport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>

namespace corvane::test {
namespace {

using json = nlohmann::json;
using corvane::testing::TempDirectory;
using Direction = QualificationWireFrame::Direction;

// What `sha256sum` says of a file: the tool's own digest, not ours.
std::string digestBySha256sum(const std::filesystem::path& file) {
    // The single quotes keep a path with spaces in one piece for the shell.
    std::string command = "sha256sum '" + file.string() + "'";
    // With pclose as the deleter, the pipe is closed and the command waited for on each return
    // below.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return {};
    char buffer[128] = {};
    if (!std::fgets(buffer, sizeof buffer, pipe.get())) return {};
    // The tool prints 64 hex digits, then the file name. The buffer takes up to 127 characters, so
    // a long path may be cut off but the digest is whole. A command that cannot start or prints
    // nothing gives an empty string.
    return std::string(buffer).substr(0, 64);
}

const json baseScene = json::parse(R"({
  "application": {"running": true, "locale": "en", "version": "12.0.1"},
  "project": {"name": "Song", "path": "/home/user/Music/Song.logicx", "tempo": 120.0},
  "tracks": [{"name": "Bass", "type": "audio"}, {"name": "Keys", "type": "software_instrument"}]
})");

// One harness child on `scene`, its state dumped to state.json in `home` when it ends.
QualificationDriveRequest harnessRequest(const std::filesystem::path& home, const json& scene) {
    QualificationDriveRequest request;
    request.executableURL = corvane::testing::harnessBinary();
    // Hashes the very file named as the executable, so the expected digest follows each rebuild of
    // the harness and needs no constant here.
    request.expectedExecutableSHA256 = digestBySha256sum(request.executableURL);
    request.arguments = {"serve", "--scene", writeServeScene(home, scene).string(), "--state-out", (home / "state.json").string()};
    request.environment = {{"HOME", home.string()}, {"PATH", "/usr/bin:/bin"}};
    for (const auto& entry : privateServeRuntime(home)) {
        // Entries have the form NAME=value and are split at the first equals sign, so A=b=c gives
        // A the value b=c. An entry named HOME or PATH would replace the one set above.
        auto equals = entry.find('=');
        request.environment[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    return request;
}

std::vector<std::string> trackNames(const std::filesystem::path& stateFile) {
    std::vector<std::string> names;
    // Parsing without exceptions turns bad text into a discarded value, which is not an object.
    // The result is then an empty list, and the callers' comparison with Bass and Keys fails
    // instead of the test aborting.
    auto state = json::parse(slurp(stateFile), nullptr, false);
    if (state.is_object() && state.contains("tracks"))
        for (const auto& track : state["tracks"]) names.push_back(track.value("name", ""));
    return names;
}

TEST(QualificationTransportServe, RunLevelProbesAgainstTheHarness) {
    TempDirectory home;
    QualificationSubprocessSession session(harnessRequest(home.path(), baseScene), 30, 10);
    ASSERT_TRUE(session.launch());
    QualificationTransport transport;

    auto handshake = transport.performHandshake(session);
    ASSERT_TRUE(handshake) << handshake.error().description() << session.stderrText();
    EXPECT_FALSE(handshake->serverName.empty());
    EXPECT_FALSE(handshake->serverVersion.empty());

    // The caller picks the request ids. The handshake has used id 1, as the first frame below
    // shows, so the probes go on from 2.
    auto health = transport.probeHealth(session, 2, "health_before");
    ASSERT_TRUE(health) << health.error().description();
    EXPECT_TRUE(health->health.logicProRunning);
    EXPECT_EQ(health->health.logicProVersion, "12.0.1");
    EXPECT_EQ(health->health.logicProBundleID, "com.apple.logic10");
    EXPECT_EQ(health->health.logicProVariant, "desktop");
    // The scene says only "en"; health reports the full locale text.
    EXPECT_EQ(health->health.logicProUILocale, "en-US");
    ASSERT_EQ(health->health.variants.size(), 2u);
    EXPECT_EQ(health->health.variants[0].variant, LogicVariant::desktop);
    EXPECT_EQ(health->health.variants[1].variant, LogicVariant::creatorStudio);

    auto catalog = transport.readCatalog(session, 3, "catalog_before");
    ASSERT_TRUE(catalog) << catalog.error().description();
    EXPECT_EQ(catalog->snapshot.operationCount, 135);
    EXPECT_EQ(catalog->snapshot.operations.size(), 135u);
    // The stable form must leave out the time of generation, or two reads of an unchanged catalog
    // would differ.
    EXPECT_EQ(catalog->stableJSON.find("generated_at"), std::string::npos);

    // The round trip's ids (4 to 7) are its own test's; here the list alone.
    auto traces = transport.listRecentTraces(session, 4);
    ASSERT_TRUE(traces) << traces.error().description();

    auto negative = transport.probeNegativeFailClosed(session, 8);
    ASSERT_TRUE(negative) << negative.error().description();
    EXPECT_TRUE(negative->toolIsError);
    EXPECT_EQ(negative->state, "C");
    EXPECT_EQ(negative->error, "invalid_params");
    EXPECT_FALSE(negative->writeAttempted);

    // Same probe under a new id and label. Equal stable text means the steps in between changed
    // nothing that this text covers, and that it holds nothing tied to the id or the moment of the
    // call.
    auto again = transport.probeHealth(session, 9, "health_after");
    ASSERT_TRUE(again) << again.error().description();
    EXPECT_EQ(again->stableJSON, health->stableJSON);

    // The shutdown has to come before the state file is read, because the child writes its dump
    // only on ending.
    auto outcome = session.shutdown();
    ASSERT_TRUE(outcome) << outcome.error().description();
    EXPECT_EQ(*outcome, (QualificationSubprocessSession::ShutdownOutcome{0, false})) << session.stderrText();
    EXPECT_EQ(trackNames(home.path() / "state.json"), (std::vector<std::string>{"Bass", "Keys"}));

    auto frames = session.framesTranscript();
    // Guards the fixed indices 0 and 2 below, and the label loop that starts at 3.
    ASSERT_GE(frames.size(), 3u);
    // Sequence numbers start at 0 and have no gaps, so a frame's number is also its index in the
    // transcript.
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].sequence, std::int64_t(i));
    // Compares the exact bytes sent: keys in alphabetical order at each level, with no spaces.
    EXPECT_EQ(frames[0], (QualificationWireFrame{
                             0, Direction::request, "handshake",
                             R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},"clientInfo":{"name":"adr001b-qualification","version":"1.0"},"protocolVersion":"2025-11-25"}})"}));
    EXPECT_EQ(frames[2].direction, Direction::notification);
    EXPECT_EQ(frames[2].operationID, "notifications/initialized");
    // Each exchange leaves its request and its response under its label.
    std::vector<std::string> labels;
    for (std::size_t i = 3; i < frames.size(); ++i) labels.push_back(frames[i].operationID);
    // Five exchanges of two frames make ten labels, so the whole transcript is 13 frames long. An
    // extra frame from the shutdown or a repeated request would show up here.
    EXPECT_EQ(labels, (std::vector<std::string>{"health_before", "health_before", "catalog_before", "catalog_before",
                                                "trace_roundtrip", "trace_roundtrip",
                                                "negative_failclosed", "negative_failclosed", "health_after", "health_after"}));
}

// The refused saga execution (no parameters) leaves exactly one new trace, read back by its id.
TEST(QualificationTransportServe, TraceRoundTripOfTheRefusedSagaExecution) {
    TempDirectory home;
    QualificationSubprocessSession session(harnessRequest(home.path(), baseScene), 30, 10);
    ASSERT_TRUE(session.launch());
    QualificationTransport transport;
    ASSERT_TRUE(transport.performHandshake(session));
    auto roundTrip = transport.traceRoundTrip(session, 4);
    // Only one failure is excused: a trace_seed response that mentions not_implemented skips the
    // test. Any other failure finds no such frame and falls through to the assertion below, which
    // reports it.
    if (!roundTrip) {
        for (const auto& frame : session.framesTranscript())
            if (frame.operationID == "trace_seed" && frame.direction == Direction::response &&
                frame.payload.find("not_implemented") != std::string::npos)
                GTEST_SKIP() << "logic_system saga_execute is not in this build yet: " << frame.payload;
    }
    ASSERT_TRUE(roundTrip) << roundTrip.error().description();
    EXPECT_TRUE(roundTrip->seed.toolIsError);
    EXPECT_EQ(roundTrip->seed.reply.state, "C");
    EXPECT_EQ(roundTrip->seed.reply.error, "invalid_params");
    EXPECT_EQ(roundTrip->seed.reply.writeAttempted, false);
    EXPECT_EQ(roundTrip->traceDetail.operationID, "system.saga_execute");
    // Has to be an assertion that stops the test, since front and back on an empty list are
    // undefined. Only the first and last phases are fixed; those between may change freely.
    ASSERT_FALSE(roundTrip->traceDetail.phases.empty());
    EXPECT_EQ(roundTrip->traceDetail.phases.front(), "request.received");
    EXPECT_EQ(roundTrip->traceDetail.phases.back(), "result.emitted");
    ASSERT_FALSE(roundTrip->traceList.traces.empty());
    auto outcome = session.shutdown();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, (QualificationSubprocessSession::ShutdownOutcome{0, false}));
}

TEST(QualificationTransportServe, LogicProNotRunningIsAnsweredNotRefused) {
    TempDirectory home;
    // The shared scene is const, so the test edits its own copy.
    json scene = baseScene;
    scene["application"]["running"] = false;
    QualificationSubprocessSession session(harnessRequest(home.path(), scene), 30, 10);
    ASSERT_TRUE(session.launch());
    QualificationTransport transport;
    ASSERT_TRUE(transport.performHandshake(session));
    auto health = transport.probeHealth(session, 2, "health_before");
    ASSERT_TRUE(health) << health.error().description();
    EXPECT_FALSE(health->health.logicProRunning);
    // The scene still carries version 12.0.1, but with the application not running the answer is
    // "unknown" and the probe itself still succeeds.
    EXPECT_EQ(health->health.logicProVersion, "unknown");
    // The refusal is the same as with the application running: the bad parameters decide the
    // answer, not the application's state. The id is 3 because no catalog or trace request comes
    // before it here.
    auto negative = transport.probeNegativeFailClosed(session, 3);
    ASSERT_TRUE(negative) << negative.error().description();
    EXPECT_TRUE(negative->toolIsError);
    EXPECT_EQ(negative->state, "C");
    EXPECT_EQ(negative->error, "invalid_params");
    EXPECT_FALSE(negative->writeAttempted);
    auto outcome = session.shutdown();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, (QualificationSubprocessSession::ShutdownOutcome{0, false}));
    EXPECT_EQ(trackNames(home.path() / "state.json"), (std::vector<std::string>{"Bass", "Keys"}));
}

} // namespace
} // namespace corvane::test
