#include "Corvane/Server/CommandLine/ProductionCommandLineEnvironment.hpp"

#include "Corvane/Server/CommandLine/InterfaceProbes.hpp"
#include "Corvane/Server/Host/PermissionChecker.hpp"

#include <unistd.h>

extern char** environ;

namespace corvane {

std::map<std::string, std::string> readProcessEnvironment() {
    std::map<std::string, std::string> result;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        auto eq = text.find('=');
        if (eq == std::string_view::npos) continue;
        result.emplace(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
    }
    return result;
}

CommandLineEnvironment makeProductionCommandLineEnvironment(std::vector<std::string> arguments) {
    CommandLineEnvironment env;
    env.arguments = std::move(arguments);
    env.checkPermissions = []() -> std::expected<PermissionCheckResult, UnavailableService> {
        auto status = PermissionChecker::check();
        return PermissionCheckResult{status.allGranted(), PermissionChecker::report(status)};
    };
    env.makeApprovalStore = [] {
        return std::static_pointer_cast<ManualValidationStoring>(
            std::make_shared<ManualValidationStore>(ManualValidationStore::defaultFileURL()));
    };
    env.doctor = unavailableDoctorService();
    env.lifecycle = unavailableLifecycleService();
    env.stdoutIsTerminal = [] { return ::isatty(1) == 1; };
    env.environment = readProcessEnvironment();
    env.runQualification = unavailableQualification();
    env.writeStandardOutput = writeToStandardOutput;
    env.writeStandardError = writeToStandardError;
    env.probes = InterfaceProbeRuntime::withoutInterface();
    return env;
}

} // namespace corvane
