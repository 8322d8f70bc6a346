/*
 * Decides which input-bus plans and steps an adapter takes on, and puts the common checks in front
 * of the before-state read. A factory fixes the forward step; for an approved repair it also seeds
 * the pair and slot, so the read starts from a held pair instead of searching for one. Both
 * before-state entry points then run one shared body under a child deadline: ownership,
 * acquisition checkpoint, project reference, and last the read itself. What the run has learned so
 * far decides whether the inverse is owned too and whether a restored input can be handed to a
 * rename.
 */
#include "Corvane/Sagas/InputBus/InputBusSagaAdapter.hpp"

#include <algorithm>
#include <utility>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Sagas/Engine/SagaParamRules.hpp"
#include "Corvane/Sagas/Engine/SagaRefusalReasons.hpp"
#include "Corvane/Sagas/Sends/SendSagaStepSupport.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/State/TargetRefResolver.hpp"
#include "Corvane/State/TargetRegistry.hpp"

namespace corvane {

namespace {

// An absent key and a malformed value both come back as nothing, so callers cannot tell them
// apart.
std::optional<std::int64_t> inputBusParam(const SagaParams& params, const char* key) {
    auto found = params.find(key);
    if (found == params.end()) return std::nullopt;
    return InputBusSagaAdapter::parseBusValue(found->second);
}

// Two absent targets count as equal and one absent target does not; otherwise only the raw
// reference text is compared.
bool inputBusTargetsEqual(const std::optional<TargetReference>& a, const std::optional<TargetReference>& b) {
    if (!a || !b) return !a && !b;
    return a->rawValue == b->rawValue;
}

} // namespace

const std::vector<int>& InputBusSagaAdapter::inputTimings() {
    static const std::vector<int> timings{1500, 1000, 2000, 80};
    return timings;
}

InputBusSagaAdapter::InputBusSagaAdapter(SagaStep forwardStep, std::optional<Capture> census,
                                         std::shared_ptr<InputBusApprovedRepair> repair, bool matching)
    : forward(std::move(forwardStep)), capture(std::move(census)), approved(std::move(repair)), matchingOnly(matching) {}

std::shared_ptr<InputBusSagaAdapter> InputBusSagaAdapter::initForPlan(const SagaPlan& plan) {
    if (!recognizePlan(plan)) return nullptr;
    return std::make_shared<InputBusSagaAdapter>(plan.steps.front(), std::nullopt, nullptr, false);
}

std::shared_ptr<InputBusSagaAdapter>
InputBusSagaAdapter::initForApprovedPlan(const std::shared_ptr<InputBusApprovedRepair>& repair, const SagaPlan& plan) {
    if (!repair) return nullptr;
    // Only the first input-bus step is offered to the repair: if that one is not its goal, later
    // input steps are not tried. The plan does not pass through recognizePlan on this road.
    auto first = std::find_if(plan.steps.begin(), plan.steps.end(), [](const SagaStep& step) {
        return step.operationID == OperationID::mixerSetInputBusVerified;
    });
    if (first == plan.steps.end()) return nullptr;
    auto goal = repair->inputGoalForStep(*first);
    if (!goal) return nullptr;
    auto adapter = std::make_shared<InputBusSagaAdapter>(*first, goal->capture, repair, false);
    adapter->pair = goal->pair;
    adapter->readControl = goal->slot;
    return adapter;
}

std::shared_ptr<InputBusSagaAdapter>
InputBusSagaAdapter::initForApprovedRepair(const std::shared_ptr<InputBusApprovedRepair>& repair) {
    if (!repair) return nullptr;
    auto task = repair->inputBusParameters();
    if (!task) return nullptr;
    // The final true sets matchingOnly, which makes the read demand a footprint proof before it
    // opens the pop-up and keep the raw result as a receipt.
    auto adapter = std::make_shared<InputBusSagaAdapter>(task->step, task->capture, repair, true);
    adapter->pair = task->pair;
    adapter->readControl = task->slot;
    return adapter;
}

bool InputBusSagaAdapter::recognizePlan(const SagaPlan& plan) {
    // This has to come first, because front() below is undefined on an empty step list.
    if (!SagaParamRules::isSingleSubmittedStep(plan)) return false;
    const auto& step = plan.steps.front();
    if (step.operationID != OperationID::mixerSetInputBusVerified || !step.targetRef) return false;
    if (!SagaParamRules::hasOnlyKeys(step.params, {"destination", "expected_current", "replace_existing", "project_ref"}))
        return false;
    auto expected = inputBusParam(step.params, "expected_current");
    auto destination = inputBusParam(step.params, "destination");
    // Either value failing to parse refuses the plan, and so does a change from Bus 3 to Bus 3.
    if (!expected || !destination || *expected == *destination) return false;
    return SagaParamRules::equals(step.params, "replace_existing", true) &&
           SagaParamRules::declaresInverse(step, OperationID::mixerSetInputBusVerified, "destination") &&
           SagaParamRules::projectReferenceAcceptable(step.params);
}

std::optional<std::int64_t> InputBusSagaAdapter::parseBusValue(const std::optional<nlohmann::json>& value) {
    // Exactly two members, with both names found below, leaves no room for an extra key. Text such
    // as "bus:3" is not an object and gives nothing.
    if (!value || !value->is_object() || value->size() != 2) return std::nullopt;
    auto kind = value->find("kind");
    auto number = value->find("number");
    if (kind == value->end() || number == value->end()) return std::nullopt;
    if (!kind->is_string() || kind->get_ref<const std::string&>() != "bus" || !number->is_number_integer())
        return std::nullopt;
    // The JSON library keeps parsed non-negative integers as unsigned, so each representation is
    // range-checked in its own type: 3 passes, 0 and 257 fail here, -1 fails in the signed branch,
    // and 3.0 was already refused as a float.
    if (number->is_number_unsigned()) {
        auto n = number->get<std::uint64_t>();
        return n >= 1 && n <= 256 ? std::optional<std::int64_t>(static_cast<std::int64_t>(n)) : std::nullopt;
    }
    auto n = number->get<std::int64_t>();
    return n >= 1 && n <= 256 ? std::optional<std::int64_t>(n) : std::nullopt;
}

std::optional<std::int64_t> InputBusSagaAdapter::expectedBus() const {
    return inputBusParam(forward.params, "expected_current");
}

std::optional<std::int64_t> InputBusSagaAdapter::destinationBus() const {
    return inputBusParam(forward.params, "destination");
}

bool InputBusSagaAdapter::handlesStep(const SagaStep& step) const {
    if (step == forward) return true;
    // The inverse the saga builds: the forward step with the before-value as its "destination".
    SagaParams inverse = forward.params;
    // For a change from Bus 3 to Bus 5 the inverse carries the text "bus:3", the same form the
    // before-state reports, not the kind and number object. The other parameters, expected_current
    // included, must stay as the forward step has them.
    if (auto before = expectedBus()) inverse["destination"] = "bus:" + std::to_string(*before);
    else inverse.erase("destination");
    // Until a forward change is held there is nothing to undo, so even an exactly matching inverse
    // is not owned.
    if (!effect) return false;
    return step.operationID == forward.operationID && inputBusTargetsEqual(step.targetRef, forward.targetRef) &&
           sagaParamsEqual(step.params, inverse) && step.expectedInverse == forward.expectedInverse;
}

std::optional<InputBusSagaAdapter::Observation> InputBusSagaAdapter::restoredInputForRename() const {
    // This build's observations never carry an owned auxiliary input's creation proof.
    if (!approved || !inverseConsumed || !restored) return std::nullopt;
    return restored;
}

std::shared_ptr<OperationTraceContext> InputBusSagaAdapter::stepDeadlineContext() {
    return SendSagaStepSupport::childContext("set_input_bus_verified");
}

InputBusSagaAdapter::StepDeadlineBinding::StepDeadlineBinding() : binding(stepDeadlineContext()) {}

bool InputBusSagaAdapter::projectReferenceHolds(TargetRegistry& registry) const {
    nlohmann::json params = nlohmann::json::object();
    for (const auto& [key, value] : forward.params) params[key] = value;
    // The check answers with a refusal, so an empty answer means the reference holds.
    return !TargetRefResolver::checkProjectRef(params, &registry, "saga.input_bus").has_value();
}

std::optional<ObservedState> InputBusSagaAdapter::beforeStateBody(const SagaStep& step, StateCache& cache,
                                                                  TargetRegistry& registry) {
    // An unowned step is turned away without a note, while the two checks below name their stage.
    if (!handlesStep(step)) return std::nullopt;
    // No log line of its own: a preflight reading the step names the check in its issue.
    if (SessionPopulationObservation::checkAcquisitionCheckpoint()) {
        SagaRefusalReasons::note("Input Saga before-state refused at acquisition_checkpoint");
        return std::nullopt;
    }
    // Checked before anything is read, and again once a reading is in hand, so a project that
    // changed during the read is refused too.
    if (!projectReferenceHolds(registry)) {
        SagaRefusalReasons::note("Input Saga before-state refused at project_reference");
        return std::nullopt;
    }
    return readBeforeState(cache, registry);
}

std::optional<ObservedState> InputBusSagaAdapter::captureBeforeState(const SagaStep& step, StateCache& cache,
                                                                     TargetRegistry& registry) {
    return withStepDeadline([&] { return beforeStateBody(step, cache, registry); });
}

std::optional<ObservedState> InputBusSagaAdapter::readMatchingInput(StateCache& cache, TargetRegistry& registry) {
    if (!matchingOnly) return std::nullopt;
    // Passing the forward step itself satisfies the ownership check at its first comparison.
    return withStepDeadline([&] { return beforeStateBody(forward, cache, registry); });
}

std::optional<ObservedState> InputBusSagaCustody::captureBeforeState(const SagaStep& step) {
    // The adapter takes both services by reference, so a missing one must stop here, before the
    // dereference.
    if (!services_.cache || !services_.registry) return std::nullopt;
    return adapter_->captureBeforeState(step, *services_.cache, *services_.registry);
}

} // namespace corvane
