#pragma once

// The simulated Logic Pro behind a track-stack navigation: the demo project (a closed stack, a
// hidden track), the arrange focus holder focused, Logic Pro in front, mouse clicks delivered to the
// application through the simulated desktop (with a mouse-up that can be made to fail), every
// Accessibility call checked against the rule that no navigation lock is held across it, and
// virtual time.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Accessibility/AXMouseHelper.hpp"
#include "Corvane/Accessibility/ReadFocusScope.hpp"
#include "Corvane/Accessibility/TrackStacks/TrackStackNavigation.hpp"
#include "Tracks/TracksFixture.hpp"
#include "UILookup/LookupFixture.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::trackstackstest {

using Navigation = AccessibilityChannel::OwnedTrackStackObservationNavigation;

// Wraps every Accessibility closure so that a call made while a scope lock is held fails the test.
inline AXHelpers::Runtime lockCheckedRuntime(AXHelpers::Runtime ax) {
    auto check = [] { EXPECT_FALSE(AXCallLockWitness::anyHeld()) << "Accessibility call under a navigation lock"; };
    auto wrap = [check](auto& f) {
        if (!f) return;
        f = [check, inner = f](auto&&... args) {
            check();
            return inner(std::forward<decltype(args)>(args)...);
        };
    };
    wrap(ax.axApp);
    wrap(ax.attributeValue);
    wrap(ax.attributeIsSettable);
    wrap(ax.setAttributeValue);
    wrap(ax.children);
    wrap(ax.performAction);
    wrap(ax.actionNames);
    wrap(ax.childrenResult);
    wrap(ax.attributeValueResult);
    wrap(ax.performActionResult);
    wrap(ax.elementAtPosition);
    wrap(ax.attributeValuesResult);
    return ax;
}

struct StackSim {
    // Owned navigation runs inside a request that holds the mutation gate; a test that needs other
    // answers of its request binds its own on top.
    corvane::testsupport::GateHoldingRequest request;
    trackstest::SimTracks sim;
    AXLogicProElements::Runtime logic;
    AXMouseHelper::Runtime mouse;
    std::shared_ptr<bool> failMouseUp = std::make_shared<bool>(false);
    std::shared_ptr<int> clicks = std::make_shared<int>(0);

    StackSim() : StackSim(simlogic::demoScene()) {}
    explicit StackSim(simlogic::Model model) : sim(std::move(model)) {
        sim.app().mutate([](simlogic::Model& m) { m.trackStacks.focusedKey = "tracks/contents"; });
        logic = *sim.logic;
        logic.ax = lockCheckedRuntime(logic.ax);
        auto h = sim.host;
        logic.focusedApplicationPID = [h]() -> std::optional<std::int32_t> {
            auto front = h->desktop()->frontmostApplication();
            if (!front) return std::nullopt;
            return front->pid;
        };
        auto t = sim.time;
        mouse = AXMouseHelper::Runtime::live(h->events(), std::nullopt, 1, [t](std::uint32_t us) { t->sleep(us); });
        auto live = mouse.prepareMouseClick;
        mouse.prepareMouseClick = [live, fail = failMouseUp, clicks = clicks](double x, double y, std::int64_t state)
            -> std::optional<AXMouseHelper::PreparedMouseClick> {
            auto click = live(x, y, state);
            if (!click) return click;
            auto up = click->postUp;
            click->postDown = [down = click->postDown, clicks] {
                ++*clicks;
                return down();
            };
            click->postUp = [up, fail] { return *fail ? false : up(); };
            return click;
        };
    }

    AXElement window() { return *AXLogicProElements::findMainWindow(logic); }
    AXElement app() { return logic.ax.axApp(sim.app().pid()); }
    simlogic::Model model() { return sim.model(); }
    void mutate(const std::function<void(simlogic::Model&)>& f) { sim.app().mutate(f); }
    AXElement element(const std::string& key) { return *sim.app().element(key); }

    Navigation::AcquisitionInputs inputs() {
        return Navigation::AcquisitionInputs{window(), logic, mouse, std::nullopt, false, [] { return true; }};
    }
    std::shared_ptr<Navigation> acquire() { return Navigation::acquire(inputs()); }
};

} // namespace corvane::trackstackstest
