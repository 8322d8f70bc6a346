// saga_execute through `corvane-harness serve --scene` over MCP with the saga switch on and target
// references from logic://tracks: a two-step change applied once per key, its replay and conflict, the
// unwind when Logic Pro ignores a step, a cancellation and a lifecycle overrun while a step is held, the
// admission refusals, the busy gate and the qualification probes.

#include "Transport/HarnessServe.hpp"

namespace corvane::test::saga_execute_serve {
namespace {

namespace fs = std::filesystem;
using corvane::test::HeldAction;
using corvane::test::Serve;
using corvane::test::json;

// Bass is track 1, Keys track 2.
constexpr const char* keysMute = "track/2/mute";

// Polls the track list until it comes from the live source, pausing 50 ms between up to 100 reads,
// so about 5 seconds of waiting at most besides the requests themselves. Returns nothing on a
// failed read, on an unknown name or when the live list does not appear in time.
std::optional<std::string> trackRef(Serve& serve, const std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto answer = serve.request("resources/read", {{"uri", "logic://tracks"}});
        // A missing answer or an error ends the search at once; just a list from another source is
        // worth another read.
        if (!answer || !answer->contains("result")) return std::nullopt;
        auto body = json::parse((*answer)["result"]["contents"][0]["text"].get<std::string>(), nullptr, false);
        // Parsing runs without exceptions, so a malformed body is simply not an object and is
        // polled again. Rows from a source other than "ax_live" are not used for references.
        if (body.is_object() && body["source"] == "ax_live") {
            for (const auto& row : body["data"])
                if (row["name"] == name) return row["track_ref"].get<std::string>();
            // Once the list is live, a missing name is final and is not waited for.
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

// The inverse's "value" names the key in `params` that an undo fills with the earlier volume.
json volumeStep(const std::string& ref, double value) {
    return {{"operation_id", "mixer.set_volume"},
            {"target_ref", ref},
            {"params", {{"value", value}}},
            {"expected_inverse", {{"operation_id", "mixer.set_volume"}, {"value_parameter", "value"}}}};
}
// Same shape as `volumeStep`, but the undo goes through "enabled".
json muteStep(const std::string& ref, bool enabled) {
    return {{"operation_id", "tracks.mute"},
            {"target_ref", ref},
            {"params", {{"enabled", enabled}}},
            {"expected_inverse", {{"operation_id", "tracks.mute"}, {"value_parameter", "enabled"}}}};
}

// The pointer leads into `state`, so the caller must keep that object alive and not pass a
// temporary. It is null when no track has the name.
const json* track(const json& state, const std::string& name) {
    for (const auto& t : state["tracks"])
        if (t["name"] == name) return &t;
    return nullptr;
}

// One served session on the two-track scene.
struct Session {
    // Declared before `serve`, so it is destroyed after it: the directory outlasts the server that
    // runs in it.
    testing::TempDirectory home;
    std::unique_ptr<Serve> serve;
    // Both references stay empty when `trackRef` finds nothing; the constructor then records a
    // failure but the test goes on.
    std::string bass;
    std::string keys;

    // The lists are, in order, extra program arguments, the elements whose action the simulated
    // Logic Pro ignores, and extra environment entries written NAME=VALUE.
    explicit Session(std::vector<std::string> arguments = {}, std::vector<std::string> ignored = {},
                     std::vector<std::string> environment = {}) {
        const fs::path scene = home.path() / "scene.json";
        // The stream is a temporary, closed at the end of this statement, so the scene is complete
        // on disk before the server starts.
        std::ofstream(scene) << R"({"project": {"name": "Two", "path": "/home/user/Music/Two.logicx"},
            "tracks": [{"name": "Bass", "type": "audio", "selected": true},
                       {"name": "Keys", "type": "software_instrument"}]})";
        // Added to the caller's entries, not in place of them, so a session with a held action
        // also has the saga switch on.
        environment.push_back("CORVANE_ADR004_MUTATION_SAGA=1");
        serve = std::make_unique<Serve>(home.path(), ignored, scene, environment, false, true, arguments);
        // EXPECT is used because a fatal ASSERT returns from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(serve->initialized());
        bass = trackRef(*serve, "Bass").value_or("");
        keys = trackRef(*serve, "Keys").value_or("");
        EXPECT_FALSE(bass.empty() || keys.empty());
    }
    // The order matters to the tests: Bass's volume is changed first, so when the mute of Keys is
    // ignored, held or delayed there is already a change to undo. Calling it twice with one key
    // gives equal requests, which is what makes the second a replay.
    json plan(const std::string& key) const {
        return {{"idempotency_key", key}, {"steps", json::array({volumeStep(bass, 0.8), muteStep(keys, true)})}};
    }
    // Waits for the answer. Tests that must act while the saga runs use `startCall` and `answerTo`
    // instead.
    std::optional<Serve::Answer> execute(const json& params) { return serve->call("logic_system", "saga_execute", params); }
    // Gives null when there is no answer. Indexed directly on the returned temporary, missing keys
    // also read as null, so a polling comparison is just unequal until the record appears.
    json status(const std::string& key) {
        auto answer = serve->call("logic_system", "saga_status", {{"idempotency_key", key}});
        return answer ? answer->body : json();
    }
};

// The final state of a session that ran no saga. The scene sets no volume, so this supplies the
// starting value that other tests compare with.
json idleState() {
    Session idle;
    return idle.serve->finish();
}

TEST(SagaExecuteServe, TwoStepsApplyOnceAndTheKeyReplaysOrConflicts) {
    const json before = idleState();
    // Counted in a session that runs the plan once and nothing else. The main session runs the
    // plan, its replay and a conflict, and must end with the same number.
    int pressesOfOneRun = 0;
    {
        Session once;
        auto applied = once.execute(once.plan("two-steps"));
        ASSERT_TRUE(applied);
        // The session is finished before its events are read, here and at the end of the test, so
        // the two counts are taken at the same point.
        once.serve->finish();
        pressesOfOneRun = once.serve->events()["presses"].get<int>();
    }
    Session s;
    auto applied = s.execute(s.plan("two-steps"));
    ASSERT_TRUE(applied);
    EXPECT_FALSE(applied->isError) << applied->text;
    EXPECT_EQ(applied->body["state"], "A") << applied->text;
    EXPECT_EQ(applied->body["saga_state"], "completed");
    EXPECT_EQ(applied->body["duplicate"], false);

    auto replay = s.execute(s.plan("two-steps"));
    ASSERT_TRUE(replay);
    EXPECT_EQ(replay->isError, applied->isError);
    EXPECT_EQ(replay->body["duplicate"], true) << replay->text;
    // The stored body again; only the flag and the replay's own trace differ.
    json stored = replay->body;
    json first = applied->body;
    stored["duplicate"] = false;
    stored.erase("trace_id");
    first.erase("trace_id");
    EXPECT_EQ(stored, first);

    json other = s.plan("two-steps");
    // Same key, but the volume goes from 0.8 to 0.3: a key stands for one exact plan, so this is a
    // conflict and not a replay.
    other["steps"][0]["params"]["value"] = 0.3;
    auto conflict = s.execute(other);
    ASSERT_TRUE(conflict);
    EXPECT_TRUE(conflict->isError);
    EXPECT_EQ(conflict->body["error"], "idempotency_key_conflict") << conflict->text;

    // Read after all three calls, so the state would also show a change made by the replay or the
    // conflict.
    const json state = s.serve->finish();
    ASSERT_TRUE(track(state, "Bass") && track(state, "Keys") && track(before, "Bass"));
    EXPECT_NE((*track(state, "Bass"))["volume"], (*track(before, "Bass"))["volume"]);
    EXPECT_EQ((*track(state, "Keys"))["mute"], true);
    // The replay and the conflict pressed nothing.
    EXPECT_EQ(s.serve->events()["presses"], pressesOfOneRun) << s.serve->events().dump();
}

TEST(SagaExecuteServe, AnIgnoredMuteUndoesTheVolumeAndTheJournalKeepsTheOutcome) {
    const json before = idleState();
    // The ignored element is the second step's, so the volume has already been set when the saga
    // finds that the mute did not take.
    Session s({}, {keysMute});
    auto answer = s.execute(s.plan("ignored-mute"));
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->body["state"], "A") << answer->text;
    EXPECT_EQ(answer->body["saga_state"], "fullyCompensated") << answer->text;
    const json status = s.status("ignored-mute");
    // The record's status tells how the run ended, not whether the change was kept: an unwound
    // saga is "completed" here, and its outcome carries "fullyCompensated".
    EXPECT_EQ(status["record"]["status"], "completed") << status.dump();
    EXPECT_EQ(status["record"]["outcome_retained"], true);
    // The journal keeps the answered body whole, so the two are compared without removing the
    // trace id.
    EXPECT_EQ(status["record"]["outcome"], answer->body);
    const json state = s.serve->finish();
    // Equal to the idle session's volume, which shows that the first step was really undone and
    // not just reported so.
    EXPECT_EQ((*track(state, "Bass"))["volume"], (*track(before, "Bass"))["volume"]);
    EXPECT_EQ((*track(state, "Keys"))["mute"], false);
}

TEST(SagaExecuteServe, ACancellationWhileTheMuteIsHeldUnwindsTheSaga) {
    testing::TempDirectory holdHome;
    const HeldAction mute(holdHome.path(), keysMute);
    Session s({}, {}, {mute.environment()});
    // Started without waiting, because the cancellation has to be sent while this call is still
    // open.
    const int running = s.serve->startCall("logic_system", "saga_execute", s.plan("cancelled"));
    ASSERT_TRUE(mute.awaitReached(*s.serve)) << s.serve->standardErrorSoFar();
    auto cancel = s.serve->call("logic_system", "saga_cancel", {{"idempotency_key", "cancelled"}});
    // Released after the cancel call has returned, so the saga cannot finish first, and before the
    // ASSERT, which would leave the test with the step still held.
    mute.release();
    ASSERT_TRUE(cancel);
    // The cancel call just acknowledges the request with state "B"; the result of the unwinding
    // comes in the saga's own answer.
    EXPECT_EQ(cancel->body["state"], "B") << cancel->text;
    EXPECT_EQ(cancel->body["status"], "cancellation_requested");
    auto answer = s.serve->answerTo(running);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body["saga_state"], "fullyCompensated") << answer->text;
    const json status = s.status("cancelled");
    // Unlike a saga unwound because a step failed, whose record says "completed", this one is
    // recorded as "cancelled".
    EXPECT_EQ(status["record"]["status"], "cancelled") << status.dump();
    EXPECT_EQ(status["record"]["outcome"], answer->body);
    const json state = s.serve->finish();
    EXPECT_EQ((*track(state, "Keys"))["mute"], false);
}

