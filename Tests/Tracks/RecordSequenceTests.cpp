// record_sequence over a scripted interface: the request's refusals, the file it stages and removes,
// the playhead and display-mode steps, the import's verdicts and the region read-back.

#include "Corvane/Accessibility/Library/ManagedMIDIFiles.hpp"
#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Core/Host/SMFWriter.hpp"
#include "Corvane/Tools/Tracks/RecordSequence.hpp"
#include "CommandLine/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <stdexcept>

namespace corvane::testing {
namespace {

using nlohmann::json;
using namespace TrackDispatcher;

// The accessibility side of Logic Pro as record_sequence meets it: a transport position with some
// of its components shown, a playhead move, and an import whose answer and effect are scripted.
class ScriptedLogic : public Channel {
  public:
    ChannelID id() const override { return ChannelID::accessibility; }
    std::expected<void, ChannelStartError> start() override { return {}; }
    void stop() override {}
    ChannelHealth healthCheck() override { return {true, std::nullopt, "ready", ChannelVerificationStatus::runtimeReady}; }
    // Each call is logged before it is answered, so `routed` and `calls` also see operations that
    // end in the `not_implemented` error at the bottom. Tests rely on an empty log to prove that a
    // request was refused before it reached the channel.
    ChannelResult execute(const std::string& operation, const ChannelParams& params) override {
        calls.push_back({operation, params});
        if (operation == "transport.get_state") {
            json components = json::array();
            const char* names[] = {"bar", "beat", "subdivision", "tick"};
            // `beats` overrides `componentsShown`: once the rig's display switch succeeds, all
            // four names appear whatever the test set. When `beats` goes back to false the shorter
            // list returns, just as a restored display mode would show it.
            int shown = beats ? 4 : componentsShown;
            for (int i = 0; i < shown; ++i) components.push_back(names[i]);
            json state = {{"isPlaying", false}, {"isRecording", false}, {"position", position}};
            // With zero components the `positionReadback` key is left out altogether instead of
            // carrying an empty list, while the plain `position` stays in the state.
            if (shown > 0) state["positionReadback"] = {{"value", position}, {"observedComponents", components}};
            return ChannelResult::success(state.dump());
        }
        if (operation == "transport.goto_position") {
            // The answer below claims a verified move even when `playheadMoves` is false and
            // `position` has not changed. A caller that believed the answer without reading the
            // state again would go on to import at the wrong bar.
            if (playheadMoves) position = "1.1.1.1";
            return ChannelResult::success(R"({"success":true,"verified":true,"state":"A"})");
        }
        if (operation == "midi.import_file") {
            // The file has to be inspected here, during the call, because `recordSequence` removes
            // it before returning. Whatever a test wants to know about its content or its
            // registration must be captured in these members now.
            importedPath = params.at("path");
            std::ifstream in(importedPath, std::ios::binary);
            char magic[4] = {};
            in.read(magic, 4);
            // `magic` is zero-filled, so a file that is missing or shorter than four bytes
            // compares unequal instead of leaving stale data. The explicit length is needed
            // because the array has no terminating null.
            importedFileWasSMF = std::string(magic, 4) == "MThd";
            importedWhileManaged = SMFWriter::ManagedMIDIFileRegistry::shared().contains(importedPath);
            // The header count changes even when `importAnswer` is an error, so a test can pair a
            // failed import with a track that did appear. A negative `headersAdded` makes a track
            // vanish.
            headers += headersAdded;
            return importAnswer;
        }
        return ChannelResult::error(R"({"success":false,"error":"not_implemented"})");
    }

    std::vector<std::pair<std::string, ChannelParams>> calls;
    std::string position = "3.2.1.1";
    int componentsShown = 4;
    bool beats = false;
    bool playheadMoves = true;
    ChannelResult importAnswer = ChannelResult::success(R"({"success":true,"verified":true,"state":"A"})");
    // Four headers before the import plus one added make five, so the new track has index 4. That
    // is why the regions in the end-to-end tests are placed on track 4.
    std::int64_t headers = 4;
    std::int64_t headersAdded = 1;
    std::string importedPath;
    bool importedFileWasSMF = false;
    bool importedWhileManaged = false;

