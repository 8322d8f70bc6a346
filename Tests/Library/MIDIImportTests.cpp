// midi.import_file: the decision over substitute readers (reply classes, track-count confirmation,
// region read-back, GM Device lanes), the generated script, and whole imports against the simulated
// Logic Pro through the channel.

#include "Library/SimLibraryFixture.hpp"

#include <fstream>
#include <sstream>
#include <regex>

#include "CommandLine/TempDirectory.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Library/MIDIFileImport.hpp"
#include "Corvane/Accessibility/Library/ManagedMIDIFiles.hpp"

using namespace corvane;
using namespace corvane::librarytest;

namespace {

using RegionsRead = std::expected<ArrangeRegionRead, std::string>;

// The region spans one bar, from start to start + 1. The track argument is a zero-based row, so 2
// means the third name in a names list.
RegionInfo region(std::string name, std::int64_t track, std::string kind = "midi", std::int64_t start = 1) {
    return {std::move(name), track, start, start + 1, std::move(kind), std::nullopt};
}
// The complete flag says whether the read covers the whole arrangement. It defaults to false, the
// visible area only, where a missing region proves nothing.
RegionsRead regions(std::vector<RegionInfo> list, bool complete = false) { return ArrangeRegionRead{std::move(list), complete}; }
// Wraps the message as the error side of the read, to stand in for a window that cannot be read.
RegionsRead failed(std::string message) { return std::unexpected(std::move(message)); }

// Substitute readers: counts and region reads are answered in turn, the last one repeating.
struct FakeImport {
    bool exists = true;
    bool granted = true;
    ChannelResult reply = ChannelResult::success(R"({"result":"OK"})");
    // The first count is the one taken before the script, the rest are confirmation reads. The
    // defaults 2 then 3 describe one new track, which is row 2, named "Imported", holding the
    // region of that name.
    std::vector<int> counts{2, 3};
    std::vector<std::string> names{"Keys", "Bass", "Imported"};
    std::vector<RegionsRead> reads{regions({}), regions({region("Imported", 2)})};
    int preflights = 0, pauses = 0, countReads = 0, regionReads = 0;
    std::vector<std::string> scripts;

    // The lambdas capture this, so the dependencies must not outlive the fake, and the fields can
    // be changed up to the moment run is called.
    MIDIImportDependencies deps() {
        MIDIImportDependencies d;
        d.fileExists = [this](const std::string&) { return exists; };
        // The comma operator counts the call first and then returns the granted flag.
        d.preflight = [this] { return ++preflights, granted; };
        d.runScript = [this](const std::string& s) {
            scripts.push_back(s);
            return reply;
        };
        // The counter keeps rising while the index stops at the last element: with counts {2, 3}
        // the reads give 2, 3, 3 and so on. The list must not be empty, because size() - 1 would
        // wrap around and the index would run past its end.
        d.readTrackCount = [this] { return counts[std::min<std::size_t>(countReads++, counts.size() - 1)]; };
        d.readTrackNames = [this] { return names; };
        // Uses the same clamping as the track counts, so this list needs at least one element too.
        // Its first entry is the read before the import.
        d.readArrangeRegions = [this] { return reads[std::min<std::size_t>(regionReads++, reads.size() - 1)]; };
        d.pause = [this] { ++pauses; };
        d.target = [] {
            return LogicProAppleScriptTarget{"tell application id \"com.apple.logic10\"",
                                             "tell application id \"com.apple.logic10\" to activate", "",
                                             "process \"Logic Pro\""};
        };
        return d;
    }
    // The full result stays in last, for the tests of success and raw text; the return value is
    // the parsed body. A reply that is not JSON would throw here.
    json run(const std::string& path = "/tmp/take.mid") {
        last = importMIDIFile(path, deps());
        return json::parse(last.text);
    }
    ChannelResult last;
};

} // namespace

