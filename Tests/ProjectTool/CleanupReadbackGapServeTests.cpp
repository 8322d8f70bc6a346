// Over MCP: a saved project whose metadata file counts more tracks than the arrange shows. The audit
// binds the file to the open project and reports the gap, and cleanup apply refuses its rename step
// before anything is renamed, since the plan's track indices may not be the live arrange's.

#include "CommandLine/TempDirectory.hpp"
#include "Transport/HarnessServe.hpp"

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// The project saved at home/Song.logicx with `fileTracks` in its metadata, the Mixer showing.
fs::path gapServeScene(const fs::path& home, const json& tracks, int fileTracks) {
    auto package = home / "Song.logicx";
    fs::create_directories(package / "Alternatives" / "000");
    std::ofstream(package / "Alternatives" / "000" / "MetaData.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n<key>NumberOfTracks</key>"
           "<integer>" + std::to_string(fileTracks) + "</integer>\n</dict>\n</plist>\n";
    // The scene names the package written above as the open project, which lets the audit bind the
    // file's count to it.
    json scene = {{"project", {{"name", "Song"}, {"path", package.string()}}},
                  {"windows", {{"mixer", true}, {"markerList", true}}},
                  {"tracks", tracks},
                  {"dialogs", json::array()}};
    auto path = home / "scene.json";
    std::ofstream(path) << scene.dump();
    return path;
}

std::vector<std::string> gapServeEnvironment(const fs::path& home) {
    auto environment = corvane::test::privateServeRuntime(home);
    environment.push_back("LOG_LEVEL=info");
    return environment;
}

// Runs the audit and then the rename step against one server per case, then reads the track names
// the session ended with, so a refusal is proved by the unchanged tracks and not only by the
// answer.
TEST(CleanupReadbackGapServed, TheFileCountingMoreTracksRefusesTheRenameStep) {
    struct Case {
        const char* name;
        int fileTracks;
        bool gap;
    };
    const std::vector<Case> cases{{"the file counts the three tracks", 3, false},
                                  {"the file counts five tracks", 5, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        corvane::testing::TempDirectory home;
        const json tracks = {{{"name", "Bass"}, {"type", "audio"}},
                             {{"name", "Lead Vox 2"}, {"type", "audio"}},
                             {{"name", "Lead Vox 2"}, {"type", "audio"}}};
        // The package and scene are written while these arguments are evaluated, so they exist
        // before the server starts. The temporary directory is declared first and so outlives the
        // server.
        corvane::test::Serve serve(home.path(), {}, gapServeScene(home.path(), tracks, c.fileTracks),
                                   gapServeEnvironment(home.path()));
        ASSERT_TRUE(serve.initialized());
        auto project = [&](const std::string& command, const json& params) {
            auto answer = serve.call("logic_project", command, params);
            // A call with no answer becomes an error with a null body, so the checks fail with a
            // message instead of reading an empty optional.
            return answer ? *answer : corvane::test::Serve::Answer{json(), true, "(no answer)"};
        };
        // The audit is asked only after the first poll, as the plan and the total of 3 rest on
        // tracks the server has read.
        ASSERT_TRUE(serve.awaitFirstPoll());
        auto audit = project("audit", json::object());
        ASSERT_EQ(audit.body["evidence"]["tracks"]["total"], 3) << audit.text;
        // Points into audit.body, which must stay alive and unchanged while gap is used.
        const json* gap = nullptr;
        for (const auto& finding : audit.body["findings"])
            if (finding["id"] == "track_readback_gap") gap = &finding;
        // Checked in both directions: 5 against 3 must give the finding and 3 against 3 must not.
        ASSERT_EQ(gap != nullptr, c.gap) << audit.text;
        if (gap) {
            EXPECT_EQ((*gap)["evidence"]["values"], json::array({"file_track_count=5", "ax_track_count=3"}));
        }

        // The names travel as a JSON array here, in track order: the first for track 1, the second
        // for track 2.
        auto answer = project("cleanup_apply", {{"step_id", "rename_duplicate_lead-vox-2_1_2"},
                                                {"confirmed", true},
                                                {"names", {"Lead Vox A", "Lead Vox B"}}});
        if (c.gap) {
            EXPECT_TRUE(answer.isError);
            EXPECT_EQ(answer.body["error"], "stale_snapshot") << answer.text;
            EXPECT_EQ(answer.body["hint"],
                      "cleanup_apply: the project file reports more tracks than Accessibility surfaced "
                      "(track_readback_gap); plan target indices may not match the live arrange. Bring the arrange "
                      "window forward, re-run the audit, and retry.");
            EXPECT_EQ(answer.body["step_id"], "rename_duplicate_lead-vox-2_1_2");
        } else {
            EXPECT_FALSE(answer.isError) << answer.text;
            EXPECT_EQ(answer.body["state"], "A") << answer.text;
        }
        auto state = serve.finish();
        // Indices 1 and 2 are read next, so a shorter list has to stop the test here.
        ASSERT_GE(state["tracks"].size(), 3u);
        EXPECT_EQ(state["tracks"][1]["name"], c.gap ? "Lead Vox 2" : "Lead Vox A");
        EXPECT_EQ(state["tracks"][2]["name"], c.gap ? "Lead Vox 2" : "Lead Vox B");
    }
}

} // namespace
