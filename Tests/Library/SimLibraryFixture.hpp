/*
 * Turns scene JSON into a running simulated Logic Pro and joins to it the runtime that the library
 * calls take. Members are laid over the demo scene, the result is loaded into a host, and the
 * runtime's process id, accessibility, script and sleep hooks are bound to that host. The tests'
 * helpers and the runtime share this one host, so a change made through app() or tree() is what
 * the next library read sees.
 */
#pragma once

// A simulated Logic Pro built from a scene member, the interface runtime over it (its AppleScript
// runner is the host's osascript, its pauses only counted) and small readers of its state.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Channels/AppleScriptChannel.hpp"
#include "Corvane/Channels/ChannelsLive.hpp"
#include "Platform/AX/AX.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"

namespace corvane::librarytest {

using json = nlohmann::json;

// The demo scene with `members` (scene members such as "tempoList") laid over it.
inline simlogic::Model sceneWith(const json& members) {
    json root = json::parse(simlogic::dumpScene(simlogic::demoScene()));
    // Each member replaces the demo's whole value under that key; nested fields are not merged.
    for (const auto& [key, value] : members.items()) root[key] = value;
    auto model = simlogic::loadScene(root.dump());
    EXPECT_TRUE(model.has_value()) << (model ? std::string() : model.error().message);
    // EXPECT does not stop the test, so a scene that fails to load is recorded as a failure and
    // the demo scene stands in for it.
    return model ? *model : simlogic::demoScene();
}

struct SimLogic {
    std::shared_ptr<simlogic::SimulatedHost> host;
    std::shared_ptr<AXLogicProElements::Runtime> logic;
    std::shared_ptr<double> slept = std::make_shared<double>(0);

    explicit SimLogic(const json& members = json::object()) {
        host = std::make_shared<simlogic::SimulatedHost>(sceneWith(members));
        host->setTestRecording(true);
        auto app = host->logic();
        auto runner = ChannelsLive::processRunner(host->scriptInterpreter(), host->workspace());
        auto rt = AXLogicProElements::Runtime::make(
            [app]() -> std::optional<std::int32_t> {
                // Asked at each call, so quitting the app later makes the runtime see no process.
                if (!app->running()) return std::nullopt;
                return app->pid();
            },
            AXHelpers::Runtime::live(host->accessibility()),
            [runner](const std::string& script, double limit) {
                return AppleScriptChannel::runOsascript(runner, script, limit);
            });
        // The total is shared with the lambda, which adds the seconds without waiting.
        rt.sleep = [s = slept](double seconds) { *s += seconds; };
        logic = std::make_shared<AXLogicProElements::Runtime>(std::move(rt));
    }

    simlogic::SimulatedLogicPro& app() { return *host->logic(); }
    platform::AXElementTree& tree() { return *host->tree(); }
    AXElement el(const std::string& key) {
        auto e = app().element(key);
        EXPECT_TRUE(e.has_value()) << "no element for " << key;
        return e.value_or(AXElement());
    }
    json state() { return json::parse(app().dumpState()); }
};

} // namespace corvane::librarytest
