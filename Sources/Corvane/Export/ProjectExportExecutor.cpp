/*
 * Carries a confirmed export from parameters to a result, reaching Logic only through the
 * callbacks in Options. run builds the plan and may answer without touching a project; otherwise
 * it passes the projects one by one to executeProject. That settles what it can in a preflight
 * pass, opens the project, checks which document is in front, then sends each remaining artefact
 * down the stem or the bounce path and checks the front document again. Failures come back as
 * records with a state and a text. The projects of one run share a FirstWriteNotifier, which must
 * fire before the first open.
 */
#include "Corvane/Export/ProjectExportExecutor.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "Corvane/Channels/AppleScriptChannel.hpp"
#include "Corvane/Export/ProjectExportRunBudget.hpp"

namespace corvane::ProjectExportExecutor {

namespace {

// The comma depends on the text gathered so far, so {"a", "b"} gives "a,b" and an empty list gives
// an empty string.
std::string executorJoined(const std::vector<std::string>& parts) {
    std::string joined;
    for (const std::string& part : parts) joined += (joined.empty() ? "" : ",") + part;
    return joined;
}

// Taking the second list by value lets its records be moved out; their order is kept.
void executorAppend(std::vector<ProjectExportRunArtifact>& records, std::vector<ProjectExportRunArtifact> more) {
    for (ProjectExportRunArtifact& record : more) records.push_back(std::move(record));
}

// Every artefact still to be produced fails with one text; those settled before keep their records.
std::vector<ProjectExportRunArtifact> executorRefuseUnsettled(
    const ProjectExportPlanProject& project, const std::vector<std::optional<ProjectExportRunArtifact>>& preflight,
    const std::string& error) {
    std::vector<ProjectExportRunArtifact> records;
    // The two lists are read by the same index without a bounds check, so preflight must hold one
    // entry, set or empty, for every expected artefact.
    for (std::size_t i = 0; i < project.expectedArtifacts.size(); ++i) {
        const ProjectExportPlanArtifact& planned = project.expectedArtifacts[i];
        const ProjectExportRunArtifact record = preflight[i] ? *preflight[i] : failedArtifact(planned, error, false);
        executorAppend(records, expandForSubjects(record, planned));
    }
    return records;
}

// A stem record of one subject (or none): the destination as its path, never verified.
ProjectExportRunArtifact executorStemRecord(const ProjectExportPlanArtifact& planned, std::string state,
                                            bool fired, bool attempted) {
    // The caller adds the explanation: an error for state "C", a reason for state "B".
    ProjectExportRunArtifact record;
    record.kind = planned.kind;
    record.path = planned.destination.value_or(planned.path);
    record.state = std::move(state);
    record.bounceFired = fired;
    record.writeAttempted = attempted;
    return record;
}

// Every planned artefact fails with one text, nothing attempted: the project is not touched at all.
std::vector<ProjectExportRunArtifact> executorRefuseAll(const ProjectExportPlanProject& project,
                                                        const std::string& error) {
    // Needs no preflight list, so it serves the stop that comes before any existing file has been
    // looked at.
    std::vector<ProjectExportRunArtifact> records;
    for (const ProjectExportPlanArtifact& planned : project.expectedArtifacts) {
        executorAppend(records, expandForSubjects(failedArtifact(planned, error, false), planned));
    }
    return records;
}

// Logic Pro may have brought another document to the front while an artefact was produced (a caller
// that was told the call was abandoned opens its next project): why the project is no longer in
// front, or nothing while it is.
std::optional<std::string> executorFrontDocumentLost(const ProjectExportPlanProject& project,
                                                     const Options& options) {
    // A missing readback callback counts as no path read, and so as a lost front document:
    // identity has to be shown, not assumed.
    const std::optional<std::string> observed = options.identityReadback ? options.identityReadback() : std::nullopt;
    if (observed && AppleScriptChannel::pathsReferToSameFile(project.projectPath, *observed)) return std::nullopt;
    return observed ? "project_identity_changed_after_export: observed=" + *observed
                    : std::string("project_identity_changed_after_export: no front document path could be read");
}

// What was written while another document was in front cannot be this project's: the record keeps
// what was attempted and where, and claims nothing.
ProjectExportRunArtifact executorRefuseProduced(ProjectExportRunArtifact record, const std::string& error) {
    // Evidence, reason and stem outputs describe files that may belong to the other document, so
    // they are dropped. The path and the fired and attempted flags stay, because the attempt did
    // happen.
    record.state = "C";
    record.verified = false;
    record.error = error;
    record.reason.reset();
    record.evidence.reset();
    record.observedStemOutputs.reset();
    return record;
}

}  // namespace

// The flag is set under the lock but the action runs after its release, so a slow hook holds up no
// other caller and a hook that calls back in here cannot deadlock. A second caller may therefore
// return while the first is still running the action, and an action that throws is not run again.
void FirstWriteNotifier::notifyOnce() {
    std::function<void()> action;
    {
        std::lock_guard lock(mutex_);
        if (notified_) return;
        notified_ = true;
        action = action_;
    }
    if (action) action();
}

// The evidence is attached whatever the verdict. The path check comes before the verification
// status, so an unsafe path is reported as such even if the analysis passed; only a file that
// clears both is marked verified.
ProjectExportObservedStemOutput verifyStemOutput(const std::string& path, const ProjectExportPlan& plan,
                                                 const Options& options) {
    const AudioAnalyzer::Result analysis = options.analyze(path, exportAnalysisPolicy(options, plan.outputRoot));
    ProjectExportObservedStemOutput output;
    output.path = path;
    output.evidence = ProjectExportArtifactEvidence::fromAnalysis(analysis, "audio_analyzer");
    if (exportAnalysisUnsafe(analysis)) {
        output.reason = "artifact_path_unsafe: " + exportAnalysisUnsafeText(analysis);
    } else if (analysis.verification.status != AudioAnalyzer::VerificationStatus::pass) {
        output.reason = "artifact_unverified: " + executorJoined(analysis.verification.reasons);
    } else {
        output.verified = true;
    }
    return output;
}

// Works by comparing two listings of the destination, one taken just before the panel is driven
// and one just after. Whatever is new is analysed and reported, but the state stays "B" even when
// every file verifies.
std::vector<ProjectExportRunArtifact> exportStemArtifacts(const ProjectExportPlanArtifact& planned,
                                                          const ProjectExportPlan& plan, const Options& options) {
    // Without subjects there is no count to compare with and nothing to expand over, so a single
    // failed record is returned as it is.
    if (!planned.subjects || planned.subjects->empty()) {
        return {failedArtifact(planned,
                               "stem_subject_list_unavailable_at_execution: refusing export without populated-track "
                               "subjects",
                               false)};
    }
    const std::string destination = planned.destination.value_or(planned.path);
    // Only for exits where the export did not run: the record says neither fired nor attempted,
    // and is repeated for the subjects.
    const auto refuseAll = [&](std::string error) {
        ProjectExportRunArtifact record = executorStemRecord(planned, "C", false, false);
        record.error = std::move(error);
        return expandForSubjects(record, planned);
    };
    if (!options.driveStemExport) {
        return refuseAll("stem_export_panel_unavailable: refusing to use project.bounce for a stem artifact");
    }
    // This listing is the baseline for the comparison below, so it has to succeed before the panel
    // is driven; otherwise old files could not be told from new ones.
    const auto before = destinationAudioFiles(destination);
    if (const auto* error = std::get_if<std::string>(&before)) {
        return refuseAll("stem_output_snapshot_unavailable_before_export: " + *error);
    }
    const auto& beforeFiles = std::get<std::vector<std::string>>(before);
    // Under any other collision policy the export goes ahead, and the files already there stay in
    // the baseline.
    if (plan.collisionPolicy == "fail_if_exists" && !beforeFiles.empty()) {
        return refuseAll("overwrite_blocked: collision_policy=fail_if_exists and the authoritative "
                         "immediately-pre-export stem snapshot contains " + std::to_string(beforeFiles.size()) +
                         " suffix-qualified top-level audio entry/entries");
    }
    const ProjectStemExportPanelDriver::Outcome outcome = options.driveStemExport(destination);
    if (const auto* refused = std::get_if<ProjectStemExportPanelDriver::Refused>(&outcome)) {
        return refuseAll(refused->text);
    }
    // The driver cannot say how the export ended, so the write counts as attempted, while the
    // fired flag follows what the driver observed.
    if (const auto* uncertain = std::get_if<ProjectStemExportPanelDriver::Uncertain>(&outcome)) {
        ProjectExportRunArtifact record = executorStemRecord(planned, "B", uncertain->exportEffectObserved, true);
        record.reason = uncertain->text;
        return expandForSubjects(record, planned);
    }
    ProjectExportRunArtifact record = executorStemRecord(planned, "B", true, true);
    const auto after = destinationAudioFiles(destination);
    if (const auto* error = std::get_if<std::string>(&after)) {
        record.reason = "stem_output_snapshot_unavailable_after_export: " + *error;
        return expandForSubjects(record, planned);
    }
    // Files are compared by path alone: with a.wav before and a.wav and b.wav after, only b.wav is
    // new. A file rewritten under its old name is not counted.
    std::vector<std::string> created;
    for (const std::string& path : std::get<std::vector<std::string>>(after)) {
        if (std::ranges::find(beforeFiles, path) == beforeFiles.end()) created.push_back(path);
    }
    const std::string expected = std::to_string(planned.subjects->size());
    // Set even when nothing was found, so that an empty list means "looked and saw none" and an
    // unset one means the listing was never compared.
    record.observedStemOutputs = std::vector<ProjectExportObservedStemOutput>{};
    if (created.empty()) {
        record.reason = "stem_audio_files_not_observed_after_progress_completion: observed=0 expected=" + expected;
        return expandForSubjects(record, planned);
    }
    for (const std::string& path : created) record.observedStemOutputs->push_back(verifyStemOutput(path, plan, options));
    const std::string observed = std::to_string(created.size());
    // Both branches leave a reason, since equal counts prove no binding. With 3 subjects, 2 new
    // files give "stem_subject_count_mismatch: observed=2 expected=3", while 3 new files give the
    // binding text with observed=3 expected=3.
    record.reason = created.size() != planned.subjects->size()
                        ? "stem_subject_count_mismatch: observed=" + observed + " expected=" + expected +
                              "; file-to-subject binding and output attribution were not established, so "
                              "post-snapshot entries may have been created concurrently"
                        : "stem_subject_file_binding_unestablished: observed=" + observed + " expected=" + expected +
                              "; filenames are late-bound, no name-matching rule is used, and post-snapshot entries "
                              "may have been created concurrently";
    return expandForSubjects(record, planned);
}

// A row of gates, each returning a complete set of records for the project. Those up to the stop
// check before notifyOnce leave the project unopened; the later ones must report what opening it
// led to.
ProjectExportRunProject executeProject(const ProjectExportPlanProject& project, const ProjectExportPlan& plan,
                                       const Options& options, FirstWriteNotifier& notifier) {
    ProjectExportRunProject result;
    result.index = project.index;
    result.projectPath = project.projectPath;
    result.displayName = project.displayName;
    if (project.validationStatus != "valid") {
        const std::string error = "project_invalid: " + executorJoined(project.validationIssues);
        for (const ProjectExportPlanArtifact& planned : project.expectedArtifacts) {
            executorAppend(result.artifacts, expandForSubjects(failedArtifact(planned, error, false), planned));
        }
        return result;
    }
    if (const std::optional<std::string> stop = runStopReason()) {
        result.artifacts = executorRefuseAll(project, *stop);
        return result;
    }
    // A set entry is already settled and its record is final; an empty one still has to be
    // produced. The order matches expectedArtifacts, which the later index loops rely on.
    std::vector<std::optional<ProjectExportRunArtifact>> preflight;
    for (const ProjectExportPlanArtifact& planned : project.expectedArtifacts) {
        preflight.push_back(preflightArtifact(planned, plan, options));
    }
    // Nothing is left to produce, so the project is not opened. This also holds for a project with
    // no expected artefacts, and the empty error text is never used because every entry is set.
    if (std::ranges::all_of(preflight, [](const auto& record) { return record.has_value(); })) {
        result.artifacts = executorRefuseUnsettled(project, preflight, {});
        return result;
    }
    if (options.dialogPresent && options.dialogPresent()) {
        result.artifacts = executorRefuseUnsettled(
            project, preflight, "blocking_dialog_present: refused project.open while a modal Logic dialog/sheet is present");
        return result;
    }
    // The re-verification of existing files may have taken a while: opening is the first write.
    if (const std::optional<std::string> stop = runStopReason()) {
        result.artifacts = executorRefuseUnsettled(project, preflight, *stop);
        return result;
    }
    // Must come before the route call, because opening already counts as a write. The hook has
    // therefore run even if the open then fails.
    notifier.notifyOnce();
    const ChannelResult opened = options.route
                                     ? options.route("project.open", {{"path", project.projectPath}})
                                     : ChannelResult::error("no channel router for project.open");
    if (!opened.isSuccess()) {
        result.artifacts = executorRefuseUnsettled(project, preflight, "open_failed: " + opened.text);
        return result;
    }
    // Set before the identity check, so a mismatch is still reported as a project that was opened.
    result.opened = true;
    const std::optional<std::string> observed = options.identityReadback ? options.identityReadback() : std::nullopt;
    result.observedProjectPath = observed;
    if (!observed || !AppleScriptChannel::pathsReferToSameFile(project.projectPath, *observed)) {
        result.artifacts = executorRefuseUnsettled(
            project, preflight,
            observed ? "project_identity_mismatch: observed=" + *observed
                     : std::string("project_identity_mismatch: no front document path could be read"));
        return result;
    }
    result.identityVerified = true;
    // Once set, why no further artefact of this project is produced.
    std::optional<std::string> halted;
    for (std::size_t i = 0; i < project.expectedArtifacts.size(); ++i) {
        const ProjectExportPlanArtifact& planned = project.expectedArtifacts[i];
        // Tested before the halt, so settled records are kept even after production has stopped.
        if (preflight[i]) {
            executorAppend(result.artifacts, expandForSubjects(*preflight[i], planned));
            continue;
        }
        // The first halt reason sticks: the stop is not polled again, and the remaining unsettled
        // artefacts carry the same text.
        if (!halted) halted = runStopReason();
        if (halted) {
            executorAppend(result.artifacts, expandForSubjects(failedArtifact(planned, *halted, false), planned));
            continue;
        }
        std::vector<ProjectExportRunArtifact> produced;
        // An unset flag counts as false and takes the bounce path.
        if (planned.filenamesLateBound.value_or(false)) {
            produced = exportStemArtifacts(planned, plan, options);
        } else {
            produced.push_back(exportBounceArtifact(planned, plan, options));
        }
        // Whatever a failed record says stays; a file that may have come from another document is refused.
        if (std::optional<std::string> lost = executorFrontDocumentLost(project, options)) {
            // A "B" stem record, for example, becomes "C" with the lost-document text, while a
            // record already in "C" keeps its own error.
            for (ProjectExportRunArtifact& record : produced) {
                if (record.state != "C") record = executorRefuseProduced(std::move(record), *lost);
            }
            // Moved only after the loop, which still reads the text for each record.
            halted = std::move(lost);
        }
        executorAppend(result.artifacts, std::move(produced));
    }
    return result;
}

// The early answers have a fixed order: no plan, then no confirmation, then a resume that involves
// late-bound artefacts. An unconfirmed resume is thus asked for confirmation first.
ProjectExportRunResult run(const nlohmann::json& params, const ProjectExportPlanTexts& texts, const Options& options,
                           const StemPlanningReadiness& readiness, bool resume, Date now) {
    const auto plan = ProjectExportPlan::build(params, texts, readiness, now);
    if (!plan) {
        // With no plan to read from, the output root and collision policy are taken from the
        // request texts.
        return ProjectExportRunResult::unplanned(plan.error().description(), texts.outputRoot, texts.collisionPolicy,
                                                 resume);
    }
    const auto confirmed = params.find("confirmed");
    // Only a JSON true confirms; the string "true" or the number 1 does not. The type is tested
    // first because get<bool> throws on another type.
    if (confirmed == params.end() || !confirmed->is_boolean() || !confirmed->get<bool>()) {
        return ProjectExportRunResult::requireConfirmation(*plan, resume);
    }
    if (resume && plan->hasLateBoundArtifact()) return ProjectExportRunResult::refuseStemResume(*plan);
    // Created once outside the loop; one per project would fire the hook again for each open.
    FirstWriteNotifier notifier(options.onFirstWrite);
    std::vector<ProjectExportRunProject> executed;
    for (const ProjectExportPlanProject& project : plan->projects) {
        // A failed project does not end the loop, so every planned project gets an entry; a stop
        // is noticed inside executeProject.
        executed.push_back(executeProject(project, *plan, options, notifier));
    }
    return ProjectExportRunResult::summarizeExecution(*plan, resume, std::move(executed));
}

}  // namespace corvane::ProjectExportExecutor
