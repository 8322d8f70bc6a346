// The frame of the intent assessment: the gate every finding passes first, how the policy's main
// outputs spread over targets and roles, how a role nobody accepted is judged and asked about, the
// order of findings and questions, and whether any change is required.

#include <algorithm>
#include <map>

#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Session/IntentAssessment.hpp"

namespace corvane::ProjectSessionAudit {

namespace {

// One target's main output as the policy reaches it: the first destination that reached the handle,
// whether an output names the target itself, and the roles whose outputs reach it.
struct ResolvedOutput {
    // Keeps the spelling of whichever output or role member created the entry. The map key is the
    // NFC form, so a later spelling with the same form lands here without changing this text.
    std::string handle;
    IntentMainOutput destination;
    // When set, the finding names no role, even if roles were also recorded for the handle.
    bool namedDirectly = false;
    std::vector<std::string> roles;
};

// A role that has an output in the policy and a member list with no accepted member; an empty list
// counts too.
struct UnassignedRole {
    std::string role;
    IntentMainOutput destination;
};

// Working indexes, keyed by canonical text.
struct IntentIndexes {
    std::map<std::string, IntentTarget> targets;
    std::map<std::string, std::vector<IntentRoleMember>> roles;
    std::map<std::string, ResolvedOutput> mainOutputs;
    std::map<std::string, UnassignedRole> unassignedRoles;

