#pragma once

// Sealing a canonical repair plan document: its digest is the SHA-256 of the compact canonical text of
// everything but "digest" and "plan_id", so the same content always gives the same digest, and each
// sealing gives the plan a fresh "plan_" identifier. Whoever later verifies a plan recomputes the
// digest the same way, with the same writer.

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/State/StateCache.hpp" // ProjectSessionAudit::CanonicalRepairPlan

namespace corvane::ProjectSessionAudit {

inline constexpr std::string_view kRepairPlanSchema = "corvane_session_repair_plan.v1";

// 64 lower-case hexadecimal digits; fails with the writer's description when the document cannot be
// written (a non-finite number, text that is not UTF-8).
std::expected<std::string, std::string> canonicalPlanDigest(nlohmann::json document);

// The document with its digest and a new identifier ("plan_" and `makeUUID`), and its final compact
// text. Nothing is answered when either text cannot be written.
std::expected<CanonicalRepairPlan, std::string>
sealCanonicalRepairPlan(nlohmann::json document, const std::function<std::string()>& makeUUID);

} // namespace corvane::ProjectSessionAudit
