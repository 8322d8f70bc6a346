/*
 * Gives the Controls-view tests a simulated mixer and ready-made arguments for the routines under
 * test. A test opens an editor on the simulation, then passes the window key it gets back to the
 * helpers, which turn it into elements, contexts and switch requests. Changes and queries go
 * through app() to one shared model, and logged actions go to one shared list that count searches.
 * Waits use the simulation's own sleep and clock.
 */
#pragma once

// The editor-opening simulation (a "Vocal" strip on virtual time) with Noise Gate and Sample Delay
// inserts added, and the pieces a Controls-view access holds: the held target, the acquired-target
// context, a window refresher by title and plug-in, and the switch's inputs.

#include <gtest/gtest.h>

#include "Corvane/Accessibility/ControlsView/ViewSwitch.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Plugins/EditorOpeningFixture.hpp"

namespace corvane::controlsviewtest {

namespace W = ControlsViewBooleanParameterWriter;
using openertest::kChannelEQ;
using openertest::kCompressor;
inline constexpr const char* kGain = "logic.stock.effect.gain";

// These are positions in the strip's insert list, not free ids. The last two hold because
// controlsScene appends its inserts in this order after the three of the opener's scene.
enum Insert { channelEQ = 0, compressor = 1, gain = 2, noiseGate = 3, sampleDelay = 4 };

inline simlogic::Model controlsScene() {
    auto m = openertest::openerScene();
    auto& inserts = m.mixer.slots.begin()->second.inserts;
    inserts.push_back({"Noise Gate", false, {{"Threshold", 0.4}}});
    inserts.push_back({"Sample Delay", false, {{"Delay", 0.1}}});
    return m;
}

struct ControlsSim : openertest::OpenerSim {
    explicit ControlsSim(simlogic::Model m = controlsScene()) : OpenerSim(std::move(m)) {
        // The view routines act through the status-answering call; log those actions too.
        if (auto perform = logic.ax.performActionResult)
            logic.ax.performActionResult = [h = host, perform, log = actions](const AXElement& e,
                                                                              std::string_view action) {
                // Logged before the action runs, so a refused action is counted too. An element
                // without a key is logged as "?".
                log->push_back(h->logic()->keyOf(e).value_or("?") + " " + std::string(action));
                return perform(e, action);
            };
    }

    W::ViewTiming timing() { return {logic.sleep, logic.monotonicNow}; }
    void faults(const std::function<void(simlogic::ControlsViewFaults&)>& change) {
        app().mutate([&](simlogic::Model& m) { change(m.mixer.controlsView.faults); });
    }
    bool showsControls(int insert) {
        return app().snapshot().mixer.controlsView.controls.contains({trackId(), insert});
    }
    // The closure keeps a pointer to this simulation and must not outlive it. A failed lookup, no
    // match or several matches all give no window, so an ambiguous title is never guessed at.
    W::WindowRefresher refresher(const std::string& pluginID) {
        return [this, pluginID]() -> std::optional<AXElement> {
            auto listed = AXLogicProElements::findPluginWindowByName("Vocal", pluginID, logic);
            if (listed && listed->size() == 1) return listed->front();
            return std::nullopt;
        };
    }
    W::AcquiredTargetContext context(int insert, const std::string& pluginID, const std::string& window,
                                     VerifiedPluginChecks::VerifiedParameterAccess access =
                                         VerifiedPluginChecks::VerifiedParameterAccess::write()) {
        W::AcquiredTargetContext c;
        c.access = std::move(access);
        c.held = held(insert, pluginID);
        c.heldWindow = el(window);
        c.elements = logic;
        return c;
    }
    W::ViewSwitchRequest request(const std::string& window, const std::string& pluginID) {
        return {el(window), refresher(pluginID), {}, 2.0, 3.0, logic.ax, timing()};
    }
    // Entries read "key action", so a suffix such as "AXPress" counts that action over all
    // elements.
    std::size_t count(const std::string& suffix) {
        std::size_t n = 0;
        for (const auto& a : *actions)
            if (a.ends_with(suffix)) ++n;
        return n;
    }
};

} // namespace corvane::controlsviewtest
