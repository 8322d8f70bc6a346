/*
 * Recognises a send output step as a creation, a removal or a replacement, and derives from that
 * its before-value, its desired value and the inverse that will undo it. An adapter comes either
 * from a plan that passes recognition or from an approved repair, which supplies the control and
 * the pair itself. Reads and writes first bind a trace context bounded by the caller's deadline,
 * then hand over to the body methods. The inverse is owned only after an effect has been recorded.
 */
#include "Corvane/Sagas/Sends/SendRemovalSagaAdapter.hpp"

#include <algorithm>
#include <chrono>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/Core/Registry/OperationSpec.hpp"
#include "Corvane/Sagas/Engine/SagaParamRules.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/State/TargetRefResolver.hpp"
#include "Corvane/State/TargetRegistry.hpp"

namespace corvane {

namespace {

using Kind = OutputAssignment::Kind;

const nlohmann::json& sendRemovalNoSend() {
    static const nlohmann::json value{{"kind", "no_send"}};
    return value;
}

const nlohmann::json& sendRemovalStereoOutput() {
    static const nlohmann::json value{{"kind", "stereo_output"}};
    return value;
}

// The destination object's "number" as written is a JSON integer (3, not 3.0).
bool sendRemovalNumberIsInteger(const nlohmann::json& destination) {
    // `find` on a JSON value that is not an object returns `end`, so a destination written as text
    // gives false here and does not throw.
    auto number = destination.find("number");
    return number != destination.end() && number->is_number_integer();
}

bool sendRemovalTargetsEqual(const std::optional<TargetReference>& a, const std::optional<TargetReference>& b) {
    // Two absent targets are equal; one absent and one present are not.
    if (!a || !b) return !a && !b;
    return a->rawValue == b->rawValue;
}

} // namespace

const std::vector<int>& SendRemovalSagaAdapter::sendTimings() {
    static const std::vector<int> timings{1500, 1000, 2000, 80};
    return timings;
}

SendSagaRechecks::SendEngine SendRemovalSagaAdapter::routingEngine() {
    return [](const AccessibilityChannel::RoutingPopupRead& read,
              const std::optional<AccessibilityChannel::SendReplacement>& intent) {
        // Works on a copy because the request is const. Without an intent it runs just as it was
        // given; with one, the operation name and the replacement turn the same request into a
        // write.
        auto call = read;
        if (intent) {
            call.operation = "mixer.set_send_output_verified";
            call.replacement = std::make_shared<const AccessibilityChannel::SendReplacement>(*intent);
        }
        return AccessibilityChannel::runCheckedRoutingPopup(call);
    };
}

SendRemovalSagaAdapter::SendRemovalSagaAdapter(SagaStep forwardStep, std::optional<Control> control,
                                               std::shared_ptr<SendRemovalApprovedRepair> repair)
    : forward(std::move(forwardStep)), capturedControl(std::move(control)), approved(std::move(repair)) {}

std::shared_ptr<SendRemovalSagaAdapter> SendRemovalSagaAdapter::initForPlan(const SagaPlan& plan) {
    // The empty test comes first so that `front()` below has a step to return.
    if (plan.steps.empty() || !recognizePlan(plan)) return nullptr;
    return std::make_shared<SendRemovalSagaAdapter>(plan.steps.front(), std::nullopt, nullptr);
}

std::shared_ptr<SendRemovalSagaAdapter>
SendRemovalSagaAdapter::initForApprovedPlan(const std::shared_ptr<SendRemovalApprovedRepair>& repair,
                                            const SagaPlan& plan) {
    // Unlike `initForPlan`, this does not call `recognizePlan`: the plan may hold other steps, and
    // the repair decides whether it has a goal for the send step.
    if (!repair) return nullptr;
    std::vector<const SagaStep*> sends;
    for (const auto& step : plan.steps)
        if (step.operationID == OperationID::mixerSetSendOutputVerified) sends.push_back(&step);
    // None or several send output steps are refused, since one adapter holds a single forward
    // step.
    if (sends.size() != 1) return nullptr;
    auto goal = repair->sendGoalForStep(*sends.front());
    if (!goal) return nullptr;
    auto adapter = std::make_shared<SendRemovalSagaAdapter>(*sends.front(), goal->control, repair);
    // The pair comes from the repair's goal and is set after construction, because the constructor
    // does not take one.
    adapter->pair = goal->pair;
    return adapter;
}

bool SendRemovalSagaAdapter::handlesStep(const SagaStep& step) const {
    if (step == forward) return true;
    // Before an effect is recorded there is nothing to undo, so only the forward step itself is
    // owned.
    if (!effectRecorded()) return false;
    // The inverse the saga builds: the forward step with the before-value as its "destination".
    SagaParams inverse = forward.params;
    // A creation starts from an empty slot, so its inverse is a removal. Otherwise the inverse
    // names the old destination: for a send moved from bus 3 to bus 5, the canonical text of bus
    // 3.
    if (isCreationStep(forward)) {
        inverse["destination"] = "no_send";
    } else {
        auto before = expectedBeforeDestination(forward);
        inverse["destination"] = before ? before->canonicalText() : std::string();
    }
    // Only "destination" may differ from the forward step. The other parameters,
    // "expected_current" included, must still hold the forward values, as must the target and the
    // declared inverse.
    return step.operationID == forward.operationID && sendRemovalTargetsEqual(step.targetRef, forward.targetRef) &&
           sagaParamsEqual(step.params, inverse) && step.expectedInverse == forward.expectedInverse;
}

std::shared_ptr<OperationTraceContext> SendRemovalSagaAdapter::stepContext() {
    auto parent = OperationTraceContext::current();
    // Time is taken from the parent's clock when there is one, so that it can be compared with the
    // parent's deadline.
    const auto now = parent ? parent->now() : std::chrono::steady_clock::now();
    const MonotonicInstant start =
        parent && parent->deadline() ? *parent->deadline() : now + std::chrono::seconds(25);
    const auto* spec = OperationRegistry::findSpec("logic_mixer", "set_send_output_verified");
    const int seconds = spec ? deadlineSeconds(spec->deadline) : deadlineSeconds(DeadlineClass::medium);
    OperationTraceContext::Fields fields;
    // The earlier limit wins. With 10 seconds left on the parent and 20 allowed for the command,
    // the step gets 10; with no parent deadline, the first limit is 25 seconds from now.
    fields.deadline = std::min(start, MonotonicInstant(now + std::chrono::seconds(seconds)));
    if (parent) {
        fields.parentTraceID = parent->currentTraceID();
        fields.mutationGateAcquired = parent->mutationGateAcquired();
        // The closure keeps the parent alive for as long as the child may ask for the time.
        fields.clock = [parent] { return parent->now(); };
    }
    // Set with or without a parent; without one the answer is false, so the child does not claim a
    // gate nobody holds.
    fields.ownsGate = [parent] { return parent && parent->ownsGate(); };
    // Either source is enough: the current task being cancelled, or the parent having been asked
    // to stop.
    fields.cancellationRequested = [parent] {
        return SessionPopulationObservation::isCurrentTaskCancelled() || (parent && parent->cancellationRequested());
    };
    // The child shares the parent's write latch and does not start its own, so both see the same
    // latch state.
    return OperationTraceContext::make(std::move(fields), parent ? parent->writeLatch() : nullptr);
}

bool SendRemovalSagaAdapter::projectReferenceHolds(TargetRegistry& registry) const {
    nlohmann::json params = nlohmann::json::object();
    for (const auto& [key, value] : forward.params) params[key] = value;
    // The check returns a value when the reference fails, so an empty result means it holds.
    return !TargetRefResolver::checkProjectRef(params, &registry, "saga.send_removal").has_value();
}

std::optional<ObservedState> SendRemovalSagaAdapter::captureBeforeState(const SagaStep& step, StateCache& cache,
                                                                        TargetRegistry& registry,
                                                                        const SendSagaRechecks::SendEngine& engine) {
    OperationTraceContext::Binding frame(stepContext());
    return beforeStateBody(step, cache, registry, engine);
}

StepResult SendRemovalSagaAdapter::executeStep(const SagaStep& step, const Services& services) {
    OperationTraceContext::Binding frame(stepContext());
    return stepBody(step, services);
}

std::optional<ObservedState> SendRemovalSagaCustody::captureBeforeState(const SagaStep& step) {
    // The adapter takes both by reference, so a missing cache or registry ends here with no
    // before-state.
    if (!services_.cache || !services_.registry) return std::nullopt;
    return adapter_->captureBeforeState(step, *services_.cache, *services_.registry, services_.engine);
}

bool SendRemovalSagaAdapter::recognizePlan(const SagaPlan& plan) {
    if (!SagaParamRules::isSingleSubmittedStep(plan)) return false;
    const auto& step = plan.steps.front();
    if (step.operationID != OperationID::mixerSetSendOutputVerified || !step.targetRef) return false;
    if (!SagaParamRules::hasOnlyKeys(step.params,
                                     {"ordinal", "destination", "expected_current", "replace_existing", "project_ref"}))
        return false;
    if (!SagaParamRules::isNonNegativeInteger(step.params, "ordinal")) return false;
    // A creation requires "replace_existing" false. Any other step needs it true together with a
    // known before-value, since without one no inverse could be built.
    if (!isCreationStep(step) &&
        !(expectedBeforeDestination(step) && SagaParamRules::equals(step.params, "replace_existing", true)))
        return false;
    if (!SagaParamRules::declaresInverse(step, OperationID::mixerSetSendOutputVerified, "destination")) return false;
    return SagaParamRules::projectReferenceAcceptable(step.params);
}

// Covers just the first slot going from no send to the stereo output; the same request with
// ordinal 1 is not a creation.
bool SendRemovalSagaAdapter::isCreationStep(const SagaStep& step) {
    return SagaParamRules::equals(step.params, "ordinal", 0) &&
           SagaParamRules::equals(step.params, "destination", sendRemovalStereoOutput()) &&
           SagaParamRules::equals(step.params, "expected_current", sendRemovalNoSend()) &&
           SagaParamRules::equals(step.params, "replace_existing", false);
}

// Returns the old and new destination, in that order, for the supported replacements, and nothing
// when a value is missing, cannot be parsed or forms an unsupported pair.
std::optional<std::pair<OutputAssignment, OutputAssignment>>
SendRemovalSagaAdapter::replacementPair(const SagaStep& step) {
    auto expectedValue = step.params.find("expected_current");
    auto destinationValue = step.params.find("destination");
    if (expectedValue == step.params.end() || destinationValue == step.params.end()) return std::nullopt;
    auto expected = OutputAssignment::parseDestination(expectedValue->second, "expected_current");
    auto destination = OutputAssignment::parseDestination(destinationValue->second, "destination");
    if (!expected || !destination) return std::nullopt;

    // Taken from the JSON as written, because the parsed assignment no longer shows how the number
    // was spelled.
    const bool expectedInteger = sendRemovalNumberIsInteger(expectedValue->second);
    const bool destinationInteger = sendRemovalNumberIsInteger(destinationValue->second);
    bool supported = false;
    // Supported moves are physical to stereo, stereo to physical or bus, and bus to stereo or
    // another bus, with bus numbers written as integers. So bus 3 to bus 5 passes, but bus 3 to
    // bus 3 does not, nor does physical to bus.
    switch (expected->kind) {
    case Kind::physical: supported = destination->kind == Kind::stereoOutput; break;
    case Kind::stereoOutput:
        supported = destination->kind == Kind::physical || (destination->kind == Kind::bus && destinationInteger);
        break;
    case Kind::bus:
        supported = (destination->kind == Kind::bus && destination->bus != expected->bus && expectedInteger &&
                     destinationInteger) ||
                    (destination->kind == Kind::stereoOutput && expectedInteger);
        break;
    // An empty slot is never the start of a replacement; filling one is left to `isCreationStep`.
    case Kind::noOutput: break;
    }
    if (!supported) return std::nullopt;
    return std::pair{*expected, *destination};
}

std::optional<OutputAssignment> SendRemovalSagaAdapter::expectedBeforeDestination(const SagaStep& step) {
    // A removal is matched first, as its destination is no send and `replacementPair` supports no
    // such move.
    if (SagaParamRules::equals(step.params, "destination", sendRemovalNoSend()) &&
        SagaParamRules::equals(step.params, "expected_current", sendRemovalStereoOutput()))
        return OutputAssignment::stereoOutput();
    if (auto pair = replacementPair(step)) return pair->first;
    return std::nullopt;
}

// Gives the goal as JSON text even where the step wrote an object: {"kind": "no_send"} becomes
// "no_send". A step of none of the three kinds gives nothing.
std::optional<nlohmann::json> SendRemovalSagaAdapter::desiredDestinationValue(const SagaStep& step) {
    if (isCreationStep(step)) return nlohmann::json("stereo_output");
    if (SagaParamRules::equals(step.params, "destination", sendRemovalNoSend())) return nlohmann::json("no_send");
    if (auto pair = replacementPair(step)) return nlohmann::json(pair->second.canonicalText());
    return std::nullopt;
}

} // namespace corvane
