// The `logic_midi` tool against scripted channels: what each command routes after its checks, the
// refusals that route nothing, command traces, the locate to a bar proved by reading the transport
// back, the managed import path, and the track export and note-read adapters.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Library/ManagedMIDIFiles.hpp"
#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Core/Tracing/OperationTraceStore.hpp"
#include "Corvane/Tools/MIDI/MIDIDispatcher.hpp"
#include "FakeChannel.hpp"

using namespace corvane;
using nlohmann::json;

namespace {

// The Accessibility side: a playhead it reads and moves, and whatever else it is asked, recorded.
class ScriptedInterface : public Channel {
public:
    // Bar where the pretend playhead stands. It is the only part of the reported position that
    // changes.
    int bar = 1;
    // Operations other than transport.get_state, in the order they came, so the size tells a test
    // whether anything was sent.
    std::vector<std::pair<std::string, ChannelParams>> writes;

    ChannelID id() const override { return ChannelID::accessibility; }
    std::expected<void, ChannelStartError> start() override { return {}; }
    void stop() override {}
    ChannelHealth healthCheck() override { return {true, std::nullopt, "ok", ChannelVerificationStatus::runtimeReady}; }
    ChannelResult execute(const std::string& op, const ChannelParams& params) override {
        if (op == "transport.get_state") {
            // Beat, subdivision and tick stay at 1, so bar 9 reads as 9.1.1.1.
            const std::string position = std::to_string(bar) + ".1.1.1";
            return ChannelResult::success(json{{"isPlaying", false},
                                               {"isRecording", false},
                                               {"tempo", 120.0},
                                               {"position", position},
                                               {"positionReadback",
                                                {{"value", position},
                                                 {"observedComponents", {"bar", "beat", "subdivision", "tick"}}}}}
                                              .dump());
        }
        // State reads have returned by now, so reading the transport before and after a locate
        // adds nothing to this list.
        writes.emplace_back(op, params);
        if (op == "transport.goto_position") bar = std::stoi(params.at("position"));
        // The answer is state B even for a goto that moved the playhead, so a state A seen by a
        // test cannot have come from this channel.
        return ChannelResult::success(R"({"success":true,"verified":false,"state":"B","reason":"readback_unavailable"})");
    }
};

// Both MIDI fakes give this answer until a test sets another one. The routing test compares whole
// replies with it.
const std::string sentB = R"({"success":true,"verified":false,"state":"B","reason":"send_only_no_readback"})";

// Each test gets a new router and new channels. The fixture holds shared pointers to the same
// objects that it registers, so a test can change an answer or look at the calls after the router
// has used them.
struct MIDIDispatcherTest : ::testing::Test {
    ChannelRouter router;
    std::shared_ptr<fakes::FakeChannel> coreMIDI =
        std::make_shared<fakes::FakeChannel>(ChannelID::coreMIDI, ChannelResult::success(sentB));
    std::shared_ptr<fakes::FakeChannel> keyCommands =
        std::make_shared<fakes::FakeChannel>(ChannelID::midiKeyCommands, ChannelResult::success(sentB));
    std::shared_ptr<ScriptedInterface> interface = std::make_shared<ScriptedInterface>();

