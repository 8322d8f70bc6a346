#pragma once

// The run document ("corvane_export_run.v1") that `export_run` and `export_resume` answer: one entry per
// project, one per artefact with its Honest Contract state ("A" verified, "B" not confirmed, "C" failed or
// refused), and counts and a status that follow from those states, never from what was merely attempted.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Audio/AudioAnalyzer.hpp"
#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Export/ProjectExportPlan.hpp"

namespace corvane {

struct ProjectExportArtifactEvidence {
    bool exists = false;
    std::int64_t fileSizeBytes = 0;
    double durationSeconds = 0;
    std::int64_t sampleRate = 0;
    std::int64_t channelCount = 0;
    double silenceRatio = 0;
    double peakDbfs = 0;
    std::string verificationStatus;
    std::vector<std::string> verificationReasons;
    std::string source;

    /// The measurements the run document carries, copied from one analysis, with the step that took it
    /// ("audio_analyzer" or "skip_reverify").
    static ProjectExportArtifactEvidence fromAnalysis(const AudioAnalyzer::Result& analysis, std::string source);
};

struct ProjectExportObservedStemOutput {
    std::string path;
    bool verified = false;
    std::optional<std::string> reason;
    ProjectExportArtifactEvidence evidence;
};

struct ProjectExportRunArtifact {
    std::string kind;
    std::string path;
    std::string state;
    bool verified = false;
    bool bounceFired = false;
    bool writeAttempted = false;
    std::optional<std::string> error;
    std::optional<std::string> reason;
    std::optional<ProjectExportArtifactEvidence> evidence;
    std::optional<ProjectExportStemSubject> subject;
    std::optional<std::vector<ProjectExportObservedStemOutput>> observedStemOutputs;
};

struct ProjectExportRunProject {
    std::int64_t index = 0;
    std::string projectPath;
    std::string displayName;
    std::optional<std::string> observedProjectPath;
    bool identityVerified = false;
    bool opened = false;
    std::vector<ProjectExportRunArtifact> artifacts;
};

struct ProjectExportRunResult {
    static constexpr std::string_view schemaName = "corvane_export_run.v1";
    static constexpr std::string_view unplannedRunID = "export-unplanned";
    static constexpr std::string_view stemResumeRefusal =
        "export_resume_unsupported_for_stem: Logic assigns stem filenames only after export, so existing artifact "
        "identity cannot be established before the run. Re-run into a clean destination.";

    std::string schema{schemaName};
    std::string runID;
    std::string mode;
    bool confirmed = false;
    std::string status;
    std::string outputRoot;
    std::string collisionPolicy;
    std::int64_t projectCount = 0;
    std::int64_t artifactsTotal = 0;
    std::int64_t artifactsVerified = 0;
    std::int64_t artifactsSkipped = 0;
    std::int64_t artifactsUncertain = 0;
    std::int64_t artifactsFailed = 0;
    std::vector<ProjectExportRunProject> projects;
    std::string nextSafeAction;

    /// The answer to a request whose `confirmed` is not the literal boolean true: every planned artefact
    /// refused in state "C", nothing opened.
    static ProjectExportRunResult requireConfirmation(const ProjectExportPlan& plan, bool resume);
    /// A confirmed resume of a plan with stems: Logic names stem files only after the export, so what
    /// exists cannot be matched to the plan.
    static ProjectExportRunResult refuseStemResume(const ProjectExportPlan& plan);
    /// The document after the projects ran: counts, status and next action follow from the states.
    static ProjectExportRunResult summarizeExecution(const ProjectExportPlan& plan, bool resume,
                                                     std::vector<ProjectExportRunProject> executed);
    /// No plan could be built: no projects, all counts zero, the planning failure in the next action.
    static ProjectExportRunResult unplanned(std::string_view planningError, std::string_view requestedOutputRoot,
                                            std::string_view requestedCollisionPolicy, bool resume);
};

/// One run artefact per stem subject when the plan artefact's names are late-bound and it has subjects,
/// each carrying its subject; otherwise the template alone.
std::vector<ProjectExportRunArtifact> expandForSubjects(const ProjectExportRunArtifact& runTemplate,
                                                           const ProjectExportPlanArtifact& planned);

/// The document as one compact, key-sorted JSON text; fails (naming the record) on a non-finite number
/// or text that is not UTF-8.
std::expected<std::string, JSONError> encodeExportRunResultJSONString(const ProjectExportRunResult& result);

}  // namespace corvane
