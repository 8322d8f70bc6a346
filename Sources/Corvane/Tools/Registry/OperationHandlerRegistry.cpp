/*
 * Turns each row of the operation table into a callable handler and finds the handler for a tool
 * and command. boundHandler asks binding first, then dispatcherFallback, and ties the result to
 * the call's dependencies. The binding list and the lookup tables are built once on first use; the
 * tables point into the list, so it must not change afterwards. Both lookups first run a once-only
 * check that compares the table, the list, the lookup tables and the command sets, and ends the
 * process if they disagree.
 */
#include "Corvane/Tools/Registry/OperationHandlerRegistry.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/Tools/Edit/EditDispatcher.hpp"
#include "Corvane/Tools/Registry/ToolHandlerAdapters.hpp"

namespace corvane::OperationHandlerRegistry {

namespace {

// The separator depends on the text so far, not on the position, so an empty first item leaves no
// leading comma: "" and "a" give "a".
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += ", ";
        out += item;
    }
    return out;
}

// Used for messages and listings only. Lookups compare the pair itself, so a colon inside a name
// cannot make two keys equal.
std::string keyText(std::string_view tool, std::string_view command) {
    return std::string(tool) + ":" + std::string(command);
}

// The lookup tables point into the bindings rather than copying every handler and key: they are built
// at each start, for the registry check, before the first answer.
using StoreKey = std::pair<std::string_view, std::string_view>; // tool, command

// Holds pointers and views into the elements of bindings(). They stay valid because that list is a
// static constant that never grows after it is built.
struct Stores {
    std::unordered_map<OperationID, const Binding*> byID;
    std::map<StoreKey, const Binding*> byKey;
};

const Stores& stores() {
    static const Stores built = [] {
        Stores out;
        for (const auto& binding : bindings()) {
            // A repeated id or key overwrites the earlier entry instead of failing, which leaves
            // the map smaller than the list. Three bindings with two sharing an id give 2 entries,
            // and the count comparison in registryProblems reports it.
            out.byID[binding.id] = &binding;
            out.byKey[StoreKey(binding.tool, binding.command)] = &binding;
        }
        return out;
    }();
    return built;
}

} // namespace

// The closure owns its command text, so a handler stays usable after the caller's string is gone.
OperationHandler makeHandler(ToolID tool, std::string command) {
    return [tool, command = std::move(command)](const HandlerDependencies& dependencies, const nlohmann::json& params) {
        return ToolHandlerAdapters::adapt(tool, command, dependencies, params);
    };
}

// Tool and command are copied into each binding, which gives the views in Stores something lasting
// to point at.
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
    // This set comes from the dispatcher itself, not from the table, so for this tool the handled
    // commands and the rows can differ.
    if (tool == ToolID::logicEdit) return EditDispatcher::supportedCommands();
    // The other dispatchers' own once-built copies of their table commands.
    static const std::map<ToolID, std::set<std::string>> copies = [] {
        std::map<ToolID, std::set<std::string>> out;
        for (std::size_t i = 0; i < toolCount; ++i) {
            // Relies on the ToolID values running from 0 to toolCount - 1 without gaps.
            auto id = static_cast<ToolID>(i);
            out[id] = OperationRegistry::commandsForTool(id);
        }
        return out;
    }();
    // at() throws for an id without an entry; the loop above enters every value below toolCount.
    return copies.at(tool);
}

// A command listed here must be neither in the tool's handled set nor in the table.
// registryProblems reports either overlap, so giving one of these commands a row means removing it
// here.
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
    // Runs before the tables are consulted, so no handler is given out from a registry that failed
    // the check.
    assertInvariants();
    const auto& byKey = stores().byKey;
    if (byKey.empty()) return std::nullopt;
    // The key is made of views, so the search copies no text. Matching is exact, including case.
    auto it = byKey.find(StoreKey(tool, command));
    if (it == byKey.end()) return std::nullopt;
    return it->second->handler;
}

std::optional<OperationHandler> dispatcherFallback(std::string_view tool, std::string_view command) {
    assertInvariants();
    auto id = toolIDFromRawValue(tool);
    if (!id) return std::nullopt;
    std::string name(command);
    // Needs both a row and the dispatcher's own agreement. A row alone is not enough for a tool
    // whose handled set is not taken from the table.
    if (OperationRegistry::findSpec(tool, command) != nullptr && handledCommands(*id).contains(name)) {
        return makeHandler(*id, name);
    }
    // For the mixer's "set_send", binding finds nothing and the row test above fails, so this line
    // supplies the handler, and the adapter gets to answer the call.
    if (notExposedCommands(*id).contains(name)) return makeHandler(*id, name);
    return std::nullopt;
}

