#pragma once

// The program's entry: one computation of an exit status. The default runner assembles the
// command-line environment and hands it to the packaged-companion entry, which answers four fixed
// argument lists itself (the empty one falls back to the command-line router, which selects server
// mode) and refuses every other.

#include "Corvane/Server/CommandLine/CommandLineEnvironment.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

using Runner = std::function<int(const std::vector<std::string>& arguments)>;
using TextWriter = std::function<void(std::string_view)>;
using FallbackRunner = std::function<int(const CommandLineEnvironment& environment)>;

/// The packaged-companion entry: "--version"/"-V", "--orvo-package-info", "--orvo-protocol-test", the
/// empty list (the fallback) and a refusal of everything else.
int runPackagedCompanion(const std::vector<std::string>& arguments, const TextWriter& writeStandardOutput,
                         const TextWriter& writeStandardError, const FallbackRunner& fallback,
                         const CommandLineEnvironment& environment,
                         const std::function<std::expected<void, std::string>()>& serveProtocolTest = {});

/// The fallback runner: the router with the program path alone ("Corvane" without any argument).
int runCommandLineFromProcess(const CommandLineEnvironment& environment);

/// Serves the packaged protocol test over standard input and output; SIGPIPE is ignored first.
std::expected<void, std::string> runPackagedProtocolTest();

namespace CorvaneMain {
/// The production environment for the given process arguments.
CommandLineEnvironment makeEnvironment(const std::vector<std::string>& arguments);
int defaultRunner(const std::vector<std::string>& arguments);
int exitCode(const std::vector<std::string>& arguments, const Runner& runner = defaultRunner);
} // namespace CorvaneMain

} // namespace corvane
