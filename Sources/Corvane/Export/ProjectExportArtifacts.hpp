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

#include "Corvane/Audio/AudioAnalyzer.hpp"
#include "Corvane/Channels/Channel.hpp"
#include "Corvane/Core/Host/BoundedProcessRunner.hpp"
#include "Corvane/Export/ProjectExportPlan.hpp"
#include "Corvane/Export/ProjectExportRunResult.hpp"
#include "Corvane/Export/ProjectStemExportPanelDriver.hpp"

namespace corvane {

/// Whether the analyzer refused the path itself ("unsafe_path" among its reasons).
bool exportAnalysisUnsafe(const AudioAnalyzer::Result& analysis);
/// The detail when present, else the reasons joined with ",".
std::string exportAnalysisUnsafeText(const AudioAnalyzer::Result& analysis);

/// The bounce helper's answer for one target path.
struct ProjectExportBounceHelperResult {
    std::optional<std::string> artifactPath;
    std::optional<std::string> error;
    bool bounceFired = false;

    /// The reply of one completed helper run: its exit code and output.
    static ProjectExportBounceHelperResult parse(const BoundedProcessRunner::Output& output);
    friend bool operator==(const ProjectExportBounceHelperResult&, const ProjectExportBounceHelperResult&) = default;
};

namespace ProjectExportExecutor {

/// Every outside effect of an export run goes through these, so the whole run can go against substitutes.
struct Options {
    /// The path of Logic Pro's front document, or none when it cannot be read.
    std::function<std::optional<std::string>()> identityReadback;
    /// Analyses one file; the production value is `AudioAnalyzer::analyzeFile`.
    std::function<AudioAnalyzer::Result(const std::string& path, const AudioAnalyzer::AnalysisPolicy& policy)>
        analyze = AudioAnalyzer::analyzeFile;
    /// Routes one operation through the server's channel router ("project.open", "project.bounce").
    std::function<ChannelResult(const std::string& operation, const ChannelParams& params)> route;
    std::int64_t pollAttempts = 60;
    std::uint64_t pollIntervalNanos = 500'000'000;
    std::function<void(std::uint64_t nanos)> sleep;
    /// Called once per run, right before its first "project.open".
    std::function<void()> onFirstWrite;
    /// The shortest produced file that counts as a bounce.
    double minimumDurationSeconds = 0.05;
    /// The helper invocation with the longest it may run; empty means the bounce goes through Logic
    /// Pro's own bounce command.
    std::function<ProjectExportBounceHelperResult(const std::string& targetPath, double timeLimitSeconds)>
        bounceToPath;
    /// Whether a modal dialog or sheet of Logic Pro blocks the interface.
    std::function<bool()> dialogPresent;
    /// The stem export through Logic Pro's export panel; empty means stems are refused.
    std::function<ProjectStemExportPanelDriver::Outcome(const std::string& destination)> driveStemExport;
};

const std::vector<std::string>& audioExtensions();

/// The analyzer's shared default with the options' minimum duration, a one-byte minimum size and the
/// plan's output root: every analysis of an export uses it.
AudioAnalyzer::AnalysisPolicy exportAnalysisPolicy(const Options& options,
                                                   const std::string& outputRoot);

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
ProjectExportRunArtifact skipExisting(const ProjectExportPlanArtifact& planned, const Options& options,
                                      const std::string& outputRoot);
/// A record when the artefact is settled without producing it; nothing when it has to be produced.
std::optional<ProjectExportRunArtifact> preflightArtifact(const ProjectExportPlanArtifact& planned,
                                                          const ProjectExportPlan& plan,
                                                          const Options& options);
/// Whether a file shows up at the path within the options' polls.
bool waitForArtifact(const std::string& path, const Options& options);
/// Produces a full-mix artefact at its planned path (the project is open and proven) and verifies it.
/// Nothing is bounced once the run must stop (the record says why); a helper runs within the time the
/// call's deadline leaves it.
ProjectExportRunArtifact exportBounceArtifact(const ProjectExportPlanArtifact& planned, const ProjectExportPlan& plan,
                                              const Options& options);

}  // namespace ProjectExportExecutor

}  // namespace corvane
