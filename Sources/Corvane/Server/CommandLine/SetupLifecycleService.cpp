/*
 * Translates the command line's lifecycle command into the planner's, builds the plan and returns
 * it as text, without carrying out any step of it here.
 */
#include "Corvane/Server/CommandLine/SetupLifecycleService.hpp"

namespace corvane {

LifecycleService setupLifecycleService(SetupLifecycle::Runtime runtime) {
    return {[runtime = std::move(runtime)](SetupLifecycleCommand command,
                                           bool json) -> std::expected<std::string, UnavailableService> {
        // Uninstall is the remaining branch, so a command added to the enum needs its own test
        // before it.
        auto which = command == SetupLifecycleCommand::install  ? SetupLifecycle::Command::install
                     : command == SetupLifecycleCommand::update ? SetupLifecycle::Command::update
                                                                : SetupLifecycle::Command::uninstall;
        auto plan = SetupLifecycle::buildPlan(which, runtime);
        return json ? SetupLifecycle::encodePlan(plan) : SetupLifecycle::renderText(plan);
    }};
}

} // namespace corvane
