// The drive against the harness child: the run-level probes, each operation's probe and read-back
// under the id plan, the two operations whose run-level answers stand as their probes, and the
// locale wait on virtual time; and against scripted children, the abort path.

#include "QualificationDriveServeSupport.hpp"

#include <set>

namespace corvane::test::drive_serve {
namespace {

using json = nlohmann::json;
using corvane::testing::TempDirectory;
using Direction = QualificationWireFrame::Direction;

// The nine requests that come before the first operation, in sending order. They use up ids 1 to
// 9, so whatever follows starts at 10; the tests append their own expectations to this list and
// compare the whole sequence exactly. A label may repeat with a new id, as trace_roundtrip does at
// 4 and 6 around the seed at 5.
std::vector<std::pair<std::string, std::int64_t>> runLevelIDs() {
    return {{"handshake", 1},       {"health_before", 2}, {"catalog_before", 3}, {"trace_roundtrip", 4}, {"trace_seed", 5},
            {"trace_roundtrip", 6}, {"trace_get", 7},     {"negative_failclosed", 8}, {"saga_seed", 9}};
}

// With no operations the counter goes straight from the run-level probes to the closing ones: 9 is
// the last id used before them, so health_after gets 10 and catalog_after gets 11. The comparison
// covers all request frames, so one extra request anywhere would fail it.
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
    // The scene gives the locale as "en", while the drive reports it as "en-US".
    EXPECT_EQ(result->observedLocale, "en-US");
    EXPECT_TRUE(result->protocolChecksPass());
    // The health text taken before the negative request has to equal the one taken after it, which
    // shows that the refused request changed nothing the health answer reports.
    EXPECT_EQ(result->negative->healthBefore, result->negative->healthAfter);
    EXPECT_FALSE(result->failureReason);
}

// Seven requested operations share one counter that starts at 10. The list mixes operations with a
// probe, with a write cycle, with both, and with neither, so a change in how many ids one kind
// consumes shifts the numbers of all that follow it. The same order must also show up in the
// restore records.
TEST(QualificationDriveServe, OperationsTakeTheirIdsInRequestOrder) {
    TempDirectory home;
    QualificationTransport transport;
    // Bass selected, as a project always has a selected track: the selection a run finds it gives back.
    json scene = sBase();
    scene["tracks"][0]["selected"] = true;
    auto result = transport.drive(request(home.path(), scene,
                                          {"project.is_running", "system.saga_execute", "tracks.rename", "system.get_trace",
                                           "project.plan_session_repair", "mixer.set_volume", "project.is_running"}));
    ASSERT_TRUE(result) << result.error().description();
    auto expected = runLevelIDs();
    // The run_restore requests use a separate range from 700000 up, so they leave the counter
    // alone: the saga read-back takes 12 and the rename cycle goes on at 13, although four restore
    // requests lie between them. Id 27 is absent from the expected requests: the session seed has
    // 26 and the probe it prepares has 28.
    const std::vector<std::pair<std::string, std::int64_t>> operations = {
        {"operation_probe.project.is_running", 10},
        {"operation-readback-11", 11},
        // saga_execute: no probe, the read-back takes the next id.
        {"operation-readback-12", 12},
        // Before the run's first write, what it will give back: the transport and the selection.
        {"run_restore.found_state.refresh", 700000},
        {"run_restore.found_state", 700001},
        {"run_restore.found_state.refresh", 700002},
        {"run_restore.found_state", 700003},
        // rename: its write-and-restore cycle on ids 13 to 20, no probe, then the read-back.
        {"phase_b.pre_state.refresh", 13},
        {"phase_b.pre_state", 14},
        {"phase_b.mutation", 15},
        {"phase_b.readback.refresh", 16},
        {"phase_b.readback", 17},
        {"phase_b.restore", 18},
        {"phase_b.restore_readback.refresh", 19},
        {"phase_b.restore_readback", 20},
        {"operation-readback-21", 21},
        {"trace_seed", 22},
        {"trace_roundtrip", 23},
        {"operation_probe.system.get_trace", 24},
        {"operation-readback-25", 25},
        {"session_inspection_seed", 26},
        {"operation_probe.project.plan_session_repair", 28},
        {"operation-readback-29", 29},
        // set_volume: its write-and-restore cycle on ids 30 to 37, then its no-write probe.
        {"phase_b.pre_state.refresh", 30},
        {"phase_b.pre_state", 31},
        {"phase_b.mutation", 32},
        {"phase_b.readback.refresh", 33},
        {"phase_b.readback", 34},
        {"phase_b.restore", 35},
        {"phase_b.restore_readback.refresh", 36},
        {"phase_b.restore_readback", 37},
        {"operation_probe.mixer.set_volume", 38},
        {"operation-readback-39", 39},
        {"operation_probe.project.is_running", 40},
        {"operation-readback-41", 41},
        // After the last write: the transport is still stopped where the run found it, and Bass still
        // the selected track.
        {"run_restore.readback.refresh", 700100},
        {"run_restore.readback", 700101},
        {"run_restore.readback.refresh", 700102},
        {"run_restore.readback", 700103},
        {"health_after", 42},
        {"catalog_after", 43},
    };
    expected.insert(expected.end(), operations.begin(), operations.end());
    EXPECT_EQ(requestIDs(result->wireFrames), expected);

    const auto& results = result->operationResults;
    // Seven operations give six results, because the results are keyed by operation and
    // project.is_running was requested twice.
    ASSERT_EQ(results.size(), 6u);
    const auto& saga = results.at("system.saga_execute");
    // Without a probe of its own, saga_execute takes over the answer to a run-level request: id 5,
    // labelled trace_seed in runLevelIDs(). The read-back is still its own, at id 12, and reads
    // the health resource.
    EXPECT_EQ(saga.requestID, "5");
    EXPECT_EQ(saga.isError, true);
    EXPECT_EQ(saga.readbackRequestID, "operation-readback-12");
    EXPECT_EQ(saga.readbackSource, "logic://system/health");
    const auto& rename = results.at("tracks.rename");
    // The rename result likewise points at a run-level request, the negative_failclosed one with
    // id 8. Its invalid_params answer counts as refused without a write, so the proof that a
    // rename works has to come from the phase_b cycle instead.
    EXPECT_EQ(rename.requestID, "8");
    EXPECT_EQ(rename.error, "invalid_params");
    EXPECT_TRUE(rename.refusedWithoutWrite());
    ASSERT_TRUE(rename.mutationRestore) << rename.mutationRestoreRefusal.value_or("");
    // The two write cycles, rename and set_volume, each leave one record, in request order. The
    // same record is also reachable through the operation's result, and the two copies must agree.
    ASSERT_EQ(result->mutationRestoreRecords.size(), 2u);
    EXPECT_EQ(result->mutationRestoreRecords[0], *rename.mutationRestore);
    // Both write cycles use the same phase_b labels, so the label alone can't tell a rename from a
    // volume change. The tool name logic_tracks picks out the rename frames. Responses are skipped
    // first, since the params are read from requests.
    for (const auto& frame : result->wireFrames) {
        if (frame.direction != Direction::request) continue;
        const json params = json::parse(frame.payload)["params"];
        if (frame.operationID == "phase_b.mutation" && params["name"] == "logic_tracks") {
            EXPECT_EQ(params["arguments"]["params"]["name"], "qualification_phase_b_probe");
            // A result of 0 from rfind(prefix, 0) means that the text starts with the prefix. The
            // write must name its track by a trk_ reference.
            EXPECT_EQ(params["arguments"]["params"]["target_ref"].get<std::string>().rfind("trk_", 0), 0u) << params;
        }
        // The restore has to send back the name found before the write, not the probe value.
        if (frame.operationID == "phase_b.restore" && params["name"] == "logic_tracks") {
            EXPECT_EQ(params["arguments"]["params"]["name"], "Bass");
        }
    }
    // The operation passes although its recorded probe was refused, because the verified write
    // cycle is what decides its status here.
    EXPECT_EQ(rename.qualificationStatus(), QualificationStatus::passed) << rename.mutationRestore->readback;
    EXPECT_EQ(rename.verificationKind(), QualificationVerificationKind::verifiedWriteCycle);
    ASSERT_TRUE(rename.restoreEvidence());
    EXPECT_TRUE(rename.restoreEvidence()->verified);
    // The later of two results for one operation stands.
    EXPECT_EQ(results.at("project.is_running").requestID, "40");
    EXPECT_EQ(results.at("project.is_running").qualificationStatus(), QualificationStatus::passed);
    // The trace probe asks for the trace its preparation listed first.
    std::string traceParams;
    for (const auto& frame : result->wireFrames)
        if (frame.operationID == "operation_probe.system.get_trace" && frame.direction == Direction::request)
            traceParams = json::parse(frame.payload)["params"]["arguments"]["params"]["trace_id"].get<std::string>();
    // The trace id must carry the crvqx_ prefix and differ from the one in traceDetail. A probe
    // that reused the run-level trace, rather than the one found by its own seed and listing at
    // ids 22 and 23, would fail the second check.
    EXPECT_EQ(traceParams.rfind("crvqx_", 0), 0u) << traceParams;
    EXPECT_NE(traceParams, result->traceDetail->traceID);
    const auto& volume = results.at("mixer.set_volume");
    EXPECT_TRUE(volume.refusedWithoutWrite());
    ASSERT_TRUE(volume.mutationRestore) << volume.mutationRestoreRefusal.value_or("");
    EXPECT_EQ(result->mutationRestoreRecords[1], *volume.mutationRestore);
    EXPECT_FALSE(volume.failureReason);
    // The streamed message is evaluated only when the expectation fails, that is, when a failure
    // reason exists, so the dereference never touches an empty optional. The same holds for the
    // other messages of this form.
    for (const auto& [raw, r] : results) EXPECT_FALSE(r.failureReason) << raw << ": " << *r.failureReason;
    // The write was put back.
    const json state = json::parse(slurp(home.path() / "state.json"));
    // The names come from the state file that request() tells the child to write through
    // --state-out, so this checks the scene itself and not what the drive says about it.
    EXPECT_EQ(state["tracks"][0]["name"], "Bass");
    EXPECT_EQ(state["tracks"][1]["name"], "Keys");
}

// The rename request is sent, but the scene keeps the old name, so the cycle gets past its
// mutation and fails at the read-back that expects the probe value. The drive as a whole still
// succeeds; the failure stays in this operation's refusal text.
TEST(QualificationDriveServe, ARenameTheApplicationIgnoresIsRefusedWithoutARestore) {
    TempDirectory home;
    json scene = sBase();
    scene["tracks"][0]["selected"] = true;
    // With a limit of 0, the very first rename is already ignored.
    scene["trackRename"] = {{"ignoresRenamesAfter", 0}};
    QualificationTransport transport;
    auto result = transport.drive(request(home.path(), scene, {"tracks.rename"}));
    ASSERT_TRUE(result) << result.error().description();
    const auto& rename = result->operationResults.at("tracks.rename");
    EXPECT_FALSE(rename.mutationRestore);
    ASSERT_TRUE(rename.mutationRestoreRefusal);
    EXPECT_EQ(rename.mutationRestoreRefusal->rfind("phase_b recipe failed: ", 0), 0u) << *rename.mutationRestoreRefusal;
    EXPECT_EQ(*rename.mutationRestoreRefusal, "phase_b recipe failed: qualification_transport_protocol_violation:"
                                               "phase_b.readback: name is Bass, expected the probe value");
    EXPECT_NE(rename.qualificationStatus(), QualificationStatus::passed);
    // The cleanup looks first (from 900 above the unused id) and, finding the old name, writes nothing.
    std::vector<std::pair<std::string, std::int64_t>> late;
    // The cycle starts at 10, so the pre-state refresh, the pre-state read and the mutation hold
    // ids 10, 11 and 12. The filter id > 12 keeps what came after the write. The next unused id
    // after the read-back at 14 is 15, which puts the cleanup's look at 915 and 916. A restore or
    // a cleanup write would appear in this list and fail the comparison.
    for (const auto& [label, id] : requestIDs(result->wireFrames))
        if (label.rfind("phase_b.", 0) == 0 && id > 12) late.emplace_back(label, id);
    EXPECT_EQ(late, (std::vector<std::pair<std::string, std::int64_t>>{{"phase_b.readback.refresh", 13},
                                                                        {"phase_b.readback", 14},
                                                                        {"phase_b.cleanup_preflight.refresh", 915},
                                                                        {"phase_b.cleanup_preflight", 916}}));
    // The failed recipe's block of 20 ids is skipped: the read-back follows at 10 + 20.
    EXPECT_EQ(rename.readbackRequestID, "operation-readback-30");
    EXPECT_EQ(json::parse(slurp(home.path() / "state.json"))["tracks"][0]["name"], "Bass");
}

// If the track already has the probe name, a rename to that name would read back correctly even if
// nothing had happened. The cycle therefore has to stop at its pre-state read.
TEST(QualificationDriveServe, AProbeValueLeftBehindStopsTheCycleBeforeAnyWrite) {
    TempDirectory home;
    json scene = sBase();
    scene["tracks"][0]["name"] = "qualification_phase_b_probe";
    QualificationTransport transport;
    auto result = transport.drive(request(home.path(), scene, {"tracks.rename"}));
    ASSERT_TRUE(result) << result.error().description();
    const auto& rename = result->operationResults.at("tracks.rename");
    EXPECT_EQ(rename.mutationRestoreRefusal,
              "phase_b recipe failed: qualification_transport_protocol_violation:phase_b.pre_state: the track already carries "
              "the probe value — an earlier run left it behind and this cycle cannot tell a move from a no-op");
    // No frame in either direction may carry the mutation label, so the refusal came before the
    // write was sent.
    for (const auto& frame : result->wireFrames) EXPECT_NE(frame.operationID, "phase_b.mutation");
}

// The drive treats a locale it did not expect as something that may settle and asks for health
// again. After the last retry it doesn't return an error: the result is there, but healthOK() is
// false.
TEST(QualificationDriveServe, AnUnexpectedLocaleIsRetriedSixTimesOnVirtualTime) {
    TempDirectory home;
    QualificationTransport transport;
    std::vector<std::chrono::nanoseconds> sleeps;
    // Replacing the sleep with a recorder keeps the test fast and makes the pauses countable. Six
    // pauses of 1500 ms would otherwise cost nine seconds.
    transport.runtime.sleep = [&](std::chrono::nanoseconds pause) { sleeps.push_back(pause); };
    auto result = transport.drive(request(home.path(), sBase("de"), {}));
    ASSERT_TRUE(result) << result.error().description();
    // The server names only the locales it can read menus in; a German menu bar is "unknown".
    EXPECT_EQ(result->observedLocale, "unknown");
    EXPECT_EQ(sleeps, std::vector<std::chrono::nanoseconds>(6, std::chrono::milliseconds(1500)));
    std::vector<std::int64_t> healthIDs;
    for (const auto& [label, id] : requestIDs(result->wireFrames))
        if (label.rfind("health_before", 0) == 0) healthIDs.push_back(id);
    // The first health request keeps its planned id 2. The six retries take 900 to 905, away from
    // the counter, so the operations would still start at 10.
    EXPECT_EQ(healthIDs, (std::vector<std::int64_t>{2, 900, 901, 902, 903, 904, 905}));
    EXPECT_FALSE(result->healthOK());
}

// Each scripted child gets as far as the health request and then goes wrong in a different way.
// The cases fix which error wins: a clean exit is reported as a closed pipe at the request under
// way, a non-zero exit as the exit status with the child's stderr, and a malformed answer as a
// protocol violation.
TEST(QualificationDrive, TheAbortPathAndTheShutdownDecide) {
    // The answer has to stay on one line, as the child sends one message per line, and its id must
    // be 1 to match the handshake request. It is pasted into a single-quoted shell word, so it
    // can't contain a single quote.
    const std::string handshake =
        R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-11-25","serverInfo":{"name":"fake","version":"1"}}})";
    struct Case {
        const char* name;
        std::string body;
        std::string error;
    };
    // The scripts consume one line per message: the handshake request, the notification after it,
    // and then the health request. Leaving out "read note" would make the child act one message
    // too early. In the last case the closing loop keeps the child running, so the error comes
    // from the text it sent and not from its exit.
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
    // Only the kind of error is compared here, not its text.
    missing.executableURL = "/nonexistent/child";
    auto result = QualificationTransport{}.drive(missing);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, QualificationTransportError::Kind::launchFailed);
}

