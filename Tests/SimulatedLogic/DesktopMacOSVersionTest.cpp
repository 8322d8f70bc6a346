/*
 * Loads small JSON scenes and checks what the desktop makes of them, first through a started
 * host's workspace and then through the loader and dumper alone. The fixture test restarts the
 * host for each scene, while the plain tests start none and follow a model from text to dump and
 * back again. A refusal is an empty result, and for the version its message must also name the
 * offending member.
 */
#include "SimFixture.hpp"

#include "Platform/PlatformHost.hpp"

#include <nlohmann/json.hpp>

using namespace simtest;

// The desktop states the system's version the scene gives it, or none at all.
TEST_F(SimHostTest, TheDesktopStatesTheScenesMacOSVersion) {
    struct Case {
        std::string scene;
        std::optional<OperatingSystemVersion> expected;
    };
    // Leaving the member out is not the same as null: the first falls back to 15.1.0, the second
    // gives no version at all.
    const std::vector<Case> cases{
        {R"({})", OperatingSystemVersion{15, 1, 0}},
        {R"({"desktop": {"macOSVersion": "13.6.9"}})", OperatingSystemVersion{13, 6, 9}},
        {R"({"desktop": {"macOSVersion": null}})", std::nullopt},
    };
    for (const auto& c : cases) {
        auto model = loadScene(c.scene);
        ASSERT_TRUE(model) << model.error().message;
        start(*model);
        EXPECT_EQ(host->workspace()->operatingSystemVersion(), c.expected) << c.scene;
    }
}

TEST(DesktopMacOSVersionScene, OnlyAVersionOrNullIsAcceptedAndADifferentOneIsDumped) {
    // Each text is spliced in as raw JSON, so the last but one is a number and the others are
    // strings. One, two or four parts are refused, as are a prefix and a letter.
    for (const char* bad : {R"("14")", R"("14.0")", R"("14.0.0.1")", R"("v14.0.0")", R"(14)", R"("14.a.0")"}) {
        auto model = loadScene(std::string(R"({"desktop": {"macOSVersion": )") + bad + "}}");
        ASSERT_FALSE(model) << bad;
        EXPECT_NE(model.error().message.find("desktop.macOSVersion"), std::string::npos) << model.error().message;
    }
    auto model = loadScene(R"({"desktop": {"macOSVersion": null}})");
    ASSERT_TRUE(model);
    // The null must be written out, because a dump without the member would load again as the
    // default version.
    auto dumped = nlohmann::json::parse(dumpScene(*model));
    EXPECT_TRUE(dumped["desktop"]["macOSVersion"].is_null());
    auto reloaded = loadScene(dumpScene(*model));
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->desktop.macOSVersion, std::nullopt);
    EXPECT_FALSE(nlohmann::json::parse(dumpScene(demoScene())).contains("desktop"));
}

TEST(DesktopHostToolsScene, ListsOnlyTheThreeStandInsAndAbsoluteSignedPaths) {
    for (const char* bad : {R"({"hostTools": ["brew"]})", R"({"hostTools": "codesign"})", R"({"signedPaths": ["rel/x"]})"}) {
        auto model = loadScene(std::string(R"({"desktop": )") + bad + "}");
        EXPECT_FALSE(model) << bad;
    }
    auto model = loadScene(R"({"desktop": {"hostTools": [], "signedPaths": ["/usr/local/bin/Corvane"]}})");
    ASSERT_TRUE(model) << model.error().message;
    auto dumped = nlohmann::json::parse(dumpScene(*model));
    EXPECT_EQ(dumped["desktop"]["hostTools"], nlohmann::json::array());
    EXPECT_EQ(dumped["desktop"]["signedPaths"], nlohmann::json::array({"/usr/local/bin/Corvane"}));
    EXPECT_EQ(loadScene(dumpScene(*model))->desktop, model->desktop);
}
