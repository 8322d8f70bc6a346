/*
 * Decides from the plan alone whether it is a supported send mode change, testing its shape first
 * and its parameter values last.
 */
#include "Corvane/Sagas/SendModeSagaAdapter.hpp"

#include "Corvane/Sagas/SagaParamRules.hpp"

namespace corvane {

bool SendModeSagaAdapter::recognizePlan(const SagaPlan& plan) {
    if (!SagaParamRules::isSingleSubmittedStep(plan)) return false;
    const auto& step = plan.steps.front();
    if (step.operationID != OperationID::mixerSetSendModeVerified || !step.targetRef) return false;
    if (!SagaParamRules::hasOnlyKeys(step.params, {"ordinal", "mode", "expected_current", "project_ref"})) return false;
    // Only the target mode has a choice; the starting mode is fixed, so post_fader to post_pan
    // passes and pre_fader to post_pan does not.
    const bool supportedMode =
        SagaParamRules::equals(step.params, "mode", "pre_fader") || SagaParamRules::equals(step.params, "mode", "post_pan");
    return SagaParamRules::isNonNegativeInteger(step.params, "ordinal") && supportedMode &&
           SagaParamRules::equals(step.params, "expected_current", "post_fader") &&
           SagaParamRules::declaresInverse(step, OperationID::mixerSetSendModeVerified, "mode") &&
           SagaParamRules::projectReferenceAcceptable(step.params);
}

} // namespace corvane
