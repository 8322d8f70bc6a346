/*
 * Checks the test a selection step makes before it goes on: whether the Mixer, transport, focus
 * and project reference still match what was captured beforehand. `StepSim` captures that
 * expectation from an acquired navigation, a test then changes the model or the predicates, and
 * `verifySelectionStepHeld` must tell a harmless state from a disturbed one. The capture has to
 * come before the change, or the changed state would become the expected one. The last test covers
 * `checkSelectionStepWithoutTarget` and which of its two stop predicates decides.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "MixerNavigation/MixerNavigationFixture.hpp"

namespace corvane::mixernavtest {
namespace {

namespace E = AXLogicProElements;
using Expectation = MixerNavigation::SelectionStepExpectation;

// The Mixer shown in full with keyboard focus on the second track's strip, which is selected.
simlogic::Model stepScene() {
    auto m = simlogic::demoScene();
    // The ids must exist before `focusedStrip` is set, since it holds an id and not an index.
    m.assignIds();
    m.windows.mixer = true;
    m.mixer.area = simlogic::MixerAreaForm::labelled;
    m.mixer.presentation.shown = true;
    m.ui.hiddenTracksShown = true;
    for (auto& t : m.tracks) t.selected = false;
    m.tracks.at(1).selected = true;
    m.mixer.focusedStrip = m.tracks.at(1).id;
    return m;
}

struct StepSim : MixerSim {
    StepSim() : MixerSim(stepScene()) {
        mutate([](simlogic::Model& model) { model.trackStacks.focusedKey.reset(); });
    }
    std::string stripKey(std::size_t track) { return "mixer/strip/" + std::to_string(model().tracks.at(track).id); }

    // What a selection step captures before it changes anything, read as the selection read does.
    std::optional<Expectation> capture(const MixerNavigation& nav) {
        const auto& ax = nav.runtime.ax;
        auto probe = E::mixerAreaCandidatesAtCheckpoint(nav.window, ax, true, E::CheckpointEntry::mixerReveal);
        // A result is used only when the area was found and has a binding, because the binding
        // supplies the Mixer element for the reads that follow.
        if (!probe || probe->kind != E::MixerAreaLookup::Kind::found || !probe->binding) return std::nullopt;
        Expectation e;
        e.area = *probe->binding;
        auto strips = readMixerLayoutStrips(e.area.mixer, ax);
        if (!strips) return std::nullopt;
        e.strips = *strips;
        // Only the strip that has focus in the scene is listed. A test that moves focus elsewhere
        // has to add the new strip itself.
        e.lookupStrips = {element(stripKey(1))};
        auto path = AccessibilityChannel::readAXParentPath(e.area.mixer, nav.window, ax);
        auto anchor = E::verifyTrackHeaderAncestry(nav.headers, nav.window, nav.runtime);
        auto shown = E::readMixerPresentation(e.area, ax);
        auto transport = E::observeTransportActivity(nav.window, nav.runtime, nullptr);
        // The transport result is optional at two levels, the observation and the value inside it.
        // Both must be present before the double dereference below.
        if (!path || !anchor || !shown || !transport || !*transport) return std::nullopt;
        e.mixerPath = *path;
        e.headerAnchor = anchor->control;
        e.presentation = *shown;
        e.transport = **transport;
        return e;
    }
};

TEST(MixerSelectionStep, HoldsOnlyWhileNothingTheStepDidNotMeanToChangeHasMoved) {
    // `after` changes the simulated application, while `stopped` and `referenceCurrent` reach the
    // check through predicates. Only the first case, with nothing changed on either side, may
    // hold.
    struct Case {
        const char* name;
        std::function<void(StepSim&)> after;
        bool stopped = false;
        bool referenceCurrent = true;
        bool held;
    };
    const std::vector<Case> cases = {
        {"nothing moved", [](StepSim&) {}, false, true, true},
        {"playback started", [](StepSim& s) { s.mutate([](simlogic::Model& m) { m.transport.playing = true; }); },
         false, true, false},
        {"recording started", [](StepSim& s) { s.mutate([](simlogic::Model& m) { m.transport.recording = true; }); },
         false, true, false},
        {"the Mixer switched to tracks mode",
         [](StepSim& s) { s.mutate([](simlogic::Model& m) { m.mixer.presentation.mode = "tracks"; }); }, false, true,
         false},
        {"the Mixer closed", [](StepSim& s) { s.mutate([](simlogic::Model& m) { m.windows.mixer = false; }); }, false,
         true, false},
        {"another application in front", [](StepSim& s) { s.mutate([](simlogic::Model& m) { m.ui.frontmost = false; }); },
         false, true, false},
        {"the caller stopped", [](StepSim&) {}, true, true, false},
        {"the project reference went stale", [](StepSim&) {}, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StepSim s;
        auto nav = s.acquireMixer();
        ASSERT_TRUE(nav);
        auto expected = s.capture(*nav);
        ASSERT_TRUE(expected);
        c.after(s);
        // The predicate is stored in the navigation, so it captures a copy of the value instead of
        // referring to the loop's case.
        const bool current = c.referenceCurrent;
        nav->referenceIsCurrent = [current] { return current; };
        const bool stopped = c.stopped;
        auto holder = std::make_shared<std::optional<PassiveMixerReadFocus>>();
        EXPECT_EQ(nav->verifySelectionStepHeld(std::nullopt, {}, [stopped] { return stopped; },
                                               std::make_shared<bool>(false), *expected, holder, nullptr),
                  c.held);
    }
}

// The lookup strips start with the strip at index 1 and focus moves to index 2. Focus on the
// target is accepted only when the list has been extended to both strips; naming the target is not
// enough.
TEST(MixerSelectionStep, FocusThatMovedHoldsOnlyOnTheTargetAmongTheLookupStrips) {
    struct Case {
        const char* name;
        bool targetInLookup;
        bool held;
    };
    const std::vector<Case> cases = {
        {"focus on the target, which the lookup strips hold once", true, true},
        {"focus on a target the lookup strips do not hold", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StepSim s;
        auto nav = s.acquireMixer();
        ASSERT_TRUE(nav);
        auto expected = s.capture(*nav);
        ASSERT_TRUE(expected);
        const auto target = s.element(s.stripKey(2));
        // This changes the captured expectation, not the application, so both cases see the same
        // screen and differ only in the list.
        if (c.targetInLookup) expected->lookupStrips.push_back(target);
        // Focus moves after the capture, so the check sees a difference that it has to explain by
        // the target.
        s.mutate([](simlogic::Model& m) { m.mixer.focusedStrip = m.tracks.at(2).id; });
        auto holder = std::make_shared<std::optional<PassiveMixerReadFocus>>();
        EXPECT_EQ(nav->verifySelectionStepHeld(target, {}, {}, std::make_shared<bool>(false), *expected, holder, nullptr),
                  c.held);
        // Without a target the moved focus is not the navigation's, whatever the lookup strips hold.
        EXPECT_FALSE(
            nav->verifySelectionStepHeld(std::nullopt, {}, {}, std::make_shared<bool>(true), *expected, holder, nullptr));
    }
}

// In argument order, the predicate passed first decides whenever it is present, and the one passed
// second is used only when the first is empty. True with false stops, false with true holds, and
// empty with true stops.
TEST(MixerSelectionStep, TheSecondStopPredicateReplacesTheFirstInTheCheckWithoutATarget) {
    StepSim s;
    auto nav = s.acquireMixer();
    ASSERT_TRUE(nav);
    auto expected = s.capture(*nav);
    ASSERT_TRUE(expected);
    auto holder = std::make_shared<std::optional<PassiveMixerReadFocus>>();
    // All three calls share the flag, the holder and the expectation, so the predicates are what
    // the calls vary.
    auto flag = std::make_shared<bool>(false);
    EXPECT_FALSE(nav->checkSelectionStepWithoutTarget([] { return true; }, [] { return false; }, flag, *expected,
                                                      holder, nullptr));
    EXPECT_TRUE(nav->checkSelectionStepWithoutTarget([] { return false; }, [] { return true; }, flag, *expected,
                                                     holder, nullptr));
    EXPECT_FALSE(nav->checkSelectionStepWithoutTarget({}, [] { return true; }, flag, *expected, holder, nullptr));
}

} // namespace
} // namespace corvane::mixernavtest
