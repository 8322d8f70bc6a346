/*
 * Turns the JSON of a saga request into a SagaPlan, or into a refusal that names the first problem
 * found. decodeSagaPlanRequest checks the plan's own members, hands the entries one by one to
 * decodeSagaStep, and runs the checks that need the whole plan only once all steps are decoded.
 * Within a step, the general limits on the parameters come before normalizeSagaStepParams, which
 * applies the rules of the operation and may rebuild the parameters. The functions share no state;
 * failures travel up as a SagaWireError.
 */
#include "Corvane/Sagas/Engine/SagaRequestDecoding.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Corvane/Accessibility/Tracks/TrackRenameRule.hpp"
#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/ParamValues.hpp"
#include "Corvane/Sagas/InputBus/InputBusSagaAdapter.hpp"
#include "Corvane/Sagas/Plugins/CompressorSagaChecks.hpp"
#include "Corvane/Sagas/Plugins/SelectedEQPlan.hpp"
#include "Corvane/Sagas/Sends/SendLevelSagaAdapter.hpp"
#include "Corvane/Sagas/Sends/SendModeSagaAdapter.hpp"
#include "Corvane/Sagas/Sends/SendRemovalSagaAdapter.hpp"

namespace corvane {

namespace {

using nlohmann::json;
namespace Limits = SagaRequestLimits;

// Returns a bare std::unexpected, which converts to an expected of any value type, so functions
// with different results can all refuse through it.
std::unexpected<SagaWireError> sagaRequestRefusal(std::string message) {
    return std::unexpected(SagaWireError::invalid(std::move(message)));
}

// The index counts from zero, so the first step is reported as "steps[0]".
std::string sagaRequestStepPath(std::size_t index) { return "steps[" + std::to_string(index) + "]"; }

// Gives nullptr both for an absent key and for a value that is no object. A member that is JSON
// null still gives a pointer, so callers refuse it by its type instead of treating it as absent.
// The pointer refers into `object` and must not outlive it.
const json* sagaRequestMember(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// An absent member, one that is no string and an unknown operation name all end in the same
// message.
std::expected<OperationID, SagaWireError> sagaRequestOperation(const json* member, const std::string& message) {
    if (member && member->is_string())
        if (auto operation = operationIDFromRawValue(member->get_ref<const std::string&>())) return *operation;
    return sagaRequestRefusal(message);
}

// A volume or pan value: an integer or a finite double within [lower, upper], stored as a double.
std::expected<SagaParams, SagaWireError> sagaRequestLevel(const SagaParams& params, const std::string& path,
                                                          double lower, double upper) {
    auto found = params.find("value");
    const bool number = found != params.end() && found->second.is_number();
    // The 0 for a missing or non-numeric value never gets out, because the next line refuses on
    // `number` first.
    const double value = number ? found->second.get<double>() : 0;
    // Finiteness has to be tested before the range: NaN compares false with both bounds and would
    // pass as in range.
    if (!number || !std::isfinite(value)) return sagaRequestRefusal(path + ".value must be a finite number");
    // Both bounds are allowed: with the range 0 to 1, a value of 1 passes and 1.01 is refused.
    if (value < lower || value > upper) return sagaRequestRefusal(path + ".value is outside the supported range");
    // Storing the double makes a submitted 1 and 1.0 the same parameter, which matters because
    // step comparison and the plan hash tell integers from doubles.
    return SagaParams{{"value", value}};
}

std::expected<SagaParams, SagaWireError> sagaRequestName(const SagaParams& params, const std::string& path) {
    auto found = params.find("name");
    if (found == params.end() || !found->second.is_string() || found->second.get_ref<const std::string&>().empty())
        return sagaRequestRefusal(path + ".name must be a non-empty string");
    // User-perceived characters, not bytes; the name is not trimmed.
    if (TrackDispatcher::graphemeCount(found->second.get_ref<const std::string&>()) > Limits::maxNameCharacters)
        return sagaRequestRefusal(path + ".name must be 128 characters or fewer");
    return SagaParams{{"name", found->second}};
}

// Nothing is coerced: 1 and "true" are refused.
std::expected<SagaParams, SagaWireError> sagaRequestEnabled(const SagaParams& params, const std::string& path) {
    auto found = params.find("enabled");
    if (found == params.end() || !found->second.is_boolean())
        return sagaRequestRefusal(path + ".enabled must be a literal boolean");
    return SagaParams{{"enabled", found->second}};
}

// Rebuilds the parameter map as a JSON object, the form rejectUnknownKeys takes.
json sagaRequestObject(const SagaParams& params) {
    json object = json::object();
    for (const auto& [key, value] : params) object[key] = value;
    return object;
}

} // namespace

std::expected<void, SagaWireError> rejectUnknownKeys(const json& object, const std::set<std::string>& allowed,
                                                     std::string_view context) {
    // A value that is no object passes here, so its type has to be refused elsewhere. For a plan
    // that happens at "steps", which is then not found.
    if (!object.is_object()) return {};
    // Collects every unknown key, so one refusal names them all: with only "value" allowed, the
    // keys "pan", "value" and "gain" give "contains unknown keys: gain, pan".
    std::vector<std::string> unknown;
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!allowed.contains(it.key())) unknown.push_back(it.key());
    if (unknown.empty()) return {};
    // Byte order of UTF-8 text is code-point order.
    std::sort(unknown.begin(), unknown.end());
    std::string list;
    for (const auto& key : unknown) list += (list.empty() ? "" : ", ") + key;
    return sagaRequestRefusal(std::string(context) + " contains unknown keys: " + list);
}

std::expected<std::string, SagaWireError> decodeRequiredKeyString(const json* member, std::string_view keyName) {
    const std::string name(keyName);
    // Trimming serves only the blank test. The key is returned as sent, so " a" and "a" remain two
    // different keys.
    if (!member || !member->is_string() || trimWhitespaceAndNewlines(member->get_ref<const std::string&>()).empty())
        return sagaRequestRefusal("'" + name + "' must be a non-empty string");
    const auto& key = member->get_ref<const std::string&>();
    // Counts bytes, so a character outside ASCII uses up more than one.
    if (key.size() > Limits::maxKeyBytes)
        return sagaRequestRefusal("'" + name + "' must be at most " + std::to_string(Limits::maxKeyBytes) + " UTF-8 bytes");
    return key;
}

// Walks the value recursively and stops at the first breach. The caller passes the depth of
// `value` itself, and each array or object adds one for its members. `path` is handed down
// unchanged, so a breach deep inside is reported under the outermost path.
std::expected<void, SagaWireError> validateSagaValueLimits(const json& value, int depth, const std::string& path) {
    // Tested before descending, which bounds the recursion. A container at exactly maxDepth is
    // accepted if it is empty, but a member in it would be one level too deep.
    if (depth > Limits::maxDepth) return sagaRequestRefusal(path + " exceeds maximum nesting depth");
    if (value.is_number_float() && !std::isfinite(value.get<double>()))
        return sagaRequestRefusal(path + " contains a non-finite number");
    if (value.is_string() && value.get_ref<const std::string&>().size() > Limits::maxStringBytes)
        return sagaRequestRefusal(path + " contains an oversized string");
    // JSON text has no binary type, but nlohmann's in-memory value does.
    if (value.is_binary()) return sagaRequestRefusal(path + " must not contain binary data");
    if (value.is_array()) {
        // Counts the direct entries of this one container; nested containers are counted on their
        // own.
        if (value.size() > Limits::maxContainerEntries) return sagaRequestRefusal(path + " contains too many array entries");
        for (const auto& element : value)
            if (auto checked = validateSagaValueLimits(element, depth + 1, path); !checked) return checked;
    }
    if (value.is_object()) {
        if (value.size() > Limits::maxContainerEntries) return sagaRequestRefusal(path + " contains too many object entries");
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (it.key().size() > Limits::maxObjectKeyBytes) return sagaRequestRefusal(path + " contains an oversized key");
            if (auto checked = validateSagaValueLimits(*it, depth + 1, path); !checked) return checked;
        }
    }
    return {};
}

