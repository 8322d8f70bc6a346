/*
 * Raises a simulated track window and checks which window receives AXRaise, both with and without
 * a held track binding. raiseScene builds a model with the Mixer hidden, inside the main window or
 * in its own window, and RaiseSim runs it and counts the accessibility calls made on a window.
 * Each test then makes the plain raise or the plug-in raise through the same logic runtime. A
 * binding has to be bound and put in scope before the raise, because it replaces the usual choice
 * of window.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Corvane/Accessibility/Plugins/AXPluginTrackBinding.hpp"
#include "MixerNavigation/MixerNavigationFixture.hpp"

namespace corvane::mixernavtest {
namespace {

enum class MixerAt { hidden, mainWindow, ownWindow };

simlogic::Model raiseScene(MixerAt at) {
    auto m = simlogic::demoScene();
    m.assignIds();
    // The two window flags work together: ownWindow sets both, mainWindow sets windows.mixer
    // alone, and hidden sets neither.
    m.windows.mixer = at != MixerAt::hidden;
    m.mixer.area = simlogic::MixerAreaForm::identifiedGroup;
    m.mixer.ownWindow = at == MixerAt::ownWindow;
    return m;
}

struct RaiseSim : MixerSim {
    explicit RaiseSim(MixerAt at) : MixerSim(raiseScene(at)) {}
    // A window that is absent from the scene counts as zero raises, so the tests can ask about
    // "mixerwindow" while the Mixer is hidden. A mistyped key also gives zero.
    std::size_t raises(const std::string& window) {
        auto e = sim.app().element(window);
        return e ? sim.host->tree()->callCount(platform::AXCall::performAction, *e, "AXRaise") : 0;
    }
    std::size_t writes(const std::string& window, const char* attribute) {
        auto e = sim.app().element(window);
        return e ? sim.host->tree()->callCount(platform::AXCall::setAttributeValue, *e, attribute) : 0;
    }
};

TEST(TrackWindowRaise, WithoutAHeldBindingRaisesTheMixerWindowElseTheMainWindow) {
    struct Case {
        const char* name;
        MixerAt at;
        bool plugin;
        std::string raised;
        bool madeMain;
    };
    const std::vector<Case> cases = {
        {"Mixer in its own window", MixerAt::ownWindow, false, "mixerwindow", false},
        {"Mixer in its own window, plug-in raise", MixerAt::ownWindow, true, "mixerwindow", true},
        {"Mixer inside the main window", MixerAt::mainWindow, false, "main", false},
        {"no Mixer shown", MixerAt::hidden, false, "main", false},
        {"no Mixer shown, plug-in raise: the main window is only raised", MixerAt::hidden, true, "main", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RaiseSim s(c.at);
        const bool ok = c.plugin ? AccessibilityChannel::raisePluginTrackWindow(s.logic)
                                 : AccessibilityChannel::raiseTrackWindow(s.logic);
        EXPECT_TRUE(ok);
        EXPECT_EQ(s.raises(c.raised), 1u);
        // Checking the other window as well catches a raise that hits both.
        const std::string other = c.raised == "main" ? "mixerwindow" : "main";
        EXPECT_EQ(s.raises(other), 0u);
        EXPECT_EQ(s.writes(c.raised, "AXMain"), c.madeMain ? 1u : 0u);
        EXPECT_EQ(s.writes(c.raised, "AXFocused"), c.madeMain ? 1u : 0u);
    }
}

TEST(TrackWindowRaise, LogicNotRunningRaisesNothing) {
    for (bool plugin : {false, true}) {
        SCOPED_TRACE(plugin ? "plug-in raise" : "track raise");
        RaiseSim s(MixerAt::ownWindow);
        // An empty process id stands for Logic not running, although the simulated tree with its
        // windows is still there.
        s.logic.logicProPID = [] { return std::optional<std::int32_t>{}; };
        EXPECT_FALSE(plugin ? AccessibilityChannel::raisePluginTrackWindow(s.logic)
                            : AccessibilityChannel::raiseTrackWindow(s.logic));
        // Counts actions on every element, so a press anywhere fails the test, not just a raise of
        // a known window.
        EXPECT_EQ(s.sim.host->tree()->callCount(platform::AXCall::performAction), 0u);
    }
}

TEST(TrackWindowRaise, AHeldBindingRaisesOnlyItsOwnWindowWhileItIsCurrent) {
    struct Case {
        const char* name;
        bool stale;
        bool plugin;
    };
    const std::vector<Case> cases = {
        {"current binding", false, false},
        {"current binding, plug-in raise", false, true},
        {"stale binding", true, false},
        {"stale binding, plug-in raise", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RaiseSim s(MixerAt::ownWindow);
        auto binding = AXPluginTrackBinding::bind(0, s.element("mixer"), s.logic);
        ASSERT_TRUE(binding);
        // The rename must come after bind, so that the binding was valid when taken and no longer
        // matches track 0 when the raise checks it.
        if (c.stale) s.mutate([](simlogic::Model& m) { m.tracks.at(0).name = "Renamed Elsewhere"; });
        AXPluginTrackBinding::HeldBindingScope held(binding);
        const bool ok = c.plugin ? AccessibilityChannel::raisePluginTrackWindow(s.logic)
                                 : AccessibilityChannel::raiseTrackWindow(s.logic);
        EXPECT_EQ(ok, !c.stale);
        EXPECT_EQ(s.raises("mixerwindow"), c.stale ? 0u : 1u);
        EXPECT_EQ(s.raises("main"), 0u) << "never another window in place of the held one";
        EXPECT_EQ(s.writes("mixerwindow", "AXMain"), (!c.stale && c.plugin) ? 1u : 0u);
    }
    // Each row's scope has ended by now, so a binding still published here would have leaked out
    // of the loop.
    EXPECT_FALSE(AXPluginTrackBinding::heldBinding()) << "the scope unpublishes the binding";
}

} // namespace
} // namespace corvane::mixernavtest
