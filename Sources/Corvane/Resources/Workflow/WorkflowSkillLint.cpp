/*
 * Checks workflow skills for internal consistency and against the tools, commands and resources
 * the server offers. lintWorkflowSkills walks the skills in order and appends each problem to one
 * shared list instead of stopping at the first, so a single run shows them all. Resource URIs go
 * through lintUnknownResources, which falls back on isDeclaredDependency. Tool names, commands,
 * resources and templates are passed in by the caller, while the confirmation levels come from the
 * catalogue's fixed set. The skills themselves are not changed.
 */
#include "Corvane/Resources/Workflow/WorkflowSkillLint.hpp"

#include "Corvane/Resources/ResourceRegistration.hpp"
#include "Corvane/Resources/ResourceTemplateMatch.hpp"
#include "Corvane/Resources/Workflow/RegexCaptures.hpp"
#include "Corvane/Resources/Workflow/WorkflowSkillCatalog.hpp"

#include <algorithm>

namespace corvane {

std::set<std::string> servableResourceURIs() { return ResourceHandlers::knownResourceURIs(); }
std::set<std::string> resourceTemplateURIs() { return ResourceHandlers::knownResourceTemplates(); }

bool isDeclaredDependency(std::string_view uri, const std::vector<std::string>& dependsOn) {
    for (const auto& entry : dependsOn) {
        // Malformed entries vouch for nothing. Their URIs can then be reported as unknown in
        // addition to the invalid_dependency issue for the entry itself.
        if (!regexFinds(workflowDependencyPattern, entry))
            continue;
        if (uri == entry)
            return true;
        // The size test also keeps the index in range: uri[entry.size()] exists only when the URI
        // is longer than the root.
        if (uri.size() > entry.size() && uri.starts_with(entry) &&
            (uri[entry.size()] == '/' || uri[entry.size()] == '?'))
            return true;
    }
    return false;
}

// A URI is accepted if one of three tests passes, cheapest first: an exact resource or template, a
// match against a template, then a declared dependency. Issues are appended to the caller's list,
// so earlier findings stay in place.
void lintUnknownResources(const std::vector<std::string>& uris, const WorkflowSkill& skill, const std::string& path,
                          const std::set<std::string>& servable, const std::set<std::string>& templates,
                          std::vector<WorkflowLintIssue>& issues) {
    for (const auto& uri : uris) {
        if (servable.contains(uri) || templates.contains(uri))
            continue;
        if (std::ranges::any_of(templates, [&](const std::string& t) { return resourceMatchesTemplate(uri, t); }))
            continue;
        if (isDeclaredDependency(uri, skill.dependsOn))
            continue;
        issues.push_back({"unknown_resource", path,
                          "unknown MCP resource " + uri + " (not servable and not declared in depends_on)"});
    }
}

namespace {

// Builds the text from the known levels so that it follows the set. At present it ends in "L1,
// L2".
std::string levelMessage() {
    std::string out = "confirmation level must be one of ";
    bool first = true;
    for (const auto& level : knownConfirmationLevels()) { // a std::set: already ascending
        if (!first)
            out += ", ";
        out += level;
        first = false;
    }
    return out;
}

bool isKnownLevel(const std::string& level) { return knownConfirmationLevels().contains(level); }

} // namespace

// Paths use zero-based positions, such as workflows[2].steps[1].command. The result is valid
// exactly when no issue was found, so an empty list of skills is valid.
WorkflowLintResult lintWorkflowSkills(const std::vector<WorkflowSkill>& skills, const std::set<std::string>& toolNames,
                                      const std::map<std::string, std::set<std::string>>& toolCommands,
                                      const std::set<std::string>& servableResources,
                                      const std::set<std::string>& resourceTemplates) {
    std::vector<WorkflowLintIssue> issues;
    std::set<std::string> seenIDs;
    auto add = [&](std::string code, std::string path, std::string message) {
        issues.push_back({std::move(code), std::move(path), std::move(message)});
    };
    for (std::size_t i = 0; i < skills.size(); ++i) {
        const auto& skill = skills[i];
        const std::string prefix = "workflows[" + std::to_string(i) + "]";
        auto unresolved = [&](const std::vector<std::string>& uris, const std::string& path) {
            lintUnknownResources(uris, skill, path, servableResources, resourceTemplates, issues);
        };

        // Only later occurrences are reported: with the same id at positions 0 and 3, the issue
        // points to workflows[3].id.
        if (seenIDs.contains(skill.id))
            add("duplicate_id", prefix + ".id", "duplicate workflow id " + skill.id);
        seenIDs.insert(skill.id);
        if (skill.title.empty() || skill.intent.empty() || skill.scope.empty())
            add("missing_required_field", prefix, "title, intent, and scope are required");
        for (const auto& tool : skill.allowedTools)
            if (!toolNames.contains(tool))
                add("unknown_tool", prefix + ".allowed_tools", "unknown MCP tool " + tool);
        for (std::size_t k = 0; k < skill.dependsOn.size(); ++k)
            if (!regexFinds(workflowDependencyPattern, skill.dependsOn[k]))
                add("invalid_dependency", prefix + ".depends_on[" + std::to_string(k) + "]",
                    "dependency " + skill.dependsOn[k] + " must be a logic://<host> URI root");
        unresolved(skill.allowedResources, prefix + ".allowed_resources");
        for (std::size_t k = 0; k < skill.stateChecks.size(); ++k)
            unresolved({skill.stateChecks[k].resource}, prefix + ".state_checks[" + std::to_string(k) + "].resource");

        // Pools the commands of all allowed tools, because a confirmation entry names commands
        // without saying which tool owns them. A tool missing from toolCommands adds nothing, so
        // its commands are then reported as unknown too.
        std::set<std::string> publicCommands;
        for (const auto& tool : skill.allowedTools)
            if (auto it = toolCommands.find(tool); it != toolCommands.end())
                publicCommands.insert(it->second.begin(), it->second.end());
        for (std::size_t k = 0; k < skill.requiredConfirmations.size(); ++k) {
            const auto& confirmation = skill.requiredConfirmations[k];
            const std::string confirmationPath = prefix + ".required_confirmations[" + std::to_string(k) + "]";
            if (!isKnownLevel(confirmation.level))
                add("invalid_confirmation_level", confirmationPath + ".level", levelMessage());
            for (const auto& command : confirmation.requiredFor)
                if (!publicCommands.contains(command))
                    add("unknown_command", confirmationPath + ".required_for",
                        "command " + command + " is not a public command of the workflow's allowed tools");
        }

        // False for a skill without steps, so a guardedMutation skill with an empty step list is
        // reported as a mismatch.
        const bool anyStepMutates = std::ranges::any_of(skill.steps, &WorkflowStep::mutates);
        if (skill.mutationKind == WorkflowMutationKind::readOnly && anyStepMutates)
            add("mutation_kind_mismatch", prefix + ".mutation_kind",
                "read_only workflows must not contain mutating steps");
        if (skill.mutationKind == WorkflowMutationKind::guardedMutation && !anyStepMutates)
            add("mutation_kind_mismatch", prefix + ".mutation_kind",
                "guarded_mutation workflows must contain at least one mutating step");
        // Either sign is enough. A skill mislabelled as readOnly that has a mutating step still
        // has to meet the confirmation, failure mode and evidence rules below.
        const bool mutating = skill.mutationKind == WorkflowMutationKind::guardedMutation || anyStepMutates;
        if (mutating && skill.requiredConfirmations.empty())
            add("mutating_missing_confirmation", prefix + ".required_confirmations",
                "mutating workflows require confirmation metadata");
        if (mutating && skill.failureModes.empty())
            add("mutating_missing_failure_modes", prefix + ".failure_modes",
                "mutating workflows require explicit failure modes");
        if (mutating && skill.productionReady && skill.evidenceLevel != WorkflowEvidenceLevel::liveVerified)
            add("production_mutation_without_live_evidence", prefix + ".evidence_level",
                "production-ready mutating workflows must be live_verified");
        // value_or makes an absent file name and an empty one count the same.
        if (skill.evidenceLevel == WorkflowEvidenceLevel::liveVerified &&
            skill.verification.liveEvidenceFile.value_or("").empty())
            add("live_verified_missing_evidence_file", prefix + ".verification.live_evidence_file",
                "live_verified workflows must reference their evidence file");

        for (std::size_t j = 0; j < skill.steps.size(); ++j) {
            const auto& step = skill.steps[j];
            const std::string stepPath = prefix + ".steps[" + std::to_string(j) + "]";
            if (step.tool && !toolNames.contains(*step.tool))
                add("unknown_tool", stepPath + ".tool", "unknown MCP tool " + *step.tool);
            // Tested against the step's own tool, not the pooled commands, so a command of another
            // allowed tool does not pass. A tool without an entry in toolCommands is skipped here.
            if (step.tool && step.command)
                if (auto it = toolCommands.find(*step.tool); it != toolCommands.end() && !it->second.contains(*step.command))
                    add("unknown_command", stepPath + ".command",
                        *step.command + " is not a public command of " + *step.tool);
            if (step.tool && !step.command && step.mutates)
                add("mutating_step_missing_command", stepPath, "mutating tool steps must name the exact public command");
            if (step.resource)
                unresolved({*step.resource}, stepPath + ".resource");
            if (step.mutates) {
                // A missing level and an empty string are treated alike. The three branches that
                // follow exclude each other, so a step gets at most one issue about its level.
                const std::string level = step.requiresConfirmationLevel.value_or("");
                if (level.empty()) {
                    add("mutating_step_missing_confirmation", stepPath, "mutating steps need confirmation level");
                } else if (!isKnownLevel(level)) {
                    add("invalid_confirmation_level", stepPath + ".requires_confirmation_level", levelMessage());
                } else {
                    bool levelDeclared = false;
                    bool commandListed = false;
                    // Reads all entries without stopping early, because several may share a level
                    // and the command may be listed in a later one. If the first L1 entry lists
                    // set_pan and the second set_volume, a set_volume step at L1 is covered.
                    for (const auto& confirmation : skill.requiredConfirmations) {
                        if (confirmation.level != level)
                            continue;
                        levelDeclared = true;
                        if (step.command && std::ranges::find(confirmation.requiredFor, *step.command) !=
                                                confirmation.requiredFor.end())
                            commandListed = true;
                    }
                    if (!levelDeclared)
                        add("mutating_step_not_covered_by_confirmation", stepPath,
                            "step confirmation level " + level + " is not declared in required_confirmations");
                    else if (step.command && !commandListed)
                        add("mutating_step_not_covered_by_confirmation", stepPath,
                            "mutating command " + *step.command + " is not listed in a level-" + level +
                                " required_confirmations entry");
                }
            }
            // Tool steps have no resource, so they differ from the exempt URI and must name
            // fields. Only a read of this exact regions template may leave the list empty, as
            // midiIdeaSketch does.
            if (step.expectedResponseFields.empty() && step.resource != std::optional<std::string>("logic://tracks/{index}/regions"))
                add("step_missing_success_fields", stepPath, "steps must name response fields to inspect");
        }
    }
    WorkflowLintResult result;
    // Has to be read before the next line moves the list away.
    result.isValid = issues.empty();
    result.issues = std::move(issues);
    return result;
}

} // namespace corvane
