// `logic_navigate toggle_view` for the Mixer with `visible`, served with the full tool set against
// the simulated Logic Pro: the answer, and what reached the application as the dumped scene shows.

#include "Transport/HarnessServe.hpp"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// The stream is a temporary that is flushed and closed at the end of its statement, so the text is
// on disk before the path is handed to the server.
std::filesystem::path writeScene(const std::filesystem::path& home, const std::string& text) {
    auto path = home / "scene.json";
    std::ofstream(path) << text;
    return path;
}

// `navigation` is inserted as raw JSON and must be a complete value. For false and {"focus":
// "tracks"} the result is {"windows": {"mixer": false}, "mixer": {"navigation": {"focus":
// "tracks"}}}.
std::string scene(bool mixerShown, const std::string& navigation) {
    return std::string(R"({"windows": {"mixer": )") + (mixerShown ? "true" : "false") +
           R"(}, "mixer": {"navigation": )" + navigation + "}}";
}

TEST(MixerVisibilityServe, ToggleViewWithVisible) {
    struct Case {
        const char* name;
        bool shownBefore;
        std::string navigation;
        bool visible;
        std::vector<std::string> ignoredPresses;
        // In these cases "A" means the Mixer ends as requested, with or without a press; "B" means
        // a write was attempted but the Mixer stayed as it was; "C" means nothing was attempted.
        std::string state;
        std::optional<std::string> reason;
        bool writeAttempted;
        bool shownAfter;
    };
    const std::vector<Case> cases = {
        {"hidden to shown", false, R"({"focus": "tracks"})", true, {}, "A", std::nullopt, true, true},
        {"already shown: nothing pressed", true, R"({"focus": "tracks"})", true, {}, "A", std::nullopt, false, true},
        {"focus in a text field", false, R"({"focus": "field:Bass"})", true, {}, "C", std::nullopt, false, false},
        {"hiding with focus in the Mixer", true, R"({"focus": "strip:Bass"})", false, {}, "C", std::nullopt, false, true},
        {"a View press the application ignores", false, R"({"focus": "tracks"})", true, {"menubar/View"}, "B",
         "mixer_visibility_unverified", true, false},
        {"a Mixer that never goes", true, R"({"focus": "tracks", "visibility": "never"})", false, {}, "B",
         "mixer_visibility_unverified", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the server so that it is destroyed after it, and the directory outlasts
        // its user.
        testing::TempDirectory home;
        Serve serve(home.path(), c.ignoredPresses, writeScene(home.path(), scene(c.shownBefore, c.navigation)),
                    privateServeRuntime(home.path()));
        ASSERT_TRUE(serve.initialized());
        auto answer = serve.call("logic_navigate", "toggle_view", {{"view", "mixer"}, {"visible", c.visible}});
        ASSERT_TRUE(answer);
        const auto& body = answer->body;
        EXPECT_EQ(body["state"], c.state) << answer->text;
        EXPECT_EQ(body["write_attempted"], c.writeAttempted) << answer->text;
        // The reason is compared only where a case names one.
        if (c.reason) {
            EXPECT_EQ(body["navigation_reason"], *c.reason) << answer->text;
        }
        // For the case already shown, before and after are both true and `write_attempted` is
        // false, yet the answer carries the same fields as a real change.
        if (c.state == "A") {
            EXPECT_EQ(body["operation"], "view.set_mixer_visibility");
            EXPECT_EQ(body["requested_visible"], c.visible);
            EXPECT_EQ(body["before_visible"], c.shownBefore);
            EXPECT_EQ(body["after_visible"], c.visible);
            EXPECT_EQ(body["visibility_source"], "ax_bound_mixer");
            EXPECT_EQ(body["menu_restored"], true);
        }
        // A change that could not be confirmed must still leave the menu restored.
        if (c.state == "B") {
            EXPECT_EQ(body["menu_restored"], true);
        }
        // The final state is what the application holds, so it checks the answer independently.
        auto state = serve.finish();
        EXPECT_EQ(state["windows"]["mixer"], c.shownAfter);
        // The View menu is closed and keyboard focus is where the scene put it.
        EXPECT_FALSE(state.contains("menus") && state["menus"].contains("openMenu"));
        // Only the focus is compared, because a scene's navigation may hold other keys, such as
        // `visibility` in the last case.
        EXPECT_EQ(state["mixer"]["navigation"]["focus"], json::parse(c.navigation)["focus"]);
    }
}

TEST(MixerVisibilityServe, ANonBooleanVisibleIsRefusedByTheTool) {
    testing::TempDirectory home;
    Serve serve(home.path(), {}, writeScene(home.path(), scene(false, R"({"focus": "tracks"})")),
                privateServeRuntime(home.path()));
    ASSERT_TRUE(serve.initialized());
    // `visible` is the string "true", not a boolean. The Mixer starts hidden, so a server that
    // accepted the string would show it and fail the last check.
    auto answer = serve.call("logic_navigate", "toggle_view", {{"view", "mixer"}, {"visible", "true"}});
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->isError);
    EXPECT_EQ(answer->body["error"], "invalid_params") << answer->text;
    auto state = serve.finish();
    EXPECT_EQ(state["windows"]["mixer"], false);
}

} // namespace
} // namespace corvane::test