// Each operation takes two ids, a probe and a read-back. From 10 on, 445 operations fill ids 10 to
// 899 and the counter reaches 900, which the locale retries have already used. It must jump to
// 906, so the last five operations take 906 to 915 and the closing probes 916 and 917.
TEST(QualificationDriveServe, AnIdTheLocaleRetriesAlreadyUsedIsSteppedOver) {
    // The retries take 900 to 905; enough operations bring the counter there.
    TempDirectory home;
    QualificationTransport transport;
    // The pauses between locale retries are dropped, since this test needs their ids and not their
    // timing.
    transport.runtime.sleep = [](std::chrono::nanoseconds) {};
    const std::vector<std::string> operations(450, "project.is_running");
    auto result = transport.drive(request(home.path(), sBase("de"), operations));
    ASSERT_TRUE(result) << result.error().description();
    const auto ids = requestIDs(result->wireFrames);
    std::set<std::int64_t> distinct;
    std::size_t probes = 0, readbacks = 0;
    for (const auto& [label, id] : ids) {
        // insert() reports false in its second member when the id is already in the set, so the
        // message names the first label that reuses an id.
        EXPECT_TRUE(distinct.insert(id).second) << "id " << id << " sent twice (" << label << ")";
        probes += label == "operation_probe.project.is_running";
        readbacks += label.rfind("operation-readback-", 0) == 0;
    }
    EXPECT_EQ(probes, operations.size());
    EXPECT_EQ(readbacks, operations.size());
    // The iterator arithmetic below needs at least eight entries, so a shorter transcript has to
    // end the test here.
    ASSERT_GE(ids.size(), 8u);
    const std::vector<std::pair<std::string, std::int64_t>> tail(ids.end() - 8, ids.end());
    const std::vector<std::pair<std::string, std::int64_t>> expected = {
        {"operation_probe.project.is_running", 910}, {"operation-readback-911", 911},
        {"operation_probe.project.is_running", 912}, {"operation-readback-913", 913},
        {"operation_probe.project.is_running", 914}, {"operation-readback-915", 915},
        {"health_after", 916},                       {"catalog_after", 917}};
    EXPECT_EQ(tail, expected);
    const auto& last = result->operationResults.at("project.is_running");
    // All 450 requests are for one operation, so a single result remains, that of the last probe.
    EXPECT_EQ(last.requestID, "914");
    EXPECT_FALSE(last.failureReason) << *last.failureReason;
}

