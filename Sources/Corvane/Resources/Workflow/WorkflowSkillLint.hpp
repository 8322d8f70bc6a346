#pragma once

// The workflow skill lint and the resource reference checks it applies. The lint reports and never
// refuses: a skill with issues is still served.

#include "Corvane/Resources/Workflow/WorkflowSkill.hpp"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace corvane {

/// What a depends_on entry must look like: a logic:// host root with an optional plain path.
inline constexpr std::string_view workflowDependencyPattern = "^logic://[a-z0-9-]+(/[A-Za-z0-9._/-]+)?$";

/// The static resource URIs and the template URIs of the registration tables, built on each call.
std::set<std::string> servableResourceURIs();
std::set<std::string> resourceTemplateURIs();

/// Whether a URI equals a well-formed depends_on entry or lies under it ("/" or "?" after it).
bool isDeclaredDependency(std::string_view uri, const std::vector<std::string>& dependsOn);

/// Appends one "unknown_resource" issue at `path` for each URI that is neither servable, a template,
/// matched by a template nor declared by the skill's depends_on.
void lintUnknownResources(const std::vector<std::string>& uris, const WorkflowSkill& skill, const std::string& path,
                          const std::set<std::string>& servable, const std::set<std::string>& templates,
                          std::vector<WorkflowLintIssue>& issues);

WorkflowLintResult lintWorkflowSkills(const std::vector<WorkflowSkill>& skills, const std::set<std::string>& toolNames,
                                      const std::map<std::string, std::set<std::string>>& toolCommands,
                                      const std::set<std::string>& servableResources,
                                      const std::set<std::string>& resourceTemplates);

} // namespace corvane
