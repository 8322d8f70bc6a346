#pragma once

// The one production process runner. Children run as real processes through the bounded runner,
// except the macOS programs that a substitute platform answers itself: a platform that stands in for
// osascript hosts a desktop of its own, so its process table, its document opening and its scripts are
// that desktop's, never this machine's (a local process that happens to be called "Logic Pro" is not
// Logic Pro).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Corvane/Core/Host/BoundedProcessRunner.hpp"

namespace corvane {

namespace platform {
class HostTools;
class ScriptInterpreter;
class Workspace;
struct RunningApplication;
} // namespace platform

namespace HostProcessRunner {

// The bounded process runner's shape: executable, arguments, output cap per stream, deadline in seconds.
using Runner = std::function<BoundedProcessRunner::Result(const std::string& executable,
                                                          const std::vector<std::string>& arguments,
                                                          std::int64_t maxOutputBytes, double timeout)>;

// With a script interpreter, "/usr/bin/osascript" goes to it; with a workspace as well, "open -b BUNDLE
// PATH" opens the document through the workspace and "/bin/ps" and "/usr/bin/pgrep" list the
// workspace's running applications. Every other program, and everything without an interpreter, runs
// for real.
Runner make(std::shared_ptr<platform::ScriptInterpreter> interpreter,
            std::shared_ptr<platform::Workspace> workspace);
// As above; with host tools, "/usr/bin/codesign", "/usr/bin/xattr" and "/usr/bin/lipo" go to them
// first (a tool they do not stand in for runs for real).
Runner make(std::shared_ptr<platform::ScriptInterpreter> interpreter, std::shared_ptr<platform::Workspace> workspace,
            std::shared_ptr<platform::HostTools> tools);

// The runner over the live platform host, made once on first use.
const Runner& live();

// What `ps -axo pid=,comm=` prints for these applications: one line per running application, the pid
// right-aligned in five columns, a space and its executable path.
std::string processListing(const std::vector<platform::RunningApplication>& applications);

// What `pgrep -fl PATTERN` prints: the lines of `processListing` whose executable path contains the
// pattern, or nothing (pgrep then exits with status 1).
std::string matchingProcesses(const std::vector<platform::RunningApplication>& applications,
                              const std::string& pattern);

} // namespace HostProcessRunner
} // namespace corvane
