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

/// Serves the packaged protocol test over standard input and output; SIGPIPE is ignored first, and
/// SIGTERM and SIGINT stop serving gracefully as in server mode.
std::expected<void, std::string> runPackagedProtocolTest();

/// SIGTERM and SIGINT, taken by the process itself. `take` blocks both in the calling thread (and so in
/// every thread started after it) and waits for them on one thread of its own; call it as the first
/// thing a serving process does, so that even a signal in its first milliseconds reaches the graceful
/// stop. A signal that comes before a handler is installed is kept for it.
namespace TerminationSignals {
void take();
/// The handler a termination signal runs on the signal thread (a kept signal runs it at once).
void install(std::function<void()> handler);
/// No handler any more: a signal, kept or later, ends the process by its default action.
void release();
} // namespace TerminationSignals

/// Ends the process with `status` without destroying its statics: threads abandoned past a shutdown
/// budget (or blocked reading standard input) may still run, and must not find their globals torn down.
[[noreturn]] void leaveProcess(int status);

namespace CorvaneMain {
/// The production environment for the given process arguments.
CommandLineEnvironment makeEnvironment(const std::vector<std::string>& arguments);
int defaultRunner(const std::vector<std::string>& arguments);
int exitCode(const std::vector<std::string>& arguments, const Runner& runner = defaultRunner);
} // namespace CorvaneMain

} // namespace corvane
