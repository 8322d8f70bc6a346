// The planning run: settle naming targets, assess the intent against the capture's graph, make the
// plan-level checks, plan receivers, then inputs, main outputs and sends goal family by goal family;
// names, track sort, Mixer visibility and the document follow in the run's closing half. Every step a
// goal planner of the approved repair contributes is appended once, at its first requirement, so
// step identifiers stay unique.

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Core/Registry/FeatureFlags.hpp"
#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/Session/RepairPlanRun.hpp"

namespace corvane::ProjectSessionAudit {

namespace SPO = SessionPopulationObservation;
using nlohmann::json;

namespace {

// An unbound planner leaves `out` as it was, so a family without a planner looks the same to later
// stages as one whose planner declined. A bound planner overwrites `out` even when it returns
// nothing.
void planStepIfBound(const RepairGoalPlanners::StepPlanner& planner, const IntentPolicy& policy,
                     const std::vector<ApprovedName>& names, const SPO::Capture& capture, const SPO::Request& request,
                     std::optional<json>& out) {
    if (planner) out = planner(policy, names, capture, request);
}

// Compares the whole JSON value, not just the id. Callers pass the same prepared step once per
// finding, so three findings covered by one output step yield a single entry, placed where the
// first was met.
void planAppendOnce(std::vector<json>& steps, const json& step) {
    if (std::find(steps.begin(), steps.end(), step) == steps.end()) steps.push_back(step);
}

} // namespace

// A hook bound in the environment decides alone; the feature flag is read only when no hook is
// set.
bool PlanRun::sagaEnabled() const {
    return environment.mutationSagaEnabled ? environment.mutationSagaEnabled() : isMutationSagaEnabled();
}

// Follows the same override rule as the saga check: the registry lookup, where a null spec means
// unregistered, runs only without a hook.
bool PlanRun::registered(std::string_view tool, std::string_view command) const {
    return environment.operationRegistered ? environment.operationRegistered(tool, command)
                                           : OperationRegistry::findSpec(tool, command) != nullptr;
}

// An unbound hook counts as not captured, so callers add their blocking reasons instead of
// assuming success. The hook gets `effective`, so prepare() must have run, and it is asked again
// on each call because no result is cached.
bool PlanRun::goalsCaptured() const {
    const auto& captureGoals = environment.goals.captureGoalsFromPopulation;
    return captureGoals && captureGoals(effective, approvedPolicy, names, capture, request);
}

bool PlanRun::routingRequested() const { return hasDomain(request.domains, SPO::Domain::routing); }

// Must run first, because every later stage reads the `effective` policy, the assessment or the
// prepared steps set here. The naming assessment leads, since it yields the policy that the intent
// assessment and all goal hooks are given.
void PlanRun::prepare() {
    auto naming = assessNamingTargets(policy, names, capture, request.domains, environment.uniqueCapturedTrackForName);
    effective = std::move(naming.policy);
    namingReasons = std::move(naming.reasons);
    assessment = assessIntent(effective, capture, graph);
    const auto& goals = environment.goals;
    planStepIfBound(goals.planOutputStep, effective, names, capture, request, outputStep);
    planStepIfBound(goals.planSendStep, effective, names, capture, request, sendStep);
    if (goals.unchangedSendGoalID) unchangedSendID = goals.unchangedSendGoalID(effective, names, capture, request);
    planStepIfBound(goals.planInputAssignmentStep, effective, names, capture, request, inputStep);
    // The input is treated as already right only when the task has a captured `before` equal to
    // `desired`. A missing `before` proves nothing, so the id stays unset and the input still
    // needs a step. The id has the same "input_" plus handle form as planInputs uses for its
    // steps.
    if (goals.captureInputTask)
        if (auto task = goals.captureInputTask(effective, names, capture, request);
            task && task->before && *task->before == task->desired)
            unchangedInputID = "input_" + task->handle;
    // Receiver observations are asked for only when no rename is approved. What counts afterwards
    // is whether a value came back at all: even an empty result sets `adapterHandled` below.
    if (names.empty() && goals.existingReceiverObservations)
        existing = goals.existingReceiverObservations(effective, capture, request.domains, request.allowUINavigation);
    // One claim by any family is enough. The flag lifts the scope, precondition and epoch reasons
    // in planLevelChecks, and it also makes seal() leave the main output findings out of the
    // document.
    adapterHandled = existing.has_value() || unchangedSendID || outputStep || sendStep || inputStep || unchangedInputID;
    // `mixerVisible` is tested for presence, not value, so a request to hide the Mixer qualifies
    // as well as one to show it. A single rename, sort, role or protected path ends the exemption.
    const bool visibilityOnly = effective.mixerVisible && !effective.trackSort && effective.targets.empty() &&
                                effective.roles.empty() && effective.outputs.empty() && effective.sends.empty() &&
                                effective.receivers.empty() && effective.protectedPaths.empty() && names.empty();
    exempt = adapterHandled || visibilityOnly;
}

// The order of the insertions matters. Reasons added before `routingReasons` is copied also reach
// the output and send planning, while those added after it only keep the plan from being
// executable.
void PlanRun::planLevelChecks() {
    auto& reasons = work.planReasons;
    if (!effective.inputs.empty() && !inputStep && !unchangedInputID) reasons.insert("input_goal_verification_unavailable");
    for (const auto& [handle, reason] : namingReasons) reasons.insert(reason);
    if (!snapshotCurrent) reasons.insert("snapshot_changed");
    const bool wholeProject = request.scope == SPO::Scope::wholeProject;
    if (!exempt && !wholeProject) reasons.insert("whole_project_scope_required");
    // Evaluated even for exempt plans, because `trusted` needs the answer. An exempt plan can
    // therefore carry no precondition reason and still have `trusted` false.
    const auto precondition = checkIntentPreconditions(effective, capture, graph);
    if (!exempt && precondition) reasons.insert(std::string(rawValue(precondition->second)));
    // A capture without a target snapshot never agrees, whatever epoch the graph carries.
    const bool epochAgrees = capture.targetSnapshot && graph.projectEpoch == capture.targetSnapshot->projectEpoch;
    if (!exempt && !epochAgrees) reasons.insert("graph_epoch_mismatch");
    trusted = !precondition && epochAgrees;
    // The copy decides whether a compliant output or send may be listed as unchanged. With only
    // "report_only_requested" added later, the copy stays empty and compliant findings remain
    // unchanged tasks; with "snapshot_changed" in it, they become blocked steps.
    routingReasons = reasons;
    // Goes into the copy alone, so a plan that asks only for names is not blocked merely because
    // routing was left out.
    if (!routingRequested()) routingReasons.insert("routing_not_requested");
    // Added for any protected path, whether or not it can be read below, so a policy with
    // protected paths never gives an executable plan.
    if (!effective.protectedPaths.empty()) reasons.insert("protected_path_execution_verifier_unavailable");
    if (!effective.sends.empty() && !unchangedSendID && !sendStep) reasons.insert("send_goal_verification_unavailable");
    if (options.onAmbiguity == PlanningOptions::OnAmbiguity::reportOnly) reasons.insert("report_only_requested");
    // Stricter than `trusted`: the snapshot must also be current, the scope the whole project,
    // routing requested and references enabled in the capture. It is handed to the protected path
    // reads and to every prefix check.
    referencesUsable = trusted && snapshotCurrent && wholeProject && routingRequested() && capture.referencesEnabled;
    // The replay starts from the captured graph. This has to be set before planReceivers runs,
    // because the prefix checks and the output and send proposals work from the replay.
    replay.running = graph;
    for (const auto& path : effective.protectedPaths)
        if (auto read = readProtectedPath(path, effective, referencesUsable, capture, graph, reasons))
            replay.reads.push_back(std::move(*read));
}

// Creation steps collect in `work.createSteps`, apart from `steps`, until planNames moves them to
// the front. Later bus dependencies look into `work`, so receivers must be planned before outputs
// and sends.
void PlanRun::planReceivers() {
    planPolicyReceivers(effective, existing, trusted, graph, options, work);
    // An observation on bus 3 adds the task "receiver_keep_bus_3". Entries that are not objects or
    // lack an integer bus are passed over without a reason.
    if (existing)
        for (const auto& observation : *existing)
            if (observation.is_object() && observation.contains("bus") && observation["bus"].is_number_integer())
                unchangedTasks.push_back("receiver_keep_bus_" + std::to_string(observation["bus"].get<std::int64_t>()));
    if (unchangedInputID) unchangedTasks.push_back(*unchangedInputID);
    // Creation steps go through the prefix check with no proposed graph, and the reasons it
    // returns are not merged into the step, unlike for outputs and sends.
    for (const auto& step : work.createSteps)
        checkRoutingPrefix(step["id"].get<std::string>(), std::nullopt, replay, work.planReasons, referencesUsable,
                           capture);
}

// An unchanged input gets no step, since planReceivers has already listed it. Otherwise the
// prepared step stands for all inputs, and without one each input gets its own blocked step. That
// step's reason needs no merging into the plan, as planLevelChecks inserts it under the same
// conditions.
void PlanRun::planInputs() {
    for (const auto& input : effective.inputs) {
        if (unchangedInputID) continue;
        if (inputStep) {
            planAppendOnce(steps, *inputStep);
            continue;
        }
        // An undeclared handle leaves "target_ref" null here, whereas planNames throws for one.
        const auto* target = targetForHandle(effective, input.target);
        const IntentInputFinding* finding =
            assessment.inputFindings ? findInputFinding(*assessment.inputFindings, input.target) : nullptr;
        // Null stands for an input that was not observed or has no finding, which keeps it
        // distinct from a real observed value.
        json before = finding && finding->observed ? *finding->observed : json(nullptr);
        steps.push_back({{"id", "input_" + input.target},
                         {"kind", "input_assignment"},
                         {"target_ref", target ? json(target->trackRef.rawValue) : json(nullptr)},
                         {"before", before},
                         {"after", {{"kind", "bus"}, {"number", input.bus}}},
                         {"dependencies", json::array()},
                         {"blocked_reasons", {"input_goal_verification_unavailable"}},
                         {"required_invariants",
                          {"captured_track_strip_pair", "original_input_control", "checked_input_readback",
                           "conditional_owned_input_inverse"}}});
    }
}

// `blocked` is both read and extended: receiver reasons are merged into the caller's set. The
// proposal's reasons start from a copy of `routingReasons`, so additions for one bus do not leak
// into the next finding. A route without a bus gets no dependencies.
PlanRun::BusDependency PlanRun::busDependency(std::optional<std::int64_t> bus, ReasonSet& blocked) {
    BusDependency out{routingReasons, json::array()};
    if (!bus) return out;
    auto dependency = receiverDependency(*bus, effective, existing, trusted, graph, work);
    blocked.insert(dependency.blocked.begin(), dependency.blocked.end());
    out.dependencies = dependency.dependencies;
    // Of the reasons that block the step, only this one is passed on to the proposal; the others
    // stay with the step.
    if (blocked.contains("bus_receiver_unverified")) out.proposalReasons.insert("bus_receiver_unverified");
    return out;
}

// Each finding ends as covered by the prepared step, as an unchanged task or as a blocked step.
// The prepared step is appended only when there is at least one finding to trigger it.
void PlanRun::planMainOutputs() {
    for (const auto& finding : assessment.findings) {
        if (outputStep) {
            planAppendOnce(steps, *outputStep);
            continue;
        }
        // Compliance alone is not enough: with any routing reason pending, the observation cannot
        // vouch for the route, and the finding falls through to a blocked step.
        if (finding.status == IntentStatus::compliant && routingReasons.empty()) {
            unchangedTasks.push_back(finding.id);
            continue;
        }
        const std::string id = "output_" + finding.id;
        // Recorded so that planNames can make each rename depend on this step.
        routingStepIDs.push_back(id);
        ReasonSet blocked;
        for (auto reason : finding.reasons) blocked.insert(std::string(rawValue(reason)));
        if (!routingRequested()) blocked.insert("routing_not_requested");
        // Inserted without a condition, so every step built below blocks the plan. Only a prepared
        // output step or an unchanged finding avoids that.
        blocked.insert("exact_target_routing_adapter_unavailable");
        if (!registered("logic_mixer", "set_output_verified")) blocked.insert("routing_operation_unregistered");
        std::optional<std::int64_t> bus;
        if (finding.expected.output == RoutingOutputClassification::bus) bus = finding.expected.busNumber;
        // The order follows the data: the dependency supplies the proposal's reasons, and the
        // proposal supplies the graph for the prefix check. All three add to `blocked`, which must
        // be full before it is merged into the plan and written to the step.
        auto dependency = busDependency(bus, blocked);
        auto proposal = proposeMainOutput(finding, replay.running, dependency.proposalReasons);
        auto prefix = checkRoutingPrefix(id, proposal.proposedGraph, replay, work.planReasons, referencesUsable, capture);
        blocked.insert(prefix.begin(), prefix.end());
        blocked.insert(proposal.reasons.begin(), proposal.reasons.end());
        work.planReasons.insert(blocked.begin(), blocked.end());
        json step = {{"id", id},
                     {"kind", "main_output"},
                     {"before", finding.observed ? jsonValue(*finding.observed) : json::object()},
                     {"after", jsonValue(finding.expected)},
                     {"proposed_routing_diff", proposal.proposal},
                     {"dependencies", dependency.dependencies},
                     {"blocked_reasons", sortedReasons(blocked)},
                     {"required_invariants",
                      {"exact_strip_identity", "receiver_fanout", "intermediate_audio_paths",
                       "sidechain_and_monitoring_preservation", "inverse_output_assignment"}}};
        // The key is left out when no track reference is known; send steps write null instead.
        if (finding.target.trackRef) step["target_ref"] = *finding.target.trackRef;
        steps.push_back(std::move(step));
    }
    if (!assessment.questions.empty()) work.planReasons.insert("unresolved_intent");
}

// Follows the same course as the main outputs, using the same replay and routing reasons. An empty
// optional means sends were not assessed and adds nothing.
void PlanRun::planSends() {
    if (!assessment.sendFindings) return;
    for (const auto& finding : *assessment.sendFindings) {
        // Matches one finding by id and comes before the prepared step, so the kept send is listed
        // as unchanged even when a step covers the others.
        if (unchangedSendID && finding.id == *unchangedSendID) {
            unchangedTasks.push_back(finding.id);
            continue;
        }
        if (sendStep) {
            planAppendOnce(steps, *sendStep);
            continue;
        }
        if (finding.status == IntentStatus::compliant && routingReasons.empty()) {
            unchangedTasks.push_back(finding.id);
            continue;
        }
        const std::string id = "send_" + finding.id;
        routingStepIDs.push_back(id);
        ReasonSet blocked;
        for (auto reason : finding.reasons) blocked.insert(std::string(rawValue(reason)));
        std::optional<std::int64_t> bus;
        if (finding.expected.destination.kind == IntentSend::Destination::Kind::bus) bus = finding.expected.destination.bus;
        auto dependency = busDependency(bus, blocked);
        // `allowReplaceSend` is passed to the proposal alone; neither the status test above nor
        // the adapter reasons below depend on it.
        auto proposal = proposeSend(finding, replay.running, dependency.proposalReasons, options.allowReplaceSend);
        auto prefix = checkRoutingPrefix(id, proposal.proposedGraph, replay, work.planReasons, referencesUsable, capture);
        blocked.insert(prefix.begin(), prefix.end());
        blocked.insert(proposal.reasons.begin(), proposal.reasons.end());
        // As with outputs, a step built here always carries adapter reasons and so blocks the
        // plan.
        blocked.insert({"exact_target_send_adapter_unavailable", "send_preservation_adapter_unavailable"});
        work.planReasons.insert(blocked.begin(), blocked.end());
        json step = {{"id", id},
                     {"kind", "send_assignment"},
                     {"target_ref", finding.target.trackRef ? json(*finding.target.trackRef) : json(nullptr)},
                     {"before", finding.observed ? jsonValue(*finding.observed) : json(nullptr)},
                     {"after", jsonValue(finding.expected)},
                     {"proposed_routing_diff", proposal.proposal},
                     {"dependencies", dependency.dependencies},
                     {"blocked_reasons", sortedReasons(blocked)},
                     {"required_invariants",
                      {"exact_strip_identity", "exact_send_slot_and_destination", "preserved_send_scalars",
                       "receiver_fanout", "protected_and_intermediate_audio_paths", "channel_format_preservation",
                       "sidechain_and_monitoring_preservation", "conditional_inverse_send"}}};
        if (finding.physicalSlot) step["physical_slot"] = *finding.physicalSlot;
        if (finding.observedOrdinal) step["observed_ordinal"] = *finding.observedOrdinal;
        steps.push_back(std::move(step));
    }
}

// Without a supplied graph the capture's own is used. The stages share one run and their order is
// part of the result: names depend on receiver and routing ids, the sort depends on all steps
// before it, Mixer visibility on the sort as well, and seal() reads the finished reasons.
CanonicalRepairPlan buildCanonicalRepairPlan(const IntentPolicy& policy, const json& approvedPolicy,
                                             const std::vector<ApprovedName>& names, const SPO::Capture& capture,
                                             const SPO::Request& request, bool snapshotCurrent,
                                             const PlanningOptions& options,
                                             const std::optional<RoutingGraph::Graph>& graph,
                                             const RepairPlanningEnvironment& environment) {
    PlanRun run(policy, approvedPolicy, names, capture, request, snapshotCurrent, options,
                graph ? *graph : capture.routingGraph(), environment);
    run.prepare();
    run.planLevelChecks();
    run.planReceivers();
    run.planInputs();
    run.planMainOutputs();
    run.planSends();
    run.planNames();
    run.planTrackSort();
    run.planMixerVisibility();
    return run.seal();
}

} // namespace corvane::ProjectSessionAudit
