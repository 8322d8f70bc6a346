// logic_plugins get_inventory with reveal_mixer served with the full tool set against the simulated
// Logic Pro: a Mixer shown where the search does not find it makes the View menu offer Hide Mixer,
// which is never pressed; the menu is closed with Escape sent to Logic Pro's process only.

#include "Transport/HarnessServe.hpp"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Bass holds a Channel EQ; the Mixer is shown in a window of its own, not below the main window.
std::filesystem::path revealServeScene(const std::filesystem::path& home) {
    json scene{{"project", {{"name", "Song"}, {"path", "/tmp/corvane-reveal-serve/Song.logicx"}}},
               {"windows", {{"mixer", true}}},
               {"mixer", {{"window", "own"}, {"strips", {{{"track", "Bass"}, {"inserts", {{{"name", "Channel EQ"}}}}}}}}}};
    auto path = home / "scene.json";
    std::ofstream(path) << scene.dump();
    return path;
}

TEST(MixerRevealServe, AViewMenuOfferingHideIsClosedByEscapeToLogicProOnly) {
    testing::TempDirectory home;
    Serve serve(home.path(), {}, revealServeScene(home.path()), {}, false, true);
    ASSERT_TRUE(serve.initialized());
    auto inventory = serve.call("logic_plugins", "get_inventory", {{"track", 0}, {"reveal_mixer", true}});
    ASSERT_TRUE(inventory);
    EXPECT_EQ(inventory->body.value("state", ""), "B") << inventory->text;
    EXPECT_EQ(inventory->body.value("plugins_unknown_reason", ""), "mixer_not_visible") << inventory->text;
    EXPECT_EQ(inventory->body.value("mixer_reveal_hide_offered", false), true) << inventory->text;
    EXPECT_EQ(inventory->body.value("mixer_reveal_menu_clicked", true), false) << inventory->text;
    auto state = serve.finish();
    EXPECT_EQ(state["windows"].value("mixer", false), true) << "the shown Mixer stays shown";
    std::vector<std::string> keys;
    for (const auto& key : serve.events().value("posted_keys", json::array())) keys.push_back(key.get<std::string>());
    EXPECT_EQ(keys, (std::vector<std::string>{"53 down to logic", "53 up to logic"}))
        << "only Escape, closing the View menu, and never at the system tap";
}

} // namespace
} // namespace corvane::test
