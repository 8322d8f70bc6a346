// Main window titles and window classification: the title split, and the created project window and
// window titles read from the simulated Logic Pro.

#include <gtest/gtest.h>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"

using namespace corvane;
using Ch = AccessibilityChannel;
using Split = std::optional<std::pair<std::string, std::string>>;

namespace {

TEST(MainWindowTitle, SplitsOnlyTrackAreaTitles) {
    struct Case {
        std::string title;
        Split split;
    } cases[] = {
        {"Untitled - Tracks", std::make_pair(std::string("Untitled"), std::string("Tracks"))},
        {"   Untitled - Tracks\n", std::make_pair(std::string("Untitled"), std::string("Tracks"))},
        {"Projekt 1 - Spuren", std::make_pair(std::string("Projekt 1"), std::string("Spuren"))},
        {"데모 - 트랙", std::make_pair(std::string("데모"), std::string("트랙"))},
        {"Projekt 1 - tracks", std::nullopt}, // the suffix is case-sensitive
        {" - Tracks", std::nullopt},          // trimmed, nothing is left before the separator
        {"A - Tracks", std::make_pair(std::string("A"), std::string("Tracks"))},
        {"Live - Set - Tracks", std::make_pair(std::string("Live - Set"), std::string("Tracks"))},
        {"Demo - Mixer", std::nullopt},
        {"Demo", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Ch::splitMainWindowTitle(c.title), c.split) << c.title;
}

struct WindowRig {
    std::shared_ptr<simlogic::SimulatedHost> host = std::make_shared<simlogic::SimulatedHost>(simlogic::demoScene());
    AXLogicProElements::Runtime runtime = AXLogicProElements::Runtime::make(
        [logic = host->logic()]() -> std::optional<std::int32_t> {
            if (!logic->running()) return std::nullopt;
            return logic->pid();
        },
        AXHelpers::Runtime::live(host->accessibility()));
};

TEST(WindowClassification, CreatedProjectWindowAndTitles) {
    WindowRig rig;
    auto created = Ch::findCreatedProjectWindow(rig.runtime);
    ASSERT_TRUE(created);
    EXPECT_EQ(AXHelpers::readStringAttribute(*created, "AXTitle", rig.runtime.ax), "Demo - Tracks");
    EXPECT_FALSE(Ch::findProjectChooserWindow(rig.runtime)); // no chooser shown
    auto titles = Ch::readWindowTitles(rig.runtime);
    ASSERT_TRUE(titles);
    EXPECT_EQ(titles->front(), "Demo - Tracks");

    // The Marker List is a standard window too, but its title does not split: still one window.
    rig.host->logic()->mutate([](simlogic::Model& m) { m.windows.markerList = true; });
    EXPECT_TRUE(Ch::findCreatedProjectWindow(rig.runtime));

    rig.host->logic()->mutate([](simlogic::Model& m) { m.project.open = false; });
    EXPECT_FALSE(Ch::findCreatedProjectWindow(rig.runtime));

    rig.host->logic()->quit();
    EXPECT_FALSE(Ch::readWindowTitles(rig.runtime)); // not running: nothing, not an empty list
}

} // namespace
