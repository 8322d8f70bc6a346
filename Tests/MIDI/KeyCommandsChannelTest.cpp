// The MIDI key-command channel: presses and direct sends over the production transport and the
// in-process bus to the simulated Logic Pro (which applies what the operator has learnt and answers
// nothing), and its timing and failure paths over a recording transport on virtual time.

#include "Corvane/Channels/ChannelsLive.hpp"
#include "Corvane/Channels/ChannelsLog.hpp"
#include "Corvane/Channels/MIDI/MIDIKeyCommandsChannel.hpp"
#include "Corvane/Core/Host/PlatformMIDIPackets.hpp"
#include "Corvane/Core/Log.hpp"
#include "MIDI/MIDITestSupport.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane {
namespace {

using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// Writes are allowed, tracing is off, and both standard error and warnings are swallowed, so a
// test of the production transport depends on no outside switch and prints nothing.
MIDITransportRuntime quietRuntime() {
    MIDITransportRuntime runtime;
    runtime.writeMayProceed = [] { return true; };
    runtime.traceEnabled = [] { return false; };
    runtime.writeStandardError = [](std::string_view) {};
    runtime.warn = [](std::string_view, std::string_view) {};
    return runtime;
}

// The channel as the server builds it, over the bus whose far end is the simulated Logic Pro.
struct SimulatedPort : ::testing::Test {
    // Declared first, the sink is in place before the other members are built and is removed after
    // they are gone.
    ScopedChannelLogSink quiet{[](ChannelLogLevel, std::string_view, std::string_view) {}};
    std::shared_ptr<simlogic::SimulatedHost> host = std::make_shared<simlogic::SimulatedHost>(simlogic::demoScene());
    // The port manager and the packet sink below are given the same simulated MIDI system, so what
    // the channel sends arrives at the simulated Logic Pro.
    testing::PrivatePortManager ports{host->midi()};
    std::shared_ptr<MIDIPortManager> manager = ports.manager;
    std::shared_ptr<ProductionKeyCmdTransport> transport = std::make_shared<ProductionKeyCmdTransport>(
        manager, ProductionKeyCmdTransport::keyCommandPortName, makePlatformPacketSink(host->midi()), quietRuntime());
    // The channel reads this through a closure at the time it asks, so a test can change the
    // approval after the channel has been built.
    bool approved = true;
    miditest::VirtualClock time;
    std::unique_ptr<MIDIKeyCommandsChannel> channel;
    std::vector<Bytes> heardFromLogic; // anything Logic Pro sends back on its own source

    void SetUp() override {
        host->setTestRecording(true);
        // The manager has to run before a test starts the channel, since a stopped manager refuses
        // to create the port that the transport needs.
        ASSERT_TRUE(manager->start());
        MIDIKeyCommandsChannel::Runtime runtime;
        runtime.transport = ChannelsLive::scripterTransport(transport);
        runtime.isApproved = [this] { return approved; };
        runtime.clock = time.clock();
        channel = std::make_unique<MIDIKeyCommandsChannel>(std::move(runtime));
        listenToLogic();
    }
    void TearDown() override { manager->stop(); }

