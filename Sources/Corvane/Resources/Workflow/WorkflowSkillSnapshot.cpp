/*
 * Builds the data behind the workflow skill resources. A snapshot starts from the built-in skills,
 * gathers the URIs each one reads, tests them against the caller's sets and only then hands the
 * adjusted skills to the lint, which therefore sees the lowered readiness and not the declared
 * one. Search and lookup work on a finished snapshot and return copies, so the snapshot stays
 * unchanged. The schema document needs no snapshot: it combines fixed lists with the known
 * confirmation and evidence levels.
 */
#include "Corvane/Resources/Workflow/WorkflowSkillSnapshot.hpp"

#include "Corvane/Resources/ResourceTemplateMatch.hpp"
#include "Corvane/Resources/Workflow/WorkflowSkillCatalog.hpp"
#include "Corvane/Resources/Workflow/WorkflowSkillLint.hpp"
#include "Corvane/Resources/Workflow/WorkflowText.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace corvane {

// The set drops duplicates, so a URI named both in allowedResources and in a step is checked and
// reported once.
std::set<std::string> referencedResources(const WorkflowSkill& skill) {
    std::set<std::string> out(skill.allowedResources.begin(), skill.allowedResources.end());
    for (const auto& check : skill.stateChecks)
        out.insert(check.resource);
    for (const auto& step : skill.steps)
        if (step.resource)
            out.insert(*step.resource);
    return out;
}

// Fills in the by-value copy of the skills and returns it in the same order. A skill that
// references nothing counts as resolved. Readiness can only be lowered here: a skill declared not
// ready stays so even when all its references resolve.
std::vector<WorkflowSkill> resolveWorkflowDependencies(std::vector<WorkflowSkill> skills,
                                                       const std::set<std::string>& servable,
                                                       const std::set<std::string>& templates,
                                                       const std::set<std::string>& unavailable) {
    for (auto& skill : skills) {
        std::vector<std::string> unresolved;
        for (const auto& uri : referencedResources(skill)) { // a std::set: ascending code-point order
            // Being unavailable overrides the other sets, so a URI that is both servable and
            // unavailable stays unresolved. The scan over the templates runs only when both exact
            // lookups miss.
            bool resolved = !unavailable.contains(uri) &&
                            (servable.contains(uri) || templates.contains(uri) ||
                             std::ranges::any_of(templates, [&](const std::string& t) {
                                 return resourceMatchesTemplate(uri, t);
                             }));
            if (!resolved)
                unresolved.push_back(uri);
        }
        skill.dependenciesResolved = unresolved.empty();
        // A workflow whose reads this build cannot answer is not ready, whatever its definition says.
        skill.productionReady = skill.productionReady && unresolved.empty();
        // Full resolution is stored as no value, not as an empty list, and this also clears
        // anything the incoming skill carried.
        if (unresolved.empty())
            skill.unresolvedResources.reset();
        else
            skill.unresolvedResources = std::move(unresolved);
    }
    return skills;
}

WorkflowSkillSnapshot makeWorkflowSkillSnapshot(Date date, const std::set<std::string>& servable,
                                                const std::set<std::string>& templates,
                                                const std::set<std::string>& unavailable) {
    WorkflowSkillSnapshot snapshot;
    snapshot.workflows = resolveWorkflowDependencies(builtInWorkflowSkills(), servable, templates, unavailable);
    // The names come from the keys of the same table the lint receives as its command map, so the
    // two arguments cannot disagree.
    std::set<std::string> toolNames;
    for (const auto& [tool, commands] : knownToolCommands())
        toolNames.insert(tool);
    // The lint is not given the unavailable set; that set reaches it only through the fields
    // resolved above.
    snapshot.validation = lintWorkflowSkills(snapshot.workflows, toolNames, knownToolCommands(), servable, templates);
    snapshot.generatedAt = formatISO8601Fractional(date);
    snapshot.schemaVersion = 1;
    snapshot.workflowCount = static_cast<std::int64_t>(snapshot.workflows.size());
    return snapshot;
}

// Matches the needle as a plain substring, ignoring case, and keeps snapshot order. A query of
// nothing but white space trims to empty and returns every skill.
std::vector<WorkflowSkill> searchWorkflowSkills(std::string_view query, const WorkflowSkillSnapshot& snapshot) {
    const std::string needle = WorkflowText::lowercased(WorkflowText::trimmed(query));
    if (needle.empty())
        return snapshot.workflows;
    std::vector<WorkflowSkill> out;
    for (const auto& skill : snapshot.workflows) {
        // The limitations are joined with single spaces and searched as one text, so a needle may
        // span two entries: "read only" and "no undo" together match "only no".
        std::string limitations;
        for (std::size_t i = 0; i < skill.limitations.size(); ++i)
            limitations += (i ? " " : "") + skill.limitations[i];
        for (const std::string* field : std::initializer_list<const std::string*>{&skill.id, &skill.title, &skill.intent, &limitations})
            if (WorkflowText::lowercased(*field).find(needle) != std::string::npos) {
                out.push_back(skill);
                // One matching field is enough; without leaving the loop, a skill matching in both
                // title and intent would be listed twice.
                break;
            }
    }
    return out;
}

// Unlike the search, this compares the id exactly, case included and untrimmed. If an id occurs
// twice, the first skill wins.
std::optional<WorkflowSkill> findWorkflowSkill(std::string_view id, const WorkflowSkillSnapshot& snapshot) {
    for (const auto& skill : snapshot.workflows)
        if (skill.id == id)
            return skill;
    return std::nullopt;
}

nlohmann::json makeWorkflowSkillSchema(Date date) {
    using json = nlohmann::json;
    json levels = json::array();
    for (const auto& level : knownConfirmationLevels())
        levels.push_back(level);
    json evidence = json::array();
    for (auto level : allWorkflowEvidenceLevels)
        evidence.push_back(std::string(rawValue(level)));
    return json{
        {"schema_version", 1},
        {"generated_at", formatISO8601Fractional(date)},
        {"fields",
         json::array({"id", "title", "intent", "scope", "prerequisites", "allowed_tools", "allowed_resources",
          "required_confirmations", "state_checks", "steps", "verification", "failure_modes", "rollback_or_recovery",
          "evidence_level", "production_ready", "depends_on", "limitations", "mutation_kind", "dependencies_resolved",
          "unresolved_resources"})},
        {"computed_fields", json::array({"dependencies_resolved", "unresolved_resources"})},
        {"evidence_levels", evidence},
        {"mutation_kinds", json::array({"read_only", "guarded_mutation"})},
        {"confirmation_levels", levels},
        {"lint_rules",
         json::array({"duplicate_id", "missing_required_field", "unknown_tool", "unknown_command", "unknown_resource",
          "invalid_dependency", "invalid_confirmation_level", "mutation_kind_mismatch",
          "mutating_missing_confirmation", "mutating_missing_failure_modes", "mutating_step_missing_command",
          "mutating_step_missing_confirmation", "mutating_step_not_covered_by_confirmation",
          "production_mutation_without_live_evidence", "live_verified_missing_evidence_file",
          "step_missing_success_fields"})},
        {"resources",
         json::array({"logic://workflow-skills", "logic://workflow-skills/{id}", "logic://workflow-skills/search?query={query}",
          "logic://workflow-skills/schema"})},
        {"read_only_surface", true},
    };
}

} // namespace corvane
