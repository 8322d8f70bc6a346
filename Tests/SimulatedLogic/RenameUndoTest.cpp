#include "SimFixture.hpp"

using namespace simtest;

// A rename goes into the Edit menu's undo history: Undo puts the old name back, Redo the new one,
// each rename its own entry; a rename the application ignores leaves no entry.
TEST_F(SimHostTest, UndoAndRedoStepThroughRenames) {
    start(demoScene());
    auto rename = [&](const std::string& from, const std::string& to) {
        EXPECT_EQ(tree().setAttributeValue(el(trackKey(from) + "/name"), "AXValue", AXValue(to)), AXError::success);
    };
    auto names = [&] { return std::pair{logic().snapshot().tracks[0].name, logic().snapshot().tracks[1].name}; };
    auto choose = [&](const std::string& item) { return press("menubar/Edit/menu/" + item); };

    rename("Bass", "Low End");
    rename("Keys", "Piano");
    EXPECT_EQ(logic().snapshot().menus.undo, (std::vector<std::string>{"Track Name", "Track Name"}));
    struct Step {
        const char* item;
        std::pair<std::string, std::string> names;
    };
    const Step steps[] = {
        {"Undo", {"Low End", "Keys"}}, {"Undo", {"Bass", "Keys"}},   {"Redo", {"Low End", "Keys"}},
        {"Redo", {"Low End", "Piano"}}, {"Undo", {"Low End", "Keys"}},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(choose(step.item), AXError::success) << step.item;
        EXPECT_EQ(names(), step.names) << step.item;
    }
    // The last entry undone, the history is spent.
    EXPECT_EQ(choose("Undo"), AXError::success);
    EXPECT_EQ(names(), (std::pair<std::string, std::string>{"Bass", "Keys"}));
    EXPECT_EQ(choose("Undo"), AXError::cannotComplete);
}

TEST_F(SimHostTest, AnIgnoredRenameLeavesNoUndoEntry) {
    Model model = demoScene();
    model.trackRename.ignoresRenamesAfter = 0;
    start(model);
    EXPECT_EQ(tree().setAttributeValue(el(trackKey("Bass") + "/name"), "AXValue", AXValue("Low End")), AXError::success);
    EXPECT_EQ(logic().snapshot().tracks[0].name, "Bass");
    EXPECT_TRUE(logic().snapshot().menus.undo.empty());
}