    // Returns a pointer into the map, so it is valid only while these indexes live and targets is
    // not changed. A handle the policy does not define gives nullptr, which callers use to skip
    // it.
    const IntentTarget* target(const std::string& handle) const {
        auto found = targets.find(TextRules::nfc(handle));
        return found == targets.end() ? nullptr : &found->second;
    }
};

// Targets and roles must be indexed before the outputs, because a role output is spread over its
// members by looking the role up here. The duplicate rules differ: a repeated target or role keeps
// the last definition, while a handle reached by several outputs keeps the first destination.
IntentIndexes buildIntentIndexes(const IntentPolicy& policy) {
    IntentIndexes indexes;
    for (const auto& target : policy.targets) indexes.targets.insert_or_assign(TextRules::nfc(target.handle), target);
    for (const auto& role : policy.roles) indexes.roles.insert_or_assign(TextRules::nfc(role.role), role.members);
    for (const auto& output : policy.outputs) {
        const std::string key = TextRules::nfc(output.subject.name);
        if (output.subject.kind == IntentSubject::Kind::target) {
            // try_emplace leaves an existing entry alone. If a role output for bus 3 reached this
            // handle first and a later output names the target with bus 5, the entry keeps bus 3
            // and only the direct flag changes.
            auto [entry, inserted] =
                indexes.mainOutputs.try_emplace(key, ResolvedOutput{output.subject.name, output.destination, true, {}});
            entry->second.namedDirectly = true;
            continue;
        }
        auto role = indexes.roles.find(key);
        // An output for a role the policy does not define leaves no entry in either index, so it
        // produces neither a finding nor a question.
        if (role == indexes.roles.end()) continue;
        bool anyAccepted = false;
        for (const auto& member : role->second) {
            if (!member.accepted) continue;
            anyAccepted = true;
            // Several roles may share a member. The first one fixes the destination, and later
            // ones are just added to the entry's role list.
            auto [entry, inserted] = indexes.mainOutputs.try_emplace(
                TextRules::nfc(member.handle), ResolvedOutput{member.handle, output.destination, false, {}});
            auto& roles = entry->second.roles;
            // Two outputs for the same role would otherwise list its name twice on each member.
            if (std::none_of(roles.begin(), roles.end(),
                             [&](const std::string& name) { return auditTextEqual(name, output.subject.name); }))
                roles.push_back(output.subject.name);
        }
        // Here the last output wins, unlike the main outputs above: if two outputs name the same
        // unaccepted role, the destination of the second is the one asked about.
        if (!anyAccepted) indexes.unassignedRoles.insert_or_assign(key, UnassignedRole{output.subject.name, output.destination});
    }
    return indexes;
}

// Compares the graph's project reference with the one issued for the capture. When none was
// issued, the two agree only if the graph carries none either; a reference on one side alone is a
// mismatch.
bool intentIssuedReferenceEquals(const std::optional<TargetReference>& graphReference,
                                 const std::optional<ProjectIssuance>& issuance) {
    const auto* issued = issuance ? std::get_if<ProjectIssuance::Issued>(&issuance->outcome) : nullptr;
    if (!issued) return !graphReference.has_value();
    return graphReference && auditTextEqual(graphReference->rawValue, issued->reference.rawValue);
}

// The role finding and, when the operator must choose, its question.
std::pair<IntentFinding, std::optional<IntentQuestion>>
assessUnassignedRole(const UnassignedRole& unassigned, const IntentIndexes& indexes, const IntentPrecondition& precondition,
                     const SessionPopulationObservation::Capture& capture, const RoutingGraph::Graph& graph) {
    const auto& name = unassigned.role;
    const auto& destination = unassigned.destination;
    // The checks run from the broadest obstacle to the narrowest and the first that applies
    // decides the finding. A question goes out only when all of them pass, so the operator is not
    // asked about a state that could not be read.
    if (precondition) return {makeRoleMainOutputFinding(precondition->first, {precondition->second}, name, destination, graph), std::nullopt};
    if (!capture.referencesEnabled)
        return {makeRoleMainOutputFinding(IntentStatus::unverified, {IntentReason::referencesUnavailable}, name, destination, graph),
                std::nullopt};
    // Must come before the member loop, which reads the issued track references.
    if (!capture.issued)
        return {makeRoleMainOutputFinding(IntentStatus::unverified, {IntentReason::targetSnapshotStale}, name, destination, graph),
                std::nullopt};

    std::vector<IntentCandidate> candidates;
    std::vector<std::pair<IntentStatus, IntentReason>> failures;
    // No member of this role is accepted, so each one that resolves to a track is offered as a
    // candidate.
    auto members = indexes.roles.find(TextRules::nfc(name));
    if (members != indexes.roles.end()) {
        for (const auto& member : members->second) {
            const IntentTarget* target = indexes.target(member.handle);
            // A member without a target definition counts neither as a candidate nor as a failure.
            if (!target) continue;
            auto resolved = trackIndexForReference(target->trackRef.rawValue, capture.issued->byTrackIndex);
            if (resolved)
                candidates.push_back({member.handle, target->trackRef.rawValue});
            else
                failures.push_back(resolved.error());
        }
    }
    // One resolved candidate is enough to go on, and the failures of the other members are then
    // dropped. The finding ends here only when nothing resolved and at least one member failed.
    if (candidates.empty() && !failures.empty()) {
        IntentStatus status = failures.front().first;
        std::vector<IntentReason> reasons;
        for (const auto& [failureStatus, reason] : failures) {
            // Members that fail with different statuses leave no common verdict, so the result
            // falls back to unverified. One member missing from the snapshot (outsideScope) and
            // one ambiguous (unverified) give unverified with both reasons, in member order and
            // without repeats.
            if (failureStatus != status) status = IntentStatus::unverified;
            if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end()) reasons.push_back(reason);
        }
        return {makeRoleMainOutputFinding(status, std::move(reasons), name, destination, graph), std::nullopt};
    }
    // The members were resolved against the capture, while the finding describes the graph.
    // Differing project epochs mean the two cannot be combined.
    if (!capture.targetSnapshot || capture.targetSnapshot->projectEpoch != graph.projectEpoch)
        return {makeRoleMainOutputFinding(IntentStatus::unverified, {IntentReason::graphEpochMismatch}, name, destination, graph),
                std::nullopt};
    // Only an unstable domain holds a role back: the operator can still choose over partial coverage.
    std::vector<IntentReason> coverageReasons;
    if (graph.coverage.mainOutput.state == RoutingCoverageState::unstable)
        coverageReasons.push_back(IntentReason::mainOutputCoverageIncomplete);
    if (graph.coverage.stripTrackAssociation.state == RoutingCoverageState::unstable)
        coverageReasons.push_back(IntentReason::stripTrackAssociationIncomplete);
    if (!coverageReasons.empty())
        return {makeRoleMainOutputFinding(IntentStatus::unverified, std::move(coverageReasons), name, destination, graph),
                std::nullopt};
    // The question id starts with "role." and the finding id with "main_output.role.", so the two
    // stay distinct while sharing the role name.
    IntentQuestion question{"role." + name, name, "main_output_assignment", expectedEndpoint(destination),
                            std::move(candidates)};
    return {makeRoleMainOutputFinding(IntentStatus::needsInput, {IntentReason::roleHasNoAcceptedMember}, name, destination,
                                      graph),
            std::move(question)};
}

} // namespace

// Returns the first obstacle found, or nullopt when findings may be judged on their own evidence.
// The order matters: the capture must be steady and the graph must belong to it before the graph's
// content or the policy's project is considered.
IntentPrecondition checkIntentPreconditions(const IntentPolicy& policy, const SessionPopulationObservation::Capture& capture,
                                            const RoutingGraph::Graph& graph) {
    using Result = std::pair<IntentStatus, IntentReason>;
    // Comes first because the later document and occlusion checks read only the state before the
    // capture, which stands for the whole capture only if nothing moved.
    if (!(capture.before == capture.after)) return Result{IntentStatus::unverified, IntentReason::cacheMovedDuringCapture};
    if (graph.snapshotId != capture.captureID) return Result{IntentStatus::unverified, IntentReason::graphNotFromCapture};
    if (!intentIssuedReferenceEquals(graph.projectReference, capture.projectIssuance))
        return Result{IntentStatus::unverified, IntentReason::graphProjectMismatch};
    if (!RoutingGraph::isConsistent(graph)) return Result{IntentStatus::unverified, IntentReason::routingGraphInconsistent};
    if (!capture.before.hasDocument) return Result{IntentStatus::unverified, IntentReason::noDocument};
    if (capture.before.axOccluded) return Result{IntentStatus::unverified, IntentReason::axOccluded};
    // A policy that names no project is not tied to one, so the project comparison below is
    // skipped.
    if (!policy.projectRef) return std::nullopt;
    const auto* issued =
        capture.projectIssuance ? std::get_if<ProjectIssuance::Issued>(&capture.projectIssuance->outcome) : nullptr;
    if (!issued) return Result{IntentStatus::unverified, IntentReason::projectReferenceUnavailable};
    // Unlike the earlier failures this is outsideScope: the open project is known, and it is not
    // the one the policy was written for.
    if (!auditTextEqual(policy.projectRef->rawValue, issued->reference.rawValue))
        return Result{IntentStatus::outsideScope, IntentReason::policyProjectMismatch};
    return std::nullopt;
}

