// logic_midi export_track_midi and read_track_notes through `corvane-harness serve` against the
// simulated Logic Pro: one track's MIDI out of Logic Pro's own export of all MIDI tracks, a shared
// name renamed for the export and put back, and the refusals that leave no file, no open panel and
// no renamed track behind.

#include "CommandLine/TempDirectory.hpp"
#include "Corvane/Core/Host/SMFReader.hpp"
#include "Transport/HarnessServe.hpp"

#include <set>

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;
using corvane::test::Serve;

// Ticks count from the start of the region, not of the song. The last note ends at 960 + 960 =
// 1920, exactly one bar of four quarters at 480 ticks a quarter, which fits the one-bar region
// built below.
const json kBassNotes = json::array({{{"tick", 0}, {"length", 480}, {"pitch", 36}, {"velocity", 100}, {"channel", 1}},
                                     {{"tick", 480}, {"length", 240}, {"pitch", 38}, {"velocity", 90}, {"channel", 1}},
                                     {{"tick", 960}, {"length", 960}, {"pitch", 43}, {"velocity", 80}, {"channel", 2}}});
// Bars count from 1, so bar 2 begins one full bar after tick zero.
constexpr int kBassRegionStartBar = 2;

// The project package as Logic Pro saves it, stating `tracks` tracks.
void writePackage(const fs::path& home, std::size_t tracks) {
    const fs::path package = home / "Song.logicx";
    // Both directories have to exist before the streams below open, because an ofstream creates a
    // file but not its parents. Each stream is a temporary, so its file is closed at the end of
    // its statement.
    fs::create_directories(package / "Resources");
    fs::create_directories(package / "Alternatives" / "000");
    std::ofstream(package / "Resources" / "ProjectInformation.plist") << "<plist/>";
    std::ofstream(package / "Alternatives" / "000" / "ProjectData") << "data";
    std::ofstream(package / "Alternatives" / "000" / "MetaData.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        << "<key>NumberOfTracks</key><integer>" << tracks << "</integer>\n</dict>\n</plist>\n";
}

// An open project of software-instrument tracks named `names`, the one at `selected` the only
// selected track (the exact rename renames the selected track alone); Bass holds one region of notes.
json exportScene(const fs::path& home, const std::vector<std::string>& names, const json& extra = json::object(),
                 std::size_t selected = 0) {
    // The package states as many tracks as there are names. A test that replaces the tracks
    // through `extra` therefore has to pass names of the same count, hidden tracks and stack
    // members included.
    writePackage(home, names.size());
    json tracks = json::array();
    for (std::size_t i = 0; i < names.size(); ++i)
        tracks.push_back({{"name", names[i]}, {"type", "software_instrument"}, {"selected", i == selected}});
    // Hidden tracks on show: a census that navigates nothing can then prove the list complete.
    json scene = {{"project", {{"name", "Song"}, {"path", (home / "Song.logicx").string()}}},
                  {"tracks", tracks},
                  {"arrange", {{"hiddenTracksShown", true}}},
                  {"regions",
                   {{"items",
                     {{{"track", "Bass"}, {"name", "Line"}, {"start", kBassRegionStartBar},
                       {"end", kBassRegionStartBar + 1}, {"notes", kBassNotes}}}}}}};
    // A key in `extra` replaces the whole top-level member and is not merged into it. Passing
    // tracks discards the list built above together with `selected`, and passing arrange discards
    // hiddenTracksShown unless it is stated again.
    for (const auto& [key, value] : extra.items()) scene[key] = value;
    return scene;
}

// A served session over one scene that keeps the references the commands need. Call referenced()
// before using project or refs; both are empty until then.
struct ExportServe : Serve {
    ExportServe(const fs::path& home, const json& scene)
        : Serve(home, {}, corvane::test::writeServeScene(home, scene), corvane::test::privateServeRuntime(home), false,
                true) {}

    // The project reference and each track's reference by index, from a census of the tracks.
    std::string project;
    // Keyed by the zero-based track index, so refs[0] is the first name given to exportScene.
    // Indexing with a missing key inserts an empty reference, which a command would then be sent.
    std::map<std::int64_t, std::string> refs;
    // Waits for the session to settle, takes a census of the tracks and stores what it issued.
    // Rows without a track_ref are skipped, so true means a project reference and at least one
    // track reference, not one for every track.
    bool referenced() {
        if (!settled()) return false;
        auto census = call("logic_project", "inspect_session", {{"domains", json::array({"tracks"})}});
        if (!census || census->isError) return false;
        project = census->body["project"].value("project_ref", "");
        for (const auto& row : census->body["tracks"]["rows"])
            if (row.contains("track_ref")) refs[row["track_index"].get<std::int64_t>()] = row["track_ref"];
        return !project.empty() && !refs.empty();
    }
    // Turns a missing reply into an error answer with a readable text, so the tests can look at
    // isError and text without checking an optional first.
    Answer midi(const std::string& command, const json& params) {
        auto answer = call("logic_midi", command, params);
        return answer ? *answer : Answer{json(), true, "(no answer)"};
    }
};

// The notes the simulated export writes for Bass's region, as the answer lists them.
json expectedBassNotes(std::int64_t ppq) {
    // Moves the region's notes to song position with four quarters to the bar. At 480 ticks a
    // quarter the origin is (2 - 1) * 4 * 480 = 1920, so the second note, at tick 480 with length
    // 240, runs from 1920 + 480 = 2400 to 2640. Note ticks are added unscaled, whatever the ppq.
    json notes = json::array();
    const std::int64_t origin = (kBassRegionStartBar - 1) * 4 * ppq;
    for (const auto& n : kBassNotes) {
        const std::int64_t start = origin + n["tick"].get<std::int64_t>();
        const std::int64_t length = n["length"];
        notes.push_back({{"pitch", n["pitch"]},
                         {"velocity", n["velocity"]},
                         {"channel", n["channel"]}, // the reader numbers channels from 1, as the scene does
                         {"start_tick", start},
                         {"end_tick", start + length},
                         {"duration_ticks", length}});
    }
    return notes;
}

// The managed temporary export directories left under the session's private runtime directory.
std::vector<std::string> leftoverExportDirectories(const fs::path& home) {
    std::vector<std::string> left;
    // With the error code a run directory that cannot be opened gives an empty walk and so an
    // empty list, not an exception.
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(home / "run", error))
        if (entry.path().filename().string().starts_with("CorvaneExport-")) left.push_back(entry.path().string());
    return left;
}

