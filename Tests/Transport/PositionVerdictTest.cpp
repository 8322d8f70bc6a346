// goto_position's verdict when the move went out: a channel answer that admits it cannot vouch for
// the move, or a reading before that cannot show a change, withholds State A even when the
// playhead reads the requested position afterwards; a time code is never proved.

#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Tools/Transport/TransportDispatcher.hpp"

#include <deque>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace corvane;
using json = nlohmann::json;

namespace {

// Runs goto_position through TransportDispatcher::handle and a real ChannelRouter against a
// channel whose readings and move answer are scripted separately. A move does not change what the
// next reading shows, so a test can pair any claim by the channel with any playhead position and
// see which one decides the verdict. Each run queues one reading for before the move and one for
// after it, and the order of that queue is what gives them their meaning. This list marks a
// reading as complete in all four components.
const std::vector<std::string> kAll = {"bar", "beat", "subdivision", "tick"};

// A get_state answer whose read-back shows `value` with the components observed.
json reading(const std::string& value, const std::vector<std::string>& components = kAll) {
    return {{"isPlaying", false},
            {"isRecording", false},
            {"tempo", 120.0},
            {"position", value},
            {"timePosition", "00:00:16.000"},
            {"positionReadback", {{"value", value}, {"observedComponents", components}}}};
}

// The readings come in the order given (nothing: the read fails); every move is kept and answered
// with `moveAnswer`.
class ScriptedPlayhead : public Channel {
public:
    // Each get_state takes one entry. An empty optional is a read that fails, and it still uses up
    // its place, so the reading after the move keeps its turn.
    std::deque<std::optional<json>> readings;
    // Sent as given inside a successful channel result, so even a State B text arrives as a
    // completed operation and its fields carry the doubt.
    std::string moveAnswer;
    // Holds the parameters of each move, which lets a test check both how many went out and the
    // exact position text.
    std::vector<ChannelParams> moves;

