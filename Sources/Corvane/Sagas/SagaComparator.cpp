/*
 * Compares a read-back with a desired value and records both in an evidence record. Equality and
 * distance are worked out separately: the first is the exact rule, the second converts both
 * numbers to double, so neither can be derived from the other.
 */
#include "Corvane/Sagas/SagaComparator.hpp"

#include <cmath>

#include "Corvane/Core/Verified/ExactValueEquality.hpp"

namespace corvane {

namespace {

// A JSON number as a double; nothing for any other kind.
std::optional<double> sagaComparatorNumber(const nlohmann::json& value) {
    // The unsigned test must come first, because the library's integer test is also true for
    // unsigned values, and one above the int64 range would then convert wrongly.
    if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
    if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
    if (value.is_number_float()) return value.get<double>();
    return std::nullopt;
}

} // namespace

std::string_view SagaComparator::rawValue() const { return value == Case::exact ? "exact" : "abs_eps"; }

std::optional<SagaComparator> SagaComparator::fromRaw(std::string_view raw) {
    if (raw == "exact") return SagaComparator{Case::exact};
    if (raw == "abs_eps") return SagaComparator{Case::absoluteEpsilon};
    return std::nullopt;
}

std::optional<double> SagaComparator::numericDelta(const std::optional<nlohmann::json>& observed,
                                                   const std::optional<nlohmann::json>& desired) {
    if (!observed || !desired) return std::nullopt;
    auto a = sagaComparatorNumber(*observed);
    auto b = sagaComparatorNumber(*desired);
    if (!a || !b || !std::isfinite(*a) || !std::isfinite(*b)) return std::nullopt;
    return std::fabs(*a - *b);
}

SagaComparisonEvidence SagaComparator::compareValues(const std::optional<nlohmann::json>& observed,
                                                     const std::optional<nlohmann::json>& desired) {
    SagaComparisonEvidence evidence;
    evidence.comparator = SagaComparator{Case::exact};
    evidence.desired = desired;
    evidence.observed = observed;
    if (!observed || !desired) return evidence;
    // An observed integer 3 against a desired 3.0 gives equal false with delta 0, so a zero delta
    // must not be taken as equality.
    evidence.equal = exactValuesEqual(*observed, *desired);
    // Only a numeric observation carries a delta; a Boolean or text never does.
    if (observed->is_number()) evidence.delta = numericDelta(observed, desired);
    return evidence;
}

} // namespace corvane