    void SetUp() override {
        router.registerChannel(coreMIDI);
        router.registerChannel(keyCommands);
        router.registerChannel(interface);
    }
    // Joins the calls channel by channel, not in the order they happened. That is enough to prove
    // that nothing was sent, but not to check a sequence that crosses channels.
    std::vector<std::pair<std::string, ChannelParams>> routed() const {
        auto calls = coreMIDI->calls();
        for (auto& c : keyCommands->calls()) calls.push_back(c);
        for (auto& c : interface->writes) calls.push_back(c);
        return calls;
    }
    // Uses the tool's normal entry point, so a test passes through the parameter checks, the
    // tracing and the routing together.
    ToolResult call(const std::string& command, const json& params) { return MIDIDispatcher::handle(command, params, router); }
};

// Each row pairs raw parameters with the operation and the string parameters that must reach a
// channel. Values arrive as text whatever their JSON type was, and missing ones get defaults, such
// as velocity 100 and duration_ms 500. Channels count from 1 for the caller and from 0 on the way
// out, so channel 10 is sent as "9" and channel 16 as "15".
TEST_F(MIDIDispatcherTest, CommandsRouteTheirNormalisedParameters) {
    struct Case {
        std::string command;
        json params;
        std::string operation;
        // Compared as a whole map, so a key too many or too few fails the row just as a wrong
        // value does.
        ChannelParams sent;
    };
    // Whole floats count as integers, so 60.0 becomes "60", and "+0250" becomes "250". The port
    // keycmd picks the operation ending in .keycmd and is not passed on as a parameter. Chord
    // notes are joined again without spaces, while a play_sequence string goes through untouched.
    // When bytes is the number 5, the sysex payload is taken from data instead.
    const std::vector<Case> cases = {
        {"send_note", {{"note", 60}}, "midi.send_note",
         {{"note", "60"}, {"velocity", "100"}, {"duration_ms", "500"}, {"channel", "0"}}},
        {"send_note", {{"note", 60.0}, {"velocity", " 90 "}, {"channel", 10}, {"port", "keycmd"}},
         "midi.send_note.keycmd", {{"note", "60"}, {"velocity", "90"}, {"duration_ms", "500"}, {"channel", "9"}}},
        {"send_note", {{"note", 60}, {"channel", "9"}, {"port", "midi"}, {"duration_ms", 30000}}, "midi.send_note",
         {{"note", "60"}, {"velocity", "100"}, {"duration_ms", "30000"}, {"channel", "8"}}},
        {"send_chord", {{"notes", "60, 64 ,67"}}, "midi.send_chord",
         {{"notes", "60,64,67"}, {"velocity", "100"}, {"duration_ms", "500"}, {"channel", "0"}}},
        {"send_chord", {{"notes", json::array({60, "64", 67.0})}}, "midi.send_chord",
         {{"notes", "60,64,67"}, {"velocity", "100"}, {"duration_ms", "500"}, {"channel", "0"}}},
        {"play_sequence", {{"notes", "60,0,100; 64,50,100"}, {"port", "keycmd"}}, "midi.play_sequence.keycmd",
         {{"notes", "60,0,100; 64,50,100"}}},
        {"send_cc", {{"controller", 7}, {"value", 100}}, "midi.send_cc",
         {{"controller", "7"}, {"value", "100"}, {"channel", "0"}}},
        {"send_program_change", {{"program", 5}, {"channel", 16}}, "midi.send_program_change",
         {{"program", "5"}, {"channel", "15"}}},
        {"send_pitch_bend", {{"value", 16383}}, "midi.send_pitch_bend", {{"value", "16383"}, {"channel", "0"}}},
        {"send_aftertouch", {{"value", 0}}, "midi.send_aftertouch", {{"value", "0"}, {"channel", "0"}}},
        {"send_sysex", {{"bytes", "0xF0,0x7E,0x7F,0x06,0x01,0xF7"}}, "midi.send_sysex", {{"data", "F0 7E 7F 06 01 F7"}}},
        {"send_sysex", {{"bytes", 5}, {"data", "f0 41 10 f7"}}, "midi.send_sysex", {{"data", "F0 41 10 F7"}}},
        {"send_sysex", {{"bytes", json::array({240, 65, 247})}}, "midi.send_sysex", {{"data", "F0 41 F7"}}},
        {"create_virtual_port", json::object(), "midi.create_virtual_port", {{"name", "Virtual Port"}}},
        {"create_virtual_port", {{"name", 7}}, "midi.create_virtual_port", {{"name", "7"}}},
        {"list_ports", json::object(), "midi.list_ports", {}},
        {"mmc_play", json::object(), "mmc.play", {}},
        {"mmc_stop", json::object(), "mmc.stop", {}},
        {"mmc_record", json::object(), "mmc.record_strobe", {}},
        {"mmc_locate", {{"time", "01:02:03:04"}}, "mmc.locate", {{"time", "01:02:03:04"}}},
        {"mmc_locate", {{"time", "00:00:00:99"}}, "mmc.locate", {{"time", "00:00:00:99"}}},
        {"step_input", {{"note", 60}, {"duration", " 1/4 "}}, "midi.step_input", {{"note", "60"}, {"duration", "1/4"}}},
        {"step_input", {{"note", 60}, {"duration", 250.0}}, "midi.step_input", {{"note", "60"}, {"duration", "250"}}},
        {"step_input", {{"note", 60}, {"duration", "+0250"}}, "midi.step_input", {{"note", "60"}, {"duration", "250"}}},
    };
    for (const auto& c : cases) {
        // The fakes keep their calls from row to row, so a row is judged by how much the two lists
        // grow.
        const auto midiBefore = coreMIDI->calls().size(), keysBefore = keyCommands->calls().size();
        auto result = call(c.command, c.params);
        EXPECT_FALSE(result.isError) << c.command << ": " << result.text;
        auto body = json::parse(result.text);
        // The trace id is added to the channel's answer and is not part of sentB. Erasing a key
        // that is absent does nothing, so untraced commands can take the same path.
        body.erase("trace_id");
        EXPECT_EQ(body, json::parse(sentB)) << c.command;
        auto midi = coreMIDI->calls(), keys = keyCommands->calls();
        // This has to stop the test on a mismatch, because back() below is undefined on an empty
        // vector.
        ASSERT_EQ(midi.size() + keys.size(), midiBefore + keysBefore + 1) << c.command << " " << c.params.dump();
        // Exactly one call was added, so if the key command list did not grow, the new call is the
        // last one in the CoreMIDI list. The reference points into the local copies, which live
        // until the end of the row.
        const auto& last = keys.size() > keysBefore ? keys.back() : midi.back();
        EXPECT_EQ(last.first, c.operation) << c.params.dump();
        EXPECT_EQ(last.second, c.sent) << c.params.dump();
    }
    // A channel failure comes back unchanged with the error flag.
    coreMIDI->setAnswer(ChannelResult::error("Unknown CoreMIDI operation: x"));
    auto failed = call("mmc_play", json::object());
    EXPECT_TRUE(failed.isError);
    // The channel's message is plain text and not JSON, so the reply carries it inside an
    // envelope, under last_error.
    EXPECT_EQ(json::parse(failed.text)["last_error"], "Unknown CoreMIDI operation: x");
}

// Each row must end in a state C envelope with invalid_params, and after all of them no channel
// may have seen a call. Most rows also fix the exact hint, since that text tells the caller what
// to correct.
TEST_F(MIDIDispatcherTest, RefusalsRouteNothing) {
    // One character more than 5 × 1024. A run of F is no valid payload either, so the size hint
    // expected for it shows that length is checked before the text is decoded.
    std::string sysexText(5121, 'F');
    json tooMany = json::array();
    // 1025 entries, one over the limit of 1024. They lack the F0 and F7 frame as well, yet the
    // size is what gets reported.
    for (int i = 0; i < 1025; ++i) tooMany.push_back(1);
    json twentyFive = json::array();
    // One note more than the 24 that a chord may hold.
    for (int i = 0; i < 25; ++i) twentyFive.push_back(60);
    // The same hint answers an empty list, too many notes, an empty item between commas and a
    // trailing comma. Empty items are refused, not skipped.
    const std::string chordRange = "send_chord 'notes' must contain 1..24 MIDI notes, each integer 0..127";
    // Shared by times that fail in different ways: hour 24, minute 60, a missing or extra field,
    // an empty field, a leading space. Frame 99 is routed in the test above and 100 is refused
    // here, so the frame field is not held to a frame rate.
    const std::string locateTime = "mmc_locate 'time' must be HH:MM:SS:FF";
    struct Case {
        std::string command;
        // Usually an object, but one send_sysex row passes a bare array as the whole parameter
        // value.
        json params;
        std::string hint; // empty: any refusal text
    };
    // Rows with two faults fix the order of the checks. Note 128 with port 1 reports the note, and
    // port "MIDI" with channel 0 reports the port, so send_note looks at note, then port, then
    // channel. A bar of "0" is refused even with a valid time beside it, so mmc_locate does not
    // fall back to the time. Padding is accepted around a velocity but not in a channel, where "
    // 9" is refused.
    const std::vector<Case> cases = {
        {"send_note", json::object(), "send_note requires explicit 'note'"},
        {"send_note", {{"note", 60.5}}, "send_note 'note' must be an integer in 0..127"},
        {"send_note", {{"note", true}}, "send_note 'note' must be an integer in 0..127"},
        {"send_note", {{"note", nullptr}}, "send_note 'note' must be an integer in 0..127"},
        {"send_note", {{"note", "0x3C"}}, "send_note 'note' must be an integer in 0..127"},
        {"send_note", {{"note", -1}}, "send_note 'note' must be an integer in 0..127"},
        {"send_note", {{"note", 128}, {"port", 1}}, "send_note 'note' must be an integer in 0..127"},
        {"send_note", {{"note", 60}, {"velocity", ""}}, "send_note 'velocity' must be an integer in 0..127"},
        {"send_note", {{"note", 60}, {"duration_ms", 0}}, "send_note 'duration_ms' must be an integer in 1..30000"},
        {"send_note", {{"note", 60}, {"duration_ms", 30001}}, "send_note 'duration_ms' must be an integer in 1..30000"},
        {"send_note", {{"note", 60}, {"port", "MIDI"}, {"channel", 0}}, "port must be one of: midi, keycmd"},
        {"send_note", {{"note", 60}, {"port", 1}}, "port must be a string and one of: midi, keycmd"},
        {"send_note", {{"note", 60}, {"channel", " 9"}}, "channel must be integer 1..16 (1-based)"},
        {"send_note", {{"note", 60}, {"channel", 0}}, "channel must be integer 1..16 (1-based)"},
        {"send_chord", {{"notes", "60,,64"}}, chordRange},
        {"send_chord", {{"notes", "60,64,"}}, chordRange},
        {"send_chord", {{"notes", json::array()}}, chordRange},
        {"send_chord", {{"notes", twentyFive}}, chordRange},
        {"send_pitch_bend", {{"value", 16384}}, "send_pitch_bend 'value' must be an integer in 0..16383 (center=8192)"},
        {"play_sequence", json::object(), "play_sequence requires 'notes' as a non-empty string"},
        {"play_sequence", {{"notes", "60,0,100"}, {"channel", 1}},
         "play_sequence does not support top-level 'channel'; use the optional per-event channel field in notes"},
        {"play_sequence", {{"notes", ";;"}}, "play_sequence 'notes' count must be 1..256"},
        {"play_sequence", {{"notes", "60,0,500,128"}},
         "play_sequence: malformed segment '60,0,500,128' (expected 'pitch,offsetMs,durMs[,vel[,ch]]')"},
        {"play_sequence", {{"notes", "60,0,10;62,30001,10"}},
         "play_sequence: offset 30001ms exceeds realtime play_sequence 30s per-event cap; use record_sequence for "
         "longer SMF import"},
        {"send_sysex", json::array({240, 247}), ""},
        {"send_sysex", {{"bytes", json::array({240, 247})}},
         "send_sysex requires bytes/data starting with F0, ending with F7, and at least one data byte"},
        {"send_sysex", {{"bytes", json::array({240, 65, 240, 247})}},
         "send_sysex bytes must not contain internal F0/F7 delimiters"},
        {"send_sysex", {{"bytes", json::array({240, 128, 247})}},
         "send_sysex bytes must use a 7-bit body; only the first F0 and final F7 may be status bytes"},
        {"send_sysex", {{"bytes", json::array({240, 256, 247})}}, "send_sysex 'bytes' array must contain only integers 0..255"},
        {"send_sysex", {{"bytes", tooMany}}, "send_sysex payload exceeds 1024-byte limit"},
        {"send_sysex", {{"data", sysexText}}, "send_sysex payload exceeds 1024-byte limit"},
        {"send_sysex", {{"data", ""}}, ""},
        {"send_sysex", {{"data", "F0 G1 F7"}}, ""},
        {"send_sysex", {{"data", "F0 4141 F7"}}, ""},
        {"send_sysex", {{"data", "F0 41 F7"}, {"port", nullptr}}, "port parameter not supported for send_sysex"},
        {"list_ports", {{"port", "midi"}}, "port parameter not supported for list_ports"},
        {"mmc_locate", {{"port", "midi"}}, "port parameter not supported for mmc_locate"},
        {"mmc_locate", json::object(), "mmc_locate requires explicit 'bar' or 'time'"},
        {"mmc_locate", {{"bar", "0"}, {"time", "01:02:03:04"}}, "mmc_locate 'bar' must be in 1..9999 (got 0)"},
        {"mmc_locate", {{"bar", 9.5}}, "mmc_locate 'bar' must be an integer in 1..9999"},
        {"mmc_locate", {{"time", "24:00:00:00"}}, locateTime},
        {"mmc_locate", {{"time", "00:60:00:00"}}, locateTime},
        {"mmc_locate", {{"time", "00:00:00:100"}}, locateTime},
        {"mmc_locate", {{"time", "00:00:00"}}, locateTime},
        {"mmc_locate", {{"time", "00:00:00:00:00"}}, locateTime},
        {"mmc_locate", {{"time", " 00:00:00:00"}}, locateTime},
        {"mmc_locate", {{"time", "00::00:00"}}, locateTime},
        {"step_input", {{"note", 60}, {"duration_ms", 250}}, "step_input requires explicit 'note' and 'duration'"},
        {"step_input", {{"note", 60}, {"duration", "1/64"}},
         "step_input 'duration' must be one of 1/1, 1/16, 1/2, 1/32, 1/4, 1/8 or integer milliseconds 1..30000"},
        {"step_input", {{"note", 60}, {"duration", 0}},
         "step_input 'duration' must be one of 1/1, 1/16, 1/2, 1/32, 1/4, 1/8 or integer milliseconds 1..30000"},
        {"import_file", json::object(), "import_file requires explicit 'path'"},
        {"import_file", {{"path", 3}}, "import_file 'path' must be a non-empty string"},
        {"import_file", {{"path", "  \n"}}, "import_file 'path' must be a non-empty string"},
        {"import_file", {{"path", "/tmp/a\nb.mid"}}, "import_file 'path' must not contain control characters"},
        {"import_file", {{"path", "/tmp/a\tb.mid"}}, "import_file 'path' must be a server-managed Corvane temp .mid"},
    };
    for (const auto& c : cases) {
        auto result = call(c.command, c.params);
        EXPECT_TRUE(result.isError) << c.command << " " << c.params.dump();
        auto body = json::parse(result.text);
        EXPECT_EQ(body["error"], "invalid_params") << c.command << " " << c.params.dump();
        EXPECT_EQ(body["state"], "C");
        if (!c.hint.empty()) {
            EXPECT_EQ(body["hint"], c.hint) << c.command << " " << c.params.dump();
        }
    }
    // One check after the loop covers all rows, because the fixture is new for this test and no
    // row may add a call.
    EXPECT_TRUE(routed().empty());
}

// A trace stands for a command that went out to a channel. The three calls that must leave none
// come first, so the single trace found later can only belong to the valid send_cc.
TEST_F(MIDIDispatcherTest, RoutedCommandsAreTracedAndListingUnknownAndRefusalsAreNot) {
    auto store = std::make_shared<OperationTraceStore>();
    // The binding needs a name to last until the end of the test; an unnamed temporary would be
    // destroyed at the end of this statement.
    OperationTraceStore::Binding binding(store);
    call("list_ports", json::object());
    // A MIDI controller number has seven bits, so 200 is out of range and the command is refused
    // before a trace starts.
    call("send_cc", {{"controller", 200}, {"value", 1}});
    auto unknown = call("send_notes", json::object());
    EXPECT_TRUE(store->recentTraces(10).empty());
    EXPECT_TRUE(unknown.isError);
    auto body = json::parse(unknown.text);
    // An unknown command has its own error code, so a caller can tell a wrong name from wrong
    // parameters.
    EXPECT_EQ(body["error"], "unhandled_registered_command");
    EXPECT_TRUE(body["hint"].get<std::string>().starts_with("Unknown MIDI command: send_notes. Available: send_note, "));
    EXPECT_EQ(body["tool"], "logic_midi");

    auto sent = call("send_cc", {{"controller", 7}, {"value", 1}});
    auto traces = store->recentTraces(10);
    // Must stop the test here if it fails, since traces[0] is read next.
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0].operationID, "midi.send_cc");
    EXPECT_TRUE(traces[0].completedAt.has_value());
    // The id in the reply is the one in the store, so a caller can find the trace that belongs to
    // a reply.
    EXPECT_EQ(json::parse(sent.text)["trace_id"], traces[0].traceID.rawValue);
}

