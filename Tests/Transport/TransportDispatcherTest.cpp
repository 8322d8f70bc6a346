// The transport tool against a small scripted Accessibility channel: parameter refusals, the
// already-there answers that send nothing, proved presses, and presses the application ignores.

#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Tools/Transport/TransportDispatcher.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace corvane;
using json = nlohmann::json;

namespace {

// A transport that the channel reads and presses; `ignorePresses` makes every press land nowhere.
class ScriptedTransport : public Channel {
public:
    // `paused` is kept apart from `playing` because a paused transport still reports Play as on.
    // The state answer does not contain `paused`; it can be told only from a playhead that stays
    // still between readings.
    bool playing = false, recording = false, paused = false, metronome = false, ignorePresses = false;
    int bar = 1;
    // Holds each operation other than the two reads, in the order sent. The key channel appends to
    // it too, so one list shows the order across both channels.
    std::vector<std::string> writes;

    ChannelID id() const override { return ChannelID::accessibility; }
    std::expected<void, ChannelStartError> start() override { return {}; }
    void stop() override {}
    ChannelHealth healthCheck() override { return ChannelHealth{true, std::nullopt, "ok", ChannelVerificationStatus::runtimeReady}; }
    // The two reads return before the recording line, so tests can demand an empty list although
    // the dispatcher has been reading state.
    ChannelResult execute(const std::string& op, const ChannelParams& params) override {
        if (op == "transport.get_state") {
            if (playing && !paused) ++bar; // the playhead moves between readings
            std::string position = std::to_string(bar) + ".1.1.1";
            return ChannelResult::success(json{{"isPlaying", playing},
                                               {"isRecording", recording},
                                               {"isMetronomeEnabled", metronome},
                                               {"tempo", 120.0},
                                               {"position", position},
                                               {"positionReadback",
                                                {{"value", position},
                                                 {"observedComponents", {"bar", "beat", "subdivision", "tick"}}}}}
                                              .dump());
        }
        if (op == "transport.get_tempo") return ChannelResult::success(R"({"tempo":120})");
        // Recorded before `ignorePresses` is looked at, so a press that has no effect still counts
        // as sent. The tests for ignored presses rely on this to show that nothing was repeated.
        writes.push_back(op);
        if (!ignorePresses) {
            // Play does not clear `paused`. A dispatcher that sent transport.play to a paused
            // transport would leave the playhead still; the release comes from transport.resume on
            // the key channel or from a stop.
            if (op == "transport.play") playing = true;
            if (op == "transport.stop") playing = recording = paused = false;
            if (op == "transport.record") playing = recording = true;
            if (op == "transport.pause") paused = true;
            if (op == "transport.toggle_metronome") metronome = !metronome;
            if (op == "transport.goto_position") bar = std::stoi(params.at("position"));
        }
        // The answer is the same whether the press took effect or was ignored, and it never claims
        // proof. Any state A in the tests must therefore come from the dispatcher's own readings.
        return ChannelResult::success(R"({"success":true,"verified":false,"state":"B","reason":"readback_unavailable"})");
    }
};

// Pause and resume go out as keys only; this channel delivers them to the same scripted transport.
class TransportScriptedKeys : public Channel {
public:
    // Shares ownership of the transport with the fixture and the router, so both channels act on
    // one set of flags.
    explicit TransportScriptedKeys(std::shared_ptr<ScriptedTransport> app) : app_(std::move(app)) {}
    ChannelID id() const override { return ChannelID::cgEvent; }
    std::expected<void, ChannelStartError> start() override { return {}; }
    void stop() override {}
    ChannelHealth healthCheck() override { return app_->healthCheck(); }
    ChannelResult execute(const std::string& op, const ChannelParams& params) override {
        // Handled here because the Accessibility script has no branch for resume: sent there, it
        // would be recorded but change nothing. `playing` stays as it is, since a paused transport
        // already has it set.
        if (op == "transport.resume") {
            app_->writes.push_back(op);
            if (!app_->ignorePresses) app_->paused = false;
            return ChannelResult::success(R"({"success":true})");
        }
        // Other operations, the reads included, behave the same through either channel, so a test
        // does not depend on which one the router picks for them.
        return app_->execute(op, params);
    }

private:
    std::shared_ptr<ScriptedTransport> app_;
};

// Puts the real router and dispatcher on top of the two scripted channels. Tests set the flags on
// `app` directly to arrange a situation, send a command through `call`, then check the answer,
// `last` and `app->writes`.
struct TransportFixture : ::testing::Test {
    std::shared_ptr<ScriptedTransport> app = std::make_shared<ScriptedTransport>();
    ChannelRouter router;
    TransportDispatcher::Runtime runtime;
    std::vector<std::chrono::nanoseconds> slept;

