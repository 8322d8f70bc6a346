// Operation probes and their independent read-backs sent to a real child (`corvane-harness serve`
// on a scene), the answers judged into cases; the session inspection seed with the application
// changing under the child's first read; the run-level checks over the probes' records. The
// simulated application's state, dumped when the child ends, shows that the probes wrote nothing.

#include "FakeQualificationChild.hpp"
#include "Transport/HarnessServe.hpp"

#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/Qualification/Transport/QualificationTransport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>

namespace corvane::test::probe_serve {
namespace {

using json = nlohmann::json;
using corvane::testing::TempDirectory;
using Direction = QualificationWireFrame::Direction;
using S = QualificationStatus;
using Code = QualificationDeferralCode;

// Shells out to `sha256sum`, whose output line starts with the digest and then names the file. If
// the pipe cannot be opened or gives no line, the result is an empty string, so a caller sees a
// digest that matches no file.
std::string sha256sumOf(const std::filesystem::path& file) {
    std::string command = "sha256sum '" + file.string() + "'";
    // The pipe is owned with `pclose` as its deleter, so the shell process is closed and reaped on
    // the early returns too.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return {};
    char buffer[128] = {};
    if (!std::fgets(buffer, sizeof buffer, pipe.get())) return {};
    // A SHA-256 digest is 32 bytes, written as 64 hex digits, so cutting at 64 drops the separator
    // and the path. The digest fits in the 128-byte buffer even when a long path is truncated.
    return std::string(buffer).substr(0, 64);
}

// S-base: Logic Pro running in English on a saved project with two tracks.
json sBase() {
    // The two track names, the project name and the tempo are compared with the state dump at the
    // end of the probe test, so a change here must be made there as well.
    return json::parse(R"({
      "application": {"running": true, "locale": "en", "version": "12.0.1"},
      "project": {"name": "Song", "path": "/home/user/Music/Song.logicx", "tempo": 120.0},
      "tracks": [{"name": "Bass", "type": "audio"}, {"name": "Keys", "type": "software_instrument"}]
    })");
}
// S-quit: the same with Logic Pro not running.
json sQuit() {
    json scene = sBase();
    // Project and tracks stay in the scene; the running flag alone separates the two cases.
    scene["application"]["running"] = false;
    return scene;
}

// Builds the launch request for one child. Scene, state dump and HOME all lie under `home`, so two
// children need two directories.
QualificationDriveRequest request(const std::filesystem::path& home, const json& scene,
                                  const std::map<std::string, std::string>& extra = {}) {
    QualificationDriveRequest r;
    r.executableURL = corvane::testing::harnessBinary();
    // The expected digest is taken from the binary about to be launched, so it follows each
    // rebuild and no constant has to be kept up to date.
    r.expectedExecutableSHA256 = sha256sumOf(r.executableURL);
    // `stateOf` reads `state.json` from the same directory; the two names must stay equal.
    r.arguments = {"serve", "--scene", writeServeScene(home, scene).string(), "--state-out", (home / "state.json").string()};
    // The child's parameter check is strict, as a qualification run starts it.
    r.environment = {{"HOME", home.string()}, {"PATH", "/usr/bin:/bin"}, {"CORVANE_ADR003_STRICT_PARAMS", "1"},
                     {"CORVANE_ADR005_OPERATION_TRACE", "1"}};
    // Each entry has the form NAME=value and is split at its first equals sign, so a value may
    // hold further ones: `A=b=c` becomes the key `A` with the value `b=c`.
    for (const auto& entry : privateServeRuntime(home)) {
        auto equals = entry.find('=');
        r.environment[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    // Applied last, so a test's own variables win over the defaults and the runtime entries above.
    for (const auto& [key, value] : extra) r.environment[key] = value;
    return r;
}

// Finds the registry row by its raw id. An unknown id marks the test as failed but does not stop
// it: a reference has to be returned, so the first row stands in.
const OperationSpec& spec(std::string_view raw) {
    for (const auto& row : OperationRegistry::specs())
        if (rawValue(row.id) == raw) return row;
    ADD_FAILURE() << raw;
    return OperationRegistry::specs().front();
}

// One operation's probe (id `id`) and read-back (id `id` + 1) as the drive sends them, recorded
// into the result the case evaluation judges.
QualificationOperationResult probeAndReadBack(QualificationTransport& transport, QualificationSubprocessSession& session,
                                              const OperationSpec& spec, std::int64_t id) {
    // The registry's facts about the operation are copied before anything is sent, because the
    // later verdicts weigh the answer against the operation's mutability and identity. They are
    // therefore present even when the call fails.
    QualificationOperationResult r;
    r.operationID = std::string(rawValue(spec.id));
    r.tool = std::string(rawValue(spec.tool));
    r.command = spec.command;
    r.mutability = spec.mutability;
    r.verification = spec.verification;
    r.deadline = spec.deadline;
    const std::string label = "operation_probe." + r.operationID;
    // No snapshot id is passed here; the planner is the one operation in these tests that gets
    // one, and it is sent from `planWithSeed`.
    auto tool = transport.callTool(id, r.tool, r.command, QualificationTransport::probeParameters(spec, "", std::nullopt), label,
                                   std::nullopt, session);
    EXPECT_TRUE(tool) << (tool ? "" : tool.error().description());
    // A failed call ends here: no read-back is sent, and the request id and response stay unset.
    // The function returns a value, so the fatal ASSERT macros cannot be used in it.
    if (!tool) return r;
    r.requestID = std::to_string(id);
    r.isError = tool->isError;
    // The raw text is kept even if it does not decode; in that case state, error, hint and the
    // write flag keep their initial values.
    if (auto text = QualificationTransport::textContent(label, tool->content)) {
        r.responseData = *text;
        if (auto fields = QualificationTransport::decodeOperationProbe(*text, spec.id)) {
            r.state = fields->state;
            r.error = fields->error;
            r.hint = fields->hint;
            r.writeAttempted = fields->writeAttempted;
        }
    }
    const std::string uri = QualificationTransport::readbackResource(spec);
    // The read-back takes the next id and carries it in its label: a probe sent as 10 is followed
    // by `operation-readback-11`. Callers must therefore advance the id by two per operation.
    auto contents = transport.readResource(id + 1, uri, "operation-readback-" + std::to_string(id + 1), std::nullopt, session);
    EXPECT_TRUE(contents) << (contents ? "" : contents.error().description());
    // The three read-back fields are set together or not at all, so a source is not recorded
    // without the data that came from it.
    if (contents && !contents->empty() && contents->front().text) {
        r.readbackSource = uri;
        r.readbackRequestID = std::to_string(id + 1);
        r.readbackData = *contents->front().text;
    }
    return r;
}

// Returns the params of the first request recorded under the label. With no such request the
// result is empty, which compares unequal to the expected JSON and fails the check.
std::optional<json> requestParams(const std::vector<QualificationWireFrame>& frames, const std::string& label) {
    for (const auto& frame : frames)
        if (frame.direction == Direction::request && frame.operationID == label) return json::parse(frame.payload)["params"];
    return std::nullopt;
}

// Gives the payload exactly as it was sent. Parsing would turn an escaped slash `\/` into `/` and
// lose the key order, so checks on the written form need this instead of `requestParams`.
std::string requestPayload(const std::vector<QualificationWireFrame>& frames, const std::string& label) {
    for (const auto& frame : frames)
        if (frame.direction == Direction::request && frame.operationID == label) return frame.payload;
    return {};
}

// Parsing is told not to throw: a missing or broken dump gives a discarded value, which
// `trackNames` turns into an empty list and so into a failed comparison. Call it after the
// session's shutdown, since the dump is written when the child ends.
json stateOf(const std::filesystem::path& home) { return json::parse(slurp(home / "state.json"), nullptr, false); }

std::vector<std::string> trackNames(const json& state) {
    std::vector<std::string> names;
    if (state.is_object() && state.contains("tracks"))
        for (const auto& track : state["tracks"]) names.push_back(track.value("name", ""));
    // A track without a name is listed as an empty string, so the number of tracks still shows.
    return names;
}

TEST(QualificationOperationProbeServe, ProbesAndReadBacksJudgedIntoCases) {
    TempDirectory home;
    QualificationSubprocessSession session(request(home.path(), sBase()), 30, 10);
    ASSERT_TRUE(session.launch());
    QualificationTransport transport;
    ASSERT_TRUE(transport.performHandshake(session)) << session.stderrText();

    std::map<std::string, QualificationOperationResult> results;
    // Ids run in pairs from 10, clear of the handshake's id. `mixer.set_volume` gets 10 and 11,
    // `audio.recommend_eq` 12 and 13, `system.saga_execute` 14 and 15, and so on up to 24 and 25.
    // Reordering the list shifts the read-back labels checked below.
    std::int64_t id = 10;
    for (const char* raw : {"mixer.set_volume", "audio.recommend_eq", "system.saga_execute", "project.close",
                            "mixer.set_plugin_param", "project.is_running", "midi.list_ports", "mixer.get_output_verified"}) {
        results[raw] = probeAndReadBack(transport, session, spec(raw), id);
        id += 2;
    }
    // The shutdown comes before the transcript and the state checks: the child has to end before
    // its state file exists.
    auto outcome = session.shutdown();
    ASSERT_TRUE(outcome) << outcome.error().description();
    const auto frames = session.framesTranscript();

    // A mutating operation: the no-write marker, refused before the operation ran.
    EXPECT_EQ(requestParams(frames, "operation_probe.mixer.set_volume"),
              (json{{"name", "logic_mixer"}, {"arguments", {{"command", "set_volume"}, {"params", {{"__adr001b_no_write_probe", true}}}}}}));
    // Read-back 11 belongs to probe 10, the first in the list.
    EXPECT_EQ(requestParams(frames, "operation-readback-11"), (json{{"uri", "logic://tracks"}}));
    // References into a `std::map` stay valid while further entries are looked up, so holding this
    // one across the later accesses is fine.
    const auto& volume = results["mixer.set_volume"];
    EXPECT_EQ(volume.error, "invalid_params") << volume.responseData.value_or("");
    EXPECT_EQ(volume.writeAttempted, false);
    EXPECT_TRUE(volume.refusedWithoutWrite());
    // A clean refusal is not a pass. It shows that the probe wrote nothing, but says nothing about
    // the real write, so the case stays unqualified with a deferral that gives the reason.
    EXPECT_EQ(volume.qualificationStatus(), S::notQualified);
    EXPECT_EQ(volume.verificationKind(), QualificationVerificationKind::typedDeferral);
    EXPECT_EQ(volume.qualificationDeferral(),
              (QualificationDeferral{Code::liveMutationNotRun, "deferred to ADR-001-c: live mutation requires an "
                                                               "operation-specific fixture and independent readback"}));

    // The audio probe's frame is fixed; the sound is absent here, so the operation is unavailable.
    EXPECT_NE(requestPayload(frames, "operation_probe.audio.recommend_eq")
                  .find(R"("params":{"minimum_level":0.5,"path":"\/System\/Library\/Sounds\/Ping.aiff"})"),
              std::string::npos);
    const auto& eq = results["audio.recommend_eq"];
    EXPECT_EQ(eq.isError, true);
    EXPECT_EQ(eq.qualificationStatus(), S::notQualified);
    // The detail is built from the child's own error and hint, so the expected value is computed
    // with the same helper. The prefix check that follows pins the wording itself, which this
    // comparison alone would not.
    EXPECT_EQ(eq.qualificationDeferral(),
              (QualificationDeferral{Code::operationUnavailable, QualificationTransport::readOnlyRefusalReason(eq.error, eq.hint)}));
    // `rfind` with position 0 can match at the start alone, so a result of 0 means "starts with".
    EXPECT_EQ(eq.qualificationDeferral()->detail.rfind("read-only operation refused with `", 0), 0u);

    // Read-backs 15, 17 and 19 follow probes 14, 16 and 18: the saga, the project close and the
    // plug-in parameter, each read from a different resource.
    EXPECT_EQ(requestParams(frames, "operation-readback-15"), (json{{"uri", "logic://system/health"}}));
    EXPECT_EQ(requestParams(frames, "operation-readback-17"), (json{{"uri", "logic://project/info"}}));
    EXPECT_EQ(requestParams(frames, "operation-readback-19"), (json{{"uri", "logic://mixer"}}));
    for (const char* raw : {"system.saga_execute", "project.close", "mixer.set_plugin_param"})
        EXPECT_TRUE(results[raw].refusedWithoutWrite()) << raw << " " << results[raw].responseData.value_or("");

    const auto& running = results["project.is_running"];
    // The answer is the bare text `true`, not an object with state and error fields. What lifts it
    // to a pass is the verified read-back evidence checked below.
    EXPECT_EQ(running.responseData, "true");
    EXPECT_EQ(running.qualificationStatus(), S::passed);
    EXPECT_EQ(running.verificationKind(), QualificationVerificationKind::semanticReadback);
    ASSERT_TRUE(running.readbackEvidence());
    EXPECT_TRUE(running.readbackEvidence()->verified);

    const auto& ports = results["midi.list_ports"];
    // The probe and its read-back reach the same handler, so their agreement is no independent
    // proof. The case is held at a protocol smoke result, and the deferral says why.
    EXPECT_EQ(ports.qualificationStatus(), S::protocolSmoke) << ports.readbackData.value_or("");
    ASSERT_TRUE(ports.qualificationDeferral());
    EXPECT_EQ(ports.qualificationDeferral()->detail.rfind("midi.list_ports and logic://midi/ports invoke the same handler; ", 0), 0u);

    // This request carries an empty params object, without the no-write marker sent to
    // `set_volume`. Its refusal is accordingly judged as an unavailable operation, not as a live
    // mutation that was not run.
    EXPECT_EQ(requestParams(frames, "operation_probe.mixer.get_output_verified")->at("arguments")["params"], json::object());
    const auto& output = results["mixer.get_output_verified"];
    EXPECT_EQ(output.isError, true);
    EXPECT_EQ(output.qualificationStatus(), S::notQualified);
    EXPECT_EQ(output.qualificationDeferral()->code, Code::operationUnavailable);

    // Nothing was written.
    const json state = stateOf(home.path());
    // These are the scene's starting values. The probes included a project close and a volume
    // change, so equality here shows that the refusals took effect in the application and not just
    // in the answers.
    EXPECT_EQ(trackNames(state), (std::vector<std::string>{"Bass", "Keys"}));
    EXPECT_EQ(state["project"]["name"], "Song");
    EXPECT_EQ(state["project"]["tempo"], 120.0);
}

TEST(QualificationOperationProbeServe, IsRunningAnswersFalseWithLogicProQuit) {
    TempDirectory home;
    QualificationSubprocessSession session(request(home.path(), sQuit()), 30, 10);
    ASSERT_TRUE(session.launch());
    QualificationTransport transport;
    ASSERT_TRUE(transport.performHandshake(session));
    auto result = probeAndReadBack(transport, session, spec("project.is_running"), 10);
    ASSERT_TRUE(session.shutdown());
    // `false` is a valid answer, not an error: the operation reports on the application and so
    // works without it. The case passes with no deferral.
    EXPECT_EQ(result.responseData, "false");
    EXPECT_EQ(result.qualificationStatus(), S::passed);
    EXPECT_FALSE(result.qualificationDeferral());
}

// The Mixer on show, so the child's inspection reads it and a change armed on its filter lands
// in the middle of the read.
json mixerScene(const std::filesystem::path& home) {
    // In nlohmann's brace syntax a list of string-keyed pairs becomes an object, while a list of
    // objects becomes an array. The extra brace level around the tracks is what makes them an
    // array.
    return {{"project", {{"name", "Song"}, {"path", (home / "Song.logicx").string()}}},
            {"tracks", {{{"name", "Bass"}, {"type", "audio"}}, {{"name", "Keys"}, {"type", "software_instrument"}}}},
            {"windows", {{"mixer", true}}},
            {"mixer", {{"area", "labelled"}, {"presentation", {{"shown", true}, {"mode", "all"}}}}}};
}

// The planner's probe as the drive sends it: the snapshot seed at c, the probe at c + 2.
struct PlannerProbe {
    // Holds the inspection's final outcome: the snapshot id, or the error left after the retry.
    QualificationTransport::Result<std::string> snapshot;
    std::vector<QualificationWireFrame> frames;
};
// Runs one whole session with a change armed through the child's environment. It has to be set
// before launch, as the harness gets it from there and not by a request.
PlannerProbe planWithSeed(const std::filesystem::path& home, const std::string& perturbation) {
    QualificationSubprocessSession session(request(home, mixerScene(home), {{"CORVANE_HARNESS_PERTURB", perturbation}}), 30, 10);
    EXPECT_TRUE(session.launch());
    QualificationTransport transport;
    EXPECT_TRUE(transport.performHandshake(session));
    // The inspection is given id 40 and uses 41 if it has to retry. The planner is sent as 42 in
    // either case, so its id does not depend on the retry.
    auto snapshot = transport.sessionInspectionSnapshot(session, 40);
    // Stays empty when both reads are refused, and the planner's params then come out as an empty
    // object.
    std::optional<std::string> id;
    if (snapshot) id = *snapshot;
    // The planner's answer is dropped on purpose: the tests look at the request that was sent,
    // which the transcript keeps whatever the answer was.
    const auto& planner = spec("project.plan_session_repair");
    (void)transport.callTool(42, "logic_project", planner.command, QualificationTransport::probeParameters(planner, "", id),
                             "operation_probe.project.plan_session_repair", std::nullopt, session);
    // Ending the session here completes the transcript and lets the caller read the state dump.
    EXPECT_TRUE(session.shutdown());
    return {std::move(snapshot), session.framesTranscript()};
}

TEST(QualificationOperationProbeServe, InspectionSeedRetriesTheFirstReadRefusal) {
    TempDirectory home;
    // Logic Pro quits during the first read: that read is refused, the retry reads what is left.
    auto probe = planWithSeed(home.path(), "mixer/controls/filter/audio|AXValue|2|quitting|");
    ASSERT_TRUE(probe.snapshot) << probe.snapshot.error().description();
    EXPECT_EQ(probe.snapshot->rfind("snap_", 0), 0u) << *probe.snapshot;

    std::vector<std::pair<std::string, std::int64_t>> requests;
    std::optional<json> refusal;
    for (const auto& frame : probe.frames) {
        const json payload = json::parse(frame.payload);
        // JSON-RPC notifications have no id, so this filter leaves them out and keeps the calls
        // that expect an answer.
        if (frame.direction == Direction::request && payload.contains("id"))
            requests.emplace_back(frame.operationID, payload["id"].get<std::int64_t>());
        // The retry has its own label, so this picks out the first, refused answer. The tool's
        // JSON travels as text inside the result, hence a second parse after that of the frame.
        if (frame.direction == Direction::response && frame.operationID == "session_inspection_seed")
            refusal = json::parse(payload["result"]["content"][0]["text"].get<std::string>());
    }
    // Exactly one retry is expected, between the refused read and the planner, with ids running on
    // from 40 to 42.
    EXPECT_EQ(requests, (std::vector<std::pair<std::string, std::int64_t>>{{"handshake", 1},
                                                                           {"session_inspection_seed", 40},
                                                                           {"session_inspection_seed_retry", 41},
                                                                           {"operation_probe.project.plan_session_repair", 42}}));
    ASSERT_TRUE(refusal);
    EXPECT_EQ((*refusal)["state"], "C");
    EXPECT_EQ((*refusal)["success"], false);
    EXPECT_EQ((*refusal)["error"], "readback_unavailable");
    EXPECT_EQ((*refusal)["write_attempted"], false);
    EXPECT_EQ((*refusal)["navigation_performed"], false);
    // The refused read offers no snapshot id, so the one the planner receives can come from the
    // retry alone.
    EXPECT_FALSE(refusal->contains("snapshot_id"));
    // Both effect lists must be present and empty: a refused inspection has to report that it
    // neither tried nor changed anything in the interface.
    EXPECT_EQ((*refusal)["ui_effects"]["attempted"], json::array());
    EXPECT_EQ((*refusal)["ui_effects"]["changed"], json::array());
    EXPECT_EQ((*refusal)["ui_effects"]["navigation_performed"], false);
    EXPECT_EQ((*refusal)["ui_effects"]["restoration"], "not_applicable");
    // A missing reason and a null one are both accepted; a reason with content would fail.
    EXPECT_TRUE(!refusal->at("ui_effects").contains("reason") || refusal->at("ui_effects")["reason"].is_null());

    // The planner gets the retry's snapshot id together with a policy whose lists are all empty,
    // so the probe asks for no repair.
    EXPECT_EQ(requestParams(probe.frames, "operation_probe.project.plan_session_repair")->at("arguments")["params"],
              (json{{"snapshot_id", *probe.snapshot},
                    {"policy",
                     {{"schema", "corvane_repair_policy.v1"},
                      {"targets", json::array()},
                      {"roles", json::array()},
                      {"outputs", json::array()}}}}));
}

TEST(QualificationOperationProbeServe, InspectionRefusedTwiceLeavesThePlannerWithoutParams) {
    TempDirectory home;
    // A track name left in editing stops both reads.
    auto probe = planWithSeed(home.path(), "mixer/controls/filter/audio|AXValue|2|textEditing|Bass");
    ASSERT_FALSE(probe.snapshot);
    // The error names the retry's label, which shows that the second refusal is the one reported
    // and that the inspection stops after two attempts.
    EXPECT_EQ(probe.snapshot.error().description(),
              "qualification_transport_protocol_violation:session_inspection_seed_retry: tool returned isError");
    EXPECT_EQ(requestParams(probe.frames, "operation_probe.project.plan_session_repair")->at("arguments")["params"],
              json::object());
    // The planner is still sent after a failed inspection, under its usual id 42 because 40 and 41
    // were both spent.
    EXPECT_EQ(json::parse(requestPayload(probe.frames, "operation_probe.project.plan_session_repair"))["id"], 42);
    EXPECT_EQ(trackNames(stateOf(home.path())), (std::vector<std::string>{"Bass", "Keys"}));
}

// The run-level probes of a run, recorded as the drive records them.
QualificationDriveResult runLevel(const std::filesystem::path& home, const json& scene) {
    QualificationSubprocessSession session(request(home, scene), 30, 10);
    EXPECT_TRUE(session.launch());
    QualificationTransport transport;
    // Starts empty and is filled as probes succeed. A probe that fails leaves its field unset, and
    // the caller's checks on the result are what bring that to light.
    QualificationDriveResult d;
    // The expected count comes from the registry compiled into the test, not from the child, so it
    // is an independent figure to hold the catalogue against.
    d.expectedOperationCount = std::int64_t(operationCount);
    if (auto handshake = transport.performHandshake(session)) d.handshake = *handshake;
    // Health and catalogue are read once before the negative probe and once after it. The order
    // matters: the pairs are there to show whether the refused call changed anything.
    auto before = transport.probeHealth(session, 2, "health_before");
    if (before) d.health = before->health;
    auto catalog = transport.readCatalog(session, 3, "catalog_before");
    if (catalog) d.catalog = catalog->snapshot;
    // The round trip starts at id 4 and the next probe uses 8, which leaves it 4 to 7. Widening it
    // means moving the later ids.
    if (auto trip = transport.traceRoundTrip(session, 4)) {
        d.traceList = trip->traceList;
        d.traceDetail = trip->traceDetail;
    }
    auto negative = transport.probeNegativeFailClosed(session, 8);
    auto after = transport.probeHealth(session, 9, "health_after");
    auto catalogAfter = transport.readCatalog(session, 10, "catalog_after");
    // The negative result is recorded only if all five reads succeeded, since a before-and-after
    // comparison with one side missing proves nothing. The initialiser is positional: the health
    // pair comes first, then the catalogue pair, each with the earlier reading ahead of the later.
    if (negative && before && after && catalog && catalogAfter)
        d.negative = QualificationNegativeResult{negative->toolIsError, negative->state,   negative->error,
                                                 negative->writeAttempted, before->stableJSON, after->stableJSON,
                                                 catalog->stableJSON,      catalogAfter->stableJSON};
    EXPECT_TRUE(session.shutdown());
    return d;
}

TEST(QualificationOperationProbeServe, RunLevelChecksOverTheProbes) {
    TempDirectory base;
    const auto d = runLevel(base.path(), sBase());
    EXPECT_TRUE(d.handshake && d.handshake->isComplete());
    EXPECT_TRUE(d.healthOK());
    EXPECT_TRUE(d.catalogCountMatch());
    EXPECT_TRUE(d.traceOK());
    EXPECT_TRUE(d.negativeFailclosed());
    EXPECT_TRUE(d.protocolChecksPass());
    EXPECT_EQ(d.observedVariant(), "desktop");
    EXPECT_EQ(trackNames(stateOf(base.path())), (std::vector<std::string>{"Bass", "Keys"}));

    // The second run gets its own directory, so its scene and state dump do not overwrite those of
    // the first.
    TempDirectory quit;
    const auto q = runLevel(quit.path(), sQuit());
    // With the application quit the health call still answers; it is the content that fails the
    // check. The version reads `unknown` although the scene lists 12.0.1, and the failed health
    // check goes along with failed protocol checks for the run.
    ASSERT_TRUE(q.health);
    EXPECT_EQ(q.health->logicProVersion, "unknown");
    EXPECT_FALSE(q.health->logicProRunning);
    EXPECT_FALSE(q.healthOK());
    EXPECT_FALSE(q.health->availabilityObservation());
    EXPECT_FALSE(q.protocolChecksPass());
}

TEST(QualificationOperationProbeServe, CreatorStudioHealthReadsAsCreator) {
    // Written by hand because the scenes above yield the desktop variant. Both variants are
    // installed but just the second is running, so the active one cannot be inferred from
    // installation.
    const json health = {{"logic_pro_running", true},
                         {"logic_pro_version", "12.0.1"},
                         {"logic_pro_bundle_id", "com.apple.logic.creator"},
                         {"logic_pro_variant", "creator_studio"},
                         {"logic_pro_ui_locale", "ko-KR"},
                         {"process_metadata_resolved", true},
                         {"logic_pro_variants",
                          {{{"variant", "desktop"}, {"bundle_id", "com.apple.logic10"}, {"installed", true}, {"running", false}},
                           {{"variant", "creator_studio"}, {"bundle_id", "com.apple.logic.creator"}, {"installed", true},
                            {"running", true}}}}};
    // The health object is embedded as a string, as a tool result carries text. The id must equal
    // the 2 passed to `probeHealth` below, or the answer would not belong to that request.
    const json answer = {{"jsonrpc", "2.0"}, {"id", 2}, {"result", {{"content", {{{"type", "text"}, {"text", health.dump()}}}}}}};
    // The script reads one line, prints the prepared answer, then drains its input until the
    // session closes it, so it does not exit early. `%s` prints the answer unchanged, which keeps
    // the backslash escapes of the nested JSON. It can serve one request, which is why no
    // handshake is performed.
    FakeQualificationChild child("read request\nprintf '%s\\n' '" + answer.dump() + "'\nwhile read more; do :; done");
    QualificationSubprocessSession session(child.request(), 5, 1);
    ASSERT_TRUE(session.launch());
    auto probe = QualificationTransport{}.probeHealth(session, 2, "health_before");
    ASSERT_TRUE(probe) << probe.error().description();
    ASSERT_TRUE(session.shutdown());
    QualificationDriveResult d;
    d.health = probe->health;
    // The same variant goes by two names: `creator_studio` in the health answer becomes `creator`
    // in the run's observed variant, while the availability observation uses the enum value.
    EXPECT_EQ(d.observedVariant(), "creator");
    ASSERT_TRUE(d.health->availabilityObservation());
    EXPECT_EQ(d.health->availabilityObservation()->activeVariant, LogicVariant::creatorStudio);
    // The locale tag `ko-KR` has to be mapped to its enum value, not carried along as text.
    EXPECT_EQ(d.health->availabilityObservation()->logicUILocale, QualificationLocale::koKR);
    EXPECT_TRUE(d.healthOK());
}

} // namespace
} // namespace corvane::test::probe_serve
