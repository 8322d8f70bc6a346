#pragma once

// The exporter export_support_bundle uses unless one is injected: gathers the approvals and the
// doctor's report, the channels, the process, Logic Pro's version, edition and locale and the recent
// traces, builds the bundle and writes it. The doctor and the write run on the blocking pool.

#include "Corvane/Core/Host/ManualValidationStore.hpp"
#include "Corvane/Core/Host/ProcessUtils.hpp"
#include "Corvane/Setup/DoctorReport.hpp"
#include "Corvane/Tools/Registry/HandlerDependencies.hpp"
#include "Corvane/Tools/System/SupportBundleBuilder.hpp"
#include "Corvane/Tools/System/SystemHealth.hpp"

#include <functional>
#include <memory>

namespace corvane {
class ChannelRouter;
}

namespace corvane::SystemDispatcher {

struct SupportBundleSources {
    std::filesystem::path approvalsFile;
    // The doctor over the approvals and the store's health, as `doctor --json` runs it.
    std::function<SetupDoctor::Report(const ManualValidationApprovals&, const ManualValidationStoreHealth&)> doctor;
    std::function<LogicHealthObservation()> logic;
    std::function<ProcessUtils::ProcessMetrics()> metrics;
    std::string home;
    SupportBundleBuilder::WriteRuntime write;

    static SupportBundleSources live();
};

SetupDoctor::Report runSupportBundleDoctor(const ManualValidationApprovals& approvals,
                                           const ManualValidationStoreHealth& health);
// "unknown_forced" when the process metadata was not resolved, else the edition's text.
std::string supportBundleLogicVariant(const LogicHealthObservation& observation);

// The exporter over the router (may be null: no channels) and the sources.
HandlerDependencies::SupportBundleExporter defaultSupportBundleExporter(std::shared_ptr<ChannelRouter> router,
                                                                         Date start,
                                                                         SupportBundleSources sources = SupportBundleSources::live());

} // namespace corvane::SystemDispatcher
