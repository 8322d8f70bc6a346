// The transport tool through the built test executable serving its full tool set against the demo
// scene: each proved press shows in the simulated application's state written when the server stops.

#include "Transport/HarnessServe.hpp"

namespace {

using json = nlohmann::json;
using corvane::test::Serve;
using corvane::test::slurp;

// GoogleTest builds a new fixture object for each test, so home is constructed anew each time. A
// test that starts several servers hands them the same path, one after another.
struct TransportServe : ::testing::Test {
    corvane::testing::TempDirectory home;
};

TEST_F(TransportServe, PlayIsProvedAndTheApplicationIsPlaying) {
    Serve serve(home.path());
    ASSERT_TRUE(serve.initialized());
    auto play = serve.transport("play");
    // The reply is tested before it is dereferenced; a missing one ends the test here instead of
    // reaching the reads of isError and body.
    ASSERT_TRUE(play);
    EXPECT_FALSE(play->isError) << play->body;
    EXPECT_EQ(play->body["state"], "A") << play->body;
    EXPECT_EQ(play->body["operation"], "transport.play");
    EXPECT_EQ(play->body["verify_source"], "transport_state");
    EXPECT_EQ(play->body["write_attempted"], true);
    // The two readings belong together. A playing transport afterwards would also fit one that was
    // already running, so the false reading before the press is what shows a change.
    EXPECT_EQ(play->body["observed_after"]["isPlaying"], true);
    EXPECT_EQ(play->body["observed_before"]["isPlaying"], false);
    auto state = serve.finish();
    // Subscripting a null json value would quietly turn it into an object holding nulls, so the
    // type is checked before the fields are compared.
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(state["transport"]["playing"], true) << state["transport"];
}

// Stop is sent twice, once with nothing to stop and once after play, so that both the path without
// a write and the path with a press are covered in one server's life.
TEST_F(TransportServe, StopAfterPlayIsProvedAndAStoppedTransportWritesNothing) {
    Serve serve(home.path());
    ASSERT_TRUE(serve.initialized());
    auto idle = serve.transport("stop");
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->body["state"], "A") << idle->body;
    // State A alone does not mean that something was pressed. The transport is already stopped, so
    // the wish is met, and write_attempted together with unchanged tells this answer from that of
    // a real press.
    EXPECT_EQ(idle->body["write_attempted"], false);
    EXPECT_EQ(idle->body["unchanged"], true);
    auto play = serve.transport("play");
    ASSERT_TRUE(play);
    // Fatal on purpose: if play had not taken effect, the next stop would meet an idle transport
    // and the checks on its write would fail for the wrong reason.
    ASSERT_EQ(play->body["state"], "A") << play->body;
    auto stop = serve.transport("stop");
    ASSERT_TRUE(stop);
    EXPECT_FALSE(stop->isError) << stop->body;
    EXPECT_EQ(stop->body["state"], "A") << stop->body;
    EXPECT_EQ(stop->body["operation"], "transport.stop");
    EXPECT_EQ(stop->body["requested_state"], "stopped");
    // Stop names a different source from play, which reports transport_state. The two strings are
    // not interchangeable for a reader of the replies.
    EXPECT_EQ(stop->body["verify_source"], "ax_transport_state");
    EXPECT_EQ(stop->body["write_attempted"], true);
    EXPECT_EQ(stop->body["observed_isPlaying"], false);
    auto state = serve.finish();
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(state["transport"]["playing"], false) << state["transport"];
    EXPECT_EQ(state["transport"]["recording"], false);
}

// Each block ends its server's scope before the next one starts on the same home directory, so the
// pause half begins from a fresh server and not from the recording left by the first half.
TEST_F(TransportServe, RecordAndPauseAreProvedAndShowInTheApplication) {
    {
        Serve serve(home.path());
        ASSERT_TRUE(serve.initialized());
        auto record = serve.transport("record");
        ASSERT_TRUE(record);
        EXPECT_FALSE(record->isError) << record->body;
        EXPECT_EQ(record->body["state"], "A") << record->body;
        EXPECT_EQ(record->body["operation"], "transport.record");
        EXPECT_EQ(record->body["observed_after"]["isRecording"], true);
        auto state = serve.finish();
        EXPECT_EQ(state["transport"]["recording"], true) << state["transport"];
        // Recording implies a running transport: one record press has to leave both flags set.
        EXPECT_EQ(state["transport"]["playing"], true);
    }
    {
        Serve serve(home.path());
        ASSERT_TRUE(serve.initialized());
        // Pausing a stopped transport is answered with not_playing and no write. That differs from
        // pausing a paused one, which is answered with already_paused.
        auto idle = serve.transport("pause");
        ASSERT_TRUE(idle);
        EXPECT_EQ(idle->body["not_playing"], true) << idle->body;
        EXPECT_EQ(idle->body["write_attempted"], false);
        // Pause only leads to a press while the transport runs; without this step the second pause
        // would take the not_playing path again.
        ASSERT_EQ(serve.transport("play")->body["state"], "A");
        auto pause = serve.transport("pause");
        ASSERT_TRUE(pause);
        EXPECT_FALSE(pause->isError) << pause->body;
        EXPECT_EQ(pause->body["state"], "A") << pause->body;
        EXPECT_EQ(pause->body["operation"], "transport.pause");
        EXPECT_EQ(pause->body["write_attempted"], true);
        // A proved pause still reads isPlaying as true, where a proved stop reads it as false.
        // This reading therefore cannot tell paused from playing; the paused flag in the written
        // state does that.
        EXPECT_EQ(pause->body["observed_isPlaying"], true);
        auto state = serve.finish();
        EXPECT_EQ(state["transport"]["paused"], true) << state["transport"];
    }
}

