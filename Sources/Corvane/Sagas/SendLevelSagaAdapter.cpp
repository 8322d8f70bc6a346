/*
 * Decides from the plan alone whether it is the one supported send level change, testing its shape
 * first and its parameter values last.
 */
#include "Corvane/Sagas/SendLevelSagaAdapter.hpp"

#include "Corvane/Sagas/SagaParamRules.hpp"

namespace corvane {

bool SendLevelSagaAdapter::recognizePlan(const SagaPlan& plan) {
    if (!SagaParamRules::isSingleSubmittedStep(plan)) return false;
    // Taking the front needs a step to exist, so the single-step check has to stay ahead of it.
    const auto& step = plan.steps.front();
    if (step.operationID != OperationID::mixerSetSendLevelVerified || !step.targetRef) return false;
    if (!SagaParamRules::hasOnlyKeys(step.params, {"ordinal", "level_db", "expected_current", "project_ref"}))
        return false;
    // The level texts travel as texts: a hyphen-minus with the digit six, and with U+221E.
    return SagaParamRules::isNonNegativeInteger(step.params, "ordinal") &&
           SagaParamRules::equals(step.params, "level_db", "-6") &&
           SagaParamRules::equals(step.params, "expected_current", "-\u221E") &&
           SagaParamRules::declaresInverse(step, OperationID::mixerSetSendLevelVerified, "level_db") &&
           SagaParamRules::projectReferenceAcceptable(step.params);
}

} // namespace corvane
