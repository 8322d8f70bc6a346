#pragma once

// The request of an approved session repair: exactly the retained plan's id and digest, the literal
// confirmation and an idempotency key. Anything else is refused before a plan is looked at.

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Core/ToolResult.hpp"

namespace corvane::ProjectDispatcher {

struct ApprovedRepairRequest {
    std::string planID;
    std::string digest;
    std::string idempotencyKey;
    bool operator==(const ApprovedRepairRequest&) const = default;
};

/// The request when the params hold exactly "plan_id", "digest", "confirmed" and "idempotency_key",
/// `confirmed` is the boolean true, the plan id a non-empty text, the digest a text of 64 bytes and the
/// key one `keyAccepted` accepts; nothing otherwise.
std::optional<ApprovedRepairRequest> readApprovedRepairRequest(const nlohmann::json& params,
                                                               const std::function<bool(const std::string&)>& keyAccepted);

/// The State C refusal of a request the reader does not accept.
ToolResult approvedRepairRequestRefusal();

} // namespace corvane::ProjectDispatcher