// Applies the parameter rules of one operation. For the mixer and track cases the result is a new
// map holding just the one checked member; the two plugin cases return what their own helpers make
// of the parameters.
std::expected<SagaParams, SagaWireError> normalizeSagaStepParams(const SagaParams& params, OperationID operation,
                                                                 std::size_t index) {
    const std::string path = sagaRequestStepPath(index) + ".params";
    // Runs before the value check, so a misspelt key is named as such: {"vol": 0.5} for a volume
    // step 0 gives "steps[0].params contains unknown keys: vol" and not a complaint about a
    // missing value.
    auto onlyKey = [&](const char* key) { return rejectUnknownKeys(sagaRequestObject(params), {key}, path); };
    switch (operation) {
    case OperationID::mixerSetVolume:
        if (auto known = onlyKey("value"); !known) return std::unexpected(known.error());
        return sagaRequestLevel(params, path, 0, 1);
    case OperationID::mixerSetPan:
        if (auto known = onlyKey("value"); !known) return std::unexpected(known.error());
        return sagaRequestLevel(params, path, -1, 1);
    case OperationID::tracksRename:
        if (auto known = onlyKey("name"); !known) return std::unexpected(known.error());
        return sagaRequestName(params, path);
    case OperationID::tracksMute:
    case OperationID::tracksSolo:
    case OperationID::tracksArm:
        if (auto known = onlyKey("enabled"); !known) return std::unexpected(known.error());
        return sagaRequestEnabled(params, path);
    // The two plugin helpers receive neither `path` nor `index`, unlike the checks above.
    case OperationID::pluginsSetParamVerified: return CompressorParameterSaga::validateSteps(params);
    case OperationID::pluginsSetEQBandVerified: return normalizeSelectedEQStepParams(params, false);
    // Other operations keep their parameters as submitted; in decodeSagaStep these have by then
    // passed the general limits.
    default: return params;
    }
}

