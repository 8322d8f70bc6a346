// The scene members a per-track MIDI export is demonstrated with: the desktop's keyboard input
// source, the hidden-track view on show from the start, and another program creating a file when the
// MIDI export panel's OK is pressed. Each loads, takes effect, dumps only when it differs from the
// default and loads back; bad values are refused by name.

#include "SimFixture.hpp"

#include "Platform/PlatformHost.hpp"

#include <nlohmann/json.hpp>


using namespace simtest;

TEST_F(SimHostTest, TheDesktopStartsOnTheScenesInputSource) {
    struct Case {
        std::string scene;
        std::string current;
        std::string asciiLayout;
    };
    const std::vector<Case> cases{
        {R"({})", "com.apple.keylayout.US", "com.apple.keylayout.US"},
        {R"({"desktop": {"inputSource": "com.apple.keylayout.German"}})", "com.apple.keylayout.German",
         "com.apple.keylayout.German"},
        // An input method is no ASCII-capable layout: the U.S. layout stands in for it.
        {R"({"desktop": {"inputSource": "com.apple.inputmethod.Korean.2SetKorean"}})",
         "com.apple.inputmethod.Korean.2SetKorean", "com.apple.keylayout.US"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        auto model = loadScene(c.scene);
        ASSERT_TRUE(model) << model.error().message;
        start(*model);
        auto current = host->inputSources()->currentKeyboardSource();
        ASSERT_TRUE(current);
        EXPECT_EQ(current->identifier, c.current);
        auto ascii = host->inputSources()->currentASCIICapableLayout();
        ASSERT_TRUE(ascii);
        EXPECT_EQ(ascii->identifier, c.asciiLayout);
        auto dumped = nlohmann::json::parse(dumpScene(*model));
        if (c.current == "com.apple.keylayout.US") {
            EXPECT_FALSE(dumped.contains("desktop")) << "the default source is not dumped";
        } else {
            EXPECT_EQ(dumped["desktop"]["inputSource"], c.current);
            EXPECT_EQ(loadScene(dumpScene(*model))->desktop, model->desktop);
        }
    }
    for (const char* bad : {R"("com.apple.keylayout.Klingon")", R"(7)", R"(null)"}) {
        auto model = loadScene(std::string(R"({"desktop": {"inputSource": )") + bad + "}}");
        ASSERT_FALSE(model) << bad;
        EXPECT_NE(model.error().message.find("desktop.inputSource"), std::string::npos) << model.error().message;
    }
}

TEST(ArrangeHiddenTracksScene, TheHiddenTrackViewCanStartOnShow) {
    auto model = loadScene(R"({"tracks": [{"name": "Bass"}, {"name": "Guide", "hidden": true}],
                               "arrange": {"hiddenTracksShown": true}})");
    ASSERT_TRUE(model) << model.error().message;
    EXPECT_TRUE(model->ui.hiddenTracksShown);
    EXPECT_EQ(model->visibleTracks().size(), 2u) << "the hidden track is listed";
    auto dumped = nlohmann::json::parse(dumpScene(*model));
    EXPECT_EQ(dumped["arrange"]["hiddenTracksShown"], true);
    EXPECT_TRUE(loadScene(dumpScene(*model))->ui.hiddenTracksShown);
    EXPECT_FALSE(nlohmann::json::parse(dumpScene(demoScene())).contains("arrange"));
    auto bad = loadScene(R"({"arrange": {"hiddenTracksShown": "yes"}})");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().message.find("arrange.hiddenTracksShown"), std::string::npos) << bad.error().message;
}

// (What the file holds once OK is pressed is shown by the served export tests.)
TEST(MIDIExportPanelScene, OKCanHaveAnotherProgramCreateAFile) {
    auto model = loadScene(R"({"midiExportPanel": {"faults": {"okAlsoCreates": "/tmp/elsewhere/out.mid"}}})");
    ASSERT_TRUE(model) << model.error().message;
    EXPECT_EQ(model->midiExportPanel.faults.okAlsoCreates, "/tmp/elsewhere/out.mid");
    auto dumped = nlohmann::json::parse(dumpScene(*model));
    EXPECT_EQ(dumped["midiExportPanel"]["faults"]["okAlsoCreates"], "/tmp/elsewhere/out.mid");
    EXPECT_EQ(loadScene(dumpScene(*model))->midiExportPanel.faults, model->midiExportPanel.faults);

    auto bad = loadScene(R"({"midiExportPanel": {"faults": {"okAlsoCreates": "relative/out.mid"}}})");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().message.find("okAlsoCreates"), std::string::npos) << bad.error().message;
}
