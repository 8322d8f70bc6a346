// The write-and-restore recipes of the drive against the harness child started with its scene:
// motion proved by two live readings on virtual time, the exact one-bar steps from a parked
// playhead inside one saved project, undo and redo on a staged rename, the marker cycles on probe
// markers only, the track row recipes by reference, a full mutating drive that leaves the project
// as it found it, and a child that has to be killed at shutdown.

#include "QualificationDriveServeSupport.hpp"

#include "Corvane/Core/Host/BoundedProcessRunner.hpp"

#include <algorithm>
#include <fstream>
#include <set>

namespace corvane::test::drive_serve {
namespace {

using corvane::testing::TempDirectory;

// The commands of the request frames labelled `label`, in transcript order.
std::vector<std::string> sentCommands(const std::vector<QualificationWireFrame>& frames, const std::string& label) {
    // Labels are compared whole here, so "phase_b.stage_undo" does not pull in
    // "phase_b.stage_undo_readback". A matching request without a string command makes the json
    // conversion throw, which fails the test rather than skipping the frame.
    std::vector<std::string> commands;
    for (const auto& frame : frames)
        if (frame.direction == Direction::request && frame.operationID == label)
            commands.push_back(json::parse(frame.payload)["params"]["arguments"]["command"].get<std::string>());
    return commands;
}

// Picks request label and id pairs by the beginning of the label, in the order requestIDs gives
// them. Asking for "phase_b.stage" therefore also finds "phase_b.stage_undo", which makes an empty
// result a stronger claim than an exact match would be.
std::vector<std::pair<std::string, std::int64_t>> labelled(const std::vector<QualificationWireFrame>& frames,
                                                           const std::string& prefix) {
    std::vector<std::pair<std::string, std::int64_t>> out;
    // rfind with start position 0 can match only at the very beginning, so this is a starts-with
    // test and does not search the rest of the label.
    for (const auto& entry : requestIDs(frames))
        if (entry.first.rfind(prefix, 0) == 0) out.push_back(entry);
    return out;
}

// Reads state.json from disk again on every call, so a test has to call it after the drive to see
// what the drive left behind. A missing or broken file ends in a parse exception.
json state(const std::filesystem::path& home) { return json::parse(slurp(home / "state.json")); }

// Checks the shape of a completed cycle: a restore record, no refusal, status passed, and the
// verified write cycle as the kind of proof. A failed ASSERT in here returns from this helper
// only; the calling test carries on with its next line.
void expectPassed(const QualificationDriveResult& result, const std::string& operation) {
    SCOPED_TRACE(operation);
    const auto& r = result.operationResults.at(operation);
    // This has to come before the status check, whose failure message reads the record's readback
    // when there is no deferral to quote.
    ASSERT_TRUE(r.mutationRestore) << r.mutationRestoreRefusal.value_or("");
    EXPECT_FALSE(r.mutationRestoreRefusal);
    EXPECT_EQ(r.qualificationStatus(), QualificationStatus::passed)
        << (r.qualificationDeferral() ? r.qualificationDeferral()->detail : r.mutationRestore->readback);
    EXPECT_EQ(r.verificationKind(), QualificationVerificationKind::verifiedWriteCycle);
}

TEST(QualificationRecipeServe, MotionIsProvedByTwoLiveReadingsAGapApart) {
    using Motion = QualificationTransport::TransportMotion;
    // One row per starting motion and command. The gaps follow from the readings that find the
    // transport playing: play from stopped has one, the readback, while play from playing has
    // three, the pre-state, the readback and the restore's readback, with the staged stop adding
    // none.
    struct Case {
        const char* operation;
        bool playing;                           // the scene's transport at the start
        std::vector<std::string> preconditions; // the commands sent as "phase_b.precondition"
        Motion readback;
        std::string restore; // the command that returns the transport to its first motion
        std::size_t gaps;    // samplings that found the transport playing
    };
    const Case cases[] = {
        {"transport.play", false, {}, Motion::moving, "stop", 1},
        {"transport.pause", false, {"play"}, Motion::paused, "stop", 2},
        {"transport.stop", false, {"play"}, Motion::stopped, "stop", 1},
        {"transport.play", true, {"stop"}, Motion::moving, "play", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + (c.playing ? " while playing" : " while stopped"));
        TempDirectory home;
        json scene = savedSBase(home.path());
        scene["transport"]["playing"] = c.playing;
        QualificationTransport transport;
        std::vector<std::chrono::nanoseconds> sleeps;
        // The replacement returns at once and keeps each requested pause, so the test can count
        // the waits and check their length without spending the seconds.
        transport.runtime.sleep = [&](std::chrono::nanoseconds pause) { sleeps.push_back(pause); };
        auto result = transport.drive(request(home.path(), scene, {c.operation}));
        ASSERT_TRUE(result) << result.error().description();
        expectPassed(*result, c.operation);
        const auto& record = *result->operationResults.at(c.operation).mutationRestore;
        const json readback = json::parse(record.readback);
        // A moving or paused readback must carry its two samples and a gap of at least 1000 ms. A
        // stopped one is judged without them, so they are not demanded there.
        if (c.readback != Motion::stopped) {
            ASSERT_EQ(readback["qualification_motion_samples"].size(), 2u) << record.readback;
            EXPECT_GE(readback["qualification_motion_gap_ms"].get<double>(), 1000.0);
        }
        EXPECT_EQ(QualificationTransport::transportMotion(record.readback), c.readback);
        // The pre-state and the reading after the restore are both held against the scene's own
        // start, so a cycle that proves its command but leaves the other motion behind still
        // fails.
        const Motion first = c.playing ? Motion::moving : Motion::stopped;
        EXPECT_EQ(QualificationTransport::transportMotion(record.preState), first);
        EXPECT_EQ(QualificationTransport::transportMotion(record.restoreReadback), first);
        // 75 / 120 s is below a second, so each playing sample waits one second, on the injected clock.
        EXPECT_EQ(sleeps, std::vector<std::chrono::nanoseconds>(c.gaps, std::chrono::seconds(1)));
        // The transport has to be in the opposite motion before the command can show an effect:
        // pause and stop need a play first, and play needs a stop when the scene is already
        // playing.
        EXPECT_EQ(sentCommands(result->wireFrames, "phase_b.precondition"), c.preconditions);
        EXPECT_EQ(sentCommands(result->wireFrames, "phase_b.restore"), std::vector<std::string>{c.restore});
        // Cleanup belongs to cycles that break off. A cycle that sent its restore must not send a
        // second returning command under any label beginning with "phase_b.cleanup".
        EXPECT_TRUE(labelled(result->wireFrames, "phase_b.cleanup").empty());
        EXPECT_EQ(state(home.path())["transport"]["playing"], c.playing);
    }
}

TEST(QualificationRecipeServe, TheExactStepsParkOnTheBarAndMoveOneBar) {
    struct Case {
        const char* operation;
        std::string readback;
    };
    const Case cases[] = {{"transport.fast_forward", "13.1.1.1"}, {"transport.rewind", "11.1.1.1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        TempDirectory home;
        auto result = QualificationTransport{}.drive(request(home.path(), savedSBase(home.path(), "12.3.1.1"), {c.operation}));
        ASSERT_TRUE(result) << result.error().description();
        expectPassed(*result, c.operation);
        const auto& record = *result->operationResults.at(c.operation).mutationRestore;
        // Comparing the whole list also proves that the staging write went out once, not just that
        // it carried the right position.
        EXPECT_EQ(sentParams(result->wireFrames, "phase_b.stage"), (std::vector<json>{json{{"position", "12.1.1.1"}}}));
        EXPECT_EQ(QualificationTransport::stoppedPosition(json::parse(record.readback)), c.readback);
        EXPECT_EQ(sentParams(result->wireFrames, "phase_b.restore"), (std::vector<json>{json{{"position", "12.3.1.1"}}}));
        EXPECT_EQ(encodeMutationRestoreRecord(record).size(), 8u);
        // Nineteen ids with staging: the probe follows at 10 + 19.
        EXPECT_EQ(result->operationResults.at(c.operation).requestID, "29");
        EXPECT_EQ(state(home.path())["transport"]["position"], "12.3.1.1");
    }
}

// The project's identity is read before anything is staged. When that reading fails, the recipe
// has to end there, with no staging and no mutation sent.
TEST(QualificationRecipeServe, TheExactStepWithoutASavedProjectWritesNothing) {
    TempDirectory home;
    json scene = savedSBase(home.path(), "12.3.1.1");
    // The scene is built first and its saved project removed afterwards, so the scene still
    // describes a project that is no longer on disk.
    std::filesystem::remove_all(home.path() / "Music");
    auto result = QualificationTransport{}.drive(request(home.path(), scene, {"transport.fast_forward"}));
    ASSERT_TRUE(result) << result.error().description();
    const auto& r = result->operationResults.at("transport.fast_forward");
    EXPECT_EQ(r.mutationRestoreRefusal, "phase_b recipe failed: qualification_transport_protocol_violation:"
                                        "phase_b.pre_state.project_before: current project identity unavailable");
    // Both searches go by prefix, so they also rule out the follow-up requests whose labels extend
    // these two.
    EXPECT_TRUE(labelled(result->wireFrames, "phase_b.stage").empty());
    EXPECT_TRUE(labelled(result->wireFrames, "phase_b.mutation").empty());
    // The request id is that of the probe sent after the recipe. A failed recipe moves on by a
    // whole fixed block, however few ids it used, so the probe cannot collide with an id the
    // recipe already sent.
    EXPECT_EQ(r.requestID, "34"); // 10 + the failure block of 24
}

TEST(QualificationRecipeServe, UndoAndRedoStopWhereTheTrackNoLongerCarriesItsReference) {
    // The server issues a track's reference by its name; a rename it made itself keeps the reference,
    // but Edit > Undo putting the old name back is not its rename, so the reading after it names the
    // track by a new reference, and the cycle must neither send the inverse nor clean up.
    struct Case {
        const char* operation;
        std::string refusal;
        // Both cycles get as far as a single undo, but under different labels: for edit.undo it is
        // the mutation itself, for edit.redo it is the staging step that prepares something to
        // redo. The redo is never sent.
        std::vector<std::string> stagedCommands; // "phase_b.stage_undo" and "phase_b.mutation", in order
    };
    const Case cases[] = {
        {"edit.undo", "phase_b.readback: track identity changed; inverse and cleanup withheld", {"undo"}},
        {"edit.redo", "phase_b.stage_undo_readback: track identity changed; history and cleanup withheld", {"undo"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        TempDirectory home;
        auto result = QualificationTransport{}.drive(request(home.path(), savedSBase(home.path()), {c.operation}));
        ASSERT_TRUE(result) << result.error().description();
        const auto& r = result->operationResults.at(c.operation);
        EXPECT_EQ(r.mutationRestoreRefusal, "phase_b recipe failed: qualification_transport_protocol_violation:" + c.refusal);
        // The reference is copied from the sent frame itself, so this pins the probe name, the
        // absence of other fields and the count of one staging write. It does not check which
        // reference was used.
        EXPECT_EQ(sentParams(result->wireFrames, "phase_b.stage"),
                  (std::vector<json>{json{{"target_ref", sentParams(result->wireFrames, "phase_b.stage")[0]["target_ref"]},
                                          {"name", "qualification_phase_b_probe"}}}));
        // The staging undo comes before the mutation in a cycle, so the two lists are joined in
        // that order. In each case one of them is empty.
        std::vector<std::string> history = sentCommands(result->wireFrames, "phase_b.stage_undo");
        for (const auto& command : sentCommands(result->wireFrames, "phase_b.mutation")) history.push_back(command);
        EXPECT_EQ(history, c.stagedCommands);
        EXPECT_TRUE(labelled(result->wireFrames, "phase_b.restore").empty());
        EXPECT_TRUE(labelled(result->wireFrames, "phase_b.cleanup").empty());
        EXPECT_EQ(r.requestID, "50"); // 10 + the failure block of 40
        // The undo itself gave the track its own name back.
        EXPECT_EQ(state(home.path())["tracks"][0]["name"], "Bass");
    }
}

// Four marker cycles run in one drive next to a marker the project already had. That marker must
// still be there afterwards, alone, and the playhead back where it started although goto_marker
// moves it.
TEST(QualificationRecipeServe, MarkerCyclesTouchOnlyTheirProbeMarkers) {
    TempDirectory home;
    json scene = savedSBase(home.path());
    scene["markers"] = json::array({{{"name", "Verse"}, {"position", "5.1.1.1"}}});
    const std::vector<std::string> operations = {"navigate.create_marker", "navigate.goto_marker", "navigate.rename_marker",
                                                 "navigate.delete_marker"};
    QualificationTransport transport;
    std::vector<std::chrono::nanoseconds> sleeps;
    transport.runtime.sleep = [&](std::chrono::nanoseconds pause) { sleeps.push_back(pause); };
    auto result = transport.drive(request(home.path(), scene, operations));
    ASSERT_TRUE(result) << result.error().description();
    for (const auto& operation : operations) expectPassed(*result, operation);
    // Mutations appear in the order of the operations, so entry 2 belongs to
    // navigate.rename_marker. "Verse" holds index 0, which leaves index 1 for the probe; a rename
    // sent to index 0 would hit the project's own marker.
    EXPECT_EQ(sentParams(result->wireFrames, "phase_b.mutation")[2],
              (json{{"index", 1}, {"name", "qualification_phase_b_renamed"}}));
    // Any waiting between marker reads ran on the injected clock.
    for (auto pause : sleeps) EXPECT_EQ(pause, std::chrono::milliseconds(800));
    const json markers = state(home.path())["markers"];
    ASSERT_EQ(markers.size(), 1u) << markers.dump();
    EXPECT_EQ(markers[0]["name"], "Verse");
    EXPECT_EQ(state(home.path())["transport"]["position"], "9.1.1.1");
}

// Runs the track recipes with the selection and the volume set away from their usual values, so
// that a restore to a default instead of to the reading taken before would show up in the final
// state.
TEST(QualificationRecipeServe, TrackRowRecipesWriteByReferenceAndRestore) {
    TempDirectory home;
    json scene = savedSBase(home.path());
    scene["tracks"][0]["selected"] = false;
    scene["tracks"][1]["selected"] = true; // arm must first make row 0 the selection, then give it back
    scene["tracks"][0]["volume"] = -45.0; // reads as exactly 0.5: nudged up, not down
    const std::vector<std::string> operations = {"tracks.select", "mixer.set_volume", "tracks.mute", "tracks.solo", "tracks.arm"};
    auto result = QualificationTransport{}.drive(request(home.path(), scene, operations));
    ASSERT_TRUE(result) << result.error().description();
    for (const auto& operation : operations) expectPassed(*result, operation);
    const auto& volume = *result->operationResults.at("mixer.set_volume").mutationRestore;
    const json before = json::parse(volume.preState)["data"][0];
    // mixer.set_volume is the second operation, so its write is entry 1 of the mutations, and its
    // restore is entry 1 further down. Reordering the operations list means changing both indices.
    const json written = sentParams(result->wireFrames, "phase_b.mutation")[1];
    EXPECT_EQ(written["target_ref"], before["track_ref"]);
    // Guards the sum on the next line: the step goes up by 0.1 from a reading of 0.5 or less, here
    // 0.5 to 0.6. With a higher reading the expected value would have to be worked out the other
    // way.
    ASSERT_LE(before["volume"].get<double>(), 0.5) << before;
    // Exact comparison of doubles works here because the same addition is made on the same
    // reading. Writing 0.6 as a literal could differ in the last bit.
    EXPECT_EQ(written["volume"].get<double>(), before["volume"].get<double>() + 0.1) << written;
    // The restore must send the value exactly as it was read, under the same reference, rather
    // than undo the step by subtracting 0.1, which need not give the same double.
    EXPECT_EQ(sentParams(result->wireFrames, "phase_b.restore")[1], (json{{"target_ref", before["track_ref"]},
                                                                         {"volume", before["volume"]}}));
    // A single entry in each of these two lists shows that one recipe in this run had to borrow
    // the selection: row 0 is taken before it and row 1 given back after it.
    EXPECT_EQ(sentParams(result->wireFrames, "phase_b.selection_precondition"), (std::vector<json>{json{{"index", 0}}}));
    EXPECT_EQ(sentParams(result->wireFrames, "phase_b.selection_restore"), (std::vector<json>{json{{"index", 1}}}));
    const json tracks = state(home.path())["tracks"];
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(tracks[i]["selected"], i == 1) << tracks.dump();
        EXPECT_EQ(tracks[i]["mute"], false);
        EXPECT_EQ(tracks[i]["solo"], false);
        EXPECT_EQ(tracks[i]["arm"], false);
        // The state keeps volume in the scene's unit, so row 0 must be back at -45.0 and not at
        // the 0.5 it reads as. A row whose scene names no volume is expected at 0.0.
        EXPECT_EQ(tracks[i]["volume"], scene["tracks"][i].value("volume", 0.0));
    }
}

// The write is answered but the fader does not move. The recipe then sends the old value once
// more, reads it again, and reports both facts in one refusal: what failed, and that the
// compensating write landed.
TEST(QualificationRecipeServe, AnIgnoredVolumeWriteIsCompensatedAndSaysSo) {
    TempDirectory home;
    json scene = savedSBase(home.path());
    // Both places that show the volume are told to ignore the press. The paths count from 1, so
    // track/1 is the row the recipe reads as index 0.
    scene["pressFaults"] = {{"ignore", {"track/1/volume", "mixer/strip/1/volume"}}};
    auto result = QualificationTransport{}.drive(request(home.path(), scene, {"mixer.set_volume"}));
    ASSERT_TRUE(result) << result.error().description();
    const auto& r = result->operationResults.at("mixer.set_volume");
    EXPECT_FALSE(r.mutationRestore);
    ASSERT_TRUE(r.mutationRestoreRefusal);
    // Makes sure there is a compensating write before its first entry is read below.
    ASSERT_FALSE(sentParams(result->wireFrames, "phase_b.compensate").empty());
    // The refusal prints numbers in their shortest decimal form, so the expected text is built
    // from the sent value with the same function. Another formatter could write the same double
    // differently.
    const std::string v =
        BoundedProcessRunner::shortestDecimal(sentParams(result->wireFrames, "phase_b.compensate")[0]["volume"].get<double>());
    // The beginning and the end of the message are checked separately, which leaves the wording
    // between them open.
    EXPECT_EQ(r.mutationRestoreRefusal->rfind("phase_b recipe failed: qualification_transport_protocol_violation:"
                                              "phase_b.readback: volume did not move from " + v, 0),
              0u);
    EXPECT_TRUE(r.mutationRestoreRefusal->ends_with(" | compensating restore: LANDED, volume re-read at " + v))
        << *r.mutationRestoreRefusal;
    EXPECT_EQ(labelled(result->wireFrames, "phase_b.compensate").size(), 3u); // the write and its refreshed re-read
    EXPECT_NE(r.qualificationStatus(), QualificationStatus::passed);
}

// Runs the cycles one after another in the same project, so a cycle that left something behind
// would also disturb the ones that follow. edit.undo and edit.redo are not in the list because
// each entry has to pass, and here they end in the refusal tested above.
TEST(QualificationRecipeServe, AFullMutatingDriveLeavesTheProjectAsItFoundIt) {
    TempDirectory home;
    json scene = savedSBase(home.path());
    const std::vector<std::string> operations = {
        "tracks.rename",       "transport.set_tempo",    "navigate.goto_bar",      "transport.goto_position",
        "transport.toggle_cycle", "transport.toggle_metronome", "transport.toggle_count_in", "transport.toggle_autopunch",
        "transport.fast_forward", "transport.rewind",
        "navigate.create_marker", "navigate.goto_marker", "navigate.rename_marker", "navigate.delete_marker",
        "tracks.select",       "mixer.set_volume",       "mixer.set_pan",          "tracks.mute",
        "tracks.solo",         "tracks.arm"};
    QualificationTransport transport;
    transport.runtime.sleep = [](std::chrono::nanoseconds) {};
    auto result = transport.drive(request(home.path(), scene, operations));
    ASSERT_TRUE(result) << result.error().description();
    for (const auto& operation : operations) expectPassed(*result, operation);
    EXPECT_EQ(result->mutationRestoreRecords.size(), operations.size());
    // Ids have to be unique over the whole transcript, not just within one recipe. insert reports
    // false in its second member when an id was already there.
    std::set<std::int64_t> ids;
    for (const auto& [label, id] : requestIDs(result->wireFrames)) EXPECT_TRUE(ids.insert(id).second) << label << " " << id;

    const json after = state(home.path());
    EXPECT_EQ(after["project"]["tempo"], 120.0);
    EXPECT_EQ(after["transport"]["position"], "9.1.1.1");
    // A toggle missing from the state counts as off, so the check does not depend on whether the
    // child writes out its defaults.
    for (const char* toggle : {"cycle", "metronome", "countIn", "autopunch", "playing"})
        EXPECT_EQ(after["transport"].value(toggle, false), false) << toggle;
    // A missing marker list counts as empty. The message looks the key up directly, which is fine
    // because it is built only when the check fails, and then the key exists.
    EXPECT_TRUE(after.value("markers", json::array()).empty()) << after["markers"].dump();
    ASSERT_EQ(after["tracks"].size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const json& t = after["tracks"][i];
        EXPECT_EQ(t["name"], scene["tracks"][i]["name"]);
        EXPECT_EQ(t["selected"], i == 0);
        for (const char* flag : {"mute", "solo", "arm"}) EXPECT_EQ(t[flag], false) << flag;
        EXPECT_EQ(t["volume"], 0.0);
        EXPECT_EQ(t["pan"], 0);
    }
}

// An operation list is not needed here: the drive as a whole must fail when its child does not end
// within the grace period, whatever the recipes did.
TEST(QualificationRecipeServe, AChildThatOutlivesItsInputIsKilledAndTheDriveFails) {
    TempDirectory home;
    // The shell ignores TERM, and the sleep it starts inherits that. After the harness ends, the
    // sleep keeps the shell alive for 3 seconds, well past the grace of 0.5. Its redirections keep
    // it from holding the drive's pipes open, so what is tested is the living process and not an
    // unfinished stream.
    HarnessWrapper wrapper(home.path(), "trap '' TERM\n\"$H\" \"$@\"\nsleep 3 </dev/null >/dev/null 2>&1", {});
    QualificationTransport transport;
    transport.shutdownGrace = 0.5;
    auto result = transport.drive(wrapper.request);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, QualificationTransportError::Kind::shutdownTimeout);
    EXPECT_EQ(result.error().description(), "qualification_transport_shutdown_timeout");
}

TEST(QualificationRecipeServe, ATempoWriteAnsweredAsNotFailedButNotMovedIsCleanedUpOnce) {
    // With its tempo field ignoring the write, the server sees its own write fail and answers state
    // "C", which the recipe takes as a refusal (see the press-fault test). Only an answer that does not
    // report failure, here turned into state "B" on its way back, reaches the readback's comparison.
    TempDirectory home;
    json scene = savedSBase(home.path());
    scene["pressFaults"] = {{"ignore", {"controlbar/tempo"}}};
    // sed changes the answer to request 12, the tempo write; the [,}] after the number keeps 120
    // and the like from matching. The quotes carry backslashes because the state sits in JSON text
    // inside a JSON string. Without -u, sed could hold answers back in its buffer while the drive
    // waits for them.
    HarnessWrapper wrapper(home.path(), R"("$H" "$@" | sed -u '/"id":12[,}]/s/\\"state\\":\\"C\\"/\\"state\\":\\"B\\"/g')",
                           {"transport.set_tempo"}, scene);
    auto result = QualificationTransport{}.drive(wrapper.request);
    ASSERT_TRUE(result) << result.error().description();
    const auto& r = result->operationResults.at("transport.set_tempo");
    EXPECT_EQ(r.mutationRestoreRefusal,
              "phase_b recipe failed: qualification_transport_protocol_violation:phase_b.readback: tempo did not move from 120.0");
    // One pair, and nothing else, proves that the cleanup went out once. Its id, 915, lies far
    // from the ids counted up from 10, so sending it does not shift the numbering of the cycle.
    EXPECT_EQ(labelled(result->wireFrames, "phase_b.cleanup"),
              (std::vector<std::pair<std::string, std::int64_t>>{{"phase_b.cleanup", 915}}));
    // The cleanup writes the tempo read before the cycle, although the readback says it never
    // moved: a write that was not reported as failed may still have had an effect.
    EXPECT_EQ(sentParams(result->wireFrames, "phase_b.cleanup"), (std::vector<json>{json{{"bpm", 120.0}}}));
    EXPECT_TRUE(labelled(result->wireFrames, "phase_b.restore").empty());
}

// The cycle breaks off at two different points, after a play that worked and after one that was
// refused. In both, the return command must be sent once, as cleanup, and the ordinary restore
// must stay away.
TEST(QualificationRecipeServe, AFailedMotionCycleSendsOneCleanupWithTheReturnCommand) {
    struct Case {
        const char* name;
        double tempo;
        json faults;
        std::string refusal; // its beginning
        std::int64_t cleanupID;
    };
    // At tempo 10 the gap would be 7.5 seconds, over the limit of five, so the failure comes at
    // the readback and the cleanup has id 915. With the ignored press it comes one step earlier,
    // at the mutation, and the id is 913.
    const Case cases[] = {
        // 75 / 10 s is above five seconds: no gap can prove motion, but play was already sent.
        {"a tempo too slow to sample", 10, json(), "phase_b.readback: transport motion tempo unavailable", 915},
        {"a Play that ignores its press", 120, {{"ignore", {"controlbar/play"}}},
         "phase_b.mutation: transport.play refused the real request: ", 913},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory home;
        json scene = savedSBase(home.path());
        scene["project"]["tempo"] = c.tempo;
        // A default json is null, which marks the case without faults; the scene then gets no
        // pressFaults entry at all.
        if (!c.faults.is_null()) scene["pressFaults"] = c.faults;
        QualificationTransport transport;
        transport.runtime.sleep = [](std::chrono::nanoseconds) {};
        auto result = transport.drive(request(home.path(), scene, {"transport.play"}));
        ASSERT_TRUE(result) << result.error().description();
        const auto& r = result->operationResults.at("transport.play");
        ASSERT_TRUE(r.mutationRestoreRefusal);
        EXPECT_EQ(r.mutationRestoreRefusal->rfind("phase_b recipe failed: qualification_transport_protocol_violation:" + c.refusal, 0),
                  0u)
            << *r.mutationRestoreRefusal;
        EXPECT_EQ(labelled(result->wireFrames, "phase_b.cleanup"),
                  (std::vector<std::pair<std::string, std::int64_t>>{{"phase_b.cleanup", c.cleanupID}}));
        EXPECT_EQ(sentCommands(result->wireFrames, "phase_b.cleanup"), std::vector<std::string>{"stop"});
        EXPECT_TRUE(labelled(result->wireFrames, "phase_b.restore").empty());
        EXPECT_EQ(r.requestID, "42"); // 10 + the failure block of 32
        // In the first case this shows that the cleanup's stop really worked, because the play had
        // landed. In the second the transport never started.
        EXPECT_EQ(state(home.path())["transport"]["playing"], false);
    }
}

// Makes sixteen recipes fail in one drive. A failed recipe must stay a refusal of its own
// operation, so the drive still returns a result, and the ids of the next recipe must start beyond
// those the failed one used.
TEST(QualificationRecipeServe, FailedRecipesSkipTheirBlocksAndNoIdIsSentTwice) {
    TempDirectory home;
    json scene = savedSBase(home.path());
    scene["pressFaults"] = {{"ignore",
                             {"controlbar/play", "controlbar/stop", "controlbar/tempo", "controlbar/cycle", "controlbar/metronome",
                              "controlbar/countin", "controlbar/autopunch", "track/1/mute", "track/1/solo", "track/1/arm",
                              "track/1/volume", "track/1/pan", "mixer/strip/1/volume", "mixer/strip/1/pan"}}};
    // With 0 the very first rename is already ignored. That stops tracks.rename as well as
    // edit.undo and edit.redo, which both stage a rename before anything else.
    scene["trackRename"] = {{"ignoresRenamesAfter", 0}};
    const std::vector<std::string> operations = {
        "tracks.rename",    "transport.set_tempo",  "transport.toggle_cycle", "transport.toggle_metronome",
        "transport.toggle_count_in", "transport.toggle_autopunch", "transport.play", "transport.pause", "transport.stop",
        "edit.undo",        "edit.redo",            "mixer.set_volume",       "mixer.set_pan",
        "tracks.mute",      "tracks.solo",          "tracks.arm"};
    QualificationTransport transport;
    transport.runtime.sleep = [](std::chrono::nanoseconds) {};
    auto result = transport.drive(request(home.path(), scene, operations));
    ASSERT_TRUE(result) << result.error().description();
    for (const auto& operation : operations) {
        const auto& r = result->operationResults.at(operation);
        EXPECT_FALSE(r.mutationRestore) << operation;
        // A missing refusal turns into an empty string, which does not begin with the expected
        // text, so the check fails instead of reading an empty optional.
        EXPECT_EQ(r.mutationRestoreRefusal.value_or("").rfind("phase_b recipe failed: ", 0), 0u) << operation;
    }
    // A map instead of a set, so that a repeated id can be reported together with the label that
    // used it first.
    std::map<std::int64_t, std::string> seen;
    for (const auto& [label, id] : requestIDs(result->wireFrames)) {
        auto [at, fresh] = seen.emplace(id, label);
        EXPECT_TRUE(fresh) << "id " << id << " sent for " << at->second << " and again for " << label;
    }
    EXPECT_TRUE(result->mutationRestoreRecords.empty());
}

// A marker the application named itself can share its name with older ones. The answer is
// therefore matched by name and position together, and the rows that matched beforehand are
// counted, so that a later list shows the new marker only by having more of them.
TEST(QualificationMarkerRecipes, OnlyARowBeyondThoseThereBeforeIsTheAnsweredMarker) {
    const std::string before = R"({"data": [{"name": "Marker 1", "position": "9.1.1.1"}, {"name": "Marker 1", "position": "5.1.1.1"},
                                            {"name": "Verse", "position": "9.1.1.1"}]})";
    auto answer = [](const json& fields) { return fields.dump(); };
    struct Case {
        const char* name;
        std::string answer;
        std::optional<std::int64_t> rowsBefore; // none: no marker of the application's naming
    };
    const Case cases[] = {
        {"a name the list already had at that position", answer({{"observed_marker_name", "Marker 1"}, {"observed_marker_position", "9.1.1.1"}}), 1},
        {"a new name", answer({{"observed_marker_name", "Marker 2"}, {"observed_marker_position", "9.1.1.1"}}), 0},
        {"the probe name, which is looked up by name", answer({{"observed_marker_name", "qualification_phase_b_probe"},
                                                                {"observed_marker_position", "9.1.1.1"}}), std::nullopt},
        {"the rename name", answer({{"observed_marker_name", "qualification_phase_b_renamed"},
                                    {"observed_marker_position", "9.1.1.1"}}), std::nullopt},
        {"no position to tell it by", answer({{"observed_marker_name", "Marker 2"}}), std::nullopt},
        {"an empty name", answer({{"observed_marker_name", ""}, {"observed_marker_position", "9.1.1.1"}}), std::nullopt},
        {"an answer that is not JSON", "Marker 2", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto marker = QualificationTransport::answeredMarker(c.answer, before);
        // Must hold before the comparison below, which reads the expected count without checking
        // again that there is one.
        ASSERT_EQ(marker.has_value(), c.rowsBefore.has_value());
        if (marker) {
            EXPECT_EQ(marker->rowsBefore, *c.rowsBefore);
        }
    }
}

// The unrestorable selection is an error of the whole drive, not a refusal of one operation, so
// the caller gets no result that could be taken for a clean run.
TEST(QualificationRecipeServe, ASelectionOfNoneOrSeveralTracksThatARunMovedIsNamed) {
    // The rename cycle selects the track it renames; a select makes one row the selection, so a run
    // that found none or both selected cannot give that back, and says so instead of a result.
    struct Case {
        const char* name;
        std::vector<bool> selected; // Bass, Keys
        std::string found;
    };
    const Case cases[] = {{"none selected", {false, false}, "no track"}, {"both selected", {true, true}, "tracks 0 and 1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory home;
        json scene = savedSBase(home.path());
        // The cast turns what vector<bool> hands out into a plain bool, so json stores a boolean
        // whatever proxy type the library uses.
        for (std::size_t i = 0; i < c.selected.size(); ++i) scene["tracks"][i]["selected"] = bool(c.selected[i]);
        QualificationTransport transport;
        transport.runtime.sleep = [](std::chrono::nanoseconds) {};
        auto result = transport.drive(request(home.path(), scene, {"tracks.rename"}));
        std::vector<bool> after;
        // The state is kept in a variable because looping directly over a member of the temporary
        // could leave the loop reading an object that is already gone.
        const auto dumped = state(home.path());
        for (const auto& track : dumped["tracks"]) after.push_back(track.value("selected", false));
        // Checks the premise first. If the rename stopped moving the selection, there would be
        // nothing to give back, and the error expected below would have lost its cause.
        ASSERT_NE(after, c.selected) << "the rename no longer moves the selection";
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().description(),
                  "qualification_transport_protocol_violation:run_restore.selection: the run found " + c.found +
                      " selected and leaves track 0 selected; one track at a time cannot give that selection back");
    }
}

TEST(QualificationRecipeServe, APlayThatLandsAfterItsCycleGaveUpIsStoppedBeforeTheShutdown) {
    // The stop cycle's staging Play answers only after the request gave up on it; the cleanup's stop
    // is refused while that Play is still running, and then the Play lands.
    TempDirectory home;
    json scene = savedSBase(home.path());
    // The press takes 6 seconds and a request waits 4, so the drive gives up about 2 seconds
    // before the Play lands. These delays run in the child and are not shortened by the replaced
    // sleep.
    scene["pressFaults"] = {{"delay", {{"controlbar/play", 6}}}};
    QualificationTransport transport;
    transport.requestTimeout = 4;
    transport.runtime.sleep = [](std::chrono::nanoseconds) {};
    auto result = transport.drive(request(home.path(), scene, {"transport.stop"}));
    ASSERT_TRUE(result) << result.error().description();
    EXPECT_EQ(result->operationResults.at("transport.stop").mutationRestoreRefusal,
              "phase_b recipe timeout: qualification_transport_timeout:phase_b.precondition");
    // The late answer is in the transcript under its request's label, before the stop that follows it.
    std::vector<std::string> after;
    bool answered = false;
    // Collects the labels of requests sent after the late answer. Stops sent earlier are left out
    // on purpose, since a stop from before the Play landed proves nothing about the transport
    // afterwards.
    for (const auto& frame : result->wireFrames) {
        if (frame.direction == Direction::response && frame.operationID == "phase_b.precondition") answered = true;
        else if (answered && frame.direction == Direction::request) after.push_back(frame.operationID);
    }
    EXPECT_TRUE(answered);
    EXPECT_EQ(std::ranges::count(after, "run_restore.stop"), 1) << ::testing::PrintToString(after);
    // The late Play also moves the playhead, so stopping is not enough: the run has to send the
    // starting position back as well.
    EXPECT_EQ(sentParams(result->wireFrames, "run_restore.position"), (std::vector<json>{json{{"position", "9.1.1.1"}}}));
    EXPECT_EQ(state(home.path())["transport"]["playing"], false);
    EXPECT_EQ(state(home.path())["transport"]["position"], "9.1.1.1");

    // Given no time for the late answer, the child cannot stop before its Play ends: no result, and the
    // error names the request that was late.
    TempDirectory other;
    json slow = savedSBase(other.path());
    slow["pressFaults"] = {{"delay", {{"controlbar/play", 30}}}};
    // The transport object is reused, so the request timeout of 4 seconds still applies. The press
    // now takes 30 seconds and no time is granted for its answer, which leaves the run without an
    // accepted stop.
    transport.lateAnswerWait = 0;
    transport.shutdownGrace = 0.5;
    auto forced = transport.drive(request(other.path(), slow, {"transport.stop"}));
    ASSERT_FALSE(forced);
    EXPECT_EQ(forced.error().description(),
              "qualification_transport_protocol_violation:run_restore.stop: phase_b.precondition (request 12) may still "
              "land, and the child took no write before the wait ran out; the transport cannot be proven stopped");
}

TEST(QualificationRecipeServe, APlayTheChildAnsweredAtItsDeadlineIsStoppedOnceItLands) {
    // The child gives every call a 3-second deadline and the Play press lands after 4: the play cycle's
    // write is answered "operation_timeout" while the press still runs, and every write the child is
    // sent before it lands is refused. The run's stop goes again until the child takes it, so it comes
    // after the Play, and the reading after it is the last word.
    auto played = [](const std::filesystem::path& home, double pressSeconds) {
        json scene = savedSBase(home);
        scene["pressFaults"] = {{"delay", {{"controlbar/play", pressSeconds}}}};
        auto r = request(home, scene, {"transport.play"});
        r.arguments.insert(r.arguments.end(), {"--tool-deadline-seconds", "3"});
        return r;
    };
    // Collects the error of each answer under one label, in order, with an empty string for an
    // answer that names no error. The tool's reply is JSON text inside the JSON frame, hence the
    // two parses.
    auto answers = [](const std::vector<QualificationWireFrame>& frames, const std::string& label) {
        std::vector<std::string> errors;
        for (const auto& frame : frames)
            if (frame.direction == Direction::response && frame.operationID == label) {
                const json text = json::parse(json::parse(frame.payload)["result"]["content"][0]["text"].get<std::string>());
                errors.push_back(text.value("error", ""));
            }
        return errors;
    };
    TempDirectory home;
    QualificationTransport transport;
    auto result = transport.drive(played(home.path(), 4));
    ASSERT_TRUE(result) << result.error().description();
    const auto& play = result->operationResults.at("transport.play");
    ASSERT_TRUE(play.mutationRestoreRefusal);
    EXPECT_NE(play.mutationRestoreRefusal->find("refused the real request"), std::string::npos) << *play.mutationRestoreRefusal;
    EXPECT_NE(play.mutationRestoreRefusal->find("operation_timeout"), std::string::npos) << *play.mutationRestoreRefusal;
    const auto stops = answers(result->wireFrames, "run_restore.stop");
    ASSERT_FALSE(stops.empty());
    EXPECT_EQ(stops.back(), "");
    // Every stop but the last must have been refused because the press was still running. With
    // three stops, for example, that means two refusals and then one empty error. Any other error
    // in between would break the count.
    EXPECT_EQ(std::ranges::count(stops, "mutating_operation_in_progress"), std::ptrdiff_t(stops.size() - 1));
    EXPECT_EQ(state(home.path())["transport"]["playing"], false);
    EXPECT_EQ(state(home.path())["transport"]["position"], "9.1.1.1");

    // A press that outlasts the wait: no result, and the error names the write that may still land.
    TempDirectory other;
    // The deadline answer comes at about 3 seconds and the wait adds one, so the run gives up
    // around second 4 while the press goes on until 8.
    transport.lateAnswerWait = 1;
    transport.shutdownGrace = 0.5;
    auto given = transport.drive(played(other.path(), 8));
    ASSERT_FALSE(given);
    // Request 12 is the mutation here, because a stopped transport needs no precondition before
    // play. In the stop cycle above the same number belongs to the staged play.
    EXPECT_EQ(given.error().description(),
              "qualification_transport_protocol_violation:run_restore.stop: phase_b.mutation (request 12, still running "
              "after its deadline answer) may still land, and the child took no write before the wait ran out; the "
              "transport cannot be proven stopped");
}

} // namespace
} // namespace corvane::test::drive_serve
