/*
 * Defines the value types that make up a skill and the snapshot that carries a set of them, with
 * their enum spellings and JSON conversions. A snapshot holds skills and a lint result; a skill
 * holds its state checks, confirmations, steps and one verification, all by value, so a copy
 * shares nothing with its source. Most of the structs are read from JSON by position, which ties
 * their field order to the reading code.
 */
#pragma once

// The workflow skill: a machine-checkable recipe that tells an assistant how to reach one goal with
// the server's tools and logic:// resources. Plain values with equality and a JSON form; the built-in
// skills, their lint and the served snapshot live beside this file.

#include "Corvane/Core/JSONHelpers.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The JSON carries the words of rawValue(), not these numbers, so reordering the cases leaves it
// unchanged. A new case needs a spelling there and an entry in the array below.
enum class WorkflowEvidenceLevel { deterministic, liveVerified, documentationOnly, experimental };
enum class WorkflowMutationKind { readOnly, guardedMutation };

std::string_view rawValue(WorkflowEvidenceLevel level);
std::string_view rawValue(WorkflowMutationKind kind);
std::optional<WorkflowEvidenceLevel> workflowEvidenceLevelFromRawValue(std::string_view text);
std::optional<WorkflowMutationKind> workflowMutationKindFromRawValue(std::string_view text);
/// Every case, in declaration order.
inline constexpr WorkflowEvidenceLevel allWorkflowEvidenceLevels[] = {
    WorkflowEvidenceLevel::deterministic, WorkflowEvidenceLevel::liveVerified,
    WorkflowEvidenceLevel::documentationOnly, WorkflowEvidenceLevel::experimental};

// from_json() fills this struct by position, so a field added or moved here has to be matched
// there.
struct WorkflowStep {
    std::string id;
    std::string title;
    std::string operationType;
    // An unset tool, command or resource has no key in the JSON. The type neither requires one of
    // them nor forbids several together.
    std::optional<std::string> tool;
    std::optional<std::string> command;
    std::optional<std::string> resource;
    // The type does not link this to requiresConfirmationLevel: a mutating step without a level
    // can be built and read.
    bool mutates = false;
    std::optional<std::string> requiresConfirmationLevel;
    std::vector<std::string> expectedResponseFields;
    std::vector<std::string> stopConditions;
    friend bool operator==(const WorkflowStep&, const WorkflowStep&) = default;
};

struct WorkflowStateCheck {
    std::string id;
    std::string resource;
    std::vector<std::string> requiredFields;
    bool stopIfMissing = false;
    std::string description;
    friend bool operator==(const WorkflowStateCheck&, const WorkflowStateCheck&) = default;
};

struct WorkflowConfirmation {
    // Plain text rather than an enum, and the JSON reader accepts any string here.
    std::string level;
    std::vector<std::string> requiredFor;
    std::string message;
    friend bool operator==(const WorkflowConfirmation&, const WorkflowConfirmation&) = default;
};

struct WorkflowVerification {
    std::vector<std::string> evidence;
    std::vector<std::string> successFields;
    std::optional<std::string> liveEvidenceFile;
    friend bool operator==(const WorkflowVerification&, const WorkflowVerification&) = default;
};

struct WorkflowSkill {
    std::string id;
    std::string title;
    std::string intent;
    std::string scope;
    std::vector<std::string> prerequisites;
    std::vector<std::string> allowedTools;
    std::vector<std::string> allowedResources;
    std::vector<WorkflowConfirmation> requiredConfirmations;
    std::vector<WorkflowStateCheck> stateChecks;
    std::vector<WorkflowStep> steps;
    WorkflowVerification verification;
    std::vector<std::string> failureModes;
    std::string rollbackOrRecovery;
    // This default, like those of productionReady and mutationKind, serves skills built in code; a
    // JSON skill must state all three or the read throws.
    WorkflowEvidenceLevel evidenceLevel = WorkflowEvidenceLevel::deterministic;
    bool productionReady = false;
    std::vector<std::string> dependsOn;
    std::vector<std::string> limitations;
    WorkflowMutationKind mutationKind = WorkflowMutationKind::readOnly;
    /// Filled only when a snapshot is built.
    std::optional<bool> dependenciesResolved;
    // Unset and empty differ: an empty list is written as an empty array, an unset one gets no
    // key.
    std::optional<std::vector<std::string>> unresolvedResources;
    // The two snapshot fields are compared as well, so a skill with them unset is not equal to its
    // copy with them filled.
    friend bool operator==(const WorkflowSkill&, const WorkflowSkill&) = default;
};

struct WorkflowLintIssue {
    std::string code;
    std::string path;
    std::string message;
    friend bool operator==(const WorkflowLintIssue&, const WorkflowLintIssue&) = default;
};

struct WorkflowLintResult {
    // A default result is a pass with no issues. isValid does not follow the list, so code that
    // adds an issue has to set it as well.
    bool isValid = true;
    std::vector<WorkflowLintIssue> issues;
    friend bool operator==(const WorkflowLintResult&, const WorkflowLintResult&) = default;
};

struct WorkflowSkillSnapshot {
    std::int64_t schemaVersion = 1;
    std::string generatedAt;
    // Kept apart from workflows, so code that fills the vector also has to set the count.
    std::int64_t workflowCount = 0;
    WorkflowLintResult validation;
    std::vector<WorkflowSkill> workflows;
    friend bool operator==(const WorkflowSkillSnapshot&, const WorkflowSkillSnapshot&) = default;
};

// These overloads sit in the namespace of the types because nlohmann finds them by
// argument-dependent lookup. They take the JSON type by reference only, so the forward declaration
// is enough here.
void to_json(nlohmann::json& j, WorkflowEvidenceLevel value);
void from_json(const nlohmann::json& j, WorkflowEvidenceLevel& value);
void to_json(nlohmann::json& j, WorkflowMutationKind value);
void from_json(const nlohmann::json& j, WorkflowMutationKind& value);
void to_json(nlohmann::json& j, const WorkflowStep& value);
void from_json(const nlohmann::json& j, WorkflowStep& value);
void to_json(nlohmann::json& j, const WorkflowStateCheck& value);
void from_json(const nlohmann::json& j, WorkflowStateCheck& value);
void to_json(nlohmann::json& j, const WorkflowConfirmation& value);
void from_json(const nlohmann::json& j, WorkflowConfirmation& value);
void to_json(nlohmann::json& j, const WorkflowVerification& value);
void from_json(const nlohmann::json& j, WorkflowVerification& value);
void to_json(nlohmann::json& j, const WorkflowSkill& value);
void from_json(const nlohmann::json& j, WorkflowSkill& value);
void to_json(nlohmann::json& j, const WorkflowLintIssue& value);
void from_json(const nlohmann::json& j, WorkflowLintIssue& value);
void to_json(nlohmann::json& j, const WorkflowLintResult& value);
void from_json(const nlohmann::json& j, WorkflowLintResult& value);
void to_json(nlohmann::json& j, const WorkflowSkillSnapshot& value);
void from_json(const nlohmann::json& j, WorkflowSkillSnapshot& value);

} // namespace corvane
