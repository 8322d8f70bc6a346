/*
 * Loads scenes with a pressFaults member and checks both its effect on a running host and the
 * errors for malformed input. A valid scene is parsed, started, pressed and dumped again, while
 * bad scenes stop at the parser and never reach a host.
 */
#include "SimFixture.hpp"

#include <nlohmann/json.hpp>

using namespace simtest;

// A scene's press faults: the listed elements answer their presses and change nothing from the
// start, the others work; bad members are refused by name; the dump carries the faults back.
TEST_F(SimHostTest, TheScenesPressFaultsHoldFromTheStart) {
    auto model = loadScene(R"({"pressFaults": {"ignore": ["controlbar/play"], "delay": {"controlbar/stop": 2.5}}})");
    ASSERT_TRUE(model) << model.error().message;
    start(*model);
    // An ignored press still reports success, so only the transport state shows that nothing
    // happened.
    EXPECT_EQ(press("controlbar/play"), AXError::success);
    EXPECT_FALSE(logic().snapshot().transport.playing);
    EXPECT_EQ(press("controlbar/metronome"), AXError::success);
    EXPECT_TRUE(logic().snapshot().transport.metronome);

    auto again = loadScene(dumpScene(*model));
    ASSERT_TRUE(again) << again.error().message;
    // The first part holds the ignored keys, the second maps delayed keys to seconds.
    EXPECT_EQ(again->pressFaults, (PressFaults{{"controlbar/play"}, {{"controlbar/stop", 2.5}}}));
    EXPECT_EQ(nlohmann::json::parse(dumpScene(demoScene())).contains("pressFaults"), false);
}

TEST(PressFaultsScene, BadMembersAreRefusedByName) {
    // Messages are compared in full, including the path to the offending member. A delay of 0 and
    // the text "2" share one message, as do an empty key and a value that is no array.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"pressFaults": []})", "scene pressFaults: must be an object"},
        {R"({"pressFaults": {"refuse": []}})", "scene pressFaults.refuse: unknown member \"refuse\""},
        {R"({"pressFaults": {"ignore": "controlbar/play"}})", "scene pressFaults.ignore: must be an array of element keys"},
        {R"({"pressFaults": {"ignore": [""]}})", "scene pressFaults.ignore: must be an array of element keys"},
        {R"({"pressFaults": {"delay": ["controlbar/play"]}})", "scene pressFaults.delay: must map element keys to seconds"},
        {R"({"pressFaults": {"delay": {"controlbar/play": 0}}})",
         "scene pressFaults.delay.controlbar/play: must be a number of seconds above 0"},
        {R"({"pressFaults": {"delay": {"controlbar/play": "2"}}})",
         "scene pressFaults.delay.controlbar/play: must be a number of seconds above 0"},
    };
    for (const auto& [text, message] : cases) {
        auto model = loadScene(text);
        ASSERT_FALSE(model) << text;
        EXPECT_EQ(model.error().message, message) << text;
    }
}
