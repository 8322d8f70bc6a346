#pragma once

// The dry export plan ("corvane_export_manifest.v1"): what `export_plan` answers and what `export_run`
// and `export_resume` rebuild and follow. The records carry every field once; the fixed content here
// depends only on the requested artefact kinds, so a caller can show a plan without touching Logic Pro.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Core/JSONHelpers.hpp"

namespace corvane {

struct ProjectExportStemSubject {
    std::int64_t index = 0;
    std::string name;
    friend bool operator==(const ProjectExportStemSubject&, const ProjectExportStemSubject&) = default;
};

struct ProjectExportArtifactVerification {
    bool exists = false;
    std::optional<std::int64_t> fileSizeBytes;
    std::optional<std::string> mtime;
    bool pathUnderOutputRoot = false;
    bool wouldOverwrite = false;
    std::vector<std::string> issues;
    std::optional<std::int64_t> existingAudioFileCount;
};

struct ProjectExportPlanArtifact {
    std::string kind;
    std::string path;
    std::string status;
    ProjectExportArtifactVerification verification;
    std::map<std::string, std::string> analysis;
    std::optional<std::string> destination;
    std::optional<std::vector<ProjectExportStemSubject>> subjects;
    std::optional<bool> filenamesLateBound;
    std::optional<std::string> planningReason;
};

struct ProjectExportWorkflowStep {
    std::string id;
    std::string title;
    std::optional<std::string> tool;
    std::optional<std::string> command;
    bool mutates = true;
    bool executed = false;
    std::optional<std::string> requiresConfirmationLevel;
    std::vector<std::string> stopConditions;
};

struct ProjectExportPlanProject {
    std::int64_t index = 0;
    std::string projectPath;
    std::string displayName;
    std::string validationStatus;
    std::vector<std::string> validationIssues;
    std::vector<ProjectExportPlanArtifact> expectedArtifacts;
    std::vector<ProjectExportWorkflowStep> workflowSteps;
    std::string manifestStatus = "pending";
};

struct ProjectExportBlockedStep {
    std::string operation;
    std::string reason;
    std::string safeAlternative;
};

struct ProjectExportConfirmation {
    std::string level;
    std::vector<std::string> requiredFor;
    std::string message;
};

struct ProjectExportPrecondition {
    std::string requirement;
    std::vector<std::string> appliesToCommands;
    std::string detail;
    std::string verifyWith;
};

struct ProjectExportPlan {
    static constexpr std::string_view schemaName = "corvane_export_manifest.v1";

    std::string schema{schemaName};
    std::string runID;
    std::string generatedAt;
    std::string status;
    std::string executionMode = "dry_run_only";
    std::string outputRoot;
    std::string collisionPolicy;
    std::string namingPolicy = "project-name-kind";
    std::int64_t projectCount = 0;
    std::vector<ProjectExportPlanProject> projects;
    std::vector<ProjectExportConfirmation> requiredConfirmations;
    std::vector<ProjectExportBlockedStep> unsupportedOrBlockedSteps;
    std::vector<ProjectExportPrecondition> executionPreconditions;
    std::vector<std::string> baselineVerification;
    std::vector<std::string> enhancementPath;
    std::string nextSafeAction = "review_export_plan";

    /// "export-" and the 64-bit FNV-1a of the root, the projects in order and the kinds lower-cased,
    /// distinct and sorted, joined with "|": policies and time stay out, so a repeated plan keeps its id.
    static std::string makeRunID(std::string_view outputRoot, std::span<const std::string> projectPaths,
                                 std::span<const std::string> kinds);
    static std::vector<ProjectExportWorkflowStep> makeWorkflowSteps(std::int64_t projectIndex,
                                                                    std::span<const std::string> kinds);
    static std::vector<ProjectExportConfirmation> makeConfirmations(std::span<const std::string> kinds);
    static std::vector<ProjectExportBlockedStep> makeBlockedSteps(std::span<const std::string> kinds);
    static std::vector<ProjectExportPrecondition> makePreconditions(std::span<const std::string> kinds);
    static std::vector<std::string> baselineVerificationTexts();
    static std::vector<std::string> enhancementPathTexts();

    /// Whether some artefact of the plan has file names Logic Pro assigns only after the export (stems).
    bool hasLateBoundArtifact() const;
};

/// 64-bit FNV-1a over the bytes.
std::uint64_t exportFNV1a64(std::string_view bytes);

/// One export document as compact, key-sorted JSON text; a failure names the document's record.
std::expected<std::string, JSONError> encodeExportDocument(const nlohmann::json& document, std::string_view typeName);

/// The plan as one compact, key-sorted JSON text; absent optional fields are left out.
std::expected<std::string, JSONError> encodeExportPlanJSONString(const ProjectExportPlan& plan);

}  // namespace corvane