TEST_F(MIDIDispatcherTest, LocateToABarIsProvedByReadingThePlayheadBack) {
    // With both keys present the bar wins: the time goes nowhere, and the move runs through the
    // Accessibility channel instead of mmc.locate.
    auto moved = call("mmc_locate", {{"bar", 9}, {"time", "01:02:03:04"}});
    EXPECT_FALSE(moved.isError) << moved.text;
    auto body = json::parse(moved.text);
    // The channel itself answered B, so the A rests on the position read back after the move.
    EXPECT_EQ(body["state"], "A");
    EXPECT_EQ(body["observed"], "9.1.1.1");
    EXPECT_EQ(body["observed_before"], "1.1.1.1");
    ASSERT_EQ(interface->writes.size(), 1u);
    EXPECT_EQ(interface->writes[0], (std::pair<std::string, ChannelParams>{"transport.goto_position", {{"position", "9.1.1.1"}}}));

    // Relies on the first call having left the playhead at bar 9. The bar is given as text this
    // time and is accepted like the number.
    auto there = call("mmc_locate", {{"bar", "9"}});
    body = json::parse(there.text);
    EXPECT_EQ(body["state"], "A");
    EXPECT_EQ(body["unchanged"], true);
    EXPECT_EQ(body["write_attempted"], false);
    EXPECT_EQ(interface->writes.size(), 1u) << "nothing is sent when the playhead already stands there";
}

