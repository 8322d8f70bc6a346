/*
 * Turns a named project command and its JSON parameters into a tool result, and builds the
 * services those commands run on. A call enters through handle, which turns away a cancelled
 * inspection and a refused project reference, then goes to dispatchCommand. That function checks
 * parameters where a command needs it and calls the command's implementation, inside an operation
 * trace for the document, launch, quit, bounce, cleanup-apply and export-run commands.
 * Services::live fills the callbacks from the shared handler dependencies, and its repair callback
 * leads through applyRetainedRepair back into the system tool's saga run. Its order of assignment
 * matters, because the repair planners copy the rename check at the moment they are bound.
 */
#include "Corvane/Tools/Project/ProjectDispatcher.hpp"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Channels/AppleScriptChannel.hpp"
#include "Corvane/Channels/AppleScriptSafety.hpp"
#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/Export/ProjectExportBounceHelper.hpp"
#include "Corvane/Export/ProjectStemExportAXSurface.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/Sagas/Engine/SagaRequestDecoding.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameRecords.hpp"
#include "Corvane/Session/ApprovedRepairPlanners.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/State/TargetRefResolver.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "Corvane/Tools/Project/ProjectExportCommands.hpp"
#include "Corvane/Tools/Registry/BlockingDialogPreflight.hpp"
#include "Corvane/Tools/Registry/CommandTraces.hpp"
#include "Corvane/Tools/Registry/DispatcherHelpers.hpp"
#include "Corvane/Tools/Registry/ToolHandlerAdapters.hpp"
#include "Corvane/Tools/Setup/SystemSetupCommands.hpp"
#include "Corvane/Tools/System/SystemDispatcher.hpp"
#include "Corvane/Tools/Tracks/TrackDispatcher.hpp"