TEST(MIDIImport, RefusalsBeforeTheScriptTouchNothing) {
    FakeImport missing;
    missing.exists = false;
    auto body = missing.run("/tmp/gone.mid");
    EXPECT_FALSE(missing.last.isSuccess());
    EXPECT_EQ(body["error"], "invalid_params");
    EXPECT_EQ(body["hint"], "midi.import_file: file not found");
    EXPECT_EQ(body["requested"], "/tmp/gone.mid");
    // The missing file is found before the permission check, so not even the preflight runs.
    EXPECT_EQ(missing.preflights, 0);

    FakeImport denied;
    denied.granted = false;
    body = denied.run();
    EXPECT_EQ(body["error"], "system_events_automation_denied");
    EXPECT_EQ(body["state"], "C");
    EXPECT_EQ(body["failure_stage"], "preflight_system_events_permission");
    EXPECT_EQ(body["permission"], "automation_system_events");
    EXPECT_EQ(body["write_attempted"], false);
    EXPECT_EQ(body["safe_to_retry"], false);
    // The same advice is given under both keys, so the two must be kept equal.
    EXPECT_EQ(body["remediation"], body["hint"]);
    EXPECT_TRUE(denied.scripts.empty());
    // A denied permission stops the import before its first track count as well as before the
    // script, which fits write_attempted being false.
    EXPECT_EQ(denied.countReads, 0);
}

TEST(MIDIImport, ScriptFailuresAreClassifiedByTheirReply) {
    const std::string deniedText = R"({"error":"system_events_automation_denied","osascript_stderr":"x","success":false})";
    struct Case {
        ChannelResult reply;
        std::string error;
        std::string hint;
        bool missingElement;
    };
    // The cases mix the forms a reply can take: an error result, a JSON object with the text under
    // "result", and bare text. The bare one ends in a line break that its expected hint lacks, so
    // replies are trimmed. Two share the DIALOG_NOT_FOUND prefix, yet just the one whose open
    // sheet did not appear gets the longer hint and the missing_element key.
    const Case cases[] = {
        {ChannelResult::error("AppleScript error: boom"), "ax_write_failed",
         "midi.import_file osascript failed: AppleScript error: boom", false},
        {ChannelResult::success(R"({"result":"MENU_ERROR: IMPORT_MENU_BAR_NOT_FOUND"})"), "ax_write_failed",
         "midi.import_file menu/button click failed: MENU_ERROR: IMPORT_MENU_BAR_NOT_FOUND", false},
        {ChannelResult::success("IMPORT_BTN_ERROR: the Import panel appeared but exposed no Import button\n"),
         "ax_write_failed",
         "midi.import_file menu/button click failed: IMPORT_BTN_ERROR: the Import panel appeared but exposed no Import "
         "button",
         false},
        {ChannelResult::success(R"({"result":"DIALOG_NOT_FOUND: file-open sheet did not appear"})"), "dialog_not_found",
         "midi.import_file: DIALOG_NOT_FOUND: file-open sheet did not appear. The File \u2192 Import \u2192 MIDI File "
         "open sheet never appeared (likely an occluded or unhealthy Logic session). No path keystroke was issued.",
         true},
        {ChannelResult::success(R"({"result":"DIALOG_NOT_FOUND: go-to-folder field did not accept the path"})"),
         "dialog_not_found", "midi.import_file: DIALOG_NOT_FOUND: go-to-folder field did not accept the path", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hint);
        FakeImport f;
        f.reply = c.reply;
        auto body = f.run();
        EXPECT_FALSE(f.last.isSuccess());
        EXPECT_EQ(body["error"], c.error);
        EXPECT_EQ(body["hint"], c.hint);
        EXPECT_EQ(body["requested"], "/tmp/take.mid");
        // The count before the import is still reported, since it was read before the script ran;
        // it is the first fake value, 2.
        EXPECT_EQ(body["track_count_before"], 2);
        EXPECT_EQ(body["file_open_dialog_seen"], false);
        EXPECT_EQ(body["tempo_dialog_seen"], false);
        EXPECT_EQ(body.contains("missing_element"), c.missingElement);
        EXPECT_FALSE(body.contains("track_count_after"));
        // This single read is that count from before. Confirmation would add more reads and pauses
        // to a result already known to be a failure.
        EXPECT_EQ(f.countReads, 1) << "no confirmation after a failed script";
    }
    FakeImport f;
    f.reply = ChannelResult::error(deniedText);
    f.run();
    // Compared byte for byte: unlike the failures above, this reply gets no added hint, requested
    // path or track count.
    EXPECT_EQ(f.last.text, deniedText) << "the channel's own denial passes unchanged";
}