    bool routed(const std::string& operation) const {
        for (const auto& call : calls)
            if (call.first == operation) return true;
        return false;
    }
};

// Builds a MIDI region from zero-based track index and bar numbers, the end bar being the one
// where the region stops: one bar of music from bar 1 is `1, 2`. Tests also pass -1 as a bar to
// stand for a value that could not be read.
RegionInfo region(std::string name, std::int64_t track, std::int64_t start, std::int64_t end) {
    return {std::move(name), track, start, end, "midi", std::nullopt};
}

// Holds the scripted channel, the router and the knobs for one run. The callbacks from `runtime()`
// and `services()` capture `this`, so the rig must stay in place and outlive them; copying or
// moving it would leave them pointing at the old object.
struct Rig {
    TempDirectory staging;
    std::shared_ptr<ScriptedLogic> logic = std::make_shared<ScriptedLogic>();
    ChannelRouter router;
    // Must hold at least one entry in a test that reaches the read after the import, since
    // `front()` on an empty deque is undefined. Tests that stop earlier can leave it empty.
    std::deque<std::expected<std::vector<RegionInfo>, std::string>> reads; // the last one repeats
    std::vector<RegionInfo> regionsBefore;
    // By default the switch succeeds and hands out a lease. The lease's first field is the mode to
    // go back to, and it reappears in the response as `display_mode_switched_from`.
    ControlBarDisplayMode::Switch switchAnswer{ControlBarDisplayMode::Switch::Kind::switched,
                                               ControlBarDisplayMode::Lease{"Beats & Project", {}, {}, "", {}}, ""};
    // Empty means the restore succeeds; a text is the reason for refusing it and is reported under
    // `display_mode_restore_refused`.
    std::optional<std::string> restoreRefusal;
    int switches = 0, restores = 0, settles = 0;
    // Fake seconds, advanced solely by the sleep callback. Deadlines inside the command therefore
    // pass without real waiting, and a test can read off how long the command would have waited.
    double clock = 0;
    bool cancelled = false;
    bool hasDocument = true;
    double projectTempo = 120;
    // Paths reported through the `staged` hook. The files themselves are gone by the time a test
    // looks, so this list is the proof that one was written at all.
    std::vector<std::filesystem::path> stagedFiles;

    Rig() { router.registerChannel(logic); }

    RecordSequenceRuntime runtime() {
        RecordSequenceRuntime r;
        r.countTrackHeaders = [this] { return logic->headers; };
        r.trackNameAtIndex = [this](std::int64_t index) -> std::optional<std::string> {
            // A name is known just for the last header. Asking for the new track before the import
            // has raised the count, or with an index that is off by one, yields no name.
            if (index != logic->headers - 1) return std::nullopt;
            return "Inst 5";
        };
        // Captured by value into the mutable lambda below, so the flag lives in the callback and
        // not in the rig. Each `runtime()` call starts afresh, and a copy of the returned struct
        // carries its own flag from then on.
        bool first = true;
        r.enumerateRegions = [this, first]() mutable -> std::expected<std::vector<RegionInfo>, std::string> {
            if (first) { // the read before the import
                first = false;
                return regionsBefore;
            }
            // Copied before the pop, because popping destroys the front element. The last entry is
            // never popped, so polling can go on for any number of reads.
            auto read = reads.front();
            if (reads.size() > 1) reads.pop_front();
            return read;
        };
        r.settle = [this] { ++settles; };
        r.switchDisplayModeToBeats = [this] {
            ++switches;
            // An unsettled or unavailable answer leaves the display as it was, so the command sees
            // the same short component list on its next read.
            if (switchAnswer.kind == ControlBarDisplayMode::Switch::Kind::switched) logic->beats = true;
            return switchAnswer;
        };
        r.restoreDisplayMode = [this](const ControlBarDisplayMode::Lease&) {
            ++restores;
            // A refused restore leaves the display in the beats mode, in keeping with the refusal
            // it reports.
            if (!restoreRefusal) logic->beats = false;
            return restoreRefusal;
        };
        return r;
    }
    RecordSequenceServices services() {
        RecordSequenceServices s;
        s.hasDocument = [this] { return hasDocument; };
        s.project = [this] {
            ProjectInfo info;
            info.tempo = projectTempo;
            return info;
        };
        s.transport.sleep = [this](std::chrono::nanoseconds d) { clock += std::chrono::duration<double>(d).count(); };
        s.monotonicSeconds = [this] { return clock; };
        // Shares the transport's callback so that both kinds of wait advance the same clock. With
        // separate clocks, a deadline measured by `monotonicSeconds` might never be reached by a
        // loop that sleeps through the other one.
        s.sleep = s.transport.sleep;
        s.stagingDirectory = [this] { return std::optional(staging.path()); };
        s.isCancelled = [this] { return cancelled; };
        s.staged = [this](const std::filesystem::path& file) { stagedFiles.push_back(file); };
        return s;
    }
    // Fresh callbacks are built for each run, so the first region read of a second run would again
    // return `regionsBefore`. Tests that need to replace one callback call `recordSequence`
    // themselves.
    ToolResult run(const json& params) { return recordSequence(params, router, std::nullopt, runtime(), services()); }
    bool stagingEmpty() const { return std::filesystem::is_empty(staging.path()); }
};

// `json::parse` throws on text that is not JSON, so answers given as plain sentences have to be
// checked through `result.text` instead.
json bodyOf(const ToolResult& result) { return json::parse(result.text); }

// At 120 beats a minute each 500 ms note is 480 ticks, and the last one ends at 2000 ms, or 1920
// ticks. That is exactly one bar of four beats, so a region from bar 1 to bar 2 is what verifies
// it.
const json oneBar = {{"notes", "60,0,500;62,500,500;64,1000,500;65,1500,500"}}; // four quarters at 120

// The rows also fix the order of the checks: the one with a bad `port`, `bar` and `notes` together
// must be answered for `port`. In the cap row, 3599000 + 1001 = 3600001 ms, one millisecond past
// the limit, so it is the end of a note that counts and not its offset.
TEST(RecordSequenceRequest, RefusalsComeBeforeAnythingIsStagedOrPressed) {
    const std::string notesRule = "record_sequence requires 'notes' (semicolon-separated 'pitch,offsetMs,durMs[,vel[,ch]]')";
    struct Case {
        json params;
        std::string text; // the hint of an invalid_params answer, else the plain text
        bool invalidParams = true;
    };
    const Case cases[] = {
        {json::object(), notesRule},
        {{{"port", 1}, {"bar", 0}, {"notes", 5}}, "port parameter not supported for record_sequence"},
        {{{"bar", 0}, {"notes", "60,0,10"}}, "record_sequence 'bar' must be an integer in 1..9999"},
        {{{"bar", 10000}, {"notes", "60,0,10"}}, "record_sequence 'bar' must be an integer in 1..9999"},
        {{{"bar", 2.5}, {"notes", "60,0,10"}}, "record_sequence 'bar' must be an integer in 1..9999"},
        {{{"notes", 60}}, "record_sequence requires 'notes' as a non-empty string"},
        {{{"notes", ""}}, "record_sequence requires 'notes' as a non-empty string"},
        {{{"notes", "60,0,10"}, {"tempo", 4.99}}, "record_sequence 'tempo' must be numeric in 5..999"},
        {{{"notes", "60,0,10"}, {"tempo", 999.5}}, "record_sequence 'tempo' must be numeric in 5..999"},
        {{{"notes", "60,0,10"}, {"tempo", "fast"}}, "record_sequence 'tempo' must be numeric in 5..999"},
        {{{"notes", " "}}, "record_sequence: 'notes' parsed to zero events (input: ' ')", false},
        {{{"notes", ";;"}}, "record_sequence: 'notes' parsed to zero events (input: ';;')", false},
        {{{"notes", "60,3599000,1001"}},
         "record_sequence: invalid 'notes' \u2014 sequence end exceeds record_sequence SMF safety cap 3600000ms", false},
        {{{"notes", "200,0,10"}}, "record_sequence: invalid 'notes' \u2014 invalid pitch (must be 0..127) in segment '200,0,10'",
         false},
    };
    for (const auto& c : cases) {
        // A new rig for each row keeps the call log and the staging directory from carrying traces
        // of the row before.
        Rig rig;
        auto result = rig.run(c.params);
        EXPECT_TRUE(result.isError) << c.params;
        if (c.invalidParams) {
            EXPECT_EQ(bodyOf(result)["error"], "invalid_params") << c.params;
            EXPECT_EQ(bodyOf(result)["hint"], c.text) << c.params;
        } else {
            EXPECT_EQ(result.text, c.text) << c.params;
        }
        EXPECT_TRUE(rig.stagingEmpty()) << c.params;
        EXPECT_TRUE(rig.logic->calls.empty()) << c.params;
    }
}

TEST(RecordSequenceRequest, NoteLimitsAndTheOpenProject) {
    // Makes one-millisecond notes back to back, for example `60,0,1;60,1,1` for two. Even 1024 of
    // them end after about a second, so the count is the one limit that can be hit.
    auto notes = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += (i ? ";" : "") + std::string("60,") + std::to_string(i) + ",1";
        return text;
    };
    Rig tooMany;
    EXPECT_EQ(tooMany.run({{"notes", notes(1025)}}).text, "record_sequence: too many notes (1025 > 1024 max for SMF import)");
    EXPECT_TRUE(tooMany.stagingEmpty());
    Rig enough;
    // An empty region list lets the read-back run without finding anything. The final answer does
    // not matter here; reaching the import is enough to show that 1024 notes are accepted.
    enough.reads = {std::vector<RegionInfo>{}};
    enough.run({{"notes", notes(1024)}});
    EXPECT_TRUE(enough.logic->routed("midi.import_file"));

