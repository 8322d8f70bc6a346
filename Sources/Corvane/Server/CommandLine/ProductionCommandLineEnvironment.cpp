/*
 * Assembles the environment record that the command line runs on, joining the process's own facts
 * with services built elsewhere. The environment variables are read once while the record is made,
 * whereas permissions, the approval store and the terminal test sit behind closures and are
 * evaluated at each call. The interface probes get a lookup record that finds Logic Pro's process
 * through the platform host.
 */
#include "Corvane/Server/CommandLine/ProductionCommandLineEnvironment.hpp"

#include "Corvane/Server/CommandLine/InterfaceProbes.hpp"
#include "Corvane/Server/CommandLine/QualificationHook.hpp"
#include "Corvane/Server/CommandLine/SetupDoctorService.hpp"
#include "Corvane/Server/CommandLine/SetupLifecycleService.hpp"
#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Core/Host/PermissionChecker.hpp"
#include "Corvane/Core/Host/ProcessUtils.hpp"
#include "Platform/PlatformHost.hpp"

#include <unistd.h>

// POSIX leaves this declaration to the program. It stands outside the namespace so that it names
// the C library's variable.
extern char** environ;

namespace corvane {

std::map<std::string, std::string> readProcessEnvironment() {
    std::map<std::string, std::string> result;
    // The array ends with a null entry, and the pointer itself may be null when the environment
    // was cleared.
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        // The split is at the first equals sign, so "A=b=c" gives the name "A" and the value
        // "b=c"; "A=" is kept with an empty value.
        auto eq = text.find('=');
        if (eq == std::string_view::npos) continue;
        result.emplace(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
    }
    return result;
}

std::shared_ptr<InterfaceProbeRuntime> liveInterfaceProbeRuntime() {
    auto host = platform::PlatformHost::live();
    // Logic Pro's process: a running, not terminated application of a supported edition.
    // The edition policy is read on the first lookup, so modes that never probe never load it.
    auto lookups = AXLogicProElements::Runtime::make(
        [host]() -> std::optional<std::int32_t> {
            static const auto policy = ProcessUtils::Runtime::live().targetOperations.policy;
            // The first matching application wins. Without a policy nothing can match, and the
            // answer is no process.
            for (const auto& app : host->workspace()->runningApplications())
                if (!app.terminated && policy && policy->isSupportedEditionBundleID(app.bundleIdentifier)) return app.pid;
            return std::nullopt;
        },
        AXHelpers::Runtime::live(host->accessibility()));
    return InterfaceProbeRuntime::overLookups(std::move(lookups));
}

CommandLineEnvironment makeProductionCommandLineEnvironment(std::vector<std::string> arguments) {
    CommandLineEnvironment env;
    env.arguments = std::move(arguments);
    env.checkPermissions = []() -> std::expected<PermissionCheckResult, UnavailableService> {
        auto status = PermissionChecker::check();
        return PermissionCheckResult{status.allGranted(), PermissionChecker::report(status), status};
    };
    env.makeApprovalStore = [] {
        // The cast only widens the new store to the interface type the environment expects.
        return std::static_pointer_cast<ManualValidationStoring>(
            std::make_shared<ManualValidationStore>(ManualValidationStore::defaultFileURL()));
    };
    env.doctor = liveSetupDoctorService();
    env.lifecycle = setupLifecycleService(SetupLifecycle::Runtime::live());
    env.stdoutIsTerminal = [] { return ::isatty(1) == 1; };
    env.environment = readProcessEnvironment();
    env.runQualification = liveQualificationHook();
    env.writeStandardOutput = writeToStandardOutput;
    env.writeStandardError = writeToStandardError;
    env.probes = liveInterfaceProbeRuntime();
    return env;
}

} // namespace corvane
