#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Tools/Registry/HandlerDependencies.hpp"
#include "Corvane/Core/Registry/OperationSpec.hpp"
#include "Corvane/Core/ToolResult.hpp"

namespace corvane {

/// Performs one tools/call: the request's dependencies and its params object in, a tool result out.
/// Never throws; every refusal is a tool result.
using OperationHandler = std::function<ToolResult(const HandlerDependencies&, const nlohmann::json& params)>;

namespace OperationHandlerRegistry {

/// One row of the operation table bound to its tool's adapter with the command fixed.
struct Binding {
    OperationID id;
    std::string tool;
    std::string command;
    OperationHandler handler;
};

/// One binding per table row, in table order; built once.
const std::vector<Binding>& bindings();
/// The bound handler of (tool, command) (exact texts), or nothing. Runs the start-up check first.
std::optional<OperationHandler> binding(std::string_view tool, std::string_view command);
/// A handler for a table command the tool handles, or for one of the commands its dispatcher
/// accepts without a row (answered there as not exposed); nothing otherwise.
std::optional<OperationHandler> dispatcherFallback(std::string_view tool, std::string_view command);
/// The handler the tools/call handler runs for (tool, command): the binding, else the dispatcher
/// fallback, bound to the dependencies (a copy with the saga lifecycle deadline when one is given).
std::optional<std::function<ToolResult(const nlohmann::json& params)>>
boundHandler(std::string_view tool, std::string_view command, const HandlerDependencies& dependencies,
             std::optional<MonotonicInstant> sagaLifecycleDeadline = std::nullopt);
/// The tool adapter with the command bound.
OperationHandler makeHandler(ToolID tool, std::string command);
/// The commands the tool's dispatcher handles (its table rows).
const std::set<std::string>& handledCommands(ToolID tool);
/// The commands a dispatcher accepts without a table row, only to answer them as not exposed.
const std::set<std::string>& notExposedCommands(ToolID tool);
/// Linear search of the binding list (the qualification runner's question).
bool handlerExists(std::string_view tool, std::string_view command);
/// The keys of the two lookup maps: operation texts, and "tool:command" texts.
std::vector<std::string> handlerIDTexts();
std::vector<std::string> handlerKeyTexts();

/// Everything the consistency check compares, so that broken registries can be judged too.
struct InvariantInputs {
    std::vector<OperationSpec> rows;
    struct BindingKey {
        OperationID id;
        std::string tool;
        std::string command;
    };
    std::vector<BindingKey> bindings;
    std::size_t byIDCount = 0;
    std::size_t byKeyCount = 0;
    std::map<ToolID, std::set<std::string>> handled;
    std::map<ToolID, std::set<std::string>> notExposed;
};
/// The inputs of the running process.
InvariantInputs currentInvariantInputs();
std::vector<std::string> invariantProblems(const InvariantInputs& inputs);
std::vector<std::string> invariantProblems();
/// The message the process ends with when the check fails.
std::string invariantFailureMessage(const std::vector<std::string>& problems);
/// Runs the check once per process and ends the process when it finds a problem.
void assertInvariants();
/// Ends the process with the failure message when the inputs have a problem.
void assertInvariants(const InvariantInputs& inputs);

} // namespace OperationHandlerRegistry
} // namespace corvane