// Names in the order of the dumped track list, so comparing them with the scene's names checks
// order and count as well as spelling.
std::vector<std::string> trackNames(const json& state) {
    std::vector<std::string> names;
    for (const auto& track : state["tracks"]) names.push_back(track["name"]);
    return names;
}

TEST(MIDIExportServed, ExportsOneTracksMIDIIntoANewFileAndReadsTheSameNotesWithoutOne) {
    corvane::testing::TempDirectory home;
    // The export goes into a directory of its own, apart from the project package and the
    // session's files, so that the listing further down can demand exactly one file.
    fs::create_directories(home.path() / "t");
    const fs::path out = home.path() / "t" / "out.mid";
    ExportServe serve(home.path(), exportScene(home.path(), {"Bass", "Keys"}));
    ASSERT_TRUE(serve.referenced());

    auto exported = serve.midi("export_track_midi", {{"project_ref", serve.project}, {"target_ref", serve.refs[0]},
                                                     {"path", out.string()}});
    ASSERT_FALSE(exported.isError) << exported.text;
    const auto& body = exported.body;
    EXPECT_EQ(body["state"], "A");
    EXPECT_EQ(body["operation"], "midi.export_track_midi");
    EXPECT_EQ(body["provider"], "native_whole_project_smf_export");
    EXPECT_EQ(body["verification_scope"], "export_artifact_and_track_binding");
    EXPECT_EQ(body["timing_origin"], "smf_tick_zero");
    EXPECT_EQ(body["path"], out.string());
    // Bass is a name no other track has, so the export needs no rename and the answer says nothing
    // of one.
    EXPECT_FALSE(body.contains("temporary_track_rename"));
    // The expectation is built from the ppq the answer states, so it holds for whatever resolution
    // the export was written in.
    EXPECT_EQ(body["notes"], expectedBassNotes(body["ppq"])) << exported.text;
    EXPECT_EQ(body["empty"], false);

    // The file holds the conductor and Bass alone, as the reader reads it back.
    const auto text = corvane::test::slurp(out);
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    auto document = corvane::SMFReader::parse(bytes);
    ASSERT_TRUE(document) << document.error().description();
    // Two tracks are the conductor and Bass. The note count then shows that nothing from another
    // track was merged in.
    EXPECT_EQ(document->trackCount, 2);
    EXPECT_EQ(document->notes.size(), kBassNotes.size());
    EXPECT_FALSE(corvane::SMFReader::extractTrack("Keys", bytes)) << "only Bass was kept";
    EXPECT_TRUE(leftoverExportDirectories(home.path()).empty());

    auto read = serve.midi("read_track_notes", {{"project_ref", serve.project}, {"target_ref", serve.refs[0]}});
    ASSERT_FALSE(read.isError) << read.text;
    EXPECT_EQ(read.body["state"], "A");
    EXPECT_EQ(read.body["operation"], "midi.read_track_notes");
    // Compared with the notes of the export, so the two commands must agree with each other as
    // well as with the scene.
    EXPECT_EQ(read.body["notes"], body["notes"]);
    EXPECT_FALSE(read.body.contains("path"));
    EXPECT_TRUE(leftoverExportDirectories(home.path()).empty());
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(home.path() / "t")) files.push_back(entry.path());
    EXPECT_EQ(files, std::vector<fs::path>{out}) << "the note read writes no file of its own";

    auto state = serve.finish();
    EXPECT_EQ(state["midiExportPanel"]["open"], false) << state["midiExportPanel"].dump();
    // The note read also goes through Logic Pro's export panel, although it leaves no file for the
    // caller; hence two writes for two commands.
    EXPECT_EQ(state["midiExportPanel"]["written"].size(), 2u) << "one export per command";
    EXPECT_EQ(trackNames(state), (std::vector<std::string>{"Bass", "Keys"}));
}

