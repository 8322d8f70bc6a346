// The CoreMIDI channel over the engine and the in-process bus on virtual time: what each operation
// emits and answers, its refusals that emit nothing, MIDI Machine Control, and the port operations.

#include "Corvane/Channels/MIDI/CoreMIDIChannel.hpp"
#include "MIDI/MIDITestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane {
namespace {

using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// The fixture builds the channel over a real engine and a real port manager, which share one
// in-process bus and its virtual clock. Nothing is started here: a test calls channel->start()
// before it expects a message to go out, and ports->start() as well when it creates ports. Tests
// pass an operation and string parameters to execute(), then compare the answer's text and the
// bytes that emitted() reads back from the bus.
struct CoreMIDIChannelTest : ::testing::Test {
    // The world must stay declared above the engine and the port manager, because their
    // initialisers call it and members are initialised in order of declaration.
    miditest::BusWorld world;
    miditest::VirtualClock time;
    std::shared_ptr<MIDIEngine> engine = std::make_shared<MIDIEngine>(world.engineRuntime());
    std::shared_ptr<MIDIPortManager> ports = std::make_shared<MIDIPortManager>(world.portRuntime());
    std::unique_ptr<CoreMIDIChannel> channel;

    void SetUp() override {
        CoreMIDIChannel::Runtime runtime;
        runtime.engine = engine;
        runtime.portManager = ports;
        // The closure holds its own copy of the bus handle, so listing the endpoints does not
        // reach back into the fixture.
        runtime.listEndpoints = [bus = world.bus] { return CoreMIDIChannel::listPlatformEndpoints(*bus); };
        // This is the clock the tests read, so the time a held note takes shows up as a difference
        // between two readings.
        runtime.clock = time.clock();
        channel = std::make_unique<CoreMIDIChannel>(std::move(runtime));
    }
    // The bytes the channel's own source emitted (the port manager's ports are other sources).
    std::vector<Bytes> emitted() { return world.sent(); }
};

TEST_F(CoreMIDIChannelTest, AStoppedEngineRefusesEveryOperationAsPortUnavailable) {
    // A send, a listing and a port creation are tried with the same parameters. All three get the
    // same JSON refusal, so the state of the engine decides before the operation does.
    for (const std::string op : {"midi.send_cc", "midi.list_ports", "midi.create_virtual_port"}) {
        auto result = channel->execute(op, {{"controller", "7"}, {"value", "100"}});
        ASSERT_FALSE(result.isSuccess());
        auto body = json::parse(result.text);
        EXPECT_EQ(body["error"], "port_unavailable");
        EXPECT_EQ(body["hint"], "CoreMIDI engine not active (virtual source not published)");
        EXPECT_EQ(body["channel"], "CoreMIDI");
    }
    EXPECT_EQ(channel->healthCheck().detail, "CoreMIDI client not initialized");
    ASSERT_TRUE(channel->start());
    EXPECT_TRUE(channel->healthCheck().ready());
}

TEST_F(CoreMIDIChannelTest, MessagesAndTheirAnswers) {
    ASSERT_TRUE(channel->start());
    struct Case {
        // The operation and its parameters go in; the exact messages and the answer's legacy text
        // must come out.
        std::string op;
        ChannelParams params;
        std::vector<Bytes> bytes;
        std::string legacy;
    };
    const Bytes mmcPlay = {0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7};
    // The rows also fix how input is read. A missing channel means 0, "+7" is 7, and channel 15
    // turns status 0xB0 into 0xBF. Pitch bend 16383 is 127 * 128 + 127, hence two bytes of 0x7F.
    // For SysEx, 'bytes' wins over 'data', and commas, tabs, newlines and a 0x prefix are
    // accepted. In the locate time the empty field of "1::2:3:4" is skipped, which leaves the four
    // fields 1, 2, 3 and 4.
    const std::vector<Case> cases = {
        {"midi.send_cc", {{"controller", "7"}, {"value", "100"}}, {{0xB0, 0x07, 0x64}}, "CC 7=100 on ch 0"},
        {"midi.send_cc", {{"controller", "+7"}, {"value", "1"}, {"channel", "15"}}, {{0xBF, 0x07, 0x01}}, "CC 7=1 on ch 15"},
        {"midi.send_pitch_bend", {{"value", "16383"}}, {{0xE0, 0x7F, 0x7F}}, "Pitch bend 16383 on ch 0"},
        {"midi.send_aftertouch", {{"value", "64"}}, {{0xD0, 0x40}}, "Aftertouch 64 on ch 0"},
        {"midi.send_program_change", {{"program", "5"}, {"channel", "9"}}, {{0xC9, 0x05}}, "Program change 5 on ch 9"},
        {"midi.send_sysex", {{"bytes", "0xF0,0x43,0x10,0xF7"}, {"data", "F0 01 F7"}}, {{0xF0, 0x43, 0x10, 0xF7}},
         "SysEx sent (4 bytes)"},
        {"midi.send_sysex", {{"data", "f0\t43\n10 f7"}}, {{0xF0, 0x43, 0x10, 0xF7}}, "SysEx sent (4 bytes)"},
        {"mmc.locate", {{"time", "1::2:3:4"}}, {{0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 1, 2, 3, 4, 0x00, 0xF7}},
         "MMC locate sent to 1::2:3:4"},
        {"transport.play", {}, {mmcPlay}, "MMC play sent"},
        {"mmc.record_strobe", {}, {{0xF0, 0x7F, 0x7F, 0x06, 0x06, 0xF7}}, "MMC record strobe"},
    };
    for (const auto& c : cases) {
        // The bus keeps what earlier rows sent, so the count taken before the call marks where
        // this row's messages begin.
        const auto before = emitted().size();
        auto result = channel->execute(c.op, c.params);
        ASSERT_TRUE(result.isSuccess()) << c.op << ": " << result.text;
        auto body = json::parse(result.text);
        EXPECT_EQ(body["state"], "B");
        EXPECT_EQ(body["reason"], "send_only_no_readback");
        EXPECT_EQ(body["legacy_message"], c.legacy);
        auto sent = emitted();
        // Comparing the whole tail also catches a surplus message, not just a wrong one.
        EXPECT_EQ(std::vector<Bytes>(sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end()), c.bytes) << c.op;
    }
    // The answer gives the pressure as a JSON number, although it was passed as text under
    // 'value'.
    EXPECT_EQ(json::parse(channel->execute("midi.send_aftertouch", {{"value", "64"}}).text)["pressure"], 64);
}

TEST_F(CoreMIDIChannelTest, RefusalsAreTextsAndEmitNothing) {
    ASSERT_TRUE(channel->start());
    const std::string start = "SysEx must start with F0 and end with F7 and have at least one data byte (parsed ";
    const std::string locate = "MMC locate requires time in HH:MM:SS:FF";
    std::string tokens;
    // With 1025 tokens the payload is one byte over the limit. It does not start with F0 either,
    // so the expected text shows that the size is judged before the framing.
    for (int i = 0; i < 1025; ++i) tokens += "01 ";
    struct Case {
        std::string op;
        ChannelParams params;
        std::string text;
    };
    // Several rows fix which check answers. An absent channel is allowed, but an empty one is
    // refused. The 5121 spaces hold no token at all, so there the length of the text is what
    // exceeds the limit (5 * 1024 is 5120). A bad 'duration' is not rescued by a valid
    // 'duration_ms', and operation names are case-sensitive.
    const std::vector<Case> cases = {
        {"midi.send_cc", {{"controller", "128"}, {"value", "1"}},
         "send_cc requires 'controller' and 'value' \u2014 'controller' must be in 0-127"},
        {"midi.send_cc", {{"controller", "7.0"}, {"value", "1"}},
         "send_cc requires 'controller' and 'value' \u2014 'controller' must be in 0-127"},
        {"midi.send_cc", {{"controller", "7"}}, "send_cc requires 'controller' and 'value' \u2014 'value' must be in 0-127"},
        {"midi.send_cc", {{"controller", "7"}, {"value", "1"}, {"channel", "16"}}, "send_cc 'channel' must be a wire byte in 0-15"},
        {"midi.send_cc", {{"controller", "7"}, {"value", "1"}, {"channel", ""}}, "send_cc 'channel' must be a wire byte in 0-15"},
        {"midi.send_pitch_bend", {{"value", "16384"}}, "pitch_bend requires 'value' (0-16383, center=8192)"},
        {"midi.send_sysex", {}, "send_sysex requires 'bytes' (hex string, e.g. 'F0 7F 7F 06 02 F7')"},
        {"midi.send_sysex", {{"bytes", "F0 F7"}}, start + "2 bytes from 'F0 F7')"},
        {"midi.send_sysex", {{"bytes", "F0 43 G1 F7"}}, "SysEx contains invalid hex token 'G1'"},
        {"midi.send_sysex", {{"bytes", "F0 143 F7"}}, "SysEx contains invalid hex token '143'"},
        {"midi.send_sysex", {{"bytes", "F0 43 F0 10 F7"}}, "SysEx contains illegal internal 0xF0/0xF7 byte"},
        {"midi.send_sysex", {{"bytes", "F0 43 90 F7"}},
         "SysEx body bytes must be 0x00-0x7F; only first F0 and final F7 may be status bytes"},
        {"midi.send_sysex", {{"bytes", tokens}}, "SysEx payload exceeds 1024-byte limit"},
        {"midi.send_sysex", {{"bytes", std::string(5121, ' ')}}, "SysEx payload exceeds 1024-byte limit"},
        {"mmc.locate", {{"time", "01:02:03"}}, locate},
        {"mmc.locate", {{"time", "01:02:03:04:05"}}, locate},
        {"mmc.locate", {{"time", "01:02:03:256"}}, locate},
        // Every field must be a SysEx data byte and a real time: no hour 24, no minute or second 60,
        // no frame that would need the top bit.
        {"mmc.locate", {{"time", "24:00:00:00"}}, locate},
        {"mmc.locate", {{"time", "00:60:00:00"}}, locate},
        {"mmc.locate", {{"time", "00:00:60:00"}}, locate},
        {"mmc.locate", {{"time", "00:00:00:128"}}, locate},
        {"midi.send_chord", {{"notes", "60,,64"}}, "send_chord 'notes' must contain 1..24 MIDI notes, each integer 0..127"},
        {"midi.play_sequence", {}, "play_sequence 'notes' must be 'note,offset,dur[,vel[,ch]];...'"},
        {"midi.step_input", {{"note", "60"}, {"duration", "1/3"}, {"duration_ms", "100"}},
         "step_input requires explicit 'duration' or 'duration_ms' in 1-30000 or 1/1..1/32"},
        {"midi.step_input", {{"note", "60"}, {"duration", "30001"}},
         "step_input requires explicit 'duration' or 'duration_ms' in 1-30000 or 1/1..1/32"},
        {"transport.goto_position", {{"position", "9.1.1.1"}},
         "CoreMIDI cannot position the playhead directly; use MCU or CGEvent fallback"},
        {"midi.SEND_CC", {}, "Unknown CoreMIDI operation: midi.SEND_CC"},
    };
    for (const auto& c : cases) {
        auto result = channel->execute(c.op, c.params);
        EXPECT_FALSE(result.isSuccess()) << c.op;
        // These refusals are plain sentences, not JSON, and are compared whole because the wording
        // is what the caller sees.
        EXPECT_EQ(result.text, c.text) << c.op;
    }
    // One check after the loop covers all the rows, since the bus would still hold a message sent
    // by an earlier one.
    EXPECT_TRUE(emitted().empty());
}

TEST_F(CoreMIDIChannelTest, NotesAreReleasedOnTheClock) {
    ASSERT_TRUE(channel->start());
    const auto origin = time.read();
    std::vector<std::uint64_t> at;
    // The note is held before execute() returns: the 63 ms named in the answer have passed on the
    // virtual clock by the next line.
    auto body = json::parse(channel->execute("midi.step_input", {{"note", "60"}, {"duration", "1/16"}}).text);
    EXPECT_EQ(body["legacy_message"], "Step input: note 60, duration 63ms");
    EXPECT_EQ((time.read() - origin) / nanosPerMilli, 63u);
    body = json::parse(channel->execute("midi.send_chord", {{"notes", "60, 64,67"}}).text);
    // Three notes make six messages, because the note-offs are counted too.
    EXPECT_EQ(body["message_count"], 6);
    // The chord gives no duration and is held for 500 ms, so the clock stands at 63 + 500 = 563.
    EXPECT_EQ((time.read() - origin) / nanosPerMilli, 563u);
    // The chord's note-ons all go out before its first note-off, and the releases keep the order
    // of the notes. The velocity was not given and comes out as 0x50, which is 80.
    EXPECT_EQ(emitted(), (std::vector<Bytes>{{0x90, 0x3C, 0x50},
                                             {0x80, 0x3C, 0x00},
                                             {0x90, 0x3C, 0x50},
                                             {0x90, 0x40, 0x50},
                                             {0x90, 0x43, 0x50},
                                             {0x80, 0x3C, 0x00},
                                             {0x80, 0x40, 0x00},
                                             {0x80, 0x43, 0x00}}));
}

TEST_F(CoreMIDIChannelTest, PortsAreCreatedByTheManagerAndListed) {
    // The port manager is started apart from the channel, because a manager that is not running
    // refuses to create ports.
    ASSERT_TRUE(ports->start());
    ASSERT_TRUE(channel->start());
    auto body = json::parse(channel->execute("midi.create_virtual_port", {}).text);
    EXPECT_EQ(body["port_name"], "Corvane-Virtual");
    // The newline is dropped from the name, so the port becomes "KeysOut". Asking for "KeysOut"
    // next therefore meets an existing port and succeeds without making a second one.
    body = json::parse(channel->execute("midi.create_virtual_port", {{"name", "Keys\nOut"}}).text);
    EXPECT_EQ(body["legacy_message"], "Virtual port 'KeysOut' ready");
    auto again = channel->execute("midi.create_virtual_port", {{"name", "KeysOut"}});
    EXPECT_TRUE(again.isSuccess()) << again.text;
    // A name of 80 characters is cut to 63, and the answer reports the name as cut.
    body = json::parse(channel->execute("midi.create_virtual_port", {{"name", std::string(80, 'p')}}).text);
    EXPECT_EQ(body["port_name"], std::string(63, 'p'));

    auto listing = channel->execute("midi.list_ports", {});
    ASSERT_TRUE(listing.isSuccess());
    // From here on this local hides the fixture's port manager of the same name.
    auto ports = json::parse(listing.text);
    EXPECT_EQ(ports["destinations"], json::array());
    std::vector<std::string> sources = ports["sources"];
    // The count must be exactly 1: the two requests that led to this name share one source.
    EXPECT_EQ(std::count(sources.begin(), sources.end(), "KeysOut"), 1);
    EXPECT_EQ(std::count(sources.begin(), sources.end(), "Corvane-MIDI-Internal"), 1);
    EXPECT_TRUE(listing.text.find('\n') != std::string::npos) << "the listing is written pretty-printed";
}

} // namespace
} // namespace corvane
