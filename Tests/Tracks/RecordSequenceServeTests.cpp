// record_sequence served with the full tool set against the simulated Logic Pro: refusals stage
// nothing, a valid request puts the playhead at bar 1 under the Beats display mode, puts the mode back
// and ends honestly at the import, and no staged file outlives any request.

#include "Transport/HarnessServe.hpp"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// The demo project, its package in the test's home.
std::filesystem::path sceneIn(const std::filesystem::path& home) {
    auto path = home / "scene.json";
    std::ofstream(path) << json{{"project", {{"name", "Demo"}, {"path", (home / "Music" / "Demo.logicx").string()},
                                            {"tempo", 120}}}}
                               .dump();
    return path;
}

// Where the server stages its MIDI files under the test's home; empty (or absent) between requests.
bool nothingStaged(const std::filesystem::path& home) {
    auto managed = home / "Library" / "Caches" / "Corvane" / "smf";
    return !std::filesystem::exists(managed) || std::filesystem::is_empty(managed);
}

TEST(RecordSequenceServe, RefusalsStageNothing) {
    testing::TempDirectory home;
    Serve serve(home.path(), {}, sceneIn(home.path()));
    ASSERT_TRUE(serve.initialized());
    struct Case {
        json params;
        std::string text;
    };
    const Case cases[] = {
        {json::object(), "record_sequence requires 'notes' (semicolon-separated 'pitch,offsetMs,durMs[,vel[,ch]]')"},
        {{{"notes", 60}}, "record_sequence requires 'notes' as a non-empty string"},
        {{{"notes", ";"}}, "record_sequence: 'notes' parsed to zero events (input: ';')"},
        {{{"notes", "60,0,100"}, {"port", "IAC"}}, "port parameter not supported for record_sequence"},
        {{{"notes", "60,0,100"}, {"bar", 10000}}, "record_sequence 'bar' must be an integer in 1..9999"},
        {{{"notes", "60,0,100"}, {"tempo", 1000}}, "record_sequence 'tempo' must be numeric in 5..999"},
        {{{"notes", "60,3600000,1"}},
         "record_sequence: invalid 'notes' \u2014 sequence end exceeds record_sequence SMF safety cap 3600000ms"},
    };
    for (const auto& c : cases) {
        auto answer = serve.call("logic_tracks", "record_sequence", c.params);
        ASSERT_TRUE(answer) << c.params;
        EXPECT_TRUE(answer->isError) << c.params;
        if (answer->body.is_object()) {
            EXPECT_EQ(answer->body["hint"], c.text) << answer->text;
        } else {
            EXPECT_EQ(answer->text, c.text);
        }
        EXPECT_TRUE(nothingStaged(home.path())) << c.params;
    }
    std::string many;
    for (int i = 0; i < 1025; ++i) many += (i ? ";" : "") + std::string("60,") + std::to_string(i) + ",1";
    auto tooMany = serve.call("logic_tracks", "record_sequence", {{"notes", many}});
    ASSERT_TRUE(tooMany);
    EXPECT_EQ(tooMany->text, "record_sequence: too many notes (1025 > 1024 max for SMF import)");
    EXPECT_TRUE(nothingStaged(home.path()));
    serve.finish();
}

// A take at bar 2 or 3 runs the whole road: the playhead is put at bar 1 (from bar 5), the file carries
// the bar, and the simulated Logic Pro lays it out from the playhead to the bar its last note ends in.
// The answer names the track and the region it created, and the dumped state holds exactly those.
TEST(RecordSequenceServe, ATakeAtAnyBarIsReadBackAsTheRegionItCreated) {
    struct Case {
        std::int64_t bar;
        std::int64_t endBar;
    };
    for (const Case c : {Case{2, 3}, Case{3, 4}}) {
        SCOPED_TRACE("bar " + std::to_string(c.bar));
        testing::TempDirectory home;
        Serve serve(home.path(), {}, sceneIn(home.path()));
        ASSERT_TRUE(serve.initialized());
        ASSERT_TRUE(serve.transport("goto_position", {{"bar", 5}}));
        auto answer = serve.call("logic_tracks", "record_sequence", {{"notes", "60,0,500;64,500,500"}, {"bar", c.bar}});
        ASSERT_TRUE(answer);
        EXPECT_FALSE(answer->isError) << answer->text;
        EXPECT_EQ(answer->body["verified"], true) << answer->text;
        EXPECT_EQ(answer->body["verify_source"], "ax_region_delta") << answer->text;
        EXPECT_EQ(answer->body["expected_end_bar"], c.endBar) << answer->text;
        EXPECT_EQ(answer->body["start_bar"], 1) << answer->text;
        EXPECT_EQ(answer->body["end_bar"], c.endBar) << answer->text;
        EXPECT_EQ(answer->body["display_mode_switched_from"], "Beats & Project") << answer->text;
        EXPECT_EQ(answer->body["display_mode_restored"], true) << answer->text;
        EXPECT_TRUE(nothingStaged(home.path()));
        auto state = serve.finish();
        EXPECT_EQ(state["transport"]["position"], "1.1.1.1") << state["transport"];
        const auto& tracks = state["tracks"];
        ASSERT_TRUE(tracks.is_array() && !tracks.empty());
        // The demo's seven tracks and the one created, last.
        EXPECT_EQ(tracks.size(), 8u) << tracks;
        EXPECT_EQ(tracks.back()["name"], answer->body["target_track_name"]);
        const json region = {{"track", answer->body["target_track_name"]},
                             {"name", answer->body["region_name"]},
                             {"startBar", 1},
                             {"endBar", c.endBar},
                             {"kind", "midi"}};
        EXPECT_EQ(state["midiImport"]["regions"], json::array({region})) << state["midiImport"];
    }
}