    ChannelID id() const override { return ChannelID::accessibility; }
    std::expected<void, ChannelStartError> start() override { return {}; }
    void stop() override {}
    ChannelHealth healthCheck() override { return ChannelHealth{true, std::nullopt, "ok", ChannelVerificationStatus::runtimeReady}; }
    ChannelResult execute(const std::string& op, const ChannelParams& params) override {
        if (op == "transport.get_state") {
            // Checked before front(), which is undefined on an empty deque. A read beyond the
            // script becomes an error with its own text.
            if (readings.empty()) return ChannelResult::error("no reading scripted");
            auto next = readings.front();
            readings.pop_front();
            if (!next) return ChannelResult::error("Cannot locate transport bar");
            return ChannelResult::success(next->dump());
        }
        if (op == "transport.goto_position") {
            moves.push_back(params);
            return ChannelResult::success(moveAnswer);
        }
        // An operation outside these two fails, so the dispatcher cannot lean on another route
        // without changing the result.
        return ChannelResult::error("unexpected " + op);
    }
};

TEST(PositionVerdict, WithheldAndUnprovableMovesAreNeverStateA) {
    // The closing brace is missing on purpose: a row appends either more fields ending in a brace
    // or just "}". A row that forgets it would send text that is not valid JSON.
    const std::string unverified = R"({"success":true,"verified":false,"state":"B","reason":"readback_unavailable")";
    // An empty `before` is a failed first reading. An empty `reason` leaves the reason unchecked,
    // while an empty `withheld` demands that the answer has no verification_withheld field.
    struct Case {
        std::string name;
        std::string requested;
        std::optional<json> before;
        json after;
        std::string moveAnswer;
        std::string state;
        std::optional<std::string> reason;
        std::optional<std::string> withheld;
    };
    const std::vector<Case> cases = {
        {"the channel proved the move and the readings agree", "9.1.1.1", reading("5.1.1.1"), reading("9.1.1.1"),
         R"({"success":true,"verified":true,"state":"A","method":"go_to_position_dialog"})", "A", std::nullopt,
         std::nullopt},
        {"the dialog's input target is unknown", "9.1.1.1", reading("5.1.1.1"), reading("9.1.1.1"),
         R"({"success":true,"verified":true,"state":"A","dialog_input_target":"unknown"})", "B", "readback_unavailable",
         "dialog_input_target"},
        {"a fallback that was not safe to take", "9.1.1.1", reading("5.1.1.1"), reading("9.1.1.1"),
         unverified + R"(,"fallback_unsafe":true})", "B", "readback_unavailable", "fallback_unsafe"},
        {"whether the write went out is indeterminate", "9.1.1.1", reading("5.1.1.1"), reading("9.1.1.1"),
         unverified + R"(,"write_attempted_indeterminate":true})", "B", "readback_unavailable",
         "write_attempted_indeterminate"},
        {"the dialog target is named before an unsafe fallback", "9.1.1.1", reading("5.1.1.1"), reading("9.1.1.1"),
         unverified + R"(,"fallback_unsafe":true,"dialog_input_target":"unknown"})", "B", "readback_unavailable",
         "dialog_input_target"},
        {"flags of another type count as absent", "9.1.1.1", reading("5.1.1.1"), reading("9.1.1.1"),
         unverified + R"(,"fallback_unsafe":"true","dialog_input_target":7,"write_attempted_indeterminate":1})", "A",
         std::nullopt, std::nullopt},
        {"a known dialog target withholds nothing", "9.1.1.1", reading("5.1.1.1"), reading("9.1.1.1"),
         unverified + R"(,"dialog_input_target":"position_field"})", "A", std::nullopt, std::nullopt},
        {"no reading before the move", "9.1.1.1", std::nullopt, reading("9.1.1.1"), unverified + "}", "B",
         "readback_unavailable", "observed_effect_unavailable"},
        {"the reading before saw only bar and beat of the target", "9.1.1.1", reading("9.1.1.1", {"bar", "beat"}),
         reading("9.1.1.1"), unverified + "}", "B", "readback_unavailable", "observed_effect_unavailable"},
        {"the playhead stands elsewhere afterwards", "9.1.1.1", reading("5.1.1.1"), reading("7.1.1.1"),
         unverified + "}", "B", "readback_mismatch", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new channel and router for each row keep leftover readings or moves from reaching the
        // next one.
        auto app = std::make_shared<ScriptedPlayhead>();
        // The first entry is read before the move and the second after it; an empty `before` still
        // fills the first place.
        app->readings = {c.before, c.after};
        app->moveAnswer = c.moveAnswer;
        ChannelRouter router;
        router.registerChannel(app);
        router.startAll(true);
        TransportDispatcher::Runtime runtime;
        // Waits return at once, so the test does not depend on real time.
        runtime.sleep = [](std::chrono::nanoseconds) {};
        auto result = TransportDispatcher::handle("goto_position", {{"position", c.requested}}, router, runtime);
        auto answer = json::parse(result.text, nullptr, false);
        ASSERT_TRUE(answer.is_object()) << result.text;
        EXPECT_EQ(answer["state"], c.state) << answer;
        // State B is flagged as an error here, whether it was withheld or mismatched.
        EXPECT_EQ(result.isError, c.state != "A") << answer;
        if (c.reason) {
            EXPECT_EQ(answer["reason"], *c.reason) << answer;
        }
        if (c.withheld) {
            EXPECT_EQ(answer["verification_withheld"], *c.withheld) << answer;
        } else {
            EXPECT_FALSE(answer.contains("verification_withheld")) << answer;
        }
        EXPECT_EQ(answer["requested"], c.requested);
        // The observed position comes from the reading after the move and is reported even when
        // the proof is withheld, so the caller still sees where the playhead stood.
        EXPECT_EQ(answer["observed"], c.after["positionReadback"]["value"]);
        EXPECT_EQ(answer["verification_source"], "transport_state");
        // The move went out once, and nothing was read after the one reading that judged it.
        EXPECT_EQ(app->moves.size(), 1u);
        // An empty queue shows that both readings were taken.
        EXPECT_TRUE(app->readings.empty());
    }
}

// A time code is routed as given and never proved: the control bar reads bars, not frames, so no
// component keys are written and the answer is State B whatever the playhead shows.
TEST(PositionVerdict, ATimeCodeMoveIsRoutedAsGivenAndNeverProved) {
    for (const char* after : {"3.1.1.1", "1.1.1.1"}) {
        SCOPED_TRACE(after);
        auto app = std::make_shared<ScriptedPlayhead>();
        app->readings = {reading("1.1.1.1"), reading(after)};
        // The channel claims a verified State A, and the answer must still be State B: its claim
        // cannot stand in for a reading in the requested unit.
        app->moveAnswer = R"({"success":true,"verified":true,"state":"A","method":"go_to_position_dialog"})";
        ChannelRouter router;
        router.registerChannel(app);
        router.startAll(true);
        TransportDispatcher::Runtime runtime;
        auto result = TransportDispatcher::handle("goto_position", {{"position", "00:00:08:12"}}, router, runtime);
        auto answer = json::parse(result.text, nullptr, false);
        ASSERT_TRUE(answer.is_object()) << result.text;
        EXPECT_TRUE(result.isError);
        EXPECT_EQ(answer["state"], "B") << answer;
        EXPECT_EQ(answer["reason"], "readback_unavailable");
        // The reason is that the position cannot be read back as a time code, not that a channel
        // flag withheld the proof, so this field stays absent.
        EXPECT_FALSE(answer.contains("verification_withheld")) << answer;
        EXPECT_FALSE(answer.contains("observed_position_components")) << answer;
        EXPECT_FALSE(answer.contains("unobserved_position_components")) << answer;
        EXPECT_EQ(answer["requested"], "00:00:08:12");
        EXPECT_EQ(answer["observed_before"], "1.1.1.1");
        // The time position of the reading is passed on as information. It differs from the
        // requested 00:00:08:12 without turning the reason into a mismatch.
        EXPECT_EQ(answer["observed_time_position"], "00:00:16.000");
        ASSERT_EQ(app->moves.size(), 1u);
        // The time code reaches the channel unchanged, neither converted to bars nor padded.
        EXPECT_EQ(app->moves[0].at("position"), "00:00:08:12");
    }
}

} // namespace
