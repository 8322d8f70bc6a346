// The transport tool through the built test executable serving its full tool set against the demo
// scene: each proved press shows in the simulated application's state written when the server stops.

#include "CommandLine/TempDirectory.hpp"
#include "Transport/TransportServe.hpp"

namespace {

using json = nlohmann::json;
using corvane::testing::Serve;

struct TransportServe : ::testing::Test {
    corvane::testing::TempDirectory home;
};

TEST_F(TransportServe, PlayIsProvedAndTheApplicationIsPlaying) {
    Serve serve(home.path());
    ASSERT_TRUE(serve.initialized());
    auto play = serve.transport("play");
    ASSERT_TRUE(play);
    EXPECT_FALSE(play->isError) << play->body;
    EXPECT_EQ(play->body["state"], "A") << play->body;
    EXPECT_EQ(play->body["operation"], "transport.play");
    EXPECT_EQ(play->body["verify_source"], "transport_state");
    EXPECT_EQ(play->body["write_attempted"], true);
    EXPECT_EQ(play->body["observed_after"]["isPlaying"], true);
    EXPECT_EQ(play->body["observed_before"]["isPlaying"], false);
    auto state = serve.finish();
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(state["transport"]["playing"], true) << state["transport"];
}

TEST_F(TransportServe, StopAfterPlayIsProvedAndAStoppedTransportWritesNothing) {
    Serve serve(home.path());
    ASSERT_TRUE(serve.initialized());
    auto idle = serve.transport("stop");
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->body["state"], "A") << idle->body;
    EXPECT_EQ(idle->body["write_attempted"], false);
    EXPECT_EQ(idle->body["unchanged"], true);
    auto play = serve.transport("play");
    ASSERT_TRUE(play);
    ASSERT_EQ(play->body["state"], "A") << play->body;
    auto stop = serve.transport("stop");
    ASSERT_TRUE(stop);
    EXPECT_FALSE(stop->isError) << stop->body;
    EXPECT_EQ(stop->body["state"], "A") << stop->body;
    EXPECT_EQ(stop->body["operation"], "transport.stop");
    EXPECT_EQ(stop->body["requested_state"], "stopped");
    EXPECT_EQ(stop->body["verify_source"], "ax_transport_state");
    EXPECT_EQ(stop->body["write_attempted"], true);
    EXPECT_EQ(stop->body["observed_isPlaying"], false);
    auto state = serve.finish();
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(state["transport"]["playing"], false) << state["transport"];
    EXPECT_EQ(state["transport"]["recording"], false);
}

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
        EXPECT_EQ(state["transport"]["playing"], true);
    }
    {
        Serve serve(home.path());
        ASSERT_TRUE(serve.initialized());
        auto idle = serve.transport("pause");
        ASSERT_TRUE(idle);
        EXPECT_EQ(idle->body["not_playing"], true) << idle->body;
        EXPECT_EQ(idle->body["write_attempted"], false);
        ASSERT_EQ(serve.transport("play")->body["state"], "A");
        auto pause = serve.transport("pause");
        ASSERT_TRUE(pause);
        EXPECT_FALSE(pause->isError) << pause->body;
        EXPECT_EQ(pause->body["state"], "A") << pause->body;
        EXPECT_EQ(pause->body["operation"], "transport.pause");
        EXPECT_EQ(pause->body["write_attempted"], true);
        EXPECT_EQ(pause->body["observed_isPlaying"], true);
        auto state = serve.finish();
        EXPECT_EQ(state["transport"]["paused"], true) << state["transport"];
    }
}

TEST_F(TransportServe, MetronomeFlipIsProvedAndShowsInTheApplication) {
    bool initial = false;
    {
        Serve untouched(home.path());
        ASSERT_TRUE(untouched.initialized());
        auto state = untouched.finish();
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
        EXPECT_EQ(flip->body["previous_enabled"], initial);
        EXPECT_EQ(flip->body["observed_enabled"], !initial);
        EXPECT_EQ(flip->body["verification_source"], "transport_state");
    }
    auto state = serve.finish();
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(state["transport"]["metronome"], !initial) << state["transport"];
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
        auto after = serve.finish();
        Serve untouched(home.path());
        ASSERT_TRUE(untouched.initialized());
        EXPECT_EQ(after["transport"]["metronome"], untouched.finish()["transport"]["metronome"]);
    }
}

} // namespace
