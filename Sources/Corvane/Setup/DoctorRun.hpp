#pragma once
// One doctor run: the executable and its install source, the registration and profiles, every
// catalogue check in order (timed), the required-check enforcement and the assembled report.

#include "Corvane/Core/Host/ManualValidationStore.hpp"
#include "Corvane/Core/Host/PermissionChecker.hpp"
#include "Corvane/Setup/DoctorRuntime.hpp"
#include "Corvane/Setup/InstallChecks.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::SetupDoctor {

struct DoctorCheckRunContext {
    std::optional<std::string> executablePath;
    InstallSource installSource = InstallSource::unknown;
    ClaudeRegistration claudeRegistration;
    DoctorProfile doctorProfile = DoctorProfile::core;
    ClientProfile clientProfile = ClientProfile::claudeCode;
    PermissionChecker::PermissionStatus permissionStatus;
    ManualValidationApprovals approvals;
    Runtime runtime;
    ManualValidationStoreHealth manualStoreHealth;
    std::vector<LogicAppInfo> logicApps;
    StaticVersionReader staticVersionForPath;
};

using StaticVersionCache = std::map<std::string, StaticVersionResult>;

StaticVersionResult cachedStaticVersion(StaticVersionCache& cache, const Runtime& runtime, const std::string& path);
std::optional<Check> runCheck(DoctorCheckID id, const DoctorCheckRunContext& context, const std::vector<Check>& earlier);
std::vector<Check> evaluateChecks(const DoctorCheckRunContext& context);
Report run(const std::vector<std::string>& arguments, const PermissionChecker::PermissionStatus& permissionStatus,
           const ManualValidationApprovals& approvals, const Runtime& runtime,
           const ManualValidationStoreHealth& manualStoreHealth);

// The exit status a report gives the `doctor` command.
int doctorExitStatus(ReportStatus status, bool strict);

} // namespace corvane::SetupDoctor
