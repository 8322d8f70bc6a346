#pragma once

// The per-artefact checks of an export run: what settles a planned file before Logic Pro is touched
// (a collision, a plan issue, an existing file re-verified and skipped) and the full-mix bounce that
// produces one afterwards. A file counts only once the analyzer has read it: nothing is claimed from
// having asked for a bounce.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Corvane/Channels/Channel.hpp"
#include "Corvane/Export/ProjectExportPlan.hpp"
#include "Corvane/Export/ProjectExportRunResult.hpp"

namespace corvane {

/// What the export reads of one audio file's analysis: the verdict and the measurements the run
/// document carries.
struct ExportAudioAnalysis {
    bool exists = false;
    std::int64_t fileSizeBytes = 0;
    double durationSeconds = 0;
    std::int64_t sampleRate = 0;
    std::int64_t channelCount = 0;
    double silenceRatio = 0;
    double peakDbfs = 0;
    std::string verificationStatus;  // "pass", "warn" or "fail"
    std::vector<std::string> verificationReasons;
    std::optional<std::string> verificationDetail;

    bool unsafe() const;
    /// The detail when present, else the reasons joined with ",".
    std::string unsafeText() const;
};

ProjectExportArtifactEvidence exportEvidenceFromAnalysis(const ExportAudioAnalysis& analysis, std::string source);

/// The bounce helper's answer for one target path.
struct ProjectExportBounceHelperResult {
    std::optional<std::string> artifactPath;
    std::optional<std::string> error;
    bool bounceFired = false;
};

struct ExportArtifactOptions {
    /// Analyses one file against the plan's output root.
    std::function<ExportAudioAnalysis(const std::string& path, const std::string& outputRoot)> analyze;
    /// The helper invocation; empty means the bounce goes through Logic Pro's own bounce command.
    std::function<ProjectExportBounceHelperResult(const std::string& targetPath)> bounceToPath;
    /// Routes one operation (only "project.bounce" here).
    std::function<ChannelResult(const std::string& operation, const ChannelParams& params)> route;
    std::function<void(std::uint64_t nanos)> sleep;
    int pollAttempts = 60;
    std::uint64_t pollIntervalNanos = 500'000'000;
};

namespace ProjectExportArtifacts {

const std::vector<std::string>& audioExtensions();

/// The audio files directly inside a directory, sorted; or an error text.
std::variant<std::vector<std::string>, std::string> destinationAudioFiles(const std::string& directory);

struct ExistingFound {
    std::string path;
};
struct ExistingUnavailable {
    std::string reason;
};
struct ExistingAbsent {};
using ExistingArtifact = std::variant<ExistingFound, ExistingUnavailable, ExistingAbsent>;

/// The file at the planned path, or else an audio file beside it whose stem matches without regard to
/// letter case (a planned Mix.wav is found as mix.aiff).
ExistingArtifact existingAudioArtifact(const std::string& plannedPath);
bool sameArtifactStem(const std::string& first, const std::string& second);

ProjectExportRunArtifact failedArtifact(const ProjectExportPlanArtifact& planned, std::string error, bool attempted);
std::optional<ProjectExportRunArtifact> collisionBlock(const ProjectExportPlanArtifact& planned,
                                                       const ProjectExportPlan& plan);
ProjectExportRunArtifact skipExisting(const ProjectExportPlanArtifact& planned, const ExportArtifactOptions& options,
                                      const std::string& outputRoot);
/// A record when the artefact is settled without producing it; nothing when it has to be produced.
std::optional<ProjectExportRunArtifact> preflightArtifact(const ProjectExportPlanArtifact& planned,
                                                          const ProjectExportPlan& plan,
                                                          const ExportArtifactOptions& options);
/// Whether a file shows up at the path within the options' polls.
bool waitForArtifact(const std::string& path, const ExportArtifactOptions& options);
/// Produces a full-mix artefact at its planned path (the project is open and proven) and verifies it.
ProjectExportRunArtifact exportBounceArtifact(const ProjectExportPlanArtifact& planned, const ProjectExportPlan& plan,
                                              const ExportArtifactOptions& options);

}  // namespace ProjectExportArtifacts

}  // namespace corvane
