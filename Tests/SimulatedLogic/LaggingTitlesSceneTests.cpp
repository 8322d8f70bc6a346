// Strip titles that lag a rename as a scene sets them: the three members read and dumped, a wrong
// type refused with its member named, and an input pop-up cancelled on a strip renewing only that
// strip's lagging titles.

#include <gtest/gtest.h>

#include "SimulatedLogic/Mixer/LaggingTitles.hpp"

namespace corvane::simlogic {
namespace {

TEST(LaggingTitlesScene, ReadsDumpsAndRefusesTheMembers) {
    struct Case {
        const char* label;
        nlohmann::ordered_json scene;
        std::optional<std::string> error;
        bool present, lag, stick;
    };
    const Case cases[] = {
        {"none", nlohmann::ordered_json::object(), std::nullopt, false, false, false},
        {"lagging titles", {{"presentTitles", true}, {"titlesLagRenames", true}}, std::nullopt, true, true, false},
        {"sticking", {{"titlesLagRenames", true}, {"laggingTitlesStick", true}}, std::nullopt, false, true, true},
        {"a text", {{"titlesLagRenames", "yes"}}, std::string("mixer.titlesLagRenames: must be true or false"), false,
         false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MixerState mx;
        EXPECT_EQ(readLaggingTitlesScene(c.scene, "mixer", mx), c.error);
        EXPECT_EQ(mx.presentTitles, c.present);
        EXPECT_EQ(mx.titlesLagRenames, c.lag);
        EXPECT_EQ(mx.laggingTitlesStick, c.stick);
        if (c.error) continue;
        nlohmann::ordered_json dumped = nlohmann::ordered_json::object();
        dumpLaggingTitlesScene(mx, dumped);
        EXPECT_EQ(dumped, c.scene);
    }
}

TEST(LaggingTitlesScene, ACancelledInputPopupRenewsThatStripsTitlesEvenWhenTheHeaderDoesNot) {
    MixerState mx;
    mx.titlesLagRenames = true;
    mx.laggingTitlesStick = true;
    mx.noteRename(1, false, "Gtr", "Lead Gtr");
    mx.noteRename(2, false, "Bass", "Bass 2");
    mx.noteHeaderSelected(1);
    ASSERT_TRUE(mx.laggingTitles.contains(1));
    renewLaggingTitlesOnInputPopupCancel(mx, 1);
    EXPECT_FALSE(mx.laggingTitles.contains(1));
    EXPECT_EQ(mx.laggingTitles.at(2), "Bass");
}

} // namespace
} // namespace corvane::simlogic