TEST(MIDIExportServed, ASharedNameIsExportedOnlyUnderATemporaryNameThatIsPutBack) {
    corvane::testing::TempDirectory home;
    const std::vector<std::string> names{"Bass", "Keys", "Drums", "Keys"};
    // The second Keys, index 3, is both the target and the one selected track, which the temporary
    // rename depends on.
    ExportServe serve(home.path(), exportScene(home.path(), names, json::object(), 3));
    ASSERT_TRUE(serve.referenced());
    const json target = {{"project_ref", serve.project}, {"target_ref", serve.refs[3]}};

    auto refused = serve.midi("read_track_notes", target);
    EXPECT_TRUE(refused.isError);
    EXPECT_EQ(refused.body["error"], "ambiguous_target") << refused.text;
    // Indices count from zero and include the target itself: Keys stands at 1 and 3.
    EXPECT_EQ(refused.body["colliding_track_indices"], json({1, 3}));
    EXPECT_EQ(refused.body["temporary_rename_available"], true);

    json allowed = target;
    // The same request with permission added. Without this flag a shared name is refused, even
    // though the answer says a rename is available.
    allowed["allow_temporary_track_rename"] = true;
    auto read = serve.midi("read_track_notes", allowed);
    ASSERT_FALSE(read.isError) << read.text;
    EXPECT_EQ(read.body["state"], "A");
    const auto& rename = read.body["temporary_track_rename"];
    EXPECT_EQ(rename["original_name"], "Keys");
    EXPECT_EQ(rename["restoration"], "restored");
    const std::string temporary = rename.value("temporary_name", "");
    EXPECT_TRUE(temporary.starts_with("CRVQX-")) << temporary;
    // The prefix takes 6 of the 42 characters, which leaves 36 for the rest of the name.
    EXPECT_EQ(temporary.size(), 42u) << temporary;
    EXPECT_EQ(read.body["ui_effects"]["temporary_track_name"], "restored");

    auto state = serve.finish();
    EXPECT_EQ(trackNames(state), names) << "both headers are Keys again";
    // The refusal opened no panel; the allowed read opened it once.
    EXPECT_EQ(state["midiExportPanel"]["written"].size(), 1u) << state["midiExportPanel"].dump();
}

