/*
 * Gives saga-driving calls a time limit: one function works out the instant for a call, the other
 * puts it in a copy, so the dependencies shared with other calls stay unchanged.
 */
#include "Corvane/Tools/Registry/HandlerDependencies.hpp"

#include "Corvane/Core/Registry/OperationRegistry.hpp"

namespace corvane {

HandlerDependencies HandlerDependencies::withSagaLifecycleDeadline(MonotonicInstant deadline) const {
    HandlerDependencies copy = *this;
    copy.sagaLifecycleDeadline = deadline;
    return copy;
}

std::optional<MonotonicInstant> HandlerDependencies::sagaLifecycleDeadlineFor(std::string_view tool,
                                                                             std::string_view command,
                                                                             MonotonicInstant now) {
    // A further saga-driving command gets a deadline only once it is listed here.
    bool sagaDriving = (tool == "logic_system" && command == "saga_execute") ||
                       (tool == "logic_project" && command == "apply_session_repair");
    if (!sagaDriving) return std::nullopt;
    const auto* spec = OperationRegistry::findSpec(tool, command);
    // Without a row the call still gets a limit: now plus 300 seconds.
    int seconds = spec != nullptr ? deadlineSeconds(spec->deadline) : 300;
    return now + std::chrono::seconds(seconds);
}

} // namespace corvane
