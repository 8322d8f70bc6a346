#pragma once

// What the workflow skill resources serve: the snapshot of the built-in skills with their references
// resolved and the lint's verdict, the search, the lookup by id and the schema document. Nothing is
// cached; every read builds afresh.

#include "Corvane/Resources/Workflow/WorkflowSkill.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvane {

/// The union of a skill's allowed resources, state check resources and step resources.
std::set<std::string> referencedResources(const WorkflowSkill& skill);

/// `skills` with their computed fields filled against the sets (depends_on plays no part). A resource
/// in `unavailable` is registered but answers "not available in this build": it resolves nothing, and
/// a skill that reads one is not production ready.
std::vector<WorkflowSkill> resolveWorkflowDependencies(std::vector<WorkflowSkill> skills,
                                                       const std::set<std::string>& servable,
                                                       const std::set<std::string>& templates,
                                                       const std::set<std::string>& unavailable = {});

WorkflowSkillSnapshot makeWorkflowSkillSnapshot(Date date, const std::set<std::string>& servable,
                                                const std::set<std::string>& templates,
                                                const std::set<std::string>& unavailable = {});

std::vector<WorkflowSkill> searchWorkflowSkills(std::string_view query, const WorkflowSkillSnapshot& snapshot);
std::optional<WorkflowSkill> findWorkflowSkill(std::string_view id, const WorkflowSkillSnapshot& snapshot);

nlohmann::json makeWorkflowSkillSchema(Date date);

} // namespace corvane