// A failed precondition does not end the assessment. It is handed to each evaluation, so the
// result still lists the planned findings, each with the reason it could not be judged.
IntentAssessment assessIntent(const IntentPolicy& policy, const SessionPopulationObservation::Capture& capture,
                              const RoutingGraph::Graph& graph) {
    const IntentIndexes indexes = buildIntentIndexes(policy);
    const IntentPrecondition precondition = checkIntentPreconditions(policy, capture, graph);

    IntentAssessment assessment;
    assessment.snapshotId = capture.captureID;
    assessment.projectEpoch = capture.projectEpoch;
    assessment.graphProjectEpoch = graph.projectEpoch;

    // These pointers refer into indexes, which is const and outlives them.
    std::vector<const ResolvedOutput*> planned;
    for (const auto& [key, entry] : indexes.mainOutputs) planned.push_back(&entry);
    // The map is ordered by its NFC keys; the report order is that of auditTextLess, with ties
    // left in map order.
    std::stable_sort(planned.begin(), planned.end(),
                     [](const ResolvedOutput* a, const ResolvedOutput* b) { return auditTextLess(a->handle, b->handle); });
    for (const ResolvedOutput* entry : planned) {
        const IntentTarget* target = indexes.target(entry->handle);
        if (!target) continue;
        std::optional<std::string> role;
        // A target reached only through roles names one of them. Taking the least name keeps the
        // choice independent of the order of the policy's outputs.
        if (!entry->namedDirectly && !entry->roles.empty())
            role = *std::min_element(entry->roles.begin(), entry->roles.end(),
                                     [](const std::string& a, const std::string& b) { return auditTextLess(a, b); });
        assessment.findings.push_back(assessTargetMainOutput(target->handle, role, target->trackRef.rawValue,
                                                             entry->destination, precondition, capture, graph));
    }

    std::vector<const UnassignedRole*> unassigned;
    for (const auto& [key, entry] : indexes.unassignedRoles) unassigned.push_back(&entry);
    std::stable_sort(unassigned.begin(), unassigned.end(),
                     [](const UnassignedRole* a, const UnassignedRole* b) { return auditTextLess(a->role, b->role); });
    for (const UnassignedRole* role : unassigned) {
        auto [finding, question] = assessUnassignedRole(*role, indexes, precondition, capture, graph);
        assessment.findings.push_back(std::move(finding));
        if (question) assessment.questions.push_back(std::move(*question));
    }
    // Target and role findings were appended as two separate runs, so they are sorted again by id
    // to form one sequence.
    std::stable_sort(assessment.findings.begin(), assessment.findings.end(),
                     [](const IntentFinding& a, const IntentFinding& b) { return auditTextLess(a.id, b.id); });
    std::stable_sort(assessment.questions.begin(), assessment.questions.end(),
                     [](const IntentQuestion& a, const IntentQuestion& b) { return auditTextLess(a.id, b.id); });

    // Send and input findings keep the policy's own order, and a requirement whose target is not
    // defined is skipped.
    std::vector<IntentSendFinding> sends;
    for (const auto& send : policy.sends)
        if (const IntentTarget* target = indexes.target(send.target))
            sends.push_back(assessSend(send, target->trackRef.rawValue, precondition, capture, graph));
    std::vector<IntentInputFinding> inputs;
    for (const auto& input : policy.inputs)
        if (const IntentTarget* target = indexes.target(input.target))
            inputs.push_back(assessInput(input.target, input.bus, target->trackRef.rawValue, precondition, capture));

    // Only a violation asks for a change; needsInput, unverified and outsideScope leave the flag
    // as it is. The flag is computed before the send and input lists are moved out below, since a
    // moved-from list could no longer be relied on to show its violations.
    const auto violated = [](const auto& finding) { return finding.status == IntentStatus::violation; };
    assessment.changeRequired = std::any_of(assessment.findings.begin(), assessment.findings.end(), violated) ||
                                std::any_of(sends.begin(), sends.end(), violated) ||
                                std::any_of(inputs.begin(), inputs.end(), violated);
    // An empty list leaves the optional unset, so "no such requirements" has a single form.
    if (!sends.empty()) assessment.sendFindings = std::move(sends);
    if (!inputs.empty()) assessment.inputFindings = std::move(inputs);
    return assessment;
}

} // namespace corvane::ProjectSessionAudit
