#pragma once
// Every question the doctor asks of the host goes through this record of probes: tests fill it with
// fakes, production with the live probes. The answers' vocabulary is declared here too, so that the
// checks and the probes share it. Probes never throw; a failure is an answer.

#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Setup/DoctorReport.hpp"
#include "Platform/Workspace/Workspace.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvane::SetupDoctor {

struct CommandOutput {
    std::int32_t exitCode = 0;
    std::string stdoutText;
    std::string stderrText;
    friend bool operator==(const CommandOutput&, const CommandOutput&) = default;
};

struct CommandResult {
    struct SpawnFailed {
        std::string reason;
        friend bool operator==(const SpawnFailed&, const SpawnFailed&) = default;
    };
    struct TimedOut {
        friend bool operator==(const TimedOut&, const TimedOut&) = default;
    };
    struct NotAllowlisted {
        friend bool operator==(const NotAllowlisted&, const NotAllowlisted&) = default;
    };
    std::variant<CommandOutput, SpawnFailed, TimedOut, NotAllowlisted> value;

    const CommandOutput* completed() const { return std::get_if<CommandOutput>(&value); }
    friend bool operator==(const CommandResult&, const CommandResult&) = default;
};

struct UpdateOutcome {
    enum class Kind { found, offline, sourceUnavailable, parseError, httpError, timeout };
    Kind kind = Kind::offline;
    std::string version; // `found` only
    friend bool operator==(const UpdateOutcome&, const UpdateOutcome&) = default;
};

struct ShareDirProbe {
    enum class Kind { complete, missing, invalid, unresolved };
    Kind kind = Kind::unresolved;
    std::string path;
    std::string source; // "registered_env" or "brew_pkgshare"
    std::vector<std::string> files; // `missing` only
    friend bool operator==(const ShareDirProbe&, const ShareDirProbe&) = default;
};

struct ClaudeRegistration {
    enum class Kind { registered, nameOnly, commandOnly, configUnavailable, notRegistered };
    Kind kind = Kind::notRegistered;
    std::string name;    // nameOnly, commandOnly
    std::string command; // registered, nameOnly, commandOnly
    std::map<std::string, std::string> environment; // registered
    std::string reason;  // configUnavailable: "config_absent" or "config_unreadable"

    static ClaudeRegistration registered(std::string command, std::map<std::string, std::string> environment = {});
    static ClaudeRegistration nameOnly(std::string name, std::string command);
    static ClaudeRegistration commandOnly(std::string name, std::string command);
    static ClaudeRegistration configUnavailable(std::string reason);
    static ClaudeRegistration notRegistered();
    friend bool operator==(const ClaudeRegistration&, const ClaudeRegistration&) = default;
};

struct LaunchContextInfo {
    std::string context;         // "claude_desktop", "claude_code", "cursor", "vscode", "custom", "terminal", "unknown"
    std::string responsibleHint; // what decided it, or "unknown"
    friend bool operator==(const LaunchContextInfo&, const LaunchContextInfo&) = default;
};

struct LogicAppInfo {
    std::string path;
    std::optional<std::string> version;
    std::optional<std::string> bundleID;
    bool readable = false;
    friend bool operator==(const LogicAppInfo&, const LogicAppInfo&) = default;
};

struct StaticVersionResult {
    // Exactly one usable version (three numbers), or the distinct candidates seen (none, or two and more).
    std::optional<std::string> version;
    std::vector<std::string> candidates;

    static StaticVersionResult found(std::string version) { return {std::move(version), {}}; }
    static StaticVersionResult indeterminate(std::vector<std::string> candidates) {
        return {std::nullopt, std::move(candidates)};
    }
    friend bool operator==(const StaticVersionResult&, const StaticVersionResult&) = default;
};

struct TCCCrossContextProbe {
    enum class Kind { granted, denied, skipped };
    Kind kind = Kind::skipped;
    std::string findings;                            // granted, denied
    DoctorSkipReason reason = DoctorSkipReason::tccQueryUnavailable; // skipped
    friend bool operator==(const TCCCrossContextProbe&, const TCCCrossContextProbe&) = default;
};

using OperatingSystemVersion = platform::OperatingSystemVersion;
// "15.1.0".
std::string versionText(const OperatingSystemVersion& version);

struct Runtime {
    // Fixed at construction.
    std::function<std::optional<std::string>(const std::optional<std::string>& argv0)> resolveExecutablePath;
    std::function<bool(const std::string&)> fileExists;
    std::function<bool(const std::string&)> isExecutableFile;
    std::function<bool()> logicProRunning;
    std::function<bool()> logicProHasVisibleWindow;
    std::function<CommandResult(const std::string& executable, const std::vector<std::string>& arguments)> runCommand;
    std::function<ClaudeRegistration()> readClaudeRegistration;
    // Replaceable on a copy.
    std::function<std::optional<OperatingSystemVersion>()> macOSVersion;
    std::function<double()> monotonicNowMs;
    std::optional<std::function<UpdateOutcome()>> latestReleaseLookup;
    std::function<std::vector<LogicAppInfo>()> logicApps;
    std::function<ShareDirProbe()> shareDirProbe;
    std::function<ClaudeRegistration()> readClaudeDesktopRegistration;
    std::function<bool()> keyCommandsPresetStaged;
    std::function<std::optional<bool>()> mcuPortReferenceFound;
    std::function<LaunchContextInfo()> launchContext;
    std::function<TCCCrossContextProbe()> tccCrossContextProbe;
    std::function<std::optional<AXLogicProElements::BlockingDialogInfo>()> blockingDialogInfo;
    std::function<bool(const std::string&)> fileExistsAtPath;
    std::function<bool(const std::string&)> isRegularFile;
    std::function<bool(const std::string&)> isDirectory;
};

// A path with its dot segments resolved, as a file location's standardized path.
std::string standardizedPath(const std::string& path);

} // namespace corvane::SetupDoctor