    // Connects a listener to the source on which Logic Pro would answer, so that its silence can
    // be checked. The assertions in here end this helper alone, not the test that is being set up.
    void listenToLogic() {
        auto& midi = *host->midi();
        auto client = midi.clientCreate("Listener", {});
        ASSERT_TRUE(client);
        auto in = midi.inputPortCreate(*client, "Feedback", platform::MIDIProtocol::midi1,
                                       [this](const platform::MIDIEventList& list, platform::MIDIEndpointRef) {
                                           for (const auto& p : list.packets)
                                               heardFromLogic.push_back(platform::midi1BytesFromUMPWords(p.words));
                                       });
        ASSERT_TRUE(in);
        // Just the source with Logic Pro's name is connected. The channel's own port is left out,
        // otherwise its presses would be taken for answers.
        for (std::size_t i = 0; i < midi.numberOfSources(); ++i)
            if (midi.stringProperty(midi.source(i), platform::midiproperty::name) == "Logic Pro Virtual Out")
                midi.portConnectSource(*in, midi.source(i));
    }
    // Gives the bytes that reached Logic Pro in order, and checks on the way that they came from
    // the key-command port.
    std::vector<Bytes> received() const {
        std::vector<Bytes> out;
        for (const auto& r : host->logic()->receivedMIDI()) {
            // This has to be an EXPECT: the ASSERT macros return without a value, which a function
            // that returns a vector cannot do.
            EXPECT_EQ(r.sourceName, "Corvane-KeyCmd-Internal");
            out.push_back(r.bytes);
        }
        return out;
    }
};

TEST_F(SimulatedPort, APressOfALearntCommandIsAppliedByLogicProAndAnsweredUnverified) {
    ASSERT_TRUE(channel->start());
    // Learning uses the wire channel 15, while the answer below names the same channel as 16,
    // counted from one.
    ASSERT_TRUE(host->logic()->learnKeyCommand(15, 72, "Cycle Mode"));
    ASSERT_TRUE(host->logic()->learnKeyCommand(15, 98, "Metronome Click"));
    ASSERT_TRUE(host->logic()->learnKeyCommand(15, 50, "Show/Hide Mixer"));
    // A command name that Logic Pro does not have cannot be learnt, so a misspelt name in this
    // test would not pass unnoticed.
    EXPECT_FALSE(host->logic()->learnKeyCommand(15, 51, "Explode"));

    // Key commands take no parameters, and an unexpected one does not change the outcome.
    auto result = channel->execute("transport.toggle_cycle", {{"ignored", "yes"}});
    ASSERT_TRUE(result.isSuccess()) << result.text;
    EXPECT_EQ(result.text,
              R"j({"cc":72,"channel":16,"method":"midi_key_command","operation":"transport.toggle_cycle",)j"
              R"j("raw":"Key command triggered: transport.toggle_cycle (CC 72 CH 16)",)j"
              R"j("reason":"readback_unavailable","state":"B","success":true,"verified":false})j");
    // One press is two messages, value 0x7F and then 0x00. The status 0xBF is 0xB0 with channel 15
    // in its low four bits.
    EXPECT_EQ(received(), (std::vector<Bytes>{{0xBF, 72, 0x7F}, {0xBF, 72, 0x00}}));
    EXPECT_TRUE(host->logic()->snapshot().transport.cycle) << "the release must not toggle it back";

    // The state is taken anew because the cycle press has already changed it. The checks below
    // compare against this point.
    const auto before = host->logic()->snapshot();
    ASSERT_TRUE(channel->execute("transport.toggle_metronome", {}).isSuccess());
    ASSERT_TRUE(channel->execute("view.toggle_mixer", {}).isSuccess());
    // Bound in the table but not learnt in Logic Pro: it hears the press and does nothing.
    ASSERT_TRUE(channel->execute("transport.toggle_count_in", {}).isSuccess());
    const auto after = host->logic()->snapshot();
    EXPECT_NE(after.transport.metronome, before.transport.metronome);
    EXPECT_NE(after.windows.mixer, before.windows.mixer);
    EXPECT_EQ(after.transport.countIn, before.transport.countIn);
    // Four presses of two messages each make 8, including the one that was not learnt: it is sent
    // and answered as a success all the same.
    EXPECT_EQ(received().size(), 8u);
    EXPECT_TRUE(heardFromLogic.empty()) << "Logic Pro answers key commands with nothing";
}

TEST_F(SimulatedPort, ADirectControlChangeTriggersWhatItWasLearntAs) {
    ASSERT_TRUE(channel->start());
    ASSERT_TRUE(host->logic()->learnKeyCommand(15, 100, "Toggle Record Enable"));
    // Reads a new snapshot at each call, so the same lambda serves before and after the sends.
    auto armed = [&] {
        std::vector<std::string> names;
        for (const auto& t : host->logic()->snapshot().tracks)
            if (t.arm) names.push_back(t.name);
        return names;
    };
    std::vector<std::string> selected;
    for (const auto& t : host->logic()->snapshot().tracks)
        if (t.selected) selected.push_back(t.name);
    // Both conditions are needed for the later comparison to mean anything. With no track
    // selected, or with tracks armed from the start, equal lists would not show that the control
    // change armed the selection.
    ASSERT_FALSE(selected.empty());
    ASSERT_TRUE(armed().empty());

    auto result = channel->execute("midi.send_cc.keycmd", {{"controller", "100"}, {"value", "127"}, {"channel", "15"}});
    ASSERT_TRUE(result.isSuccess()) << result.text;
    auto body = json::parse(result.text);
    EXPECT_EQ(body["via"], "midi-keycmd-direct-send");
    EXPECT_EQ(body["reason"], "send_only_no_readback");
    EXPECT_EQ(body["channel_wire"], 15);
    // The command acts on the selected tracks, so the armed ones must now be exactly those.
    EXPECT_EQ(armed(), selected);
    // Value 0 is a release, and the same controller on another channel was not learnt.
    channel->execute("midi.send_cc.keycmd", {{"controller", "100"}, {"value", "0"}, {"channel", "15"}});
    channel->execute("midi.send_cc.keycmd", {{"controller", "100"}, {"value", "127"}, {"channel", "0"}});
    EXPECT_EQ(armed(), selected);
    // All three messages did reach Logic Pro. The last two had no effect because of what they say,
    // not because the channel held them back.
    EXPECT_EQ(received(), (std::vector<Bytes>{{0xBF, 100, 127}, {0xBF, 100, 0}, {0xB0, 100, 127}}));
    EXPECT_TRUE(heardFromLogic.empty());
}

TEST_F(SimulatedPort, IdsOutsideTheTableAreRefusedWithNothingSent) {
    ASSERT_TRUE(channel->start());
    struct Case {
        std::string id;
        std::string text;
    };
    // The second id differs from a valid one in case alone. It is therefore not taken for a direct
    // send and gets the plain text for an unmapped command.
    const std::vector<Case> cases = {
        {"transport.play", "No MIDI Key Command mapping for: transport.play"},
        {"MIDI.send_cc.keycmd", "No MIDI Key Command mapping for: MIDI.send_cc.keycmd"},
    };
    for (const auto& c : cases) {
        auto result = channel->execute(c.id, {});
        EXPECT_FALSE(result.isSuccess()) << c.id;
        EXPECT_EQ(result.text, c.text);
    }
    // This id has the form of a direct send but names no known one, so it is refused with a JSON
    // body instead of the plain text above.
    auto unknown = channel->execute("midi.foo.keycmd", {});
    ASSERT_FALSE(unknown.isSuccess());
    auto body = json::parse(unknown.text);
    EXPECT_EQ(body["error"], "invalid_params");
    EXPECT_EQ(body["hint"], "Unknown midi.*.keycmd operation: midi.foo.keycmd");
    EXPECT_EQ(body["operation"], "midi.foo.keycmd");
    EXPECT_TRUE(received().empty());
}

TEST_F(SimulatedPort, HealthFollowsThePortAndTheOperatorApproval) {
    // Before start() no port has been prepared, and that is reported ahead of the approval, which
    // is already given here.
    auto health = channel->healthCheck();
    EXPECT_FALSE(health.available);
    EXPECT_EQ(health.verificationStatus, ChannelVerificationStatus::unavailable);
    EXPECT_EQ(health.detail, "Virtual MIDI port 'Corvane-KeyCmd-Internal' has not been prepared");

    ASSERT_TRUE(channel->start());
    // Without the approval the channel stays available. What changes is the verification status,
    // because the port works but the learnt commands are unconfirmed.
    approved = false;
    health = channel->healthCheck();
    EXPECT_TRUE(health.available);
    EXPECT_EQ(health.verificationStatus, ChannelVerificationStatus::manualValidationRequired);
    EXPECT_TRUE(health.detail.starts_with("Port: Corvane-KeyCmd-Internal \u2014 Virtual MIDI port "
                                          "'Corvane-KeyCmd-Internal' is ready. Manual MIDI Learn required"))
        << health.detail;
    approved = true;
    health = channel->healthCheck();
    EXPECT_EQ(health.verificationStatus, ChannelVerificationStatus::runtimeReady);
    EXPECT_EQ(health.detail,
              "Virtual MIDI port 'Corvane-KeyCmd-Internal' is ready. Logic Key Commands preset approved by operator");
    // The start message, checked at the end of the file, reports the same number, so a change to
    // the table has to be made in both places.
    EXPECT_EQ(MIDIKeyCommandsChannel::mappingTable().size(), 46u);
}

// ---- direct sends over a recording transport on virtual time ----------------------------------

struct Recorded {
    // Milliseconds since the fixture's origin, not an absolute time, so the expected values can be
    // written down directly.
    std::uint64_t atMs;
    Bytes bytes;
    bool operator==(const Recorded&) const = default;
};

// The transport is replaced by closures that record each successful send with its virtual time and
// can be told to fail at chosen sends. No port or bus takes part, which lets the tests fix the
// timing and the order of retries exactly.
struct DirectSends : ::testing::Test {
    miditest::VirtualClock time;
    std::vector<Recorded> sent;
    // Sends answer this failure from the given send on (1-based), or only for the listed ones.
    std::set<std::size_t> failingSends;
    // Counts failed sends as well, while 'sent' holds the successful ones. The difference between
    // them shows the retries.
    std::size_t attempts = 0;
    std::unique_ptr<MIDIKeyCommandsChannel> channel;
    // Tests that check times set this again before a run, because the clock keeps advancing from
    // one call to the next.
    std::uint64_t origin = time.read();

