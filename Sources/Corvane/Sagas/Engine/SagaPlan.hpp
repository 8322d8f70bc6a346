#pragma once

// The plan a caller submits for a saga: its steps in the order they run, each with the inverse the
// caller declares for it, and the error by which a saga request is refused. Plain values with one JSON
// form each (lower camel case keys); the plan hash is taken over the plan's form.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Core/Registry/OperationID.hpp"
#include "Corvane/Sagas/Engine/SagaDecodeError.hpp"
#include "Corvane/State/TargetReference.hpp"

namespace corvane {

/// The inverse a caller declares for a step: the operation that undoes it and the parameter that
/// carries the value (the desired value in the step, the before-value in the inverse).
struct SagaExpectedInverse {
    OperationID operationID{};
    std::string valueParameter;

    /// {"operationID", "valueParameter"}.
    nlohmann::json toJSON() const;
    static std::expected<SagaExpectedInverse, SagaDecodeError> fromJSON(const nlohmann::json& value);

    friend bool operator==(const SagaExpectedInverse&, const SagaExpectedInverse&) = default;
};

struct SagaStep {
    OperationID operationID{};
    std::optional<TargetReference> targetRef;
    SagaParams params;
    SagaExpectedInverse expectedInverse;

    /// {"operationID", "targetRef": {"rawValue"} when present, "params", "expectedInverse"}.
    nlohmann::json toJSON() const;
    static std::expected<SagaStep, SagaDecodeError> fromJSON(const nlohmann::json& value);

    /// Parameters compare by kind as well as value: the integer 1 is not the double 1.0, and texts
    /// compare byte for byte, as the plan hash sees them.
    friend bool operator==(const SagaStep& a, const SagaStep& b);
};

/// The parameter maps of two steps: the same keys with structurally equal values, texts by bytes.
bool sagaParamsEqual(const SagaParams& a, const SagaParams& b);

struct SagaPlan {
    std::vector<SagaStep> steps;
    std::string idempotencyKey;
    std::optional<std::string> canonicalPlanID;
    std::optional<std::string> canonicalDigest;

    /// {"steps", "idempotencyKey", "canonicalPlanID" and "canonicalDigest" when present}.
    nlohmann::json toJSON() const;
    static std::expected<SagaPlan, SagaDecodeError> fromJSON(const nlohmann::json& value);

    /// The lower-case hexadecimal SHA-256 of the plan's form written canonically (keys sorted, compact);
    /// a plan that cannot be written (a non-finite number) gets "unencodable:" and a fresh UUID, which
    /// matches no other hash, not even its own next one.
    std::string computePlanHash() const;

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
