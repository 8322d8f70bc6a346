#pragma once

// How a saga compares the value it read back with the value it wanted, and the evidence record of
// that comparison. The exact rule is Core's exact value equality; tolerances are the saga's own.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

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

    friend bool operator==(const SagaComparator&, const SagaComparator&) = default;
};

struct SagaComparisonEvidence {
    SagaComparator comparator;
    std::optional<double> epsilon;
    std::optional<nlohmann::json> desired;
    std::optional<nlohmann::json> observed;
    std::optional<double> delta;
    bool equal = false;
    std::optional<std::string> unit;

    friend bool operator==(const SagaComparisonEvidence&, const SagaComparisonEvidence&) = default;
};

} // namespace corvane
