/*
 * Decides what becomes of one planned audio file and records the outcome. Before anything is
 * bounced, a preflight looks for a collision, then for issues the plan recorded, then for a file
 * that can be kept; no record means the file still has to be produced. The bounce step repeats the
 * collision and keep checks, asks whether the run must stop, and then uses either the helper or
 * the routed command. Whatever file results goes through the analyzer with one common policy.
 * Records carry state "A" for a file that passed, "B" for one not confirmed and "C" for a refusal
 * or failure with an error text.
 */
#include "Corvane/Export/ProjectExportArtifacts.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "Corvane/Export/ProjectExportRunBudget.hpp"

namespace corvane {

namespace fs = std::filesystem;

namespace {

// Works byte by byte. The lambda takes unsigned char because std::tolower is undefined for
// negative values, which a plain char holding a UTF-8 byte may have.
std::string exportArtifactLowered(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Tidies the text of a path without touching the disk, so links stay unresolved. lexically_normal
// keeps a trailing slash, which the loop strips: "/out/stems/" becomes "/out/stems", while "/"
// survives through the size test.
std::string exportArtifactStandardized(const std::string& path) {
    std::string text = fs::path(path).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

// "Mix.WAV" has the extension ".WAV", which becomes "wav" after the dot is cut and the case
// lowered. A name such as ".wav" counts as having no extension and is refused.
bool exportArtifactIsAudioName(const fs::path& path) {
    std::string extension = path.extension().string();
    if (extension.empty()) {
        return false;
    }
    extension = exportArtifactLowered(extension.substr(1));
    return std::ranges::find(ProjectExportExecutor::audioExtensions(), extension) !=
           ProjectExportExecutor::audioExtensions().end();
}

// Both queries follow links, so a link to a folder is refused and a dangling link counts as
// absent. An error while asking about existence also reads as no entry.
bool exportArtifactIsPlainEntry(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error) && !fs::is_directory(path, error);
}

std::string exportArtifactJoined(const std::vector<std::string>& parts) {
    std::string joined;
    for (const std::string& part : parts) {
        if (!joined.empty()) {
            joined += ',';
        }
        joined += part;
    }
    return joined;
}

// A plan entry without the flag is treated as a full mix with a known file name.
bool exportArtifactIsStem(const ProjectExportPlanArtifact& planned) {
    return planned.filenamesLateBound.value_or(false);
}

// A produced file is good only once the analyzer has read it: unsafe paths fail, a warning or failure
// of the analysis leaves it unconfirmed.
ProjectExportRunArtifact exportArtifactVerifyProduced(const ProjectExportPlanArtifact& planned,
                                                      const std::string& producedPath, bool bounceFired,
                                                      const ProjectExportPlan& plan,
                                                      const ProjectExportExecutor::Options& options) {
    const AudioAnalyzer::Result analysis =
        options.analyze(producedPath, ProjectExportExecutor::exportAnalysisPolicy(options, plan.outputRoot));
    // Tested before the status, since otherwise a refused path would end as "B", merely
    // unconfirmed. This record carries no evidence, but still says that a write was attempted.
    if (exportAnalysisUnsafe(analysis)) {
        return ProjectExportExecutor::failedArtifact(planned, "artifact_path_unsafe: " +
                                                                   exportAnalysisUnsafeText(analysis), true);
    }
    ProjectExportRunArtifact record;
    record.kind = planned.kind;
    record.path = producedPath;
    record.bounceFired = bounceFired;
    record.writeAttempted = true;
    // Attached before the verdict, so an unconfirmed file keeps its measurements as well.
    record.evidence = ProjectExportArtifactEvidence::fromAnalysis(analysis, "audio_analyzer");
    if (analysis.verification.status == AudioAnalyzer::VerificationStatus::pass) {
        record.state = "A";
        record.verified = true;
    } else {
        record.state = "B";
        record.reason = "artifact_unverified: " + exportArtifactJoined(analysis.verification.reasons);
    }
    return record;
}

// Logic's own bounce command may only open its Bounce window; the answer says whether it bounced.
bool exportArtifactRoutedBounceFired(const std::string& answer) {
    // With exceptions turned off, text that is not JSON yields a discarded value, which the object
    // test below turns into false.
    const nlohmann::json parsed = nlohmann::json::parse(answer, nullptr, false);
    if (!parsed.is_object()) {
        return false;
    }
    const auto fired = parsed.find("bounce_fired");
    // Only a real JSON boolean counts: the string "true" or the number 1 reads as not fired.
    return fired != parsed.end() && fired->is_boolean() && fired->get<bool>();
}

}  // namespace

bool exportAnalysisUnsafe(const AudioAnalyzer::Result& analysis) {
    return std::ranges::find(analysis.verification.reasons, "unsafe_path") != analysis.verification.reasons.end();
}

std::string exportAnalysisUnsafeText(const AudioAnalyzer::Result& analysis) {
    return analysis.verification.detail ? *analysis.verification.detail
                                        : exportArtifactJoined(analysis.verification.reasons);
}

namespace ProjectExportExecutor {

// Entries are lower case and without a dot, the form exportArtifactIsAudioName compares against.
// That function calls this twice for one search, so both calls must return the same vector or its
// iterators would not belong together.
const std::vector<std::string>& audioExtensions() {
    static const std::vector<std::string> extensions{"wav", "wave", "aif", "aiff", "aifc", "m4a", "mp3"};
    return extensions;
}

AudioAnalyzer::AnalysisPolicy exportAnalysisPolicy(const ProjectExportExecutor::Options& options,
                                                   const std::string& outputRoot) {
    // Starting from the shared default keeps every limit that is not set below.
    AudioAnalyzer::AnalysisPolicy policy = AudioAnalyzer::AnalysisPolicy::makeDefault();
    policy.minimumDurationSeconds = options.minimumDurationSeconds;
    policy.minimumFileSizeBytes = 1;
    policy.outputRoot = outputRoot;
    return policy;
}

std::variant<std::vector<std::string>, std::string> destinationAudioFiles(const std::string& directory) {
    const fs::path root(exportArtifactStandardized(directory));
    std::error_code error;
    // The error-code overload answers false for a missing path instead of throwing, so a missing
    // folder and a plain file give the same text.
    if (!fs::is_directory(root, error)) {
        return std::string("destination_directory_not_found_or_not_directory");
    }
    std::vector<std::string> found;
    fs::directory_iterator entries(root, error);
    if (error) {
        return "destination_directory_enumeration_failed: " + error.message();
    }
    // The iterator does not descend, so audio in subfolders is not counted.
    for (const fs::directory_entry& entry : entries) {
        if (exportArtifactIsAudioName(entry.path()) && exportArtifactIsPlainEntry(entry.path())) {
            found.push_back(exportArtifactStandardized(entry.path().string()));
        }
    }
    // Directory order is unspecified; sorting makes the result repeatable.
    std::ranges::sort(found);
    return found;
}

ExistingArtifact existingAudioArtifact(const std::string& plannedPath) {
    const fs::path planned(exportArtifactStandardized(plannedPath));
    // An entry at the exact path wins at once, whatever its extension. The search by stem below
    // runs only when there is none.
    if (exportArtifactIsPlainEntry(planned)) {
        return ExistingFound{planned.string()};
    }
    const fs::path parent = planned.parent_path();
    const std::string plannedStem = exportArtifactLowered(planned.stem().string());
    std::error_code error;
    // A folder that does not exist yet cannot hold a rival file, so this is absence, not an
    // unavailable check.
    if (!fs::exists(parent, error)) {
        return ExistingAbsent{};
    }
    if (!fs::is_directory(parent, error)) {
        return ExistingUnavailable{"artifact_parent_not_directory"};
    }
    fs::directory_iterator entries(parent, error);
    if (error) {
        return ExistingUnavailable{"artifact_parent_enumeration_failed: " + error.message()};
    }
    std::vector<std::string> matches;
    // For a planned "/out/Mix.wav", "/out/mix.aiff" matches; "/out/Mix 2.wav" has another stem and
    // "/out/mix.txt" is not audio.
    for (const fs::directory_entry& entry : entries) {
        if (exportArtifactIsAudioName(entry.path()) &&
            exportArtifactLowered(entry.path().stem().string()) == plannedStem &&
            exportArtifactIsPlainEntry(entry.path())) {
            matches.push_back(exportArtifactStandardized(entry.path().string()));
        }
    }
    if (matches.empty()) {
        return ExistingAbsent{};
    }
    // With several matches the first in byte order is reported, so repeated calls agree:
    // "/out/MIX.mp3" comes before "/out/mix.aiff" because capitals sort first.
    std::ranges::sort(matches);
    return ExistingFound{matches.front()};
}

// Compares the whole path without its last extension, folder included. Unlike
// existingAudioArtifact it respects letter case: "/out/Mix.aiff" equals "/out/Mix.wav", but
// "/out/mix.wav" does not.
bool sameArtifactStem(const std::string& first, const std::string& second) {
    const auto withoutExtension = [](const std::string& path) {
        return fs::path(exportArtifactStandardized(path)).replace_extension().string();
    };
    return withoutExtension(first) == withoutExtension(second);
}

// `attempted` sets both the bounce and the write flag, so pass false for refusals made before
// anything was asked of Logic Pro. The path recorded is the planned one, even if another file
// caused the failure.
ProjectExportRunArtifact failedArtifact(const ProjectExportPlanArtifact& planned, std::string error, bool attempted) {
    ProjectExportRunArtifact record;
    record.kind = planned.kind;
    record.path = planned.path;
    record.state = "C";
    record.bounceFired = attempted;
    record.writeAttempted = attempted;
    record.error = std::move(error);
    return record;
}

std::optional<ProjectExportRunArtifact> collisionBlock(const ProjectExportPlanArtifact& planned,
                                                       const ProjectExportPlan& plan) {
    // Under other policies this function has no say; the callers deal with existing files
    // themselves.
    if (plan.collisionPolicy != "fail_if_exists") {
        return std::nullopt;
    }
    const std::string& policy = plan.collisionPolicy;
    // The names of stem files are not known in advance, so no single path can be tested. The
    // destination folder as a whole must be free of audio instead.
    if (exportArtifactIsStem(planned)) {
        const auto listed = destinationAudioFiles(planned.destination.value_or(planned.path));
        // A listing that fails blocks the export, because an unread folder cannot be shown to be
        // empty. That includes a stem folder that does not exist yet.
        if (const std::string* error = std::get_if<std::string>(&listed)) {
            return failedArtifact(planned,
                                  "overwrite_check_unavailable: collision_policy=fail_if_exists requires a readable "
                                  "late-bound stem destination: " + *error,
                                  false);
        }
        const auto& files = std::get<std::vector<std::string>>(listed);
        if (!files.empty()) {
            return failedArtifact(planned,
                                  "overwrite_blocked: collision_policy=fail_if_exists and the late-bound stem "
                                  "destination contains " + std::to_string(files.size()) +
                                      " suffix-qualified top-level audio entry/entries",
                                  false);
        }
        // The plan's own finding still blocks when the folder has been emptied since; a new plan
        // is needed to clear it.
        if (planned.verification.wouldOverwrite) {
            return failedArtifact(planned,
                                  "overwrite_blocked: collision_policy=fail_if_exists and the late-bound stem "
                                  "destination already contained audio at plan time",
                                  false);
        }
        return std::nullopt;
    }
    const ExistingArtifact existing = existingAudioArtifact(planned.path);
    if (const auto* found = std::get_if<ExistingFound>(&existing)) {
        return failedArtifact(planned,
                              "overwrite_blocked: collision_policy=" + policy + " and artifact already exists at " +
                                  found->path,
                              false);
    }
    // Not being able to look is treated like a collision, with a different error text.
    if (const auto* unavailable = std::get_if<ExistingUnavailable>(&existing)) {
        return failedArtifact(planned,
                              "overwrite_check_unavailable: collision_policy=" + policy +
                                  " requires a readable destination: " + unavailable->reason,
                              false);
    }
    // As with stems, a collision seen at plan time holds even if the file is gone now.
    if (planned.verification.wouldOverwrite) {
        return failedArtifact(planned, "overwrite_blocked: collision_policy=" + policy + " and artifact already exists",
                              false);
    }
    return std::nullopt;
}

ProjectExportRunArtifact skipExisting(const ProjectExportPlanArtifact& planned, const ProjectExportExecutor::Options& options,
                                      const std::string& outputRoot) {
    // Looks at the disk again rather than relying on the plan: a file that was there at plan time
    // may have vanished, and then there is nothing to skip to.
    const ExistingArtifact existing = existingAudioArtifact(planned.path);
    if (const auto* unavailable = std::get_if<ExistingUnavailable>(&existing)) {
        return failedArtifact(planned, "skip_precondition_unavailable: " + unavailable->reason, false);
    }
    if (std::holds_alternative<ExistingAbsent>(existing)) {
        return failedArtifact(planned, "skip_precondition_failed", false);
    }
    // This may differ from the planned path, for example mix.aiff for a planned Mix.wav. The file
    // found is the one analysed and recorded.
    const std::string& path = std::get<ExistingFound>(existing).path;
    const AudioAnalyzer::Result analysis = options.analyze(path, exportAnalysisPolicy(options, outputRoot));
    ProjectExportRunArtifact record;
    record.kind = planned.kind;
    record.path = path;
    // Built by hand rather than through failedArtifact, which would record the planned path
    // instead of the one found.
    if (exportAnalysisUnsafe(analysis)) {
        record.state = "C";
        record.error = "existing_artifact_path_unsafe: " + exportAnalysisUnsafeText(analysis);
        return record;
    }
    record.evidence = ProjectExportArtifactEvidence::fromAnalysis(analysis, "skip_reverify");
    if (analysis.verification.status == AudioAnalyzer::VerificationStatus::pass) {
        record.state = "A";
        record.verified = true;
        // A reason is given on success too; it tells a kept file from a freshly bounced one.
        record.reason = "skipped_already_verified";
    } else {
        record.state = "B";
        record.reason = "existing_artifact_unverified: " + exportArtifactJoined(analysis.verification.reasons);
    }
    return record;
}

std::optional<ProjectExportRunArtifact> preflightArtifact(const ProjectExportPlanArtifact& planned,
                                                          const ProjectExportPlan& plan,
                                                          const ProjectExportExecutor::Options& options) {
    // Comes first, so a collision is reported ahead of any other issue the plan holds.
    if (std::optional<ProjectExportRunArtifact> blocked = collisionBlock(planned, plan)) {
        return blocked;
    }
    const std::vector<std::string>& issues = planned.verification.issues;
    // Stems leave in this branch either way and so never reach the skip step, which needs one
    // known path.
    if (exportArtifactIsStem(planned)) {
        if (issues.empty()) {
            return std::nullopt;
        }
        return failedArtifact(planned,
                              planned.planningReason.value_or("late_bound_stem_blocked: " +
                                                              exportArtifactJoined(issues)),
                              false);
    }
    if (!issues.empty()) {
        return failedArtifact(planned, "artifact_blocked: " + exportArtifactJoined(issues), false);
    }
    // Relies on the plan's flag. If the file has gone since, skipExisting answers with a failed
    // precondition and the artefact is not bounced.
    if (planned.verification.exists) {
        return skipExisting(planned, options, plan.outputRoot);
    }
    return std::nullopt;
}

bool waitForArtifact(const std::string& path, const ProjectExportExecutor::Options& options) {
    // Zero or negative attempts still give one test. The pause falls between tests only, so the
    // defaults of 60 attempts and half a second wait 59 × 0.5 = 29.5 seconds at most, not counting
    // the tests themselves.
    const std::int64_t tests = std::max<std::int64_t>(options.pollAttempts, 1);
    for (std::int64_t attempt = 0; attempt < tests; ++attempt) {
        if (exportArtifactIsPlainEntry(path)) {
            return true;
        }
        if (attempt + 1 < tests && options.sleep) {
            options.sleep(options.pollIntervalNanos);
        }
    }
    return exportArtifactIsPlainEntry(path);
}

ProjectExportRunArtifact exportBounceArtifact(const ProjectExportPlanArtifact& planned, const ProjectExportPlan& plan,
                                              const ProjectExportExecutor::Options& options) {
    // An earlier artefact of this run may have written the file since the preflight.
    if (std::optional<ProjectExportRunArtifact> blocked = collisionBlock(planned, plan)) {
        return *blocked;
    }
    // Under "skip_existing" a file that appeared after planning is re-verified and kept, never overwritten.
    if (plan.collisionPolicy == "skip_existing" &&
        std::holds_alternative<ExistingFound>(existingAudioArtifact(planned.path))) {
        return skipExisting(planned, options, plan.outputRoot);
    }
    // Asked after the checks that need no bounce, so a kept file is still reported when the run
    // has to stop.
    if (std::optional<std::string> stop = runStopReason()) {
        return failedArtifact(planned, std::move(*stop), false);
    }
    // With a helper set, each outcome is returned from this branch; its failure does not fall back
    // to Logic Pro's own command.
    if (options.bounceToPath) {
        const ProjectExportBounceHelperResult helped = options.bounceToPath(planned.path, helperTimeLimit());
        // The helper may have bounced and still failed, so its own bounce flag goes into the
        // record instead of a plain false.
        if (!helped.artifactPath) {
            ProjectExportRunArtifact failed = failedArtifact(
                planned,
                "bounce_helper_failed: " + helped.error.value_or("no verified artifact produced for " + planned.path),
                helped.bounceFired);
            return failed;
        }
        const std::string& produced = *helped.artifactPath;
        // The helper may choose another audio format, but not another name or folder:
        // "/out/Mix.aiff" is accepted for "/out/Mix.wav" and is then analysed under the returned
        // path.
        if (!sameArtifactStem(produced, planned.path)) {
            return failedArtifact(planned,
                                  "bounce_helper_unexpected_artifact_path: expected stem " +
                                      fs::path(exportArtifactStandardized(planned.path)).replace_extension().string() +
                                      " but helper returned " + produced,
                                  true);
        }
        return exportArtifactVerifyProduced(planned, produced, true, plan, options);
    }
    // A missing router becomes an error result, so it takes the same failure path as a refused
    // command.
    const ChannelResult routed = options.route ? options.route("project.bounce", {})
                                               : ChannelResult::error("no channel router for project.bounce");
    if (!routed.isSuccess()) {
        ProjectExportRunArtifact failed = failedArtifact(planned, "bounce_failed: " + routed.text, false);
        return failed;
    }
    // Matters only when no file shows up; once one is seen, the bounce counts as fired.
    const bool firedByAnswer = exportArtifactRoutedBounceFired(routed.text);
    // Polls the exact planned path, so a file with the same stem and another extension does not
    // end the wait.
    if (!waitForArtifact(planned.path, options)) {
        ProjectExportRunArtifact unseen;
        unseen.kind = planned.kind;
        unseen.path = planned.path;
        // Not a failure: the command was accepted and the file may still appear after the last
        // poll.
        unseen.state = "B";
        unseen.bounceFired = firedByAnswer;
        unseen.writeAttempted = true;
        unseen.reason = "artifact_not_observed_within_poll_window";
        return unseen;
    }
    // A file at the planned path is proof enough that a bounce ran, whatever the answer said.
    return exportArtifactVerifyProduced(planned, planned.path, true, plan, options);
}

}  // namespace ProjectExportExecutor

}  // namespace corvane
