#include "SimFixture.hpp"

#include <nlohmann/json.hpp>

using namespace simtest;

// A scene's control bar display mode: "Beats" shows the playhead's division and tick from the start,
// the default shows bar and beat only; bad members are refused by name; the dump carries it back.
TEST_F(SimHostTest, TheScenesDisplayModeShowsThePlayheadToTheTick) {
    auto model = loadScene(R"({"transport": {"position": "12.3.2.7"}, "controlBar": {"displayMode": "Beats"}})");
    ASSERT_TRUE(model) << model.error().message;
    start(*model);
    EXPECT_EQ(text("controlbar/displaymode", "AXValue"), "Beats");
    EXPECT_EQ(attr("controlbar/position/division", "AXValue").integer(), 2);
    EXPECT_EQ(attr("controlbar/position/tick", "AXValue").integer(), 7);

    auto again = loadScene(dumpScene(*model));
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(again->ui.displayMode, "Beats");
    EXPECT_FALSE(nlohmann::json::parse(dumpScene(demoScene())).contains("controlBar"));
    start(demoScene());
    EXPECT_FALSE(logic().element("controlbar/position/tick"));
}

TEST(ControlBarScene, BadMembersAreRefusedByName) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"controlBar": []})", "scene controlBar: must be an object"},
        {R"({"controlBar": {"zoom": 2}})", "scene controlBar.zoom: unknown member \"zoom\""},
        {R"({"controlBar": {"displayMode": "Bars"}})", "scene controlBar.displayMode: must be one of the display modes"},
        {R"({"controlBar": {"displayMode": 1}})", "scene controlBar.displayMode: must be one of the display modes"},
    };
    for (const auto& [text, message] : cases) {
        auto model = loadScene(text);
        ASSERT_FALSE(model) << text;
        EXPECT_EQ(model.error().message, message) << text;
    }
}
