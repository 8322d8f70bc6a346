/*
 * Supplies the mixer dispatcher's name lists and its parameter key check. The lists are built on
 * first use and returned by reference, so callers share one copy.
 */
#include "Corvane/Core/Registry/MixerDispatcherNames.hpp"

#include "Corvane/Core/Registry/OperationRegistry.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace corvane {

const std::vector<std::string>& MixerDispatcher::bankDirections() {
    static const std::vector<std::string> directions = {"left", "right"};
    return directions;
}

const std::set<std::string>& MixerDispatcher::handledCommands() {
    // Taken from the operation table rather than listed here, so a new mixer row is picked up
    // without an edit in this function.
    static const std::set<std::string> commands = OperationRegistry::commandsForTool(ToolID::logicMixer);
    return commands;
}

bool MixerDispatcher::hasOnlyAllowedKeys(const nlohmann::json& params, const std::vector<std::string>& allowed) {
    if (!params.is_object()) return true; // no keys to refuse
    for (const auto& item : params.items())
        if (std::find(allowed.begin(), allowed.end(), item.key()) == allowed.end()) return false;
    return true;
}

// Differs from the send mode list only in the key for the new value, "level_db" against "mode".
const std::vector<std::string>& MixerDispatcher::sendLevelAllowedKeys() {
    static const std::vector<std::string> keys = {"target_ref", "project_ref", "ordinal", "level_db", "expected_current"};
    return keys;
}

const std::vector<std::string>& MixerDispatcher::sendModeAllowedKeys() {
    static const std::vector<std::string> keys = {"target_ref", "project_ref", "ordinal", "mode", "expected_current"};
    return keys;
}

} // namespace corvane
