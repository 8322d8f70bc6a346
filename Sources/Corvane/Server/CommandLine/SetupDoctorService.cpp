/*
 * Turns a doctor request into a finished report: it completes the probe record, runs the doctor
 * once and renders the result as JSON or text. The live variant only supplies the real probes and
 * release lookup.
 */
#include "Corvane/Server/CommandLine/SetupDoctorService.hpp"

#include "Corvane/Core/Host/HostProcessRunner.hpp"
#include "Corvane/Setup/DoctorLiveRuntime.hpp"
#include "Corvane/Setup/DoctorRun.hpp"
#include "Corvane/Setup/DoctorTextReport.hpp"

namespace corvane {

DoctorService setupDoctorService(SetupDoctor::Runtime runtime, std::function<SetupDoctor::UpdateOutcome()> releaseLookup) {
    return {[runtime = std::move(runtime), releaseLookup = std::move(releaseLookup)](
                const DoctorRequest& request) -> std::expected<DoctorReport, UnavailableService> {
        // Each request works on its own copy, so a release lookup added for one request is not
        // there for the next.
        auto probes = runtime;
        if (request.checkUpdates && !probes.latestReleaseLookup && releaseLookup) probes.latestReleaseLookup = releaseLookup;
        auto report = SetupDoctor::run(request.arguments, request.permissions.status, request.approvals, probes,
                                       request.storeHealth);
        // 1 is verbose and 2 is quiet; other values count as normal. JSON ignores the level.
        auto detail = request.verbosity == 1   ? SetupDoctor::DoctorDetailLevel::verbose
                      : request.verbosity == 2 ? SetupDoctor::DoctorDetailLevel::quiet
                                               : SetupDoctor::DoctorDetailLevel::normal;
        return DoctorReport{std::string(SetupDoctor::rawValue(report.status)),
                            request.json ? SetupDoctor::encodeReport(report)
                                         : SetupDoctor::renderText(report, detail, request.colour)};
    }};
}

DoctorService liveSetupDoctorService() {
    return setupDoctorService(SetupDoctor::liveRuntime(), [] {
        // The release source is read when the lookup runs, not when the service is made.
        return SetupDoctor::lookUpLatestRelease(SetupDoctor::configuredReleaseSource(), HostProcessRunner::live());
    });
}

} // namespace corvane