// The path must be in the registry of managed files. foreign.mid has the same folder, extension
// and content and is still refused, so none of those is enough.
TEST_F(MIDIDispatcherTest, ImportTakesOnlyAServerManagedFileByItsCanonicalPath) {
    namespace fs = std::filesystem;
    // The process id in the name keeps test runs that happen at the same time out of each other's
    // folders.
    fs::path dir = fs::temp_directory_path() / ("corvane-import-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto managed = dir / "take.mid", foreign = dir / "foreign.mid";
    // The unnamed stream closes at the end of the statement, so the file is on disk before the
    // import is called. Only the MThd tag is written, because the test depends on the path and not
    // on a readable MIDI file.
    std::ofstream(managed) << "MThd";
    std::ofstream(foreign) << "MThd";
    // The registry is shared by the whole process, so the entry has to be taken out again at the
    // end, or later tests would still find it.
    SMFWriter::ManagedMIDIFileRegistry::shared().add(managed.string());

    // The spaces and the newline around the path are trimmed, and the "." segment disappears when
    // the path is resolved.
    auto result = call("import_file", {{"path", "  " + (dir / "." / "take.mid").string() + "\n"}});
    EXPECT_FALSE(result.isError) << result.text;
    ASSERT_EQ(interface->writes.size(), 1u);
    EXPECT_EQ(interface->writes[0].first, "midi.import_file");
    // Compared with the canonical path because temporary folders may be reached through a symbolic
    // link, as /var is on macOS; the path as built above could then differ from the one sent.
    EXPECT_EQ(interface->writes[0].second.at("path"), fs::canonical(managed).string());

    auto refused = call("import_file", {{"path", foreign.string()}});
    EXPECT_EQ(json::parse(refused.text)["hint"], "import_file 'path' must be a server-managed Corvane temp .mid");
    // The path is registered this time, so the port key is the only reason left for a refusal.
    EXPECT_EQ(json::parse(call("import_file", {{"path", managed.string()}, {"port", "midi"}}).text)["hint"],
              "port parameter not supported for import_file");
    // Still the one import from the start of the test: neither refusal reached the channel.
    EXPECT_EQ(interface->writes.size(), 1u);
    SMFWriter::ManagedMIDIFileRegistry::shared().remove(managed.string());
    fs::remove_all(dir);
}

// ---- the track export and note-read adapters ------------------------------------------------------

const std::string project = "prj_123e4567-e89b-12d3-a456-426614174000";
// Upper-case hex digits here and lower-case ones in project, so the valid calls below cover both
// spellings.
const std::string track = "trk_123E4567-E89B-12D3-A456-426614174000";

// Checking comes before the provider and before tracing, so a bad request must leave the call
// counter at 0 and the trace store empty.
TEST(MIDITrackExportTest, ParametersAreCheckedBeforeAnythingRuns) {
    // Begins with a space because each row puts the command name in front of it.
    const std::string refs = " requires explicit project_ref and track target_ref UUID references; selection, indices, "
                             "port and unknown parameters are not supported";
    const std::string path = "export_track_midi requires an absolute new .mid path";
    const json good = {{"project_ref", project}, {"target_ref", track}};
    // Lays the given keys over a copy of a valid request. A key that is already there is replaced,
    // so a row differs from a good call only in what it names.
    auto with = [&](json extra) {
        json p = good;
        for (auto& [k, v] : extra.items()) p[k] = v;
        return p;
    };
    struct Case {
        std::string command;
        json params;
        std::string hint;
    };
    // A reference is a four-character prefix and a 36-character UUID, so cutting the project to 39
    // drops its last digit. The next rows try a trk_ prefix on a project, a number, and a final g,
    // which is no hex digit. A path is an unknown key for read_track_notes but required for
    // export_track_midi. The path with a NUL inside needs its length of 12 spelled out, since a
    // plain literal would end at the NUL.
    const std::vector<Case> cases = {
        {"read_track_notes", json::object(), "read_track_notes" + refs},
        {"read_track_notes", with({{"path", "/tmp/a.mid"}}), "read_track_notes" + refs},
        {"export_track_midi", with({{"path", "/tmp/a.mid"}, {"port", "midi"}}), "export_track_midi" + refs},
        {"read_track_notes", with({{"project_ref", project.substr(0, 39)}}), "read_track_notes" + refs},
        {"read_track_notes", with({{"project_ref", "trk_" + project.substr(4)}}), "read_track_notes" + refs},
        {"read_track_notes", with({{"project_ref", 7}}), "read_track_notes" + refs},
        {"read_track_notes", with({{"target_ref", "trk_123e4567-e89b-12d3-a456-42661417400g"}}), "read_track_notes" + refs},
        {"export_track_midi", good, path},
        {"export_track_midi", with({{"path", "tmp/a.mid"}}), path},
        {"export_track_midi", with({{"path", "/tmp/a.midi"}}), path},
        {"export_track_midi", with({{"path", "/tmp/a"}}), path},
        {"export_track_midi", with({{"path", std::string("/tmp/a\0b.mid", 12)}}), path},
        {"read_track_notes", with({{"allow_temporary_track_rename", "true"}}), "allow_temporary_track_rename must be a boolean"},
    };
    int calls = 0;
    // Answers with success, so a request that slipped past the checks would show up as a reply
    // without an error and also raise the counter.
    NativeMIDIExportProvider provider = [&](const MIDITrackExportRequest&)
        -> std::expected<MIDITrackFileExport::Result, MIDITrackFileExport::ProviderError> {
        ++calls;
        return MIDITrackFileExport::Result{};
    };
    auto store = std::make_shared<OperationTraceStore>();
    OperationTraceStore::Binding binding(store);
    for (const auto& c : cases) {
        auto result = MIDIDispatcher::handleTrackMIDIExport(c.command, c.params, provider);
        EXPECT_TRUE(result.isError) << c.params.dump();
        auto body = json::parse(result.text);
        EXPECT_EQ(body["error"], "invalid_params");
        EXPECT_EQ(body["hint"], c.hint) << c.params.dump();
    }
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(store->recentTraces(10).empty());
}

// handle is called here without a provider. The first request is also malformed and gets
// invalid_params, which shows that the parameters are judged before the missing provider is.
TEST(MIDITrackExportTest, WithoutAProviderNothingIsExportedAndTheAnswerSaysSo) {
    ChannelRouter router;
    auto result = MIDIDispatcher::handle("export_track_midi",
                                         {{"project_ref", project}, {"target_ref", track}, {"path", "/tmp/OUT.MID"}, {"port", "x"}},
                                         router);
    // A port key is the adapter's to refuse, not the switch's.
    EXPECT_EQ(json::parse(result.text)["error"], "invalid_params");
    // Now the parameters are valid, so the missing provider is the only thing left to report.
    result = MIDIDispatcher::handle("read_track_notes", {{"project_ref", project}, {"target_ref", track}}, router);
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(result.structuredContent, nullptr);
    // The two literals join into one string. Comparing the whole text also fixes the sorted key
    // order.
    EXPECT_EQ(result.text, R"({"error":"native_export_unavailable","hint":"This command requires the registered )"
                           R"(request-owned native export provider.","operation":"midi.read_track_notes","state":"C",)"
                           R"("success":false,"verified":false})");
}

