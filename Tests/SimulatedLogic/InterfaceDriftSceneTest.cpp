// The interface drift a scene can carry: a header control left out of one track's row, an element
// described otherwise, dumped only when set and refused by name when malformed.

#include "SimFixture.hpp"

#include <nlohmann/json.hpp>

using namespace simtest;

namespace {

const std::string kDrift = R"({"interfaceDrift": {"removeHeaderControl": [{"track": "Keys", "control": "mute"}],
                                                  "describe": [{"key": "controlbar/play", "description": "Start"}]}})";

} // namespace

TEST_F(SimHostTest, ADriftedInterfaceLosesAControlAndRenamesAnother) {
    auto model = loadScene(kDrift);
    ASSERT_TRUE(model.has_value()) << model.error().message;
    start(*model);
    const auto keys = trackKey("Keys"), bass = trackKey("Bass");
    auto keysRow = childKeys(keys);
    EXPECT_EQ(std::count(keysRow.begin(), keysRow.end(), keys + "/mute"), 0);
    EXPECT_EQ(std::count(keysRow.begin(), keysRow.end(), keys + "/solo"), 1);
    auto bassRow = childKeys(bass);
    EXPECT_EQ(std::count(bassRow.begin(), bassRow.end(), bass + "/mute"), 1);
    EXPECT_EQ(text("controlbar/play", "AXDescription"), "Start");
    EXPECT_EQ(text("controlbar/record", "AXDescription"), "Record");

    // The state dumped carries the drift in the shape it was loaded from; a scene without one dumps none.
    auto dumped = nlohmann::json::parse(dumpScene(logic().snapshot()));
    EXPECT_EQ(dumped["interfaceDrift"], nlohmann::json::parse(kDrift)["interfaceDrift"]);
    EXPECT_FALSE(nlohmann::json::parse(dumpScene(demoScene())).contains("interfaceDrift"));
}

TEST(InterfaceDriftScene, MalformedMembersAreRefusedByName) {
    struct Case {
        std::string scene;
        std::string error;
    };
    const std::vector<Case> cases = {
        {R"({"interfaceDrift": {"hide": []}})", "interfaceDrift.hide: unknown member \"hide\""},
        {R"({"interfaceDrift": {"removeHeaderControl": [{"track": "Nobody", "control": "mute"}]}})",
         "no track named \"Nobody\""},
        {R"({"interfaceDrift": {"removeHeaderControl": [{"track": "Keys", "control": "fader"}]}})",
         "unknown control \"fader\""},
        {R"({"interfaceDrift": {"removeHeaderControl": {"track": "Keys"}}})", "must be an array"},
        {R"({"interfaceDrift": {"describe": [{"key": "controlbar/play", "text": "Start"}]}})",
         "unknown member \"text\""},
        {R"({"interfaceDrift": {"describe": [{"key": "", "description": "Start"}]}})", "must not be empty"},
    };
    for (const auto& c : cases) {
        auto model = loadScene(c.scene);
        ASSERT_FALSE(model.has_value()) << c.scene;
        EXPECT_NE(model.error().message.find(c.error), std::string::npos) << model.error().message;
    }
}