// The test does not assume whether the metronome starts on or off. It learns the starting value
// from a run without presses and expects the opposite after one flip.
TEST_F(TransportServe, MetronomeFlipIsProvedAndShowsInTheApplication) {
    bool initial = false;
    {
        // The inner scope ends this server before the one under test starts on the same directory;
        // only the boolean is carried over.
        Serve untouched(home.path());
        ASSERT_TRUE(untouched.initialized());
        auto state = untouched.finish();
        // get<bool> throws on a value of another type, so the type is asserted first and the
        // failure prints the whole state.
        ASSERT_TRUE(state["transport"]["metronome"].is_boolean()) << state;
        initial = state["transport"]["metronome"].get<bool>();
    }
    Serve serve(home.path());
    ASSERT_TRUE(serve.initialized());
    auto flip = serve.transport("toggle_metronome");
    ASSERT_TRUE(flip);
    EXPECT_FALSE(flip->isError) << flip->body;
    EXPECT_EQ(flip->body["state"], "A") << flip->body;
    // Proved either by the channel's own read-back or by the readings around the flip.
    if (flip->body.contains("previous_enabled")) {
        // With a metronome that starts off, initial is false, so the reply must give false for
        // previous_enabled and true for observed_enabled.
        EXPECT_EQ(flip->body["previous_enabled"], initial);
        EXPECT_EQ(flip->body["observed_enabled"], !initial);
        EXPECT_EQ(flip->body["verification_source"], "transport_state");
    }
    auto state = serve.finish();
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(state["transport"]["metronome"], !initial) << state["transport"];
}

// The three switches passed through as the Accessibility channel answered: each flip is read back
// from the control bar and shows in the application's state.
TEST_F(TransportServe, CycleCountInAndAutopunchFlipsAreProvedAndShowInTheApplication) {
    // The same switch goes by three spellings: the command sent, the control label in the reply
    // and the key in the written state, as in toggle_count_in, Count In and countIn.
    struct Case {
        std::string command, control, stateKey;
    };
    const std::vector<Case> cases = {{"toggle_cycle", "Cycle", "cycle"},
                                     {"toggle_count_in", "Count In", "countIn"},
                                     {"toggle_autopunch", "Autopunch", "autopunch"}};
    // One server takes all three flips, so the changes add up. Each previous value of false also
    // shows that the earlier flips left the later switches alone, and the final state must hold
    // all three.
    Serve serve(home.path());
    ASSERT_TRUE(serve.initialized());
    for (const auto& c : cases) {
        auto flip = serve.transport(c.command);
        ASSERT_TRUE(flip) << c.command;
        EXPECT_FALSE(flip->isError) << c.command << flip->body;
        EXPECT_EQ(flip->body["state"], "A") << c.command << flip->body;
        EXPECT_EQ(flip->body["control"], c.control) << c.command;
        EXPECT_EQ(flip->body["previous"], false) << c.command;
        EXPECT_EQ(flip->body["observed"], true) << c.command;
        EXPECT_TRUE(flip->body["trace_id"].is_string()) << c.command << flip->body;
    }
    auto state = serve.finish();
    ASSERT_TRUE(state.is_object());
    // A key missing from the state falls back to false and so fails the comparison with true.
    for (const auto& c : cases) EXPECT_EQ(state["transport"].value(c.stateKey, false), true) << c.stateKey << state["transport"];
}