// The provider returns a small known document, and the reply must turn it into named JSON fields.
// The request that the provider received is kept too, to show that the parameters arrive
// unchanged.
TEST(MIDITrackExportTest, AnExportReportsTheFileFacts) {
    // Stays empty until the provider runs, so it also tells whether the provider was called at
    // all.
    std::optional<MIDITrackExportRequest> asked;
    NativeMIDIExportProvider provider = [&](const MIDITrackExportRequest& request)
        -> std::expected<MIDITrackFileExport::Result, MIDITrackFileExport::ProviderError> {
        asked = request;
        MIDITrackFileExport::Result result;
        result.document.format = 1;
        result.document.trackCount = 2;
        result.document.ticksPerQuarter = 960;
        // The values are pitch, velocity, start tick, end tick and channel, as the check of the
        // second note below shows.
        result.document.notes = {{60, 100, 0, 480, 0}, {64, 90, 480, 1440, 1}};
        // 500000 microseconds for a quarter note is 120 beats a minute: 60,000,000 / 500,000.
        result.document.tempoChanges = {{0, 500000}};
        // Tick 0, then 3/4. The denominator is the plain number 4, not the power of two that a
        // MIDI file stores.
        result.document.timeSignatures = {{0, {3, 4}}};
        // The name before, the temporary name and the outcome. The outcome is what ui_effects
        // repeats below.
        result.temporaryRename = MIDITrackFileExport::TemporaryRenameReport{"Bass", "Bass [corvane]", "restored"};
        return result;
    };
    auto store = std::make_shared<OperationTraceStore>();
    OperationTraceStore::Binding binding(store);
    auto result = MIDIDispatcher::handleTrackMIDIExport(
        "export_track_midi",
        {{"project_ref", project}, {"target_ref", track}, {"path", "/tmp/out.MID"}, {"allow_temporary_track_rename", true}},
        provider);
    ASSERT_FALSE(result.isError) << result.text;
    // Must stop the test on failure, because asked is dereferenced next.
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->projectRef, project);
    EXPECT_EQ(asked->targetRef, track);
    // The extension matches in any mix of case, and the path is passed on as written, not changed
    // to lower case.
    EXPECT_EQ(asked->path, "/tmp/out.MID");
    EXPECT_TRUE(asked->allowTemporaryTrackRename);
    auto body = json::parse(result.text);
    EXPECT_EQ(body["state"], "A");
    EXPECT_EQ(body["verified"], true);
    EXPECT_EQ(body["operation"], "midi.export_track_midi");
    EXPECT_EQ(body["path"], "/tmp/out.MID");
    EXPECT_EQ(body["ppq"], 960);
    EXPECT_EQ(body["smf_track_count"], 2);
    EXPECT_EQ(body["empty"], false);
    // The length is worked out from the ticks: 1440 - 480 = 960, one quarter note at 960 ticks per
    // quarter.
    EXPECT_EQ(body["notes"][1], (json{{"pitch", 64}, {"velocity", 90}, {"channel", 1}, {"start_tick", 480},
                                      {"end_tick", 1440}, {"duration_ticks", 960}}));
    EXPECT_EQ(body["tempo_changes"], json::parse(R"([{"microseconds_per_quarter":500000,"tick":0}])"));
    EXPECT_EQ(body["time_signatures"], json::parse(R"([{"denominator":4,"numerator":3,"tick":0}])"));
    EXPECT_EQ(body["temporary_track_rename"]["temporary_name"], "Bass [corvane]");
    EXPECT_EQ(body["ui_effects"]["temporary_track_name"], "restored");
    EXPECT_EQ(body["ui_effects"]["export_panel"], "closed");
    auto traces = store->recentTraces(5);
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0].operationID, "midi.export_track_midi");
    EXPECT_EQ(body["trace_id"], traces[0].traceID.rawValue);

    // An empty track, read without a file.
    provider = [](const MIDITrackExportRequest&)
        -> std::expected<MIDITrackFileExport::Result, MIDITrackFileExport::ProviderError> {
        // A default result has no notes and no rename report, and the request has no path. The
        // last two must then be missing from the reply, while notes is still there as an empty
        // array.
        return MIDITrackFileExport::Result{};
    };
    body = json::parse(
        MIDIDispatcher::handleTrackMIDIExport("read_track_notes", {{"project_ref", project}, {"target_ref", track}}, provider)
            .text);
    EXPECT_EQ(body["empty"], true);
    EXPECT_EQ(body["notes"], json::array());
    EXPECT_FALSE(body.contains("path"));
    EXPECT_FALSE(body.contains("temporary_track_rename"));
}

