// plan_session_repair: a canonical repair plan from a retained inspection and an approved policy,
// retained for lookup, or a retained plan answered again byte for byte. Planning writes nothing to
// Logic Pro and is never write authority; every refusal leaves the retained inspections and plans as
// they were.

#include <string>

#include <nlohmann/json.hpp>

#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Session/IntentPolicy.hpp"
#include "Corvane/Session/PlanningOptions.hpp"
#include "Corvane/Session/RepairPlanning.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/Tools/Project/ProjectDispatcher.hpp"

namespace corvane::ProjectDispatcher {

using nlohmann::json;

namespace {

// Each refusal made here is flagged as an error and states that no write was attempted.
ToolResult repairPlanningRefusal(HonestContract::FailureError error, const std::string& hint) {
    return makeToolResult(HonestContract::encodeFailure(error, hint, json{{"write_attempted", false}}), true);
}

} // namespace

// The cache answers with the text or with nothing and gives no cause, so one hint names all the
// possible ones. A missing cache gets the same refusal.
ToolResult lookupRepairPlan(const std::string& planID, const std::optional<std::string>& digest,
                            const Services& services) {
    std::optional<std::string> text;
    if (services.cache)
        text = services.cache->isolated(
            [&](StateCache::Isolated& state) { return state.retainedRepairPlanJSON(planID, digest); });
    if (!text)
        return repairPlanningRefusal(HonestContract::FailureError::staleSnapshot,
                                     "plan is unknown, expired, evicted, from another cache/project, or digest "
                                     "differs; no replacement was generated");
    return makeToolResult(std::move(*text), false);
}

// Looks up the inspection, parses policy, names and options, builds the plan, and retains it
// before answering. Each step returns its own refusal, and retaining comes last, so a refused call
// adds no plan.
ToolResult planSessionRepair(const json& params, const Services& services) {
    using F = HonestContract::FailureError;
    // The parameters must already hold snapshot_id as a string, and policy below: operator[] on a
    // const JSON object does not handle a missing key, and get throws on another type.
    const std::string snapshotID = params["snapshot_id"].get<std::string>();
    std::optional<StateCache::RetainedInspection> inspection;
    std::optional<std::string> currentPath;
    if (services.cache)
        services.cache->isolated([&](StateCache::Isolated& state) {
            // The inspection and the project path are read in one turn, so the hint chosen below
            // fits the state in which the lookup failed.
            inspection = state.retainedInspection(snapshotID);
            if (!inspection) currentPath = state.project.filePath;
        });
    // From here on the cache is known to exist, because only the block above can set the
    // inspection. The later uses of services.cache rely on this return.
    if (!inspection)
        return repairPlanningRefusal(
            F::staleSnapshot, StateCache::isAbsoluteProjectPath(currentPath)
                                  ? "snapshot is unknown, expired, evicted or unbound; inspect again to obtain a new handle"
                                  : "planning reads a retained inspection, and the current project has no bound file "
                                    "path, so none of its inspections is retained; save the project and inspect again");
    // Kept beside the parsed policy, because the plan builder takes both forms.
    const json& policyValue = params["policy"];
    auto policy = ProjectSessionAudit::parseIntentPolicy(policyValue);
    if (!policy) return repairPlanningRefusal(F::invalidParams, ProjectSessionAudit::intentPolicyRejectionMessage(policy.error()));
    auto names = ProjectSessionAudit::collectApprovedNames(params.contains("names") ? &params["names"] : nullptr, *policy);
    if (!names) return repairPlanningRefusal(F::invalidParams, std::string(ProjectSessionAudit::kApprovedNamesRefusal));
    auto options = ProjectSessionAudit::parsePlanningOptions(params);
    if (!options) return repairPlanningRefusal(F::invalidParams, std::string(ProjectSessionAudit::kPlanningOptionsRefusal));
    // Asked of the cache now, since the project may have moved on after the inspection was
    // retained. The answer goes into the builder and is no ground for refusal here.
    const bool current = services.cache->isCaptureCurrent(inspection->capture);
    std::optional<ProjectSessionAudit::CanonicalRepairPlan> plan;
    try {
        plan = ProjectSessionAudit::buildCanonicalRepairPlan(*policy, policyValue, *names, inspection->capture,
                                                             inspection->request, current, *options, std::nullopt,
                                                             services.repairPlanning);
    } catch (const std::exception&) {
        // Any standard exception from the builder ends here, before the retaining step, so the
        // cache still holds what it held.
        return repairPlanningRefusal(F::invalidParams, "plan serialization failed; no plan was retained");
    }
    // This is a later turn than the lookup, so the inspection may have gone in between; the
    // snapshot handle is passed again for that reason. A plan that could not be retained is not
    // returned, because a later lookup would not find it.
    const bool retained =
        services.cache->isolated([&](StateCache::Isolated& state) { return state.retainRepairPlan(*plan, snapshotID); });
    if (!retained)
        return repairPlanningRefusal(F::staleSnapshot,
                                     "plan source expired or storage limit exceeded; no reusable plan was issued");
    return makeToolResult(plan->json, false);
}

} // namespace corvane::ProjectDispatcher
