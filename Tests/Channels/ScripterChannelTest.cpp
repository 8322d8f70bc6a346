/*
 * Tests ScripterChannel against an in-memory transport, from request parameters to the MIDI bytes
 * and the JSON reply. The fixture wires three transport callbacks (prepare, send and status) and
 * an approval callback to plain fields, so a test changes a field and the next call on the channel
 * sees it. An accepted write yields one control change message and a reply that admits it could
 * not be read back. A refused write yields an error reply and sends nothing. Health combines the
 * state of the port with the operator's approval.
 */
#include "Corvane/Channels/ChannelsLog.hpp"
#include "Corvane/Channels/ScripterChannel.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace corvane;
using nlohmann::json;

namespace {

struct FakeTransport {
    bool ready = true;
    std::optional<std::string> sendError;
    std::vector<std::vector<std::uint8_t>> sent;

    // The callbacks capture this, so the object must stay where it is and outlive the channel that
    // holds them.
    ScripterChannel::Transport make() {
        return {[this]() -> std::expected<void, std::string> {
                    if (!ready) return std::unexpected("Failed to create virtual MIDI port 'Corvane-Scripter-Internal': boom");
                    return {};
                },
                [this](std::span<const std::uint8_t> b) -> std::expected<void, std::string> {
                    // Fails before recording, so sent lists accepted messages only.
                    if (sendError) return std::unexpected(*sendError);
                    sent.emplace_back(b.begin(), b.end());
                    return {};
                },
                [this] {
                    return ready ? ScripterChannel::Transport::Status{true, "Virtual MIDI port 'Corvane-Scripter-Internal' is ready"}
                                 : ScripterChannel::Transport::Status{false, "Virtual MIDI port 'Corvane-Scripter-Internal' has not been prepared"};
                }};
    }
};

struct ScripterFixture : ::testing::Test {
    // Must be declared before channel: members are built in this order, and the channel's
    // initializer calls transport.make(). Destruction runs in reverse, so the callbacks never
    // outlast their target.
    FakeTransport transport;
    bool approved = true;
    // Approval is read through the lambda at call time, which lets a test flip approved on a
    // channel that already exists.
    ScripterChannel channel{transport.make(), [this] { return approved; }};

    // Runs one operation, checks its success flag and returns the reply as JSON. Refusals must be
    // JSON too, because parse throws on anything else.
    json run(const ChannelParams& params, bool expectSuccess, std::string op = "plugin.set_param") {
        auto r = channel.execute(op, params);
        EXPECT_EQ(r.isSuccess(), expectSuccess) << r.text;
        return json::parse(r.text);
    }
};

} // namespace

TEST_F(ScripterFixture, SendsControlChangeAndReportsUnverified) {
    auto out = run({{"param", "17"}, {"value", "1"}, {"track", "2"}}, true);
    ASSERT_EQ(transport.sent.size(), 1u);
    // The status byte 0xBF is a control change on channel 16. Param 17 maps to controller 102 + 17
    // = 119, and value 1 scales to 127.
    EXPECT_EQ(transport.sent[0], (std::vector<std::uint8_t>{0xBF, 119, 127}));
    EXPECT_EQ(out["state"], "B");
    EXPECT_EQ(out["reason"], "readback_unavailable");
    EXPECT_EQ(out["cc"], 119);
    EXPECT_EQ(out["applied_midi_value"], 127);
    EXPECT_EQ(out["midi_channel"], 16);
    EXPECT_EQ(out["readback_source"], "scripter_send_only");
    // The track is repeated in the reply as a number; the three bytes sent do not carry it.
    EXPECT_EQ(out["track"], 2);
    // No insert was given, so the reply reports the default of 0.
    EXPECT_EQ(out["insert"], 0);

    out = run({{"param", "0"}, {"value", "0.5"}, {"track", "abc"}}, true, "mixer.set_plugin_param");
    // Param 0 gives the lowest controller, 102, and 0.5 * 127 = 63.5 rounds up to 64.
    EXPECT_EQ(transport.sent.back(), (std::vector<std::uint8_t>{0xBF, 102, 64}));
    // A track that is not an integer is left out of the reply and does not cause a refusal.
    EXPECT_FALSE(out.contains("track"));
}

TEST_F(ScripterFixture, MidiValueRounding) {
    EXPECT_EQ(ScripterChannel::midiValue(0.5), 64);
    EXPECT_EQ(ScripterChannel::midiValue(1.0), 127);
    // Values go to the nearest step: 0.0039 * 127 is about 0.495 and gives 0, while 0.004 * 127 is
    // about 0.508 and gives 1.
    EXPECT_EQ(ScripterChannel::midiValue(0.0039), 0);
    EXPECT_EQ(ScripterChannel::midiValue(0.004), 1);
}

