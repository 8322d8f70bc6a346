#pragma once

// A simulated Logic Pro a retired source can be renewed on, through the production Accessibility
// runtime over the simulated host and on virtual time: the selection-walk scene (Bass selected with
// focus on its strip, Keys, Drums and Lead; the Mixer scrolled; selections landing after one look),
// Lead reading Bus 2, the window list and Escape wired as the server wires them. The retained pair
// of a track comes from a walk of a held association, as a census would have proved it.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OriginalHeaderSourceRenewal.hpp"
#include "Corvane/Core/Host/LogicOnScreenWindows.hpp"
#include "SelectionWalk/WalkFixture.hpp"
#include "Support/SimulatedLogicRuntime.hpp"
#include "UILookup/LookupFixture.hpp"

namespace corvane::renewaltest {

using AC = AccessibilityChannel;
using Renewal = AC::OriginalHeaderSourceRenewal;
using Pair = AC::HeldSelectionAssociation::Pair;
using json = nlohmann::json;
using testing::LogCapture;

inline simlogic::Model renewalScene(const std::function<void(simlogic::Model&)>& change = {}) {
    return walktest::walkScene([&](simlogic::Model& m) {
        m.assignIds();
        m.mixer.routing[m.trackByName("Lead")->id].input = "Bus 2";
        if (change)
            change(m);
    });
}

struct RenewalSim : walktest::WalkSim {
    explicit RenewalSim(simlogic::Model m = renewalScene()) : WalkSim(std::move(m)) {
        auto h = sim.host;
        logic.onScreenWindowList = [h]() -> std::optional<WindowList> {
            auto windows =
                h->windowList()->copyWindowInfo(platform::WindowListOption::onScreenOnlyExcludingDesktop);
            if (!windows)
                return std::nullopt;
            return windowInfoDictionaries(*windows);
        };
        logic.postPopupMenuEscape = [h] {
            auto events = h->events();
            auto source = events->createSource(platform::EventSourceState::hidSystem);
            for (bool down : {true, false})
                if (auto key = events->createKeyboardEvent(source ? &*source : nullptr, 53, down))
                    events->post(platform::EventTapLocation::hid, *key);
        };
        logic.postEscapeToProcess = testsupport::simulatedEscapeToProcess(h);
        logic.monotonicNow = [t = sim.time] { return mixerInstant(t->micros); };
        observed.onScreenWindowList = logic.onScreenWindowList;
        observed.postPopupMenuEscape = logic.postPopupMenuEscape;
        observed.postEscapeToProcess = logic.postEscapeToProcess;
        observed.monotonicNow = logic.monotonicNow;
    }

    // The pair a walk of a held association proves for `track`, the association released after.
    std::optional<Pair> provenPair(const std::string& track) {
        auto a = acquire();
        if (!a)
            return std::nullopt;
        auto pairs = a->observeSelectionPairs(
            walktest::kHolds, walktest::kNotCancelled, true, {}, std::nullopt, std::nullopt, std::nullopt,
            std::chrono::steady_clock::duration::zero(), [t = sim.time] { return mixerInstant(t->micros); });
        for (const auto& p : pairs)
            if (p.track.header == header(track))
                return p;
        return std::nullopt;
    }
    // Logic Pro rebuilds the track's strip: the same track, a new strip element.
    void rebuildStrip(const std::string& track) { ASSERT_TRUE(sim.app().replace(stripKey(track))); }
    std::string outputOf(const std::string& track) {
        auto m = model();
        return m.mixer.routing[m.trackByName(track)->id].output.value_or("");
    }
};

} // namespace corvane::renewaltest
