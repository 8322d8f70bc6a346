/*
 * Builds the approved repair and decides which saga steps and goals it lets through.
 * makeApprovedRepair moves plan, goals and services into one shared object and ties its record
 * back to it, so code that sees only the record can reach the repair's checks. admitsStep is the
 * central gate: it holds a step against the captured goals, and the input and send lookups and the
 * No Output authority go through it. Other answers depend on progress flags such as
 * outputAttempted, outputApplied and outputInverseConsumed, so the same question can be answered
 * differently before the forward write, after it and during the inverse. withRepairBound makes the
 * record current for one call.
 */
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"

#include <algorithm>
#include <set>

#include "Corvane/Accessibility/Lookup/AXLogicProElements+HeaderState.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/MixerNavigation.hpp"
#include "Corvane/Accessibility/Plugins/AXPluginInstanceIdentity.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/Verified/ExactValueEquality.hpp"

namespace corvane::ApprovedSessionRepair {

using json = nlohmann::json;
using K = OutputAssignment::Kind;

namespace {

// Equal size plus every key present means exactly these keys, so a step with an extra parameter is
// refused and not quietly accepted. The listed keys must be distinct.
bool sameKeys(const SagaParams& params, std::initializer_list<std::string_view> keys) {
    if (params.size() != keys.size()) return false;
    return std::all_of(keys.begin(), keys.end(), [&](std::string_view key) { return params.contains(std::string(key)); });
}

// The pointer leads into the step's own parameters and is null when the key is absent, which
// isString takes as no match.
const json* param(const SagaParams& params, const std::string& key) {
    const auto found = params.find(key);
    return found == params.end() ? nullptr : &found->second;
}

bool inverseIs(const SagaStep& step, OperationID operation, std::string_view parameter) {
    return step.expectedInverse.operationID == operation && step.expectedInverse.valueParameter == parameter;
}

bool isString(const json* value, const std::string& text) {
    return value && value->is_string() && value->get_ref<const std::string&>() == text;
}

bool samePair(const HeldSelectionAssociation::Pair& a, const HeldSelectionAssociation::Pair& b) {
    return a.track.equals(b.track) && a.strip.equals(b.strip);
}

bool isStereoOrNone(const OutputAssignment& assignment) {
    return assignment.kind == K::stereoOutput || assignment.kind == K::noOutput;
}

// Folds a failed read and an absent name into one empty value. Compared with an expected name,
// either counts as a mismatch.
std::optional<std::string> readName(AXHelpers::Result<std::optional<std::string>> result) {
    if (!result || !*result) return std::nullopt;
    return **result;
}

// The strip's mixer must be the one that the main window shows now; a mixer area rebuilt as
// another element does not pass.
bool mixerAreaFound(const AXMixerStripBinding::Binding& strip, const AXLogicProElements::Runtime& runtime) {
    const auto lookup = AXLogicProElements::findMainWindowMixerArea(runtime);
    return lookup.mixer && *lookup.mixer == strip.mixer;
}

} // namespace

// ---- Derived goals ----

std::vector<NameGoal> ApprovedRepair::changingNameGoals() const {
    std::vector<NameGoal> changing;
    // Without a rename capture no goal counts as changing, even if its names differ. With one,
    // goals Audio 1 to Bass and Drums to Drums give only the first.
    if (!renameCapture) return changing;
    for (const auto& goal : nameGoals)
        if (goal.name != goal.before) changing.push_back(goal);
    return changing;
}

std::optional<OutputTask> ApprovedRepair::effectiveOutputTask() const {
    if (outputTask) return outputTask;
    // An input goal that comes with a rename gets a derived output task. The input's sink fills
    // both assignment places, so the task describes an output that stays as it is.
    if (!inputTask || changingNameGoals().empty()) return std::nullopt;
    const auto& input = *inputTask;
    return OutputTask{input.reference, input.mixerRef, input.pair, input.sink, input.sink, input.capture, input.handle};
}

std::vector<std::int64_t> ApprovedRepair::canonicalBusNumbers(const OutputTask& task) {
    // The bus before comes first, then the desired one unless it is the same. Bus 3 to bus 5 gives
    // [3, 5], bus 3 to bus 3 gives [3], and Stereo Output to bus 5 gives [5].
    std::vector<std::int64_t> buses;
    if (task.before.kind == K::bus) buses.push_back(task.before.bus);
    if (task.desired.kind == K::bus && std::find(buses.begin(), buses.end(), task.desired.bus) == buses.end())
        buses.push_back(task.desired.bus);
    return buses;
}

// ---- Step admission ----

bool ApprovedRepair::admitsStep(const SagaStep& step) const {
    // The first branch whose goal matches the step decides it, and a mismatch inside that branch
    // refuses instead of falling through to the next. Both directions are admitted here; which one
    // is due is left to the code that runs the step.
    const auto inPlan = [&] { return std::find(plan.steps.begin(), plan.steps.end(), step) != plan.steps.end(); };
    const auto targets = [&](const TargetReference& reference) { return step.targetRef && *step.targetRef == reference; };
    // 1, 2: the input and send steps are admitted only as their plan steps, whole.
    if (inputTask && step.operationID == OperationID::mixerSetInputBusVerified) return inPlan();
    if (sendTask && step.operationID == OperationID::mixerSetSendOutputVerified) return inPlan();
    // 3: the forward output write or the one restoring the captured output.
    if (outputTask && step.operationID == OperationID::mixerSetOutputVerified) {
        if (!targets(outputTask->reference) || !sameKeys(step.params, {"destination"})) return false;
        const json* destination = param(step.params, "destination");
        const std::string text = destination && destination->is_string() ? destination->get<std::string>() : "";
        if (text != outputTask->before.canonicalText() && text != outputTask->desired.canonicalText()) return false;
        // The declared inverse must be the same operation driven by the same parameter, so that
        // whatever is written can be taken back by a step that this gate also admits.
        return inverseIs(step, OperationID::mixerSetOutputVerified, "destination");
    }
    // 4: the sort by the policy's criterion to the expected or the captured order, as list text.
    if (sortTask && step.operationID == OperationID::tracksSortVerified) {
        if (!targets(projectRef) || !sameKeys(step.params, {"criterion", "expected_order"})) return false;
        // Both directions carry the policy's forward criterion. A restoring step is recognised by
        // its order alone, and executeSortGoalStep picks the inverse criterion itself.
        if (!isString(param(step.params, "criterion"), std::string(TrackSortCriteria::rawValue(sortTask->policy.criterion)))) return false;
        const json* given = param(step.params, "expected_order");
        const json order = given ? *given : json(nullptr);
        // Compares the encoded text byte for byte. A list that cannot be encoded matches nothing,
        // so it refuses.
        const auto matches = [&](const std::vector<std::string>& list) {
            const auto encoded = encodeStringListJSON(list);
            return encoded && structurallyEqualJSON(*encoded, order, JSONTextEquality::bytes);
        };
        if (!matches(sortTask->before) && !matches(sortTask->policy.expectedOrder)) return false;
        return inverseIs(step, OperationID::tracksSortVerified, "expected_order");
    }
    // 5: a changing name goal's forward or restoring rename.
    for (const auto& goal : changingNameGoals()) {
        // Goals for other tracks are passed over; the first one for the step's target decides.
        // Another operation aimed at a track being renamed is therefore refused here.
        if (!targets(goal.reference)) continue;
        if (step.operationID != OperationID::tracksRename || !sameKeys(step.params, {"name"})) return false;
        const json* name = param(step.params, "name");
        if (!isString(name, goal.name) && !isString(name, goal.before)) return false;
        return inverseIs(step, OperationID::tracksRename, "name");
    }
    // 6: the Mixer visibility, either way.
    if (!mixerTask) return false;
    if (step.operationID != OperationID::navigateToggleView || !targets(projectRef) ||
        !sameKeys(step.params, {"view", "visible"}) || !isString(param(step.params, "view"), "mixer"))
        return false;
    // Must be a real boolean, since text such as "true" would leave the direction open. Both
    // values are admitted, one for the change and one for its inverse.
    const json* visible = param(step.params, "visible");
    if (!visible || !visible->is_boolean()) return false;
    return inverseIs(step, OperationID::navigateToggleView, "visible");
}

// ---- The No Output authority ----

bool ApprovedRepair::authorizesNoOutputChange(const OutputAssignment& current, const OutputAssignment& destination,
                                              const Pair& heldPair) const {
    // Valid only while this repair's own record is the bound one, so a change requested outside a
    // bound step finds no authority.
    if (ApprovedSessionRepair::current() != &record_ || !outputFootprintCheck()) return false;
    // The authority is for an output goal on its own: a rename, input or send goal beside it
    // withdraws it, and the plan must be one admitted step.
    if (!nameGoals.empty() || inputTask || sendTask || !outputTask) return false;
    if (!hasCanonicalIdentity() || plan.steps.size() != 1 || !admitsStep(plan.steps.front())) return false;
    const auto& task = *outputTask;
    // Only a change between Stereo Output and No Output qualifies, in either direction; a bus on
    // either side refuses.
    const bool toNone = task.before.kind == K::stereoOutput && task.desired.kind == K::noOutput;
    const bool fromNone = task.before.kind == K::noOutput && task.desired.kind == K::stereoOutput;
    if (!toNone && !fromNone) return false;
    // A pair recorded in outputPair takes the place of the captured one, and the held pair must
    // match it in track, strip and document.
    const Pair& reference = outputPair ? *outputPair : task.pair;
    if (!samePair(heldPair, reference) || heldPair.track.document != document || heldPair.strip.document != document)
        return false;
    if (!isStereoOrNone(current) || !isStereoOrNone(destination)) return false;
    // Progress picks the direction. From Stereo Output to No Output, an untouched goal allows only
    // that change. The way back needs the forward write attempted and applied and the inverse
    // already marked consumed. An attempt that was never applied authorizes neither.
    if (!outputAttempted && !outputInverseConsumed) return current == task.before && destination == task.desired;
    if (outputAttempted && outputApplied && outputInverseConsumed)
        return current == task.desired && destination == task.before;
    return false;
}

// ---- Goal context for the saga adapters ----

std::optional<InputBusApprovedRepair::InputGoal> ApprovedRepair::inputGoalForStep(const SagaStep& step) {
    if (!inputTask || step.operationID != OperationID::mixerSetInputBusVerified || !admitsStep(step)) return std::nullopt;
    // The input write must be the last step, since the name effect that it relies on comes from
    // the rename before it.
    if (plan.steps.empty() || !(plan.steps.back() == step)) return std::nullopt;
    // Two plan shapes are accepted: the input step alone, or one rename followed by the input
    // step. A plan of three steps gives no goal.
    const bool single = plan.steps.size() == 1;
    const bool afterRename = plan.steps.size() == 2 && changingNameGoals().size() == 1 &&
                             plan.steps.front().operationID == OperationID::tracksRename;
    if ((!single && !afterRename) || !hasCanonicalIdentity()) return std::nullopt;
    return InputGoal{step, inputTask->pair, inputTask->control, inputTask->capture};
}

std::optional<InputBusApprovedRepair::InputGoal> ApprovedRepair::inputBusParameters() {
    // Covers an input goal that changes nothing. The step is built from the task itself, so the
    // input can be checked even though the plan need not hold a step for it.
    if (!inputTask || inputTask->desired != inputTask->before || !hasCanonicalIdentity()) return std::nullopt;
    return InputGoal{inputBusSagaStep(*inputTask, projectRef), inputTask->pair, inputTask->control, inputTask->capture};
}

std::optional<ExactTrackNameAdapter::VerifiedNameEffect> ApprovedRepair::nameCustodyForInputStep(const Pair& pair) const {
    if (!inputTask) return std::nullopt;
    const auto changing = changingNameGoals();
    // Exactly one rename may be changing, and it must concern the input's own track; otherwise the
    // name effect could belong to another channel.
    if (changing.size() != 1 || !(changing.front().reference == inputTask->reference)) return std::nullopt;
    if (!pair.track.equals(inputTask->pair.track)) return std::nullopt;
    // The proof needs the rename's recorded inverse with its mirror and the retained strip name; a
    // rename that has not run leaves none of these, so custody is refused.
    const auto execution = nameExecutions.find(changing.front().reference.rawValue);
    if (execution == nameExecutions.end() || !execution->second.inverse || !execution->second.inverse->mirror ||
        !execution->second.inverse->mirror->retainedStripName)
        return std::nullopt;
    const auto& inverse = *execution->second.inverse;
    const auto& mirror = *inverse.mirror;
    if (!mirror.pair.track.equals(pair.track) || !mirror.pair.strip.equals(pair.strip)) return std::nullopt;
    // The name that was written must be the one the goal approved, before the live names are
    // compared with it.
    if (changing.front().name != inverse.written) return std::nullopt;
    const auto& runtime = pair.track.runtime;
    // Header and strip are checked against different names: the header must read the written name,
    // the strip the retained one. Both are read live, so a rename made since then refuses.
    if (readName(AXLogicProElements::readTrackHeaderName(pair.track.header, runtime.ax)) != inverse.written)
        return std::nullopt;
    if (readName(AXPluginInstanceIdentity::readStripNameField(pair.strip.strip, runtime.ax)) != *mirror.retainedStripName)
        return std::nullopt;
    if (!pair.track.stableHeaderIndex() || !mixerAreaFound(pair.strip, runtime)) return std::nullopt;
    return ExactTrackNameAdapter::VerifiedNameEffect{mirror.pair, inverse.written, *mirror.retainedStripName};
}

bool ApprovedRepair::inputStepNameEffectHolds(const Pair& pair) const {
    // No name goals means nothing to prove. A changing name needs the full custody above. A single
    // unchanged goal only needs its track to be the input's and the header to read the same name
    // still.
    if (nameGoals.empty()) return true;
    if (!changingNameGoals().empty()) return nameCustodyForInputStep(pair).has_value();
    if (nameGoals.size() != 1 || !inputTask) return false;
    const auto& goal = nameGoals.front();
    if (!(goal.reference == inputTask->reference) || !goal.binding.equals(pair.track) || goal.name != goal.before)
        return false;
    const auto& runtime = pair.track.runtime;
    return readName(AXLogicProElements::readTrackHeaderName(pair.track.header, runtime.ax)) == goal.name &&
           pair.track.stableHeaderIndex() && mixerAreaFound(pair.strip, runtime);
}

std::optional<OutputAssignment> ApprovedRepair::outputGoalForStep(const Pair& pair) const {
    // Answers only for an unchanged input beside an output change, with no name goals. It gives
    // the desired output between the proven forward write and the start of its inverse; outside
    // that span the output cannot be relied on.
    if (!inputTask || inputTask->desired != inputTask->before || !nameGoals.empty() || !outputTask) return std::nullopt;
    if (!outputAttempted || !outputApplied || outputInverseConsumed) return std::nullopt;
    if (plan.steps.size() != 1 || plan.steps.front().operationID != OperationID::mixerSetOutputVerified)
        return std::nullopt;
    // Input and output goals must name the same track and mixer references, or the output written
    // for one channel would be expected on another.
    if (!(inputTask->reference == outputTask->reference) || !(inputTask->mixerRef == outputTask->mixerRef))
        return std::nullopt;
    if (!pair.track.equals(inputTask->pair.track)) return std::nullopt;
    const Pair& held = outputPair ? *outputPair : outputTask->pair;
    if (!held.track.equals(pair.track) || !held.strip.equals(pair.strip)) return std::nullopt;
    return outputTask->desired;
}

std::optional<SendRemovalApprovedRepair::SendGoal> ApprovedRepair::sendGoalForStep(const SagaStep& step) {
    // Admission already requires the step to equal a plan step, so only the canonical identity is
    // left to prove.
    if (!sendTask || step.operationID != OperationID::mixerSetSendOutputVerified || !admitsStep(step) ||
        !hasCanonicalIdentity())
        return std::nullopt;
    return SendGoal{sendTask->pair, sendTask->control};
}

// ---- Saga step entry points ----

ToolResult ApprovedRepair::withRepairBound(const std::function<ToolResult()>& body) {
    // The record holds a copy of the sort order, so it is refreshed on each call; otherwise the
    // body could see the order from an earlier step. Binding and Mixer scope both end when the
    // body returns or throws.
    record_.sortLeafOrder = sortLeafOrder;
    Binding bound(record_);
    // A Mixer visibility request in the body is the repair's own step.
    ApprovedMixerVisibilityStepScope mixerStep(
        [this](bool visible, const AXLogicProElements::Runtime& runtime) { return runMixerVisibilityStep(visible, runtime); });
    return body();
}


// ---- Construction ----

std::shared_ptr<ApprovedRepair> makeApprovedRepair(CompiledRepairInputs inputs) {
    // Shared ownership is required: acquireVerificationMixerNavigation calls weak_from_this, which
    // gives a usable pointer only for an object held by a shared_ptr.
    std::shared_ptr<ApprovedRepair> repair(new ApprovedRepair());
    repair->plan.steps = std::move(inputs.steps);
    repair->plan.idempotencyKey = inputs.idempotencyKey;
    repair->plan.canonicalPlanID = inputs.planID;
    repair->plan.canonicalDigest = inputs.digest;
    auto& goals = inputs.goals;
    repair->projectRef = goals.projectRef;
    repair->document = goals.document;
    repair->mixerTask = goals.mixer;
    repair->nameGoals = goals.names;
    repair->renameCapture = goals.renameCapture;
    repair->selectionOrigin = goals.selectionOrigin;
    repair->sortTask = goals.sort;
    repair->outputTask = goals.output;
    repair->sendTask = goals.send;
    repair->inputTask = goals.input;
    repair->receiverKeeps = goals.receivers;
    repair->cache = inputs.services.cache;
    repair->registry = inputs.services.registry;
    repair->journal = inputs.services.journal;
    // The two epochs come from different sources, the capture and the registry snapshot, and are
    // kept apart so that each is compared with its own.
    repair->cacheProjectEpoch = inputs.capture.projectEpoch;
    repair->registryProjectEpoch = inputs.snapshotProjectEpoch;
    // The channel's view of the repair: its sort leaf order once a sort step records one, and its
    // No Output authority. The repair outlives every binding of its record.
    ApprovedRepair* self = repair.get();
    repair->record_.authorizesNoOutputChange = [self](const OutputAssignment& current, const OutputAssignment& destination,
                                                      const HeldSelectionAssociation::Pair& pair) {
        return self->authorizesNoOutputChange(current, destination, pair);
    };
    // The flag keeps a failed read apart from an order that is merely empty, so a caller has to
    // test it before using the list.
    repair->record_.readTrackLeafOrder = [self]() -> std::pair<bool, std::vector<std::string>> {
        auto read = self->readTrackLeafOrder();
        if (!read) return {false, {}};
        return {true, std::move(read->second)};
    };
    // The Send custody's receiver renewal and its companions are the repair's own; tests may swap them.
    auto& hooks = repair->sendRenewalHooks;
    hooks.renewSendReceiver = [self](const ApprovedRepair::SendReceiverRenewalArguments& a)
        -> std::optional<SendRemovalApprovedRepair::SendReadCustody> {
        // The stage is dereferenced in the call below, so a request without one ends here with no
        // renewal.
        if (!a.stage) return std::nullopt;
        return self->renewSendReceiver(a.sourceCurrent, a.source, a.renewal, a.association, a.runtime, a.task,
                                       a.capturedControl, *a.stage, a.sourceState, a.scope, a.originalHeader,
                                       a.renewedSource, a.buses, a.continuedChange, a.decidingBefore,
                                       a.decidingChecks, a.destination, a.sourceInputState, a.suppressed);
    };
    hooks.acceptsChangedSendObservation = &ApprovedRepair::acceptsChangedSendObservation;
    hooks.acceptsSourceRenewal = &ApprovedRepair::acceptsSourceRenewal;
    hooks.logSendInputReadRefusal = &ApprovedRepair::logSendInputReadRefusal;
    return repair;
}

} // namespace corvane::ApprovedSessionRepair