// A flip the application ignores is reported once and never proved. Cycle and Count In forbid the
// router to press again through another channel (the answer is the control bar's own); Autopunch has
// no other channel and answers State B.
TEST_F(TransportServe, IgnoredFlipsAreReportedAndNotPressedAgain) {
    struct Case {
        std::string command, ignored, control, stateKey;
        bool isError;
        std::string state;
    };
    // The letter and the error flag go together: State C comes with an error, State B without one.
    const std::vector<Case> cases = {{"toggle_cycle", "controlbar/cycle", "Cycle", "cycle", true, "C"},
                                     {"toggle_count_in", "controlbar/countin", "Count In", "countIn", true, "C"},
                                     {"toggle_autopunch", "controlbar/autopunch", "Autopunch", "autopunch", false, "B"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // The controls whose presses are ignored are given when the server is built, so each case
        // needs a server of its own.
        Serve serve(home.path(), {c.ignored});
        ASSERT_TRUE(serve.initialized());
        auto flip = serve.transport(c.command);
        ASSERT_TRUE(flip);
        EXPECT_EQ(flip->isError, c.isError) << flip->body;
        EXPECT_EQ(flip->body["state"], c.state) << flip->body;
        EXPECT_EQ(flip->body["control"], c.control) << flip->body;
        EXPECT_EQ(flip->body["previous"], false);
        // Equal readings before and after are the mismatch itself: the flip should have turned
        // false into true.
        EXPECT_EQ(flip->body["observed"], false);
        // The same text, readback_mismatch, sits under error in a State C answer and under reason
        // in a State B answer, so a reader of the reply has to look at the state first.
        if (c.isError) {
            EXPECT_EQ(flip->body["error"], "readback_mismatch");
            EXPECT_EQ(flip->body["fallback_unsafe"], true);
            EXPECT_EQ(flip->body["safe_to_retry"], false);
            // This key would name the channel that was given up for another one. Its absence shows
            // that the router did not move on after the failed read-back.
            EXPECT_FALSE(flip->body.contains("fallback_from_channel")) << flip->body;
        } else {
            EXPECT_EQ(flip->body["reason"], "readback_mismatch");
        }
        auto state = serve.finish();
        ASSERT_TRUE(state.is_object());
        // Had a second press gone through by another route, the switch would be on here.
        EXPECT_EQ(state["transport"].value(c.stateKey, false), false) << state["transport"];
    }
}

// Pausing a paused transport sends nothing; play on it resumes, proved by a playhead that moves
// again with Play lit.
TEST_F(TransportServe, APausedTransportStaysPausedUntilPlayResumesIt) {
    Serve serve(home.path());
    ASSERT_TRUE(serve.initialized());
    ASSERT_EQ(serve.transport("play")->body["state"], "A");
    auto pause = serve.transport("pause");
    ASSERT_TRUE(pause);
    ASSERT_EQ(pause->body["state"], "A") << pause->body;
    auto again = serve.transport("pause");
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->isError) << again->body;
    EXPECT_EQ(again->body["state"], "A") << again->body;
    // The first pause was proved, so the second finds its wish already met and answers State A
    // without a write, as stop does on an idle transport.
    EXPECT_EQ(again->body["already_paused"], true);
    EXPECT_EQ(again->body["write_attempted"], false);
    auto resumed = serve.transport("play");
    ASSERT_TRUE(resumed);
    EXPECT_FALSE(resumed->isError) << resumed->body;
    EXPECT_EQ(resumed->body["state"], "A") << resumed->body;
    EXPECT_EQ(resumed->body["resumed_from_pause"], true);
    EXPECT_EQ(resumed->body["write_attempted"], true);
    // The playing flag reads true even during a pause, so it cannot prove a resume. Two positions
    // taken one after the other must differ, which a halted playhead would not give.
    EXPECT_NE(resumed->body["observed_settled"]["position"], resumed->body["observed_after"]["position"]);
    auto state = serve.finish();
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(state["transport"]["playing"], true) << state["transport"];
    EXPECT_EQ(state["transport"]["paused"], false);
}

// The application ignores the press: whatever channel carried it, the answer is never State A and
// the written state shows nothing changed.
TEST_F(TransportServe, IgnoredPressesAreNeverProved) {
    {
        Serve serve(home.path(), {"controlbar/play"});
        ASSERT_TRUE(serve.initialized());
        auto play = serve.transport("play");
        ASSERT_TRUE(play);
        EXPECT_TRUE(play->isError) << play->body;
        EXPECT_NE(play->body["state"], "A") << play->body;
        auto state = serve.finish();
        EXPECT_EQ(state["transport"]["playing"], false) << state["transport"];
    }
    {
        // Only stop is ignored, so play still works and gives stop something to do. On an idle
        // transport stop would answer State A without pressing, and the ignored press would never
        // be tried.
        Serve serve(home.path(), {"controlbar/stop"});
        ASSERT_TRUE(serve.initialized());
        auto play = serve.transport("play");
        ASSERT_TRUE(play);
        ASSERT_EQ(play->body["state"], "A") << play->body;
        auto stop = serve.transport("stop");
        ASSERT_TRUE(stop);
        EXPECT_TRUE(stop->isError) << stop->body;
        EXPECT_NE(stop->body["state"], "A") << stop->body;
        auto state = serve.finish();
        EXPECT_EQ(state["transport"]["playing"], true) << state["transport"];
    }
    {
        Serve serve(home.path(), {"controlbar/metronome"});
        ASSERT_TRUE(serve.initialized());
        auto flip = serve.transport("toggle_metronome");
        ASSERT_TRUE(flip);
        EXPECT_TRUE(flip->isError) << flip->body;
        EXPECT_NE(flip->body["state"], "A") << flip->body;
        // The first server is finished before the second starts on the same directory. The second
        // one presses nothing and supplies the starting value to compare with, so no fixed on or
        // off is assumed.
        auto after = serve.finish();
        Serve untouched(home.path());
        ASSERT_TRUE(untouched.initialized());
        EXPECT_EQ(after["transport"]["metronome"], untouched.finish()["transport"]["metronome"]);
    }
}

} // namespace
