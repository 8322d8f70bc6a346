/*
 * Binds the callables of a Runtime to the real machine, so that doctor checks can ask about files,
 * processes, permissions and client settings without knowing where the answers come from. Building
 * the Runtime runs no probe: each lambda does its work when called and so sees the state of that
 * moment. The runner is copied into the lambdas that need it, which lets the Runtime outlive the
 * argument it was built from.
 */
#include "Corvane/Setup/DoctorLiveRuntime.hpp"

#include "Corvane/Core/Host/HostProcessRunner.hpp"
#include "Corvane/Core/Host/ProcessUtils.hpp"
#include "Corvane/Core/Host/SecureFD.hpp"
#include "Corvane/Setup/ClientRegistration.hpp"
#include "Corvane/Setup/LaunchContext.hpp"
#include "Corvane/Setup/LogicChecks.hpp"
#include "Corvane/Setup/PermissionChecks.hpp"
#include "Corvane/Setup/ReleaseChannelChecks.hpp"

#include <chrono>
#include <filesystem>
#include <unistd.h>

namespace corvane::SetupDoctor {

namespace {

// A path that cannot be read raises no filesystem exception: the error becomes a default
// file_status, whose type is none, which the tests below count as neither existing nor a
// directory.
std::filesystem::file_status statusOf(const std::string& path) {
    std::error_code error;
    auto status = std::filesystem::status(path, error);
    return error ? std::filesystem::file_status{} : status;
}

bool exists(const std::string& path) { return std::filesystem::exists(statusOf(path)); }

std::string workingDirectory() {
    std::error_code error;
    // The current directory may have been removed while the process runs; the root then stands in
    // for it.
    auto path = std::filesystem::current_path(error);
    return error ? std::string("/") : path.string();
}

} // namespace

#ifndef CORVANE_RELEASE_ENDPOINT
#define CORVANE_RELEASE_ENDPOINT ""
#endif
#ifndef CORVANE_RELEASE_REPOSITORY
#define CORVANE_RELEASE_REPOSITORY ""
#endif

const ReleaseSource& configuredReleaseSource() {
    // Built on the first call from values fixed at compile time; the reference stays valid until
    // program exit.
    static const ReleaseSource source{CORVANE_RELEASE_ENDPOINT, CORVANE_RELEASE_REPOSITORY};
    return source;
}

Runtime liveRuntime() { return liveRuntime(HostProcessRunner::live()); }

Runtime liveRuntime(const ProcessRunner& runner) {
    // Both runCommand and the port reference search go through this wrapper, so the allowlist
    // applies to each.
    auto run = [runner](const std::string& executable, const std::vector<std::string>& arguments) {
        return runAllowedCommand(runner, executable, arguments);
    };
    Runtime runtime;
    runtime.resolveExecutablePath = [runner](const std::optional<std::string>& argv0) {
        return resolveExecutablePath(argv0, runner, workingDirectory());
    };
    runtime.fileExists = exists;
    runtime.isExecutableFile = [](const std::string& path) { return ::access(path.c_str(), X_OK) == 0; };
    runtime.logicProRunning = [] {
        auto processes = ProcessUtils::Runtime::live();
        // The second lookup runs only when the first finds no process.
        return ProcessUtils::isLogicProRunning(processes) || ProcessUtils::logicProPIDViaSystemEvents(processes).has_value();
    };
    runtime.logicProHasVisibleWindow = [] { return ProcessUtils::hasVisibleLogicProWindow(ProcessUtils::Runtime::live()); };
    runtime.runCommand = run;
    runtime.readClaudeRegistration = [] { return readClaudeCodeRegistration(claudeCodeConfigPath(SecureFD::homeDirectory())); };
    runtime.macOSVersion = [] { return HostPlatform::live().operatingSystemVersion(); };
    runtime.monotonicNowMs = [] {
        // Fractional milliseconds from an arbitrary starting point: subtract two readings, never
        // treat one as a date.
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    runtime.logicApps = [] { return findLogicApps(); };
    runtime.shareDirProbe = [] {
        return probeShareDir(readClaudeCodeRegistration(claudeCodeConfigPath(SecureFD::homeDirectory())));
    };
    runtime.readClaudeDesktopRegistration = [] {
        return readClaudeDesktopRegistration(claudeDesktopConfigPath(SecureFD::homeDirectory()));
    };
    runtime.keyCommandsPresetStaged = [] { return isKeyCommandsPresetStaged(SecureFD::homeDirectory()); };
    runtime.mcuPortReferenceFound = [run] { return findMCUPortReference(SecureFD::homeDirectory(), run); };
    runtime.launchContext = [] { return readLaunchContext(); };
    runtime.tccCrossContextProbe = [runner] {
        // Without an executable sqlite3 the databases are not queried, and the probe reports a
        // skip with its reason instead of a failed query.
        if (::access("/usr/bin/sqlite3", X_OK) != 0)
            return TCCCrossContextProbe{TCCCrossContextProbe::Kind::skipped, {}, DoctorSkipReason::tccQueryUnavailable};
        return interpretTCCQuery(readTCCDatabases(tccDatabasePaths(SecureFD::homeDirectory()),
                                                  LogicProVariantPolicy::shared()->supportedBundleIDs(), runner));
    };
    runtime.blockingDialogInfo = [] { return blockingDialogInfo(AXLogicProElements::Runtime::live()); };
    runtime.fileExistsAtPath = exists;
    runtime.isRegularFile = [](const std::string& path) {
        // Anything that exists and is not a directory counts, and symbolic links are followed to
        // their target.
        auto status = statusOf(path);
        return std::filesystem::exists(status) && !std::filesystem::is_directory(status);
    };
    runtime.isDirectory = [](const std::string& path) { return std::filesystem::is_directory(statusOf(path)); };
    return runtime;
}

} // namespace corvane::SetupDoctor
