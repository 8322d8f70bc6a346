/*
 * Answers yes-or-no questions about a plan, a step or its parameters, changing nothing and giving
 * no reason for a failed test. The tests do not call one another, so a caller combines the ones
 * its plan shape needs.
 */
#include "Corvane/Sagas/Engine/SagaParamRules.hpp"

#include <algorithm>

#include "Corvane/Core/ParamValues.hpp"
#include "Corvane/Core/Verified/ExactValueEquality.hpp"

namespace corvane::SagaParamRules {

bool isSingleSubmittedStep(const SagaPlan& plan) {
    return plan.steps.size() == 1 && !plan.canonicalPlanID && !plan.canonicalDigest;
}

// Empty parameters pass, so a required key needs a test of its own.
bool hasOnlyKeys(const SagaParams& params, std::initializer_list<std::string_view> allowed) {
    return std::all_of(params.begin(), params.end(), [&](const auto& member) {
        return std::find(allowed.begin(), allowed.end(), member.first) != allowed.end();
    });
}

bool isNonNegativeInteger(const SagaParams& params, const char* key) {
    auto found = params.find(key);
    if (found == params.end() || !found->second.is_number_integer()) return false;
    // The unsigned test comes first because a number above the int64_t maximum could turn negative
    // in the conversion and be refused.
    return found->second.is_number_unsigned() || found->second.get<std::int64_t>() >= 0;
}

bool equals(const SagaParams& params, const char* key, const nlohmann::json& expected) {
    auto found = params.find(key);
    return found != params.end() && structurallyEqualJSON(found->second, expected, JSONTextEquality::bytes);
}

bool projectReferenceAcceptable(const SagaParams& params) {
    auto found = params.find("project_ref");
    // Absent passes, but a present null does not, as it is no string.
    if (found == params.end()) return true;
    return found->second.is_string() && !trimWhitespaceAndNewlines(found->second.get_ref<const std::string&>()).empty();
}

bool declaresInverse(const SagaStep& step, OperationID operation, std::string_view valueParameter) {
    return step.expectedInverse.operationID == operation && step.expectedInverse.valueParameter == valueParameter;
}

} // namespace corvane::SagaParamRules