    TransportFixture() {
        router.registerChannel(app);
        router.registerChannel(std::make_shared<TransportScriptedKeys>(app));
        router.startAll(true);
        // Waiting is replaced by noting the duration. Polling and stillness gaps cost no time in
        // the tests, and the exact waits can be compared afterwards.
        runtime.sleep = [this](std::chrono::nanoseconds d) { slept.push_back(d); };
    }
    // Parsing is done without exceptions. A reply that is not JSON comes back as a JSON string, so
    // plain-text refusals can be compared with == like any other answer.
    json call(const std::string& command, const json& params = json::object()) {
        // Kept because the parsed body does not include the error flag. It describes the latest
        // call only, so `last.isError` must be checked before the next `call`.
        last = TransportDispatcher::handle(command, params, router, runtime);
        auto parsed = json::parse(last.text, nullptr, false);
        return parsed.is_discarded() ? json(last.text) : parsed;
    }
    ToolResult last;
};

TEST_F(TransportFixture, ParameterRefusalsSendNothing) {
    struct Case {
        std::string command;
        json params;
        std::string hint;
    };
    // The rows sit at the edges of each rule. 999.5 is just over the tempo limit, `true` is not
    // accepted as bar 1, and beat 17 is one past the highest beat. Two tempo names with different
    // values are refused instead of one of them winning, and a reversed range is refused instead
    // of being swapped.
    const std::vector<Case> cases = {
        {"set_tempo", json::object(), "set_tempo requires explicit 'tempo' or 'bpm'"},
        {"set_tempo", {{"tempo", 120}, {"bpm", 121}}, "set_tempo requires numeric 'tempo' or 'bpm'"},
        {"set_tempo", {{"tempo", 999.5}}, "set_tempo 'tempo' must be in 5..999 (got 999.5)"},
        {"set_tempo", {{"tempo", 1000}}, "set_tempo 'tempo' must be in 5..999 (got 1000.0)"},
        {"goto_position", json::object(), "goto_position requires explicit 'bar' or 'position'"},
        {"goto_position", {{"bar", 12.5}}, "goto_position 'bar' must be an integer in 1..9999"},
        {"goto_position", {{"bar", true}}, "goto_position 'bar' must be an integer in 1..9999"},
        {"goto_position", {{"bar", 0}}, "goto_position 'bar' must be in 1..9999 (got 0)"},
        {"goto_position", {{"position", "1.17.1.1"}},
         "goto_position 'position' must be bar.beat.sub.tick (e.g. 1.1.1.1) or HH:MM:SS:FF (got '1.17.1.1')"},
        {"set_cycle_range", {{"start", 1}}, "set_cycle_range requires explicit 'start' and 'end'"},
        {"set_cycle_range", {{"start", 0}, {"end", 10000}}, "set_cycle_range 'start' and 'end' must be in 1..9999 (got 0..10000)"},
        {"set_cycle_range", {{"start", 9}, {"end", 3}}, "set_cycle_range 'start' (9) must be <= 'end' (3)"},
    };
    for (const auto& c : cases) {
        auto answer = call(c.command, c.params);
        EXPECT_TRUE(last.isError) << c.hint;
        EXPECT_EQ(answer["error"], "invalid_params") << c.hint;
        EXPECT_EQ(answer["hint"], c.hint);
    }
    // The valid `bar` does not save the call: one unknown name refuses it, so a mistyped parameter
    // is not silently dropped. This refusal is plain text, hence the comparison with a string.
    auto unknown = call("goto_position", {{"time", "00:00:08:12"}, {"bar", 3}});
    EXPECT_EQ(unknown, "goto_position got unknown param(s): time. Allowed: bar, position. The legacy 'time' alias was "
                       "removed in v3.0.0.");
    // Names are matched by case, and an unmatched one gets its own error code, not invalid_params.
    auto play = call("Play");
    EXPECT_EQ(play["error"], "unhandled_registered_command");
    EXPECT_TRUE(app->writes.empty());
}

TEST_F(TransportFixture, BlockingDialogRefusesBeforeParameters) {
    runtime.dialogPresent = [] { return true; };
    runtime.blockingDialogRefusal = [](const std::string& operation) {
        return makeToolResult(json{{"success", false}, {"error", "blocking_dialog"}, {"operation", operation}}.dump(), true);
    };
    // The call has no tempo on purpose. Without the dialog it would be refused as invalid_params,
    // so getting blocking_dialog proves which check runs first. The hook receives the full
    // operation name, with its "transport." prefix.
    auto answer = call("set_tempo");
    EXPECT_EQ(answer["error"], "blocking_dialog");
    EXPECT_EQ(answer["operation"], "transport.set_tempo");
    EXPECT_TRUE(app->writes.empty());
}

TEST_F(TransportFixture, AlreadyThereAnswersWriteNothing) {
    auto stop = call("stop");
    EXPECT_EQ(stop["state"], "A");
    EXPECT_EQ(stop["unchanged"], true);
    EXPECT_EQ(stop["write_attempted"], false);
    auto pause = call("pause");
    EXPECT_EQ(pause["not_playing"], true);
    app->bar = 9;
    auto there = call("goto_position", {{"position", "+09.1.1.1"}});
    EXPECT_EQ(there["state"], "A");
    EXPECT_EQ(there["unchanged"], true);
    EXPECT_EQ(there["requested"], "+09.1.1.1");
    // Play is on and the playhead moves between readings, which tells this case from a paused
    // transport. The dispatcher must therefore wait out the 1000 ms gap before it can say that
    // nothing needs sending.
    app->playing = true;
    auto playing = call("play");
    EXPECT_EQ(playing["already_playing"], true);
    EXPECT_EQ(playing["stillness_gap_ms"], 1000);
    EXPECT_TRUE(app->writes.empty());
    EXPECT_FALSE(last.isError);
}

TEST_F(TransportFixture, ProvedPressesAnswerStateA) {
    auto play = call("play");
    // The channel itself answered B, so this A rests on a state reading taken after the press; the
    // first one was enough.
    EXPECT_EQ(play["state"], "A");
    EXPECT_EQ(play["poll_attempts"], 1);
    EXPECT_EQ(play["operation"], "transport.play");
    auto pause = call("pause");
    EXPECT_EQ(pause["state"], "A") << pause.dump();
    EXPECT_EQ(pause["write_attempted"], true);
    auto stop = call("stop");
    EXPECT_EQ(stop["state"], "A");
    EXPECT_EQ(stop["verify_source"], "ax_transport_state");
    auto record = call("record");
    EXPECT_EQ(record["state"], "A");
    auto metronome = call("toggle_metronome");
    EXPECT_EQ(metronome["state"], "A");
    // A toggle can be proved only against its earlier value, so the switch is read before the
    // press as well as after it.
    EXPECT_EQ(metronome["previous_enabled"], false);
    EXPECT_EQ(metronome["observed_enabled"], true);
    app->playing = false;
    app->bar = 5;
    auto moved = call("goto_position", {{"bar", 9}});
    EXPECT_EQ(moved["state"], "A") << moved.dump();
    EXPECT_EQ(moved["observed_before"], "5.1.1.1");
    // Empty because the scripted reading lists all four components as observed.
    EXPECT_EQ(moved["unobserved_position_components"], json::array());
    // Comparing the whole list checks the order and shows that each press went out once. A second
    // metronome press would have undone the first.
    EXPECT_EQ(app->writes, (std::vector<std::string>{"transport.play", "transport.pause", "transport.stop",
                                                     "transport.record", "transport.toggle_metronome",
                                                     "transport.goto_position"}));
}

TEST_F(TransportFixture, IgnoredPressesAreNeverStateA) {
    // Play, record, metronome and goto_position end in B with a `reason`, while stop and pause end
    // in C with an `error`. Callers that look at only one of these fields would miss half of the
    // failures.
    app->ignorePresses = true;
    auto play = call("play");
    EXPECT_EQ(play["state"], "B");
    EXPECT_EQ(play["reason"], "readback_mismatch");
    EXPECT_TRUE(last.isError);
    auto record = call("record");
    EXPECT_EQ(record["state"], "B");
    auto metronome = call("toggle_metronome");
    EXPECT_EQ(metronome["state"], "B");
    EXPECT_TRUE(last.isError);
    auto moved = call("goto_position", {{"bar", 9}});
    EXPECT_EQ(moved["state"], "B");
    EXPECT_EQ(moved["reason"], "readback_mismatch");
    // Set by hand because the play press above had no effect. On an idle transport stop and pause
    // would answer that nothing needs doing and send no press, and the count of six would not be
    // reached.
    app->playing = true;
    auto stop = call("stop");
    EXPECT_EQ(stop["state"], "C");
    EXPECT_EQ(stop["error"], "readback_mismatch");
    // Every reading still shows Play on, so polling runs to its end; the stop press itself is not
    // sent again between readings.
    EXPECT_EQ(stop["poll_attempts"], 12);
    auto pause = call("pause");
    EXPECT_EQ(pause["state"], "C");
    EXPECT_EQ(pause["safe_to_retry"], false);
    // Each press was sent once and never repeated.
    EXPECT_EQ(app->writes.size(), 6u);
}

// Paused reads as Play lit with the playhead still: play sends the resume key once, after two
// readings a stillness gap apart, and proves it only by a playhead that moves again.
TEST_F(TransportFixture, PlayResumesAPausedTransportOnceAndProvesItByAMovingPlayhead) {
    using namespace std::chrono_literals;
    app->playing = app->paused = true;
    app->bar = 4;
    // The playhead stays at bar 4 for both readings before the decision. Resume clears `paused`,
    // so the next two readings give 5 and 6, and that difference is the proof of playback.
    auto resumed = call("play");
    EXPECT_FALSE(last.isError) << resumed;
    EXPECT_EQ(resumed["state"], "A") << resumed;
    EXPECT_EQ(resumed["resumed_from_pause"], true);
    EXPECT_EQ(resumed["write_attempted"], true);
    EXPECT_FALSE(resumed.contains("already_playing"));
    // ASSERT stops the test here if a reading is missing, before the elements are indexed.
    ASSERT_EQ(resumed["observed_before"].size(), 2u) << resumed;
    EXPECT_EQ(resumed["observed_before"][0]["position"], "4.1.1.1");
    EXPECT_EQ(resumed["observed_before"][1]["position"], "4.1.1.1");
    EXPECT_EQ(resumed["observed_settled"]["position"], "5.1.1.1");
    EXPECT_EQ(resumed["observed_after"]["position"], "6.1.1.1");
    EXPECT_EQ(app->writes, std::vector<std::string>{"transport.resume"});
    EXPECT_FALSE(app->paused);
    // A gap before the decision, then 300 ms and a gap around the two readings after the press.
    EXPECT_EQ(slept, (std::vector<std::chrono::nanoseconds>{1s, 300ms, 1s}));

    // The application ignores the resume key: reported with the readings, never pressed again.
    app->paused = app->ignorePresses = true;
    // Emptied so that the final check counts only this second press. `playing` is still set from
    // the first half, so the transport again looks paused.
    app->writes.clear();
    auto ignored = call("play");
    EXPECT_TRUE(last.isError);
    EXPECT_EQ(ignored["state"], "C") << ignored;
    EXPECT_EQ(ignored["error"], "readback_mismatch");
    EXPECT_EQ(ignored["hint"], "The play key was sent to a paused transport, but the playhead does not move with Play "
                               "on. Do not resend play; read the transport state first.");
    EXPECT_EQ(ignored["resumed_from_pause"], true);
    EXPECT_EQ(ignored["write_attempted"], true);
    EXPECT_EQ(ignored["safe_to_retry"], false);
    // The two readings are compared with each other, not with a fixed bar, so the check does not
    // depend on where the first half left the playhead.
    EXPECT_EQ(ignored["observed_settled"]["position"], ignored["observed_after"]["position"]);
    EXPECT_EQ(app->writes, std::vector<std::string>{"transport.resume"});
}

// Pause is a toggle: on a transport already paused (Play lit, playhead still over a stillness gap)
// it answers so and sends nothing, since a press would resume playback.
TEST_F(TransportFixture, PauseOnAPausedTransportAnswersAlreadyPausedAndSendsNothing) {
    app->playing = app->paused = true;
    app->bar = 7;
    auto paused = call("pause");
    EXPECT_FALSE(last.isError) << paused;
    EXPECT_EQ(paused["state"], "A") << paused;
    EXPECT_EQ(paused["already_paused"], true);
    EXPECT_EQ(paused["unchanged"], true);
    EXPECT_EQ(paused["write_attempted"], false);
    // The tempo belongs in the answer because the gap is derived from it: 120 leads to the 1000 ms
    // reported next.
    EXPECT_EQ(paused["observed_tempo"], 120.0);
    EXPECT_EQ(paused["stillness_gap_ms"], 1000);
    ASSERT_EQ(paused["observed_before"].size(), 2u) << paused;
    ASSERT_TRUE(paused["observed_after"].is_object()) << paused;
    EXPECT_EQ(paused["observed_after"]["position"], "7.1.1.1");
    // The empty list carries the proof. The scripted pause sets the flag instead of flipping it,
    // so `paused` would read true even after a press.
    EXPECT_TRUE(app->writes.empty());
    EXPECT_TRUE(app->paused);
}

// Cycle, count-in and autopunch are only as proved as the channel says: the channel's answer is the
// tool's, with only the trace id added.
TEST_F(TransportFixture, TheThreeSwitchesPassTheChannelAnswerThrough) {
    for (const std::string command : {"toggle_cycle", "toggle_count_in", "toggle_autopunch"}) {
        SCOPED_TRACE(command);
        // Cleared on each pass so that the comparison below sees one command's write and not those
        // of the passes before it.
        app->writes.clear();
        auto answer = call(command);
        // State B is not an error here, unlike an ignored play: the reason is that nothing could
        // be read, not that a reading disagreed.
        EXPECT_FALSE(last.isError);
        ASSERT_TRUE(answer.is_object()) << answer;
        EXPECT_TRUE(answer["trace_id"].is_string()) << answer;
        // Only the presence and type of the trace id are checked. With it removed, comparing the
        // whole object also catches any other field added on the way.
        answer.erase("trace_id");
        EXPECT_EQ(answer, json::parse(R"({"success":true,"verified":false,"state":"B","reason":"readback_unavailable"})"));
        EXPECT_EQ(app->writes, std::vector<std::string>{"transport." + command});
    }
}

TEST(TransportPositions, ValidTextsAndStillnessGap) {
    // Outer blanks and a leading plus are accepted. The other texts sit on the upper limits: 9999
    // bars, 16 beats, 16 subdivisions and 999 ticks, or 23:59:59:99 as time.
    for (std::string ok : {" 1.1.1.1 ", "+2.1.1.1", "9999.16.16.999", "23:59:59:99", "00:00:08:12"})
        EXPECT_TRUE(TransportDispatcher::isValidPositionText(ok)) << ok;
    // Each text breaks one rule: too few or too many parts, an empty part, a zero where counting
    // starts at 1, or a value one past its limit.
    for (std::string bad : {"", "1.1.1", "1.1.1.1.1", "1..1.1", "0.1.1.1", "1.17.1.1", "1.1.1.0", "1.1.1.1000",
                            "24:00:00:00", "00:60:00:00", "00:00:00:100"})
        EXPECT_FALSE(TransportDispatcher::isValidPositionText(bad)) << bad;
    // The results, in nanoseconds, fit 75 s divided by the tempo with a floor of 1 s: 75 / 120 =
    // 0.625 is raised to 1, 75 / 40 = 1.875 and 75 / 15 = 5. Tempo 14.9 would need about 5.03 s
    // and gets no gap, as does 0, so callers must handle nullopt.
    EXPECT_EQ(TransportDispatcher::stillnessGap(120), 1000000000u);
    EXPECT_EQ(TransportDispatcher::stillnessGap(40), 1875000000u);
    EXPECT_EQ(TransportDispatcher::stillnessGap(15), 5000000000u);
    EXPECT_EQ(TransportDispatcher::stillnessGap(14.9), std::nullopt);
    EXPECT_EQ(TransportDispatcher::stillnessGap(0), std::nullopt);
    // A tempo of the wrong type does not fail the decoding: it becomes 120.0 and the other fields
    // are kept. The missing `positionReadback` object is what makes carriesReadback() false.
    auto reading = TransportDispatcher::decodeReading(R"({"isPlaying":true,"tempo":"fast"})");
    ASSERT_TRUE(reading);
    EXPECT_TRUE(reading->isPlaying);
    EXPECT_EQ(reading->tempo, 120.0);
    EXPECT_FALSE(reading->carriesReadback());
}

} // namespace
