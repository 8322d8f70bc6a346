/*
 * Collects a snapshot of the server, builds the bundle files in memory and hands them to the
 * writer. SupportBundleSources holds the replaceable inputs; defaultSupportBundleExporter binds
 * them, the router and the start time into a closure that gathers its data each time it is called.
 * Building and the check for an existing target come before the write boundary is signalled, so a
 * failure in either leaves the boundary uncrossed. Errors from the builder and the writer come
 * back as text.
 */
#include "Corvane/Tools/System/SupportBundleExporter.hpp"

#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Core/CorvaneVersion.hpp"
#include "Corvane/Core/Host/PermissionChecker.hpp"
#include "Corvane/Core/Host/SecureFD.hpp"
#include "Corvane/Core/Tracing/OperationTraceStore.hpp"
#include "Corvane/Setup/DoctorLiveRuntime.hpp"
#include "Corvane/Setup/DoctorRun.hpp"
#include "Corvane/Tools/System/BlockingWork.hpp"

#include <algorithm>
#include <fstream>

namespace corvane::SystemDispatcher {

namespace {

// The first word of this process's command line, or "Corvane".
std::string programPath() {
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string first;
    // Arguments in this file are separated by NUL bytes, so reading up to the first NUL gives
    // argument zero. An unreadable file or an empty first argument falls through to the fixed
    // name.
    if (cmdline && std::getline(cmdline, first, '\0') && !first.empty()) return first;
    return "Corvane";
}

} // namespace

SetupDoctor::Report runSupportBundleDoctor(const ManualValidationApprovals& approvals,
                                           const ManualValidationStoreHealth& health) {
    return SetupDoctor::run({programPath(), "doctor", "--json"}, PermissionChecker::check(), approvals,
                            SetupDoctor::liveRuntime(), health);
}

std::string supportBundleLogicVariant(const LogicHealthObservation& observation) {
    // The variant is only reported when the process metadata behind it was resolved; otherwise its
    // value is ignored.
    if (!observation.processMetadataResolved) return "unknown_forced";
    return std::string(rawValue(observation.variant));
}

SupportBundleSources SupportBundleSources::live() {
    SupportBundleSources sources;
    sources.approvalsFile = ManualValidationStore::defaultFileURL();
    sources.doctor = runSupportBundleDoctor;
    sources.logic = defaultLogicHealthObservation;
    sources.metrics = ProcessUtils::ProcessMetrics::current;
    sources.home = SecureFD::homeDirectory();
    sources.write = SupportBundleBuilder::WriteRuntime::live();
    return sources;
}

HandlerDependencies::SupportBundleExporter defaultSupportBundleExporter(std::shared_ptr<ChannelRouter> router,
                                                                         Date start, SupportBundleSources sources) {
    // The start time is fixed when the exporter is made, while approvals, health, metrics and
    // traces are read when it runs.
    return [router = std::move(router), start, sources = std::move(sources)](
               const std::filesystem::path& directory,
               std::function<void()> writeBoundary) -> std::expected<HandlerDependencies::SupportBundleResult, std::string> {
        ManualValidationStore store(sources.approvalsFile);
        const auto approvals = store.allApprovals();
        // The store's real health, so a corrupt file reaches the doctor as a warning, not as "no approvals".
        const auto health = store.health();
        auto doctor = sources.doctor;
        const auto report =
            runBlocking<SetupDoctor::Report>([doctor, approvals, health] { return doctor(approvals, health); });

        SupportBundleBuilder::Input input;
        input.createdAt = start;
        input.serverVersion = std::string(corvaneReleaseVersion);
        input.serverCommit = "unknown";
        input.qualificationReference = "not_available";
        input.doctorReport = report;
        if (router) {
            for (const auto& [id, channel] : router->healthAll())
                input.metadata.channels.push_back(
                    {std::string(rawValue(id)), channel.available, channel.ready(),
                     std::string(rawValue(channel.verificationStatus))});
            // Sorting by id gives the channel list an order that does not depend on how the router
            // returns it.
            std::sort(input.metadata.channels.begin(), input.metadata.channels.end(),
                      [](const auto& a, const auto& b) { return a.id < b.id; });
        }
        const auto metrics = sources.metrics();
        input.metadata.process = {metrics.uptimeSec, metrics.memoryMB};
        const auto logic = sources.logic();
        input.logic = {logic.version, supportBundleLogicVariant(logic), logic.uiLocale};
        // Without a current trace store the list stays empty and the export goes on; with one, at
        // most 128 traces are asked for.
        if (auto traces = OperationTraceStore::current()) input.traces = traces->recentTraces(128);

        auto files = SupportBundleBuilder::build(input, sources.home);
        if (!files) return std::unexpected(files.error());
        // An existing target is refused before the boundary is marked. write() repeats the check,
        // because the target can appear in the meantime.
        if (auto absent = SupportBundleBuilder::ensureTargetDoesNotExist(directory); !absent)
            return std::unexpected(absent.error().description());
        if (writeBoundary) writeBoundary();
        auto runtime = sources.write;
        // The files are moved into the task, so they must not be used after this statement.
        auto written = runBlocking<SupportBundleBuilder::Expected<SupportBundleBuilder::Result>>(
            [directory, bundle = std::move(*files), runtime] { return SupportBundleBuilder::write(directory, bundle, runtime); });
        if (!written) return std::unexpected(written.error().description());
        HandlerDependencies::SupportBundleResult result{written->directory, {}};
        // These digests were computed from the bytes write() read back from disk, not from the
        // copies in memory.
        for (const auto& digest : written->files) result.files.emplace_back(digest.name, digest.sha256);
        return result;
    };
}

} // namespace corvane::SystemDispatcher
