#pragma once

// How a saga compares the value it read back with the value it wanted, the tolerance that applies to
// each step, and the evidence record of every comparison. The exact rule is Core's exact value
// equality; the tolerances come from the table of reversible operations and, for the Compressor's
// threshold, from the stock plug-in catalogue. Everything here is pure.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Corvane/Core/Registry/OperationID.hpp"
#include "Corvane/Sagas/Engine/ObservedState.hpp"
#include "Corvane/Sagas/Engine/SagaPlan.hpp"

namespace corvane {

struct SagaComparisonEvidence;

struct SagaComparator {
    enum class Case { exact, absoluteEpsilon };
    Case value = Case::exact;

    /// "exact" or "abs_eps".
    std::string_view rawValue() const;
    static std::optional<SagaComparator> fromRaw(std::string_view raw);

    /// The exact rule: equal only for values of the same kind and content (Booleans, integers, finite
    /// doubles, canonically equal texts; an integer never equals a double). The delta is there when
    /// both are finite numbers. Absent values are recorded as absent and are never equal.
    static SagaComparisonEvidence compareValues(const std::optional<nlohmann::json>& observed,
                                                const std::optional<nlohmann::json>& desired);
    /// |observed - desired| when both are finite numbers (integers converted); nothing otherwise.
    static std::optional<double> numericDelta(const std::optional<nlohmann::json>& observed,
                                              const std::optional<nlohmann::json>& desired);

    /// Within the operation's epsilon for an absolute-epsilon row (both finite numbers, integers
    /// converted); otherwise structural equality, texts under canonical equivalence.
    static bool equalUnderOperationTolerance(const nlohmann::json& observed, const nlohmann::json& desired,
                                             OperationID operation);
    /// The operation's tolerance, except for a verified plug-in parameter step: its threshold within the
    /// catalogue's tolerance, anything else by the exact rule.
    static bool parameterValuesEqual(const nlohmann::json& observed, const nlohmann::json& desired,
                                     const SagaStep& step);
    /// The evidence the journal shows for a step: the step's tolerance, both values as given, the delta,
    /// and `equal` false when either value is absent.
    static SagaComparisonEvidence stepComparison(const std::optional<nlohmann::json>& observed,
                                                 const std::optional<nlohmann::json>& desired, const SagaStep& step);

    friend bool operator==(const SagaComparator&, const SagaComparator&) = default;
};

/// How one step's values are compared: the comparator and, for "abs_eps", its epsilon.
struct SagaTolerance {
    SagaComparator comparator;
    std::optional<double> epsilon;

    /// The no-tolerance value: exact, no epsilon.
    static SagaTolerance exact() { return {}; }
    static SagaTolerance absoluteEpsilon(double epsilon) {
        return {SagaComparator{SagaComparator::Case::absoluteEpsilon}, epsilon};
    }
    /// The operation's row of the reversible-operation table, or the no-tolerance value (defined
    /// with the table, in SagaReversibleOperations.cpp).
    static SagaTolerance forOperation(OperationID operation);
    /// A verified plug-in parameter step's: "abs_eps" with the catalogue's threshold tolerance when the
    /// step's "param" is "threshold" and that tolerance is finite and not negative; exact otherwise.
    static SagaTolerance forCompressorParameter(const SagaStep& step);

    /// {"comparator", "epsilon" when present}.
    nlohmann::json toJSON() const;
    static std::expected<SagaTolerance, SagaDecodeError> fromJSON(const nlohmann::json& value);

    /// Same comparator; epsilons both absent or numerically equal (a NaN epsilon equals nothing).
    friend bool operator==(const SagaTolerance&, const SagaTolerance&) = default;
};

struct SagaComparisonEvidence {
    SagaComparator comparator;
    std::optional<double> epsilon;
    std::optional<nlohmann::json> desired;
    std::optional<nlohmann::json> observed;
    std::optional<double> delta;
    bool equal = false;
    std::optional<std::string> unit;

    /// The model's form: "comparator", "equal" and each optional field that is present.
    nlohmann::json toJSON() const;
    static std::expected<SagaComparisonEvidence, SagaDecodeError> fromJSON(const nlohmann::json& value);
    /// The form the saga response shows: as the model's, except that a value which cannot be written as
    /// JSON (a non-finite number) is shown as its text.
    nlohmann::json responseJSON() const;

    friend bool operator==(const SagaComparisonEvidence&, const SagaComparisonEvidence&) = default;
};

} // namespace corvane
