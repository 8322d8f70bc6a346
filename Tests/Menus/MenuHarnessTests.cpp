// logic_edit's undo, redo and Step Input toggle driven from outside through `corvane-harness serve`,
// reading the simulated application's state as the server left it.

#include "Transport/HarnessServe.hpp"

#include <fstream>

using corvane::test::Serve;
using nlohmann::json;

namespace {

// Wraps its argument under "menus", so callers pass just the contents of that section.
std::filesystem::path writeScene(const std::filesystem::path& home, const json& menus) {
    auto path = home / "scene.json";
    std::ofstream(path) << json{{"menus", menus}}.dump();
    return path;
}

} // namespace

TEST(EditMenuThroughTheServer, UndoRedoAndNothingToUndo) {
    struct Case {
        const char* name;
        const char* command;
        json menus;
        json expected;
        // The stacks expected afterwards. An empty one is written json::array(), because an empty
        // pair of braces would make a null, which does not equal an empty array.
        json undoAfter, redoAfter;
    };
    // The last element of a stack is the next to go. Undoing with Create Marker and Move Region on
    // the stack takes Move Region, moves it to redo and changes the title to Undo Create Marker.
    // With two redo entries both called Move, the redo happens but the title stays Redo Move, so
    // the answer can only be B.
    const std::vector<Case> cases = {
        {"undo_on_a_moving_stack", "undo",
         {{"undo", {"Create Marker", "Move Region"}}, {"listedOnlyWhenOpen", true}},
         {{"state", "A"}, {"entry_before", "Undo Move Region"}, {"entry_after", "Undo Create Marker"}},
         {"Create Marker"}, {"Move Region"}},
        {"redo_with_an_unchanged_title", "redo", {{"redo", {"Move", "Move"}}},
         {{"state", "B"}, {"reason", "noop_unobservable"}, {"entry_after", "Redo Move"}}, {"Move"}, {"Move"}},
        {"nothing_to_undo", "undo", {{"redo", {"Move"}}},
         {{"state", "C"}, {"error", "element_not_found"}, {"write_attempted", false}}, json::array(), {"Move"}},
    };
    for (const auto& c : cases) {
        corvane::testing::TempDirectory home;
        Serve serve(home.path(), {}, writeScene(home.path(), c.menus));
        ASSERT_TRUE(serve.initialized()) << c.name;
        auto answer = serve.call("logic_edit", c.command, json::object());
        ASSERT_TRUE(answer) << c.name;
        for (const auto& [key, value] : c.expected.items())
            EXPECT_EQ(answer->body[key], value) << c.name << " " << key << ": " << answer->text;
        auto state = serve.finish();
        EXPECT_EQ(state["menus"]["undo"], c.undoAfter) << c.name;
        EXPECT_EQ(state["menus"]["redo"], c.redoAfter) << c.name;
    }
}

// Both calls go to one server, so the second starts from the window the first opened and must
// report it as previously open. The configured lag must not keep either toggle from being
// verified.
TEST(EditMenuThroughTheServer, ToggleStepInputOpensThenCloses) {
    corvane::testing::TempDirectory home;
    Serve serve(home.path(), {}, writeScene(home.path(), {{"stepInputLagReads", 2}}));
    ASSERT_TRUE(serve.initialized());
    auto opened = serve.call("logic_edit", "toggle_step_input", json::object());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->body["state"], "A") << opened->text;
    EXPECT_EQ(opened->body["observed_open"], true);
    auto closed = serve.call("logic_edit", "toggle_step_input", json::object());
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->body["state"], "A") << closed->text;
    EXPECT_EQ(closed->body["previous_open"], true);
    EXPECT_EQ(closed->body["observed_open"], false);
    // Checks the application's own state as well as the answer: two toggles must bring the
    // keyboard window back to closed.
    EXPECT_EQ(serve.finish()["menus"]["stepInputKeyboard"], false);
}
