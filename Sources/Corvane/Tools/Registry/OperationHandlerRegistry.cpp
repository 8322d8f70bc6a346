#include "Corvane/Tools/Registry/OperationHandlerRegistry.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/Tools/Registry/ToolHandlerAdapters.hpp"
#include "Corvane/Tools/EditDispatcher.hpp"

namespace corvane::OperationHandlerRegistry {

namespace {

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += ", ";
        out += item;
    }
    return out;
}

std::string keyText(std::string_view tool, std::string_view command) {
    return std::string(tool) + ":" + std::string(command);
}

struct Stores {
    std::unordered_map<OperationID, OperationHandler> byID;
    std::unordered_map<std::string, OperationHandler> byKey;
};

const Stores& stores() {
    static const Stores built = [] {
        Stores out;
        for (const auto& binding : bindings()) {
            out.byID[binding.id] = binding.handler;
            out.byKey[keyText(binding.tool, binding.command)] = binding.handler;
        }
        return out;
    }();
    return built;
}

std::set<std::string> tableCommands(std::span<const OperationSpec> rows, ToolID tool) {
    std::set<std::string> out;
    for (const auto& row : rows) {
        if (row.tool == tool) out.insert(row.command);
    }
    return out;
}

} // namespace

OperationHandler makeHandler(ToolID tool, std::string command) {
    return [tool, command = std::move(command)](const HandlerDependencies& dependencies, const nlohmann::json& params) {
        return ToolHandlerAdapters::adapt(tool, command, dependencies, params);
    };
}

const std::vector<Binding>& bindings() {
    static const std::vector<Binding> list = [] {
        std::vector<Binding> out;
        for (const auto& row : OperationRegistry::specs()) {
            out.push_back({row.id, std::string(rawValue(row.tool)), row.command, makeHandler(row.tool, row.command)});
        }
        return out;
    }();
    return list;
}

const std::set<std::string>& handledCommands(ToolID tool) {
    if (tool == ToolID::logicEdit) return EditDispatcher::supportedCommands();
    // The other dispatchers' own once-built copies of their table commands.
    static const std::map<ToolID, std::set<std::string>> copies = [] {
        std::map<ToolID, std::set<std::string>> out;
        for (std::size_t i = 0; i < toolCount; ++i) {
            auto id = static_cast<ToolID>(i);
            out[id] = OperationRegistry::commandsForTool(id);
        }
        return out;
    }();
    return copies.at(tool);
}

const std::set<std::string>& notExposedCommands(ToolID tool) {
    static const std::set<std::string> mixer = {"set_send", "set_output", "set_input", "toggle_eq", "reset_strip",
                                                "bypass_plugin"};
    static const std::set<std::string> tracks = {"set_color"};
    static const std::set<std::string> none;
    if (tool == ToolID::logicMixer) return mixer;
    if (tool == ToolID::logicTracks) return tracks;
    return none;
}

std::optional<OperationHandler> binding(std::string_view tool, std::string_view command) {
    assertInvariants();
    const auto& byKey = stores().byKey;
    if (byKey.empty()) return std::nullopt;
    auto it = byKey.find(keyText(tool, command));
    if (it == byKey.end()) return std::nullopt;
    return it->second;
}

std::optional<OperationHandler> dispatcherFallback(std::string_view tool, std::string_view command) {
    assertInvariants();
    auto id = toolIDFromRawValue(tool);
    if (!id) return std::nullopt;
    std::string name(command);
    if (OperationRegistry::findSpec(tool, command) != nullptr && handledCommands(*id).contains(name)) {
        return makeHandler(*id, name);
    }
    if (notExposedCommands(*id).contains(name)) return makeHandler(*id, name);
    return std::nullopt;
}

std::optional<std::function<ToolResult(const nlohmann::json& params)>>
boundHandler(std::string_view tool, std::string_view command, const HandlerDependencies& dependencies,
             std::optional<MonotonicInstant> sagaLifecycleDeadline) {
    auto handler = binding(tool, command);
    if (!handler) handler = dispatcherFallback(tool, command);
    if (!handler) return std::nullopt;
    auto bound = sagaLifecycleDeadline ? dependencies.withSagaLifecycleDeadline(*sagaLifecycleDeadline) : dependencies;
    return [handler = std::move(*handler), bound = std::move(bound)](const nlohmann::json& params) {
        return handler(bound, params);
    };
}

bool handlerExists(std::string_view tool, std::string_view command) {
    return std::ranges::any_of(bindings(), [&](const Binding& b) { return b.tool == tool && b.command == command; });
}

std::vector<std::string> handlerIDTexts() {
    std::vector<std::string> out;
    for (const auto& [id, handler] : stores().byID) out.emplace_back(rawValue(id));
    return out;
}

std::vector<std::string> handlerKeyTexts() {
    std::vector<std::string> out;
    for (const auto& [key, handler] : stores().byKey) out.push_back(key);
    return out;
}

