#pragma once
// The doctor's outside tools: only allowlisted executables, each through the bounded runner, and
// the texts and evidence the checks make of a command's result. Also the executable-path and
// share-directory probes and the latest-release lookup with its check.

#include "Corvane/Core/Host/BoundedProcessRunner.hpp"
#include "Corvane/Setup/DoctorRuntime.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane::SetupDoctor {

inline constexpr std::int64_t commandOutputCap = 1024 * 1024;
inline constexpr double commandTimeout = 1.5;
inline constexpr double whichTimeout = 1.0;
inline constexpr double releaseLookupTimeout = 3.5;

using ProcessRunner = std::function<BoundedProcessRunner::Result(
    const std::string& executable, const std::vector<std::string>& arguments, std::int64_t maxOutputBytes, double timeout)>;

// Refuses executables off the allowlist without starting anything; 1 MiB per stream, 1.5 s.
CommandResult runAllowedCommand(const ProcessRunner& runner, const std::string& executable,
                                const std::vector<std::string>& arguments, double timeout = commandTimeout);

std::string outputPresence(std::string_view text);
Evidence completedCommandEvidence(const std::string& inspectedPath, const CommandOutput& output);
std::string commandFailureSummary(std::string_view tool, const CommandResult& result);
Evidence commandFailureEvidence(const std::string& inspectedPath, const CommandResult& result);

// argv0 with a slash: made absolute against the working directory and standardized; a bare name:
// found through /usr/bin/which.
std::optional<std::string> resolveExecutablePath(const std::optional<std::string>& argv0, const ProcessRunner& runner,
                                                 const std::string& workingDirectory);

inline const std::vector<std::string>& requiredShareFiles() {
    static const std::vector<std::string> files{"SETUP.md",          "install-keycmds.sh", "uninstall-keycmds.sh",
                                                "keycmd-preset.plist", "Corvane-Scripter.js", "logic_bounce.py",
                                                "logic_bounce_ui.py", "logic_ui_jxa.py",   "logic_input_source.py",
                                                "logic_variants.py"};
    return files;
}
// Nothing when nothing exists at the path.
std::optional<ShareDirProbe> probeShareDirCandidate(const std::string& path, const std::string& source);
// The registered CORVANE_SHARE_DIR first, then Homebrew's two share directories.
ShareDirProbe probeShareDir(const ClaudeRegistration& registration);

std::optional<std::string> parseReleaseTagName(std::string_view document);
// The endpoint and repository are settings of the distribution; without an endpoint the source is unavailable.
struct ReleaseSource {
    std::string endpointURL;
    std::string repository; // "owner/name"
};
UpdateOutcome lookUpLatestRelease(const ReleaseSource& source, const ProcessRunner& runner);
Check checkLatestRelease(const UpdateOutcome& outcome, InstallSource source);
Check latestReleaseSkipped(DoctorSkipReason reason);

} // namespace corvane::SetupDoctor
