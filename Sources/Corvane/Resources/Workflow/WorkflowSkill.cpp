/*
 * Converts the workflow records to and from JSON with snake_case keys. nlohmann finds the to_json
 * and from_json overloads by argument type, so a snapshot writes or reads its skills, and a skill
 * its steps, checks and confirmations, through the functions here. Reading uses the strictjson
 * helpers and stops at the first bad member by exception. A target is assigned only after its
 * members have been read, so a failed read leaves it as it was.
 */
#include "Corvane/Resources/Workflow/WorkflowSkill.hpp"

#include "Corvane/Resources/Workflow/StrictJSONFields.hpp"

namespace corvane {

using json = nlohmann::json;
using namespace strictjson;

// These spellings are the JSON form, and the reverse lookup relies on them too. The return after
// the switch serves only a value outside the enum.
std::string_view rawValue(WorkflowEvidenceLevel level) {
    switch (level) {
    case WorkflowEvidenceLevel::deterministic: return "deterministic";
    case WorkflowEvidenceLevel::liveVerified: return "live_verified";
    case WorkflowEvidenceLevel::documentationOnly: return "documentation_only";
    case WorkflowEvidenceLevel::experimental: return "experimental";
    }
    return "deterministic";
}

std::string_view rawValue(WorkflowMutationKind kind) {
    // Any kind but readOnly is written as "guarded_mutation", so a further kind needs its own
    // branch here and a place in the list that workflowMutationKindFromRawValue() tries.
    return kind == WorkflowMutationKind::readOnly ? "read_only" : "guarded_mutation";
}

std::optional<WorkflowEvidenceLevel> workflowEvidenceLevelFromRawValue(std::string_view text) {
    // Comparing with rawValue() keeps each spelling in one place: "live_verified" fails against
    // "deterministic" and matches on the second round. The match is exact, case included. A level
    // left out of allWorkflowEvidenceLevels could be written but not read back.
    for (auto level : allWorkflowEvidenceLevels)
        if (rawValue(level) == text)
            return level;
    return std::nullopt;
}

std::optional<WorkflowMutationKind> workflowMutationKindFromRawValue(std::string_view text) {
    for (auto kind : {WorkflowMutationKind::readOnly, WorkflowMutationKind::guardedMutation})
        if (rawValue(kind) == text)
            return kind;
    return std::nullopt;
}

// Without this overload nlohmann would store the enum as its number, and the JSON would change
// with the order of the cases.
void to_json(json& j, WorkflowEvidenceLevel value) { j = std::string(rawValue(value)); }
void from_json(const json& j, WorkflowEvidenceLevel& value) {
    // A value that is not a string is treated like an unknown word, so both end in one type_error
    // that quotes the value.
    auto level = j.is_string() ? workflowEvidenceLevelFromRawValue(j.get<std::string>()) : std::nullopt;
    if (!level)
        throw json::type_error::create(302, "unknown evidence_level " + j.dump(), &j);
    value = *level;
}
void to_json(json& j, WorkflowMutationKind value) { j = std::string(rawValue(value)); }
void from_json(const json& j, WorkflowMutationKind& value) {
    auto kind = j.is_string() ? workflowMutationKindFromRawValue(j.get<std::string>()) : std::nullopt;
    if (!kind)
        throw json::type_error::create(302, "unknown mutation_kind " + j.dump(), &j);
    value = *kind;
}

void to_json(json& j, const WorkflowStep& v) {
    // Each inner pair starts with a string, which makes nlohmann build an object rather than an
    // array. The optional members follow separately because they add a key only when set.
    j = json{{"id", v.id},
             {"title", v.title},
             {"operation_type", v.operationType},
             {"mutates", v.mutates},
             {"expected_response_fields", v.expectedResponseFields},
             {"stop_conditions", v.stopConditions}};
    putOptional(j, "tool", v.tool);
    putOptional(j, "command", v.command);
    putOptional(j, "resource", v.resource);
    putOptional(j, "requires_confirmation_level", v.requiresConfirmationLevel);
}
void from_json(const json& j, WorkflowStep& v) {
    // Values reach the fields by position, so this list must follow the declaration order of
    // WorkflowStep; swapping two optional texts would still compile. Braces evaluate left to
    // right, so reading id first refuses a non-object before optionalText() could take its members
    // for absent.
    v = WorkflowStep{text(j, "id"),
                     text(j, "title"),
                     text(j, "operation_type"),
                     optionalText(j, "tool"),
                     optionalText(j, "command"),
                     optionalText(j, "resource"),
                     flag(j, "mutates"),
                     optionalText(j, "requires_confirmation_level"),
                     list<std::string>(j, "expected_response_fields"),
                     list<std::string>(j, "stop_conditions")};
}

void to_json(json& j, const WorkflowStateCheck& v) {
    j = json{{"id", v.id},
             {"resource", v.resource},
             {"required_fields", v.requiredFields},
             {"stop_if_missing", v.stopIfMissing},
             {"description", v.description}};
}
void from_json(const json& j, WorkflowStateCheck& v) {
    // Positional too: id and resource, both strings, could change places without a compile error.
    v = WorkflowStateCheck{text(j, "id"), text(j, "resource"), list<std::string>(j, "required_fields"),
                           flag(j, "stop_if_missing"), text(j, "description")};
}

void to_json(json& j, const WorkflowConfirmation& v) {
    j = json{{"level", v.level}, {"required_for", v.requiredFor}, {"message", v.message}};
}
void from_json(const json& j, WorkflowConfirmation& v) {
    v = WorkflowConfirmation{text(j, "level"), list<std::string>(j, "required_for"), text(j, "message")};
}

void to_json(json& j, const WorkflowVerification& v) {
    j = json{{"evidence", v.evidence}, {"success_fields", v.successFields}};
    putOptional(j, "live_evidence_file", v.liveEvidenceFile);
}
void from_json(const json& j, WorkflowVerification& v) {
    v = WorkflowVerification{list<std::string>(j, "evidence"), list<std::string>(j, "success_fields"),
                             optionalText(j, "live_evidence_file")};
}

void to_json(json& j, const WorkflowSkill& v) {
    j = json{{"id", v.id},
             {"title", v.title},
             {"intent", v.intent},
             {"scope", v.scope},
             {"prerequisites", v.prerequisites},
             {"allowed_tools", v.allowedTools},
             {"allowed_resources", v.allowedResources},
             {"required_confirmations", v.requiredConfirmations},
             {"state_checks", v.stateChecks},
             {"steps", v.steps},
             {"verification", v.verification},
             {"failure_modes", v.failureModes},
             {"rollback_or_recovery", v.rollbackOrRecovery},
             {"evidence_level", v.evidenceLevel},
             {"production_ready", v.productionReady},
             {"depends_on", v.dependsOn},
             {"limitations", v.limitations},
             {"mutation_kind", v.mutationKind}};
    // Tests whether a value was set, not what it is: false is written, and only an unset field
    // leaves the key out.
    if (v.dependenciesResolved)
        j["dependencies_resolved"] = *v.dependenciesResolved;
    if (v.unresolvedResources)
        j["unresolved_resources"] = *v.unresolvedResources;
}
void from_json(const json& j, WorkflowSkill& v) {
    // Fields are set by name here, so unlike the positional records this read does not depend on
    // declaration order.
    WorkflowSkill s;
    s.id = text(j, "id");
    s.title = text(j, "title");
    s.intent = text(j, "intent");
    s.scope = text(j, "scope");
    s.prerequisites = list<std::string>(j, "prerequisites");
    s.allowedTools = list<std::string>(j, "allowed_tools");
    s.allowedResources = list<std::string>(j, "allowed_resources");
    s.requiredConfirmations = list<WorkflowConfirmation>(j, "required_confirmations");
    s.stateChecks = list<WorkflowStateCheck>(j, "state_checks");
    s.steps = list<WorkflowStep>(j, "steps");
    s.verification = record<WorkflowVerification>(j, "verification");
    s.failureModes = list<std::string>(j, "failure_modes");
    s.rollbackOrRecovery = text(j, "rollback_or_recovery");
    s.evidenceLevel = record<WorkflowEvidenceLevel>(j, "evidence_level");
    s.productionReady = flag(j, "production_ready");
    s.dependsOn = list<std::string>(j, "depends_on");
    s.limitations = list<std::string>(j, "limitations");
    s.mutationKind = record<WorkflowMutationKind>(j, "mutation_kind");
    // The optional rule spelled out for a boolean: absent or null leaves the field unset, and any
    // other type throws.
    if (auto it = j.find("dependencies_resolved"); it != j.end() && !it->is_null()) {
        if (!it->is_boolean())
            throw json::type_error::create(302, "key 'dependencies_resolved' is not a boolean", &*it);
        s.dependenciesResolved = it->get<bool>();
    }
    // Null has to be ruled out first, since list() refuses it. An empty array sets an empty list,
    // which differs from an unset one.
    if (auto it = j.find("unresolved_resources"); it != j.end() && !it->is_null())
        s.unresolvedResources = list<std::string>(j, "unresolved_resources");
    v = std::move(s);
}

void to_json(json& j, const WorkflowLintIssue& v) {
    j = json{{"code", v.code}, {"path", v.path}, {"message", v.message}};
}
void from_json(const json& j, WorkflowLintIssue& v) {
    v = WorkflowLintIssue{text(j, "code"), text(j, "path"), text(j, "message")};
}

void to_json(json& j, const WorkflowLintResult& v) { j = json{{"is_valid", v.isValid}, {"issues", v.issues}}; }
void from_json(const json& j, WorkflowLintResult& v) {
    // Both members are taken as given; is_valid is not worked out from the issues.
    v = WorkflowLintResult{flag(j, "is_valid"), list<WorkflowLintIssue>(j, "issues")};
}

void to_json(json& j, const WorkflowSkillSnapshot& v) {
    j = json{{"schema_version", v.schemaVersion},
             {"generated_at", v.generatedAt},
             {"workflow_count", v.workflowCount},
             {"validation", v.validation},
             {"workflows", v.workflows}};
}
void from_json(const json& j, WorkflowSkillSnapshot& v) {
    // workflow_count is read as stored and not compared with the length of workflows. One bad
    // skill in the list ends the whole read.
    v = WorkflowSkillSnapshot{integer(j, "schema_version"), text(j, "generated_at"), integer(j, "workflow_count"),
                              record<WorkflowLintResult>(j, "validation"), list<WorkflowSkill>(j, "workflows")};
}

} // namespace corvane
