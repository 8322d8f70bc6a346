// The marker commands of logic_navigate driven from outside through `corvane-harness serve`,
// comparing the state the server left with the scene it started from.

#include "Transport/HarnessServe.hpp"

#include <fstream>

using corvane::test::Serve;
using nlohmann::json;

namespace {

// The stream is a temporary, so the file is flushed and closed at the end of that statement,
// before the path goes back to a caller that starts a server on it.
std::filesystem::path writeScene(const std::filesystem::path& home, const json& scene) {
    auto path = home / "scene.json";
    std::ofstream(path) << scene.dump();
    return path;
}

const json kMarkers = json::array({{{"name", "Intro"}, {"position", "1.1.1.1"}}, {{"name", "Verse"}, {"position", "9.1.1.1"}}});

} // namespace

TEST(MarkerCommandsThroughTheServer, CaptureLeavesTheInterfaceAsItFoundIt) {
    struct Case {
        const char* name;
        json scene;
        // Lists just the keys to compare, so other keys in the answer are ignored. Each case must
        // include "state", because the loop looks it up in a const object, where a missing key is
        // not added as null.
        json expected;
    };
    const std::vector<Case> cases = {
        {"list_open", {{"markers", kMarkers}, {"windows", {{"markerList", true}, {"mixer", false}}}},
         {{"state", "A"}, {"already_open", true}, {"write_attempted", false}, {"ui_restored", true}}},
        {"list_closed", {{"markers", kMarkers}, {"markerList", {{"faults", {{"perturbOnOpen", true}}}}}},
         {{"state", "A"}, {"already_open", false}, {"write_attempted", true}, {"ui_restored", true}}},
        {"two_marker_lists",
         {{"markers", kMarkers},
          {"windows", {{"markerList", true}, {"mixer", false}}},
          {"markerList", {{"faults", {{"secondWindow", true}}}}}},
         {{"state", "C"}, {"hint", "More than one Marker List matches the project."}, {"write_attempted", false}}},
        {"two_open_marker_list_rows", {{"markers", kMarkers}, {"markerList", {{"faults", {{"duplicateOpenRow", true}}}}}},
         {{"state", "C"}, {"write_attempted", false}}},
    };
    for (const auto& c : cases) {
        corvane::testing::TempDirectory home;
        // The directory is declared before the server and so destroyed after it, which keeps the
        // scene file in place for the server object's whole life.
        Serve serve(home.path(), {}, writeScene(home.path(), c.scene));
        ASSERT_TRUE(serve.initialized()) << c.name;
        auto answer = serve.call("logic_navigate", "capture_markers", json::object());
        ASSERT_TRUE(answer) << c.name;
        for (const auto& [key, value] : c.expected.items())
            EXPECT_EQ(answer->body[key], value) << c.name << " " << key << ": " << answer->text;
        if (c.expected["state"] == "A") {
            // Stops the test on a wrong count, because the next check indexes the first marker.
            ASSERT_EQ(answer->body["markers"].size(), 2u) << c.name;
            EXPECT_EQ(answer->body["markers"][0]["name"], "Intro") << c.name;
        }
        auto state = serve.finish();
        EXPECT_EQ(state["markers"], kMarkers) << c.name;
        // A scene without "windows" counts as closed, and the short circuit keeps the lookup from
        // touching a missing key. list_closed therefore gives false and list_open gives true. A
        // scene that does give "windows" must also give a boolean "markerList".
        const bool openBefore = c.scene.contains("windows") && c.scene["windows"]["markerList"].get<bool>();
        EXPECT_EQ(state["windows"]["markerList"], openBefore) << c.name;
        // A missing "markerList" becomes null on either side, so a scene that had none must end
        // without one, and a scene with planted faults must still hold the same faults.
        EXPECT_EQ(state.contains("markerList") ? state["markerList"] : json(), c.scene.contains("markerList") ? c.scene["markerList"] : json())
            << c.name;
    }
}

TEST(MarkerCommandsThroughTheServer, RenameAndDeleteChangeOnlyTheirMarker) {
    struct Case {
        const char* name;
        const char* command;
        json params;
        // Merged over the base scene key by key at the top level, so a "markers" entry here would
        // replace the common markers instead of adding to them.
        json extraScene;
        json expected;
        json markersAfter;
    };
    // Indexes count from zero: renaming 1 turns Verse into Chorus, and deleting 0 removes Intro
    // and leaves Verse. Index 5 lies past the two rows and must fail without touching either. The
    // refused cases expect kMarkers back unchanged.
    const std::vector<Case> cases = {
        {"rename_verified", "rename_marker", {{"index", 1}, {"name", "Chorus"}}, json::object(),
         {{"state", "A"}, {"observed_name", "Chorus"}},
         json::array({{{"name", "Intro"}, {"position", "1.1.1.1"}}, {{"name", "Chorus"}, {"position", "9.1.1.1"}}})},
        {"rename_past_the_rows", "rename_marker", {{"index", 5}, {"name", "Chorus"}}, json::object(),
         {{"state", "C"}, {"error", "element_not_found"}}, kMarkers},
        {"delete_verified", "delete_marker", {{"index", 0}}, json::object(),
         {{"state", "A"}, {"readback_settled", true}, {"observed_marker_count_after", 1}},
         json::array({{{"name", "Verse"}, {"position", "9.1.1.1"}}})},
        {"delete_without_an_exact_entry", "delete_marker", {{"index", 0}},
         {{"markerList", {{"faults", {{"deleteEntryTitle", "Delete Marker"}}}}}},
         {{"state", "C"}, {"edit_menu_route_state", "exact_delete_entry_missing_or_disabled"}}, kMarkers},
        {"delete_while_the_user_clicks_another_row", "delete_marker", {{"index", 0}},
         {{"markerList", {{"faults", {{"clickRowAsMenuOpens", 1}}}}}},
         {{"state", "C"}, {"edit_menu_route_state", "target_selection_changed_before_pick"},
          {"target_selection_before_pick", "changed"}, {"write_attempted", false}},
         kMarkers},
    };
    for (const auto& c : cases) {
        corvane::testing::TempDirectory home;
        json scene = {{"markers", kMarkers}};
        scene.update(c.extraScene);
        Serve serve(home.path(), {}, writeScene(home.path(), scene));
        ASSERT_TRUE(serve.initialized()) << c.name;
        auto answer = serve.call("logic_navigate", c.command, c.params);
        ASSERT_TRUE(answer) << c.name;
        for (const auto& [key, value] : c.expected.items())
            EXPECT_EQ(answer->body[key], value) << c.name << " " << key << ": " << answer->text;
        // Comparing the whole list, positions and order included, is what shows that no other
        // marker was touched.
        EXPECT_EQ(serve.finish()["markers"], c.markersAfter) << c.name;
    }
}

TEST(MarkerCommandsThroughTheServer, CreateCountsTheRows) {
    corvane::testing::TempDirectory home;
    Serve serve(home.path(), {},
                writeScene(home.path(), {{"markers", kMarkers}, {"transport", {{"position", "5.1.1.1"}}}}));
    ASSERT_TRUE(serve.initialized());
    auto answer = serve.call("logic_navigate", "create_marker", {{"name", "Bridge"}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body["marker_count_before_channel"], 2) << answer->text;
    EXPECT_EQ(answer->body["marker_count_after_channel"], 3) << answer->text;
    auto markers = serve.finish()["markers"];
    ASSERT_EQ(markers.size(), 3u);
    // The outer parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    EXPECT_EQ(markers[1], (json{{"name", "Bridge"}, {"position", "5.1.1.1"}}));
}
