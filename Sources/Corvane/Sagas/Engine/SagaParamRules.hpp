#pragma once

// The small tests on a step's parameters that every plan recogniser shares. Values compare as JSON
// values of their own kind: the integer 0 is not the double 0.0, "0" is not 0, and texts compare byte
// for byte.

#include <initializer_list>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Corvane/Sagas/Engine/SagaPlan.hpp"

namespace corvane::SagaParamRules {

/// The plan has exactly one step and neither canonical field (an approved repair's plan goes its own way).
bool isSingleSubmittedStep(const SagaPlan& plan);
/// Every key of the parameters is one of `allowed`.
bool hasOnlyKeys(const SagaParams& params, std::initializer_list<std::string_view> allowed);
/// The parameter is present and a JSON integer of at least 0.
bool isNonNegativeInteger(const SagaParams& params, const char* key);
/// The parameter is present and structurally equal to `expected`.
bool equals(const SagaParams& params, const char* key, const nlohmann::json& expected);
/// "project_ref" is absent, or a text that is not blank after trimming white space and line breaks.
bool projectReferenceAcceptable(const SagaParams& params);
/// The step declares `operation` with `valueParameter` (exactly) as its inverse.
bool declaresInverse(const SagaStep& step, OperationID operation, std::string_view valueParameter);

} // namespace corvane::SagaParamRules