// Some cases hold two faults, and the hint shows which check comes first. Param 40 with value
// 1.0000001 is refused for its value, so the value range is tested before the param index.
// Integers and numbers must fill the whole text: "3.0", " 0.5" and "0.5x" are refused, while "nan"
// parses and then fails the range check.
TEST_F(ScripterFixture, RefusalsInOrder) {
    struct Case {
        std::string op;
        ChannelParams params;
        std::string error;
        std::string hint;
    } cases[] = {
        {"transport.play", {}, "not_implemented", "Scripter only handles plugin.set_param"},
        {"plugin.set_param", {{"insert", "1"}, {"param", "0"}, {"value", "0"}}, "not_implemented",
         "Scripter only supports insert 0 on the selected track"},
        {"plugin.set_param", {{"insert", "abc"}, {"param", "0"}, {"value", "0"}}, "invalid_params",
         "Scripter requires an integer 'insert' (only insert 0 is supported)"},
        {"plugin.set_param", {{"param", "3.0"}, {"value", "0"}}, "invalid_params",
         "Scripter requires explicit integer 'param'"},
        {"plugin.set_param", {{"param", "x"}, {"value", "0"}}, "invalid_params",
         "Scripter requires explicit integer 'param'"},
        {"plugin.set_param", {{"value", "0"}}, "invalid_params", "Scripter requires explicit integer 'param'"},
        {"plugin.set_param", {{"param", "1"}}, "invalid_params", "Scripter requires explicit numeric 'value'"},
        {"plugin.set_param", {{"param", "1"}, {"value", " 0.5"}}, "invalid_params",
         "Scripter requires explicit numeric 'value'"},
        {"plugin.set_param", {{"param", "1"}, {"value", "0.5x"}}, "invalid_params",
         "Scripter requires explicit numeric 'value'"},
        {"plugin.set_param", {{"param", "40"}, {"value", "1.0000001"}}, "invalid_params",
         "Scripter 'value' must be in 0.0..1.0 (got 1.0000001)"},
        {"plugin.set_param", {{"param", "1"}, {"value", "2"}}, "invalid_params",
         "Scripter 'value' must be in 0.0..1.0 (got 2.0)"},
        {"plugin.set_param", {{"param", "1"}, {"value", "nan"}}, "invalid_params",
         "Scripter 'value' must be in 0.0..1.0 (got nan)"},
        {"plugin.set_param", {{"param", "18"}, {"value", "1"}}, "invalid_params", "Param index out of range (0-17): 18"},
        {"plugin.set_param", {{"param", "-1"}, {"value", "1"}}, "invalid_params", "Param index out of range (0-17): -1"},
    };
    for (const auto& c : cases) {
        auto r = channel.execute(c.op, c.params);
        ASSERT_FALSE(r.isSuccess()) << c.hint;
        auto out = json::parse(r.text);
        EXPECT_EQ(out["state"], "C");
        EXPECT_EQ(out["error"], c.error) << c.hint;
        EXPECT_EQ(out["hint"], c.hint);
    }
    // Every case above was refused before the transport was touched.
    EXPECT_TRUE(transport.sent.empty());
    // The reply names the requested insert even though param and value are missing.
    auto insertOne = json::parse(channel.execute("plugin.set_param", {{"insert", "1"}}).text);
    EXPECT_EQ(insertOne["insert"], 1);
    // The insert is compared as a parsed integer, so a sign or extra zeros still mean 0.
    for (const char* ok : {"0", "+0", "00"})
        EXPECT_TRUE(channel.execute("plugin.set_param", {{"insert", ok}, {"param", "0"}, {"value", "0"}}).isSuccess());
}

TEST_F(ScripterFixture, SendFailureIsPortUnavailable) {
    transport.sendError = "Virtual MIDI port 'Corvane-Scripter-Internal' is unavailable";
    // The request itself is valid, so the reply still gives the computed controller, 102 + 2 =
    // 104, and the value, 0.25 * 127 = 31.75 rounded to 32. The hint places the param before the
    // transport's own message.
    auto out = run({{"param", "2"}, {"value", "0.25"}}, false);
    EXPECT_EQ(out["error"], "port_unavailable");
    EXPECT_EQ(out["hint"], "Failed to send Scripter param 2: Virtual MIDI port 'Corvane-Scripter-Internal' is unavailable");
    EXPECT_EQ(out["cc"], 104);
    EXPECT_EQ(out["applied_midi_value"], 32);
}

TEST_F(ScripterFixture, HealthBeforeAndAfterApproval) {
    // Without a port the approval does not matter: approved is true here, yet the channel is
    // unavailable and the detail is the bare transport status.
    transport.ready = false;
    auto h = channel.healthCheck();
    EXPECT_FALSE(h.available);
    EXPECT_EQ(h.verificationStatus, ChannelVerificationStatus::unavailable);
    EXPECT_EQ(h.detail, "Virtual MIDI port 'Corvane-Scripter-Internal' has not been prepared");

    transport.ready = true;
    approved = false;
    h = channel.healthCheck();
    EXPECT_TRUE(h.available);
    // The port works but nobody has confirmed the insert, so the channel is available and not
    // ready, and the detail tells the operator which command to run.
    EXPECT_FALSE(h.ready());
    EXPECT_EQ(h.verificationStatus, ChannelVerificationStatus::manualValidationRequired);
    EXPECT_EQ(h.detail, "Virtual MIDI port 'Corvane-Scripter-Internal' is ready. Scripter insertion is not verifiable "
                        "programmatically. Run `Corvane --approve-channel Scripter` after manual validation");
    // No latency is reported: the optional is empty, which differs from a latency of 0.
    EXPECT_FALSE(h.latencyMs);

    approved = true;
    h = channel.healthCheck();
    EXPECT_TRUE(h.ready());
    EXPECT_EQ(h.detail, "Virtual MIDI port 'Corvane-Scripter-Internal' is ready. Scripter insertion approved by operator");
}

TEST_F(ScripterFixture, StartLogsOrFails) {
    std::vector<std::string> lines;
    ScopedChannelLogSink sink([&](ChannelLogLevel, std::string_view, std::string_view m) { lines.emplace_back(m); });
    ASSERT_TRUE(channel.start());
    // A successful start writes a single line, which ends with the transport's current status.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Scripter channel started (CC 102-119 on CH 16) — Virtual MIDI port 'Corvane-Scripter-Internal' is ready");
    transport.ready = false;
    // Starting again asks the transport again, so an earlier success does not hide a port that can
    // no longer be made.
    auto failed = channel.start();
    // error() may be read only when the result holds no value, hence the hard stop here.
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().description, "Failed to create virtual MIDI port 'Corvane-Scripter-Internal': boom");
}
