#pragma once

// The plan a caller submits for a saga: its steps in the order they run, each with the inverse the
// caller declares for it, and the error by which a saga request is refused. Plain values.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Core/Registry/OperationID.hpp"
#include "Corvane/State/TargetReference.hpp"

namespace corvane {

/// A step's parameters, keyed as its tool command takes them.
using SagaParams = std::map<std::string, nlohmann::json>;

/// The inverse a caller declares for a step: the operation that undoes it and the parameter that
/// carries the value (the desired value in the step, the before-value in the inverse).
struct SagaExpectedInverse {
    OperationID operationID{};
    std::string valueParameter;
    friend bool operator==(const SagaExpectedInverse&, const SagaExpectedInverse&) = default;
};

struct SagaStep {
    OperationID operationID{};
    std::optional<TargetReference> targetRef;
    SagaParams params;
    SagaExpectedInverse expectedInverse;
    friend bool operator==(const SagaStep&, const SagaStep&) = default;
};

struct SagaPlan {
    std::vector<SagaStep> steps;
    std::string idempotencyKey;
    std::optional<std::string> canonicalPlanID;
    std::optional<std::string> canonicalDigest;
    friend bool operator==(const SagaPlan&, const SagaPlan&) = default;
};

/// Why a saga request was refused; its one case, `invalid`, carries the message.
struct SagaWireError {
    enum class Case { invalid };
    Case kind = Case::invalid;
    std::string message;

    static SagaWireError invalid(std::string message) { return {Case::invalid, std::move(message)}; }
    friend bool operator==(const SagaWireError&, const SagaWireError&) = default;
};

} // namespace corvane