// Clearing traces touches no Logic Pro state: it answers while a saga holds the mutation gate. The
// gate is seen held before and after the clearing (a mute of a track the project lacks is refused by
// the gate while it is held, and writes nothing either way).
TEST(SagaExecuteServe, ClearingTracesAnswersWhileASagaHoldsTheGate) {
    // The delay on the mute of Keys is the window for the test: the first gate probe, the clearing
    // and the second probe must all fit in it.
    Session s({"--delay-press", std::string(keysMute) + "=5"});
    const int running = s.serve->startCall("logic_system", "saga_execute", s.plan("held"));
    // Keeps the last answer that was not the gate's refusal, so a failed wait can say what the
    // probe met instead.
    std::string lastProbe;
    const auto gateHeld = [&] {
        // Index 99 lies far outside the two-track scene, so the probe changes nothing even when
        // the gate lets it through.
        auto probe = s.serve->call("logic_tracks", "mute", {{"index", 99}, {"enabled", true}});
        if (probe && probe->body["error"] != "mutating_operation_in_progress") lastProbe = probe->text;
        return probe && probe->body["error"] == "mutating_operation_in_progress";
    };
    // The run claims its key before it takes the gate: a probe sent before that claim shows could take
    // the gate first and turn the saga away.
    ASSERT_TRUE(awaitState([&] { return s.status("held")["record"]["status"] == "in_progress"; }))
        << s.status("held").dump();
    // Waits for the gate itself, since the journal shows the run as in progress before the gate is
    // taken.
    ASSERT_TRUE(awaitState(gateHeld)) << "the saga never took the gate: " << lastProbe;
    auto cleared = s.serve->call("logic_system", "clear_traces", {{"confirmed", true}});
    ASSERT_TRUE(cleared);
    EXPECT_FALSE(cleared->isError) << cleared->text;
    EXPECT_EQ(cleared->body["success"], true) << cleared->text;
    // The gate was held before the clearing and is still held after it, so the clearing was
    // answered in between without needing it.
    EXPECT_TRUE(gateHeld()) << "the saga ended before the clearing was answered: nothing was shown";
    auto answer = s.serve->answerTo(running);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body["saga_state"], "completed") << answer->text;
}