std::optional<std::function<ToolResult(const nlohmann::json& params)>>
boundHandler(std::string_view tool, std::string_view command, const HandlerDependencies& dependencies,
             std::optional<MonotonicInstant> sagaLifecycleDeadline) {
    auto handler = binding(tool, command);
    // Every row already has a binding once the check has passed, so in practice the fallback
    // serves the commands without a row.
    if (!handler) handler = dispatcherFallback(tool, command);
    if (!handler) return std::nullopt;
    // The deadline goes into this call's copy only. Without one, the copy keeps whatever deadline
    // the dependencies already carry.
    auto bound = sagaLifecycleDeadline ? dependencies.withSagaLifecycleDeadline(*sagaLifecycleDeadline) : dependencies;
    // Handler and dependencies are moved into the closure, so it can outlive the arguments of this
    // call.
    return [handler = std::move(*handler), bound = std::move(bound)](const nlohmann::json& params) {
        return handler(bound, params);
    };
}

// Looks at the bindings alone: it does not run the start-up check, and commands served only by the
// fallback count as absent.
bool handlerExists(std::string_view tool, std::string_view command) {
    return std::ranges::any_of(bindings(), [&](const Binding& b) { return b.tool == tool && b.command == command; });
}

// The map is unordered, so the texts come in no fixed order; sort them before comparing.
std::vector<std::string> handlerIDTexts() {
    std::vector<std::string> out;
    for (const auto& [id, binding] : stores().byID) out.emplace_back(rawValue(id));
    return out;
}

// Comes out sorted by tool, then by command, as the map is ordered.
std::vector<std::string> handlerKeyTexts() {
    std::vector<std::string> out;
    for (const auto& [key, binding] : stores().byKey) out.push_back(keyText(key.first, key.second));
    return out;
}

// Copies everything, so a caller can alter the result and pass it to invariantProblems without
// touching the live registry. Handlers are left out because the check compares only ids and names.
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

namespace {

using CommandKey = std::pair<std::string_view, std::string_view>; // tool, command

// Needs sorted input, as it compares neighbours only. Each repeated value is listed once: a, a, a,
// b gives just a, because the third a equals the last one recorded.
template <class T>
std::vector<T> registryRepeats(const std::vector<T>& sorted) {
    std::vector<T> out;
    for (std::size_t i = 1; i < sorted.size(); ++i)
        if (sorted[i] == sorted[i - 1] && (out.empty() || out.back() != sorted[i])) out.push_back(sorted[i]);
    return out;
}

// unique removes only neighbouring repeats, so the sort has to come first.
template <class T>
void registrySortDistinct(std::vector<T>& items) {
    std::ranges::sort(items);
    items.erase(std::unique(items.begin(), items.end()), items.end());
}

// Both lists must be sorted, and free of repeats too: a, a minus a would leave one a, and a
// duplicate would then also be reported as missing or orphaned.
template <class T>
std::vector<T> registryDifference(const std::vector<T>& a, const std::vector<T>& b) {
    std::vector<T> out;
    std::ranges::set_difference(a, b, std::back_inserter(out));
    return out;
}

std::string joinedIDs(const std::vector<std::string_view>& ids) {
    std::string out;
    for (auto id : ids) {
        if (!out.empty()) out += ", ";
        out += id;
    }
    return out;
}

// Key texts are built only here, once there is a problem to report.
std::string joinedKeys(const std::vector<CommandKey>& keys) {
    std::vector<std::string> texts;
    for (auto [tool, command] : keys) texts.push_back(keyText(tool, command));
    return joined(texts);
}

// The check itself, over the live registry or a test's copy of it. It runs at every start before the
// first answer, so it compares sorted lists of views rather than building trees of strings.
template <class BindingRange, class HandledFor, class NotExposedFor>
std::vector<std::string> registryProblems(std::span<const OperationSpec> rows, const BindingRange& bindingList,
                                          std::size_t byIDCount, std::size_t byKeyCount, HandledFor handledFor,
                                          NotExposedFor notExposedFor) {
    // Problems are collected instead of stopping at the first, so one failed start shows them all.
    std::vector<std::string> problems;
    for (const auto& problem : OperationRegistry::validate(OperationRegistry::validationEntries(rows))) {
        problems.push_back("operation spec: " + problem);
    }
    if (rows.size() != std::size(bindingList)) {
        problems.push_back("binding count: expected " + std::to_string(rows.size()) + ", got " +
                           std::to_string(std::size(bindingList)));
    }

    std::vector<std::string_view> bindingIDs;
    std::vector<CommandKey> bindingKeys;
    // The loop must bind by reference: the keys are views into each binding's strings, and a copy
    // would leave them dangling after its iteration.
    for (const auto& binding : bindingList) {
        bindingIDs.push_back(rawValue(binding.id));
        bindingKeys.emplace_back(binding.tool, binding.command);
    }
    std::ranges::sort(bindingIDs);
    std::ranges::sort(bindingKeys);
    // Repeats have to be looked for before registrySortDistinct removes them.
    if (auto repeated = registryRepeats(bindingIDs); !repeated.empty())
        problems.push_back("duplicate handler IDs: " + joinedIDs(repeated));
    if (auto repeated = registryRepeats(bindingKeys); !repeated.empty())
        problems.push_back("duplicate handler keys: " + joinedKeys(repeated));
    registrySortDistinct(bindingIDs);
    registrySortDistinct(bindingKeys);

    std::vector<std::string_view> rowIDs;
    std::vector<CommandKey> rowKeys;
    for (const auto& row : rows) {
        rowIDs.push_back(rawValue(row.id));
        rowKeys.emplace_back(rawValue(row.tool), row.command);
    }
    registrySortDistinct(rowIDs);
    registrySortDistinct(rowKeys);
    // Compares in both directions because equal counts prove little: rows A, B and bindings A, C
    // are two each, yet B is missing and C is an orphan.
    if (auto missing = registryDifference(rowIDs, bindingIDs); !missing.empty()) {
        problems.push_back("missing handler IDs: " + joinedIDs(missing));
    }
    if (auto orphans = registryDifference(bindingIDs, rowIDs); !orphans.empty()) {
        problems.push_back("orphan handler IDs: " + joinedIDs(orphans));
    }
    if (auto missing = registryDifference(rowKeys, bindingKeys); !missing.empty()) {
        problems.push_back("missing handler keys: " + joinedKeys(missing));
    }
    if (auto orphans = registryDifference(bindingKeys, rowKeys); !orphans.empty()) {
        problems.push_back("orphan handler keys: " + joinedKeys(orphans));
    }
    // Expected and actual differ when ids collapsed in the map, or when the table was built from
    // another list.
    if (std::size(bindingList) != byIDCount) {
        problems.push_back("operation ID table count: expected " + std::to_string(std::size(bindingList)) +
                           ", got " + std::to_string(byIDCount));
    }
    if (std::size(bindingList) != byKeyCount) {
        problems.push_back("tool-command table count: expected " + std::to_string(std::size(bindingList)) +
                           ", got " + std::to_string(byKeyCount));
    }

    for (const auto& toolName : OperationRegistry::expectedToolNames()) {
        auto tool = toolIDFromRawValue(toolName);
        // A name without a ToolID has no command sets to compare, so it is passed over.
        if (!tool) continue;
        const std::set<std::string>& unmapped = notExposedFor(*tool);
        const std::set<std::string>& handled = handledFor(*tool);
        std::vector<std::string> handledOverlap;
        // set_intersection needs sorted ranges, which std::set provides by its iteration order.
        std::ranges::set_intersection(handled, unmapped, std::back_inserter(handledOverlap));
        if (!handledOverlap.empty()) {
            problems.push_back("not-exposed/handled overlap for " + toolName + ": " + joined(handledOverlap));
        }
        // Tested against the rows separately, since a row's command may be absent from a handled
        // set that the dispatcher supplies.
        std::vector<std::string> registryOverlap;
        for (const auto& command : unmapped)
            if (std::ranges::any_of(rows, [&](const OperationSpec& row) { return row.tool == *tool && row.command == command; }))
                registryOverlap.push_back(command);
        if (!registryOverlap.empty()) {
            problems.push_back("not-exposed/registry overlap for " + toolName + ": " + joined(registryOverlap));
        }
    }
    return problems;
}

// Gives callers a reference that stays valid; a reference to a temporary empty set would dangle on
// return.
const std::set<std::string>& noCommands() {
    static const std::set<std::string> none;
    return none;
}

} // namespace