    // The notes are malformed on purpose: getting the answer about the project proves that the
    // open document is checked before the notes are parsed.
    Rig closed;
    closed.hasDocument = false;
    EXPECT_EQ(closed.run({{"notes", "not notes"}}).text, "record_sequence: No project open");
    EXPECT_TRUE(closed.logic->calls.empty());
}

TEST(RecordSequenceConversion, MillisecondsToTicksAtTheTempo) {
    struct Case {
        std::string notes;
        double tempo;
        std::int64_t offset, duration;
    };
    const Case cases[] = {
        {"60,1000,500", 120, 960, 480}, {"60,0,1", 120, 0, 1},   {"60,0,1", 5, 0, 1},     {"60,0,12", 5, 0, 1},
        {"60,0,37", 5, 0, 1},           {"60,0,38", 5, 0, 2},    {"60,250,250", 60, 120, 120},
    };
    for (const auto& c : cases) {
        auto events = recordSequenceNoteEvents(c.notes, c.tempo);
        ASSERT_TRUE(events) << c.notes;
        ASSERT_EQ(events->size(), 1u);
        EXPECT_EQ((*events)[0].offsetTicks, c.offset) << c.notes << " at " << c.tempo;
        EXPECT_EQ((*events)[0].durationTicks, c.duration) << c.notes << " at " << c.tempo;
    }
    // The text counts channels from 1 to 16 while the event holds 0 to 15, the form that goes into
    // the status byte, so 16 becomes 15.
    auto channel = recordSequenceNoteEvents("61,0,10,90,16", 120);
    ASSERT_TRUE(channel);
    EXPECT_EQ((*channel)[0].channel, 15);
    EXPECT_EQ((*channel)[0].velocity, 90);
}

// A bar is 4 × 480 = 1920 ticks, and the end bar is the start bar plus the number of bars needed
// to hold the last note end, rounded up. So 1920 ticks from bar 1 end at 2, while 1921 spill over
// and end at 3. An empty list still counts as one bar.
TEST(RecordSequenceConversion, ExpectedRegionEndBars) {
    using Note = SMFWriter::NoteEvent;
    struct Case {
        std::vector<Note> events;
        std::int64_t bar;
        std::int64_t end;
    };
    const Case cases[] = {
        {{Note{60, 0, 1920, 100, 0}}, 1, 2},
        {{Note{60, 0, 1921, 100, 0}}, 1, 3},
        {{Note{60, 0, 1, 100, 0}}, 1, 2},
        {{Note{60, 0, 1920, 100, 0}}, 3, 4},
        {{Note{60, 0, 480, 100, 0}, Note{62, 1440, 480, 100, 0}}, 1, 2},
        {{}, 1, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(expectedRegionEndBar(c.events, c.bar, 4, 480), c.end) << c.bar;
    // Zero beats per bar would make the bar length zero. The result must still be a usable bar
    // number, here the same 2 that four beats give.
    EXPECT_EQ(expectedRegionEndBar({Note{60, 0, 1920, 100, 0}}, 1, 0, 480), 2);
}

TEST(RecordSequenceFile, TheWorkedExampleBytes) {
    auto bytes = SMFWriter::encode({{60, 0, 480, 100, 0}}, 1, 4, 4, 480, 120);
    ASSERT_TRUE(bytes);
    // The track length 0x1C is 28 bytes: 7 for the tempo, 8 for the time signature, 4 for the
    // note-on, 5 for the note-off and 4 for the end of track. The tempo 0x07A120 is 500000
    // microseconds per quarter, the delta 0x83 0x60 is 3 × 128 + 96 = 480, and the note-off is
    // written as a note-on with velocity 0.
    const std::vector<std::uint8_t> expected = {
        0x4D, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 0x4D, 0x54, 0x72, 0x6B, 0, 0, 0, 0x1C,
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08,
        0x00, 0x90, 0x3C, 0x64, 0x83, 0x60, 0x90, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};
    EXPECT_EQ(*bytes, expected);
    // Bar 3 lies two bars in, so the note starts at 2 × 1920 = 3840 ticks. As a variable-length
    // delta that is 0x9E 0x00, since 30 × 128 = 3840. Channel 3 shows up in the low half of both
    // status bytes, 0xB3 and 0x93.
    auto shifted = SMFWriter::encode({{60, 0, 480, 100, 3}}, 3, 4, 4, 480, 120);
    ASSERT_TRUE(shifted);
    // Controller 110 on the note's channel right after the time signature, then the note 3840 ticks in.
    const std::vector<std::uint8_t> lead = {0x00, 0xB3, 0x6E, 0x00, 0x9E, 0x00, 0x93, 0x3C, 0x64};
    EXPECT_TRUE(std::search(shifted->begin(), shifted->end(), lead.begin(), lead.end()) != shifted->end());
    EXPECT_EQ(SMFWriter::encode({}, 1, 4, 4, 480, 120).error().text(), "emptyEvents");
    // The second note is wrong in both pitch and velocity, and the pitch is what gets reported. It
    // also shows that one bad note after a good one refuses the whole list.
    EXPECT_EQ(SMFWriter::encode({{60, 0, 1, 100, 0}, {130, 0, 1, 200, 0}}, 1, 4, 4, 480, 120).error().text(),
              "invalidPitch(130)");
}

TEST(RecordSequenceFile, AtEqualTicksTheNoteOffComesBeforeTheNextNoteOn) {
    using Note = SMFWriter::NoteEvent;
    // Two notes of one pitch back to back: the first ends on the tick the second starts. Were the
    // second note-on written first, its note-off would end the first note and the second would hang.
    const Note first{60, 0, 480, 100, 0}, second{60, 480, 480, 90, 0};
    // The second note-on follows the first note-off with a delta of 0, so both sit on tick 480 and
    // their order in the file alone decides what sounds. 0x5A is velocity 90, which tells the
    // second note from the first.
    const std::vector<std::uint8_t> events = {0x00, 0x90, 0x3C, 0x64, 0x83, 0x60, 0x90, 0x3C, 0x00,
                                              0x00, 0x90, 0x3C, 0x5A, 0x83, 0x60, 0x90, 0x3C, 0x00,
                                              0x00, 0xFF, 0x2F, 0x00};
    // Both listing orders must give the same bytes. If the encoder kept the caller's order for
    // events on one tick, one of the two runs would fail.
    for (const auto& notes : {std::vector<Note>{first, second}, std::vector<Note>{second, first}}) {
        auto bytes = SMFWriter::encode(notes, 1, 4, 4, 480, 120);
        ASSERT_TRUE(bytes);
        // Guards the subtraction below: with fewer bytes than the expected tail, the iterator
        // would land before the beginning of the vector.
        ASSERT_GE(bytes->size(), events.size());
        EXPECT_EQ(std::vector<std::uint8_t>(bytes->end() - static_cast<std::ptrdiff_t>(events.size()), bytes->end()),
                  events)
            << "notes listed with offset " << notes.front().offsetTicks << " first";
    }
}

TEST(RecordSequenceImport, TheVerifiedRoadImportsOnlyTheStagedFileAndRemovesIt) {
    Rig rig;
    rig.logic->componentsShown = 2; // the clock display: only bar and beat shown
    rig.regionsBefore = {region("Old", 0, 1, 9)};
    // The first read after the import finds nothing, which must lead to another read and not to a
    // failure. The second adds `Take` on the new track beside `Old`, which was there before and
    // must not be taken for the import.
    rig.reads = {std::vector<RegionInfo>{}, std::vector<RegionInfo>{region("Old", 0, 1, 9), region("Take", 4, 1, 2)}};
    // `bar` is given as the string "1" and must be accepted like the number.
    auto result = rig.run(json{{"notes", oneBar["notes"]}, {"bar", "1"}, {"instrument", "Piano"}});
    ASSERT_FALSE(result.isError) << result.text;
    auto body = bodyOf(result);
    EXPECT_EQ(body["success"], true);
    EXPECT_EQ(body["verified"], true);
    EXPECT_EQ(body["created_track"], 4);
    EXPECT_EQ(body["target_track_name"], "Inst 5");
    EXPECT_EQ(body["expected_end_bar"], 2);
    EXPECT_EQ(body["verify_source"], "ax_region_delta");
    EXPECT_EQ(body["region_name"], "Take");
    EXPECT_EQ(body["display_mode_switched_from"], "Beats & Project");
    EXPECT_EQ(body["display_mode_restored"], true);
    EXPECT_EQ(body["method"], "smf_import");
    EXPECT_EQ(body["note_count"], 4);
    // `rfind` with position 0 tests for a prefix, so the rest of the note can be reworded without
    // breaking the test.
    EXPECT_EQ(body["instrument"].get<std::string>().rfind("ignored:Piano (v3.0.8:", 0), 0u);
    EXPECT_FALSE(body.contains("state"));
    EXPECT_EQ(rig.switches, 1);
    EXPECT_EQ(rig.restores, 1);

    ASSERT_EQ(rig.stagedFiles.size(), 1u);
    EXPECT_EQ(rig.logic->importedPath, rig.stagedFiles[0].string());
    EXPECT_TRUE(rig.logic->importedFileWasSMF);
    // The file must be registered while the import runs and unregistered afterwards, which is
    // checked a few lines down. An entry left behind would keep vouching for a path that no longer
    // exists.
    EXPECT_TRUE(rig.logic->importedWhileManaged);
    EXPECT_TRUE(rig.stagingEmpty());
    EXPECT_FALSE(SMFWriter::ManagedMIDIFileRegistry::shared().contains(rig.logic->importedPath));
    // Four components already shown at 1.1.1.1: no switch and no move.
    Rig still;
    still.logic->position = "1.1.1.1";
    still.reads = {std::vector<RegionInfo>{region("Take", 4, 1, 2)}};
    EXPECT_FALSE(still.run(oneBar).isError);
    EXPECT_EQ(still.switches, 0);
    EXPECT_FALSE(still.logic->routed("transport.goto_position"));
}

// Every row starts from four headers. The import's own answer is judged before the track count: a
// failed, unverified or GM-device answer decides the error even though a track was added, and the
// count matters once the answer is a success. Plain text such as `imported` passes as success and
// then fails on the count, 4 - 1 = 3.
TEST(RecordSequenceImport, VerdictsOfTheImportAndTheNewTrack) {
    struct Case {
        std::string name;
        ChannelResult answer;
        std::int64_t headersAdded;
        std::string error;
        std::string detailKey; // a key the response must carry
        json detailValue;
    };
    const Case cases[] = {
        {"failed import", ChannelResult::error("no handler in this build"), 1, "import_failure", "failure_stage",
         "midi.import_file"},
        {"GM device lanes",
         ChannelResult::success(R"({"verified":false,"reason":"imported_as_gm_device","gm_device_lanes":2})"), 1,
         "audibility_unverified", "gm_device_lanes", 2},
        {"unverified", ChannelResult::success(R"({"verified":false})"), 1, "import_unverified", "import_reason",
         "import_unverified"},
        {"success but no new track", ChannelResult::success(R"({"success":true,"verified":true})"), 0, "import_failure",
         "failure_stage", "track_creation"},
        {"success but a track fewer", ChannelResult::success("imported"), -1, "import_failure", "track_count_after", 3},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.logic->importAnswer = c.answer;
        rig.logic->headersAdded = c.headersAdded;
        // This region would verify on track 4, so a failure in a row can come solely from the
        // import answer or the header count, not from the read-back.
        rig.reads = {std::vector<RegionInfo>{region("Take", 4, 1, 2)}};
        auto result = rig.run(oneBar);
        ASSERT_TRUE(result.isError) << c.name;
        auto body = bodyOf(result);
        EXPECT_EQ(body["error"], c.error) << c.name;
        EXPECT_EQ(body[c.detailKey], c.detailValue) << c.name;
        // Indexing a missing key in a mutable `json` yields null, so this accepts an absent
        // `verified` as well as a false one.
        EXPECT_NE(body["verified"], true) << c.name;
        EXPECT_TRUE(rig.stagingEmpty()) << c.name;
    }
}

// The denied automation code becomes the response's own error and keeps its hint. An ordinary code
// such as `element_not_found` is folded into `import_failure`, with the original kept in
// `import_error`, and plain text has no code to keep. The raw text stays in `detail` in each case.
TEST(RecordSequenceImport, AStructuredImportErrorIsPassedOnWithItsEvidence) {
    struct Case {
        std::string text;
        std::string error;
        std::string hint;
        json importError;
    };
    const Case cases[] = {
        {R"({"error":"system_events_automation_denied","hint":"Allow automation","tempo_dialog_seen":true})",
         "system_events_automation_denied", "Allow automation", "system_events_automation_denied"},
        {R"({"error":"element_not_found","hint":"x"})", "import_failure",
         R"(record_sequence failed at midi.import_file: {"error":"element_not_found","hint":"x"})", "element_not_found"},
        {"plain words", "import_failure", "record_sequence failed at midi.import_file: plain words", nullptr},
    };
    for (const auto& c : cases) {
        Rig rig;
        ImportContext context;
        // The evidence carries an `error` key on purpose. Merging it over the response would hide
        // the real cause, so the keys already in the response have to win.
        context.displayModeEvidence = {{"display_mode_restored", true}, {"error", "evidence never wins"}};
        auto body = bodyOf(finishRecordSequenceImport(ChannelResult::error(c.text), json::object(), context,
                                                      rig.runtime(), rig.services()));
        EXPECT_EQ(body["error"], c.error) << c.text;
        EXPECT_EQ(body["hint"], c.hint) << c.text;
        // A missing key is compared as null, which is what the plain text row expects.
        EXPECT_EQ(body.contains("import_error") ? body["import_error"] : json(nullptr), c.importError) << c.text;
        EXPECT_EQ(body["display_mode_restored"], true);
        EXPECT_EQ(body["detail"], c.text);
    }
}

TEST(RecordSequenceImport, TheDisplayModeMustSettleAndComeBack) {
    // Three components are still too few, so the switch is tried. It does not settle but has
    // handed out a lease, so the old mode is restored even though the command stops before
    // touching the playhead.
    Rig never;
    never.logic->componentsShown = 3;
    never.switchAnswer = {ControlBarDisplayMode::Switch::Kind::unsettled,
                          ControlBarDisplayMode::Lease{"Time & Beats", {}, {}, "", {}}, "menu_never_closed"};
    auto unsettled = bodyOf(never.run(oneBar));
    EXPECT_EQ(unsettled["error"], "display_mode_switch_unsettled");
    EXPECT_EQ(unsettled["display_mode_switch_unsettled"], "menu_never_closed");
    EXPECT_EQ(unsettled["display_mode_restored"], true);
    EXPECT_EQ(unsettled["hint"], "record_sequence stopped before moving the playhead because the control-bar "
                                 "display-mode action did not settle: menu_never_closed");
    EXPECT_FALSE(never.logic->routed("transport.goto_position"));
    EXPECT_FALSE(never.logic->routed("midi.import_file"));
    EXPECT_TRUE(never.stagingEmpty());

    // The switch and the playhead move go well and the restore is refused. That no import was
    // routed shows the restore comes before the import, so a run never adds a track while the
    // display is left in the wrong mode.
    Rig stuck;
    stuck.logic->componentsShown = 1;
    stuck.restoreRefusal = "display_mode_unconfirmed";
    auto restore = bodyOf(stuck.run(oneBar));
    EXPECT_EQ(restore["error"], "display_mode_restore_unverified");
    EXPECT_EQ(restore["failure_stage"], "display_mode_restore");
    EXPECT_EQ(restore["display_mode_restore_refused"], "display_mode_unconfirmed");
    EXPECT_TRUE(stuck.logic->routed("transport.goto_position"));
    EXPECT_FALSE(stuck.logic->routed("midi.import_file"));
    EXPECT_TRUE(stuck.stagingEmpty());

    // A switch that is unavailable does not stop the command; a playhead that will not move does.
    Rig unmoved;
    unmoved.logic->componentsShown = 2;
    // No lease comes with an unavailable switch, so there is nothing to restore. The reason is
    // kept as evidence and appears in the playhead error, which is plain text and therefore
    // searched instead of parsed.
    unmoved.switchAnswer = {ControlBarDisplayMode::Switch::Kind::unavailable, std::nullopt, "display_mode_popup_not_found"};
    unmoved.logic->playheadMoves = false;
    auto playhead = unmoved.run(oneBar);
    EXPECT_TRUE(playhead.isError);
    EXPECT_EQ(playhead.text.rfind("record_sequence failed to reset playhead to bar 1 (required for accurate import): ", 0), 0u);
    EXPECT_NE(playhead.text.find("display_mode_switch_unavailable"), std::string::npos);
    EXPECT_FALSE(unmoved.logic->routed("midi.import_file"));
    // After a switch whose display never shows four components, the poll ends on its own deadline.
    Rig slow;
    slow.logic->componentsShown = 2;
    slow.switchAnswer.kind = ControlBarDisplayMode::Switch::Kind::switched;
    slow.reads = {std::vector<RegionInfo>{region("Take", 4, 1, 2)}};
    auto r = slow.runtime();
    // Replaces the rig's callback, which would have set `beats`. The answer says switched while
    // the state goes on showing two components, and that keeps the poll waiting until its
    // deadline.
    r.switchDisplayModeToBeats = [&] { return slow.switchAnswer; }; // the display never flips
    auto answer = recordSequence(oneBar, slow.router, std::nullopt, r, slow.services());
    // The fake clock adds up the waits of the whole run, so these bounds cover the two-second poll
    // together with whatever is slept after it.
    EXPECT_GE(slow.clock, 2.0);
    EXPECT_LT(slow.clock, 2.2);
    // Still two components after the deadline: the playhead cannot be confirmed, so nothing is imported.
    EXPECT_TRUE(answer.isError);
    EXPECT_NE(answer.text.find("\"display_mode_restored\":true"), std::string::npos) << answer.text;
    EXPECT_FALSE(slow.logic->routed("midi.import_file"));
    EXPECT_TRUE(slow.stagingEmpty());
}

TEST(RecordSequenceImport, CancelledOrInterruptedRequestsLeaveNoFile) {
    Rig cancelled;
    // Cancellation is noticed after the file has been staged but before the first channel call,
    // hence one staged path and an empty log. The early exit still has to remove the file.
    cancelled.cancelled = true;
    EXPECT_TRUE(cancelled.run(oneBar).isError);
    EXPECT_EQ(cancelled.stagedFiles.size(), 1u);
    EXPECT_TRUE(cancelled.logic->calls.empty());
    EXPECT_TRUE(cancelled.stagingEmpty());

    Rig interrupted; // a deadline that stops the read-back mid-way
    auto runtime = interrupted.runtime();
    // Stands in for each region read, the one before the import included. The exception must come
    // back as an error answer instead of escaping `recordSequence`, and the staged file must be
    // removed as the stack unwinds.
    runtime.enumerateRegions = []() -> std::expected<std::vector<RegionInfo>, std::string> {
        throw std::runtime_error("deadline");
    };
    auto answer = recordSequence(oneBar, interrupted.router, std::nullopt, runtime, interrupted.services());
    EXPECT_TRUE(answer.isError);
    EXPECT_EQ(interrupted.stagedFiles.size(), 1u);
    EXPECT_TRUE(interrupted.stagingEmpty());
}

// The expected region lies on track 6 from bar 1 to bar 3. A region on another track counts as a
// misplaced import just when the list from before is available and does not contain it; otherwise
// it may be an old one, and the verdict is the weaker `unreadable_readback`. Entries in `before`
// are joined as name, track, start, end and kind, as in `T|5|1|3|midi`.
TEST(RecordSequenceReadback, VerdictsAndTheirRanks) {
    const Response base = {{"bar", 1}};
    struct Case {
        std::string name;
        std::vector<RegionInfo> regions;
        bool delta;
        std::vector<std::string> before;
        RegionReadbackVerdict::Kind kind;
        std::string error;
    };
    using K = RegionReadbackVerdict::Kind;
    const Case cases[] = {
        {"on the created track", {region("T", 6, 1, 3)}, true, {}, K::verified, ""},
        {"timing mismatch", {region("T", 6, 1, 2)}, true, {}, K::failed, "timing_mismatch"},
        {"unreadable bars", {region("T", 6, -1, 3)}, true, {}, K::failed, "unreadable_readback"},
        {"on another track", {region("T", 5, 1, 3)}, true, {}, K::failed, "wrong_track_import"},
        {"old region elsewhere", {region("T", 5, 1, 3)}, true, {"T|5|1|3|midi"}, K::failed, "unreadable_readback"},
        {"elsewhere without delta", {region("T", 5, 1, 3)}, false, {}, K::failed, "unreadable_readback"},
        {"nothing", {}, true, {}, K::noRegions, ""},
        {"the later of two", {region("A", 6, 1, 3), region("B", 6, 1, 2)}, true, {}, K::verified, ""},
    };
    for (const auto& c : cases) {
        auto verdict = evaluateRegionReadback(c.regions, c.delta, c.before, 6, 1, 3, base, "ax_region_delta");
        EXPECT_EQ(verdict.kind, c.kind) << c.name;
        // Rows without an error are verified or have no regions, and for those the kind alone is
        // compared.
        if (!c.error.empty()) {
            EXPECT_EQ(verdict.response["error"], c.error) << c.name;
        }
    }
    auto wrong = evaluateRegionReadback({region("T", 5, 1, 3)}, true, {}, 6, 1, 3, base, "ax_region_delta");
    EXPECT_EQ(wrong.response["observed_track_index"], 5);
    EXPECT_EQ(wrong.response["hint"], "record_sequence imported a region, but AX readback placed it on track 5 instead "
                                      "of the newly created track 6");
    // The ranks let the polling loop keep the most specific failure: a region seen on the wrong
    // track says more than wrong bars, which say more than an unreadable answer. Unknown codes
    // rank lowest at 0.
    EXPECT_EQ(readbackFailureRank({{"error", "wrong_track_import"}}), 3);
    EXPECT_EQ(readbackFailureRank({{"error", "timing_mismatch"}}), 2);
    EXPECT_EQ(readbackFailureRank({{"error", "unreadable_readback"}}), 1);
    EXPECT_EQ(readbackFailureRank({{"error", "other"}}), 0);
    // Both takes share track and bars, so the name or the list order has to decide. A plain string
    // maximum would pick `Take 9`, because '9' sorts after '1'.
    EXPECT_EQ(latestRegion({region("Take 10", 2, 1, 3), region("Take 9", 2, 1, 3)})->name, "Take 10");
    EXPECT_FALSE(latestRegion({}));
}

TEST(RecordSequenceReadback, TheMostTellingFailureOfTenReadsIsAnswered) {
    ImportContext context;
    context.bar = 1;
    context.noteCount = 1;
    // 1920 ticks from bar 1 should end at bar 2, so the region ending at bar 3 in the first row is
    // a timing mismatch.
    context.events = {{60, 0, 1920, 100, 0}};
    // An empty list is not the same as an unset one: it says that the read before the import
    // worked and found no regions, so whatever shows up now is new.
    context.regionsBefore = std::vector<RegionInfo>{};
    struct Case {
        std::string name;
        std::vector<std::expected<std::vector<RegionInfo>, std::string>> reads;
        std::string error;
        std::string hint; // empty: not compared
    };
    using Reads = std::vector<std::expected<std::vector<RegionInfo>, std::string>>;
    const Case cases[] = {
        {"mismatch first, unreadable after", Reads{std::vector{region("T", 6, 1, 3)}, std::vector{region("T", 6, -1, -1)}},
         "timing_mismatch", ""},
        {"nothing ever", Reads{std::vector<RegionInfo>{}}, "unreadable_readback",
         "record_sequence imported a new track but no MIDI region could be verified from AX readback"},
        {"enumeration always fails", Reads{std::unexpected(std::string("no rail"))}, "unreadable_readback",
         "record_sequence region readback failed: no rail"},
    };
    for (const auto& c : cases) {
        RecordSequenceRuntime runtime;
        std::size_t at = 0;
        int settles = 0;
        // `at` goes on counting past the end of the list while `std::min` keeps the index on the
        // last entry. It therefore serves both as cursor and as the number of reads checked below.
        runtime.enumerateRegions = [&]() { return c.reads[std::min(at++, c.reads.size() - 1)]; };
        runtime.settle = [&] { ++settles; };
        auto result = verifyImportedRegion(6, std::nullopt, context, "not-attempted", runtime);
        auto body = bodyOf(result);
        EXPECT_TRUE(result.isError) << c.name;
        EXPECT_EQ(body["error"], c.error) << c.name;
        if (!c.hint.empty()) {
            EXPECT_EQ(body["hint"], c.hint) << c.name;
        }
        EXPECT_EQ(body["target_track_name"], "") << c.name;
        EXPECT_EQ(at, 10u) << c.name;
        // Nine settles for ten reads: the wait falls between reads, and none follows the last one,
        // where it would just delay the failure.
        EXPECT_EQ(settles, 9) << c.name;
    }
    // A verified region on the ninth read wins however many failures came before.
    RecordSequenceRuntime late;
    int reads = 0;
    late.enumerateRegions = [&]() -> std::expected<std::vector<RegionInfo>, std::string> {
        // Eight reads show the region on track 5, the highest-ranked failure, and the ninth shows
        // it on track 6. A success has to end the loop at once and discard the failure remembered
        // so far.
        return ++reads < 9 ? std::vector{region("T", 5, 1, 2)} : std::vector{region("T", 6, 1, 2)};
    };
    late.settle = [] {};
    EXPECT_FALSE(verifyImportedRegion(6, "Inst", context, "not-attempted", late).isError);
}

// Starting from 4 headers, the wait ends as soon as the count is higher, and otherwise after six
// reads with five sleeps of 100 ms, half a second in all. A drop to 3 does not end it early. The
// last count is returned as read, so the caller has to judge whether a track was added.
TEST(RecordSequenceImport, TheCreatedTrackWaitReadsSixTimesAtMost) {
    struct Case {
        std::vector<std::int64_t> counts;
        std::int64_t last;
        int sleeps;
    };
    const Case cases[] = {{{5}, 5, 0}, {{4, 4, 6}, 6, 2}, {{4}, 4, 5}, {{3}, 3, 5}};
    for (const auto& c : cases) {
        std::size_t at = 0;
        int sleeps = 0, reads = 0;
        auto last = awaitTrackCountDelta(
            4, [&] { return ++reads, c.counts[std::min(at++, c.counts.size() - 1)]; },
            [&](std::chrono::nanoseconds d) {
                EXPECT_EQ(d, std::chrono::milliseconds(100));
                ++sleeps;
            });
        EXPECT_EQ(last, c.last);
        EXPECT_EQ(sleeps, c.sleeps);
        EXPECT_EQ(reads, c.sleeps + 1);
    }
    // A path that is not a string is still echoed in the note, as `5`. With both keys present the
    // note is the same as with neither.
    EXPECT_EQ(legacyInstrumentNote({{"instrument_path", 5}}).rfind("ignored:5 (v3.0.8", 0), 0u);
    EXPECT_EQ(legacyInstrumentNote({{"instrument_path", "a"}, {"instrument", "b"}}), "not-attempted");
    EXPECT_EQ(legacyInstrumentNote(json::object()), "not-attempted");
}

} // namespace
} // namespace corvane::testing
