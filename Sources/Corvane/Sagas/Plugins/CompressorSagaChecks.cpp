/*
 * Judges saga plans and single steps for the Compressor workflow without changing anything,
 * answering with one of the header's fixed message texts on failure. A plan is checked from the
 * outside in: number of steps, set of parameters, shared insert, and last the params of each step
 * against the catalogue entry. A single step enters at validateSteps, which proves the keys and
 * texts first and then hands over to the threshold or limiter helper; those helpers rely on that
 * order. The overloads without a catalogue argument pass the stock catalogue lookup.
 */
#include "Corvane/Sagas/Plugins/CompressorSagaChecks.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <nlohmann/json.hpp>

namespace corvane::CompressorParameterSaga {

using nlohmann::json;

namespace {

const char* const compressorCheckThreshold = "threshold";
const char* const compressorCheckLimiter = "limiter_on";
const char* const compressorCheckSliderMethod = "ax_slider_axvalue";
const char* const compressorCheckCheckboxPress = "ax_controls_view_checkbox_press";
const char* const compressorCheckCheckboxValue = "ax_controls_view_checkbox_value";

std::unexpected<SagaWireError> compressorCheckInvalid(std::string_view message) {
    return std::unexpected(SagaWireError::invalid(std::string(message)));
}

// A missing key and a value that is not text both come back as nothing, so callers treat them
// alike.
std::optional<std::string> compressorCheckText(const SagaParams& params, const char* key) {
    auto it = params.find(key);
    if (it == params.end() || !it->second.is_string()) return std::nullopt;
    return it->second.get<std::string>();
}

// The Compressor's metadata of one parameter, the first in catalogue order.
std::optional<StockPluginParameterMetadata> compressorCheckMetadata(const StockPluginEntryLookup& catalog,
                                                                   const std::string& parameter) {
    // An empty lookup is handled like a catalogue without the plug-in, so it is not called and the
    // step fails its check.
    auto entry = catalog ? catalog(pluginID) : std::nullopt;
    if (!entry) return std::nullopt;
    for (const auto& metadata : entry->parameters)
        if (metadata.id == parameter) return metadata;
    return std::nullopt;
}

// An integer (taken as a double) or a finite double; Booleans and texts are no numbers here.
std::optional<double> compressorCheckFiniteNumber(const json& value) {
    // The unsigned test has to come first: nlohmann's is_number_integer is also true for unsigned
    // values, and 2^63 read as a signed 64-bit integer would turn negative.
    if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
    if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
    if (value.is_number_float() && std::isfinite(value.get<double>())) return value.get<double>();
    return std::nullopt;
}

bool compressorCheckIsStepOperation(OperationID operation) { return operation == OperationID::pluginsSetParamVerified; }

std::expected<SagaParams, SagaWireError> compressorCheckThresholdStep(const SagaParams& params,
                                                                     const StockPluginParameterMetadata& metadata) {
    // Relies on validateSteps having found "unit" to be text and all four keys present; otherwise
    // this dereference would be undefined and the at() calls below would throw.
    const auto unit = *compressorCheckText(params, "unit");
    // The unit may be the catalogue's main one or any of its accepted alternatives; without a list
    // of alternatives only the main one counts.
    bool unitAccepted = metadata.unit && *metadata.unit == unit;
    if (!unitAccepted && metadata.acceptedUnits)
        unitAccepted = std::find(metadata.acceptedUnits->begin(), metadata.acceptedUnits->end(), unit) !=
                       metadata.acceptedUnits->end();
    if (!unitAccepted) return compressorCheckInvalid(thresholdMessage);
    auto value = compressorCheckFiniteNumber(params.at("value"));
    auto before = compressorCheckFiniteNumber(params.at("expected_before"));
    if (!value || !before || !metadata.valueRange) return compressorCheckInvalid(thresholdMessage);
    const auto& range = *metadata.valueRange;
    // Both ends belong to the range: with limits 0 and 100, the values 0 and 100 pass and 100.5 is
    // refused. The before-state must lie in it as well, since undoing the step writes that value
    // back.
    auto inRange = [&](double number) { return range.min <= number && number <= range.max; };
    if (!inRange(*value) || !inRange(*before)) return compressorCheckInvalid(thresholdMessage);
    // Compared as optionals, so a catalogue entry that names no write or readback method is
    // refused too.
    if (metadata.writeMethod != std::optional<std::string>(compressorCheckSliderMethod) ||
        metadata.readbackMethod != std::optional<std::string>(compressorCheckSliderMethod))
        return compressorCheckInvalid(thresholdMessage);
    // Only the unit text and the number type change here, nothing is rescaled: a value of 42
    // leaves as 42.0.
    return SagaParams{{"param", compressorCheckThreshold},
                      {"unit", "normalized"},
                      {"value", *value},
                      {"expected_before", *before}};
}

std::expected<SagaParams, SagaWireError> compressorCheckLimiterStep(const SagaParams& params,
                                                                   const StockPluginParameterMetadata& metadata) {
    const auto unit = *compressorCheckText(params, "unit");
    // Stricter than for the threshold: the catalogue and the step must both say "boolean", and
    // accepted alternatives are not consulted.
    if (!metadata.unit || *metadata.unit != unit || unit != "boolean") return compressorCheckInvalid(limiterMessage);
    // Only JSON true and false pass; 1, 0 and "true" are refused.
    if (!params.at("value").is_boolean() || !params.at("expected_before").is_boolean())
        return compressorCheckInvalid(limiterMessage);
    // Unlike the slider, the checkbox is written by a press and read back through its value, so
    // two different methods are expected.
    if (metadata.writeMethod != std::optional<std::string>(compressorCheckCheckboxPress) ||
        metadata.readbackMethod != std::optional<std::string>(compressorCheckCheckboxValue))
        return compressorCheckInvalid(limiterMessage);
    return params;
}

} // namespace

bool planHasSetParamStep(const SagaPlan& plan) {
    return std::any_of(plan.steps.begin(), plan.steps.end(),
                       [](const SagaStep& step) { return compressorCheckIsStepOperation(step.operationID); });
}

bool stepsShareInsertTarget(const std::vector<SagaStep>& steps, const std::string& targetRef) {
    for (const auto& step : steps) {
        if (!compressorCheckIsStepOperation(step.operationID)) return false;
        if (!step.targetRef || step.targetRef->rawValue != targetRef) return false;
        // The inverse must be the same kind of write and take its value from "value", so that
        // undoing stays within this workflow.
        if (!compressorCheckIsStepOperation(step.expectedInverse.operationID) ||
            step.expectedInverse.valueParameter != "value")
            return false;
    }
    return true;
}

std::expected<void, SagaWireError> validateWorkflowSelection(const SagaPlan& plan, const StockPluginEntryLookup& catalog) {
    // Plans without such a step are not this check's concern and pass untouched; an empty plan is
    // among them.
    if (!planHasSetParamStep(plan)) return {};
    const auto& steps = plan.steps;
    if (steps.size() != 2) return compressorCheckInvalid(workflowShapeMessage);
    // A set drops duplicates: two threshold steps leave only {threshold} and fail the comparison
    // below. With exactly two steps, a match therefore means one of each, in either order.
    std::set<std::string> parameters;
    for (const auto& step : steps) {
        auto parameter = compressorCheckText(step.params, "param");
        if (!parameter) return compressorCheckInvalid(workflowShapeMessage);
        parameters.insert(*parameter);
    }
    if (parameters != std::set<std::string>{compressorCheckThreshold, compressorCheckLimiter})
        return compressorCheckInvalid(workflowShapeMessage);
    // Only the first reference is tested for the prefix; stepsShareInsertTarget then requires the
    // same reference of both steps, which covers the second.
    const auto& first = steps.front().targetRef;
    if (!first || !first->rawValue.starts_with(insertReferencePrefix))
        return compressorCheckInvalid(workflowShapeMessage);
    if (!stepsShareInsertTarget(steps, first->rawValue)) return compressorCheckInvalid(workflowShapeMessage);
    // The normalised params are dropped here and only the verdict counts. The error passed on is
    // that of the first failing step, not the workflow text.
    for (const auto& step : steps)
        if (auto checked = validateSteps(step.params, catalog); !checked) return std::unexpected(checked.error());
    return {};
}

std::expected<void, SagaWireError> validateWorkflowSelection(const SagaPlan& plan) {
    return validateWorkflowSelection(plan, stockPluginCatalogEntry);
}

std::expected<SagaParams, SagaWireError> validateSteps(const SagaParams& params, const StockPluginEntryLookup& catalog) {
    static const std::set<std::string> keys{"param", "unit", "value", "expected_before"};
    std::set<std::string> given;
    for (const auto& [key, value] : params) given.insert(key);
    // Comparing whole sets refuses an additional key just as it does a missing one.
    if (given != keys) return compressorCheckInvalid(keySetMessage);
    auto parameter = compressorCheckText(params, "param");
    if (!parameter || !compressorCheckText(params, "unit")) return compressorCheckInvalid(keySetMessage);
    auto metadata = compressorCheckMetadata(catalog, *parameter);
    // A parameter the catalogue does not list gets the key-set text; one it lists but this
    // workflow does not select gets the other-parameter text further down.
    if (!metadata) return compressorCheckInvalid(keySetMessage);
    if (*parameter == compressorCheckThreshold) return compressorCheckThresholdStep(params, *metadata);
    if (*parameter != compressorCheckLimiter) return compressorCheckInvalid(otherParameterMessage);
    return compressorCheckLimiterStep(params, *metadata);
}

std::expected<SagaParams, SagaWireError> validateSteps(const SagaParams& params) {
    return validateSteps(params, stockPluginCatalogEntry);
}

std::optional<double> thresholdParameterMetadata(const SagaStep& step, const StockPluginEntryLookup& catalog) {
    // A limiter_on step ends here with nothing, as does a step whose "param" is missing or not
    // text.
    if (compressorCheckText(step.params, "param") != std::optional<std::string>(compressorCheckThreshold))
        return std::nullopt;
    auto metadata = compressorCheckMetadata(catalog, compressorCheckThreshold);
    if (!metadata || !metadata->tolerance) return std::nullopt;
    double tolerance = *metadata->tolerance;
    // Zero is a valid tolerance; NaN, infinity and negative numbers count as no tolerance at all.
    if (!std::isfinite(tolerance) || tolerance < 0) return std::nullopt;
    return tolerance;
}

std::optional<double> thresholdParameterMetadata(const SagaStep& step) {
    return thresholdParameterMetadata(step, stockPluginCatalogEntry);
}

bool expectedBeforeMatches(const std::optional<ObservedState>& observed, const SagaStep& step) {
    return beforeStateMatchesExpected(observed, step);
}

} // namespace corvane::CompressorParameterSaga