// A clear while a saga is held mid-run removes the finished traces and keeps the one still being
// written, names it, and the id the saga then answers with still resolves.
TEST(SagaExecuteServe, ARunningSagasTraceSurvivesAClearAndStillResolves) {
    testing::TempDirectory holdHome;
    const HeldAction mute(holdHome.path(), keysMute);
    Session s({}, {}, {mute.environment()});
    // A finished saga first: its trace is the clear's to remove. It mutes Bass, so the held one's
    // mute of Keys is the first press on that element.
    auto finished = s.execute({{"idempotency_key", "finished"}, {"steps", json::array({muteStep(s.bass, true)})}});
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->body["saga_state"], "completed") << finished->text;
    // Must be a string: a null id would not be found among the kept ids either, and that check
    // would pass without showing anything.
    const json finishedTrace = finished->body["trace_id"];
    ASSERT_TRUE(finishedTrace.is_string()) << finished->text;

    const int running = s.serve->startCall("logic_system", "saga_execute", s.plan("running"));
    ASSERT_TRUE(mute.awaitReached(*s.serve)) << s.serve->standardErrorSoFar();
    auto cleared = s.serve->call("logic_system", "clear_traces", {{"confirmed", true}});
    // The clear has been answered by now, so it met a running saga. Releasing before the ASSERTs
    // keeps a failure from leaving the step held.
    mute.release();
    ASSERT_TRUE(cleared);
    EXPECT_FALSE(cleared->isError) << cleared->text;
    EXPECT_EQ(cleared->body["success"], true) << cleared->text;
    // A lower bound: the finished saga's trace must be counted, and others may be cleared with it.
    EXPECT_GE(cleared->body.value("cleared_trace_count", 0), 1) << cleared->text;

    auto answer = s.serve->answerTo(running);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body["saga_state"], "completed") << answer->text;
    // The running saga's id is known just from its answer, so the list of kept ids is checked
    // after the saga has ended.
    const json runningTrace = answer->body["trace_id"];
    ASSERT_TRUE(runningTrace.is_string()) << answer->text;
    // The saga's own trace among those kept (its held step may keep one of its own beside it).
    const json keptIDs = cleared->body.value("kept_running_trace_ids", json::array());
    EXPECT_NE(std::find(keptIDs.begin(), keptIDs.end(), runningTrace), keptIDs.end()) << cleared->text;
    // The finished saga's id must be absent, so the clear did not simply keep everything.
    EXPECT_EQ(std::find(keptIDs.begin(), keptIDs.end(), finishedTrace), keptIDs.end()) << cleared->text;

    // The kept id is looked up after the saga ended, which shows that the trace outlived both the
    // clear and the end of its run.
    auto kept = s.serve->call("logic_system", "get_trace", {{"trace_id", runningTrace}});
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->isError) << kept->text;
    EXPECT_EQ(kept->body["trace_id"], runningTrace) << kept->text;
    auto gone = s.serve->call("logic_system", "get_trace", {{"trace_id", finishedTrace}});
    ASSERT_TRUE(gone);
    EXPECT_TRUE(gone->isError) << "the finished saga's trace was cleared: " << gone->text;
}