TEST(MIDIImport, TheDecisionStatesOnlyWhatWasReadBack) {
    struct Case {
        const char* name;
        // Read in turn: {2, 2, 2, 3} is 2 before the script, then 2, 2 and 3 after it, so the
        // delta is 1. The single value {2} repeats for each read and means that no track was ever
        // added.
        std::vector<int> counts;
        // The names decide whether a lane counts as a GM Device. A new lane called "GM Device 1"
        // gives B even though a region sits on it, and "my EXTERNAL instrument" matches as well,
        // so letter case does not matter.
        std::vector<std::string> names;
        // The first entry is the read before the import and the last one repeats. In "last read
        // failed" the after reads are one good and nine failed: the imported count of 1 survives
        // from the good read, but the result is still C because the final read could not confirm
        // it.
        std::vector<RegionsRead> reads;
        std::string state;
        std::string code; // error or reason
        // Only these members are compared, so a case can leave out the rest of the body.
        json keys;        // members the result must hold
    };
    // This region was there before the import. It counts in the region totals but must not count
    // as imported or new.
    const auto old = region("Old", 0);
    // Two counts are kept apart. In "same signature as before" Dup sat on row 2 already, so it is
    // not imported although row 2 is the new track, while New sits on row 0: 0 imported, 1 new. In
    // "before read failed" there is nothing to compare with, so the new count is 0, yet the region
    // on the new track still gives A. When nothing was imported, a complete read gives C and a
    // partial one gives B.
    const Case cases[] = {
        {"imported region on the new track", {2, 2, 2, 3}, {"Keys", "Bass", "Imported"},
         {regions({old}), regions({old, region("Imported", 2)})}, "A", "",
         {{"track_count_after", 3}, {"observed_delta", 1}, {"imported_region_count", 1}, {"new_midi_region_count", 1},
          {"region_count_before", 1}, {"region_count_after", 2}, {"via", "ax_menu_import"}}},
        {"no new track", {2}, {"Keys", "Bass"}, {regions({old})}, "C", "readback_mismatch",
         {{"hint", "midi.import_file did not create a new track"}, {"track_count_after", 2}, {"region_count_after", 1}}},
        {"GM Device lane", {2, 3}, {"Keys", "Bass", "GM Device 1"}, {regions({}), regions({region("R", 2)})}, "B",
         "imported_as_gm_device",
         {{"imported_lanes", {"GM Device 1"}}, {"gm_device_lanes", {"GM Device 1"}}, {"audible", false}}},
        {"External Instrument lane", {1, 2}, {"Keys", "my EXTERNAL instrument"}, {regions({})}, "B",
         "imported_as_gm_device", {{"gm_device_lanes", {"my EXTERNAL instrument"}}}},
        {"last read failed", {2, 3}, {"Keys", "Bass", "Imported"},
         {regions({}), regions({region("Imported", 2)}), failed("main window gone")}, "C", "readback_unavailable",
         {{"hint", "midi.import_file created a new track, but AX region readback was unavailable: main window gone"},
          {"region_readback_after_error", "main window gone"}, {"imported_region_count", 1}}},
        {"whole arrangement, nothing imported", {2, 3}, {"Keys", "Bass", "Imported"},
         {regions({}), regions({region("Audio", 2, "audio")}, true)}, "C", "readback_mismatch",
         {{"region_readback_complete", true}, {"region_readback_scope", "whole_arrangement"}}},
        {"visible area, nothing imported", {2, 3}, {"Keys", "Bass", "Imported"}, {regions({}), regions({old}, false)},
         "B", "readback_unavailable",
         {{"region_readback_complete", false}, {"region_readback_scope", "visible_arrange_area"},
          {"region_readback_limit", "logic_ax_viewport_only"}}},
        {"same signature as before", {2, 3}, {"Keys", "Bass", "Imported"},
         {regions({region("Dup", 2)}), regions({region("Dup", 2), region("New", 0)})}, "B", "readback_unavailable",
         {{"imported_region_count", 0}, {"new_midi_region_count", 1}}},
        {"before read failed", {2, 3}, {"Keys", "Bass", "Imported"}, {failed("no window"), regions({region("I", 2)})},
         "A", "", {{"region_readback_before_error", "no window"}, {"new_midi_region_count", 0}, {"imported_region_count", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeImport f;
        f.counts = c.counts;
        f.names = c.names;
        f.reads = c.reads;
        auto body = f.run();
        EXPECT_EQ(body["state"], c.state) << f.last.text;
        // State B is a success at the channel level; C alone makes the result fail.
        EXPECT_EQ(f.last.isSuccess(), c.state != "C");
        if (c.state == "C") {
            EXPECT_EQ(body["error"], c.code);
        }
        if (c.state == "B") {
            EXPECT_EQ(body["reason"], c.code);
        }
        for (const auto& [key, value] : c.keys.items()) EXPECT_EQ(body[key], value) << key;
        EXPECT_EQ(body["file_open_dialog_seen"], true);
        // The number of region reads is fixed, whatever the case finds. Even without a new track,
        // and after an early good read, all ten after reads take place.
        EXPECT_EQ(f.regionReads, 11) << "one before, ten after";
    }
}

TEST(MIDIImport, ConfirmationReadsAreBounded) {
    FakeImport late; // grows at the fourth read after the script
    // One read of 2 before the script, then 2, 2, 2 and 3, so the new track shows at the fourth
    // confirmation read.
    late.counts = {2, 2, 2, 2, 3};
    // The spaces around the reply check that it is trimmed before it is matched; the OK and the
    // tempo marker must both be recognised.
    late.reply = ChannelResult::success(R"({"result":" OK TEMPO_SEEN "})");
    auto body = late.run();
    EXPECT_EQ(body["track_count_after"], 3);
    EXPECT_EQ(body["tempo_dialog_seen"], true);
    EXPECT_EQ(late.countReads, 1 + 4);
    // Pauses fall between reads and not after the last: 3 among the four track counts and 9 among
    // the ten region reads, 12 in all.
    EXPECT_EQ(late.pauses, 3 + 9);

    FakeImport never;
    never.counts = {2};
    never.run();
    // The confirmation gives up after six reads if the count does not grow. With five pauses
    // between them and nine for the regions, that makes 14 pauses.
    EXPECT_EQ(never.countReads, 1 + 6);
    EXPECT_EQ(never.pauses, 5 + 9);
}

TEST(MIDIImport, TheScriptEscapesThePathEverywhereAndCarriesTheLabels) {
    // The name holds both characters that need escaping inside an AppleScript string, a double
    // quote and a backslash. As plain text it reads /tmp/a "b" \c.mid.
    const std::string path = "/tmp/a \"b\" \\c.mid";
    LogicProAppleScriptTarget target{"tell application id \"com.apple.logic10\"",
                                     "tell application id \"com.apple.logic10\" to activate", "",
                                     "process \"Logic Pro\""};
    const auto script = midiImportScript(path, target);
    // Binary mode keeps the bytes unchanged on platforms that translate line endings. If the file
    // cannot be opened, expected stays empty and the comparison below fails.
    std::ifstream golden(std::string(CORVANE_FIXTURES_DIR) + "/midi-import-script.applescript", std::ios::binary);
    std::stringstream expected;
    expected << golden.rdbuf();
    EXPECT_EQ(script, expected.str()) << "the generated script differs from the reviewed one";
    // The expected literal with its surrounding quotes: each inner quote gains a backslash and the
    // single backslash is doubled.
    const std::string escaped = "\"/tmp/a \\\"b\\\" \\\\c.mid\"";
    std::size_t uses = 0;
    // The search resumes one character after each hit, so no use is skipped.
    for (auto at = script.find(escaped); at != std::string::npos; at = script.find(escaped, at + 1)) ++uses;
    EXPECT_EQ(uses, 4u);
    // Together with the count of four, this fails if a new use of the path is added without
    // escaping.
    EXPECT_EQ(script.find(path), std::string::npos) << "never unescaped";
    EXPECT_EQ(script.rfind("on importMIDI()\n" + target.activateByBundleID + "\ndelay 0.3\n", 0), 0u);
    // The tail is 20 characters, one line break and the 19 of the call. The script therefore ends
    // right after the call, with no final line break.
    EXPECT_EQ(script.substr(script.size() - 20), "\nreturn importMIDI()");
    // The line break at the end of each entry pins the whole number, so a budget of 200 seconds
    // would not pass for 20.
    for (const char* budget : {"(current date) + 20\n", "(current date) + 15\n", "(current date) + 25\n",
                               "(current date) + 3\n"})
        EXPECT_NE(script.find(budget), std::string::npos) << budget;
    // These texts are a contract with the code that classifies the reply. Changing the wording on
    // one side alone would send a known failure down the wrong path.
    for (const char* reply :
         {"\"MENU_ERROR: \" & errMsg", "\"DIALOG_NOT_FOUND: file-open sheet did not appear\"",
          "\"DIALOG_NOT_FOUND: go-to-folder field did not accept the path\"",
          "\"IMPORT_BTN_ERROR: the Import panel never appeared after the path was accepted\"",
          "\"IMPORT_BTN_ERROR: the Import panel appeared but exposed no Import button\"",
          "\"IMPORT_BTN_ERROR: the Import button stayed disabled for the whole wait after the path was accepted\"",
          "\"OK TEMPO_SEEN\"", "return \"OK\"\n"})
        EXPECT_NE(script.find(reply), std::string::npos) << reply;
    // The menu lookups escape every label; the compared lists hold the plain ones.
    EXPECT_NE(script.find("repeat with candidate in {\"File\", \"\xED\x8C\x8C\xEC\x9D\xBC\""), std::string::npos);
    EXPECT_NE(script.find("if {\"No\", "), std::string::npos);
    // The text stops in the middle of the condition, before the second window name, so the check
    // covers the structure and leaves that label open.
    const std::string stale = "(exists (first window whose name is \"Import\")) or (exists (first window whose name is";
    EXPECT_NE(script.find(stale), std::string::npos);
    // One statement per line: nothing follows a block opener on its line.
    std::istringstream lines(script);
    // An empty line or a semicolon anywhere in the script fails, and the offending line is printed
    // for the latter.
    for (std::string line; std::getline(lines, line);) {
        EXPECT_FALSE(line.empty());
        EXPECT_EQ(line.find(';'), std::string::npos) << line;
    }
    // The decline list leaves out any label holding a quote or backslash (none does today).
    for (const auto& label : AXLocalePolicy::importTempoAlertNoButton().allLabels())
        EXPECT_NE(script.find("\"" + label + "\""), std::string::npos) << label;
}

namespace {

// A simulated Logic Pro with an import scene, a managed .mid and the channel over it.
struct SimImport {
    corvane::testing::TempDirectory dir;
    SimLogic sim;
    // Set in the constructor body, because it is built from the temporary directory. The file goes
    // away with that directory, while its entry in the registry has to be removed by the
    // destructor.
    std::string path;

    // The members are assembled in a lambda called at once, as sim needs the finished scene when
    // it is constructed. Members in extra are applied last and would replace midiImport if they
    // carried that key.
    explicit SimImport(json midiImport, json extra = json::object())
        : sim([&] {
              json members{{"midiImport", std::move(midiImport)}};
              for (const auto& [k, v] : extra.items()) members[k] = v;
              return members;
          }()) {
        path = (dir.path() / "take.mid").string();
        // The content is just the four characters that open a MIDI file. What gets imported is set
        // by the scene, not by notes in this file.
        std::ofstream(path) << "MThd";
        // The registry is shared by the whole process, and the channel accepts only paths listed
        // in it. Without this entry the channel test would be refused before any script ran.
        SMFWriter::ManagedMIDIFileRegistry::shared().add(path);
        // Recording has to be on before the first import, since the script counts below are taken
        // from the recorded list.
        sim.host->osascript()->setScriptRecording(true);
    }
    ~SimImport() { SMFWriter::ManagedMIDIFileRegistry::shared().remove(path); }

    std::shared_ptr<AccessibilityChannel> channel() {
        AccessibilityChannel::Runtime::LiveInputs in;
        in.accessibility = sim.host->accessibility();
        in.events = sim.host->events();
        in.windowList = sim.host->windowList();
        in.logicRuntime = sim.logic;
        // The empty sleep lets the channel's waits pass at once, so the test does not spend real
        // time on them.
        in.sleepMicros = [](std::uint32_t) {};
        return std::make_shared<AccessibilityChannel>(AccessibilityChannel::Runtime::live(in),
                                                      AccessibilityChannel::builtInHandlers());
    }
    std::size_t scripts(const std::string& marker) {
        std::size_t n = 0;
        // Each comparison adds 0 or 1, so this counts scripts that contain the marker, not the
        // occurrences within one script.
        for (const auto& s : sim.host->osascript()->scripts()) n += s.find(marker) != std::string::npos;
        return n;
    }
    // The handler's opening line identifies an import script, so other scripts that are run, such
    // as one for the permission check, do not count.
    std::size_t importScripts() { return scripts("on importMIDI()"); }
    // The arrangement's regions as the simulated application holds them, on the header rows' order.
    std::function<RegionsRead()> regionReader() {
        // Each call takes a new snapshot, so reads made after the import see its regions. The
        // reader holds this and must not be used after the SimImport is gone.
        return [this]() -> RegionsRead {
            auto m = sim.app().snapshot();
            ArrangeRegionRead read;
            // Marking the read complete matters for the outcome: a region that is not found is
            // then a definite failure, state C, where a partial read would leave it at B.
            read.complete = true;
            const auto rows = m.visibleTracks();
            for (const auto& r : m.midiImport.regions)
                for (std::size_t i = 0; i < rows.size(); ++i)
                    if (rows[i]->name == r.track)
                        read.regions.push_back({r.name, static_cast<std::int64_t>(i), r.startBar, r.endBar, r.kind, {}});
            return read;
        };
    }
};

} // namespace

TEST(MIDIImportOnSimulatedLogic, OneScriptDeclinesTheTempoAndAddsATrackWithItsRegion) {
    // The empty dialogs list makes the scene start without a dialog, so the check at the end can
    // blame the import for any that remains.
    SimImport s({{"trackName", "Take 1"}, {"tempoAlert", true}}, {{"dialogs", json::array()}});
    // Tempo and track count are saved first, because the expectations below are relative to the
    // scene and not fixed numbers.
    const auto tempo = s.sim.app().snapshot().project.tempo;
    const auto tracks = s.sim.app().snapshot().tracks.size();
    auto r = importMIDIFile(s.path, defaultMIDIImportDependencies(*s.sim.logic, s.regionReader()));
    auto body = json::parse(r.text);
    EXPECT_EQ(body["state"], "A") << r.text;
    EXPECT_EQ(body["tempo_dialog_seen"], true);
    EXPECT_EQ(body["imported_regions"][0]["name"], "Take 1");
    EXPECT_EQ(body["imported_regions"][0]["start_bar"], 1);
    // Handling the tempo alert is part of the same script; no second import script is sent for it.
    EXPECT_EQ(s.importScripts(), 1u);
    auto m = s.sim.app().snapshot();
    ASSERT_EQ(m.tracks.size(), tracks + 1);
    EXPECT_EQ(m.tracks.back().name, "Take 1");
    EXPECT_EQ(m.project.tempo, tempo) << "the tempo alert was declined";
    EXPECT_TRUE(m.dialogs.empty()) << "no panel or alert left open";
    // The simulated application records the paths it imported, which shows that the full path
    // arrived unaltered and just once.
    EXPECT_EQ(m.midiImport.imported, std::vector<std::string>{s.path});
}

TEST(MIDIImportOnSimulatedLogic, TheChannelProvesTheImportFromTheArrangementsRegions) {
    // An empty import scene uses the defaults, which name the track's region "Imported MIDI". No
    // substitute region reader is passed here, so the channel has to find that region through its
    // own reading of the interface.
    SimImport s(json::object());
    auto ch = s.channel();
    auto r = ch->execute("midi.import_file", {{"path", s.path}});
    auto body = json::parse(r.text);
    EXPECT_EQ(body["state"], "A") << r.text;
    EXPECT_EQ(body["observed_delta"], 1);
    EXPECT_EQ(body["imported_regions"][0]["name"], "Imported MIDI") << r.text;
    EXPECT_EQ(body["imported_regions"][0]["start_bar"], 1);
    EXPECT_EQ(s.importScripts(), 1u);

    // A path the server did not write runs nothing.
    corvane::testing::TempDirectory other;
    // This file exists, ends in .mid and has the same content as the managed one. It differs in
    // not being registered, so that alone explains the refusal.
    const auto foreign = (other.path() / "x.mid").string();
    std::ofstream(foreign) << "MThd";
    auto refused = ch->execute("midi.import_file", {{"path", foreign}});
    // Refusals by the channel for a bad parameter are plain text and not JSON, so they are
    // compared as they stand and not parsed.
    EXPECT_EQ(refused.text, "midi.import_file path must be a server-managed Corvane temp .mid");
    EXPECT_EQ(ch->execute("midi.import_file", {}).text, "midi.import_file requires 'path'");
    EXPECT_EQ(s.importScripts(), 1u);
}

TEST(MIDIImportOnSimulatedLogic, IgnoredDeniedAndFailedImportsAreNeverStateA) {
    struct Case {
        const char* name;
        json scene;
        std::string error;
        std::string hint; // empty: not checked
        std::size_t importScripts;
    };
    // The script count tells where each case stops: 0 when the preflight fails, 1 when the script
    // ran and failed or its import was ignored. A preflight that times out is reported with the
    // same error as a denied one.
    const Case cases[] = {
        {"OK but no track", {{"faults", {{"ignoreImport", true}}}}, "readback_mismatch",
         "midi.import_file did not create a new track", 1},
        {"preflight denied", {{"faults", {{"preflight", "denied"}}}}, "system_events_automation_denied", "", 0},
        {"preflight timeout", {{"faults", {{"preflight", "timeout"}}}}, "system_events_automation_denied", "", 0},
        {"menu", {{"faults", {{"failAt", "menu"}}}}, "ax_write_failed",
         "midi.import_file menu/button click failed: MENU_ERROR: IMPORT_MENU_BAR_NOT_FOUND", 1},
        {"open panel", {{"faults", {{"failAt", "openPanel"}}}}, "dialog_not_found", "", 1},
        {"go-to-folder", {{"faults", {{"failAt", "goToFolder"}}}}, "dialog_not_found",
         "midi.import_file: DIALOG_NOT_FOUND: go-to-folder field did not accept the path", 1},
        {"no panel", {{"faults", {{"failAt", "panel"}}}}, "ax_write_failed",
         "midi.import_file menu/button click failed: IMPORT_BTN_ERROR: the Import panel never appeared after the path "
         "was accepted",
         1},
        {"disabled button", {{"faults", {{"failAt", "buttonDisabled"}}}}, "ax_write_failed",
         "midi.import_file menu/button click failed: IMPORT_BTN_ERROR: the Import button stayed disabled for the "
         "whole wait after the path was accepted",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts a new simulated application, so a fault or dialog from one cannot
        // affect the next.
        SimImport s(c.scene);
        const auto tracks = s.sim.app().snapshot().tracks.size();
        auto r = importMIDIFile(s.path, defaultMIDIImportDependencies(*s.sim.logic, s.regionReader()));
        auto body = json::parse(r.text);
        EXPECT_FALSE(r.isSuccess()) << r.text;
        EXPECT_EQ(body["state"], "C");
        EXPECT_EQ(body["error"], c.error);
        if (!c.hint.empty()) {
            EXPECT_EQ(body["hint"], c.hint);
        }
        EXPECT_EQ(s.importScripts(), c.importScripts);
        // The unchanged number of tracks confirms the reported failure from the application's
        // side, not just from the answer.
        EXPECT_EQ(s.sim.app().snapshot().tracks.size(), tracks);
    }
}

TEST(MIDIImportOnSimulatedLogic, AnImportPanelLeftOpenIsClosedFirst) {
    SimImport s(json::object(), {{"dialogs", {{{"title", "Import"}, {"buttons", {"Cancel", "Import"}}}}}});
    // Makes sure the scene really starts with the panel open; otherwise the test would pass
    // without covering the cleanup.
    ASSERT_EQ(s.sim.app().snapshot().dialogs.size(), 1u);
    auto r = importMIDIFile(s.path, defaultMIDIImportDependencies(*s.sim.logic, s.regionReader()));
    EXPECT_EQ(json::parse(r.text)["state"], "A") << r.text;
    // Both the old panel and the one opened by this import must be gone, and state A above shows
    // that the old one was not mistaken for the new.
    EXPECT_TRUE(s.sim.app().snapshot().dialogs.empty());
}

TEST(MIDIImportOnSimulatedLogic, ALocalizedInterfaceIsFoundByItsOwnLabels) {
    for (const char* language : {"de", "ko", "ja"}) {
        SCOPED_TRACE(language);
        SimImport s(json{{"tempoAlert", true}});
        // The translator supplies the interface labels for the language set on the next line,
        // taken from the same label policy that the script's candidate lists draw on.
        s.sim.host->setInterfaceLabelTranslator(AXLocalePolicy::labelTranslator());
        s.sim.app().setLanguage(language);
        auto r = importMIDIFile(s.path, defaultMIDIImportDependencies(*s.sim.logic, s.regionReader()));
        auto body = json::parse(r.text);
        EXPECT_EQ(body["state"], "A") << r.text;
        // Seeing the alert matters as much as state A: without it the empty dialog list below
        // would not show that the localized decline button was found.
        EXPECT_EQ(body["tempo_dialog_seen"], true);
        EXPECT_TRUE(s.sim.app().snapshot().dialogs.empty()) << "the tempo alert was declined by its own label";
    }
}
