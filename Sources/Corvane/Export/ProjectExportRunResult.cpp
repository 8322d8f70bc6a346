/*
 * Builds the run document for each way an export request can end, and turns it into JSON. Both
 * refusals and the summary start from a header copied from the plan; a request without a plan
 * fills the same fields from the request's own texts. Refusals create their entries from the
 * planned artifacts, while the summary counts the entries an executed run hands in. For output,
 * the nlohmann library finds the to_json overloads by argument type, so converting the result
 * descends through projects and artifacts to evidence.
 */
#include "Corvane/Export/ProjectExportRunResult.hpp"

#include <nlohmann/json.hpp>

namespace corvane {

namespace {

// Fills only what the plan and mode determine. Confirmation, status, counts and next action keep
// their defaults until the calling factory sets them.
ProjectExportRunResult exportRunHeader(const ProjectExportPlan& plan, bool resume) {
    ProjectExportRunResult result;
    result.runID = plan.runID;
    result.mode = resume ? "resume" : "run";
    result.outputRoot = plan.outputRoot;
    result.collisionPolicy = plan.collisionPolicy;
    return result;
}

// Every planned artefact refused with one code; the counts of a refusal are all "failed".
ProjectExportRunResult exportRunRefusal(ProjectExportRunResult result, const ProjectExportPlan& plan,
                                        std::string_view code) {
    for (const ProjectExportPlanProject& planned : plan.projects) {
        ProjectExportRunProject project;
        project.index = planned.index;
        project.projectPath = planned.projectPath;
        project.displayName = planned.displayName;
        for (const ProjectExportPlanArtifact& artifact : planned.expectedArtifacts) {
            // The verified, bounceFired and writeAttempted flags stay at their false defaults, so
            // the entry also says that nothing was attempted.
            ProjectExportRunArtifact refused;
            refused.kind = artifact.kind;
            refused.path = artifact.path;
            refused.state = "C";
            refused.error = std::string(code);
            // Expanding here makes the totals count subjects rather than planned artifacts: one
            // bounce plus one late-bound stem artifact with three subjects gives four entries, all
            // failed.
            for (ProjectExportRunArtifact& entry : expandForSubjects(refused, artifact)) {
                project.artifacts.push_back(std::move(entry));
            }
        }
        // The size must be read before the project is moved into the result on the next line.
        result.artifactsTotal += static_cast<std::int64_t>(project.artifacts.size());
        result.projects.push_back(std::move(project));
    }
    result.projectCount = static_cast<std::int64_t>(result.projects.size());
    result.artifactsFailed = result.artifactsTotal;
    return result;
}

}  // namespace

std::vector<ProjectExportRunArtifact> expandForSubjects(const ProjectExportRunArtifact& runTemplate,
                                                           const ProjectExportPlanArtifact& planned) {
    // An absent late-bound flag counts as false. Missing or empty subjects return the template
    // itself, so a planned artifact never disappears from the document.
    if (!planned.filenamesLateBound.value_or(false) || !planned.subjects || planned.subjects->empty()) {
        return {runTemplate};
    }
    std::vector<ProjectExportRunArtifact> expanded;
    for (const ProjectExportStemSubject& subject : *planned.subjects) {
        // Copies differ only in their subject; path, state and error stay those of the template.
        ProjectExportRunArtifact copy = runTemplate;
        copy.subject = subject;
        expanded.push_back(std::move(copy));
    }
    return expanded;
}

ProjectExportRunResult ProjectExportRunResult::requireConfirmation(const ProjectExportPlan& plan, bool resume) {
    // The mode still reflects what was asked for, so the caller can repeat the same call with
    // confirmation added.
    ProjectExportRunResult result = exportRunRefusal(exportRunHeader(plan, resume), plan, "confirmation_required");
    result.confirmed = false;
    result.status = "confirmation_required";
    result.nextSafeAction = "retry_with_confirmed_true";
    return result;
}

ProjectExportRunResult ProjectExportRunResult::refuseStemResume(const ProjectExportPlan& plan) {
    // Refuses all the plan's artifacts, not just the stems, and does not look for stems itself;
    // the caller decides when this applies. Confirmed is set to true because the refusal has
    // nothing to do with confirmation.
    ProjectExportRunResult result = exportRunRefusal(exportRunHeader(plan, true), plan, stemResumeRefusal);
    result.confirmed = true;
    result.status = "failed";
    result.nextSafeAction = "rerun_stem_export_into_clean_destination";
    return result;
}

ProjectExportRunResult ProjectExportRunResult::summarizeExecution(const ProjectExportPlan& plan, bool resume,
                                                                  std::vector<ProjectExportRunProject> executed) {
    ProjectExportRunResult result = exportRunHeader(plan, resume);
    result.confirmed = true;
    for (const ProjectExportRunProject& project : executed) {
        for (const ProjectExportRunArtifact& artifact : project.artifacts) {
            ++result.artifactsTotal;
            if (artifact.state == "A") {
                // State "A" covers two outcomes: with a bounce fired the artifact counts as
                // verified, without one as skipped. Both count as success in the status below.
                ++(artifact.bounceFired ? result.artifactsVerified : result.artifactsSkipped);
            } else if (artifact.state == "B") {
                ++result.artifactsUncertain;
            } else if (artifact.state == "C") {
                ++result.artifactsFailed;
            }
        }
    }
    const bool anyA = result.artifactsVerified + result.artifactsSkipped > 0;
    // Skipped artifacts do not prevent "complete". Otherwise three "A" and one "C" give "partial",
    // one "B" and one "C" give "failed", and two "B" alone give "uncertain".
    if (result.artifactsUncertain == 0 && result.artifactsFailed == 0) {
        result.status = "complete";
    } else if (!anyA) {
        result.status = result.artifactsFailed > 0 ? "failed" : "uncertain";
    } else {
        result.status = "partial";
    }
    if (result.status == "complete") {
        // A plan with late-bound artifacts is sent to a clean destination instead of a resume,
        // since a resume of stems is answered by refuseStemResume.
        result.nextSafeAction = "verify_artifacts_with_logic_audio";
    } else if (plan.hasLateBoundArtifact()) {
        result.nextSafeAction = "review_then_rerun_stem_export_into_clean_destination";
    } else {
        result.nextSafeAction = "review_then_export_resume";
    }
    // Counted before the move below, which leaves the contents of executed unspecified.
    result.projectCount = static_cast<std::int64_t>(executed.size());
    result.projects = std::move(executed);
    return result;
}

ProjectExportRunResult ProjectExportRunResult::unplanned(std::string_view planningError,
                                                         std::string_view requestedOutputRoot,
                                                         std::string_view requestedCollisionPolicy, bool resume) {
    // There is no plan to copy from, so the header helper cannot be used. Projects, counts and
    // confirmed keep their defaults: empty, zero and false.
    ProjectExportRunResult result;
    result.runID = std::string(unplannedRunID);
    result.mode = resume ? "resume" : "run";
    result.status = "failed";
    result.outputRoot = std::string(requestedOutputRoot);
    // An empty policy is reported as fail_if_exists, while other text is echoed as requested, even
    // if it was the reason planning failed.
    result.collisionPolicy =
        requestedCollisionPolicy.empty() ? std::string("fail_if_exists") : std::string(requestedCollisionPolicy);
    result.nextSafeAction = "fix_inputs_then_retry: plan_failed: " + std::string(planningError);
    return result;
}

void to_json(nlohmann::json& json, const ProjectExportArtifactEvidence& evidence) {
    // A braced list of pairs that each start with a string becomes a JSON object. The keys are the
    // document's format, so renaming a C++ field must not change them.
    json = {{"exists", evidence.exists},
            {"file_size_bytes", evidence.fileSizeBytes},
            {"duration_seconds", evidence.durationSeconds},
            {"sample_rate", evidence.sampleRate},
            {"channel_count", evidence.channelCount},
            {"silence_ratio", evidence.silenceRatio},
            {"peak_dbfs", evidence.peakDbfs},
            {"verification_status", evidence.verificationStatus},
            {"verification_reasons", evidence.verificationReasons},
            {"source", evidence.source}};
}

void to_json(nlohmann::json& json, const ProjectExportObservedStemOutput& output) {
    json = {{"path", output.path}, {"verified", output.verified}, {"evidence", output.evidence}};
    // Written after the assignment above, which replaces the whole value. An absent reason leaves
    // the key out rather than writing null.
    if (output.reason) json["reason"] = *output.reason;
}

void to_json(nlohmann::json& json, const ProjectExportRunArtifact& artifact) {
    json = {{"kind", artifact.kind},
            {"path", artifact.path},
            {"state", artifact.state},
            {"verified", artifact.verified},
            {"bounce_fired", artifact.bounceFired},
            {"write_attempted", artifact.writeAttempted}};
    // These five keys appear only when their optional holds a value, so readers must test for
    // presence.
    if (artifact.error) json["error"] = *artifact.error;
    if (artifact.reason) json["reason"] = *artifact.reason;
    if (artifact.evidence) json["evidence"] = *artifact.evidence;
    if (artifact.subject) json["subject"] = {{"index", artifact.subject->index}, {"name", artifact.subject->name}};
    if (artifact.observedStemOutputs) json["observed_stem_outputs"] = *artifact.observedStemOutputs;
}

void to_json(nlohmann::json& json, const ProjectExportRunProject& project) {
    json = {{"index", project.index},
            {"project_path", project.projectPath},
            {"display_name", project.displayName},
            {"identity_verified", project.identityVerified},
            {"opened", project.opened},
            {"artifacts", project.artifacts}};
    if (project.observedProjectPath) json["observed_project_path"] = *project.observedProjectPath;
}

void to_json(nlohmann::json& json, const ProjectExportRunResult& result) {
    // The counts are written as stored and not recomputed from the projects, so whoever changes
    // the entries after a factory returns must update the counts too.
    json = {{"schema", result.schema},
            {"run_id", result.runID},
            {"mode", result.mode},
            {"confirmed", result.confirmed},
            {"status", result.status},
            {"output_root", result.outputRoot},
            {"collision_policy", result.collisionPolicy},
            {"project_count", result.projectCount},
            {"artifacts_total", result.artifactsTotal},
            {"artifacts_verified", result.artifactsVerified},
            {"artifacts_skipped", result.artifactsSkipped},
            {"artifacts_uncertain", result.artifactsUncertain},
            {"artifacts_failed", result.artifactsFailed},
            {"projects", result.projects},
            {"next_safe_action", result.nextSafeAction}};
}

std::expected<std::string, JSONError> encodeExportRunResultJSONString(const ProjectExportRunResult& result) {
    // The conversion to JSON runs the overloads above; the name passed along identifies the record
    // if encoding fails.
    return encodeExportDocument(nlohmann::json(result), "ProjectExportRunResult");
}

ProjectExportArtifactEvidence ProjectExportArtifactEvidence::fromAnalysis(const AudioAnalyzer::Result& analysis,
                                                                         std::string source) {
    // Values are matched to the struct's fields by position, so this list must follow the
    // declaration order. Swapping neighbours of one type, such as silenceRatio and peakDbfs, would
    // still compile and mislabel the measurements.
    return {analysis.exists,
            analysis.fileSizeBytes,
            analysis.durationSeconds,
            analysis.sampleRate,
            analysis.channelCount,
            analysis.silenceRatio,
            analysis.peakDbfs,
            std::string(AudioAnalyzer::verificationStatusText(analysis.verification.status)),
            analysis.verification.reasons,
            std::move(source)};
}

}  // namespace corvane
