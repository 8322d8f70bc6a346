#pragma once

// Finding and running the outside bounce helper script. The script is not part of this system: an
// installation names it in the environment or places it beside the server. Because it runs with the
// server's rights, the chosen script and the python3 that runs it must each be a regular file owned
// by this user or root and writable by nobody else, checked right before the run.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Core/Host/BoundedProcessRunner.hpp"
#include "Corvane/Core/Host/HostProcessRunner.hpp"
#include "Corvane/Export/ProjectExportArtifacts.hpp"
#include "Corvane/Export/ProjectExportRunBudget.hpp"

namespace corvane::ProjectExportExecutor {

/// The file that marks the root of a checkout of the server's sources.
inline constexpr std::string_view checkoutMarker = "CMakeLists.txt";
inline constexpr std::string_view scriptRelativePath = "Scripts/logic_bounce.py";

std::string lexicallyNormalizedPath(std::string_view path);
std::string absoluteNormalizedPath(std::string_view path, std::string_view workingDirectory);
std::string parentDirectoryPath(std::string_view path);
std::string resolveSymlinks(const std::string& path);
/// A regular file (the link itself, not its target) owned by the real user or root and neither
/// group- nor other-writable.
bool isTrustedFile(const std::string& path);

struct Inputs {
    std::map<std::string, std::string> environment;
    std::string workingDirectory;
    std::optional<std::string> executablePath;
    std::function<bool(const std::string&)> exists;
    std::function<std::string(const std::string&)> resolve;
    std::string homeDirectory;
};

std::vector<std::string> bounceHelperAllowlistRoots(const Inputs& inputs);
/// The ordered, de-duplicated candidate paths; a rejected named script logs one WARN line under
/// "export" and adds nothing.
std::vector<std::string> bounceHelperCandidates(const Inputs& inputs);


struct RunSettings {
    std::int64_t maxOutputBytes = 1'048'576;
    double timeoutSeconds = helperTimeLimitSeconds;
    /// Runs the interpreter; empty: the bounded process runner.
    HostProcessRunner::Runner runner;
};

/// The production helper invocation for one target path: resolve, check trust, run, parse.
ProjectExportBounceHelperResult liveBounceToPath(const std::string& targetPath, const Inputs& inputs,
                                                 const RunSettings& settings = {});
/// The inputs of the running process (environment, working directory, executable, home).
Inputs processInputs(const char* argv0);

}  // namespace corvane::ProjectExportExecutor