TEST(SagaExecuteServe, AnOverrunAnswersFailClosedAndLeavesTheGateToItsGrace) {
    // The lifecycle limit of 2 seconds runs out while the mute, delayed by 4, is still pending;
    // the volume step comes before it in the plan.
    Session s({"--saga-lifecycle-seconds", "2", "--delay-press", std::string(keysMute) + "=4"});
    auto answer = s.execute(s.plan("overrun"));
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->isError);
    EXPECT_EQ(answer->body["error"], "operation_timeout") << answer->text;
    // The timeout does not claim that nothing happened: the answer says that writing had begun.
    EXPECT_EQ(answer->body["write_boundary_crossed"], true);
    EXPECT_EQ(answer->body["mutation_gate"], "reclaimable_after_grace");
    // Sent right after the timeout answer: the saga's caller has its answer, but the gate still
    // refuses other mutations.
    auto mutation = s.serve->call("logic_tracks", "mute", {{"index", 0}});
    ASSERT_TRUE(mutation);
    EXPECT_EQ(mutation->body["error"], "mutating_operation_in_progress") << mutation->text;
    // The run's own late answer is dropped: the journal keeps the fail-closed body.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    // The answer came after about 2 seconds and the pause adds 3.5, so the run is past its delay
    // of 4 and has had time to report. The record must still equal the timeout body.
    const json status = s.status("overrun");
    EXPECT_EQ(status["record"]["outcome"], answer->body) << status.dump();
}

