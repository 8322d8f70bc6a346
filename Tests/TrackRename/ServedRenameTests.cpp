// logic_tracks rename through `corvane-harness serve` against the simulated Logic Pro: by index the
// name lands as a no-op, through the header's field or typed after Track > Rename Track, and stands in
// the state the server leaves.

#include "CommandLine/TempDirectory.hpp"
#include "Transport/HarnessServe.hpp"

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

fs::path writeScene(const fs::path& home, const json& trackRename) {
    const fs::path path = home / "scene.json";
    json scene{{"tracks",
                {{{"name", "Bass"}, {"type", "audio"}, {"selected", true}},
                 {{"name", "Keys"}, {"type", "software_instrument"}}}}};
    if (!trackRename.empty()) scene["trackRename"] = trackRename;
    std::ofstream(path) << scene.dump();
    return path;
}

TEST(ServedTrackRename, ByIndexTheNameStandsInTheDumpedScene) {
    struct Case {
        std::string name;
        json trackRename;
        std::string requested;
        std::string via;
    };
    const std::vector<Case> cases{
        {"already so named", json::object(), "Keys", "no-op"},
        {"the header's field", json::object(), "Lead", "ax_set_value"},
        // A click elsewhere after the value write commits the field; by index nothing holds its focus.
        {"the header's field, its focus leaving after the value write", {{"focusLeavesAfterValueWrite", true}},
         "Lead", "ax_set_value"},
        {"typed after Track > Rename Track", {{"nameShape", "staticText"}}, "Lead \xF0\x9F\x8E\xB8", "track_menu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        corvane::testing::TempDirectory home;
        corvane::test::Serve serve(home.path(), {}, writeScene(home.path(), c.trackRename));
        auto answer = serve.call("logic_tracks", "rename", {{"index", 1}, {"name", c.requested}});
        ASSERT_TRUE(answer);
        EXPECT_FALSE(answer->isError) << answer->text;
        EXPECT_EQ(answer->body["state"], "A") << answer->text;
        EXPECT_EQ(answer->body["via"], c.via);
        auto state = serve.finish();
        EXPECT_EQ(state["tracks"][0]["name"], "Bass");
        EXPECT_EQ(state["tracks"][1]["name"], c.requested);
        if (c.trackRename.empty()) {
            EXPECT_FALSE(state.contains("trackRename"));
        } else {
            EXPECT_EQ(state["trackRename"], c.trackRename) << "the scene member dumps as it loaded";
        }
    }
}

TEST(ServedTrackRename, AFocusThatNeverReachesTheEditorTypesNothing) {
    corvane::testing::TempDirectory home;
    corvane::test::Serve serve(home.path(), {},
                               writeScene(home.path(), {{"nameShape", "staticText"}, {"editorTakesFocus", false}}));
    auto answer = serve.call("logic_tracks", "rename", {{"index", 1}, {"name", "Lead"}});
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->isError) << answer->text;
    EXPECT_EQ(answer->body["state"], "B");
    EXPECT_EQ(answer->body["precondition"], "text_focus_not_reached");
    EXPECT_EQ(answer->body["sent_code_units"], 0);
    auto state = serve.finish();
    EXPECT_EQ(state["tracks"][1]["name"], "Keys");
}

TEST(ServedTrackRename, AnIgnoredOrDivertedCommitIsNeverReportedApplied) {
    struct Case {
        std::string name;
        json trackRename;
        std::string shownAfter; // what the header shows once Logic Pro has had its way
    };
    const std::vector<Case> cases{
        {"Return ignored", {{"nameShape", "staticText"}, {"ignoresReturn", true}}, "Keys"},
        // The header's own field keeps the keyboard and shows the staged name: never taken as committed.
        {"the header field's commit ignored", {{"ignoresReturn", true}}, "Keys"},
        {"another name committed", {{"nameShape", "staticText"}, {"commitsInstead", "Other"}}, "Other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        corvane::testing::TempDirectory home;
        corvane::test::Serve serve(home.path(), {}, writeScene(home.path(), c.trackRename));
        auto answer = serve.call("logic_tracks", "rename", {{"index", 1}, {"name", "Lead"}});
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->isError) << answer->text;
        EXPECT_NE(answer->body["state"], "A") << answer->text;
        EXPECT_NE(answer->body.value("verified", false), true) << answer->text;
        auto state = serve.finish();
        EXPECT_EQ(state["tracks"][1]["name"], c.shownAfter);
        EXPECT_EQ(state["tracks"][0]["name"], "Bass") << "no other track renamed";
    }
}

} // namespace
