#pragma once

// The command-line router: from the environment's argument list it selects one mode (version, help,
// qualification, doctor, lifecycle plans, operator approvals, interface probes, permission check or
// server mode), runs it, writes through the environment's two writers and answers the exit status.
// It never reads standard input.

#include "Corvane/Core/CorvaneVersion.hpp"
#include "Corvane/Server/CommandLine/CommandLineEnvironment.hpp"

#include <string>

namespace corvane {

// Text for the writers (the release text is a literal, so it ends in a null character).
inline constexpr const char* corvaneVersion = corvaneReleaseVersion.data();

int runCommandLineMode(const CommandLineEnvironment& environment);

/// The help text, built once; the help mode adds the closing newline.
const std::string& commandLineUsageText();

} // namespace corvane
