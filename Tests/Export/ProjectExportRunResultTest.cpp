/*
 * Checks how an export run is reported, from refusals made before any work to the summary of an
 * executed plan and its JSON text. Two helpers build a small plan and single artifacts; the
 * refusals derive their artifacts from the plan, whereas the summary counts the artifacts of the
 * projects handed to it. Artifact states A, B and C, together with the flag for a fired bounce,
 * decide the counts, the overall status and the advice for the next action.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

#include "Corvane/Export/ProjectExportRunResult.hpp"

namespace corvane {
namespace {

// Builds one project with one bounce artifact. With withStem it gains a single stem artifact whose
// file names are not yet known but which lists three subjects, so a result with one entry per
// subject holds 1 + 3 = 4 artifacts.
ProjectExportPlan exportRunPlan(bool withStem) {
    ProjectExportPlan plan;
    plan.runID = "export-4946ada24b5e5987";
    plan.outputRoot = "/Users/a/Exports";
    plan.collisionPolicy = "fail_if_exists";
    ProjectExportPlanProject project;
    project.index = 0;
    project.projectPath = "/Users/a/Song.logicx";
    project.displayName = "Song";
    ProjectExportPlanArtifact bounce;
    bounce.kind = "bounce";
    bounce.path = "/Users/a/Exports/Song-bounce.wav";
    project.expectedArtifacts.push_back(bounce);
    if (withStem) {
        ProjectExportPlanArtifact stem;
        stem.kind = "stem";
        stem.path = "/Users/a/Exports";
        stem.filenamesLateBound = true;
        stem.subjects = std::vector<ProjectExportStemSubject>{{0, "Kick"}, {1, "Bass"}, {2, "Vox"}};
        project.expectedArtifacts.push_back(stem);
    }
    plan.projects.push_back(project);
    return plan;
}

// Sets only the state and the fired flag from the arguments, the two inputs that vary in the
// summary table; a test that needs more fills in the rest itself.
ProjectExportRunArtifact exportRunArtifact(std::string state, bool fired) {
    ProjectExportRunArtifact artifact;
    artifact.kind = "bounce";
    artifact.path = "/x.wav";
    artifact.state = std::move(state);
    artifact.bounceFired = fired;
    return artifact;
}

// A refusal still reports every artifact the plan would have produced, each failed with the same
// error, so total and failed are both 4 and no artifact is left without a state.
TEST(ProjectExportRunResultRefusals, UnconfirmedExpandsStemSubjectsAndFailsEveryArtifact) {
    const ProjectExportRunResult result = ProjectExportRunResult::requireConfirmation(exportRunPlan(true), false);
    EXPECT_EQ(result.mode, "run");
    EXPECT_FALSE(result.confirmed);
    EXPECT_EQ(result.status, "confirmation_required");
    EXPECT_EQ(result.nextSafeAction, "retry_with_confirmed_true");
    EXPECT_EQ(result.artifactsTotal, 4);
    EXPECT_EQ(result.artifactsFailed, 4);
    EXPECT_EQ(result.projectCount, 1);
    ASSERT_EQ(result.projects.size(), 1u);
    const auto& artifacts = result.projects[0].artifacts;
    ASSERT_EQ(artifacts.size(), 4u);
    EXPECT_FALSE(artifacts[0].subject.has_value());
    ASSERT_TRUE(artifacts[3].subject.has_value());
    // The bounce comes first and has no subject, then Kick, Bass and Vox follow in plan order,
    // which puts Vox at index 3.
    EXPECT_EQ(artifacts[3].subject->name, "Vox");
    for (const auto& artifact : artifacts) {
        EXPECT_EQ(artifact.state, "C");
        EXPECT_EQ(artifact.error, std::optional<std::string>("confirmation_required"));
        // One check covers three flags: the disjunction is false only if nothing was fired,
        // written or verified.
        EXPECT_FALSE(artifact.bounceFired || artifact.writeAttempted || artifact.verified);
    }
    EXPECT_FALSE(result.projects[0].opened);
    EXPECT_FALSE(result.projects[0].observedProjectPath.has_value());
}

// A plan with a late-bound artifact cannot be resumed, and the refusal reports confirmed as true
// because confirmation is not what stopped it. The advice is to rerun into a clean destination.
TEST(ProjectExportRunResultRefusals, StemResumeIsAlwaysResumeAndFailed) {
    const ProjectExportRunResult result = ProjectExportRunResult::refuseStemResume(exportRunPlan(true));
    EXPECT_EQ(result.mode, "resume");
    EXPECT_TRUE(result.confirmed);
    EXPECT_EQ(result.status, "failed");
    EXPECT_EQ(result.nextSafeAction, "rerun_stem_export_into_clean_destination");
    ASSERT_FALSE(result.projects.empty());
    ASSERT_FALSE(result.projects[0].artifacts.empty());
    EXPECT_EQ(result.projects[0].artifacts[0].error,
              std::optional<std::string>(std::string(ProjectExportRunResult::stemResumeRefusal)));
    EXPECT_FALSE(exportRunPlan(false).hasLateBoundArtifact());
    EXPECT_TRUE(exportRunPlan(true).hasLateBoundArtifact());
}

struct ExportSummaryCase {
    // Each pair is an artifact's state and whether its bounce was fired.
    std::vector<std::pair<std::string, bool>> artifacts;
    bool stemPlan;
    std::string status;
    std::string next;
    std::int64_t verified, skipped, uncertain, failed;
};

// A counts as verified if the bounce was fired and as skipped if not; B is uncertain and C failed
// either way. With only A, or no artifacts, the status is complete; A beside B or C is partial;
// without A, one C makes it failed and B alone uncertain. Unless complete, the advice depends on
// whether the plan holds stems.
TEST(ProjectExportRunResultSummary, StatusCountsAndNextActionFollowTheStates) {
    const std::vector<ExportSummaryCase> cases{
        {{}, false, "complete", "verify_artifacts_with_logic_audio", 0, 0, 0, 0},
        {{{"A", true}, {"A", true}}, false, "complete", "verify_artifacts_with_logic_audio", 2, 0, 0, 0},
        {{{"A", false}}, false, "complete", "verify_artifacts_with_logic_audio", 0, 1, 0, 0},
        {{{"A", true}, {"B", true}}, false, "partial", "review_then_export_resume", 1, 0, 1, 0},
        {{{"B", true}, {"B", false}}, false, "uncertain", "review_then_export_resume", 0, 0, 2, 0},
        {{{"B", true}, {"C", false}}, false, "failed", "review_then_export_resume", 0, 0, 1, 1},
        {{{"A", false}, {"C", true}}, true, "partial", "review_then_rerun_stem_export_into_clean_destination", 0, 1,
         0, 1},
        {{{"C", false}}, true, "failed", "review_then_rerun_stem_export_into_clean_destination", 0, 0, 0, 1},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const ExportSummaryCase& c = cases[i];
        ProjectExportRunProject first{0, "/a.logicx", "a", "/a.logicx", true, true, {}};
        ProjectExportRunProject second{1, "/b.logicx", "b", std::nullopt, false, false, {}};
        // Artifacts are dealt out in turn to the two projects, so the counts are right only if
        // they are summed over both. With two fired A, each project holds one and verified must be
        // 2.
        for (std::size_t k = 0; k < c.artifacts.size(); ++k) {
            (k % 2 == 0 ? first : second)
                .artifacts.push_back(exportRunArtifact(c.artifacts[k].first, c.artifacts[k].second));
        }
        const ProjectExportRunResult result =
            ProjectExportRunResult::summarizeExecution(exportRunPlan(c.stemPlan), true, {first, second});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.nextSafeAction, c.next);
        // The true passed to summarizeExecution selects resume; the JSON test below passes false
        // and gets run.
        EXPECT_EQ(result.mode, "resume");
        EXPECT_TRUE(result.confirmed);
        // The plan holds one project but two were handed in, so the count follows the executed
        // projects.
        EXPECT_EQ(result.projectCount, 2);
        EXPECT_EQ(result.artifactsTotal, static_cast<std::int64_t>(c.artifacts.size()));
        EXPECT_EQ(result.artifactsVerified, c.verified);
        EXPECT_EQ(result.artifactsSkipped, c.skipped);
        EXPECT_EQ(result.artifactsUncertain, c.uncertain);
        EXPECT_EQ(result.artifactsFailed, c.failed);
    }
}

// Compares the whole text, which fixes the alphabetical key order, the escaped slashes and the
// omission of unset optionals such as observed_project_path. Any new or renamed key has to be
// added to the expected text in its sorted place.
TEST(ProjectExportRunResultJSON, GoldenDocumentOfASkippedArtifact) {
    ProjectExportRunArtifact skipped = exportRunArtifact("A", false);
    // The artifact's own verified flag stays true in the output, yet artifacts_verified is 0 and
    // artifacts_skipped is 1, because the count looks at whether the bounce was fired.
    skipped.verified = true;
    skipped.reason = "skipped_already_verified";
    // Positional initialisation depends on the declaration order of the fields. The whole number
    // -6 comes out as -6.0 since the peak is a floating-point value.
    skipped.evidence = ProjectExportArtifactEvidence{true, 4, 1.5, 44100, 2, 0.25, -6, "pass", {}, "skip_reverify"};
    ProjectExportRunProject project{0, "/a/S.logicx", "S", std::nullopt, false, false, {skipped}};
    ProjectExportPlan plan = exportRunPlan(false);
    plan.collisionPolicy = "skip_existing";
    const ProjectExportRunResult result = ProjectExportRunResult::summarizeExecution(plan, false, {project});
    const auto text = encodeExportRunResultJSONString(result);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text,
              R"({"artifacts_failed":0,"artifacts_skipped":1,"artifacts_total":1,"artifacts_uncertain":0,)"
              R"("artifacts_verified":0,"collision_policy":"skip_existing","confirmed":true,"mode":"run",)"
              R"("next_safe_action":"verify_artifacts_with_logic_audio","output_root":"\/Users\/a\/Exports",)"
              R"("project_count":1,"projects":[{"artifacts":[{"bounce_fired":false,"evidence":{"channel_count":2,)"
              R"("duration_seconds":1.5,"exists":true,"file_size_bytes":4,"peak_dbfs":-6.0,"sample_rate":44100,)"
              R"("silence_ratio":0.25,"source":"skip_reverify","verification_reasons":[],)"
              R"("verification_status":"pass"},"kind":"bounce","path":"\/x.wav","reason":"skipped_already_verified",)"
              R"("state":"A","verified":true,"write_attempted":false}],"display_name":"S","identity_verified":false,)"
              R"("index":0,"opened":false,"project_path":"\/a\/S.logicx"}],"run_id":"export-4946ada24b5e5987",)"
              R"("schema":"corvane_export_run.v1","status":"complete"})");
}

TEST(ProjectExportRunResultJSON, UnplannedAndNonFiniteEvidence) {
    const ProjectExportRunResult unplanned = ProjectExportRunResult::unplanned("output_root_relative", "out", "", true);
    // Without a plan there is nothing to hash, so a fixed identifier stands in, and the failure
    // reason is carried inside the next action.
    EXPECT_EQ(unplanned.runID, "export-unplanned");
    EXPECT_EQ(unplanned.collisionPolicy, "fail_if_exists");
    EXPECT_EQ(unplanned.nextSafeAction, "fix_inputs_then_retry: plan_failed: output_root_relative");
    EXPECT_EQ(unplanned.status, "failed");

    ProjectExportRunArtifact artifact = exportRunArtifact("B", true);
    artifact.evidence = ProjectExportArtifactEvidence{};
    // Complete digital silence has a peak of minus infinity in dBFS, and JSON has no notation for
    // that. The encoder must return an error naming the outer result type instead of writing text.
    artifact.evidence->peakDbfs = -std::numeric_limits<double>::infinity();
    ProjectExportRunProject project{0, "/a.logicx", "a", std::nullopt, false, false, {artifact}};
    const auto text = encodeExportRunResultJSONString(
        ProjectExportRunResult::summarizeExecution(exportRunPlan(false), false, {project}));
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().typeName, "ProjectExportRunResult");
}

// Each measurement has a different value, so two fields copied crosswise would show up. The
// verification status changes form on the way, from an enumerator to its text, while source comes
// from the caller and not from the analysis.
TEST(ProjectExportRunResultEvidence, CopiesTheMeasurementsOfOneAnalysis) {
    AudioAnalyzer::Result analysis;
    analysis.exists = true;
    analysis.fileSizeBytes = 4242;
    analysis.durationSeconds = 1.25;
    analysis.sampleRate = 44100;
    analysis.channelCount = 2;
    analysis.silenceRatio = 0.125;
    analysis.peakDbfs = -3.5;
    analysis.rmsDbfs = -20;
    analysis.verification = {AudioAnalyzer::VerificationStatus::warn, {"a", "b"}, std::string("not copied")};
    const ProjectExportArtifactEvidence evidence = ProjectExportArtifactEvidence::fromAnalysis(analysis, "skip_reverify");
    EXPECT_TRUE(evidence.exists);
    EXPECT_EQ(evidence.fileSizeBytes, 4242);
    EXPECT_EQ(evidence.durationSeconds, 1.25);
    EXPECT_EQ(evidence.sampleRate, 44100);
    EXPECT_EQ(evidence.channelCount, 2);
    EXPECT_EQ(evidence.silenceRatio, 0.125);
    EXPECT_EQ(evidence.peakDbfs, -3.5);
    EXPECT_EQ(evidence.verificationStatus, "warn");
    EXPECT_EQ(evidence.verificationReasons, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(evidence.source, "skip_reverify");
}

}  // namespace
}  // namespace corvane
