#pragma once

// A simulated Logic Pro a selection walk runs on, through the production Accessibility runtime over
// the simulated host and on virtual time: four tracks, the first selected, the Mixer in the main
// window scrolled away from its origin with keyboard focus on the selected track's strip, the arrange
// view scrolled and zoomed, and the interface following a written header selection (focus, Mixer
// scroll, arrange scroll) after one look at the focused element.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "SelectionAssociation/HeldSceneFixture.hpp"
#include "SimulatedLogic/Scene.hpp"

namespace corvane::walktest {

using Association = AccessibilityChannel::HeldSelectionAssociation;
using Strings = std::vector<std::string>;

// The scene file: four tracks, Bass selected with focus on its strip, the Mixer scrolled, the arrange
// view scrolled and zoomed, selections landing after one look. `change` adjusts it per test.
inline simlogic::Model walkScene(const std::function<void(simlogic::Model&)>& change = {}) {
    auto loaded = simlogic::loadSceneFile(std::string(CORVANE_FIXTURES_DIR) + "/scenes/selection-walk.json");
    EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().message);
    auto m = loaded ? *loaded : simlogic::demoScene();
    if (change) change(m);
    return m;
}

struct WalkSim : assoctest::HeldSim {
    explicit WalkSim(simlogic::Model m = walkScene()) : HeldSim(std::move(m)) {}

    // The state a walk must give back: the scene as dumped, and every strip's frame on screen.
    struct Shown {
        nlohmann::json scene;
        std::vector<std::optional<AXRect>> frames;
        bool operator==(const Shown&) const = default;
    };
    Shown shown() {
        Shown s{nlohmann::json::parse(simlogic::dumpScene(model())), {}};
        for (const auto& t : model().tracks) {
            auto e = sim.app().element("mixer/strip/" + std::to_string(t.id));
            s.frames.push_back(e ? AccessibilityChannel::readElementFrame(*e, logic.ax) : std::nullopt);
        }
        return s;
    }
    std::vector<std::string> selected() {
        Strings out;
        for (const auto& t : model().tracks)
            if (t.selected) out.push_back(t.name);
        return out;
    }
    std::string stripKey(const std::string& name) {
        return "mixer/strip/" + std::to_string(model().trackByName(name)->id);
    }
    int railWrites() { return model().mixer.selectionFollow.writesReceived; }
    bool menuOpen() { return !model().menus.openMenu.empty() || model().mixer.viewport.menuOpen; }
    std::chrono::steady_clock::time_point now() const { return mixerInstant(sim.time->micros); }
    static std::chrono::steady_clock::time_point mixerInstant(std::uint64_t micros) {
        return std::chrono::steady_clock::time_point(std::chrono::microseconds(micros));
    }
};

inline const std::function<bool()> kHolds = [] { return true; };
inline const std::function<bool()> kNotCancelled = [] { return false; };

} // namespace corvane::walktest