InvariantInputs currentInvariantInputs() {
    InvariantInputs inputs;
    inputs.rows = OperationRegistry::specs();
    for (const auto& binding : bindings()) inputs.bindings.push_back({binding.id, binding.tool, binding.command});
    inputs.byIDCount = stores().byID.size();
    inputs.byKeyCount = stores().byKey.size();
    for (std::size_t i = 0; i < toolCount; ++i) {
        auto tool = static_cast<ToolID>(i);
        inputs.handled[tool] = handledCommands(tool);
        inputs.notExposed[tool] = notExposedCommands(tool);
    }
    return inputs;
}

std::vector<std::string> invariantProblems(const InvariantInputs& inputs) {
    std::vector<std::string> problems;
    for (const auto& problem : OperationRegistry::validate(OperationRegistry::validationEntries(inputs.rows))) {
        problems.push_back("operation spec: " + problem);
    }
    if (inputs.rows.size() != inputs.bindings.size()) {
        problems.push_back("binding count: expected " + std::to_string(inputs.rows.size()) + ", got " +
                           std::to_string(inputs.bindings.size()));
    }

    std::map<std::string, int> idCounts;
    std::map<std::string, int> keyCounts;
    std::set<std::string> bindingIDs;
    std::set<std::string> bindingKeys;
    for (const auto& binding : inputs.bindings) {
        std::string id(rawValue(binding.id));
        ++idCounts[id];
        ++keyCounts[keyText(binding.tool, binding.command)];
        bindingIDs.insert(id);
        bindingKeys.insert(keyText(binding.tool, binding.command));
    }
    std::vector<std::string> duplicateIDs;
    for (const auto& [id, count] : idCounts) {
        if (count > 1) duplicateIDs.push_back(id);
    }
    if (!duplicateIDs.empty()) problems.push_back("duplicate handler IDs: " + joined(duplicateIDs));
    std::vector<std::string> duplicateKeys;
    for (const auto& [key, count] : keyCounts) {
        if (count > 1) duplicateKeys.push_back(key);
    }
    if (!duplicateKeys.empty()) problems.push_back("duplicate handler keys: " + joined(duplicateKeys));

    std::set<std::string> rowIDs;
    std::set<std::string> rowKeys;
    for (const auto& row : inputs.rows) {
        rowIDs.insert(std::string(rawValue(row.id)));
        rowKeys.insert(keyText(rawValue(row.tool), row.command));
    }
    auto difference = [](const std::set<std::string>& a, const std::set<std::string>& b) {
        std::vector<std::string> out;
        std::ranges::set_difference(a, b, std::back_inserter(out));
        return out;
    };
    if (auto missing = difference(rowIDs, bindingIDs); !missing.empty()) {
        problems.push_back("missing handler IDs: " + joined(missing));
    }
    if (auto orphans = difference(bindingIDs, rowIDs); !orphans.empty()) {
        problems.push_back("orphan handler IDs: " + joined(orphans));
    }
    if (auto missing = difference(rowKeys, bindingKeys); !missing.empty()) {
        problems.push_back("missing handler keys: " + joined(missing));
    }
    if (auto orphans = difference(bindingKeys, rowKeys); !orphans.empty()) {
        problems.push_back("orphan handler keys: " + joined(orphans));
    }
    if (inputs.bindings.size() != inputs.byIDCount) {
        problems.push_back("operation ID table count: expected " + std::to_string(inputs.bindings.size()) + ", got " +
                           std::to_string(inputs.byIDCount));
    }
    if (inputs.bindings.size() != inputs.byKeyCount) {
        problems.push_back("tool-command table count: expected " + std::to_string(inputs.bindings.size()) + ", got " +
                           std::to_string(inputs.byKeyCount));
    }

    for (const auto& toolName : OperationRegistry::expectedToolNames()) {
        auto tool = toolIDFromRawValue(toolName);
        if (!tool) continue;
        std::set<std::string> unmapped;
        if (auto it = inputs.notExposed.find(*tool); it != inputs.notExposed.end()) unmapped = it->second;
        std::set<std::string> handled;
        if (auto it = inputs.handled.find(*tool); it != inputs.handled.end()) handled = it->second;
        std::vector<std::string> handledOverlap;
        std::ranges::set_intersection(handled, unmapped, std::back_inserter(handledOverlap));
        if (!handledOverlap.empty()) {
            problems.push_back("not-exposed/handled overlap for " + toolName + ": " + joined(handledOverlap));
        }
        std::vector<std::string> registryOverlap;
        std::ranges::set_intersection(tableCommands(inputs.rows, *tool), unmapped, std::back_inserter(registryOverlap));
        if (!registryOverlap.empty()) {
            problems.push_back("not-exposed/registry overlap for " + toolName + ": " + joined(registryOverlap));
        }
    }
    return problems;
}

std::vector<std::string> invariantProblems() { return invariantProblems(currentInvariantInputs()); }

std::string invariantFailureMessage(const std::vector<std::string>& problems) {
    std::string message = "Operation handler registry invariant failed:";
    for (const auto& problem : problems) message += "\n" + problem;
    return message;
}

void assertInvariants(const InvariantInputs& inputs) {
    auto problems = invariantProblems(inputs);
    if (problems.empty()) return;
    std::cerr << invariantFailureMessage(problems) << std::endl;
    std::abort();
}

void assertInvariants() {
    static std::once_flag once;
    std::call_once(once, [] { assertInvariants(currentInvariantInputs()); });
}

} // namespace corvane::OperationHandlerRegistry