TEST(SagaExecuteServe, AdmissionRefusalsClaimNothing) {
    // One session serves both cases, as they use different keys and neither is expected to leave a
    // record.
    Session s;
    // "ins_A" is not a reference the server gave out. The plan is refused for its missing hash
    // before that matters.
    const auto pluginStep = [](json params) {
        return json{{"operation_id", "plugins.set_param_verified"},
                    {"target_ref", "ins_A"},
                    {"params", std::move(params)},
                    {"expected_inverse", {{"operation_id", "plugins.set_param_verified"}, {"value_parameter", "value"}}}};
    };
    const json setParam = {
        {"idempotency_key", "compressor"},
        {"steps", json::array({pluginStep({{"param", "threshold"}, {"unit", "normalized"}, {"value", 0.4}, {"expected_before", 0.3}}),
                               pluginStep({{"param", "limiter_on"}, {"unit", "boolean"}, {"value", true}, {"expected_before", false}})})}};
    // The target is real, but the step gives a plain "value" of 0.5 with no expected current
    // level. It carries no confirmed hash either, yet the expected hint is the adapter's, so that
    // refusal comes first for this plan.
    const json sendLevel = {{"idempotency_key", "send-level"},
                            {"steps",
                             {{{"operation_id", "mixer.set_send_level_verified"},
                               {"target_ref", s.keys},
                               {"params", {{"ordinal", 0}, {"value", 0.5}}},
                               {"expected_inverse",
                                {{"operation_id", "mixer.set_send_level_verified"}, {"value_parameter", "value"}}}}}}};
    struct Case {
        const char* label;
        json params;
        const char* hint;
    };
    const Case cases[] = {
        {"a plug-in plan without its confirmed hash", setParam,
         "Confirm this exact plan_hash before applying the selected workflow"},
        {"a send level no adapter carries", sendLevel,
         "Only one exact occupied -∞ to -6 dB change is supported by this Saga adapter."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto answer = s.execute(c.params);
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->isError);
        EXPECT_EQ(answer->body["error"], "invalid_params") << answer->text;
        // The error code is the same for both cases; the hint shows which rule refused the plan.
        EXPECT_EQ(answer->body["hint"], c.hint) << answer->text;
        EXPECT_EQ(answer->body["write_attempted"], false);
        // Asking for the key's status finds no record, so a corrected plan could still use the
        // same key.
        EXPECT_EQ(s.status(c.params["idempotency_key"])["error"], "element_not_found");
    }
}

