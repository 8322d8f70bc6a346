// Window > All Plug-in Windows, a toggle, hidden through its check mark against the simulated
// Logic Pro on virtual time: pressed only while it shows the user's editors, and reported hidden
// only from a read of the mark.

#include <gtest/gtest.h>

#include "Corvane/Accessibility/Plugins/VerifiedInsert.hpp"
#include "Plugins/InventoryFixture.hpp"

namespace corvane::pluginstest {
namespace {

namespace I = VerifiedPluginInsert;

constexpr const char* kAllPluginWindows = "menubar/Window/menu/All Plug-in Windows";

TEST(PluginWindowsHiding, TheToggleIsPressedOnlyWhileItShowsEditors) {
    struct Case {
        const char* name;
        std::size_t open, hidden; // editors on Bass's inserts at the start
        std::function<void(InventorySim&)> arrange;
        I::PluginWindowsHiding result;
        std::size_t pressesOfTheItem;
        std::size_t openAfter, hiddenAfter;
    };
    const std::vector<Case> cases{
        {"editors shown", 2, 0, {}, {true, true}, 1, 0, 2},
        {"editors hidden by the user", 0, 2, {}, {false, true}, 0, 0, 2},
        {"no editor at all", 0, 0, {}, {false, true}, 0, 0, 0},
        // The press is accepted and changes nothing: the mark read afterwards says so.
        {"a press without effect", 1, 0,
         [](InventorySim& sim) { sim.app().ignoreAction(kAllPluginWindows, "AXPress"); }, {true, false}, 1, 1, 0},
        // Without its mark nobody knows which way a press would go.
        {"an unreadable mark", 1, 0,
         [](InventorySim& sim) {
             sim.host->tree()->forceStatus({platform::AXCall::copyAttributeValue, *sim.app().element(kAllPluginWindows),
                                            "AXMenuItemMarkChar", platform::AXError::cannotComplete, std::nullopt});
         },
         {false, false}, 0, 1, 0},
        {"no such item", 1, 0, [](InventorySim& sim) { sim.app().vanish(kAllPluginWindows); }, {false, false}, 0, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = insertsScene();
        const auto bass = scene.tracks[0].id;
        for (std::size_t i = 0; i < c.open + c.hidden; ++i) {
            simlogic::SimEditorWindow editor{scene.mixer.nextEditorId++, bass, static_cast<int>(i)};
            (i < c.open ? scene.mixer.editors : scene.mixer.insertPopup.hiddenEditors).push_back(editor);
        }
        InventorySim sim(std::move(scene));
        if (c.arrange) c.arrange(sim);
        sim.forget();
        const auto result = I::hidePluginWindows(*sim.logic, *sim.channel->runtime().mixerReveal);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(sim.presses(kAllPluginWindows), c.pressesOfTheItem);
        const auto model = sim.app().snapshot();
        EXPECT_EQ(model.mixer.editors.size(), c.openAfter);
        EXPECT_EQ(model.mixer.insertPopup.hiddenEditors.size(), c.hiddenAfter);
        // The Window menu, opened to read, is closed again, and no key reached Logic Pro for it.
        EXPECT_TRUE(model.menus.openMenu.empty()) << model.menus.openMenu;
        EXPECT_TRUE(sim.keysReceived().empty());
    }
}

TEST(PluginWindowsHiding, TheEditorsSceneMemberKeepsHiddenEditorsApart) {
    const std::string scene = R"({"tracks": [{"name": "Bass", "type": "audio"}],
        "mixer": {"strips": [{"track": "Bass", "inserts": [{"name": "Gain"}, {"name": "Channel EQ"}]}],
                  "editors": {"open": [{"track": "Bass", "insert": 0}], "hidden": [{"track": "Bass", "insert": 1}]}}})";
    auto model = simlogic::loadScene(scene);
    ASSERT_TRUE(model.has_value()) << model.error().message;
    ASSERT_EQ(model->mixer.editors.size(), 1u);
    ASSERT_EQ(model->mixer.insertPopup.hiddenEditors.size(), 1u);
    EXPECT_EQ(model->mixer.insertPopup.hiddenEditors[0].insert, 1);
    auto dumped = nlohmann::json::parse(simlogic::dumpScene(*model));
    EXPECT_EQ(dumped["mixer"]["editors"]["hidden"], nlohmann::json::parse(R"([{"track": "Bass", "insert": 1}])"))
        << dumped.dump();
    auto again = simlogic::loadScene(simlogic::dumpScene(*model));
    ASSERT_TRUE(again.has_value()) << again.error().message;
    EXPECT_EQ(again->mixer.insertPopup.hiddenEditors.size(), 1u);
    EXPECT_EQ(again->mixer.editors.size(), 1u);
    auto refused = simlogic::loadScene(
        R"({"tracks": [{"name": "Bass", "type": "audio"}], "mixer": {"editors": {"hidden": [{"track": "Drums", "insert": 0}]}}})");
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().message.find("mixer.editors.hidden[0]"), std::string::npos) << refused.error().message;
}

} // namespace
} // namespace corvane::pluginstest