// Decodes one entry of "steps"; `index` serves only the messages. The first failing member decides
// the refusal, in the order unknown keys, operation, target, parameters, inverse.
std::expected<SagaStep, SagaWireError> decodeSagaStep(const json& object, std::size_t index) {
    const std::string at = sagaRequestStepPath(index);
    if (auto known = rejectUnknownKeys(object, {"operation_id", "target_ref", "params", "expected_inverse"}, at); !known)
        return std::unexpected(known.error());

    // The refusal texts below begin with "]" after the index, so `head` leaves the bracket to them.
    const std::string head = at.substr(0, at.size() - 1);
    SagaStep step;
    // Has to be known before the parameters are read, since it selects their rules.
    auto operation = sagaRequestOperation(sagaRequestMember(object, "operation_id"), head + "].operation_id is invalid");
    if (!operation) return std::unexpected(operation.error());
    step.operationID = *operation;

    // An absent target leaves targetRef empty, while a present one must be a string, so null is
    // refused. An empty string is accepted here and stored as a reference.
    if (const auto* target = sagaRequestMember(object, "target_ref")) {
        if (!target->is_string()) return sagaRequestRefusal(head + "].target_ref must be a string");
        const auto& text = target->get_ref<const std::string&>();
        if (text.size() > Limits::maxTargetRefBytes)
            return sagaRequestRefusal(head + "].target_ref must be at most " + std::to_string(Limits::maxTargetRefBytes) +
                                      " UTF-8 bytes");
        step.targetRef = TargetReference{text};
    }

    const auto* params = sagaRequestMember(object, "params");
    if (!params || !params->is_object()) return sagaRequestRefusal(head + "].params must be an object");
    // The params object itself is depth 0, so its direct members are depth 1.
    if (auto limited = validateSagaValueLimits(*params, 0, head + "].params"); !limited)
        return std::unexpected(limited.error());
    // Measures the parameters as submitted, before normalizing. The limits above hold per value
    // and per container; this one bounds the total. A failed encoding is refused with the same
    // message as one that is too large.
    auto encoded = writeJSON(*params, true);
    if (!encoded || encoded->size() > Limits::maxEncodedParamsBytes)
        return sagaRequestRefusal(head + "].params must encode to at most " +
                                  std::to_string(Limits::maxEncodedParamsBytes) + " bytes");
    SagaParams members;
    for (auto it = params->begin(); it != params->end(); ++it) members.emplace(it.key(), *it);
    auto normalized = normalizeSagaStepParams(members, step.operationID, index);
    if (!normalized) return std::unexpected(normalized.error());
    step.params = std::move(*normalized);

    // Required for every step, whatever its operation.
    const auto* inverse = sagaRequestMember(object, "expected_inverse");
    if (!inverse || !inverse->is_object()) return sagaRequestRefusal(head + "].expected_inverse must be an object");
    if (auto known = rejectUnknownKeys(*inverse, {"operation_id", "value_parameter"}, head + "].expected_inverse");
        !known)
        return std::unexpected(known.error());
    auto inverseOperation = sagaRequestOperation(sagaRequestMember(*inverse, "operation_id"),
                                                 head + "].expected_inverse.operation_id is invalid");
    if (!inverseOperation) return std::unexpected(inverseOperation.error());
    const auto* valueParameter = sagaRequestMember(*inverse, "value_parameter");
    // An empty string passes; only the type and the length are tested here.
    if (!valueParameter || !valueParameter->is_string())
        return sagaRequestRefusal(head + "].expected_inverse.value_parameter must be a string");
    if (valueParameter->get_ref<const std::string&>().size() > Limits::maxValueParameterBytes)
        return sagaRequestRefusal(head + "].expected_inverse.value_parameter must be at most 64 UTF-8 bytes");
    step.expectedInverse = SagaExpectedInverse{*inverseOperation, valueParameter->get<std::string>()};
    return step;
}

