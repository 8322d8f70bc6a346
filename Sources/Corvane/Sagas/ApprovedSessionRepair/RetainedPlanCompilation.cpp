// The capture of an approved repair from its retained plan: the plan's bytes proved by the recomputed
// digest, the goals captured again from the retained inspection, the cache and every target proved
// unmoved, and the saga steps compiled from the goals (the plan text is only compared with them).

#include <algorithm>
#include <set>

#include "Corvane/Core/Verified/ExactValueEquality.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/Session/ApprovedRepairPlanners.hpp"
#include "Corvane/Session/CanonicalRepairPlan.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/State/TargetRegistry.hpp"

namespace corvane::ApprovedSessionRepair {

using json = nlohmann::json;
using ProjectSessionAudit::ApprovedName;
using ProjectSessionAudit::IntentPolicy;

namespace {

bool jsonEqual(const json& a, const json& b) { return structurallyEqualJSON(a, b, JSONTextEquality::bytes); }

const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

bool memberEquals(const json& object, const char* key, const json& expected) {
    const json* value = member(object, key);
    return value && jsonEqual(*value, expected);
}

bool emptyArray(const json& object, const char* key) {
    const json* value = member(object, key);
    return value && value->is_array() && value->empty();
}

bool nestedEquals(const json& object, const char* key, const char* inner, const json& expected) {
    const json* value = member(object, key);
    return value && value->is_object() && memberEquals(*value, inner, expected);
}

SagaStep makeStep(OperationID operation, std::optional<TargetReference> target, SagaParams params,
                  std::string inverseParameter) {
    return SagaStep{operation, std::move(target), std::move(params), SagaExpectedInverse{operation, std::move(inverseParameter)}};
}

json busValue(std::int64_t number) { return json{{"kind", "bus"}, {"number", number}}; }

// The sort step's form, key by key.
bool sortStepHolds(const json& step, const SortTask& sort, const TargetReference& projectRef) {
    const json before = stringValues(sort.before);
    const json expected = stringValues(sort.policy.expectedOrder);
    const json* after = member(step, "after");
    const json* inverse = member(step, "inverse");
    return memberEquals(step, "kind", "track_sort") && memberEquals(step, "target_ref", projectRef.rawValue) &&
           nestedEquals(step, "before", "order", before) && after && after->is_object() &&
           memberEquals(*after, "criterion", std::string(TrackSortCriteria::rawValue(sort.policy.criterion))) &&
           memberEquals(*after, "order", expected) && inverse && inverse->is_object() &&
           memberEquals(*inverse, "criterion", std::string(TrackSortCriteria::rawValue(sort.policy.inverseCriterion))) &&
           memberEquals(*inverse, "expected_order", before) && emptyArray(step, "blocked_reasons") &&
           emptyArray(step, "dependencies");
}

bool mixerStepHolds(const json& step, const MixerTask& mixer, const TargetReference& projectRef, bool afterSort) {
    return memberEquals(step, "kind", "mixer_visibility") && memberEquals(step, "target_ref", projectRef.rawValue) &&
           nestedEquals(step, "before", "visible", mixer.before) && nestedEquals(step, "after", "visible", mixer.desired) &&
           memberEquals(step, "dependencies", afterSort ? json::array({"track_sort"}) : json::array()) &&
           emptyArray(step, "blocked_reasons");
}

bool nameStepHolds(const json& step, const NameGoal& goal, const IntentPolicy& assessed) {
    if (!memberEquals(step, "kind", "name") || !memberEquals(step, "target_ref", goal.reference.rawValue) ||
        !nestedEquals(step, "before", "name", goal.before) || !nestedEquals(step, "after", "name", goal.name) ||
        !emptyArray(step, "blocked_reasons") || !emptyArray(step, "dependencies"))
        return false;
    const auto target = std::find_if(assessed.targets.begin(), assessed.targets.end(),
                                     [&](const auto& t) { return t.trackRef == goal.reference && t.mixerRef; });
    if (target == assessed.targets.end()) return true;
    const json coupled = json::array({{{"target_ref", goal.reference.rawValue}, {"name", goal.name}},
                                      {{"target_ref", target->mixerRef->rawValue}, {"name", goal.name}}});
    return memberEquals(step, "requested_mixer_ref", target->mixerRef->rawValue) &&
           memberEquals(step, "coupled_after", coupled);
}

bool stepIs(const json& step, const std::optional<json>& planned) { return planned && jsonEqual(step, *planned); }

} // namespace

// ---- Saga steps of the goals ----

json destinationValue(const OutputAssignment& assignment) {
    using K = OutputAssignment::Kind;
    switch (assignment.kind) {
        case K::bus: return busValue(assignment.bus);
        case K::physical:
            return json{{"kind", "physical"}, {"ports", json::array({assignment.firstPort, assignment.secondPort})}};
        case K::stereoOutput: return json{{"kind", "stereo_output"}};
        case K::noOutput: break;
    }
    return json{{"kind", "no_output"}};
}

SagaStep inputBusSagaStep(const InputTask& task, const TargetReference& projectRef) {
    return makeStep(OperationID::mixerSetInputBusVerified, task.reference,
                    {{"destination", busValue(task.desired)},
                     {"expected_current", busValue(task.before)},
                     {"replace_existing", true},
                     {"project_ref", projectRef.rawValue}},
                    "destination");
}

SagaStep sendSagaStep(const SendTask& task, const TargetReference& projectRef) {
    return makeStep(OperationID::mixerSetSendOutputVerified, task.mixerRef,
                    {{"ordinal", task.ordinal},
                     {"destination", task.desired ? destinationValue(*task.desired) : json{{"kind", "no_send"}}},
                     {"expected_current", destinationValue(task.before)},
                     {"replace_existing", true},
                     {"project_ref", projectRef.rawValue}},
                    "destination");
}

SagaStep outputSagaStep(const OutputTask& task) {
    return makeStep(OperationID::mixerSetOutputVerified, task.reference, {{"destination", task.desired.canonicalText()}},
                    "destination");
}

std::optional<SagaStep> sortSagaStep(const SortTask& task, const TargetReference& projectRef) {
    auto order = encodeStringListJSON(task.policy.expectedOrder);
    if (!order) return std::nullopt;
    return makeStep(OperationID::tracksSortVerified, projectRef,
                    {{"criterion", std::string(TrackSortCriteria::rawValue(task.policy.criterion))}, {"expected_order", *order}},
                    "expected_order");
}

SagaStep mixerSagaStep(bool visible, const TargetReference& projectRef) {
    return makeStep(OperationID::navigateToggleView, projectRef, {{"view", "mixer"}, {"visible", visible}}, "visible");
}

// ---- Re-resolution ----

bool reverifyNameGoal(const NameGoal& goal, const TargetRegistry& registry) {
    const auto binding = registry.resolveBinding(goal.reference.rawValue);
    return binding && binding->kind == TargetKind::track && binding->physicalTrack &&
           binding->physicalTrack->equals(goal.binding);
}

bool reverifyTaskPair(const TargetReference& reference, const TargetReference& mixerRef,
                      const HeldSelectionAssociation::Pair& pair, const TargetRegistry& registry) {
    const auto track = registry.resolveBinding(reference.rawValue);
    if (!track || track->kind != TargetKind::track || !track->physicalTrack || !track->physicalTrack->equals(pair.track))
        return false;
    const auto strip = registry.resolveBinding(mixerRef.rawValue);
    return strip && strip->kind == TargetKind::mixerStrip && strip->physicalMixerStrip &&
           strip->physicalMixerStrip->equals(pair.strip);
}

// ---- Step compilation ----

std::shared_ptr<ApprovedRepair> compileGoalSteps(CompiledRepairInputs inputs) {
    auto& goals = inputs.goals;
    const json* stepsValue = member(inputs.planObject, "steps");
    if (!stepsValue || !stepsValue->is_array() || !inputs.services.registry) return nullptr;
    const json& steps = *stepsValue;
    const auto& registry = *inputs.services.registry;
    const auto& policy = inputs.assessedPolicy;
    const auto& names = inputs.approvedNames;
    const auto& rename = inputs.services.renameCheck;
    const auto pairHolds = [&](const auto& task) { return reverifyTaskPair(task.reference, task.mixerRef, task.pair, registry); };
    const auto plannedOutput = [&] { return planOutputStep(policy, names, inputs.capture, inputs.request); };
    const auto plannedSend = [&] { return planSendStep(policy, names, inputs.capture, inputs.request, rename); };
    const auto plannedInput = [&] { return planInputAssignmentStep(policy, names, inputs.capture, inputs.request, rename); };

    std::vector<NameGoal> changed;
    for (const auto& goal : goals.names)
        if (goal.name != goal.before) changed.push_back(goal);
    std::vector<SagaStep> compiled;
    // What the outcome leaves out of the repair.
    const auto keepOnly = [&](bool mixerAndSort) {
        if (!mixerAndSort) {
            goals.mixer.reset();
            goals.sort.reset();
        }
    };

    if (goals.input && changed.empty() && !goals.output) { // input only
        const auto& task = *goals.input;
        if (!pairHolds(task)) return nullptr;
        if (task.before == task.desired) {
            if (!steps.empty()) return nullptr;
        } else {
            if (steps.size() != 1 || !stepIs(steps[0], plannedInput())) return nullptr;
            compiled.push_back(inputBusSagaStep(task, goals.projectRef));
        }
        goals.send.reset();
        goals.output.reset();
        goals.renameCapture.reset();
        goals.selectionOrigin.reset();
        goals.receivers.clear();
        keepOnly(false);
    } else if (goals.send && changed.empty()) { // send only
        const auto& task = *goals.send;
        if (!pairHolds(task)) return nullptr;
        if (task.desired && *task.desired == task.before) {
            if (!steps.empty()) return nullptr;
        } else {
            if (steps.size() != 1 || !stepIs(steps[0], plannedSend())) return nullptr;
            compiled.push_back(sendSagaStep(task, goals.projectRef));
        }
        goals.names.clear();
        goals.output.reset();
        goals.input.reset();
        goals.renameCapture.reset();
        goals.selectionOrigin.reset();
        goals.receivers.clear();
        keepOnly(false);
    } else if (goals.output && changed.empty()) { // output only
        if (steps.size() != 1 || !stepIs(steps[0], plannedOutput())) return nullptr;
        if (!pairHolds(*goals.output)) return nullptr;
        compiled.push_back(outputSagaStep(*goals.output));
        goals.send.reset();
        goals.renameCapture.reset();
        goals.selectionOrigin.reset();
        goals.receivers.clear();
        keepOnly(false);
    } else if (goals.sort) { // sort and Mixer
        const bool sortNeeded = goals.sort->before != goals.sort->policy.expectedOrder;
        const std::size_t needed = (sortNeeded ? 1u : 0u) + (goals.mixer ? 1u : 0u);
        if (steps.size() != needed) return nullptr;
        std::size_t next = 0;
        if (sortNeeded) {
            if (!sortStepHolds(steps[next++], *goals.sort, goals.projectRef)) return nullptr;
            auto step = sortSagaStep(*goals.sort, goals.projectRef);
            if (!step) return nullptr;
            compiled.push_back(std::move(*step));
        }
        if (goals.mixer) {
            if (!mixerStepHolds(steps[next], *goals.mixer, goals.projectRef, sortNeeded)) return nullptr;
            compiled.push_back(mixerSagaStep(goals.mixer->desired, goals.projectRef));
        }
        goals.names.clear();
        goals.output.reset();
        goals.send.reset();
        goals.input.reset();
        goals.renameCapture.reset();
        goals.selectionOrigin.reset();
        goals.receivers.clear();
    } else if (goals.renameCapture && !changed.empty()) { // rename chain
        const bool inputChanges = goals.input && goals.input->before != goals.input->desired;
        const std::size_t count = changed.size() + (goals.output ? 1u : 0u) + (goals.send ? 1u : 0u) +
                                  (inputChanges ? 1u : 0u);
        if (steps.size() != count) return nullptr;
        for (std::size_t i = 0; i < changed.size(); ++i)
            if (!nameStepHolds(steps[i], changed[i], policy)) return nullptr;
        compiled = nameGoalSteps(changed);
        if (goals.output) {
            if (!stepIs(steps.back(), plannedOutput()) || !pairHolds(*goals.output)) return nullptr;
            compiled.push_back(outputSagaStep(*goals.output));
        }
        if (goals.send) {
            if (!stepIs(steps.back(), plannedSend()) || !pairHolds(*goals.send) || !goals.send->desired) return nullptr;
            compiled.push_back(sendSagaStep(*goals.send, goals.projectRef));
        }
        if (goals.input) {
            if (!pairHolds(*goals.input)) return nullptr;
            if (inputChanges) {
                if (!stepIs(steps.back(), plannedInput())) return nullptr;
                compiled.push_back(inputBusSagaStep(*goals.input, goals.projectRef));
            }
        }
        goals.receivers.clear();
        keepOnly(false);
    } else if (steps.empty()) { // no-op
        if (goals.mixer) return nullptr;
        if (!goals.receivers.empty()) {
            const auto existing = receiverKeepEvidence(inputs.assessedPolicy, inputs.capture, inputs.request.domains,
                                                       inputs.request.allowUINavigation);
            const json* retained = member(inputs.planObject, "existing_receiver_observations");
            if (!existing || !retained || !jsonEqual(*retained, json(*existing))) return nullptr;
        }
        goals.output.reset();
        goals.send.reset();
        goals.input.reset();
        goals.selectionOrigin.reset();
        keepOnly(false);
    } else if (steps.size() == 1) { // Mixer only
        const json& step = steps[0];
        const json* before = member(step, "before");
        const json* after = member(step, "after");
        const json* beforeVisible = before ? member(*before, "visible") : nullptr;
        const json* afterVisible = after ? member(*after, "visible") : nullptr;
        if (!memberEquals(step, "kind", "mixer_visibility") || !emptyArray(step, "blocked_reasons") ||
            !memberEquals(step, "target_ref", goals.projectRef.rawValue) || !beforeVisible ||
            !beforeVisible->is_boolean() || !afterVisible || !afterVisible->is_boolean())
            return nullptr;
        if (!goals.mixer || goals.mixer->before != beforeVisible->get<bool>() ||
            goals.mixer->desired != afterVisible->get<bool>())
            return nullptr;
        compiled.push_back(mixerSagaStep(afterVisible->get<bool>(), goals.projectRef));
        goals.sort.reset();
        goals.output.reset();
        goals.send.reset();
        goals.input.reset();
        goals.renameCapture.reset();
        goals.selectionOrigin.reset();
        goals.receivers.clear();
    } else {
        return nullptr;
    }
    inputs.steps = std::move(compiled);
    return makeApprovedRepair(std::move(inputs));
}

// ---- Retained plan verification ----

ProjectSessionAudit::UniqueCapturedTrackForName verifiedRenameCheck() {
    return [](const ProjectSessionAudit::NamingRenameProbe& probe, const SessionPopulationObservation::Capture& capture) {
        return ExactTrackNameAdapter::uniqueCapturedTrackForName(
            ExactTrackNameAdapter::Action{probe.projectRef, probe.trackRef, probe.currentName, probe.approvedName},
            capture);
    };
}

std::shared_ptr<ApprovedRepair> verifyRetainedPlan(const std::string& planID, const std::string& digest,
                                                   const std::string& idempotencyKey, const RepairServices& services) {
    try {
        if (!services.cache || !services.registry) return nullptr;
        // 1, 2: the retained plan and a steady inspection with its target snapshot.
        auto retained = services.cache->isolated(
            [&](StateCache::Isolated& state) { return state.retainedRepairPlan(planID, digest); });
        if (!retained) return nullptr;
        auto& [plan, inspection] = *retained;
        if (inspection.capture.stabilityReason() || !inspection.capture.targetSnapshot) return nullptr;
        const std::uint64_t snapshotEpoch = inspection.capture.targetSnapshot->projectEpoch;
        // 3: the bytes as approved.
        const json object = json::parse(plan.json, nullptr, false);
        if (object.is_discarded() || !object.is_object()) return nullptr;
        if (!memberEquals(object, "executable", true) || !memberEquals(object, "plan_id", planID) ||
            !memberEquals(object, "digest", digest))
            return nullptr;
        const json* steps = member(object, "steps");
        const json* preview = member(object, "preview");
        if (!steps || !steps->is_array() || !preview || !preview->is_array() || !jsonEqual(*steps, *preview))
            return nullptr;
        const auto recomputed = ProjectSessionAudit::canonicalPlanDigest(object);
        if (!recomputed || *recomputed != digest) return nullptr;
        // 4, 5: the policy and the names.
        const json* policyJSON = member(object, "approved_policy");
        if (!policyJSON || !policyJSON->is_object()) return nullptr;
        const auto parsed = ProjectSessionAudit::parseIntentPolicy(*policyJSON);
        if (!parsed) return nullptr;
        const auto names = ProjectSessionAudit::collectApprovedNames(member(object, "approved_names"), *parsed);
        if (!names) return nullptr;
        // 6, 7: nothing left to ask or to block.
        for (const char* key : {"reasons", "questions", "receiver_questions", "findings", "new_object_inventory"})
            if (!emptyArray(object, key)) return nullptr;
        const json* unchanged = member(object, "unchanged_tasks");
        if (!unchanged || !unchanged->is_array()) return nullptr;
        // 8, 9: the goals captured again, the naming targets settled.
        const auto& capture = inspection.capture;
        const auto& request = inspection.request;
        auto goals = captureGoalsFromPopulation(*parsed, *policyJSON, *names, capture, request, services.renameCheck);
        if (!goals) return nullptr;
        const auto assessed =
            ProjectSessionAudit::assessNamingTargets(*parsed, *names, capture, request.domains, services.renameCheck).policy;
        // 10, 11: the unchanged goals, as many and the same.
        std::vector<std::string> expected;
        for (const auto& approved : *names)
            if (isUnchangedNameTarget(approved, *goals, assessed)) expected.push_back("name_" + approved.target);
        std::set<std::int64_t> buses;
        for (const auto& keep : goals->receivers) buses.insert(keep.bus);
        for (const auto& id : receiverKeepStepIDs({buses.begin(), buses.end()})) expected.push_back(id);
        if (goals->send && goals->send->desired && *goals->send->desired == goals->send->before)
            expected.push_back(goals->send->goalID);
        if (goals->input && goals->input->before == goals->input->desired)
            expected.push_back("input_" + goals->input->handle);
        if (goals->sort && goals->sort->before == goals->sort->policy.expectedOrder) expected.push_back("track_sort");
        const auto listed = stringElements(*unchanged);
        if (unchanged->size() != expected.size() ||
            std::set<std::string>(listed.begin(), listed.end()) != std::set<std::string>(expected.begin(), expected.end()))
            return nullptr;
        // 12: the cache has not moved in what matters.
        const auto boundary = services.cache->isolated([](StateCache::Isolated& state) {
            return state.captureBoundary({CacheSectionID::tracks, CacheSectionID::mixer, CacheSectionID::project});
        });
        if (!boundary.hasDocument || boundary.axOccluded || boundary.occlusionRevision != capture.after.occlusionRevision)
            return nullptr;
        for (const auto& [section, version] : boundary.versions)
            if (version.projectEpoch != capture.projectEpoch) return nullptr;
        // 13 and the re-resolution: the project, then every name goal.
        const auto project = services.registry->resolveProjectReference(goals->projectRef.rawValue);
        if (!project || project->projectEpoch != snapshotEpoch) return nullptr;
        for (const auto& goal : goals->names)
            if (!reverifyNameGoal(goal, *services.registry)) return nullptr;

        CompiledRepairInputs inputs;
        inputs.planObject = object;
        inputs.approvedNames = *names;
        inputs.assessedPolicy = assessed;
        inputs.goals = std::move(*goals);
        inputs.capture = capture;
        inputs.request = request;
        inputs.snapshotProjectEpoch = snapshotEpoch;
        inputs.planID = planID;
        inputs.digest = digest;
        inputs.idempotencyKey = idempotencyKey;
        inputs.services = services;
        return compileGoalSteps(std::move(inputs));
    } catch (...) {
        // A value the shared writer or a planner refuses proves nothing: the plan is not applied.
        return nullptr;
    }
}

// ---- Shared helpers ----

std::vector<std::int64_t> receiverKeepBuses(const std::vector<ReceiverKeep>& keeps) {
    std::vector<std::int64_t> buses;
    for (const auto& keep : keeps) buses.push_back(keep.bus);
    return buses;
}

std::vector<std::string> receiverKeepStepIDs(const std::vector<std::int64_t>& buses) {
    std::vector<std::string> ids;
    for (auto bus : buses) ids.push_back("receiver_keep_bus_" + std::to_string(bus));
    return ids;
}

std::vector<std::string> nameStepIDs(const std::vector<ApprovedName>& names) {
    std::vector<std::string> ids;
    for (const auto& name : names) ids.push_back("name_" + name.target);
    return ids;
}

std::vector<SagaStep> nameGoalSteps(const std::vector<NameGoal>& goals) {
    std::vector<SagaStep> steps;
    for (const auto& goal : goals) steps.push_back(makeStep(OperationID::tracksRename, goal.reference, {{"name", goal.name}}, "name"));
    return steps;
}

json stringValues(const std::vector<std::string>& texts) {
    json array = json::array();
    for (const auto& text : texts) array.push_back(text);
    return array;
}

std::vector<std::string> stringElements(const json& array) {
    std::vector<std::string> texts;
    if (!array.is_array()) return texts;
    for (const auto& element : array)
        if (element.is_string()) texts.push_back(element.get<std::string>());
    return texts;
}

bool keysHoldEmptyArrays(const std::vector<std::string>& keys, const json& object) {
    if (keys.empty()) return true;
    if (!object.is_object() || object.empty()) return false;
    return std::all_of(keys.begin(), keys.end(), [&](const std::string& key) { return emptyArray(object, key.c_str()); });
}

bool allNumbersIn(const std::vector<std::int64_t>& numbers, const std::set<std::int64_t>& set) {
    return std::all_of(numbers.begin(), numbers.end(), [&](std::int64_t n) { return set.contains(n); });
}

bool elementsMatchCommonPrefix(const std::vector<AXElement>& first, const std::vector<AXElement>& second) {
    for (std::size_t i = 0; i < first.size() && i < second.size(); ++i)
        if (!(first[i] == second[i])) return false;
    return true;
}

bool rowHeadersMatchElements(const std::vector<AXElement>& headers, const std::vector<TrackState>& rows) {
    for (std::size_t i = 0; i < headers.size() && i < rows.size(); ++i)
        if (!rows[i].physicalBinding || !(rows[i].physicalBinding->header == headers[i])) return false;
    return true;
}

std::vector<AXMixerStripBinding::Binding> pairStrips(const std::vector<SelectionPair>& pairs) {
    std::vector<AXMixerStripBinding::Binding> strips;
    for (const auto& pair : pairs) strips.push_back(pair.strip);
    return strips;
}

std::vector<AXMixerStripBinding::Binding>
checkedOutputSources(const std::vector<SessionPopulationObservation::HeldCheckedOutput>& outputs) {
    std::vector<AXMixerStripBinding::Binding> strips;
    for (const auto& output : outputs) strips.push_back(output.source);
    return strips;
}

std::vector<AXMixerStripBinding::Binding>
checkedInputReceivers(const std::vector<SessionPopulationObservation::HeldCheckedInput>& inputs) {
    std::vector<AXMixerStripBinding::Binding> strips;
    for (const auto& input : inputs) strips.push_back(input.receiver);
    return strips;
}

namespace {

bool exposureHolds(const AXTrackBinding::Binding& binding) {
    return !binding.exposure || binding.exposure->isIntact();
}

bool headerRowsBound(const std::vector<TrackState>& first, const std::vector<TrackState>& second, bool bothExposures) {
    for (std::size_t i = 0; i < first.size() && i < second.size(); ++i) {
        const auto& a = first[i].physicalBinding;
        const auto& b = second[i].physicalBinding;
        if (!a || !b || !exposureHolds(*a) || (bothExposures && !exposureHolds(*b))) return false;
        if (!(a->window == b->window) || !(a->header == b->header) || a->document != b->document) return false;
    }
    return true;
}

} // namespace

bool headerRowsStillBound(const std::vector<TrackState>& first, const std::vector<TrackState>& second) {
    return headerRowsBound(first, second, false);
}

bool headerRowPairsStillBound(const std::vector<TrackState>& first, const std::vector<TrackState>& second) {
    return headerRowsBound(first, second, true);
}

} // namespace corvane::ApprovedSessionRepair
