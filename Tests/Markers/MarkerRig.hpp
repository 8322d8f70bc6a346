/*
 * Builds a simulated host from the demo scene and wires it into the runtime that the marker
 * operations take as their argument. A test's arrange callback edits the model first, because the
 * host then takes that model over; later faults have to be set on the host itself. After the call,
 * tests read the outcome from model snapshots, the recorded scripts and the reply parsed by
 * body().
 */
#pragma once
// The simulated Logic Pro read and operated through the production lookups for the marker
// operations: pauses are counted instead of slept, scripts run through the osascript substitute as
// the AppleScript channel runs them, and the focused application is the desktop's frontmost one.

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Markers/MarkerOperations.hpp"
#include "Corvane/Channels/AppleScriptChannel.hpp"
#include "Corvane/Channels/ChannelsLive.hpp"
#include "Corvane/Channels/ChannelsLog.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"
#include "SimulatedLogic/SimulatedOsascript.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace corvane::test {

struct MarkerRig {
    std::shared_ptr<simlogic::SimulatedHost> host;
    AXLogicProElements::Runtime logic;
    int pauses = 0;              // the runtime's own pauses
    std::vector<std::uint32_t> micros; // the deletion's injected pauses
    ScopedChannelLogSink quiet{[](ChannelLogLevel, std::string_view, std::string_view) {}};

    explicit MarkerRig(const std::function<void(simlogic::Model&)>& arrange = {}) {
        auto model = simlogic::demoScene();
        if (arrange) arrange(model);
        simlogic::SimulatedLogicOptions options;
        // The clock stands at 1000.0 and nothing here advances it, so simulated time does not pass
        // during a pause.
        auto now = std::make_shared<double>(1000.0);
        options.clock = [now] { return *now; };
        host = std::make_shared<simlogic::SimulatedHost>(std::move(model), options);
        host->setTestRecording(true);
        auto app = host->logic();
        auto runner = ChannelsLive::processRunner(host->scriptInterpreter(), host->workspace());
        logic = AXLogicProElements::Runtime::make([app]() -> std::optional<std::int32_t> { return app->pid(); },
                                                  AXHelpers::Runtime::live(host->accessibility()),
                                                  [runner](const std::string& script, double limit) {
                                                      return AppleScriptChannel::runOsascript(runner, script, limit);
                                                  });
        // Captures this, as sleep() does, so the rig must stay where it was built: a copy would go
        // on counting in the original.
        logic.sleep = [this](double) { ++pauses; };
        logic.focusedApplicationPID = [h = host]() -> std::optional<std::int32_t> {
            auto front = h->desktop()->frontmostApplication();
            if (!front) return std::nullopt;
            return front->pid;
        };
    }

    AccessibilityChannel::SleepMicrosFunction sleep() {
        return [this](std::uint32_t m) { micros.push_back(m); };
    }
    simlogic::Model model() const { return host->logic()->snapshot(); }
    std::vector<std::string> markerNames() const {
        std::vector<std::string> names;
        for (const auto& m : model().markers) names.push_back(m.name);
        return names;
    }
    std::size_t scripts() const { return host->osascript()->scripts().size(); }
    std::size_t scriptsContaining(const std::string& needle) const {
        std::size_t n = 0;
        // Adds at most 1 for each script, however often the needle occurs in it.
        for (const auto& s : host->osascript()->scripts()) n += s.find(needle) != std::string::npos;
        return n;
    }
    // The key must name an element that exists now. To check for absence, ask
    // host->logic()->element(key) and test the result.
    AXElement element(const std::string& key) const { return *host->logic()->element(key); }
};

// With exceptions off, text that is not JSON comes back as discarded and is wrapped as a JSON
// string, so it can still be printed or compared. Looking up a member by name in such a string
// throws.
inline nlohmann::json body(const ChannelResult& r) {
    auto j = nlohmann::json::parse(r.text, nullptr, false);
    return j.is_discarded() ? nlohmann::json(r.text) : j;
}

} // namespace corvane::test