TEST(SagaExecuteServe, ABusyGateIsRefusedAndTheSameKeyRunsOnRetry) {
    testing::TempDirectory holdHome;
    const HeldAction mute(holdHome.path(), keysMute);
    Session s({}, {}, {mute.environment()});
    const int holder = s.serve->startCall("logic_system", "saga_execute", s.plan("holder"));
    ASSERT_TRUE(mute.awaitReached(*s.serve)) << s.serve->standardErrorSoFar();
    // Kept in one object so that the retry sends exactly the same key and plan.
    const json waiting = {{"idempotency_key", "waiting"}, {"steps", json::array({volumeStep(s.bass, 0.4)})}};
    auto busy = s.execute(waiting);
    // The refusal has to arrive while the holder's mute is held; released any earlier, the holder
    // could finish and leave the gate free.
    mute.release();
    ASSERT_TRUE(busy);
    EXPECT_TRUE(busy->isError);
    EXPECT_EQ(busy->body["error"], "mutating_operation_in_progress") << busy->text;
    EXPECT_EQ(busy->body["hint"], "Saga execution is waiting for the active mutation to finish");
    EXPECT_EQ(busy->body["active_operation"], "system.saga_execute");
    EXPECT_EQ(busy->body["safe_to_retry"], true);
    // The holder's answer is awaited before the retry, which could otherwise meet the gate still
    // taken.
    ASSERT_TRUE(s.serve->answerTo(holder));
    auto retried = s.execute(waiting);
    ASSERT_TRUE(retried);
    // Had the refusal been stored under the key, the retry would get it back as a replay instead
    // of running.
    EXPECT_EQ(retried->body["saga_state"], "completed") << retried->text;
}

TEST(SagaExecuteServe, QualificationProbes) {
    Session s;
    // Without a key or steps the request is refused as invalid parameters.
    auto empty = s.execute(json::object());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isError);
    EXPECT_EQ(empty->body["error"], "invalid_params") << empty->text;
    EXPECT_EQ(empty->body["write_attempted"], false);
    // Asked straight after the refused call, so with a limit of 1 the newest trace is that call's.
    // A call placed between them could take its place.
    auto traces = s.serve->call("logic_system", "list_recent_traces", {{"limit", 1}});
    ASSERT_TRUE(traces);
    ASSERT_EQ(traces->body["traces"].size(), 1u) << traces->text;
    EXPECT_EQ(traces->body["traces"][0]["operation_id"], "system.saga_execute");
    // The id comes from the list, so this shows that a listed trace can be fetched and that a
    // refused call left events in it.
    auto trace = s.serve->call("logic_system", "get_trace", {{"trace_id", traces->body["traces"][0]["trace_id"]}});
    ASSERT_TRUE(trace);
    EXPECT_FALSE(trace->body["events"].empty()) << trace->text;

    // With a key but no steps the request gets further than the empty one: it is the preflight
    // that rejects it, with a list of issues.
    auto probe = s.execute({{"idempotency_key", "qualification-read-probe"}, {"steps", json::array()}});
    ASSERT_TRUE(probe);
    EXPECT_TRUE(probe->isError);
    EXPECT_EQ(probe->body["hint"], "Saga preflight rejected the plan") << probe->text;
    ASSERT_FALSE(probe->body["issues"].empty());
    EXPECT_EQ(probe->body["issues"][0]["code"], "empty_plan");
    // Unlike the admission refusals, a preflight rejection uses up the key: the journal holds a
    // finished record with its outcome.
    const json status = s.status("qualification-read-probe");
    EXPECT_EQ(status["record"]["status"], "completed") << status.dump();
    EXPECT_EQ(status["record"]["outcome_retained"], true);
}

} // namespace
} // namespace corvane::test::saga_execute_serve
