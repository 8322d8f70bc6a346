#pragma once

// The record of injected services through which every command-line mode reaches the outside world:
// the two standard streams, the process environment, the terminal test, the permission check, the
// server and approval-store factories, and the services behind the doctor, the lifecycle planner,
// the qualification runner and the interface probes. Every mode can therefore run against substitutes.
//
// Subsystems that are not part of this build are reached through the narrow service records below;
// their production values answer an honest "not available in this build" failure.

#include "Corvane/Core/Host/ManualValidationStore.hpp"
#include "Corvane/Core/Host/PermissionChecker.hpp"
#include "Corvane/Qualification/Runner/QualificationCommandResult.hpp"

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class InterfaceProbeRuntime;

/// How the command line holds a server: `start` returns when serving has ended (or fails with the
/// error's text); `stop` never fails.
class ServerStarting {
public:
    virtual ~ServerStarting() = default;
    virtual std::expected<void, std::string> start() = 0;
    virtual void stop() = 0;
};

/// The four-state permission check as the command line uses it: whether every permission is
/// granted, and the human report (one line per permission, with remediation where missing).
struct PermissionCheckResult {
    bool allGranted = false;
    std::string report;
    PermissionChecker::PermissionStatus status;
};

/// The text of a service that this build does not carry ("... is not available in this build.").
struct UnavailableService {
    std::string description;
};

/// What the doctor is asked: the whole argument list (it reads its own options), whether the update
/// check runs, the output form, the verbosity (0 normal, 1 verbose, 2 quiet), colour, the permission
/// status, the operator approvals and whether the approvals store could be read.
struct DoctorRequest {
    std::vector<std::string> arguments;
    bool checkUpdates = false;
    bool json = false;
    int verbosity = 0;
    bool colour = false;
    PermissionCheckResult permissions;
    ManualValidationApprovals approvals;
    ManualValidationStoreHealth storeHealth;
};

/// The doctor's answer: the report's status raw value ("ok", "degraded", "failed",
/// "manual_action_required") and the rendered text or pretty JSON.
struct DoctorReport {
    std::string status;
    std::string output;
};

enum class SetupLifecycleCommand { install, update, uninstall };
std::string_view rawValue(SetupLifecycleCommand command);
std::optional<SetupLifecycleCommand> setupLifecycleCommandFromRawValue(std::string_view text);

struct DoctorService {
    std::function<std::expected<DoctorReport, UnavailableService>(const DoctorRequest&)> run;
};

struct LifecycleService {
    /// The plan's human text, or its pretty JSON when `json` is set. Performs nothing.
    std::function<std::expected<std::string, UnavailableService>(SetupLifecycleCommand, bool json)> plan;
};

struct CommandLineEnvironment {
    std::vector<std::string> arguments;
    std::function<std::expected<PermissionCheckResult, UnavailableService>()> checkPermissions;
    std::function<std::shared_ptr<ServerStarting>()> makeServer;
    std::function<std::shared_ptr<ManualValidationStoring>()> makeApprovalStore;
    DoctorService doctor;
    LifecycleService lifecycle;
    std::function<bool()> stdoutIsTerminal;
    std::map<std::string, std::string> environment;
    /// The qualification entry; production: `liveQualificationHook()` (QualificationHook.hpp).
    std::function<QualificationCommandResult(const std::vector<std::string>&)> runQualification;
    std::function<void(std::string_view)> writeStandardOutput;
    std::function<void(std::string_view)> writeStandardError;
    /// The live interface runtimes the read-only probes look through.
    std::shared_ptr<InterfaceProbeRuntime> probes;
    /// Server mode: builds the server with `makeServer`, arms the termination signals, serves until
    /// standard input ends and answers the exit status.
    std::function<int(const CommandLineEnvironment&)> runServerMode;
};

/// The production values of the services not carried by this build, each an honest failure.
DoctorService unavailableDoctorService();
LifecycleService unavailableLifecycleService();
std::function<std::expected<PermissionCheckResult, UnavailableService>()> unavailablePermissionCheck();

/// Writers straight to descriptors 1 and 2: the text's bytes in one write, nothing added.
void writeToStandardOutput(std::string_view text);
void writeToStandardError(std::string_view text);

} // namespace corvane
