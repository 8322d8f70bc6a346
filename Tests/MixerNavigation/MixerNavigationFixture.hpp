#pragma once

// The simulated Logic Pro behind a Mixer navigation, on virtual time: the demo project with keyboard
// focus on the Track Contents group, the Mixer hidden unless a test shows it, Logic Pro in front,
// and a clock that the navigation's pauses advance (so a Mixer that shows "after 1.8 s" shows on
// the pause that passes that moment).

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <string>

#include "Corvane/Accessibility/Mixer/MixerNavigation.hpp"
#include "TrackStacks/TrackStackFixture.hpp"

namespace corvane::mixernavtest {

using json = nlohmann::json;
using MixerNavigation = AccessibilityChannel::OwnedMixerObservationNavigation;
using Strings = std::vector<std::string>;

inline std::chrono::steady_clock::time_point virtualInstant(std::uint64_t micros) {
    return std::chrono::steady_clock::time_point(std::chrono::microseconds(micros));
}

struct MixerSim : trackstackstest::StackSim {
    explicit MixerSim(simlogic::Model m = simlogic::demoScene()) : StackSim(std::move(m)) {
        auto t = sim.time;
        logic.monotonicNow = [t] { return virtualInstant(t->micros); };
        sim.logic->monotonicNow = logic.monotonicNow;
        sim.host->tree()->setCallRecording(true);
    }
    double seconds() const { return static_cast<double>(sim.time->micros) / 1e6; }
    std::shared_ptr<MixerNavigation> acquireMixer() {
        // The window is found through the application's own runtime: a test may have broken `logic`.
        auto main = AXLogicProElements::findMainWindow(*sim.logic);
        if (!main) return nullptr;
        return MixerNavigation::acquire(*main, logic, std::nullopt, false, [] { return true; });
    }
    // How often an action reached the element of a view key.
    std::size_t actions(const std::string& key, const std::string& action) {
        auto e = sim.app().element(key);
        if (!e) return 0;
        return sim.host->tree()->callCount(platform::AXCall::performAction, *e, action);
    }
    json visibility(const std::string& visible) {
        auto [text, isError] = AccessibilityChannel::setMixerVisibility({{"visible", visible}}, logic);
        lastIsError = isError;
        return json::parse(text);
    }
    bool lastIsError = false;
};

// The parts of the model a Mixer navigation may change and must leave as the request wants.
struct MixerView {
    bool mixerShown;
    std::string openMenu;
    std::optional<std::string> tracksFocus;
    std::optional<std::string> field;
    bool operator==(const MixerView&) const = default;
};
inline MixerView mixerView(const simlogic::Model& m) {
    return {m.windows.mixer, m.menus.openMenu, m.trackStacks.focusedKey, m.ui.focusedField};
}

} // namespace corvane::mixernavtest
