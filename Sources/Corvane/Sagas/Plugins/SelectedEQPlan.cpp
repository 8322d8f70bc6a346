/*
 * Checks and normalises the two-step Channel EQ workflow, working only on the plan and the
 * catalogues. validateSelectedEQPlan first settles the shape of the plan and the agreement between
 * its steps, then sends each step through normalizeSelectedEQStepParams. That function can also be
 * called for a single step, and its flag decides whether raw units are allowed. Failures carry one
 * of two fixed texts, one for the plan and one for a step.
 */
#include "Corvane/Sagas/Plugins/SelectedEQPlan.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <variant>

#include "Corvane/Accessibility/Plugins/VerifiedParameterPreflight.hpp"
#include "Corvane/Core/Catalogs/ChannelEQBandCatalog.hpp"
#include "Corvane/Core/Verified/ExactValueEquality.hpp"

namespace corvane {

namespace {

constexpr std::string_view selectedEQBand = "Peak 1";
constexpr std::string_view selectedEQOperation = "logic_plugins.set_eq_band_verified";
constexpr std::string_view selectedEQFingerprintPrefix = "sha256:";

std::unexpected<SagaWireError> selectedEQStepRefusal() {
    return std::unexpected(SagaWireError::invalid(std::string(selectedEQStepMessage)));
}

std::unexpected<SagaWireError> selectedEQPlanRefusal() {
    return std::unexpected(SagaWireError::invalid(std::string(selectedEQPlanMessage)));
}

// Equal size plus the presence of every listed key means exactly those keys, provided the list has
// no repeats: an object with five of six keys and one stranger has the right size but fails the
// second test.
bool selectedEQHasExactKeys(const nlohmann::json& object, std::initializer_list<std::string_view> keys) {
    if (!object.is_object() || object.size() != keys.size()) return false;
    return std::all_of(keys.begin(), keys.end(), [&](std::string_view key) { return object.contains(key); });
}

// An integer (converted) or a finite double.
std::optional<double> selectedEQNumber(const nlohmann::json& value) {
    // True for unsigned integers as well; get<double> converts from the stored type, so large
    // unsigned values do not turn negative.
    if (value.is_number_integer()) return value.get<double>();
    if (value.is_number_float() && std::isfinite(value.get<double>())) return value.get<double>();
    return std::nullopt;
}

std::optional<std::string> selectedEQText(const nlohmann::json& value) {
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

// Gives the params the same JSON form as the nested recommendation, so that one key check serves
// both.
nlohmann::json selectedEQParamsObject(const SagaParams& params) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : params) object[key] = value;
    return object;
}

} // namespace

bool planHasEQBandStep(const SagaPlan& plan) {
    return std::any_of(plan.steps.begin(), plan.steps.end(),
                       [](const SagaStep& step) { return step.operationID == OperationID::pluginsSetEQBandVerified; });
}

