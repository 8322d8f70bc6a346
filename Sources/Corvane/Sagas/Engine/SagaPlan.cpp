/*
 * Gives plans, steps and declared inverses their JSON form, reads them back, compares them and
 * hashes a plan. Writing and reading nest alike, from plan to step to expected inverse, so a key
 * changed in a toJSON has to change in the matching fromJSON. The fromJSON methods read their
 * fields without checking in between and leave it to the reader's finish to return the value or an
 * error. computePlanHash works on toJSON, so a change to that form changes the hashes of the plans
 * it touches.
 */
#include "Corvane/Sagas/Engine/SagaPlan.hpp"

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Core/Verified/ExactValueEquality.hpp"
#include "Corvane/Sagas/Engine/SagaJSONReader.hpp"

namespace corvane {

using nlohmann::json;

namespace {

std::optional<OperationID> sagaPlanOperationFromRaw(std::string_view raw) { return operationIDFromRawValue(raw); }

// Gives the nested "rawValue" object a type that optionalRecord can be called with; the step then
// keeps only the inner reference.
struct SagaPlanTargetReference {
    TargetReference reference;
    static std::expected<SagaPlanTargetReference, SagaDecodeError> fromJSON(const json& value) {
        SagaJSONReader reader(value);
        SagaPlanTargetReference decoded{TargetReference{reader.text("rawValue")}};
        return reader.finish(std::move(decoded));
    }
};

} // namespace

json SagaExpectedInverse::toJSON() const {
    return json{{"operationID", std::string(rawValue(operationID))}, {"valueParameter", valueParameter}};
}

std::expected<SagaExpectedInverse, SagaDecodeError> SagaExpectedInverse::fromJSON(const json& value) {
    SagaJSONReader reader(value);
    SagaExpectedInverse decoded;
    decoded.operationID = reader.enumeration("operationID", &sagaPlanOperationFromRaw);
    decoded.valueParameter = reader.text("valueParameter");
    return reader.finish(std::move(decoded));
}

bool sagaParamsEqual(const SagaParams& a, const SagaParams& b) {
    // With equal sizes the one loop condition guards both iterators. Walking them in step relies
    // on both maps yielding their keys in the same order.
    if (a.size() != b.size()) return false;
    for (auto left = a.begin(), right = b.begin(); left != a.end(); ++left, ++right)
        if (left->first != right->first || !structurallyEqualJSON(left->second, right->second, JSONTextEquality::bytes))
            return false;
    return true;
}

bool operator==(const SagaStep& a, const SagaStep& b) {
    return a.operationID == b.operationID && a.targetRef == b.targetRef && sagaParamsEqual(a.params, b.params) &&
           a.expectedInverse == b.expectedInverse;
}

json SagaStep::toJSON() const {
    // "params" starts as an object so that a step without parameters writes {} and not null.
    json object{{"operationID", std::string(rawValue(operationID))},
                {"params", json::object()},
                {"expectedInverse", expectedInverse.toJSON()}};
    for (const auto& [key, value] : params) object["params"][key] = value;
    if (targetRef) object["targetRef"] = json{{"rawValue", targetRef->rawValue}};
    return object;
}

std::expected<SagaStep, SagaDecodeError> SagaStep::fromJSON(const json& value) {
    SagaJSONReader reader(value);
    SagaStep decoded;
    decoded.operationID = reader.enumeration("operationID", &sagaPlanOperationFromRaw);
    if (auto reference = reader.optionalRecord<SagaPlanTargetReference>("targetRef"))
        decoded.targetRef = reference->reference;
    decoded.params = reader.object("params");
    decoded.expectedInverse = reader.record<SagaExpectedInverse>("expectedInverse");
    return reader.finish(std::move(decoded));
}

json SagaPlan::toJSON() const {
    // An empty plan likewise writes "steps" as [] and not null.
    json object{{"steps", json::array()}, {"idempotencyKey", idempotencyKey}};
    for (const auto& step : steps) object["steps"].push_back(step.toJSON());
    putOptional(object, "canonicalPlanID", canonicalPlanID);
    putOptional(object, "canonicalDigest", canonicalDigest);
    return object;
}

std::expected<SagaPlan, SagaDecodeError> SagaPlan::fromJSON(const json& value) {
    SagaJSONReader reader(value);
    SagaPlan decoded;
    decoded.steps = reader.records<SagaStep>("steps");
    decoded.idempotencyKey = reader.text("idempotencyKey");
    decoded.canonicalPlanID = reader.optionalText("canonicalPlanID");
    decoded.canonicalDigest = reader.optionalText("canonicalDigest");
    return reader.finish(std::move(decoded));
}

// The idempotency key is part of the hashed form, and so is the order of the steps: the same steps
// under another key, or two different steps swapped, give another hash.
std::string SagaPlan::computePlanHash() const {
    auto encoded = writeJSON(toJSON(), true);
    if (!encoded) return "unencodable:" + makeRandomUUIDString();
    return sha256Hex(*encoded);
}

} // namespace corvane