// Accepts no keys for canonicalPlanID or canonicalDigest, so both stay unset in a plan decoded
// here.
std::expected<SagaPlan, SagaWireError> decodeSagaPlanRequest(const json& params) {
    if (auto known = rejectUnknownKeys(params, {"steps", "idempotency_key", "confirmed_plan_hash"}, "plan"); !known)
        return std::unexpected(known.error());
    const auto* confirmed = sagaRequestMember(params, "confirmed_plan_hash");
    // The hash is checked for its type and, further down, for whether the plan may carry one. It
    // is neither compared nor stored in the plan, so computePlanHash does not depend on it.
    if (confirmed && !confirmed->is_string()) return sagaRequestRefusal("confirmed_plan_hash must be a string");
    const auto* steps = sagaRequestMember(params, "steps");
    if (!steps || !steps->is_array()) return sagaRequestRefusal("plan 'steps' must be an array");
    // Refuses an overlong list before any step is decoded. An empty array passes this check.
    if (steps->size() > Limits::maxSteps)
        return sagaRequestRefusal("plan 'steps' must contain at most " + std::to_string(Limits::maxSteps) + " entries");
    auto key = decodeRequiredKeyString(sagaRequestMember(params, "idempotency_key"), "idempotency_key");
    if (!key) return std::unexpected(key.error());

    SagaPlan plan;
    plan.idempotencyKey = std::move(*key);
    for (std::size_t index = 0; index < steps->size(); ++index) {
        const auto& entry = (*steps)[index];
        if (!entry.is_object()) return sagaRequestRefusal(sagaRequestStepPath(index) + " must be an object");
        // Decoding ends at the first bad step, so later ones are not reported.
        auto step = decodeSagaStep(entry, index);
        if (!step) return std::unexpected(step.error());
        plan.steps.push_back(std::move(*step));
    }

    // These two checks look at the plan as a whole and therefore wait until every step is in it.
    if (auto checked = CompressorParameterSaga::validateWorkflowSelection(plan); !checked)
        return std::unexpected(checked.error());
    if (auto checked = validateSelectedEQPlan(plan); !checked) return std::unexpected(checked.error());
    if (confirmed) {
        // One match is enough: a compressor parameter step, an EQ band step, or a plan recognised
        // by one of the four adapters. A plan of a single track rename with a hash, matching none
        // of them, would be refused; without the hash this test is not run.
        const bool confirmedWorkflow = CompressorParameterSaga::planHasSetParamStep(plan) || planHasEQBandStep(plan) ||
                                       SendRemovalSagaAdapter::recognizePlan(plan) ||
                                       SendModeSagaAdapter::recognizePlan(plan) ||
                                       SendLevelSagaAdapter::recognizePlan(plan) ||
                                       InputBusSagaAdapter::recognizePlan(plan);
        if (!confirmedWorkflow)
            return sagaRequestRefusal("confirmed_plan_hash belongs only to a supported confirmed workflow");
    }
    return plan;
}

// Decodes a request that carries nothing but the key. A value that is no object is refused as a
// missing key, because rejectUnknownKeys lets it through and the member lookup then finds nothing.
std::expected<std::string, SagaWireError> decodeIdempotencyKeyRequest(const json& params) {
    if (auto known = rejectUnknownKeys(params, {"idempotency_key"}, "request"); !known)
        return std::unexpected(known.error());
    return decodeRequiredKeyString(sagaRequestMember(params, "idempotency_key"), "idempotency_key");
}

} // namespace corvane
