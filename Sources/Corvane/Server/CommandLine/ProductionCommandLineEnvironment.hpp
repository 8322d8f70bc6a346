#pragma once

// The production values of the command-line environment that this area can supply: the writers,
// the process environment, the terminal test, the permission check, the approval store on its fixed
// path, and the honest "not available in this build" services of the subsystems not carried yet.
// The server factory and server mode are filled by the program entry.

#include "Corvane/Server/CommandLine/CommandLineEnvironment.hpp"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

/// The probes over the live platform host's interface lookups.
std::shared_ptr<InterfaceProbeRuntime> liveInterfaceProbeRuntime();

CommandLineEnvironment makeProductionCommandLineEnvironment(std::vector<std::string> arguments);

/// The process environment as a map (the first of duplicate names wins).
std::map<std::string, std::string> readProcessEnvironment();

} // namespace corvane