// Injects one fault per case into the simulated Logic Pro, two in the rename and two in the save,
// and checks that the answer, the disk and the track header agree that no export succeeded.
TEST(MIDIExportServed, RefusedOrIgnoredWritesNeverReportAnExport) {
    struct Case {
        std::string what;
        std::vector<std::string> names;
        // Index of the track to export. It is also passed to exportScene as the selected track, so
        // the rename is available and the injected fault is what stops the command.
        std::int64_t target;
        // A function and not a plain value, because the destination lies in a temporary directory
        // that is made afresh inside the loop.
        std::function<json(const fs::path& out)> extra;
        std::set<std::string> codes; // the answer the fault gives
        // Set when the fault itself puts a file at the destination. That file must then survive
        // with its contents, where the other cases demand that nothing exists there.
        bool leavesForeignFile = false;
        std::string header; // the target's name in the dumped scene; empty: unchanged
    };
    const std::vector<Case> cases = {
        {"the rename is not read back",
         {"Bass", "Keys", "Keys"},
         2,
         [](const fs::path&) { return json{{"trackRename", {{"ignoresRenamesAfter", 0}}}}; },
         {"temporary_rename_preparation_unconfirmed"},
         false,
         ""},
        {"the rename lands another name",
         {"Bass", "Keys", "Keys"},
         2,
         [](const fs::path&) { return json{{"trackRename", {{"commitsInstead", "Other"}}}}; },
         {"temporary_rename_preparation_unconfirmed"},
         false,
         "Other"},
        {"OK writes nothing",
         {"Bass", "Keys"},
         0,
         [](const fs::path&) { return json{{"midiExportPanel", {{"faults", {{"okWritesNothing", true}}}}}}; },
         {"unreadable_midi_artifact"},
         false,
         ""},
        {"a file appears at the destination during the export",
         {"Bass", "Keys"},
         0,
         [](const fs::path& out) { return json{{"midiExportPanel", {{"faults", {{"okAlsoCreates", out.string()}}}}}}; },
         // The final exclusive create meets the other file.
         {"midi_export_failed"},
         true,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        corvane::testing::TempDirectory home;
        const fs::path out = home.path() / "out.mid";
        // Each case has a new home and a new server, so a fault or a leftover name cannot reach
        // the next one.
        ExportServe serve(home.path(), exportScene(home.path(), c.names, c.extra(out), c.target));
        ASSERT_TRUE(serve.referenced());
        auto answer = serve.midi("export_track_midi", {{"project_ref", serve.project},
                                                       {"target_ref", serve.refs[c.target]},
                                                       {"path", out.string()},
                                                       {"allow_temporary_track_rename", true}});
        EXPECT_TRUE(answer.isError);
        EXPECT_NE(answer.body["state"], "A") << answer.text;
        EXPECT_EQ(answer.body["success"], false);
        EXPECT_TRUE(c.codes.contains(answer.body.value("error", ""))) << answer.text;
        if (c.leavesForeignFile) {
            // This is the text the simulated fault writes, so finding it intact shows that the
            // export neither replaced nor removed the file.
            EXPECT_EQ(corvane::test::slurp(out), "someone else's file") << "the other program's file is untouched";
        } else {
            EXPECT_FALSE(fs::exists(out));
        }
        EXPECT_TRUE(leftoverExportDirectories(home.path()).empty());
        auto state = serve.finish();
        const std::string shown = state["tracks"][c.target]["name"];
        // Where the rename was ignored or not needed, the header keeps its old name. Where another
        // name landed, Other is still there after the refusal, and the answer has to report it.
        EXPECT_EQ(shown, c.header.empty() ? c.names[c.target] : c.header);
        // These members are present only in some of the answers. Where the original name is given,
        // the residual name must match the header actually shown, so that a user can find the
        // track and put it right.
        if (answer.body.contains("temporary_original_name")) {
            EXPECT_EQ(answer.body["temporary_original_name"], c.names[c.target]);
            EXPECT_EQ(answer.body.value("observed_residual_name", ""), shown) << "the answer names the header";
        }
    }
}

// A refusal a client can act on: what kept the export from starting, and what to do before retrying.
// Nothing is exported, renamed or left behind.
TEST(MIDIExportServed, ARefusalBeforeTheExportNamesItsCure) {
    // The hint is the same for the three refusals; what tells them apart is the error and the
    // detail.
    const std::string hint = "No completed export or note observation is reported. Inspect the explicit destination "
                             "before retrying after a file-write failure; native UI cleanup may be unconfirmed.";
    const std::string unread = "The track list could not be read completely: hidden tracks or closed track stacks "
                               "kept it from being read in full. Show the hidden tracks and open the track stacks, "
                               "then retry";
    // One track of a scene, not selected unless `more` says so. Members of `more` overwrite the
    // defaults, as {"type", "stack"} does for a closed stack.
    const auto track = [](const std::string& name, const json& more = json::object()) {
        json t = {{"name", name}, {"type", "software_instrument"}, {"selected", false}};
        for (const auto& [key, value] : more.items()) t[key] = value;
        return t;
    };
    struct Case {
        std::string what;
        // The names expected in the dumped state afterwards, which also give the package its track
        // count. Where `extra` supplies its own tracks, both lists must hold the same names in the
        // same order.
        std::vector<std::string> names;
        json extra;
        std::int64_t target;
        // Has an effect only when `extra` brings no tracks of its own; the first two cases mark
        // Bass as selected in their own lists.
        std::size_t selected;
        std::string error;
        std::string detail;
        json uiEffects;
    };
    // In the first two cases the target, Bass, is visible and selected, yet the export is refused
    // because the list as a whole cannot be proved complete. In the third the list is complete,
    // but the target is Keys at 2 while Bass at 0 is selected.
    const std::vector<Case> cases = {
        {"a hidden track not on show",
         {"Bass", "Keys", "Guide"},
         {{"tracks", {track("Bass", {{"selected", true}}), track("Keys"), track("Guide", {{"hidden", true}})}},
          {"arrange", {{"hiddenTracksShown", false}}}},
         0, 0, "incomplete_track_population", unread, {{"restoration", "unconfirmed"}}},
        {"a closed track stack",
         {"Bass", "Strings", "Violins"},
         {{"tracks", {track("Bass", {{"selected", true}}), track("Strings", {{"type", "stack"}}),
                      track("Violins", {{"stack", "Strings"}})}}},
         0, 0, "incomplete_track_population", unread, {{"restoration", "unconfirmed"}}},
        {"a shared name whose track is not the selected one",
         {"Bass", "Keys", "Keys"},
         json::object(),
         2, 0, "temporary_rename_unavailable",
         "A temporary track rename is not available for this target: the rename is made only on the one selected "
         "track. Select the target track alone, then retry",
         {{"temporary_track_name", "not_changed"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        corvane::testing::TempDirectory home;
        const fs::path out = home.path() / "out.mid";
        ExportServe serve(home.path(), exportScene(home.path(), c.names, c.extra, c.selected));
        ASSERT_TRUE(serve.referenced());
        // Checked before refs is indexed, since a missing key would quietly become an empty
        // reference and lead to a different refusal.
        ASSERT_TRUE(serve.refs.contains(c.target));
        auto answer = serve.midi("export_track_midi", {{"project_ref", serve.project},
                                                       {"target_ref", serve.refs[c.target]},
                                                       {"path", out.string()},
                                                       {"allow_temporary_track_rename", true}});
        EXPECT_TRUE(answer.isError);
        EXPECT_EQ(answer.body["error"], c.error) << answer.text;
        EXPECT_EQ(answer.body["state"], "C");
        EXPECT_EQ(answer.body["hint"], hint);
        EXPECT_EQ(answer.body["detail"], c.detail);
        EXPECT_EQ(answer.body["ui_effects"], c.uiEffects);
        EXPECT_FALSE(fs::exists(out));
        EXPECT_TRUE(leftoverExportDirectories(home.path()).empty());
        auto state = serve.finish();
        // The dumped state lists hidden tracks and stack members too, so the full set of names is
        // compared.
        EXPECT_EQ(trackNames(state), c.names);
        EXPECT_FALSE(state.value("midiExportPanel", json::object()).contains("written")) << "no export was made";
    }
}

// create_marker leaves the Marker List open as Logic Pro's main window. The references the next census
// issues still resolve to their tracks; the export, which Logic Pro runs from its main window, is then
// refused before anything is pressed, naming the window in the way.
TEST(MIDIExportServed, AFreshReferenceResolvesWhileTheMarkerListIsOpenAndTheRefusalNamesIt) {
    corvane::testing::TempDirectory home;
    const fs::path out = home.path() / "out.mid";
    ExportServe serve(home.path(), exportScene(home.path(), {"Bass", "Keys"}));
    // The marker has to be created before the census. That way the references used below are
    // issued while the Marker List is already the main window.
    ASSERT_TRUE(serve.settled());
    auto marker = serve.call("logic_navigate", "create_marker", {{"name", "Chorus"}});
    ASSERT_TRUE(marker);
    ASSERT_FALSE(marker->isError) << marker->text;
    ASSERT_TRUE(serve.referenced());

    auto answer = serve.midi("export_track_midi",
                             {{"project_ref", serve.project}, {"target_ref", serve.refs[0]}, {"path", out.string()}});
    EXPECT_TRUE(answer.isError);
    // The reference itself must resolve. A stale_target here would send the client off to take
    // another census, which could not help while the window is in the way.
    EXPECT_NE(answer.body["error"], "stale_target") << answer.text;
    EXPECT_EQ(answer.body["error"], "native_export_unverified") << answer.text;
    EXPECT_EQ(answer.body["detail"], "original_window_not_main") << answer.text;
    EXPECT_EQ(answer.body["main_window_title"], "Song - Marker List") << answer.text;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(leftoverExportDirectories(home.path()).empty());
    auto state = serve.finish();
    EXPECT_EQ(trackNames(state), (std::vector<std::string>{"Bass", "Keys"}));
    // The refusal leaves the Marker List as it was: it names the window and does not close it.
    EXPECT_EQ(state["windows"]["markerList"], true) << state["windows"];
    EXPECT_FALSE(state.value("midiExportPanel", json::object()).contains("written")) << "no export was made";
}

TEST(MIDIExportServed, ALayoutThatDoesNotTypeGoToFolderIsRefusedWithNoFile) {
    corvane::testing::TempDirectory home;
    const fs::path out = home.path() / "out.mid";
    // Both tracks and names are in order here, so the keyboard layout is the one thing in this
    // scene that stands against the export.
    ExportServe serve(home.path(), exportScene(home.path(), {"Bass", "Keys"},
                                               {{"desktop", {{"inputSource", "com.apple.keylayout.German"}}}}));
    ASSERT_TRUE(serve.referenced());
    auto answer = serve.midi("export_track_midi",
                             {{"project_ref", serve.project}, {"target_ref", serve.refs[0]}, {"path", out.string()}});
    EXPECT_TRUE(answer.isError);
    EXPECT_EQ(answer.body["error"], "native_export_unverified") << answer.text;
    // The detail gives the stage first and the reason after the colon: the save panel was being
    // made ready when the Go to Folder key was refused.
    EXPECT_EQ(answer.body["detail"], "save_panel_ready:go_to_folder_key_refused");
    EXPECT_EQ(answer.body["ui_effects"], json({{"restoration", "unconfirmed"}}));
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(leftoverExportDirectories(home.path()).empty());
    auto state = serve.finish();
    // The panel member is dumped only while the panel is open or has written something.
    const json panel = state.value("midiExportPanel", json::object());
    // A dump without the panel member counts as closed. Together with the next check this shows
    // that the panel is gone and that nothing was saved from it.
    EXPECT_EQ(panel.value("open", false), false) << "the refused panel was cancelled";
    EXPECT_FALSE(panel.contains("written")) << panel.dump();
    // The user's input source is left as it was; the command does not switch layouts to get its
    // key through.
    EXPECT_EQ(state["desktop"]["inputSource"], "com.apple.keylayout.German");
}

// Sends bad requests one after another to a single server and checks at the end that none of them
// had an effect. One server is enough because a refused request must leave nothing for the next
// one to meet.
TEST(MIDIExportServed, BadInputIsRefusedBeforeAnythingIsPressedRenamedOrWritten) {
    corvane::testing::TempDirectory home;
    const fs::path existing = home.path() / "existing.mid";
    std::ofstream(existing) << "mine";
    ExportServe serve(home.path(), exportScene(home.path(), {"Bass", "Keys", "Keys"}));
    ASSERT_TRUE(serve.referenced());
    const std::string references = " requires explicit project_ref and track target_ref UUID references; selection, "
                                   "indices, port and unknown parameters are not supported";
    const std::string pathRefusal = "export_track_midi requires an absolute new .mid path";
    // Valid in form, but aimed at the second Keys, a shared name, with no permission to rename. A
    // request that got as far as the name check would answer ambiguous_target, so the errors
    // expected below also show that the input is checked first.
    const json ok = {{"project_ref", serve.project}, {"target_ref", serve.refs[2]},
                     {"path", (home.path() / "new.mid").string()}};
    // Copies ok, removes keys and then sets the changed ones, so a key named in both ends up set.
    // With empty changes the request stays as ok has it, path included, which is what the note
    // read is refused for.
    auto with = [&](const json& changes, const std::vector<std::string>& removed = {}) {
        json params = ok;
        for (const auto& key : removed) params.erase(key);
        for (const auto& [key, value] : changes.items()) params[key] = value;
        return params;
    };
    struct Case {
        std::string what;
        std::string command;
        json params;
        std::string error;
        // Compared as a prefix, so the answer's hint may go on after this text.
        std::string hint; // empty: not compared
    };
    const std::vector<Case> cases = {
        {"a relative path", "export_track_midi", with({{"path", "t/out.mid"}}), "invalid_params", pathRefusal},
        {"not .mid", "export_track_midi", with({{"path", (home.path() / "out.midi").string()}}), "invalid_params",
         pathRefusal},
        {"an existing item", "export_track_midi", with({{"path", existing.string()}}), "destination_exists", ""},
        {"no project reference", "export_track_midi", with({}, {"project_ref"}), "invalid_params",
         "export_track_midi" + references},
        {"a track reference that is no UUID", "export_track_midi", with({{"target_ref", "trk_1"}}), "invalid_params",
         "export_track_midi" + references},
        // Keys the command does not take are refused by the tool's parameter contract before the command
        // sees them.
        {"a path for the note read", "read_track_notes", with({}), "invalid_params", "Unknown parameters: path."},
        {"a selection", "read_track_notes", with({{"selection", true}}, {"path"}), "invalid_params",
         "Unknown parameters: selection."},
        {"an index", "export_track_midi", with({{"index", 2}}), "invalid_params", "Unknown parameters: index."},
        {"a port", "export_track_midi", with({{"port", "keycmd"}}), "invalid_params", "Unknown parameters: port."},
        {"the rename permission as text", "export_track_midi", with({{"allow_temporary_track_rename", "true"}}),
         "invalid_params", "allow_temporary_track_rename must be a boolean"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto answer = serve.midi(c.command, c.params);
        EXPECT_TRUE(answer.isError);
        EXPECT_EQ(answer.body["error"], c.error) << answer.text;
        if (!c.hint.empty()) {
            EXPECT_TRUE(answer.body.value("hint", "").starts_with(c.hint)) << answer.text;
        }
    }
    // The destination in ok, which several of the refused requests carry unchanged.
    EXPECT_FALSE(fs::exists(home.path() / "new.mid"));
    EXPECT_EQ(corvane::test::slurp(existing), "mine");
    auto state = serve.finish();
    EXPECT_EQ(trackNames(state), (std::vector<std::string>{"Bass", "Keys", "Keys"}));
    EXPECT_FALSE(state.value("midiExportPanel", json::object()).contains("written"));
    // Counts presses over the whole session, so it covers every request above at once.
    EXPECT_EQ(serve.events()["presses"], 0) << "no panel was opened";
}

} // namespace
