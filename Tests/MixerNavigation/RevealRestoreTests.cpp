/*
 * The tests check how a navigation opens a hidden Mixer through the View menu and how it puts the
 * view back. revealMixer adds to nav->effects what it attempted, what changed and why it stopped;
 * restore works from that record, so a test acquires, reveals and restores in that order on one
 * navigation. Time is virtual and moves with the navigation's pauses, which makes delays,
 * deadlines and cancellations exact enough to check. Scene changes are either made up front or
 * scheduled on that clock to land in the middle of a wait.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "MixerNavigation/MixerNavigationFixture.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::mixernavtest {
namespace {

using UIEffects = SessionPopulationObservation::UIEffects;

TEST(MixerNavigationReveal, RevealsAndRestoresTheViewAsItWas) {
    struct Case {
        const char* name;
        bool menuStaysOpen, focusInMenu;
        double delay;
        std::optional<std::string> restoreReason; // none: restored
    };
    const std::vector<Case> cases = {
        {"the press closes the menu", false, false, 0, std::nullopt},
        {"an open menu holds focus", false, true, 0, std::nullopt},
        {"the Mixer shows 1.8 s after the press", false, true, 1.8, std::nullopt},
        // The reveal's menu is closed by the restoration, but the Hide press leaves it open again:
        // reported, not called restored.
        {"the menu stays open after every press", true, false, 0, "menu_restoration_unverified"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MixerSim s;
        s.mutate([&](simlogic::Model& m) {
            m.mixerNavigation.viewMenuStaysOpen = c.menuStaysOpen;
            m.mixerNavigation.focusEntersOpenMenu = c.focusInMenu;
            m.mixerNavigation.visibilityDelay = c.delay;
        });
        // Taken before the navigation exists, so it describes the view that the restoration has to
        // reproduce.
        const MixerView before = mixerView(s.model());
        auto nav = s.acquireMixer();
        ASSERT_TRUE(nav);
        nav->revealMixer({});
        // The message dereferences the reason, which is sound because GoogleTest evaluates it only
        // when the check fails, and it fails only when a reason is set.
        EXPECT_FALSE(nav->effects.reason) << *nav->effects.reason;
        ASSERT_TRUE(nav->revealedMixer);
        EXPECT_TRUE(s.model().windows.mixer);
        // When a press does not close the menu, the navigation has to remember that it is still
        // open, as the restoration must close it.
        EXPECT_EQ(nav->menuOpen, c.menuStaysOpen);
        EXPECT_EQ(nav->effects.attempted, (Strings{"view_menu", "mixer_visibility"}));
        EXPECT_EQ(nav->effects.changed, (Strings{"view_menu", "mixer_visibility"}));
        // A performed reveal counts as not restored until restore() has proved the opposite.
        EXPECT_EQ(nav->effects.restoration, "not_restored");
        // The Mixer may not be recorded before it shows, and must be soon after: with a delay of
        // 1.8 s the clock has to read from 1.8 s to just under 2.3 s.
        EXPECT_GE(s.seconds(), c.delay);
        EXPECT_LT(s.seconds(), c.delay + 0.5) << "recorded on the first poll after it showed";

        auto effects = nav->restore({});
        EXPECT_FALSE(s.model().windows.mixer);
        EXPECT_EQ(effects.reason, c.restoreReason);
        if (c.restoreReason) {
            EXPECT_EQ(effects.restoration, "not_restored");
            // The Hide press left the menu open here, so the comparison with the earlier view
            // below would not hold.
            continue;
        }
        EXPECT_EQ(effects.restoration, "restored");
        EXPECT_EQ(mixerView(s.model()), before);
        EXPECT_FALSE(nav->menuOpen);
    }
}

// Each case is arranged before the navigation is acquired. The first three stop before the View
// menu is pressed; the last two press it and fail while waiting. The press is checked as well as
// the reason, so a refusal that had already touched the menu would not pass.
TEST(MixerNavigationReveal, EachReasonItStopsWith) {
    struct Case {
        const char* name;
        std::function<void(MixerSim&)> arrange;
        std::string reason;
        bool pressedViewMenu;
    };
    const std::vector<Case> cases = {
        {"focus in a text field cannot be given back",
         [](MixerSim& s) {
             s.mutate([](simlogic::Model& m) {
                 const auto* t = m.visibleTracks().front();
                 m.ui.focusedField = "track/" + std::to_string(t->id) + "/name";
                 m.ui.editBuffer = t->name;
             });
         },
         "mixer_reveal_focus_unrestorable", false},
        {"a parent cycle above the captured focus",
         [](MixerSim& s) {
             auto focus = s.element("tracks/contents");
             // Makes the focused element the parent of the workspace above it, so a climb through
             // AXParent comes round to its start. The reveal has to stop with a reason instead of
             // climbing for ever.
             s.sim.host->tree()->setAttribute(s.element("tracks/workspace"), "AXParent", AXValue(focus));
         },
         "mixer_reveal_focus_unrestorable", false},
        {"the View menu is already open", [](MixerSim& s) { s.mutate([](simlogic::Model& m) { m.menus.openMenu = "View"; }); },
         "mixer_reveal_refused", false},
        {"the Mixer never shows", [](MixerSim& s) { s.mutate([](simlogic::Model& m) { m.mixerNavigation.visibilityNever = true; }); },
         "mixer_reveal_unverified", true},
        {"a track is selected while it waits",
         [](MixerSim& s) {
             s.mutate([](simlogic::Model& m) { m.mixerNavigation.visibilityDelay = 1.0; });
             // The Mixer would show at 1.0 s and the selection changes at 0.5 s, in the middle of
             // the wait. The callback keeps a reference to the simulation, which outlives it
             // because the clock runs only while the test uses it.
             s.sim.time->at(500000, [&s] {
                 s.mutate([](simlogic::Model& m) {
                     // Flipping every flag changes the selection whichever tracks the demo project
                     // had selected.
                     for (auto& t : m.tracks) t.selected = !t.selected;
                 });
             });
         },
         "navigation_ownership_lost", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MixerSim s;
        c.arrange(s);
        auto nav = s.acquireMixer();
        ASSERT_TRUE(nav);
        nav->revealMixer({});
        EXPECT_EQ(nav->effects.reason, std::optional<std::string>(c.reason));
        EXPECT_FALSE(nav->revealedMixer);
        EXPECT_EQ(s.actions("menubar/View", "AXPress") > 0, c.pressedViewMenu);
    }
}

// A Mixer that never shows makes the wait run to its end, so the clock shows which limit applied.
// Without a deadline that is the navigation's own 2.5 s; a deadline at 1.0 s comes earlier and
// wins, so the clock must read at least 1.0 s and less than 1.35 s.
TEST(MixerNavigationReveal, WaitsUntilTheEarlierOfItsBoundAndTheDeadline) {
    struct Case {
        const char* name;
        std::optional<double> deadline;
        double waited;
    };
    const std::vector<Case> cases = {{"no request deadline", std::nullopt, 2.5}, {"a deadline 1 s away", 1.0, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MixerSim s;
        s.mutate([](simlogic::Model& m) { m.mixerNavigation.visibilityNever = true; });
        // The request's deadline on the virtual clock; the navigation waits the earlier of it and its bound.
        corvane::testsupport::GateHoldingRequest request(
            corvane::testsupport::GateHoldingRequest::onClock(s.logic.monotonicNow, c.deadline));
        auto nav = s.acquireMixer();
        ASSERT_TRUE(nav);
        nav->revealMixer({});
        EXPECT_EQ(nav->effects.reason, std::optional<std::string>("mixer_reveal_unverified"));
        EXPECT_GE(s.seconds(), c.waited);
        EXPECT_LT(s.seconds(), c.waited + 0.35);
    }
}

// The Mixer would show at 2.0 s, but cancellation comes at 0.3 s. Ending before 0.5 s proves that
// the wait noticed it promptly and did not go on until the Mixer showed.
TEST(MixerNavigationReveal, ACancelledPauseEndsTheWait) {
    MixerSim s;
    s.mutate([](simlogic::Model& m) { m.mixerNavigation.visibilityDelay = 2.0; });
    bool cancelled = false;
    corvane::testsupport::GateHoldingRequest request(
        corvane::testsupport::GateHoldingRequest::onClock(s.logic.monotonicNow));
    // Asks the flag by reference, so the change scheduled on the clock below is seen by the next
    // check. The flag is declared before the scope and so outlives it.
    SessionPopulationObservation::TaskCancellationScope scope([&] { return cancelled; });
    s.sim.time->at(300000, [&] { cancelled = true; });
    auto nav = s.acquireMixer();
    ASSERT_TRUE(nav);
    nav->revealMixer({});
    EXPECT_EQ(nav->effects.reason, std::optional<std::string>("navigation_cancelled"));
    EXPECT_LT(s.seconds(), 0.5);
}

TEST(MixerNavigationReveal, AShownMixerIsNeitherOpenedNorRecorded) {
    MixerSim s;
    s.mutate([](simlogic::Model& m) { m.windows.mixer = true; });
    auto nav = s.acquireMixer();
    ASSERT_TRUE(nav);
    nav->revealMixer({});
    // The whole record is compared, so an entry in either list would fail even if nothing was
    // pressed.
    EXPECT_EQ(nav->effects, (UIEffects{false, "not_applicable", {}, {}, std::nullopt}));
    EXPECT_EQ(s.actions("menubar/View", "AXPress"), 0u);
}

TEST(MixerNavigationRestore, ReasonsAndUntouchedNavigations) {
    {
        SCOPED_TRACE("nothing performed: answered unchanged, nothing read");
        MixerSim s;
        auto nav = s.acquireMixer();
        ASSERT_TRUE(nav);
        // Forgets the calls made during acquisition; the fixture records calls from the start, and
        // only those of restore() are to be judged.
        s.sim.host->tree()->resetCalls();
        EXPECT_EQ(nav->restore({}), (UIEffects{false, "not_applicable", {}, {}, std::nullopt}));
        EXPECT_TRUE(s.sim.host->tree()->calls().empty());
    }
    {
        SCOPED_TRACE("a Mixer that will not hide again");
        MixerSim s;
        auto nav = s.acquireMixer();
        ASSERT_TRUE(nav);
        nav->revealMixer({});
        ASSERT_TRUE(nav->revealedMixer);
        // Set only after the reveal has succeeded, so the showing works and the hiding does not.
        s.mutate([](simlogic::Model& m) { m.mixerNavigation.visibilityNever = true; });
        // The reveal may already have moved the virtual clock, so the restoration's wait is
        // measured from here. It must last at least 2.4 s, close to the 2.5 s that an unbounded
        // reveal waits.
        const double start = s.seconds();
        auto effects = nav->restore({});
        EXPECT_EQ(effects.restoration, "not_restored");
        EXPECT_EQ(effects.reason, std::optional<std::string>("mixer_restoration_unverified"));
        EXPECT_GE(s.seconds() - start, 2.4);
        EXPECT_EQ(s.actions("menubar/View/menu/Hide Mixer", "AXPress"), 1u) << "nothing more is pressed";
    }
    {
        SCOPED_TRACE("a reveal attempted but never recorded presses nothing more");
        MixerSim s;
        s.mutate([](simlogic::Model& m) { m.mixerNavigation.visibilityNever = true; });
        auto nav = s.acquireMixer();
        ASSERT_TRUE(nav);
        nav->revealMixer({});
        // The failed reveal pressed the View menu itself, so the count is taken here and must not
        // grow; comparing with zero would be wrong.
        const auto presses = s.actions("menubar/View", "AXPress");
        auto effects = nav->restore({});
        // The reason from the reveal survives the restoration and is not replaced by a new one.
        EXPECT_EQ(effects.reason, std::optional<std::string>("mixer_reveal_unverified"));
        EXPECT_EQ(s.actions("menubar/View", "AXPress"), presses);
    }
    {
        SCOPED_TRACE("Logic Pro deactivated before the restoration");
        MixerSim s;
        auto nav = s.acquireMixer();
        ASSERT_TRUE(nav);
        nav->revealMixer({});
        // Logic Pro loses the front after the Mixer was opened. The restoration must then give up
        // and leave the Mixer shown instead of acting on an application that is no longer in
        // front.
        s.mutate([](simlogic::Model& m) { m.ui.frontmost = false; });
        auto effects = nav->restore({});
        EXPECT_EQ(effects.reason, std::optional<std::string>("navigation_ownership_lost"));
        EXPECT_TRUE(s.model().windows.mixer);
    }
    {
        SCOPED_TRACE("a pending selection restoration is only reported");
        MixerSim s;
        auto nav = s.acquireMixer();
        ASSERT_TRUE(nav);
        nav->revealMixer({});
        // Set by hand to stand for a selection that was not put back. It takes precedence over
        // hiding the Mixer, which stays shown.
        nav->mixerSelectionRestorationPending = true;
        auto effects = nav->restore({});
        EXPECT_EQ(effects.reason, std::optional<std::string>("mixer_selection_restoration_unverified"));
        EXPECT_TRUE(s.model().windows.mixer) << "the Mixer is not hidden";
    }
}

} // namespace
} // namespace corvane::mixernavtest