namespace corvane::ProjectDispatcher {

using nlohmann::json;

namespace {

// Encodes the failure with its hint and extra fields, then marks the result as an error through
// the second argument. Refusals made directly through here leave no audit entry;
// projectFrontInvalid is the variant that logs first.
ToolResult projectFrontRefusal(HonestContract::FailureError error, const std::string& hint, const json& extra) {
    return makeToolResult(HonestContract::encodeFailure(error, hint, extra), true);
}

// Writes a rejected audit entry before building the refusal, so a turned-away open, save_as or
// close still leaves a record although no trace was started for it. The short audit reason goes to
// the log, while the longer hint goes to the caller.
ToolResult projectFrontInvalid(const std::string& command, const std::string& auditReason, const std::string& hint) {
    auditLog(command, AuditOutcome::rejected, auditReason);
    return projectFrontRefusal(HonestContract::FailureError::invalidParams, hint,
                               json{{"operation", "project." + command}});
}

// A command that runs under its own operation trace; the trace never stamps the result, so the
// channel's text reaches the caller unchanged.
template <class Body> ToolResult projectTraced(const std::string& command, Body&& body) {
    // The trace starts before the body runs and is handed to it, so the body can record into the
    // same trace that finish closes. The body's result is computed first and then passed to
    // finish.
    auto trace = CommandTraces::start(ToolID::logicProject, command);
    return CommandTraces::finish(body(trace), trace, false);
}

// Tests presence, not usefulness: a key whose value is null still counts as present. With
// {"snapshot_id": null} an inspection therefore takes the lookup path and is refused there,
// instead of quietly starting a fresh capture.
bool projectFrontHas(const json& params, const char* key) { return params.is_object() && params.contains(key); }

// Chooses between two modes by the presence of snapshot_id: looking up a retained report, or
// parsing a request for a new inspection. The modes never mix, because a lookup returns what was
// captured earlier and could not honour a different scope or navigation setting.
ToolResult inspectSessionFront(const json& params, const Services& services) {
    if (projectFrontHas(params, "snapshot_id")) {
        const auto& id = params["snapshot_id"];
        bool combined = false;
        // Each of these keys would shape a new capture, so its mere presence spoils a lookup, even
        // with a null or false value. For example, {"snapshot_id": "s1", "allow_ui_navigation":
        // false} is refused.
        for (const char* key : {"scope", "domains", "allow_ui_navigation", "project_ref"})
            combined = combined || params.contains(key);
        // The type test has to come first: get_ref on a JSON value that is not a string throws,
        // and the short circuit keeps it from being reached.
        if (!id.is_string() || id.get_ref<const std::string&>().empty() || combined)
            return projectFrontRefusal(HonestContract::FailureError::invalidParams,
                                       "snapshot_id must be a nonempty string and cannot be combined with scope, "
                                       "domains, project_ref or allow_ui_navigation; lookup returns the original report",
                                       json{{"write_attempted", false}});
        return lookupInspection(id.get<std::string>(), services);
    }
    // A parse failure already carries a complete tool result, which is returned as it stands; only
    // a parsed request reaches the inspection.
    auto request = parseInspectionRequest(params);
    if (!request) return request.error();
    return inspectSession(*request, services);
}

// Serves two requests under one command: plan_id fetches a retained draft, and its absence means a
// new plan from a snapshot and a policy. Key names and total size are checked before the mode is
// chosen, so both modes share those limits. Each refusal made here reports write_attempted as
// false.
ToolResult planSessionRepairFront(const json& params, const Services& services) {
    // The complete set of accepted keys. Any other key refuses the whole request, so a misspelled
    // option cannot be silently ignored while a plan is made without it.
    static const std::vector<std::string> allowed = {"snapshot_id", "policy", "names", "plan_id", "digest",
                                                     "on_ambiguity", "allow_create_aux",
                                                     "allow_stack_membership_change", "allow_replace_send"};
    // The subset of allowed keys that change how a plan is made. A new planning option belongs in
    // both lists: left out of allowed it is refused as unknown, and left out of this one it would
    // be accepted beside plan_id without having any effect on the lookup.
    static const std::vector<std::string> options = {"on_ambiguity", "allow_create_aux",
                                                     "allow_stack_membership_change", "allow_replace_send"};
    auto refuse = [](const std::string& hint) {
        return projectFrontRefusal(HonestContract::FailureError::invalidParams, hint, json{{"write_attempted", false}});
    };
    // Parameters that are not an object become an empty one, so the code below needs no further
    // type tests. Such a request passes the key and size checks, has no plan_id, and ends at the
    // refusal that asks for snapshot_id and policy.
    const json object = params.is_object() ? params : json::object();
    bool keysKnown = true;
    for (const auto& [key, value] : object.items())
        keysKnown = keysKnown && std::find(allowed.begin(), allowed.end(), key) != allowed.end();
    // The bound is measured on the encoded text before any planning work.
    auto encoded = writeJSON(object, true);
    // An unknown key, a failed encoding and an oversized input share one refusal. Text exactly at
    // the limit is accepted. The hint spells out 2 MiB by hand, so it has to be changed together
    // with the StateCache constant.
    if (!keysKnown || !encoded || encoded->size() > StateCache::retainedJSONLimit)
        return refuse("unknown parameter or input exceeds the 2 MiB draft limit");
    if (object.contains("plan_id")) {
        const auto& plan = object["plan_id"];
        // A retained plan was built from its own snapshot, policy and names, so giving any of them
        // again with plan_id is refused rather than ignored. The loop below extends the same rule
        // to the planning options; digest is the one other key a lookup may carry.
        bool reinterprets = object.contains("snapshot_id") || object.contains("policy") || object.contains("names");
        for (const auto& option : options) reinterprets = reinterprets || object.contains(option);
        if (!plan.is_string() || plan.get_ref<const std::string&>().empty() || reinterprets)
            return refuse("plan_id lookup cannot reinterpret snapshot, policy, names or planning options");
        // Checked on presence, so a null digest is refused instead of being treated as absent.
        // That way a caller who meant to pin a digest never gets a lookup without one.
        if (object.contains("digest") && !object["digest"].is_string()) return refuse("digest must be a string");
        // Stays empty when the caller sent no digest, which lets lookupRepairPlan tell "no digest
        // given" from an empty string.
        std::optional<std::string> digest;
        if (object.contains("digest")) digest = object["digest"].get<std::string>();
        return lookupRepairPlan(plan.get<std::string>(), digest, services);
    }
    // The order of the tests matters: contains guards the constant operator[], which requires the
    // key to exist, and is_string guards get_ref, which throws on other types. A digest without
    // plan_id also fails here, since a digest belongs to a plan that already exists. Names and
    // options are not inspected at this point; they travel on inside object.
    const bool planning = !object.contains("digest") && object.contains("snapshot_id") &&
                          object["snapshot_id"].is_string() && !object["snapshot_id"].get_ref<const std::string&>().empty() &&
                          object.contains("policy") && object["policy"].is_object();
    if (!planning) return refuse("planning requires snapshot_id and an approved policy object");
    return planSessionRepair(object, services);
}

// Decodes the approval before looking for a provider, so a malformed request gets the parameter
// refusal even where repairs cannot run at all. The key rule is passed in from the services, which
// keeps it the same as the one the saga applies.
ToolResult applySessionRepairFront(const json& params, const Services& services) {
    auto request = readApprovedRepairRequest(params, services.idempotencyKeyAccepted);
    if (!request) return approvedRepairRequestRefusal();
    // The provider is optional. Without one the request is well formed but cannot be carried out,
    // hence unsupportedState instead of invalidParams, with the explicit statement that nothing
    // was written.
    if (!services.repairExecution)
        return projectFrontRefusal(HonestContract::FailureError::unsupportedState,
                                   "The retained repair execution provider is unavailable.",
                                   json{{"write_attempted", false}});
    // The provider receives the decoded request, not the raw parameters, so nothing beyond what
    // the decoder kept can reach the repair.
    return (*services.repairExecution)(*request);
}

// Maps the command name to its implementation by plain comparison, ending in the unknown-command
// result. Parameter checks made here run before projectTraced, so a request refused by them starts
// no trace. A command added here also has to be described in toolDefinition, because nothing links
// the two.
ToolResult dispatchCommand(const std::string& command, const json& params, const Services& services) {
    if (command == "new" || command == "save")
        return projectTraced(command, [&](const auto& trace) { return documentCommand(command, params, services, trace); });
    if (command == "open" || command == "save_as") {
        // The fallback is an empty string, so an omitted path and an empty one take the same
        // branch and give the same "requires 'path'" refusal.
        const std::string path = readAliasedStringParam(params, {"path"}, "");
        if (path.empty()) return projectFrontInvalid(command, "missing path", command + " requires 'path' param");
        // Only open needs the project to be there already; save_as names a destination that may
        // not exist yet. The flag drives both the validation and the choice of hint, so the two
        // stay in step.
        const bool mustExist = command == "open";
        if (!AppleScriptSafety::validatedProjectURL(path, mustExist))
            return projectFrontInvalid(command, "invalid path",
                                       mustExist ? "open requires an existing absolute .logicx project path"
                                                 : "save_as requires an absolute .logicx project path");
        return projectTraced(command, [&](const auto& trace) { return documentCommand(command, params, services, trace); });
    }
    if (command == "close") {
        // Omitting the parameter counts as "yes" and passes the check below. The value read here
        // serves only the check and its message: documentCommand gets the original params and
        // reads the setting for itself, so both places need the same idea of the default.
        const std::string saving = readAliasedStringParam(params, {"saving"}, "yes");
        if (saving != "yes" && saving != "no" && saving != "ask")
            return projectFrontInvalid(command, "invalid saving value",
                                       "close 'saving' must be one of: yes, no, ask (got: " + saving + ")");
        return projectTraced(command, [&](const auto& trace) { return documentCommand(command, params, services, trace); });
    }
    // An unset probe is reported as "false", the same as Logic not running. Either answer is a
    // successful result, so callers must read the text and not the error flag.
    if (command == "is_running")
        return makeToolResult(services.logicRunning && services.logicRunning() ? "true" : "false", false);
    if (command == "get_regions") return getRegions(services);
    if (command == "launch") return projectTraced(command, [&](const auto& trace) { return launch(services, trace); });
    if (command == "quit") return projectTraced(command, [&](const auto& trace) { return quit(params, services, trace); });
    if (command == "inspect_session") return inspectSessionFront(params, services);
    if (command == "plan_session_repair") return planSessionRepairFront(params, services);
    if (command == "apply_session_repair") return applySessionRepairFront(params, services);
    if (command == "audit") return audit(services);
    if (command == "cleanup_plan") return cleanupPlan(services);
    if (command == "bounce") return projectTraced(command, [&](const auto& trace) { return bounce(params, services, trace); });
    if (command == "cleanup_apply")
        return projectTraced(command, [&](const auto& trace) { return cleanupApply(params, services, trace); });
    if (command == "export_plan") return exportPlan(params, services);
    // Both names share one implementation, and the command string is passed along so that it can
    // tell a resume from a first run.
    if (command == "export_run" || command == "export_resume")
        return projectTraced(command, [&](const auto& trace) { return exportRun(command, params, services, trace); });
    return CommandTraces::unknownCommand(ToolID::logicProject, "project", command);
}

} // namespace

// Builds the tool's description once, on the first call, and hands out a reference to a
// function-local static. The language makes that initialization safe across threads, and the
// reference stays valid after the call returns.
const ToolDefinition& toolDefinition() {
    static const std::string opening =
        R"txt(Project lifecycle + read-only project state in Logic Pro. Commands: new, open, save, save_as, close, bounce, is_running, launch, quit, get_regions, export_plan, export_run, export_resume, audit, cleanup_plan, inspect_session, plan_session_repair, apply_session_repair, cleanup_apply.)txt";
    // Order is part of the content here: the join below singles out one entry by its index.
    static const std::vector<std::string> segments = {
        R"txt(open -> { path: String })txt",
        R"txt(save_as -> { path: String })txt",
        R"txt(close -> { saving?: "yes"|"no"|"ask" })txt",
        R"txt(bounce/launch/quit -> {})txt",
        R"txt(bounce requires confirmation and runs a pre-bounce project audit, returning `export_readiness_blocked` before opening the Bounce dialog if blockers such as `external_midi_regions_bounce_risk` are present)txt",
        R"txt(get_regions -> {} (returns { regions: [{ name, trackIndex, startBar, endBar, kind, rawHelp }], complete, scope, reason, returned_count }; Logic AX currently reports scope=visible_arrange_area and complete=false))txt",
        R"txt(export_plan -> { projects: [absolute .logicx], output_root: String, artifacts?: [bounce|stem|preview|variant], collision_policy?: fail_if_exists|skip_existing } dry-run only. Stem is narrower than the generic projects shape: it refuses unless exactly one currently scanned project has a fresh complete region inventory proving its populated tracks, and output_root is an existing directory; the Export panel must also expose that folder in its browser at execution. Stem filenames and output format are late-bound and unpromised. fail_if_exists examines only top-level non-directory entries with suffix wav|wave|aif|aiff|aifc|m4a|mp3, and it refuses if enumeration fails; skip_existing is refused for stem.)txt",
        R"txt(export_run -> { ...same as export_plan, confirmed: Bool } GUARDED execution (re-plans, opens, verifies project identity by readback, drives the stem Export panel or bounces as appropriate, analyzes before/after-observed eligible stem outputs without guessing filename-to-track associations, records corvane_export_run.v1 with HC State A/B/C; never overwrites under fail_if_exists))txt",
        R"txt(export_resume -> { ...same as export_run } idempotent resume for known-path artifacts; it refuses stem runs because Logic assigns filenames only after export)txt",
        R"txt(audit -> read-only project/session audit JSON)txt",
        R"txt(cleanup_plan -> read-only serializable cleanup plan JSON)txt",
        R"txt(inspect_session -> { scope?: "whole_project"|"selection", domains?: [tracks|strips|associations|hierarchy|routing|color], allow_ui_navigation?: Bool, project_ref?: String, snapshot_id?: String } read-only corvane_session_population.v1 JSON from a request-owned fresh read of the currently exposed Arrange rail and Mixer, with optional owned Mixer reveal and nested stack exposure/restoration: every requested domain carries coverage complete|partial|unavailable|unstable plus reasons, tracks/strips rows come with witnesses, and unread data is reported as unread rather than absent. A fresh report has an opaque snapshot_id. snapshot_retention reports whether its observed project bundle path permits retention; an unbound project remains readable but retained=false (project_identity_unobserved) and its ID cannot be looked up. Bound reports are retained for 60 seconds, with at most 8 reports of at most 2 MiB each in this process-local cache. snapshot_id alone returns the original report bytes and original capture interval, not a fresh observation; expired, evicted, cross-session or changed-project handles fail stale_snapshot without regenerating. Lookup cannot combine project_ref or override scope/domains/navigation. Failed requested reads never borrow older cached rows. Missing windows yield unavailable without AX acquisition, text editing prevents unsafe AXHelp reads, and unstable live observations cannot serve as current repair baselines. Global hidden/stacked/virtualized population remains incomplete. allow_ui_navigation=true permits project/window-bound Mixer reveal through the existing View menu and temporary exposure through held stack disclosures. When associations are requested and no presentation exposure was needed, held exclusive selection and verified restoration of the original selection/focus can produce partial association pairs with current issued track and Mixer references; names and ordinals never establish a pair. These actions require retained physical-target, project/window, focus and operation ownership, with conditional reverse restoration and no global keys or activation. Acquired membership does not infer parent/depth; native restoration and complete population remain unqualified. UI effects and restoration/conflicts are reported separately; cache-only callers cannot navigate. Hidden/stacked/virtualized traversal remains incomplete)txt",
        R"txt(plan_session_repair -> { snapshot_id: String, policy: finite session intent object, names?: [{ target: declared handle, name: String }] } creates a read-only retained canonical draft; { plan_id: String, digest?: String } retrieves original bytes. Unknown intent is refused, unavailable exact-target and preservation adapters block tasks, and planning writes nothing. Plans expire with their baseline and are not write authority)txt",
        R"txt(apply_session_repair -> { plan_id: String, digest: String, confirmed: true, idempotency_key: String } with ADR-004 opt-in revalidates the exact retained canonical plan, digest, project and captured target/footprint authority before scheduling supported work through the existing Saga executor. The canonical preview describes executable tasks, unchanged goals and unsupported scope; it is not current write authority. Known-invalid complete plans refuse before writes; later lost custody or failed final verification stops dependent work and uses only actual owned inverses, reporting residuals. Already-satisfied goals require fresh independent observation and do not manufacture setter effects or inverse permission. saga_status and saga_cancel use the same idempotency key and session journal. Duplicate keys replay a retained historical outcome without a new read or write; detailed-outcome eviction does not permit reexecution, and restart does not recover old plans. Caller-supplied steps, serialized observations and approval claims never supply native authority. Native qualification and complete scenario coverage remain separately scoped)txt",
        R"txt(cleanup_apply -> { step_id: String, confirmed: Bool, names?: [String] (exact names aligned to the step's target track indices) | "newA,newB" (legacy CSV) | new_name?: String (single target) } executes ONE supported mutating cleanup-plan step (currently rename_* only) through the existing track.rename path so it inherits AX readback + Honest Contract State A/B/C. Fails closed (State C) when confirmed!=true, the step is unknown/unsupported/non-mutating, the audit shows stale/occluded inventory or a track readback gap, or rename names are missing/mismatched. Deletion steps are unsupported by construction and are always refused)txt",
        R"txt(others -> {}.)txt",
    };
    static const ToolDefinition definition = [] {
        std::string description = opening + " Params: ";
        // With zero-based counting, index 7 is the export_run entry; the others after the first
        // are joined with "; ". Inserting or removing an entry before it means adjusting that
        // number, or the single space lands in front of the wrong text.
        for (std::size_t i = 0; i < segments.size(); ++i) {
            // The export_run segment continues the export_plan one after a single space.
            if (i > 0) description += i == 7 ? " " : "; ";
            description += segments[i];
        }
        return makeCuratedToolDefinition("logic_project", description, "Project command to execute");
    }();
    return definition;
}

// The entry point, which applies its gates in a fixed order: cancellation, project reference, then
// dispatch. Cancellation is tested only for a fresh inspection; one with snapshot_id goes on,
// since it reads a retained report and acquires nothing.
ToolResult handle(const std::string& command, const json& params, const Services& services) {
    // An inspection already cancelled generates nothing, before the project reference is looked at.
    if (command == "inspect_session" && !projectFrontHas(params, "snapshot_id") && services.cancelled &&
        services.cancelled())
        return projectFrontRefusal(HonestContract::FailureError::cancelled,
                                   "Session inspection was cancelled before acquisition; no report was generated.",
                                   json{{"write_attempted", false}, {"navigation_performed", false}});
    // Runs for every command that gets this far, including unknown names, and a returned refusal
    // ends the call. It also comes before the rule against combining snapshot_id with project_ref,
    // so a reference refused here is reported first.
    if (auto refusal = TargetRefResolver::checkProjectRef(params, services.targetRegistry.get(), "project." + command))
        return *refusal;
    return dispatchCommand(command, params, services);
}

namespace {

// The approved repair's planners and receiver reader, each asking the environment's rename check.
void bindRepairGoalPlanners(ProjectSessionAudit::RepairPlanningEnvironment& environment) {
    namespace ASR = ApprovedSessionRepair;
    using ProjectSessionAudit::ApprovedName;
    using ProjectSessionAudit::IntentPolicy;
    using SessionPopulationObservation::Capture;
    using SessionPopulationObservation::Request;
    // A copy, not a reference: the lambdas below outlive this call and must not point into the
    // environment they are stored in. It also means that the check has to be assigned before this
    // function runs, as a later assignment would not reach the planners.
    const auto rename = environment.uniqueCapturedTrackForName;
    auto& goals = environment.goals;
    // Bound directly, as planOutputStep takes no rename check; the same holds for the receiver
    // reader at the end. The lambdas between them exist to append that check as a last argument.
    goals.planOutputStep = ASR::planOutputStep;
    goals.planSendStep = [rename](const IntentPolicy& policy, const std::vector<ApprovedName>& names,
                                  const Capture& capture, const Request& request) {
        return ASR::planSendStep(policy, names, capture, request, rename);
    };
    goals.planInputAssignmentStep = [rename](const IntentPolicy& policy, const std::vector<ApprovedName>& names,
                                             const Capture& capture, const Request& request) {
        return ASR::planInputAssignmentStep(policy, names, capture, request, rename);
    };
    goals.captureInputTask = [rename](const IntentPolicy& policy, const std::vector<ApprovedName>& names,
                                      const Capture& capture,
                                      const Request& request) -> std::optional<ProjectSessionAudit::CapturedInputTask> {
        auto task = ASR::captureInputTask(policy, names, capture, request, rename);
        if (!task) return std::nullopt;
        // Copies the three fields into the audit module's own task type, so that the planning
        // environment does not depend on the repair's type. An empty capture has already been
        // passed on as nullopt.
        return ProjectSessionAudit::CapturedInputTask{task->before, task->desired, task->handle};
    };
    goals.unchangedSendGoalID = [rename](const IntentPolicy& policy, const std::vector<ApprovedName>& names,
                                         const Capture& capture, const Request& request) {
        return ASR::unchangedSendGoalID(policy, names, capture, request, rename);
    };
    goals.captureGoalsFromPopulation = [rename](const IntentPolicy& policy, const json& approvedPolicy,
                                                const std::vector<ApprovedName>& names, const Capture& capture,
                                                const Request& request) {
        // Reduces the capture to a yes or no: the caller learns whether the goals could be
        // captured from this population, and the captured goals themselves are dropped.
        return ASR::captureGoalsFromPopulation(policy, approvedPolicy, names, capture, request, rename).has_value();
    };
    goals.existingReceiverObservations = ASR::receiverKeepEvidence;
}

} // namespace

// Hands the approved plan to applyApprovedPlan together with a callback that runs it as a saga.
// That callback holds dependencies by reference, so it may be used only while this call is in
// progress and must not be stored.
ToolResult applyRetainedRepair(const ApprovedRepairRequest& request, const HandlerDependencies& dependencies) {
    using ApprovedSessionRepair::ApprovedRepair;
    const ApprovedRepair::ApplyRequest apply{request.planID, request.digest, request.idempotencyKey};
    // The system tool's saga run with the repair as its approved repair and only the services a
    // repair's run uses: no poller, exporter, live name readers or read-backs, no refresh of its own.
    const auto schedule = [&dependencies](const std::shared_ptr<ApprovedRepair>& repair) {
        SystemDispatcher::Dependencies d;
        d.command = "saga_execute";
        // An empty object, because the work to run is supplied through approvedSessionRepair below
        // and not through command parameters.
        d.params = json::object();
        d.router = dependencies.router;
        d.cache = dependencies.cache;
        d.targetRegistry = dependencies.targetRegistry;
        d.targetCache = dependencies.targetCache;
        d.dialogPresent = dependencies.dialogPresent;
        d.sagaJournal = dependencies.sagaJournal;
        d.mutationGate = dependencies.mutationGate;
        d.sagaLifecycleDeadline = dependencies.sagaLifecycleDeadline;
        d.sagaRuntime = dependencies.sagaRuntime;
        d.sagaRefreshAfterWrite = std::function<void()>([] {});
        d.projectChooserVisible = SystemDispatcher::defaultProjectChooserVisible;
        d.armKeySetup = SystemDispatcher::runArmKeySetup;
        d.controlSurfaceSetup = SystemDispatcher::runMCUSetup;
        // The ID and digest come from the repair's own plan, not from the request, so the approval
        // describes exactly the object it travels with. Copying the shared pointer keeps the
        // repair alive for as long as the approval exists.
        d.approvedSessionRepair = MutationSagaApproval{repair, repair->plan.canonicalPlanID, repair->plan.canonicalDigest};
        return SystemDispatcher::handle(d);
    };
    return ApprovedRepair::applyApprovedPlan(apply, dependencies.cache, dependencies.targetRegistry,
                                             dependencies.sagaJournal, schedule);
}

// Wires the callbacks to the real process, accessibility and AppleScript facilities. The lambdas
// capture what they need by value, because the returned Services may outlive the dependencies
// reference. Most live state is looked up inside the lambdas, so it is read at the time of each
// call and not when the services are built.
Services Services::live(const HandlerDependencies& dependencies) {
    Services services;
    services.router = dependencies.router;
    services.cache = dependencies.cache;
    services.targetRegistry = dependencies.targetRegistry;
    services.logicRunning = [] { return defaultLogicRunningProbe(ProcessUtils::Runtime::live()); };
    services.sleep = [](std::uint64_t nanoseconds) { std::this_thread::sleep_for(std::chrono::nanoseconds(nanoseconds)); };
    // An executor supplied by the dependencies replaces the default completely; otherwise each
    // script goes through the live host process runner.
    if (dependencies.projectLifecycleExecute)
        services.lifecycleExecute = *dependencies.projectLifecycleExecute;
    else
        services.lifecycleExecute = [](const std::string& script) {
            return runLifecycleScript(script, HostProcessRunner::live());
        };
    services.appleScriptTarget = [] { return LogicProAppleScriptTarget::make(LogicProTarget::resolveCurrent()); };
    services.dialogPresent = dependencies.dialogPresent;
    services.blockingDialog = []() -> std::optional<AXLogicProElements::BlockingDialogInfo> {
        auto target = AXLogicProElements::findBlockingDialogTarget(AXLogicProElements::Runtime::live());
        // No target means no blocking dialog, and that is passed on as an empty optional.
        // Otherwise only the descriptive info is kept, and the target found with it is dropped.
        if (!target) return std::nullopt;
        return target->info;
    };
    services.blockingDialogRefusal = [](const std::string& operation,
                                        const std::optional<AXLogicProElements::BlockingDialogInfo>& dialog) {
        return refuseWhileBlockingDialog(operation, dialog, AXLogicProElements::Runtime::live());
    };
    services.cancelled = [] { return SessionPopulationObservation::isCurrentTaskCancelled(); };
    services.acquisitionCheckpoint = [] { return SessionPopulationObservation::checkAcquisitionCheckpoint(); };
    // Without a poller the producer stays unset, so code that wants a fresh population has to test
    // for it before calling.
    if (auto poller = dependencies.poller) {
        StatePoller::PopulationTargets targets;
        targets.registry = dependencies.targetRegistry;
        services.populationProducer = [poller, targets](const SessionPopulationObservation::Request& request) {
            return poller->acquireFreshPopulation(request, targets);
        };
    }
    services.populationReport = encodeInspectionReport;
    // The saga's own key rule: not blank once trimmed, at most 256 UTF-8 bytes, kept untrimmed.
    services.idempotencyKeyAccepted = [](const std::string& key) {
        // The decoder expects a pointer to a JSON member, so the plain string is wrapped in one
        // first. Going through the saga's decoder, instead of repeating its rule here, keeps a key
        // from being accepted at this point and refused later on.
        const json member = key;
        return decodeRequiredKeyString(&member, "idempotency_key").has_value();
    };
    services.projectFileReader = dependencies.projectFileReader;
    services.liveTrackNames = ToolHandlerAdapters::trackNamesProvider(dependencies);
    // The internal form: the cleanup step has passed its own dialog gate.
    services.renameTrack = [tracks = TrackDispatcher::Dependencies::live(dependencies).internal()](const json& params) {
        return TrackDispatcher::handle("rename", params, tracks);
    };
    services.clock = [] { return std::chrono::system_clock::now(); };
    // The verified rename decides whether a rename could be carried out against a capture; the approved
    // repair's goal captures and step planners ask it too.
    services.repairPlanning.uniqueCapturedTrackForName = [](const ProjectSessionAudit::NamingRenameProbe& probe,
                                                            const SessionPopulationObservation::Capture& capture) {
        // The braces fill Action by position, so the order of project reference, track reference,
        // current name and approved name must match its declaration. Swapping the last two would
        // ask about the opposite rename.
        return ExactTrackNameAdapter::uniqueCapturedTrackForName(
            ExactTrackNameAdapter::Action{probe.projectRef, probe.trackRef, probe.currentName, probe.approvedName},
            capture);
    };
    // Must stay after the assignment of uniqueCapturedTrackForName, which it copies into the
    // planners. Moved above it, they would hold an empty function, and calling that throws.
    bindRepairGoalPlanners(services.repairPlanning);
    // Copies the dependencies into the callback, since a repair may be requested long after this
    // function has returned. applyRetainedRepair can then safely refer to that copy for the length
    // of its call.
    services.repairExecution = [dependencies](const ApprovedRepairRequest& request) {
        return applyRetainedRepair(request, dependencies);
    };
    // A factory: each call builds a new Options value, so changes one export makes to its options
    // do not carry over to the next.
    services.exportOptions = [router = dependencies.router] {
        ProjectExportExecutor::Options options;
        options.identityReadback = [] { return AppleScriptChannel::liveCurrentDocumentPath(); };
        options.route = [router](const std::string& operation, const ChannelParams& params) {
            // A null router becomes an ordinary error result that names the operation, so an
            // export sees a failed step instead of a null dereference.
            return router ? router->route(operation, params)
                          : ChannelResult::error("no channel router for " + operation);
        };
        options.sleep = [](std::uint64_t nanoseconds) {
            std::this_thread::sleep_for(std::chrono::nanoseconds(nanoseconds));
        };
        // Takes a new window census on each call. This is separate from services.dialogPresent,
        // which comes from the dependencies, so replacing that one does not change what an export
        // sees.
        options.dialogPresent = [] {
            return AXLogicProElements::censusReasonBlocks(
                AXLogicProElements::blockingWindowCensus(AXLogicProElements::Runtime::live()));
        };
        // The limit is in seconds, unlike the nanoseconds used by sleep above. Only the timeout is
        // set on a fresh RunSettings; its other fields keep their defaults.
        options.bounceToPath = [](const std::string& target, double timeLimitSeconds) {
            ProjectExportExecutor::RunSettings settings;
            settings.timeoutSeconds = timeLimitSeconds;
            return ProjectExportExecutor::liveBounceToPath(target, ProjectExportExecutor::processInputs(nullptr),
                                                           settings);
        };
        options.driveStemExport = ProjectExportExecutor::liveDriveStemExport;
        return options;
    };
    return services;
}

} // namespace corvane::ProjectDispatcher
