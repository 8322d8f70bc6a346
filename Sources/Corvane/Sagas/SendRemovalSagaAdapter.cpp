/*
 * Sorts a send destination step into creation, removal or replacement by comparing its
 * "destination" and "expected_current" parameters, and refuses what fits none of them. Recognition
 * accepts a plan only if its step falls into one of these shapes and its "replace_existing" flag
 * agrees. The same classification then yields the destination expected before the change and the
 * text expected after it, so a new shape has to be added to all of these methods together.
 */
#include "Corvane/Sagas/SendRemovalSagaAdapter.hpp"

#include "Corvane/Sagas/SagaParamRules.hpp"

namespace corvane {

namespace {

using Kind = OutputAssignment::Kind;

// The nested braces make this the object {"kind": "no_send"} rather than a two-element array. The
// static local is built once, on first use.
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
    auto number = destination.find("number");
    return number != destination.end() && number->is_number_integer();
}

} // namespace

bool SendRemovalSagaAdapter::recognizePlan(const SagaPlan& plan) {
    if (!SagaParamRules::isSingleSubmittedStep(plan)) return false;
    const auto& step = plan.steps.front();
    if (step.operationID != OperationID::mixerSetSendOutputVerified || !step.targetRef) return false;
    if (!SagaParamRules::hasOnlyKeys(step.params,
                                     {"ordinal", "destination", "expected_current", "replace_existing", "project_ref"}))
        return false;
    if (!SagaParamRules::isNonNegativeInteger(step.params, "ordinal")) return false;
    // A creation carries "replace_existing" false, while a removal or replacement must carry true,
    // since both act on a send that is already there.
    if (!isCreationStep(step) &&
        !(expectedBeforeDestination(step) && SagaParamRules::equals(step.params, "replace_existing", true)))
        return false;
    if (!SagaParamRules::declaresInverse(step, OperationID::mixerSetSendOutputVerified, "destination")) return false;
    return SagaParamRules::projectReferenceAcceptable(step.params);
}

bool SendRemovalSagaAdapter::isCreationStep(const SagaStep& step) {
    return SagaParamRules::equals(step.params, "ordinal", 0) &&
           SagaParamRules::equals(step.params, "destination", sendRemovalStereoOutput()) &&
           SagaParamRules::equals(step.params, "expected_current", sendRemovalNoSend()) &&
           SagaParamRules::equals(step.params, "replace_existing", false);
}

// Both sides must parse before the pair is judged. Bus 3 to bus 5 is returned as a pair; bus 3 to
// bus 3 gives nothing, as it would change nothing.
std::optional<std::pair<OutputAssignment, OutputAssignment>>
SendRemovalSagaAdapter::replacementPair(const SagaStep& step) {
    auto expectedValue = step.params.find("expected_current");
    auto destinationValue = step.params.find("destination");
    if (expectedValue == step.params.end() || destinationValue == step.params.end()) return std::nullopt;
    auto expected = OutputAssignment::parseDestination(expectedValue->second, "expected_current");
    auto destination = OutputAssignment::parseDestination(destinationValue->second, "destination");
    if (!expected || !destination) return std::nullopt;

    // The integer test looks at the JSON as submitted, since the parsed assignment no longer shows
    // how the number was written. It is applied to bus sides only, not to physical ones.
    const bool expectedInteger = sendRemovalNumberIsInteger(expectedValue->second);
    const bool destinationInteger = sendRemovalNumberIsInteger(destinationValue->second);
    bool supported = false;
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
    case Kind::noOutput: break;
    }
    if (!supported) return std::nullopt;
    return std::pair{*expected, *destination};
}

// Removal is tested first, as a fixed pair of values; anything else has to be a supported
// replacement.
std::optional<OutputAssignment> SendRemovalSagaAdapter::expectedBeforeDestination(const SagaStep& step) {
    if (SagaParamRules::equals(step.params, "destination", sendRemovalNoSend()) &&
        SagaParamRules::equals(step.params, "expected_current", sendRemovalStereoOutput()))
        return OutputAssignment::stereoOutput();
    if (auto pair = replacementPair(step)) return pair->first;
    return std::nullopt;
}

std::optional<nlohmann::json> SendRemovalSagaAdapter::desiredDestinationValue(const SagaStep& step) {
    if (isCreationStep(step)) return nlohmann::json("stereo_output");
    // Only the destination is looked at here, so the step should already have passed recognition,
    // which also checks the expected current value.
    if (SagaParamRules::equals(step.params, "destination", sendRemovalNoSend())) return nlohmann::json("no_send");
    if (auto pair = replacementPair(step)) return nlohmann::json(pair->second.canonicalText());
    return std::nullopt;
}

} // namespace corvane
