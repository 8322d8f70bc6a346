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
#include <variant>
#include <vector>

#include "Corvane/Core/JSONHelpers.hpp"

namespace corvane {

struct ProjectExportStemSubject {
    std::int64_t index = 0;
    std::string name;
    friend bool operator==(const ProjectExportStemSubject&, const ProjectExportStemSubject&) = default;
};

/// Whether the single project of a stem request was scanned freshly and coherently enough to name its
/// populated tracks: not applicable (no stem asked for), refused with a reason, or ready with the
/// observed (standardised) project path and one subject per populated track in scan order. It is also
/// the live track scan a stem plan is checked against.
struct StemPlanningReadiness {
    struct NotApplicable {
        friend bool operator==(const NotApplicable&, const NotApplicable&) = default;
    };
    struct Refused {
        std::string reason;
        friend bool operator==(const Refused&, const Refused&) = default;
    };
    struct Ready {
        std::string observedProjectPath;
        std::vector<ProjectExportStemSubject> subjects;
        friend bool operator==(const Ready&, const Ready&) = default;
    };
    std::variant<NotApplicable, Refused, Ready> value;
    friend bool operator==(const StemPlanningReadiness&, const StemPlanningReadiness&) = default;
};

/// The plan builder's one error: a request that cannot be planned, with the text the caller shows.
struct ExportPlanError {
    std::string message;
    const std::string& description() const { return message; }
};

/// The request texts a plan reads, each already read under its aliases by the caller; the arrays
/// ("projects", "artifacts") are read from the parameters themselves.
struct ProjectExportPlanTexts {
    std::string project;                                  // "project", "path"
    std::string outputRoot;                               // "output_root", "outputRoot"
    std::string kind = "bounce";                          // "artifact", "kind"
    std::string namingPolicy = "project-name-kind";       // "naming_policy"
    std::string collisionPolicy = "fail_if_exists";       // "collision_policy"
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

    /// The dry plan of a request: reads the file system, never writes it, never touches Logic Pro.
    /// A request that cannot be planned is refused with one text; per-project and per-artefact problems
    /// become issues and a "degraded" status instead.
    static std::expected<ProjectExportPlan, ExportPlanError> build(const nlohmann::json& params,
                                                                   const ProjectExportPlanTexts& texts,
                                                                   const StemPlanningReadiness& readiness,
                                                                   Date now);
    static ProjectExportPlanArtifact planArtifact(const std::string& kind, const std::string& displayName,
                                                  const std::string& outputRoot, const std::string& collisionPolicy,
                                                  const std::string& projectPath,
                                                  const StemPlanningReadiness& readiness);
    static ProjectExportPlanArtifact planStemArtifact(const std::string& outputRoot, const std::string& collisionPolicy,
                                                      const std::string& projectPath,
                                                      const StemPlanningReadiness& readiness);
    /// The scan's subjects when it belongs to the planned project, else why not.
    static std::expected<std::vector<ProjectExportStemSubject>, std::string> checkScanProject(
        const std::string& projectPath, const StemPlanningReadiness& readiness);
    /// Letters, marks, digits, "-" and "_" kept, anything else "-", outer "-" trimmed; "project" if empty.
    static std::string fileNameStem(std::string_view displayName);
    /// Marks every single-file artefact whose path, lower-cased, occurs twice in the plan.
    static void flagCollidingArtifactPaths(std::vector<ProjectExportPlanProject>& projects);
};

/// 64-bit FNV-1a over the bytes.
std::uint64_t exportFNV1a64(std::string_view bytes);

/// One export document as compact, key-sorted JSON text; a failure names the document's record.
std::expected<std::string, JSONError> encodeExportDocument(const nlohmann::json& document, std::string_view typeName);

/// The plan as one compact, key-sorted JSON text; absent optional fields are left out.
std::expected<std::string, JSONError> encodeExportPlanJSONString(const ProjectExportPlan& plan);

}  // namespace corvane
