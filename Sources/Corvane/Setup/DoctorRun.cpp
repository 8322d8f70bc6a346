/*
 * Carries out a doctor run from the program's arguments to a finished report. `run` first gathers
 * the facts that several checks share into one context, then `evaluateChecks` walks the catalogue
 * and sends each row to `runCheck`, which picks the builder. Each builder can be given the results
 * so far, so catalogue order is also dependency order. Required checks are enforced on that list
 * before the status, counts and texts are derived from it. Version lookups share one cache that
 * lives for the run.
 */
#include "Corvane/Setup/DoctorRun.hpp"

#include "Corvane/Setup/ClientRegistration.hpp"
#include "Corvane/Setup/DoctorProfiles.hpp"
#include "Corvane/Setup/LogicChecks.hpp"
#include "Corvane/Setup/PermissionChecks.hpp"
#include "Corvane/Setup/DoctorCommands.hpp"
#include "Corvane/Setup/ReleaseChannelChecks.hpp"

#include <cmath>

namespace corvane::SetupDoctor {

// Looks a version up by path and runs the command only on a miss. The reference to `cache` is
// modified without a lock, so calls that share a cache must not overlap.
StaticVersionResult cachedStaticVersion(StaticVersionCache& cache, const Runtime& runtime, const std::string& path) {
    // The key is the normalised path, so "/opt/./tool" and "/opt/tool" share one entry, while the
    // command still receives the path as given.
    auto key = standardizedPath(path);
    if (auto found = cache.find(key); found != cache.end()) return found->second;
    // Reads the printable text out of the file instead of launching it; `-a` scans the whole file
    // rather than selected sections.
    auto result = runtime.runCommand("/usr/bin/strings", {"-a", path});
    const auto* output = result.completed();
    // A command that could not start, timed out or was not allowed has no output and is parsed as
    // empty text. The exit code plays no part here.
    auto version = parseStaticVersion(output ? output->stdoutText : std::string());
    // Stores whatever the parser returned, an indeterminate result included, so an unreadable file
    // is not tried again with the same cache.
    cache.emplace(key, version);
    return version;
}

// Maps one id to its builder and hands it just the parts of the context it needs. Nothing is
// returned when the check does not apply, and the caller then records no check at all, not a
// skipped one.
std::optional<Check> runCheck(DoctorCheckID id, const DoctorCheckRunContext& c, const std::vector<Check>& earlier) {
    using ID = DoctorCheckID;
    const auto& runtime = c.runtime;
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out an id added without a builder.
    switch (id) {
    case ID::binaryPath: return checkBinaryPath(c.executablePath, runtime);
    case ID::binaryExecutable: return checkBinaryExecutable(c.executablePath, runtime);
    case ID::binaryVersion: return checkBinaryVersion();
    case ID::installSource: return checkInstallSource(c.installSource, c.executablePath);
    case ID::installBinaryInventory:
        return checkBinaryInventory(c.executablePath, c.installSource, runtime, c.claudeRegistration, c.staticVersionForPath);
    case ID::installShareDir: return checkShareDir(runtime, c.installSource);
    case ID::releaseSignature: return checkReleaseSignature(c.executablePath, runtime);
    case ID::releaseQuarantine: return checkReleaseQuarantine(c.executablePath, runtime);
    case ID::mcpClaudeCodeRegistration: return checkClaudeCodeRegistration(c.claudeRegistration, c.clientProfile);
    case ID::mcpRegistrationTarget:
        return checkRegistrationTarget(c.claudeRegistration, runtime, earlier, c.staticVersionForPath, c.clientProfile);
    case ID::mcpClaudeDesktopRegistration: return checkClaudeDesktopRegistration(runtime, c.clientProfile);
    case ID::permissionsAccessibility: return checkAccessibility(c.permissionStatus);
    case ID::permissionsAutomationLogicPro: return checkAutomationLogicPro(c.permissionStatus);
    case ID::permissionsAutomationSystemEvents: return checkAutomationSystemEvents(c.permissionStatus);
    case ID::permissionsPostEventAccess: return checkPostEventAccess(c.permissionStatus);
    case ID::permissionsLaunchContext: return checkLaunchContext(runtime);
    case ID::permissionsTCCCrossContext: return checkTCCCrossContext(runtime);
    case ID::systemMacOSVersion: return checkMacOSVersion(runtime);
    case ID::logicInstallation: return checkLogicInstallation(c.logicApps, *LogicProVariantPolicy::shared());
    case ID::logicVersionSupport: return checkLogicVersionSupport(c.logicApps, earlier, *LogicProVariantPolicy::shared());
    case ID::logicApplicationState: return checkLogicApplicationState(runtime);
    case ID::logicBlockingDialog: return checkLogicBlockingDialog(runtime, earlier);
    case ID::channelsManualValidation: return checkManualValidation(c.approvals, c.doctorProfile, c.manualStoreHealth, earlier);
    case ID::channelsKeycmdReference: return checkKeyCommandsReference(runtime, c.doctorProfile);
    case ID::channelsMCUWiringHint: return checkMCUWiringHint(runtime, c.doctorProfile);
    case ID::dependenciesClickFallback: return checkClickFallback(runtime, c.permissionStatus);
    case ID::updatesLatestRelease:
        // `evaluateChecks` already passes over such a row by its inclusion rule; this test also
        // protects a direct call, since the next line dereferences the optional.
        if (!runtime.latestReleaseLookup) return std::nullopt;
        return checkLatestRelease((*runtime.latestReleaseLookup)(), c.installSource);
    }
    return std::nullopt;
}

std::vector<Check> evaluateChecks(const DoctorCheckRunContext& context) {
    std::vector<Check> checks;
    for (const auto& row : checkCatalogue()) {
        // Tested before the clock is read, so a row left out costs no time and leaves no trace in
        // the report.
        if (row.inclusionRule == DoctorCheckInclusionRule::latestReleaseLookupAvailable && !context.runtime.latestReleaseLookup)
            continue;
        const double start = context.runtime.monotonicNowMs();
        // `checks` holds the rows finished so far and serves as `earlier`. Moving a catalogue row
        // above one it consults would hide that result from it.
        auto check = runCheck(row.id, context, checks);
        if (!check) continue;
        const double elapsed = context.runtime.monotonicNowMs() - start;
        // A clock that steps back or yields NaN gives 0. NaN needs its own test because comparing
        // it with 0 is false. Otherwise halves round up: 12.5 becomes 13 and 0.4 becomes 0.
        check->durationMs = std::isnan(elapsed) || elapsed < 0 ? 0 : std::round(elapsed);
        checks.push_back(std::move(*check));
    }
    return checks;
}

Report run(const std::vector<std::string>& arguments, const PermissionChecker::PermissionStatus& permissionStatus,
           const ManualValidationApprovals& approvals, const Runtime& runtime,
           const ManualValidationStoreHealth& manualStoreHealth) {
    // The first argument is taken as the program's own path. The empty test comes first because
    // `front()` on an empty vector is undefined.
    auto executablePath =
        runtime.resolveExecutablePath(arguments.empty() ? std::nullopt : std::optional<std::string>(arguments.front()));
    auto installSource = detectInstallSource(executablePath, runtime);
    auto registration = runtime.readClaudeRegistration();
    auto doctor = resolveDoctorProfile(arguments, runtime, approvals);
    // Needs the registration read above, so that read has to stay before this call.
    auto client = resolveClientProfile(arguments, runtime, registration);

    DoctorCheckRunContext context;
    context.executablePath = executablePath;
    context.installSource = installSource;
    context.claudeRegistration = registration;
    context.doctorProfile = doctor.profile;
    context.clientProfile = client.profile;
    context.permissionStatus = permissionStatus;
    context.approvals = approvals;
    context.runtime = runtime;
    context.manualStoreHealth = manualStoreHealth;
    // Probed once, so the installation and version checks judge the same list of apps.
    context.logicApps = runtime.logicApps();
    // A fresh cache per run, shared by every check that reads an executable's version.
    auto cache = std::make_shared<StaticVersionCache>();
    // Captures the shared pointer and a copy of the runtime by value, so the reader stays valid
    // wherever the context is copied, and the copies still use one cache.
    context.staticVersionForPath = [cache, runtime](const std::string& path) {
        return cachedStaticVersion(*cache, runtime, path);
    };

    Report report;
    // Enforcement comes before anything is derived, so the status, counts and fix plan below all
    // see the enforced list.
    report.checks = enforceRequiredChecks(evaluateChecks(context), doctor.profile, client.profile);
    auto required = requiredCheckIDs(doctor.profile, client.profile);
    std::vector<Check> counted;
    const auto& rows = checkCatalogueByID();
    for (const auto& check : report.checks) {
        // A check marked optional never counts towards the status, even when its id is required.
        // Of the others, those count that the profiles require or whose catalogue row is optional
        // by default; the remainder are reported without affecting the status.
        if (check.optional) continue;
        auto row = rows.find(check.id);
        if (required.contains(check.id) || (row != rows.end() && row->second.optionalByDefault)) counted.push_back(check);
    }
    report.status = rollUpStatus(counted);
    const bool allGranted = permissionStatus.accessibilityGranted() && permissionStatus.automationGranted() &&
                            permissionStatus.systemEventsAutomationGranted() &&
                            permissionStatus.postEventAccessState == PermissionChecker::CheckState::granted;
    // Only ok is lowered. A failed, degraded or manual status already says more and must not be
    // replaced by this one.
    if (!allGranted && report.status == ReportStatus::ok) report.status = ReportStatus::degraded;
    double total = 0;
    for (const auto& check : report.checks) total += check.durationMs;
    report.summary = makeSummary(report.checks, total);
    // Follows the permission adjustment, so the headline is built from the final status.
    report.headline = makeHeadline(report.checks, report.status);
    report.fixPlan = makeFixPlan(report.checks);
    report.capabilities = capabilityReadiness(report.checks, doctor.profile);
    report.version = programVersion();
    report.installSource = installSource;
    report.doctorProfile = doctor.profile;
    report.doctorProfileBasis = doctor.basis;
    report.clientProfile = client.profile;
    report.clientProfileBasis = client.basis;
    return report;
}

// Without `strict` only a failed report gives a non-zero code, so a degraded one exits with 0;
// with `strict` it exits with 3.
int doctorExitStatus(ReportStatus status, bool strict) {
    if (!strict) return status == ReportStatus::failed ? 1 : 0;
    switch (status) {
    case ReportStatus::ok: return 0;
    case ReportStatus::degraded: return 3;
    case ReportStatus::failed: return 1;
    case ReportStatus::manualActionRequired: return 2;
    }
    // Reached only by a value outside the enumerators, which is treated as a failure.
    return 1;
}

} // namespace corvane::SetupDoctor