// Runs each kind of provider error through the adapter and checks the code, the reported state of
// the track name and the details that the caller gets. The failures with more fields are built
// first, so that the table stays readable.
TEST(MIDITrackExportTest, ProviderFailuresAreClassified) {
    using namespace MIDITrackFileExport;
    using F = Failure::Case;
    auto ambiguous = Failure::of(F::ambiguousTarget);
    // The indices must reach the caller, together with the offer of a temporary rename, as that is
    // what helps to tell the tracks apart.
    ambiguous.collidingTrackIndices = {2, 5};
    auto preparation = Failure::of(F::temporaryRenamePreparationUnconfirmed);
    preparation.nameBeforeRename = "Bass";
    preparation.temporaryName = "Bass [tmp]";
    // The rename was not confirmed, but the old name was put back, so ui_effects must say restored
    // although the command failed.
    preparation.cleanupStatus = TemporaryRenameCleanupStatus::restored;
    preparation.detail = "header did not read back";
    auto restoration = Failure::of(F::temporaryRenameRestorationUnconfirmed);
    restoration.nameBeforeRename = "Bass";
    restoration.temporaryName = "Bass [tmp]";
    // Neither the original nor the temporary name, so the reply can have it only from the residual
    // name that was observed.
    restoration.residualName = "Bass [tm";
    restoration.detail = "rename not confirmed";
    restoration.primaryFailure = "panel closed";
    struct Case {
        ProviderError error;
        std::string code;
        // Compared whole, so an unexpected key fails the row.
        json uiEffects;
        // Only the keys listed here are compared; the reply may hold others.
        json extra;
    };
    // Expected for errors that say nothing about the track name: the reply then does not claim
    // that anything was put back.
    const json unconfirmed = {{"restoration", "unconfirmed"}};
    // Both ways of cancelling, the export's own case and a cancelled task, give the code
    // cancelled. In the last two rows a failure is wrapped after a rename that was undone: the
    // code comes from the inner error and the rename facts from the wrapper. With an ambiguous
    // target inside, ui_effects still reads not_changed while cleanup_status is restored.
    const std::vector<Case> cases = {
        {Error{ambiguous}, "ambiguous_target", {{"temporary_track_name", "not_changed"}},
         {{"colliding_track_indices", {2, 5}}, {"temporary_rename_available", true}}},
        {Error{preparation}, "temporary_rename_preparation_unconfirmed", {{"temporary_track_name", "restored"}},
         {{"temporary_original_name", "Bass"}, {"cleanup_status", "restored"}, {"cleanup_detail", "header did not read back"}}},
        {Error{restoration}, "temporary_rename_restoration_unconfirmed", {{"temporary_track_name", "unconfirmed"}},
         {{"observed_residual_name", "Bass [tm"}, {"primary_failure", "panel closed"}, {"cleanup_status", "unconfirmed"}}},
        {Error{Failure::of(F::destinationExists)}, "destination_exists", unconfirmed, json::object()},
        {Error{Failure::of(F::staleTarget)}, "stale_target", unconfirmed, json::object()},
        {Error{Failure::of(F::exportCancelled)}, "cancelled", unconfirmed, json::object()},
        {Error{TaskCancelled{}}, "cancelled", unconfirmed, json::object()},
        {Error{SMFReader::ReaderError::of(SMFReader::ReaderError::Case::truncatedEvent)}, "unreadable_midi_artifact",
         unconfirmed, {{"detail", "truncatedEvent"}}},
        {Error{SMFReader::TrackExtractionError{SMFReader::TrackExtractionError::Case::instrumentNotFound}},
         "track_midi_not_exported", unconfirmed, json::object()},
        {Error{SMFReader::TrackExtractionError{SMFReader::TrackExtractionError::Case::unsupportedFileLayout}},
         "unsupported_midi_export_layout", unconfirmed, json::object()},
        {Error{MIDITrackExportPanel::Failure{"save panel never appeared"}}, "native_export_unverified", unconfirmed,
         {{"detail", "save panel never appeared"}}},
        {Error{OtherFailure{"disk full"}}, "midi_export_failed", unconfirmed, {{"detail", "disk full"}}},
        {RestoredTemporaryRenameFailure{"Bass", "Bass [tmp]", "Bass", Error{Failure::of(F::unboundProject)}},
         "unbound_project", {{"temporary_track_name", "restored"}},
         {{"temporary_original_name", "Bass"}, {"observed_residual_name", "Bass"}, {"cleanup_status", "restored"}}},
        {RestoredTemporaryRenameFailure{"Bass", "Bass [tmp]", "Bass", Error{ambiguous}}, "ambiguous_target",
         {{"temporary_track_name", "not_changed"}}, {{"cleanup_status", "restored"}, {"colliding_track_indices", {2, 5}}}},
    };
    for (const auto& c : cases) {
        // Captures the row by reference, which is fine because the provider is used and destroyed
        // within the same turn of the loop.
        NativeMIDIExportProvider provider = [&](const MIDITrackExportRequest&)
            -> std::expected<Result, ProviderError> { return std::unexpected(c.error); };
        auto result =
            MIDIDispatcher::handleTrackMIDIExport("read_track_notes", {{"project_ref", project}, {"target_ref", track}}, provider);
        EXPECT_TRUE(result.isError);
        EXPECT_EQ(result.structuredContent, nullptr);
        auto body = json::parse(result.text);
        EXPECT_EQ(body["error"], c.code);
        EXPECT_EQ(body["state"], "C");
        EXPECT_EQ(body["operation"], "midi.read_track_notes");
        // The fixed opening tells the caller that no result came out of the call, whatever the
        // error was.
        EXPECT_TRUE(body["hint"].get<std::string>().starts_with("No completed export or note observation is reported."));
        // Holds for rows whose error brings no detail of its own as well, so a caller can rely on
        // a text being there.
        EXPECT_TRUE(body["detail"].is_string() && !body["detail"].get<std::string>().empty());
        EXPECT_EQ(body["ui_effects"], c.uiEffects) << c.code;
        // A key missing from the reply reads as null here, so the comparison fails and names the
        // key instead of throwing.
        for (const auto& [key, value] : c.extra.items()) EXPECT_EQ(body[key], value) << c.code << " " << key;
    }
}

} // namespace