// The wrapper spoils one answer on its way back from the real harness, either the probe's or the
// read-back's. The other half of the case must still be carried out, and so must the closing
// probes.
TEST(QualificationDriveServe, AFailedProbeOrReadbackEndsOnlyItsOwnCase) {
    // An empty failure text means that this half is expected to succeed; each case fills in
    // exactly one of the two.
    struct Case {
        const char* name;
        std::string body;
        std::string probeFailure;
        std::string readbackFailure;
    };
    // The single operation has its probe at id 10 and its read-back at 11. The [,}] after the
    // number keeps the pattern from also matching longer ids such as 100. The line-buffered modes
    // of grep and sed matter because a filter holding lines back in a pipe would make the other
    // answers late too. The filter is the last command of the pipeline, so its exit status becomes
    // the child's.
    const Case cases[] = {
        {"the probe's answer never comes", R"("$H" "$@" | grep --line-buffered -v '"id":10[,}]')",
         "operation request timeout: qualification_transport_timeout:operation_probe.project.is_running", ""},
        {"the read-back names another resource",
         R"("$H" "$@" | sed -u '/"id":11[,}]/s#"uri":"[^"]*"#"uri":"logic://elsewhere"#')", "",
         "independent readback failed: qualification_transport_protocol_violation:operation-readback-11: missing readback "
         "content"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory home;
        HarnessWrapper wrapper(home.path(), c.body, {"project.is_running"});
        QualificationTransport transport;
        // The dropped answer is waited for until this limit runs out, so the value sets how long
        // the first case takes.
        transport.requestTimeout = 2;
        auto result = transport.drive(wrapper.request);
        ASSERT_TRUE(result) << result.error().description();
        const auto& r = result->operationResults.at("project.is_running");
        EXPECT_EQ(r.failureReason.value_or(""), c.probeFailure.empty() ? c.readbackFailure : c.probeFailure);
        // Response data is missing exactly when the probe failed, and read-back data exactly when
        // the read-back failed. The first case thus also shows that the read-back is still made
        // after a probe timed out.
        EXPECT_EQ(r.responseData.has_value(), c.probeFailure.empty());
        EXPECT_EQ(r.readbackData.has_value(), c.readbackFailure.empty());
        EXPECT_NE(r.qualificationStatus(), QualificationStatus::passed);
        // The run goes on to its closing probes.
        auto ids = requestIDs(result->wireFrames);
        ASSERT_GE(ids.size(), 2u);
        // The second request from the end is health_after at id 12, so a failed probe or read-back
        // uses up its id just as a good one does.
        EXPECT_EQ(ids[ids.size() - 2], (std::pair<std::string, std::int64_t>{"health_after", 12}));
        EXPECT_TRUE(result->healthOK());
    }
}

// The harness runs to its end before the wrapper prints a message and exits with 2. The exit
// status alone turns the finished run into an error, and no result is returned.
TEST(QualificationDriveServe, AChildExitingNonZeroAfterACompleteRunFailsTheDrive) {
    TempDirectory home;
    HarnessWrapper wrapper(home.path(), "\"$H\" \"$@\"\necho 'closing went wrong' >&2\nexit 2", {"project.is_running"});
    auto result = QualificationTransport{}.drive(wrapper.request);
    ASSERT_FALSE(result);
    const std::string text = result.error().description();
    // Only the start and the end of the text are checked, because the harness may have written to
    // the same stderr before the wrapper's own line.
    EXPECT_EQ(text.rfind("qualification_transport_nonzero_exit:2:", 0), 0u) << text;
    EXPECT_TRUE(text.ends_with("closing went wrong\n")) << text;
}

// Checks the text and JSON helpers without a child. A timeout is worded "timeout:" and the closed
// pipe "failed:", each after the name of the step.
TEST(QualificationDrive, SmallHelpers) {
    EXPECT_EQ(QualificationTransport::failureText(QualificationTransportError::requestTimeout("probe"), "operation request"),
              "operation request timeout: qualification_transport_timeout:probe");
    EXPECT_EQ(QualificationTransport::failureText(QualificationTransportError::closedPipe("probe"), "independent readback"),
              "independent readback failed: qualification_transport_closed_pipe:probe");
    EXPECT_EQ(QualificationTransport::readTransportTempo(R"({"data":{"state":{"tempo":100.5}}})", "phase_b.pre_state"), 100.5);
    // The tempo must be a number at data.state.tempo. A number in a string, a wrong nesting, an
    // array and text that isn't JSON all end in the same error, so a caller can't tell them apart.
    for (const char* text : {R"({"data":{"state":{"tempo":"100"}}})", R"({"data":{"tempo":100}})", "[1]", "nope"}) {
        auto tempo = QualificationTransport::readTransportTempo(text, "phase_b.pre_state");
        ASSERT_FALSE(tempo) << text;
        EXPECT_EQ(tempo.error().description(),
                  "qualification_transport_protocol_violation:phase_b.pre_state: logic://transport/state did not report tempo");
    }
    EXPECT_TRUE(QualificationTransport::writeAttemptedIsFalse(R"({"write_attempted":false})"));
    // Only a JSON boolean false under write_attempted counts as proof that nothing was written. A
    // missing key, the string "false", a bare false and broken JSON all count as no proof.
    for (const char* text : {R"({"write_attempted":true})", R"({"write_attempted":"false"})", "{}", "false", "{"})
        EXPECT_FALSE(QualificationTransport::writeAttemptedIsFalse(text)) << text;
}

// Runs five transport recipes in one drive and checks the writes, the restores and the final
// state. The two tempos cover both directions of the probe value: 100 is moved up by 6 to 106, and
// 100.5 is moved down by 6 to 94.5.
TEST(QualificationDriveServe, TransportRecipesWriteProveAndRestore) {
    struct Case {
        double tempo;
        json expectedWrites; // the params of the mutations, in order
    };
    // One entry per operation, in request order: the tempo, bar 4 for both goto_bar and
    // goto_position, and empty params for the two toggles.
    const Case cases[] = {
        {100.0, json::array({{{"bpm", 106.0}}, {{"bar", 4}}, {{"bar", 4}}, json::object(), json::object()})},
        {100.5, json::array({{{"bpm", 94.5}}, {{"bar", 4}}, {{"bar", 4}}, json::object(), json::object()})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tempo);
        TempDirectory home;
        json scene = sBase();
        scene["project"]["tempo"] = c.tempo;
        QualificationTransport transport;
        auto result = transport.drive(request(home.path(), scene,
                                              {"transport.set_tempo", "navigate.goto_bar", "transport.goto_position",
                                               "transport.toggle_metronome", "transport.toggle_cycle"}));
        ASSERT_TRUE(result) << result.error().description();
        EXPECT_EQ(json(sentParams(result->wireFrames, "phase_b.mutation")), c.expectedWrites);
        for (const auto& [raw, r] : result->operationResults) {
            SCOPED_TRACE(raw);
            ASSERT_TRUE(r.mutationRestore) << r.mutationRestoreRefusal.value_or("");
            // The record must show both halves of the cycle: that the write had an effect, and
            // that the earlier state came back afterwards.
            EXPECT_TRUE(QualificationTransport::mutationEffectObserved(*r.mutationRestore));
            EXPECT_TRUE(QualificationTransport::compareRestoredState(*r.mutationRestore));
        }
        EXPECT_EQ(result->mutationRestoreRecords.size(), 5u);
        // Restores are collected over the whole run, so index 0 belongs to the tempo and index 1
        // to goto_bar. The scene sets no position, and the bar given back is 1. The extra
        // parentheses around the expected values keep the macro from splitting them at the comma.
        const json restores = json(sentParams(result->wireFrames, "phase_b.restore"));
        EXPECT_EQ(restores[0], (json{{"bpm", c.tempo}}));
        EXPECT_EQ(restores[1], (json{{"bar", 1}}));
        const json state = json::parse(slurp(home.path() / "state.json"));
        EXPECT_EQ(state["project"]["tempo"], c.tempo) << state.dump();
    }
}

// A control that ignores its press makes the server refuse the write itself. That differs from the
// ignored rename, where the write is accepted and the read-back finds the old name. The refusal
// belongs to the operation, while the drive still returns a result.
TEST(QualificationDriveServe, AControlThatIgnoresItsPressFailsTheRecipe) {
    // The fault rides in the child's scene, the one thing the drive and the child share.
    struct Case {
        const char* operation;
        const char* ignoredKey;
        std::string refusal;
        std::size_t cleanups; // the requests labelled "phase_b.cleanup"
    };
    // The expected texts stop where the server's own answer begins, and the comparison below is by
    // prefix, so the wording of that answer is left open.
    const Case cases[] = {
        // The server sees its own write fail and says so, so the cycle stops at the write, with no cleanup.
        {"transport.set_tempo", "controlbar/tempo",
         "phase_b recipe failed: qualification_transport_protocol_violation:phase_b.mutation: transport.set_tempo refused "
         "the real request: ",
         0},
        {"transport.toggle_metronome", "controlbar/metronome",
         "phase_b recipe failed: qualification_transport_protocol_violation:phase_b.mutation: "
         "transport.toggle_metronome refused the real request: ",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        TempDirectory home;
        json scene = sBase();
        scene["pressFaults"] = {{"ignore", {c.ignoredKey}}};
        QualificationTransport transport;
        auto result = transport.drive(request(home.path(), scene, {c.operation}));
        ASSERT_TRUE(result) << result.error().description();
        const auto& r = result->operationResults.at(c.operation);
        EXPECT_FALSE(r.mutationRestore);
        ASSERT_TRUE(r.mutationRestoreRefusal);
        EXPECT_EQ(r.mutationRestoreRefusal->rfind(c.refusal, 0), 0u) << *r.mutationRestoreRefusal;
        EXPECT_NE(r.qualificationStatus(), QualificationStatus::passed);
        std::size_t cleanups = 0;
        // The prefix also matches the cleanup_preflight labels, so a count of 0 means that the
        // drive didn't even look at the state again after the refusal.
        for (const auto& [label, id] : requestIDs(result->wireFrames)) cleanups += label.rfind("phase_b.cleanup", 0) == 0;
        EXPECT_EQ(cleanups, c.cleanups);
        EXPECT_TRUE(result->mutationRestoreRecords.empty());
        const json state = json::parse(slurp(home.path() / "state.json"));
        // 120 is the tempo that sBase() sets, so neither refused write left a trace in the child's
        // state.
        EXPECT_EQ(state["project"]["tempo"], 120.0);
        EXPECT_EQ(state["transport"]["metronome"], false) << state["transport"].dump();
    }
}

// In these cases a state field outweighs success: "A" with success false is no refusal, and "C"
// with success true is one. Without a state, only the boolean true counts as success. The string
// "true", an empty object, an array and text that isn't JSON are all read as a refusal.
TEST(QualificationPhaseB, RefusalReading) {
    const std::pair<const char*, bool> cases[] = {
        {R"({"success":false,"state":"A"})", false}, {R"({"success":true})", false}, {R"({"state":"B"})", false},
        {R"({"state":"C","success":true})", true},   {R"({"success":false})", true}, {"{}", true},
        {R"({"success":"true"})", true},             {"not json", true},            {"[]", true},
    };
    for (const auto& [text, refused] : cases) EXPECT_EQ(QualificationTransport::responseReportsFailure(text), refused) << text;
}

// A child answering the refresh (id 50) with `refresh` and the read of `uri` (id 51) with `body`.
std::string trackReadChild(const std::string& refresh, const json& body, const std::string& uri = "logic://tracks") {
    // The body is dumped into a string first, because a resource read carries its content as text
    // inside the outer JSON.
    const json read = {{"jsonrpc", "2.0"},
                       {"id", 51},
                       {"result", {{"contents", {{{"uri", uri}, {"text", body.dump()}}}}}}};
    // The JSON is passed to printf as an argument and not as the format, so its backslashes arrive
    // unchanged. The script answers by position and not by id: the first line it reads gets the
    // refresh answer and the second gets the read. The closing loop keeps the child alive until
    // its input is closed.
    return "read request\nprintf '%s\\n' '" + refresh + "'\nread request\nprintf '%s\\n' '" + read.dump() +
           "'\nwhile read more; do :; done";
}

// The function is given id 50 and uses two ids, 50 for the refresh and 51 for the read, which is
// why the scripted answers carry those numbers. A refused refresh is tolerated, but a track that
// can't be identified beyond doubt is not.
TEST(QualificationPhaseB, RefreshedTrackReading) {
    const std::string refreshed = R"({"jsonrpc":"2.0","id":50,"result":{"content":[{"type":"text","text":"{}"}]}})";
    const std::string refreshRefused = R"({"jsonrpc":"2.0","id":50,"error":{"code":-32603,"message":"busy"}})";
    const std::string shortfall = "qualification_transport_protocol_violation:phase_b.pre_state: logic://tracks did not report "
                                  "name and a unique track_ref for track 0";
    struct Case {
        const char* name;
        std::string refresh;
        json body;
        std::string expected; // the track_ref read, or the error
    };
    // All the defects lead to one error text. In the shared track_ref case track 0 is complete,
    // yet it is still rejected, because a write aimed at trk_1 could hit either track.
    const Case cases[] = {
        {"read", refreshed, {{"data", {{{"track_ref", "trk_1"}, {"name", "Bass"}}}}}, "trk_1"},
        {"a refused refresh does not stop the read", refreshRefused, {{"data", {{{"track_ref", "trk_1"}, {"name", "Bass"}}}}},
         "trk_1"},
        {"empty list", refreshed, {{"data", json::array()}}, shortfall},
        {"no track_ref", refreshed, {{"data", {{{"name", "Bass"}}}}}, shortfall},
        {"empty track_ref", refreshed, {{"data", {{{"track_ref", ""}, {"name", "Bass"}}}}}, shortfall},
        {"a name of another type", refreshed, {{"data", {{{"track_ref", "trk_1"}, {"name", 5}}}}}, shortfall},
        {"a shared track_ref", refreshed,
         {{"data", {{{"track_ref", "trk_1"}, {"name", "Bass"}}, {{"track_ref", "trk_1"}, {"name", "Keys"}}}}}, shortfall},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeQualificationChild child(trackReadChild(c.refresh, c.body));
        QualificationSubprocessSession session(child.request(), 5, 1);
        ASSERT_TRUE(session.launch());
        auto reading = QualificationTransport{}.readRefreshedTrack(session, 50, 0, "name", "phase_b.pre_state");
        // The expected column holds either the reference or the error text, so one comparison
        // serves both outcomes.
        EXPECT_EQ(reading ? reading->trackRef : reading.error().description(), c.expected);
        ASSERT_TRUE(session.shutdown());
        const auto frames = session.framesTranscript();
        // No handshake is made in this session, so the first frame is the refresh request itself.
        // Its label is the caller's with ".refresh" added.
        ASSERT_GE(frames.size(), 1u);
        EXPECT_EQ(frames[0].operationID, "phase_b.pre_state.refresh");
    }
}

// A transport flag is accepted only if the reading is live, fresh, readable, not occluded and not
// marked unverified. Each refused case spoils a good reading in one or two places and names the
// reason expected first.
TEST(QualificationPhaseB, TransportFlagOnlyFromAFreshLiveReading) {
    const std::string refreshed = R"({"jsonrpc":"2.0","id":50,"result":{"content":[{"type":"text","text":"{}"}]}})";
    const std::string refused = "qualification_transport_protocol_violation:phase_b.readback: transport flag observation refused: ";
    // Starts from a reading that would pass and overwrites top-level keys with those in extra.
    // Nothing is merged deeper down: an extra "data" replaces the whole object, and a null age
    // stays in as null.
    auto body = [](json extra) {
        json b = {{"source", "ax_live"}, {"cache_age_sec", 3}, {"data", {{"state", {{"isCycleEnabled", true}}}}}};
        for (auto& [k, v] : extra.items()) b[k] = v;
        return b;
    };
    struct Case {
        const char* name;
        json body;
        std::string expected; // "true", or the error
    };
    // For the short deadline class an age of 25 still passes and 25.5 does not. The cases with two
    // defects fix the order of the checks: a missing flag is reported before a stale age, and a
    // stale age before the unverified mark.
    const Case cases[] = {
        {"fresh", body(json::object()), "true"},
        {"at the short limit", body({{"cache_age_sec", 25}}), "true"},
        {"above it", body({{"cache_age_sec", 25.5}}), refused + "readback_cache_age_exceeded"},
        {"negative age", body({{"cache_age_sec", -1}}), refused + "readback_cache_age_unknown"},
        {"no age", body({{"cache_age_sec", nullptr}}), refused + "readback_cache_age_unknown"},
        {"polled", body({{"source", "ax_poll"}}), refused + "readback_not_ax_live"},
        {"occluded", body({{"ax_occluded", true}}), refused + "readback_ax_occluded"},
        {"unreadable", body({{"readable", false}}), refused + "readback_unreadable"},
        {"fresh but unverified", body({{"unverified", true}}), refused + "readback_unverified"},
        {"stale and unverified", body({{"unverified", true}, {"cache_age_sec", 40}}), refused + "readback_cache_age_exceeded"},
        {"no flag, stale too", body({{"data", {{"state", json::object()}}}, {"cache_age_sec", 40}}),
         "qualification_transport_protocol_violation:phase_b.readback: logic://transport/state did not report isCycleEnabled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeQualificationChild child(trackReadChild(refreshed, c.body, "logic://transport/state"));
        QualificationSubprocessSession session(child.request(), 5, 1);
        ASSERT_TRUE(session.launch());
        // As with the track read, the call uses id 50 for the refresh and 51 for the read,
        // matching the answers that trackReadChild() scripts.
        auto flag = QualificationTransport{}.observeTransportFlag(session, 50, "isCycleEnabled", "phase_b.readback",
                                                                  DeadlineClass::short_);
        EXPECT_EQ(flag ? std::string(flag->value ? "true" : "false") : flag.error().description(), c.expected);
        ASSERT_TRUE(session.shutdown());
    }
}

TEST(QualificationPhaseB, BarsReadFromThePosition) {
    EXPECT_EQ(QualificationTransport::readTransportBar(R"({"data":{"state":{"position":"12.3.1.1"}}})", "l"), 12);
    EXPECT_EQ(QualificationTransport::readTransportBar(R"({"data":{"state":{"position":".3.1.1"}}})", "l"), 3);
    for (const char* text : {R"({"data":{"state":{"position":"x.1.1.1"}}})", R"({"data":{"state":{"position":"..."}}})",
                             R"({"data":{"state":{}}})", "nope"}) {
        auto bar = QualificationTransport::readTransportBar(text, "phase_b.pre_state");
        ASSERT_FALSE(bar) << text;
        EXPECT_EQ(bar.error().description(),
                  "qualification_transport_protocol_violation:phase_b.pre_state: could not read a bar out of the transport position");
    }
}

} // namespace
} // namespace corvane::test::drive_serve
