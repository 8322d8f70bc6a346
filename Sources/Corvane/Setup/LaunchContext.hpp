#pragma once
// Which application started this process (macOS privacy grants follow it): the nearest ancestor that
// names a known client by its bundle or its executable, else the terminal the environment names.

#include "Corvane/Setup/DoctorRuntime.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace corvane::SetupDoctor {

// What the walk reads of one process; tests give a table of their own.
struct ProcessTable {
    // The parent of a process, or nothing when its information cannot be read in full.
    std::function<std::optional<pid_t>(pid_t)> parentOf;
    // The process's executable path, or nothing when it cannot be read.
    std::function<std::optional<std::string>(pid_t)> executablePathOf;
    // The kernel's own table: /proc/<pid>/stat for the parent, /proc/<pid>/exe for the path.
    static ProcessTable live();
};

struct LaunchContextSources {
    std::function<std::optional<std::string>(std::string_view name)> environment;
    ProcessTable processes;
    pid_t parent = 0; // where the walk starts
    static LaunchContextSources live();
};

inline constexpr int maximumAncestorVisits = 12;

struct AncestorProcess {
    pid_t pid = 0;
    std::string name;
    std::optional<std::string> bundleID;
    friend bool operator==(const AncestorProcess&, const AncestorProcess&) = default;
};

std::vector<AncestorProcess> ancestorProcesses(const ProcessTable& table, pid_t start);
// The identifier of the ".app" bundle that holds an executable path, from its Contents/Info.plist.
std::optional<std::string> enclosingAppBundleID(const std::string& executablePath);
std::optional<LaunchContextInfo> classifyLaunchHint(std::string_view text);
LaunchContextInfo readLaunchContext(const LaunchContextSources& sources);
LaunchContextInfo readLaunchContext();

} // namespace corvane::SetupDoctor
