/*
 * Judges whether an observed value counts as the desired one and records the evidence for that
 * verdict. Two rules exist, exact equality and an absolute epsilon; the operation picks the rule,
 * except for the Compressor parameter step, where the step's threshold metadata does. The step
 * comparison joins both parts, taking the tolerance it reports and the verdict from the same
 * sources. Tolerances and evidence can be written to JSON and decoded again, while the response
 * form is meant for showing only.
 */
#include "Corvane/Sagas/Engine/SagaComparator.hpp"

#include <cmath>

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Verified/ExactValueEquality.hpp"
#include "Corvane/Sagas/Engine/SagaJSONReader.hpp"
#include "Corvane/Sagas/Plugins/CompressorSagaChecks.hpp"

namespace corvane {

namespace {

// A JSON number as a double; nothing for any other kind.
std::optional<double> sagaComparatorNumber(const nlohmann::json& value) {
    // Unsigned is asked first because the library's integer test is also true for unsigned values,
    // and reading a very large one as signed would change it. Integers beyond 2^53 may be rounded
    // as doubles.
    if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
    if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
    if (value.is_number_float()) return value.get<double>();
    return std::nullopt;
}

// Both values finite numbers within `epsilon` of each other (inclusive).
bool sagaComparatorWithin(double epsilon, const nlohmann::json& observed, const nlohmann::json& desired) {
    auto a = sagaComparatorNumber(observed);
    auto b = sagaComparatorNumber(desired);
    // Infinity minus infinity is NaN, so non-finite values are turned away before the subtraction.
    if (!a || !b || !std::isfinite(*a) || !std::isfinite(*b)) return false;
    // With an epsilon of 0.5, -18.0 against -18.5 differs by exactly 0.5 and counts as equal.
    return epsilon >= std::fabs(*a - *b);
}

// A value the response can show: itself when it can be written as JSON, else its text.
nlohmann::json sagaComparatorShownValue(const nlohmann::json& value) {
    if (writeJSON(value, true)) return value;
    if (value.is_number_float()) {
        double number = value.get<double>();
        // NaN must be tested before the sign: it is not greater than zero and would otherwise be
        // shown as "-inf".
        if (std::isnan(number)) return "nan";
        return number > 0 ? "inf" : "-inf";
    }
    return value.dump();
}

} // namespace

std::string_view SagaComparator::rawValue() const { return value == Case::exact ? "exact" : "abs_eps"; }

// Matches the exact texts that rawValue gives, so the two must change together. Any other text
// yields nothing and does not fall back to the exact rule.
std::optional<SagaComparator> SagaComparator::fromRaw(std::string_view raw) {
    if (raw == "exact") return SagaComparator{Case::exact};
    if (raw == "abs_eps") return SagaComparator{Case::absoluteEpsilon};
    return std::nullopt;
}

// The distance has no sign: 0.25 against 0.75 gives 0.5 in either order. A missing, non-numeric or
// non-finite side gives nothing, which keeps "no delta" apart from a delta of zero.
std::optional<double> SagaComparator::numericDelta(const std::optional<nlohmann::json>& observed,
                                                   const std::optional<nlohmann::json>& desired) {
    if (!observed || !desired) return std::nullopt;
    auto a = sagaComparatorNumber(*observed);
    auto b = sagaComparatorNumber(*desired);
    if (!a || !b || !std::isfinite(*a) || !std::isfinite(*b)) return std::nullopt;
    return std::fabs(*a - *b);
}

// Applies the exact rule whatever the operation, so no epsilon is recorded. If a side is missing,
// the evidence still shows the other one and `equal` keeps its initial value.
SagaComparisonEvidence SagaComparator::compareValues(const std::optional<nlohmann::json>& observed,
                                                     const std::optional<nlohmann::json>& desired) {
    SagaComparisonEvidence evidence;
    evidence.comparator = SagaComparator{Case::exact};
    evidence.desired = desired;
    evidence.observed = observed;
    if (!observed || !desired) return evidence;
    evidence.equal = exactValuesEqual(*observed, *desired);
    // Only a numeric observation carries a delta; a Boolean or text never does.
    if (observed->is_number()) evidence.delta = numericDelta(observed, desired);
    return evidence;
}

bool SagaComparator::equalUnderOperationTolerance(const nlohmann::json& observed, const nlohmann::json& desired,
                                                  OperationID operation) {
    const auto tolerance = SagaTolerance::forOperation(operation);
    if (tolerance.comparator.value == Case::absoluteEpsilon) {
        // An epsilon rule without its epsilon matches nothing; it does not turn into an exact
        // comparison.
        if (!tolerance.epsilon) return false;
        return sagaComparatorWithin(*tolerance.epsilon, observed, desired);
    }
    // This exact rule compares structure with canonical text equality, a different helper from the
    // one compareValues uses, so the two are not interchangeable.
    return structurallyEqualJSON(observed, desired, JSONTextEquality::canonical);
}

bool SagaComparator::parameterValuesEqual(const nlohmann::json& observed, const nlohmann::json& desired,
                                          const SagaStep& step) {
    if (step.operationID != OperationID::pluginsSetParamVerified)
        return equalUnderOperationTolerance(observed, desired, step.operationID);
    // When the step has an epsilon and both values are finite numbers, the epsilon alone decides.
    // Text, Booleans and non-finite numbers drop through to the exact comparison below, as does a
    // step without threshold metadata.
    if (auto epsilon = CompressorParameterSaga::thresholdParameterMetadata(step)) {
        auto a = sagaComparatorNumber(observed);
        auto b = sagaComparatorNumber(desired);
        if (a && b && std::isfinite(*a) && std::isfinite(*b)) return *epsilon >= std::fabs(*a - *b);
    }
    return compareValues(observed, desired).equal;
}

SagaComparisonEvidence SagaComparator::stepComparison(const std::optional<nlohmann::json>& observed,
                                                      const std::optional<nlohmann::json>& desired,
                                                      const SagaStep& step) {
    // Chooses the tolerance and the verdict together; using it for only one of them would let the
    // evidence name a rule that did not decide the result.
    const bool parameterStep = step.operationID == OperationID::pluginsSetParamVerified;
    const auto tolerance = parameterStep ? SagaTolerance::forCompressorParameter(step)
                                         : SagaTolerance::forOperation(step.operationID);
    SagaComparisonEvidence evidence;
    evidence.comparator = tolerance.comparator;
    evidence.epsilon = tolerance.epsilon;
    evidence.desired = desired;
    evidence.observed = observed;
    // Computed under the exact rule too, so a numeric mismatch shows its size even where no
    // tolerance applies.
    evidence.delta = numericDelta(observed, desired);
    if (observed && desired)
        evidence.equal = parameterStep ? parameterValuesEqual(*observed, *desired, step)
                                       : equalUnderOperationTolerance(*observed, *desired, step.operationID);
    return evidence;
}

// Missing metadata means the exact rule, the same fallback parameterValuesEqual takes.
SagaTolerance SagaTolerance::forCompressorParameter(const SagaStep& step) {
    auto epsilon = CompressorParameterSaga::thresholdParameterMetadata(step);
    return epsilon ? absoluteEpsilon(*epsilon) : exact();
}

nlohmann::json SagaTolerance::toJSON() const {
    nlohmann::json object{{"comparator", std::string(comparator.rawValue())}};
    putOptional(object, "epsilon", epsilon);
    return object;
}

std::expected<SagaTolerance, SagaDecodeError> SagaTolerance::fromJSON(const nlohmann::json& value) {
    SagaJSONReader reader(value);
    SagaTolerance decoded;
    decoded.comparator = reader.enumeration("comparator", &SagaComparator::fromRaw);
    decoded.epsilon = reader.optionalNumber("epsilon");
    // Decides between the decoded value and a decode error, so fields read before this point are
    // provisional.
    return reader.finish(decoded);
}

nlohmann::json SagaComparisonEvidence::toJSON() const {
    nlohmann::json object{{"comparator", std::string(comparator.rawValue())}, {"equal", equal}};
    putOptional(object, "epsilon", epsilon);
    putOptional(object, "desired", desired);
    putOptional(object, "observed", observed);
    putOptional(object, "delta", delta);
    putOptional(object, "unit", unit);
    return object;
}

// The keys must mirror those toJSON writes. The stored verdict is read as it stands and not worked
// out again from the two values.
std::expected<SagaComparisonEvidence, SagaDecodeError> SagaComparisonEvidence::fromJSON(const nlohmann::json& value) {
    SagaJSONReader reader(value);
    SagaComparisonEvidence decoded;
    decoded.comparator = reader.enumeration("comparator", &SagaComparator::fromRaw);
    decoded.epsilon = reader.optionalNumber("epsilon");
    decoded.desired = reader.optionalValue("desired");
    decoded.observed = reader.optionalValue("observed");
    decoded.delta = reader.optionalNumber("delta");
    decoded.equal = reader.boolean("equal");
    decoded.unit = reader.optionalText("unit");
    return reader.finish(std::move(decoded));
}

// Replaces only the two compared values, since either may hold a number JSON cannot express. A NaN
// becomes the text "nan", so decoding this form would give text where the number was; use toJSON
// for records to be read back.
nlohmann::json SagaComparisonEvidence::responseJSON() const {
    auto object = toJSON();
    if (desired) object["desired"] = sagaComparatorShownValue(*desired);
    if (observed) object["observed"] = sagaComparatorShownValue(*observed);
    return object;
}

} // namespace corvane
