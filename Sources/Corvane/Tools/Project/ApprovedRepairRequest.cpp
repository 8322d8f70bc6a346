/*
 * Turns the raw parameters of an approved repair into a typed request, or into nothing at the
 * first check that fails; the refusal answer is built separately and is the same text whichever
 * check it was.
 */
#include "Corvane/Tools/Project/ApprovedRepairRequest.hpp"

#include <nlohmann/json.hpp>

#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane::ProjectDispatcher {

using nlohmann::json;

std::optional<ApprovedRepairRequest> readApprovedRepairRequest(const json& params,
                                                               const std::function<bool(const std::string&)>& keyAccepted) {
    // Four members here and four required names below leave no room for an unknown extra one. The
    // presence loop must also run before the lookups, because operator[] on a const json object is
    // undefined for a missing key.
    if (!params.is_object() || params.size() != 4)
        return std::nullopt;
    for (const char* key : {"plan_id", "digest", "confirmed", "idempotency_key"})
        if (!params.contains(key))
            return std::nullopt;
    const auto& confirmed = params["confirmed"];
    if (!confirmed.is_boolean() || !confirmed.get<bool>())
        return std::nullopt;
    const auto& plan = params["plan_id"];
    const auto& digest = params["digest"];
    const auto& key = params["idempotency_key"];
    if (!plan.is_string() || plan.get_ref<const std::string&>().empty())
        return std::nullopt;
    if (!digest.is_string() || digest.get_ref<const std::string&>().size() != 64)
        return std::nullopt;
    // An empty keyAccepted refuses the request; calling it would throw std::bad_function_call.
    if (!key.is_string() || !keyAccepted || !keyAccepted(key.get<std::string>()))
        return std::nullopt;
    return ApprovedRepairRequest{plan.get<std::string>(), digest.get<std::string>(), key.get<std::string>()};
}

ToolResult approvedRepairRequestRefusal() {
    // write_attempted is false because reading a request touches nothing but its parameters.
    return makeToolResult(HonestContract::encodeFailure(HonestContract::FailureError::invalidParams,
                                                        "apply_session_repair requires the exact retained plan_id and "
                                                        "digest, confirmed:true, and an idempotency_key",
                                                        json{{"write_attempted", false}}),
                          true);
}

} // namespace corvane::ProjectDispatcher