std::vector<std::string> invariantProblems(const InvariantInputs& inputs) {
    auto from = [](const std::map<ToolID, std::set<std::string>>& table) {
        // Holds the table by reference, which is sound because inputs outlives the
        // registryProblems call. The explicit return type avoids copying a set at each lookup.
        return [&table](ToolID tool) -> const std::set<std::string>& {
            auto it = table.find(tool);
            return it == table.end() ? noCommands() : it->second;
        };
    };
    return registryProblems(inputs.rows, inputs.bindings, inputs.byIDCount, inputs.byKeyCount, from(inputs.handled),
                            from(inputs.notExposed));
}

// Only reports: an empty list means the registry is consistent, and the process goes on either
// way.
std::vector<std::string> invariantProblems() {
    // The live registry itself, not a copy of it.
    return registryProblems(OperationRegistry::specs(), bindings(), stores().byID.size(), stores().byKey.size(),
                            handledCommands, notExposedCommands);
}

std::string invariantFailureMessage(const std::vector<std::string>& problems) {
    std::string message = "Operation handler registry invariant failed:";
    for (const auto& problem : problems) message += "\n" + problem;
    return message;
}

void assertInvariants(const InvariantInputs& inputs) {
    auto problems = invariantProblems(inputs);
    if (problems.empty()) return;
    // Written and flushed first, because abort ends the process without running destructors or
    // exit handlers.
    std::cerr << invariantFailureMessage(problems) << std::endl;
    std::abort();
}

void assertInvariants() {
    static std::once_flag once;
    // Concurrent first callers wait here until the check has finished. Nothing it runs may call
    // binding or dispatcherFallback, which would enter this same call_once again;
    // currentInvariantInputs reads bindings() and stores() directly instead.
    std::call_once(once, [] { assertInvariants(currentInvariantInputs()); });
}

} // namespace corvane::OperationHandlerRegistry
