// The lifecycle commands of the project tool and the guard every mutating project command passes:
// the literal confirmation, the confirmation-required answer, the blocking-dialog refusal and the
// "[AUDIT]" line of each decision. Also the region listing, which refreshes the cache on the way.

#include "Corvane/Tools/Project/ProjectDispatcher.hpp"

#include <nlohmann/json.hpp>

#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Core/Host/LogicProLifecycleLock.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/Core/ParamValues.hpp"
#include "Corvane/Core/Tracing/OperationTraceWriteBoundaryArm.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "Corvane/Tools/Project/ProjectRegionDecoders.hpp"
#include "Corvane/Tools/Registry/DispatcherHelpers.hpp"

namespace corvane::ProjectDispatcher {

using nlohmann::json;

namespace {

// The watch after a script makes up to 50 reads with 100 ms of sleep after each miss, so 50 ×
// 100,000,000 ns = 5 s of sleep in all; the time the probe itself takes comes on top. Raising
// either value also lengthens the time the lifecycle mutex is held.
constexpr std::uint64_t lifecyclePollIntervalNanos = 100'000'000;
constexpr int lifecyclePollReads = 50;
// The texts name five seconds whatever the executor's deadline is.
const std::string lifecycleTimedOutSuffix = "timed out after 5s";

} // namespace

// ---- The guard and the audit log ----

std::string_view auditOutcomeText(AuditOutcome outcome) {
    switch (outcome) {
    case AuditOutcome::rejected: return "rejected";
    case AuditOutcome::confirmationRequired: return "confirmation_required";
    case AuditOutcome::executed: return "executed";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can point out an enumerator added later.
    return "rejected";
}

// Gives a line only for commands whose registry spec asks for confirmation. An unknown command, or
// one with the policy none, gives nothing, so callers may log each decision without looking at the
// policy themselves. For such a command "quit", the outcome rejected with the reason "not running"
// gives "[AUDIT] project.quit rejected", a dash, then "not running".
std::optional<std::string> auditLine(const std::string& command, AuditOutcome outcome,
                                     const std::optional<std::string>& reason) {
    const auto* spec = OperationRegistry::findSpec("logic_project", command);
    if (spec == nullptr || spec->confirmation == ConfirmationPolicy::none) return std::nullopt;
    std::string message = "[AUDIT] project." + command + " " + std::string(auditOutcomeText(outcome));
    if (reason) message += " \u2014 " + *reason;
    return message;
}

void auditLog(const std::string& command, AuditOutcome outcome, const std::optional<std::string>& reason) {
    // The logger applies the level and the rate limit; a dropped line never fails the command.
    if (auto line = auditLine(command, outcome, reason)) Log::info(*line, Log::Subsystem::project);
}

// An absent parameter and a literal boolean both come back without a refusal, and confirmationStep
// decides what follows. Any other form sets the refusal, which the caller has to return before it
// looks at the confirmed flag.
ConfirmedRead readConfirmed(const std::string& command, const json& params) {
    auto read = readLiteralBoolParam(params, "confirmed");
    switch (read.kind) {
    case LiteralBoolRead::Kind::absent: return {};
    case LiteralBoolRead::Kind::value: return {read.value, std::nullopt};
    case LiteralBoolRead::Kind::invalid: break;
    }
    // The rejection is logged here, so callers return the refusal as it is and add no audit line
    // of their own.
    auditLog(command, AuditOutcome::rejected, "invalid confirmed");
    return {false, makeToolResult(HonestContract::encodeFailure(HonestContract::FailureError::invalidParams,
                                                                command + " " + read.message),
                                  true)};
}

// Nothing means the command may go on. Call it only after the refusal of readConfirmed has been
// handled: a refused read also carries false, and would be answered with the confirmation question
// instead of its parameter error. The question is not flagged as an error.
std::optional<ToolResult> confirmationStep(const std::string& command, const ConfirmedRead& read) {
    if (read.confirmed) return std::nullopt;
    auto text = confirmationRequiredResult(command);
    if (!text) return std::nullopt;
    auditLog(command, AuditOutcome::confirmationRequired, std::nullopt);
    return makeToolResult(std::move(*text), false);
}

// Nothing means no dialog was reported. Both callers run this after the confirmation step, so an
// unconfirmed call gets the confirmation question even while a dialog is up.
std::optional<ToolResult> blockingDialogStep(const std::string& command, const Services& services) {
    if (!services.dialogPresent || !services.dialogPresent()) return std::nullopt;
    auditLog(command, AuditOutcome::rejected, "blocking dialog");
    std::optional<AXLogicProElements::BlockingDialogInfo> dialog;
    // The details are optional. The refusal builder is called with an empty value when no reader
    // is set or the reader finds none.
    if (services.blockingDialog) dialog = services.blockingDialog();
    const std::string operation = "project." + command;
    if (services.blockingDialogRefusal) return services.blockingDialogRefusal(operation, dialog);
    // Without a refusal builder nothing is known about the dialog but that one is there.
    return makeToolResult(HonestContract::encodeFailure(HonestContract::FailureError::unsupportedState,
                                                        "Refusing " + operation +
                                                            " while a blocking Logic dialog/sheet is present.",
                                                        json{{"operation", operation},
                                                             {"failure_stage", "preflight_blocking_dialog"},
                                                             {"blocking_dialog_present", true},
                                                             {"write_attempted", false},
                                                             {"safe_to_retry", true}}),
                          true);
}

// ---- Lifecycle ----

bool defaultLogicRunningProbe(const ProcessUtils::Runtime& runtime) {
    // The running-application lookup, an on-screen window and the process list, twice, then System Events.
    for (int pass = 0; pass < 2; ++pass)
        if (ProcessUtils::isLogicProRunning(runtime)) return true;
    return ProcessUtils::logicProPIDViaSystemEvents(runtime).has_value();
}

// Folds the runner's result into one record with three exclusive forms: an exit status with
// stderr, a spawn error, or a timeout. Whatever is neither Output nor SpawnFailed is recorded as a
// timeout, so a further alternative in the runner's result would be reported as one too.
LifecycleExecution runLifecycleScript(const std::string& script, const HostProcessRunner::Runner& runner) {
    LifecycleExecution execution;
    auto result = runner("/usr/bin/osascript", {"-e", script}, 32768, 5.0);
    if (const auto* output = std::get_if<BoundedProcessRunner::Output>(&result)) {
        execution.terminationStatus = output->exitCode;
        // Trimming matters to runLifecycleCommand: stderr that holds only whitespace becomes empty
        // there, and the message falls back to the exit status.
        execution.stderrOutput = trimWhitespaceAndNewlines(output->stderr);
    } else if (const auto* failed = std::get_if<BoundedProcessRunner::SpawnFailed>(&result)) {
        execution.executionError = failed->description;
        // Stands for "no exit status". The caller tests executionError and timedOut before the
        // status, so -1 from here does not reach a message as an osascript status.
        execution.terminationStatus = -1;
    } else {
        execution.timedOut = true;
        execution.terminationStatus = -1;
    }
    return execution;
}

// Runs the script, then watches the running probe until it agrees with expectRunning. Success
// rests on that probe and not on the script: a script that exits with 0 still ends in an error
// when Logic Pro never reaches the expected state.
ToolResult runLifecycleCommand(const std::string& script, const std::string& successText, const std::string& verb,
                               bool expectRunning, const Services& services, const std::optional<TraceID>& trace) {
    // Marked before the script starts, so a spawn error, a timeout or a failed watch later on
    // still leaves the trace marked as crossed.
    OperationTraceWriteBoundaryArm::markCrossed(trace);
    const std::string failed = "Failed to " + verb + " Logic Pro: ";
    // No read that tells Logic Pro a script runs between the statement and the end of the watch.
    std::lock_guard lifecycle(ProcessUtils::logicProLifecycleMutex());
    LifecycleExecution execution;
    if (services.lifecycleExecute) execution = services.lifecycleExecute(script);
    else execution.executionError = "no lifecycle executor";
    // Returns without a watch, since no script ran that could have changed the running state.
    if (execution.executionError) return makeToolResult(failed + *execution.executionError, true);
    bool activationTimedOut = false;
    // A launch script that timed out may still have started Logic Pro, so the watch goes on and
    // settles it. A quit script that timed out is reported as failed at once, without a watch.
    if (execution.timedOut) {
        if (!expectRunning) return makeToolResult(failed + lifecycleTimedOutSuffix, true);
        activationTimedOut = true;
    } else if (execution.terminationStatus != 0) {
        const std::string detail = !execution.stderrOutput.empty()
                                       ? execution.stderrOutput
                                       : "osascript exited with status " + std::to_string(execution.terminationStatus);
        return makeToolResult(failed + detail, true);
    }
    bool reached = false;
    // The read comes before the sleep, so a state already reached costs no wait. If the third read
    // is the first to match, the loop has slept twice, about 200 ms.
    for (int read = 0; read < lifecyclePollReads && !reached; ++read) {
        reached = services.logicRunning && services.logicRunning() == expectRunning;
        if (!reached && services.sleep) services.sleep(lifecyclePollIntervalNanos);
    }
    if (reached)
        return makeToolResult(activationTimedOut
                                  ? "Logic Pro is running after launch; AppleScript activation " + lifecycleTimedOutSuffix
                                  : successText,
                              false);
    // The watch ran out. A launch whose script timed out gets the timeout text; a script that
    // exited with 0 gets the text about the running state.
    return makeToolResult(activationTimedOut ? failed + lifecycleTimedOutSuffix
                                             : "Lifecycle command completed but Logic Pro did not reach expected "
                                               "running state",
                          true);
}

// The steps are ordered: confirmation for the three commands named below, the dialog check, the
// router check, the audit line, then the route. Each step may end the call, and nothing is sent
// before the last one. Other commands start at the dialog check and are routed without parameters.
ToolResult documentCommand(const std::string& command, const json& params, const Services& services,
                           const std::optional<TraceID>& trace) {
    ChannelParams routed;
    if (command == "open" || command == "save_as" || command == "close") {
        auto read = readConfirmed(command, params);
        if (read.refusal) return *read.refusal;
        if (auto ask = confirmationStep(command, read)) return *ask;
        if (command == "close") routed["saving"] = readAliasedStringParam(params, {"saving"}, "yes");
        else routed["path"] = readAliasedStringParam(params, {"path"}, "");
    }
    if (auto refusal = blockingDialogStep(command, services)) return *refusal;
    // Checked before the audit line, so "executed" is logged only when the command is really
    // handed to the router.
    if (!services.router)
        return makeToolResult(HonestContract::encodeFailure(HonestContract::FailureError::notImplemented,
                                                            "No channel router in this build; nothing was sent to "
                                                            "Logic Pro.",
                                                            json{{"operation", "project." + command},
                                                                 {"write_attempted", false}}),
                              true);
    auditLog(command, AuditOutcome::executed, std::nullopt);
    auto answer = OperationTraceWriteBoundaryArm::withArmed(
        trace, [&] { return services.router->route("project." + command, routed); });
    const auto* spec = OperationRegistry::findSpec("logic_project", command);
    // The spec's dirtySections serve only as a switch: whichever sections they list, the whole
    // project state is reset. A failed answer leaves the cache and the epoch as they are.
    if (answer.isSuccess() && spec != nullptr && !spec->dirtySections.empty()) {
        // Every cached value and reference of the earlier document is void now; the cache first.
        if (services.cache) services.cache->isolated([](StateCache::Isolated& state) { state.resetProject(); });
        if (services.targetRegistry) services.targetRegistry->advanceProjectEpoch();
    }
    return makeToolResult(std::move(answer.text), !answer.isSuccess());
}

// An application that already runs is no error, because the wanted state holds; it is still logged
// as rejected, since no script was sent. Without a running probe the launch goes ahead, whereas
// quit then answers that Logic Pro is not running.
ToolResult launch(const Services& services, const std::optional<TraceID>& trace) {
    if (services.logicRunning && services.logicRunning()) {
        auditLog("launch", AuditOutcome::rejected, "already running");
        return makeToolResult("Logic Pro is already running", false);
    }
    auditLog("launch", AuditOutcome::executed, std::nullopt);
    // The appleScriptTarget service has to be set before launch or quit is used; unlike the
    // probes, it is called without a test.
    const auto target = services.appleScriptTarget();
    return runLifecycleCommand(target.activateByBundleID, "Logic Pro launched", "launch", true, services, trace);
}

// Confirmation comes first, so an unconfirmed call gets the question whether or not Logic Pro
// runs. The running check precedes the dialog check, because an application that is not running
// has no dialog to refuse for.
ToolResult quit(const json& params, const Services& services, const std::optional<TraceID>& trace) {
    auto read = readConfirmed("quit", params);
    if (read.refusal) return *read.refusal;
    if (auto ask = confirmationStep("quit", read)) return *ask;
    if (!services.logicRunning || !services.logicRunning()) {
        auditLog("quit", AuditOutcome::rejected, "not running");
        return makeToolResult("Logic Pro is not running", false);
    }
    if (auto refusal = blockingDialogStep("quit", services)) return *refusal;
    auditLog("quit", AuditOutcome::executed, std::nullopt);
    const auto target = services.appleScriptTarget();
    return runLifecycleCommand(target.quitByBundleID, "Logic Pro quit", "quit", false, services, trace);
}

// ---- Regions ----

ToolResult getRegions(const Services& services) {
    if (!services.router || !services.cache)
        return makeToolResult(HonestContract::encodeFailure(HonestContract::FailureError::notImplemented,
                                                            "No channel router or state cache in this build; nothing "
                                                            "was read.",
                                                            json{{"operation", "project.get_regions"}}),
                              true);
    // Taken before the route, because Logic Pro is read outside the cache's turn and the project
    // may change meanwhile. An identity taken afterwards could file the earlier project's regions
    // under the new one.
    auto identity = services.cache->isolated([](StateCache::Isolated& state) { return state.currentProjectIdentity(); });
    auto answer = services.router->route("region.get_regions", {});
    // Has to come before the text is moved into the result. What the cache does with the listing
    // does not alter the answer: a listing that cannot be stored is still returned to the caller.
    cacheRegionInventory(answer.text, !answer.isSuccess(), *services.cache, identity);
    return makeToolResult(std::move(answer.text), !answer.isSuccess());
}

} // namespace corvane::ProjectDispatcher
