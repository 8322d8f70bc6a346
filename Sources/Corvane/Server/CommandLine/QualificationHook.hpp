#pragma once

// The command line's qualification hook: for each run it builds the runner's production runtime (with
// this server's release as its version) and runs the command with the argument list as the process
// received it.

#include "Corvane/Qualification/Runner/QualificationCommandResult.hpp"

#include <functional>
#include <string>
#include <vector>

namespace corvane {

std::function<QualificationCommandResult(const std::vector<std::string>&)> liveQualificationHook();

} // namespace corvane
