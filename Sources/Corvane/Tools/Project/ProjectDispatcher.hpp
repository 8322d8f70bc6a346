#pragma once

// The `logic_project` tool: the project lifecycle (new, open, save, save as, close, launch, quit),
// bounce, region listing, the session inspection and the commands built on the session audit. The
// dispatcher makes every check the commands share, answers every refusal itself and hands each
// valid command to its behaviour; it answers each call with exactly one tool result and never throws.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Core/Host/HostProcessRunner.hpp"
#include "Corvane/Core/Host/LogicProTarget.hpp"
#include "Corvane/Core/Host/ProcessUtils.hpp"
#include "Corvane/Core/ToolResult.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Export/ProjectExportArtifacts.hpp"
#include "Corvane/Session/RepairPlanning.hpp"
#include "Corvane/State/SessionPopulationCapture.hpp"
#include "Corvane/State/SessionPopulationReport.hpp"
#include "Corvane/State/StatePoller.hpp"
#include "Corvane/Tools/Project/ApprovedRepairRequest.hpp"
#include "Corvane/Tools/Project/ProjectSessionAudit.hpp"
#include "Corvane/Tools/Registry/HandlerDependencies.hpp"

namespace corvane::ProjectDispatcher {

using LifecycleExecution = HandlerDependencies::LifecycleExecution;

/// Whether a fresh report may be kept for lookup, as the report carries it under "snapshot_retention".
using SnapshotRetention = SessionPopulationObservation::SnapshotRetention;

/// A request-owned fresh acquisition of the session population.
using PopulationProducer = std::function<std::expected<SessionPopulationObservation::Capture, StatePoller::AcquisitionFailure>(
    const SessionPopulationObservation::Request&)>;
/// The session population report of a capture, encoded compactly with the given retention block;
/// the error is the encoder's description.
using PopulationReportEncoder = std::function<std::expected<std::string, std::string>(
    const SessionPopulationObservation::Request&, const SessionPopulationObservation::Capture&, const SnapshotRetention&)>;
/// Runs an approved repair of a retained plan; always answers one tool result.
using RepairExecution = std::function<ToolResult(const ApprovedRepairRequest&)>;

/// Everything the commands touch outside the dispatcher. `live` fills it from the handler dependencies.
struct Services {
    std::shared_ptr<ChannelRouter> router;
    std::shared_ptr<StateCache> cache;
    std::shared_ptr<TargetRegistry> targetRegistry;
    /// True while Logic Pro runs.
    std::function<bool()> logicRunning;
    /// Waits the given nanoseconds on the request's task.
    std::function<void(std::uint64_t)> sleep;
    /// Runs one AppleScript statement of the lifecycle commands.
    HandlerDependencies::ProjectLifecycleExecute lifecycleExecute;
    /// The AppleScript fragments addressing the Logic Pro to drive, resolved when a statement is built.
    std::function<LogicProAppleScriptTarget()> appleScriptTarget;
    /// True while a blocking Logic Pro dialog or sheet is present.
    std::function<bool()> dialogPresent;
    /// The blocking dialog that is present, when it can be identified.
    std::function<std::optional<AXLogicProElements::BlockingDialogInfo>()> blockingDialog;
    /// The refusal while a blocking dialog is present (the window list is read again when refusing).
    std::function<ToolResult(const std::string& operation, const std::optional<AXLogicProElements::BlockingDialogInfo>&)>
        blockingDialogRefusal;
    /// Whether the request was cancelled; read once before an inspection without a snapshot id.
    std::function<bool()> cancelled;
    /// The request's acquisition checkpoint (cancellation, operation ownership, deadline).
    std::function<std::optional<SessionPopulationObservation::AcquisitionError>()> acquisitionCheckpoint;
    std::optional<PopulationProducer> populationProducer;
    /// Empty while this build has no session population report: fresh inspections are refused.
    PopulationReportEncoder populationReport;
    std::optional<RepairExecution> repairExecution;
    /// What repair planning consults beyond the retained inspection: the verified rename's capture check
    /// and the approved repair's goal planners (unbound members answer nothing).
    ProjectSessionAudit::RepairPlanningEnvironment repairPlanning;
    /// The saga request rule for idempotency keys.
    std::function<bool(const std::string&)> idempotencyKeyAccepted;
    LogicProjectFileReader::Runtime projectFileReader = LogicProjectFileReader::Runtime::inert();
    /// The tracks tool's verified rename ("index" and "name"), without its own dialog gate.
    std::function<ToolResult(const nlohmann::json& params)> renameTrack;
    /// Every live track header's trimmed name by index, or nothing when they cannot be read.
    HandlerDependencies::LiveTrackNames liveTrackNames;
    /// The wall clock of captures.
    std::function<Date()> clock;
    /// The export executor's options (router, read-back, analyzer, helper, waits) for one run.
    std::function<ProjectExportExecutor::Options()> exportOptions;

