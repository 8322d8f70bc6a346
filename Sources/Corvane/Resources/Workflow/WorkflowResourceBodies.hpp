#pragma once

// The bodies of the workflow-skill and workflow-plan resources, given what the family routers took
// from the URI. Each read builds its snapshot or plan afresh; nothing is cached or stored.

#include "Corvane/Resources/ResourceBodies.hpp"

#include <set>
#include <string>
#include <string_view>

namespace corvane::ResourceHandlers {

/// The plan for the prompt as received (the planner trims it), compact.
ReadResult readSessionPlan(const std::string& uri, std::string_view prompt);
// `unavailable`: the registered resources this build answers with "not available" (see
// `unavailableResourceURIs`); the skills that read them are neither resolved nor production ready.

/// The snapshot, whole.
ReadResult readWorkflowSkillCatalog(const std::string& uri, Date now, const std::set<std::string>& unavailable = {});
ReadResult readWorkflowSkillSchema(const std::string& uri, Date now);
/// schema_version, generated_at, query (as received), workflows, result_count, validation.
ReadResult searchWorkflowSkills(const std::string& uri, std::string_view query, Date now,
                                const std::set<std::string>& unavailable = {});
/// schema_version, generated_at, workflow, validation; refused for an unknown id.
ReadResult readWorkflowSkill(const std::string& uri, std::string_view id, Date now,
                             const std::set<std::string>& unavailable = {});

} // namespace corvane::ResourceHandlers
