/*
 * Sends an operation by name through a router and a single accessibility channel to a simulated
 * application, and hands the answer back as JSON. The starting model is the demo scene with JSON
 * overrides, and the constructor builds host, lookups, services, channel and router in that order
 * because each later part holds earlier ones. One shared number of seconds is the clock: the
 * simulator reads it, and the pause and sleep functions add to it. Tests adjust the model or the
 * services first, then route an operation, then compare the answer with the model and the recorded
 * calls.
 */
#pragma once

// A simulated Logic Pro on virtual time behind the channel router, wired as the server wires it:
// the channel's production runtime record, its project services over the simulated desktop (the
// keyboard owner, activation) and the host's osascript. Every pause advances the virtual clock, so
// what the application does later (the New Track sheet after a new project) lands on the pauses.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Project/ProjectOperations.hpp"
#include "Corvane/Channels/AppleScriptChannel.hpp"
#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Channels/ChannelsLive.hpp"
#include "Corvane/Core/Host/LogicProTarget.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"

namespace corvane::projecttest {

using json = nlohmann::json;

// The demo scene with `members` laid over it.
inline simlogic::Model sceneWith(const json& members) {
    json root = json::parse(simlogic::dumpScene(simlogic::demoScene()));
    // Replaces whole top-level entries and does not merge below them. Overriding projectPanels
    // with only newProject drops its other dumped fields, so a test must give each nested value it
    // depends on.
    for (const auto& [key, value] : members.items()) root[key] = value;
    auto model = simlogic::loadScene(root.dump());
    EXPECT_TRUE(model.has_value()) << (model ? std::string() : model.error().message);
    // A scene that does not load fails the test above but still yields a usable model, so the
    // constructor can finish.
    return model ? *model : simlogic::demoScene();
}

struct ProjectSim {
    // Shared so that the closures below can hold their own pointer to the same number: an advance
    // through one is seen by the others.
    std::shared_ptr<double> now = std::make_shared<double>(0); // seconds
    std::shared_ptr<simlogic::SimulatedHost> host;
    std::shared_ptr<AXLogicProElements::Runtime> logic;
    std::shared_ptr<AccessibilityChannel::ProjectServices> services;
    std::shared_ptr<AccessibilityChannel> channel;
    std::unique_ptr<ChannelRouter> router;

    explicit ProjectSim(const json& members = json::object(),
                        simlogic::LabelTranslator translator = AXLocalePolicy::labelTranslator()) {
        simlogic::SimulatedLogicOptions options;
        options.clock = [t = now] { return *t; };
        options.translator = std::move(translator);
        host = std::make_shared<simlogic::SimulatedHost>(sceneWith(members), std::move(options));
        host->setTestRecording(true);
        auto app = host->logic();
        auto runner = ChannelsLive::processRunner(host->scriptInterpreter(), host->workspace());
        auto runScript = [runner](const std::string& script, double limit) {
            return AppleScriptChannel::runOsascript(runner, script, limit);
        };
        auto lookups = AXLogicProElements::Runtime::make(
            [app]() -> std::optional<std::int32_t> {
                // No process id while the application is not running, so lookups see it as absent.
                if (!app->running()) return std::nullopt;
                return app->pid();
            },
            AXHelpers::Runtime::live(host->accessibility()), runScript);
        // Has to be set before the record is moved into the shared pointer on the next step.
        lookups.sleep = [t = now](double seconds) { *t += seconds; };
        logic = std::make_shared<AXLogicProElements::Runtime>(std::move(lookups));
        // Set through a static call rather than on the record above. It does nothing, so the
        // census neither waits nor moves the virtual clock.
        AXLogicProElements::setCensusSleepForTesting([](double) {});

        services = std::make_shared<AccessibilityChannel::ProjectServices>();
        // Nanoseconds to seconds: a pause of 250000000 adds 0.25 to the clock.
        services->pause = [t = now](std::uint64_t ns) { *t += static_cast<double>(ns) / 1e9; };
        services->sleepMicros = [t = now](std::uint32_t us) { *t += us / 1e6; };
        services->isFrontmost = [app] { return app->frontmost(); };
        auto desktop = host->desktop();
        services->activate = [desktop, app] { return desktop->activate(app->pid(), {}); };
        services->runScript = runScript;
        // Builds the script's process target from the simulator's own options, so scripts address
        // the process the simulator presents.
        services->processReference = [app] {
            LogicProTarget target;
            target.bundleID = app->options().bundleIdentifier;
            target.processName = app->options().processName;
            return LogicProAppleScriptTarget::make(target).systemEventsProcessTarget;
        };
        services->preflight = [runner] { return AccessibilityChannel::preflightSystemEventsPermission(runner); };

        AccessibilityChannel::Runtime::LiveInputs in;
        in.accessibility = host->accessibility();
        in.events = host->events();
        in.windowList = host->windowList();
        in.logicRuntime = logic;
        in.sleepMicros = services->sleepMicros;
        // The same object the tests reach as sim.services, not a copy. Replacing one of its
        // functions after construction therefore changes what the channel calls.
        in.project = services;
        channel = std::make_shared<AccessibilityChannel>(AccessibilityChannel::Runtime::live(in));
        router = std::make_unique<ChannelRouter>();
        router->registerChannel(channel);
    }

    simlogic::SimulatedLogicPro& app() { return *host->logic(); }
    // Returns a copy. Later changes do not show in it, and editing it changes nothing; use
    // mutate() on the application for that.
    simlogic::Model model() { return app().snapshot(); }

    ChannelResult last;
    // The channel's answer as JSON (a plain text as a JSON string). The router wraps the one
    // channel's answer when it is not a structured failure: its "last_error" is that answer.
    json route(const std::string& op, const ChannelParams& params = {}) {
        // Kept for the caller, because the returned JSON does not carry isSuccess() or the raw
        // text.
        last = router->route(op, params);
        auto parse = [](const std::string& text) {
            // The false argument turns off exceptions: text that is not JSON gives a discarded
            // value, which becomes a plain JSON string.
            auto parsed = json::parse(text, nullptr, false);
            return parsed.is_discarded() ? json(text) : parsed;
        };
        auto body = parse(last.text);
        // The object check comes first, since value() throws on a JSON string. Answers with a
        // different error pass through unchanged.
        if (body.is_object() && body.value("error", "") == "channels_exhausted" && body.contains("last_error"))
            return parse(body["last_error"].get<std::string>());
        return body;
    }

    void closeProject() {
        // Clears only the open flag; the project's name and the rest of the model are not touched
        // here.
        app().mutate([](simlogic::Model& m) { m.project.open = false; });
    }
    // Counts performed actions on any element, menu picks included. Tests compare the count before
    // and after a call to show that nothing was pressed.
    std::size_t presses() { return host->tree()->callCount(platform::AXCall::performAction); }
    std::size_t writes() { return host->tree()->callCount(platform::AXCall::setAttributeValue); }
    std::vector<std::string> scripts() { return host->osascript()->scripts(); }
};

} // namespace corvane::projecttest