    static Services live(const HandlerDependencies& dependencies);
};

/// The approved repair of a retained plan, run through the system tool's saga run with the handler's
/// services (the provider `live` binds).
ToolResult applyRetainedRepair(const ApprovedRepairRequest& request, const HandlerDependencies& dependencies);

const ToolDefinition& toolDefinition();

/// The only entry: every `logic_project` call.
ToolResult handle(const std::string& command, const nlohmann::json& params, const Services& services);

// ---- The mutating-command guard and audit log ----

enum class AuditOutcome { rejected, confirmationRequired, executed };
std::string_view auditOutcomeText(AuditOutcome outcome);

/// "[AUDIT] project.<command> <outcome>" with " — <reason>", written at INFO under "project" for
/// commands whose confirmation policy is not none; nothing for the others.
void auditLog(const std::string& command, AuditOutcome outcome, const std::optional<std::string>& reason);
/// The text `auditLog` writes, or nothing when it writes none.
std::optional<std::string> auditLine(const std::string& command, AuditOutcome outcome,
                                     const std::optional<std::string>& reason);

struct ConfirmedRead {
    bool confirmed = false;
    std::optional<ToolResult> refusal;
};
/// `confirmed` as a literal boolean; anything else is refused (and audited).
ConfirmedRead readConfirmed(const std::string& command, const nlohmann::json& params);
/// The confirmation step: the confirmation-required answer (audited) for l2 and l3 commands when the
/// caller did not confirm, else nothing.
std::optional<ToolResult> confirmationStep(const std::string& command, const ConfirmedRead& read);
/// The audited blocking-dialog refusal when a dialog is present, else nothing.
std::optional<ToolResult> blockingDialogStep(const std::string& command, const Services& services);

// ---- Lifecycle ----

/// The Logic-running probe: the running application, an on-screen window, the process list, all three
/// again, then System Events.
bool defaultLogicRunningProbe(const ProcessUtils::Runtime& runtime);
/// Runs one statement through osascript on the bounded runner (5 s, 32,768 bytes per stream).
LifecycleExecution runLifecycleScript(const std::string& script, const HostProcessRunner::Runner& runner);

/// The shared body of launch and quit: one statement, then up to 50 reads of the probe 0.1 s apart.
ToolResult runLifecycleCommand(const std::string& script, const std::string& successText, const std::string& verb,
                               bool expectRunning, const Services& services, const std::optional<TraceID>& trace);

ToolResult documentCommand(const std::string& command, const nlohmann::json& params, const Services& services,
                           const std::optional<TraceID>& trace);
ToolResult launch(const Services& services, const std::optional<TraceID>& trace);
ToolResult quit(const nlohmann::json& params, const Services& services, const std::optional<TraceID>& trace);

// ---- Regions ----

ToolResult getRegions(const Services& services);

// ---- Session inspection ----

using InspectionRequestRead = std::expected<SessionPopulationObservation::Request, ToolResult>;
InspectionRequestRead parseInspectionRequest(const nlohmann::json& params);
/// "write_attempted", "navigation_performed" and "ui_effects" of an effects record.
nlohmann::json inspectionEffectsFields(const SessionPopulationObservation::UIEffects& effects);
/// The refusal of a failed or stopped acquisition.
ToolResult acquisitionFailureResult(const StatePoller::AcquisitionFailure& failure,
                                    const SessionPopulationObservation::UIEffects& effects);
/// Stop retaining only when a producer is registered and the checkpoint fails.
bool inspectionRetentionStopCheck(const Services& services);
ToolResult lookupInspection(const std::string& snapshotID, const Services& services);
ToolResult inspectSession(const SessionPopulationObservation::Request& request, const Services& services);
/// The report of a capture with the given retention, written compactly.
std::expected<std::string, std::string> encodeInspectionReport(const SessionPopulationObservation::Request& request,
                                                               const SessionPopulationObservation::Capture& capture,
                                                               const SnapshotRetention& retention);

// ---- Session repair planning ----

/// The retained plan's text under its id (and digest, when given), byte for byte.
ToolResult lookupRepairPlan(const std::string& planID, const std::optional<std::string>& digest,
                            const Services& services);
/// Plans against the retained inspection of "snapshot_id" and retains the plan; the front door has
/// checked that "snapshot_id" is a non-empty string and "policy" an object.
ToolResult planSessionRepair(const nlohmann::json& params, const Services& services);

// ---- The audit commands, bounce and cleanup apply ----

ToolResult audit(const Services& services);
ToolResult cleanupPlan(const Services& services);
ToolResult bounce(const nlohmann::json& params, const Services& services, const std::optional<TraceID>& trace);
/// The gate: the refusal when the report's export readiness names blockers, else nothing.
std::optional<ToolResult> preBounceAuditRefusal(const ProjectSessionAudit::AuditReport& report);
ToolResult cleanupApply(const nlohmann::json& params, const Services& services, const std::optional<TraceID>& trace);

/// "tracks:<index>,<index>..." as distinct ascending indices; empty when any piece is not one.
std::vector<std::int64_t> parseTargetTrackIndices(const std::string& targetIdentifier);
/// The names of a cleanup rename: "names" as a string array or CSV text, else "new_name"/"name";
/// nothing when "names" has another form.
std::optional<std::vector<std::string>> parseRenameNames(const nlohmann::json& params);
bool isDeletionStep(const ProjectSessionAudit::CleanupPlanStep& step);
/// Why the report's inventory cannot be trusted for a cleanup step, or nothing.
std::optional<std::string> cleanupInventoryRefusalReason(const ProjectSessionAudit::AuditReport& report);

/// The effects record an acquisition starts from: nothing navigated, nothing to restore.
SessionPopulationObservation::UIEffects neutralUIEffects();

} // namespace corvane::ProjectDispatcher