    void SetUp() override {
        MIDIKeyCommandsChannel::Runtime runtime;
        runtime.transport.start = [] { return std::expected<void, std::string>(); };
        runtime.transport.status = [] { return ScripterChannel::Transport::Status{true, "ready"}; };
        runtime.transport.send = [this](std::span<const std::uint8_t> bytes) -> std::expected<void, std::string> {
            // The count goes up before the lookup, which is why the first send is number 1 in
            // failingSends.
            ++attempts;
            if (failingSends.contains(attempts)) return std::unexpected(std::string("port gone"));
            // The span merely borrows the caller's bytes, so they are copied to outlive the call.
            sent.push_back({(time.read() - origin) / nanosPerMilli, Bytes(bytes.begin(), bytes.end())});
            return {};
        };
        runtime.isApproved = [] { return true; };
        runtime.clock = time.clock();
        channel = std::make_unique<MIDIKeyCommandsChannel>(std::move(runtime));
    }
    // Runs an operation and returns its JSON body. It also checks that the result's own verdict
    // agrees with the body, where a missing 'success' counts as failure. An answer that is not
    // JSON makes the parse throw, so this is not for operations that answer in plain text.
    json run(const std::string& op, const ChannelParams& params) {
        auto result = channel->execute(op, params);
        auto body = json::parse(result.text);
        EXPECT_EQ(result.isSuccess(), body.value("success", false)) << result.text;
        return body;
    }
};

TEST_F(DirectSends, SingleMessagesEncodeTheWireChannel) {
    struct Case {
        std::string op;
        ChannelParams params;
        Bytes bytes;
    };
    // The signed forms "+7" and "-0" are accepted as 7 and 0. Pitch bend is sent low seven bits
    // first: 8192 is 64 * 128 + 0, hence the bytes 0x00 and 0x40. Aftertouch takes 'pressure' when
    // 'value' is absent.
    const std::vector<Case> cases = {
        {"midi.send_cc.keycmd", {{"controller", "7"}, {"value", "100"}, {"channel", "0"}}, {0xB0, 0x07, 0x64}},
        {"midi.send_cc.keycmd", {{"controller", "+7"}, {"value", "-0"}, {"channel", "15"}}, {0xBF, 0x07, 0x00}},
        {"midi.send_program_change.keycmd", {{"program", "5"}, {"channel", "9"}}, {0xC9, 0x05}},
        {"midi.send_pitch_bend.keycmd", {{"value", "8192"}, {"channel", "0"}}, {0xE0, 0x00, 0x40}},
        {"midi.send_pitch_bend.keycmd", {{"value", "16383"}, {"channel", "0"}}, {0xE0, 0x7F, 0x7F}},
        {"midi.send_aftertouch.keycmd", {{"pressure", "50"}, {"channel", "0"}}, {0xD0, 0x32}},
    };
    for (const auto& c : cases) {
        sent.clear();
        auto body = run(c.op, c.params);
        EXPECT_EQ(body["state"], "B") << c.op;
        EXPECT_EQ(body["operation"], c.op);
        ASSERT_EQ(sent.size(), 1u) << c.op;
        EXPECT_EQ(sent[0].bytes, c.bytes) << c.op;
    }
}

TEST_F(DirectSends, BadParametersAreRefusedWithTheirHintAndSendNothing) {
    const std::string cc = "send_cc.keycmd requires controller (0-127), value (0-127), channel (0-15 wire byte)";
    const std::string note = "send_note.keycmd requires note (0-127), velocity (0-127), channel (0-15 wire byte)";
    const std::string chordNotes = "send_chord.keycmd 'notes' must be 1..24 ints in 0..127 (CSV)";
    const std::string bend = "send_pitch_bend.keycmd requires value (0..16383, center=8192) and channel (0-15 wire byte)";
    const std::string touch = "send_aftertouch.keycmd requires value (0-127) and channel (0-15 wire byte)";
    std::string twentyFive;
    // The notes run from 40 to 64, all of them valid, so their number is the one thing wrong with
    // the list.
    for (int i = 0; i < 25; ++i) twentyFive += (i ? "," : "") + std::to_string(40 + i);
    struct Case {
        std::string op;
        ChannelParams params;
        std::string hint;
    };
    // Here the channel must be given, with no default. A leading space spoils a number, and an
    // unreadable 'value' is refused even when a good 'pressure' stands beside it. An offset of
    // 30001 ms is one past the cap. A sequence of bare separators has its own hint, different from
    // that for missing notes.
    const std::vector<Case> cases = {
        {"midi.send_cc.keycmd", {{"controller", "128"}, {"value", "1"}, {"channel", "0"}}, cc},
        {"midi.send_cc.keycmd", {{"controller", "7"}, {"value", "1"}, {"channel", "16"}}, cc},
        {"midi.send_cc.keycmd", {{"controller", "7"}, {"value", "1"}}, cc},
        {"midi.send_note.keycmd", {{"note", "1.5"}, {"velocity", "1"}, {"channel", "0"}}, note},
        {"midi.send_note.keycmd", {{"note", " 60"}, {"velocity", "1"}, {"channel", "0"}}, note},
        {"midi.send_note.keycmd", {{"note", "200"}, {"velocity", "1"}, {"channel", "0"}}, note},
        {"midi.send_chord.keycmd", {{"notes", twentyFive}, {"velocity", "1"}, {"channel", "0"}}, chordNotes},
        {"midi.send_chord.keycmd", {{"notes", ""}, {"velocity", "1"}, {"channel", "0"}}, chordNotes},
        {"midi.send_chord.keycmd", {{"notes", "128"}, {"velocity", "1"}, {"channel", "0"}}, chordNotes},
        {"midi.send_chord.keycmd", {{"notes", "60"}, {"channel", "0"}},
         "send_chord.keycmd requires velocity (0-127) and channel (0-15 wire byte)"},
        {"midi.send_program_change.keycmd", {{"program", "128"}, {"channel", "0"}},
         "send_program_change.keycmd requires program (0-127) and channel (0-15 wire byte)"},
        {"midi.send_pitch_bend.keycmd", {{"value", "16384"}, {"channel", "0"}}, bend},
        {"midi.send_pitch_bend.keycmd", {{"value", "-1"}, {"channel", "0"}}, bend},
        {"midi.send_aftertouch.keycmd", {{"value", "x"}, {"pressure", "50"}, {"channel", "0"}}, touch},
        {"midi.play_sequence.keycmd", {}, "play_sequence.keycmd 'notes' must be 'pitch,offsetMs,durMs[,vel[,ch]];...'"},
        {"midi.play_sequence.keycmd", {{"notes", ";;"}}, "play_sequence.keycmd 'notes' parsed empty"},
        {"midi.play_sequence.keycmd", {{"notes", "60,30001,10"}},
         "play_sequence.keycmd: offset 30001ms exceeds realtime play_sequence 30s per-event cap; use record_sequence "
         "for longer SMF import"},
        {"midi.play_sequence.keycmd", {{"notes", "128,0,10"}},
         "play_sequence.keycmd: invalid pitch (must be 0..127) in segment '128,0,10'"},
    };
    for (const auto& c : cases) {
        auto body = run(c.op, c.params);
        EXPECT_EQ(body["error"], "invalid_params") << c.op;
        EXPECT_EQ(body["hint"], c.hint) << c.op;
        EXPECT_EQ(body["operation"], c.op);
    }
    std::string many;
    // The semicolon after the last entry adds no further note, so the count in the hint is 257,
    // one above the limit.
    for (int i = 0; i < 257; ++i) many += "60,0,10;";
    EXPECT_EQ(run("midi.play_sequence.keycmd", {{"notes", many}})["hint"],
              "play_sequence.keycmd 'notes' count must be \u2264 256 (got 257)");
    EXPECT_TRUE(sent.empty());
}

TEST_F(DirectSends, NotesAreHeldForTheirDurationOnTheClock) {
    struct Case {
        const char* duration; // nullptr: absent
        std::uint64_t held;
    };
    // A missing, negative or unreadable duration falls back to 250 ms, and 40000 is cut to 30000.
    // Zero is a valid duration and is kept: the note-off then goes out at the same instant as the
    // note-on.
    for (const auto& c : std::vector<Case>{{nullptr, 250}, {"40000", 30000}, {"-5", 250}, {"abc", 250}, {"0", 0}}) {
        sent.clear();
        // Earlier rows have moved the clock on by their hold times, so the origin is reset to make
        // this row's note-on fall at 0.
        origin = time.read();
        ChannelParams params{{"note", "60"}, {"velocity", "100"}, {"channel", "0"}};
        if (c.duration) params["duration_ms"] = c.duration;
        auto body = run("midi.send_note.keycmd", params);
        EXPECT_EQ(body["duration_ms"], c.held) << (c.duration ? c.duration : "absent");
        EXPECT_EQ(sent, (std::vector<Recorded>{{0, {0x90, 0x3C, 0x64}}, {c.held, {0x80, 0x3C, 0x00}}}));
    }

    sent.clear();
    origin = time.read();
    // In a chord the space before 64 is tolerated and the unreadable "x" is skipped, which leaves
    // three notes. With no duration given they are held for 500 ms, twice the default of a single
    // note.
    auto chord = run("midi.send_chord.keycmd", {{"notes", "60, 64,x,67"}, {"velocity", "90"}, {"channel", "2"}});
    EXPECT_EQ(chord["note_count"], 3);
    EXPECT_EQ(chord["duration_ms"], 500);
    EXPECT_EQ(sent, (std::vector<Recorded>{{0, {0x92, 0x3C, 0x5A}},
                                           {0, {0x92, 0x40, 0x5A}},
                                           {0, {0x92, 0x43, 0x5A}},
                                           {500, {0x82, 0x3C, 0x00}},
                                           {500, {0x82, 0x40, 0x00}},
                                           {500, {0x82, 0x43, 0x00}}}));

    sent.clear();
    origin = time.read();
    // The later note is written first, yet the messages go out by time. Note 60 sounds from 0 to
    // 100 and note 64 from 50 to 50 + 100 = 150, so the two overlap. The velocity and channel left
    // out become 100 and 0.
    auto sequence = run("midi.play_sequence.keycmd", {{"notes", "64,50,100;60,0,100"}});
    EXPECT_EQ(sequence["note_count"], 2);
    EXPECT_EQ(sent, (std::vector<Recorded>{{0, {0x90, 60, 100}},
                                           {50, {0x90, 64, 100}},
                                           {100, {0x80, 60, 0}},
                                           {150, {0x80, 64, 0}}}));
}

TEST_F(DirectSends, FailedSendsAreReportedAndSoundedNotesStillReleased) {
    // Send number 1 fails, so nothing has sounded and the hint is the general one, without the
    // note-off fields seen below.
    failingSends = {1};
    auto refused = run("midi.send_cc.keycmd", {{"controller", "7"}, {"value", "1"}, {"channel", "0"}});
    EXPECT_EQ(refused["error"], "ax_write_failed");
    EXPECT_EQ(refused["hint"], "KeyCmd transport send failed: port gone");

    // A single note whose note-off fails: one more attempt, then the failure that says the note sounded.
    attempts = 0;
    sent.clear();
    failingSends = {2};
    auto note = run("midi.send_note.keycmd", {{"note", "60"}, {"velocity", "100"}, {"channel", "0"}});
    EXPECT_EQ(note["error"], "ax_write_failed");
    EXPECT_EQ(note["hint"], "KeyCmd transport note-off send failed after note-on: port gone");
    EXPECT_EQ(note["note_off_failed"], true);
    EXPECT_EQ(note["note_on_sent"], true);
    // The note-on is send 1, the failed note-off send 2 and the repeated note-off send 3. The
    // repeat gets through, as the last recorded message shows, but the answer still reports the
    // failure.
    EXPECT_EQ(attempts, 3u);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].bytes, (Bytes{0x80, 0x3C, 0x00}));

    // A chord whose first note-off fails: a second full pass, with the counts.
    attempts = 0;
    sent.clear();
    failingSends = {3};
    auto chord = run("midi.send_chord.keycmd", {{"notes", "60,64"}, {"velocity", "90"}, {"channel", "0"}});
    EXPECT_EQ(chord["hint"], "KeyCmd transport note-off send failed after chord note-ons: port gone");
    // One note-off failed out of the two due, since the count is about the first pass.
    EXPECT_EQ(chord["failed_note_off_count"], 1);
    EXPECT_EQ(chord["note_on_count"], 2);
    // Two note-ons, two note-offs of which the first fails, and two more in the second pass make
    // 6. The second pass repeats the note-off that had already gone through.
    EXPECT_EQ(attempts, 6u);

    // A chord whose second note-on fails releases the first note before answering.
    attempts = 0;
    sent.clear();
    failingSends = {2};
    auto half = run("midi.send_chord.keycmd", {{"notes", "60,64"}, {"velocity", "90"}, {"channel", "0"}});
    EXPECT_EQ(half["hint"], "KeyCmd transport send failed: port gone");
    // Only note 60 had sounded, so its release must be the last message sent. Left out, the note
    // would hang.
    EXPECT_EQ(sent.back().bytes, (Bytes{0x80, 0x3C, 0x00}));
}

} // namespace
} // namespace corvane

namespace corvane {
namespace {

TEST_F(DirectSends, AFailedPressIsReportedWithoutARelease) {
    failingSends = {1};
    auto result = channel->execute("project.save", {});
    EXPECT_FALSE(result.isSuccess());
    EXPECT_EQ(result.text, "Failed to send key command for project.save: port gone");
    // A press whose first message fails leaves nothing to release, so there must be no second
    // attempt.
    EXPECT_EQ(attempts, 1u);
    EXPECT_TRUE(sent.empty());

    std::vector<std::string> lines;
    // The sink collects the log lines in a local vector, and it is taken off again before the
    // lines are examined.
    Log::setSinkForTesting([&](std::string_view line) { lines.emplace_back(line); });
    ASSERT_TRUE(channel->start());
    Log::setSinkForTesting(nullptr);
    // Starting the channel must log exactly one line, the one that names the size of the mapping
    // table.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("MIDIKeyCommands channel started (46 commands mapped) \u2014 ready"), std::string::npos)
        << lines[0];
}

} // namespace
} // namespace corvane
