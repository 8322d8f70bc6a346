// The channel rows of project.new, project.save_as and project.bounce, and their production
// services: keyboard ownership and activation of the platform, the interface runtime's osascript
// runner, the process reference of the Logic Pro edition being driven and the automation preflight.

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Project/ProjectOperations.hpp"
#include "Corvane/Core/Host/HostProcessRunner.hpp"
#include "Corvane/Core/Host/LogicProTarget.hpp"
#include "Corvane/Core/Host/ProcessUtils.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane {

namespace {

// Connects the three operation names to their implementations and supplies what these need from
// the platform. Each row checks that its dependencies exist and otherwise answers through
// unavailable, which reports that nothing was sent. The services are shared by the rows and built
// once by liveProjectServices, but their probes and scripts run anew on each call.
ChannelResult unavailable(const std::string& operation) {
    return ChannelResult::error(HonestContract::encodeFailure(
        HonestContract::FailureError::notImplemented,
        operation + " has no Accessibility handler in this build; nothing was sent to Logic Pro.",
        nlohmann::json{{"operation", operation}, {"write_attempted", false}}));
}

} // namespace

// Each row captures the shared pointer by value, so the services live as long as any row that uses
// them.
AccessibilityChannel::HandlerTable
AccessibilityChannel::projectHandlers(const std::shared_ptr<const ProjectServices>& services) {
    HandlerTable rows;
    rows["project.new"] = [services](const HandlerContext& c) {
        if (!c.logicRuntime || !services) return unavailable("project.new");
        return createNewProject(*c.logicRuntime, *services);
    };
    rows["project.save_as"] = [services](const HandlerContext& c) {
        auto path = c.params.find("path");
        // The missing path is reported before missing services, so a malformed request gets the
        // same answer either way.
        if (path == c.params.end()) return ChannelResult::error("Missing 'path' parameter for project.save_as");
        if (!c.logicRuntime || !services) return unavailable("project.save_as");
        return saveProjectAs(path->second, *c.logicRuntime, *services);
    };
    rows["project.bounce"] = [services](const HandlerContext&) {
        if (!services) return unavailable("project.bounce");
        // The script runner is checked when a script is run, not when the row starts; each script
        // gets a limit of five seconds.
        auto run = [services](const std::string& script) {
            if (!services->runScript) return ChannelResult::error("AppleScript error: no script runner");
            return services->runScript(script, 5.0);
        };
        return bounceProject(services->preflight, run,
                             services->processReference ? services->processReference() : std::string());
    };
    return rows;
}

std::shared_ptr<const AccessibilityChannel::ProjectServices>
AccessibilityChannel::liveProjectServices(const Runtime::LiveInputs& in) {
    auto services = std::make_shared<ProjectServices>();
    auto logic = in.logicRuntime;
    services->pause = [sleep = in.sleepMicros](std::uint64_t nanoseconds) {
        // Converts 250,000,000 ns to 250,000 microseconds. Pauses must stay below 2^32
        // microseconds, about 71 minutes, to fit the narrower type.
        if (sleep) sleep(static_cast<std::uint32_t>(nanoseconds / 1000));
    };
    services->sleepMicros = in.sleepMicros;
    // The interface runtime's own observation takes precedence over the platform's. Any reason
    // other than Logic Pro owning the keyboard answers false.
    services->isFrontmost = [logic] {
        const auto observation = logic && logic->observeFrontmost ? logic->observeFrontmost()
                                                                  : ProcessUtils::observeKeyboardOwnership();
        return observation.reason == ProcessUtils::KeyboardOwnershipObservation::Reason::logicOwnsKeyboard;
    };
    services->activate = [] { return ProcessUtils::activateLogicPro(); };
    services->runScript = [logic](const std::string& script, double limit) {
        if (!logic || !logic->executeAppleScriptWithTimeout) return ChannelResult::error("AppleScript error: no script runner");
        return logic->executeAppleScriptWithTimeout(script, limit);
    };
    // Resolved on each call rather than stored, so the reference follows the edition that is
    // current when a script is built.
    services->processReference = [] {
        return LogicProAppleScriptTarget::make(LogicProTarget::resolveCurrent()).systemEventsProcessTarget;
    };
    services->preflight = [] { return preflightSystemEventsPermission(HostProcessRunner::live()); };
    return services;
}

} // namespace corvane
