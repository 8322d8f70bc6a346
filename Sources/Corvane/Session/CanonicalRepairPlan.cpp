/*
 * Writes the plan document twice: first without its identity keys, to be hashed, then with the new
 * digest and identifier added, as the plan's final text. A failed write at either point comes back
 * as an error.
 */
#include "Corvane/Session/CanonicalRepairPlan.hpp"

#include <nlohmann/json.hpp>

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"

namespace corvane::ProjectSessionAudit {

std::expected<std::string, std::string> canonicalPlanDigest(nlohmann::json document) {
    if (!document.is_object()) return std::unexpected(std::string("a repair plan document must be an object"));
    // The document is a by-value copy, and erasing an absent key does nothing, so sealed and
    // unsealed forms hash alike.
    document.erase("digest");
    document.erase("plan_id");
    auto text = encodeSharedJSON(document, true);
    if (!text) return std::unexpected(text.error().description());
    return sha256Hex(*text);
}

std::expected<CanonicalRepairPlan, std::string>
sealCanonicalRepairPlan(nlohmann::json document, const std::function<std::string()>& makeUUID) {
    auto digest = canonicalPlanDigest(document);
    if (!digest) return std::unexpected(digest.error());
    CanonicalRepairPlan plan;
    plan.digest = *digest;
    plan.id = "plan_" + makeUUID();
    document["digest"] = plan.digest;
    document["plan_id"] = plan.id;
    auto text = encodeSharedJSON(document, true);
    if (!text) return std::unexpected(text.error().description());
    plan.json = std::move(*text);
    return plan;
}

} // namespace corvane::ProjectSessionAudit
