#pragma once

// The fixed name sets of the `logic_mixer` dispatcher: the accepted bank directions, the mixer
// commands that have a row in the operation table, and the strict key test applied to the verified
// send writes before any parameter value is read.

#include <nlohmann/json_fwd.hpp>

#include <set>
#include <string>
#include <vector>

namespace corvane {

struct MixerDispatcher {
    /// "left" then "right".
    static const std::vector<std::string>& bankDirections();
    /// The command of every operation-table row of `logic_mixer`, built once.
    static const std::set<std::string>& handledCommands();
    /// True when every key of `params` equals one of `allowed` exactly (an empty object passes).
    /// Values are never looked at.
    static bool hasOnlyAllowedKeys(const nlohmann::json& params, const std::vector<std::string>& allowed);

    static const std::vector<std::string>& sendLevelAllowedKeys();
    static const std::vector<std::string>& sendModeAllowedKeys();
};

} // namespace corvane