// No "Corvane-<uid>-*" directory of a request outlives it, whatever the import did.
bool noManagedDirectory(const std::filesystem::path& home) {
    auto managed = home / "Library" / "Caches" / "Corvane" / "smf";
    if (!std::filesystem::exists(managed)) return true;
    const std::string prefix = "Corvane-" + std::to_string(::getuid()) + "-";
    for (const auto& entry : std::filesystem::directory_iterator(managed))
        if (entry.path().filename().string().starts_with(prefix)) return false;
    return true;
}

// One quarter note at 120 bpm on bar 1 reaches Logic Pro as exactly the file the writer composes; an
// import that answers but imports nothing is never called verified, and its file is removed too.
TEST(RecordSequenceServe, OneNoteReachesLogicProByteForByteAndNoFileRemains) {
    const std::string expected = "4D 54 68 64 00 00 00 06 00 00 00 01 01 E0 4D 54 72 6B 00 00 00 1C 00 FF 51 03 07 A1 "
                                 "20 00 FF 58 04 04 02 18 08 00 90 3C 64 83 60 90 3C 00 00 FF 2F 00";
    struct Case {
        const char* what;
        const char* midiImport;
        bool imports;
    };
    const Case cases[] = {
        {"imported", R"({})", true},
        {"import ignored", R"({"faults": {"ignoreImport": true}})", false},
    };
    for (const auto& c : cases) {
        testing::TempDirectory home;
        const auto scene = home.path() / "scene.json";
        std::ofstream(scene) << R"({"project": {"name": "Demo", "path": "/home/user/Music/Demo.logicx", "tempo": 120},
                                   "midiImport": )"
                             << c.midiImport << "}";
        Serve serve(home.path(), {}, scene);
        ASSERT_TRUE(serve.initialized()) << c.what;
        auto answer = serve.call("logic_tracks", "record_sequence", {{"notes", "60,0,500,100"}, {"tempo", 120}});
        ASSERT_TRUE(answer) << c.what;
        EXPECT_TRUE(noManagedDirectory(home.path())) << c.what;
        auto state = serve.finish();
        const auto& imported = state["midiImport"];
        if (c.imports) {
            ASSERT_EQ(imported["importedBytes"].size(), 1u) << c.what << ": " << imported;
            EXPECT_EQ(imported["importedBytes"][0], expected) << c.what;
            ASSERT_EQ(imported["imported"].size(), 1u) << c.what;
            EXPECT_FALSE(std::filesystem::exists(imported["imported"][0].get<std::string>())) << c.what;
        } else {
            EXPECT_TRUE(answer->isError) << c.what << ": " << answer->text;
            EXPECT_NE(answer->body.value("state", ""), "A") << c.what << ": " << answer->text;
            EXPECT_NE(answer->body.value("verified", false), true) << c.what;
            EXPECT_FALSE(imported.contains("importedBytes")) << c.what;
        }
    }
}

TEST(RecordSequenceServe, ADisplayModeThatNeverSettlesOrWillNotComeBackStopsTheImport) {
    struct Case {
        std::string ignored;
        std::string error;
    };
    const Case cases[] = {
        {"controlbar/displaymode/menu/Beats", "display_mode_switch_unsettled"},
        {"controlbar/displaymode/menu/Beats & Project", "display_mode_restore_unverified"},
    };
    for (const auto& c : cases) {
        testing::TempDirectory home;
        Serve serve(home.path(), {c.ignored}, sceneIn(home.path()));
        ASSERT_TRUE(serve.initialized());
        auto answer = serve.call("logic_tracks", "record_sequence", {{"notes", "60,0,500"}});
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->isError) << answer->text;
        EXPECT_NE(answer->body.value("verified", false), true);
        EXPECT_EQ(answer->body["error"], c.error) << answer->text;
        EXPECT_EQ(answer->body["display_mode_switched_from"], "Beats & Project") << answer->text;
        EXPECT_EQ(answer->text.find("midi.import_file"), std::string::npos) << answer->text;
        EXPECT_TRUE(nothingStaged(home.path())) << c.ignored;
        serve.finish();
    }
}

} // namespace
} // namespace corvane::test