std::expected<SagaParams, SagaWireError> normalizeSelectedEQStepParams(const SagaParams& params, bool acceptRawUnit,
                                                                       const StockPluginEntryLookup& catalog) {
    const auto object = selectedEQParamsObject(params);
    // Must come before any lookup below: operator[] on a const JSON object requires the key to
    // exist.
    if (!selectedEQHasExactKeys(object, {"band", "parameter", "unit", "value", "expected_before", "recommendation"}))
        return selectedEQStepRefusal();
    if (selectedEQText(object["band"]) != std::optional<std::string>(selectedEQBand)) return selectedEQStepRefusal();
    auto parameterName = selectedEQText(object["parameter"]);
    // A missing name equals neither text, so past this point parameterName can be dereferenced.
    if (parameterName != std::optional<std::string>("frequency") && parameterName != std::optional<std::string>("gain"))
        return selectedEQStepRefusal();
    auto parameter = ChannelEQBandCatalog::parameter(selectedEQBand, *parameterName);
    if (!parameter) return selectedEQStepRefusal();

    auto unit = selectedEQText(object["unit"]);
    if (!unit) return selectedEQStepRefusal();
    // The display unit is accepted in either mode, the raw unit only when the caller allows it. A
    // parameter without a display unit can therefore pass only in raw mode.
    const bool displayUnit = parameter->displayUnit && *unit == *parameter->displayUnit;
    const bool rawUnit = *unit == parameter->rawUnit;
    if (!displayUnit && !(acceptRawUnit && rawUnit)) return selectedEQStepRefusal();

    auto value = selectedEQNumber(object["value"]);
    if (!value) return selectedEQStepRefusal();
    VerifiedPluginChecks::PreflightRequest request;
    request.requested = {std::string(selectedEQBand), *parameterName, true};
    request.unit = *unit;
    request.operation = std::string(selectedEQOperation);
    request.value = *value;
    auto resolution = VerifiedPluginChecks::preflightVerifiedEQBandParameter(
        request, catalog, VerifiedPluginChecks::requestedPluginIdentity(request.requested));
    // Any outcome of the preflight other than a resolved parameter is a refusal; its details are
    // not passed on.
    if (!std::holds_alternative<VerifiedPluginChecks::ResolvedVerifiedParameter>(resolution))
        return selectedEQStepRefusal();

    // These are the raw limits, both ends included. The before-state is raw in either mode and is
    // always held to them, but a value in the display unit is on another scale and is held to them
    // only when given raw.
    auto inRange = [&](double number) { return parameter->lower <= number && number <= parameter->upper; };
    auto before = selectedEQNumber(object["expected_before"]);
    if (!before || !inRange(*before)) return selectedEQStepRefusal();
    if (acceptRawUnit && rawUnit && !inRange(*value)) return selectedEQStepRefusal();
    // A frequency shown in the display unit has to be above zero; the raw scale has its own limits
    // above.
    if (*parameterName == "frequency" && !rawUnit && !(*value > 0)) return selectedEQStepRefusal();

    const auto& recommendation = object["recommendation"];
    if (!selectedEQHasExactKeys(recommendation, {"artifact_fingerprint", "center_hz", "gain_db", "q"}))
        return selectedEQStepRefusal();
    auto fingerprint = selectedEQText(recommendation["artifact_fingerprint"]);
    // 71 is the 7 characters of "sha256:" plus 64 hex digits. The prefix is tested first, so
    // cutting it off leaves just the digits for the check.
    if (!fingerprint || !fingerprint->starts_with(selectedEQFingerprintPrefix) || fingerprint->size() != 71 ||
        !isLowercaseHex(std::string_view(*fingerprint).substr(selectedEQFingerprintPrefix.size())))
        return selectedEQStepRefusal();
    auto center = selectedEQNumber(recommendation["center_hz"]);
    auto gain = selectedEQNumber(recommendation["gain_db"]);
    auto q = selectedEQNumber(recommendation["q"]);
    // The recommended gain may be zero or negative but not positive: -3.5 and 0 pass, 1 does not.
    // Centre and Q must be strictly above zero.
    if (!center || !(*center > 0) || !gain || !(*gain <= 0) || !q || !(*q > 0)) return selectedEQStepRefusal();

    // Starts from the given params, so band, parameter and unit stay as they were. Numbers are
    // stored as doubles, making 1000 and 1000.0 the same in the result.
    SagaParams normalized = params;
    normalized["value"] = *value;
    normalized["expected_before"] = *before;
    normalized["recommendation"] =
        nlohmann::json{{"artifact_fingerprint", *fingerprint}, {"center_hz", *center}, {"gain_db", *gain}, {"q", *q}};
    return normalized;
}

std::expected<SagaParams, SagaWireError> normalizeSelectedEQStepParams(const SagaParams& params, bool acceptRawUnit) {
    return normalizeSelectedEQStepParams(params, acceptRawUnit, stockPluginCatalogEntry);
}

bool selectedEQStepMatchesFirst(const SagaStep& step, const std::string& targetRef, const SagaStep& firstStep) {
    if (step.operationID != OperationID::pluginsSetEQBandVerified || !step.targetRef) return false;
    if (step.targetRef->rawValue != targetRef) return false;
    auto own = step.params.find("recommendation");
    auto first = firstStep.params.find("recommendation");
    const bool ownPresent = own != step.params.end();
    const bool firstPresent = first != firstStep.params.end();
    // A recommendation on only one of the two steps is a mismatch; with none on either, the
    // comparison is skipped.
    if (ownPresent != firstPresent) return false;
    if (ownPresent && !structurallyEqualJSON(own->second, first->second, JSONTextEquality::bytes)) return false;
    return step.expectedInverse.operationID == OperationID::pluginsSetEQBandVerified &&
           step.expectedInverse.valueParameter == "value";
}

std::expected<void, SagaWireError> validateSelectedEQPlan(const SagaPlan& plan) {
    if (!planHasEQBandStep(plan)) return {};
    if (plan.steps.size() != 2) return selectedEQPlanRefusal();
    // A step without a text "parameter" adds nothing, which leaves the set short and refuses the
    // plan. As there are exactly two steps, a full set means one for each name, in either order.
    std::set<std::string> parameters;
    for (const auto& step : plan.steps)
        if (auto found = step.params.find("parameter"); found != step.params.end() && found->second.is_string())
            parameters.insert(found->second.get<std::string>());
    if (parameters != std::set<std::string>{"frequency", "gain"}) return selectedEQPlanRefusal();
    const auto& first = plan.steps.front();
    if (!first.targetRef || !first.targetRef->rawValue.starts_with("ins_")) return selectedEQPlanRefusal();
    // The first step is compared with itself too, which is how its own operation and inverse get
    // checked. Running this loop before the next makes the plan text win over a step text.
    for (const auto& step : plan.steps)
        if (!selectedEQStepMatchesFirst(step, first.targetRef->rawValue, first)) return selectedEQPlanRefusal();
    // Raw units are not allowed at this stage, so a plan has to state its values in the display
    // unit.
    for (const auto& step : plan.steps)
        if (auto checked = normalizeSelectedEQStepParams(step.params, false); !checked)
            return std::unexpected(checked.error());
    return {};
}

// Upper-case digits fail: "ab" passes and "AB" does not. Length is left to the caller.
bool isLowercaseHex(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

} // namespace corvane
