/*
 * Pins down how an export plan is built and encoded. The run identifier comes from a hash over the
 * output root, the projects in order and the normalised kinds, while steps, confirmations, blocked
 * steps and preconditions are chosen from the kinds by separate static calls. The last test fills
 * a plan by hand and encodes it, so the JSON form is checked apart from most of the planning code.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Corvane/Export/ProjectExportPlan.hpp"

namespace corvane {
namespace {

using Kinds = std::vector<std::string>;

// The literal identifier pins the hash input itself: another separator, field order or hash
// function would give existing plans new identifiers. The other checks compare with base and show
// which inputs count and which differences are normalised away.
TEST(ProjectExportPlanRunID, HashesRootProjectsAndSortedDistinctLowerCasedKinds) {
    const std::vector<std::string> song{"/Users/a/Song.logicx"};
    EXPECT_EQ(ProjectExportPlan::makeRunID("/Users/a/Exports", song, Kinds{"bounce"}), "export-4946ada24b5e5987");

    const std::vector<std::string> two{"/a/One.logicx", "/a/Two.logicx"};
    const std::vector<std::string> swapped{"/a/Two.logicx", "/a/One.logicx"};
    const std::string base = ProjectExportPlan::makeRunID("/out", two, Kinds{"bounce", "stem"});
    EXPECT_EQ(ProjectExportPlan::makeRunID("/out", two, Kinds{"stem", "bounce"}), base);
    // Case is folded before duplicates are dropped: STEM, Bounce, bounce becomes stem, bounce,
    // bounce and then bounce, stem, the same list as for base.
    EXPECT_EQ(ProjectExportPlan::makeRunID("/out", two, Kinds{"STEM", "Bounce", "bounce"}), base);
    EXPECT_NE(ProjectExportPlan::makeRunID("/out", swapped, Kinds{"bounce", "stem"}), base);
    EXPECT_NE(ProjectExportPlan::makeRunID("/out2", two, Kinds{"bounce", "stem"}), base);
    // Seven characters of prefix plus 16 digits make 23; a hash with leading zeros needs padding
    // to keep that length.
    EXPECT_EQ(base.size(), std::string("export-").size() + 16);
}

TEST(ProjectExportPlanRunID, FNV1aKnownVectors) {
    EXPECT_EQ(exportFNV1a64(""), 0xcbf29ce484222325ULL);
    // FNV-1a xors a byte in before it multiplies. The reverse order gives another value even for
    // this single byte, so the vector guards the order.
    EXPECT_EQ(exportFNV1a64("a"), 0xaf63dc4c8601ec8cULL);
}

struct ExportKindsCase {
    Kinds kinds;
    std::vector<std::string> stepSuffixes;
    std::vector<std::string> requiredFor;
    std::vector<std::string> blocked;
    std::vector<std::string> preconditions;
};

// Two questions about the kinds decide everything: is there a stem, and is there anything else. So
// preview expects the same content as bounce, and variant with stem gets open, bounce export and
// stem export, in that order.
TEST(ProjectExportPlanFixedContent, DependsOnlyOnWhetherKindsHoldStemAndNonStem) {
    const std::vector<std::string> bouncePre{"automation_permission", "post_event_access", "bounce_helper_available",
                                             "input_source_available"};
    std::vector<std::string> bothPre = bouncePre;
    bothPre.push_back("accessibility_export_panel");
    const std::vector<ExportKindsCase> cases{
        {{"bounce"}, {"_open", "_bounce_export"}, {"open", "bounce"}, {"cloud_delivery"}, bouncePre},
        {{"preview"}, {"_open", "_bounce_export"}, {"open", "bounce"}, {"cloud_delivery"}, bouncePre},
        {{"stem"},
         {"_open", "_stem_export"},
         {"open", "export_run"},
         {"cloud_delivery", "export_resume"},
         {"accessibility_export_panel"}},
        {{"variant", "stem"},
         {"_open", "_bounce_export", "_stem_export"},
         {"open", "bounce", "export_run"},
         {"cloud_delivery", "export_resume"},
         bothPre},
    };
    for (const ExportKindsCase& c : cases) {
        SCOPED_TRACE(c.kinds.front() + " x" + std::to_string(c.kinds.size()));
        const auto steps = ProjectExportPlan::makeWorkflowSteps(3, c.kinds);
        ASSERT_EQ(steps.size(), c.stepSuffixes.size());
        for (std::size_t i = 0; i < steps.size(); ++i) {
            // The project index 3 becomes part of the id, so the first step is project_3_open.
            EXPECT_EQ(steps[i].id, "project_3" + c.stepSuffixes[i]);
            EXPECT_EQ(steps[i].requiresConfirmationLevel, std::optional<std::string>("L2"));
            EXPECT_TRUE(steps[i].mutates);
            EXPECT_FALSE(steps[i].executed);
        }
        const auto confirmations = ProjectExportPlan::makeConfirmations(c.kinds);
        ASSERT_EQ(confirmations.size(), 1u);
        EXPECT_EQ(confirmations[0].requiredFor, c.requiredFor);
        std::vector<std::string> blocked;
        for (const auto& step : ProjectExportPlan::makeBlockedSteps(c.kinds)) blocked.push_back(step.operation);
        EXPECT_EQ(blocked, c.blocked);
        std::vector<std::string> preconditions;
        for (const auto& p : ProjectExportPlan::makePreconditions(c.kinds)) preconditions.push_back(p.requirement);
        EXPECT_EQ(preconditions, c.preconditions);
    }
}

TEST(ProjectExportPlanJSON, StemStepHasNoCommandAndAbsentOptionalsAreLeftOut) {
    ProjectExportPlan plan;
    plan.runID = "export-0000000000000001";
    plan.generatedAt = "2026-01-02T03:04:05.006Z";
    plan.status = "planned";
    plan.outputRoot = "/Users/a/Exports";
    plan.collisionPolicy = "fail_if_exists";
    ProjectExportPlanProject project;
    project.projectPath = "/Users/a/Song.logicx";
    project.displayName = "Song";
    project.validationStatus = "valid";
    ProjectExportPlanArtifact bounce;
    bounce.kind = "bounce";
    bounce.path = "/Users/a/Exports/Song-bounce.wav";
    bounce.status = "pending";
    bounce.analysis = {{"issue_29", "x"}};
    project.expectedArtifacts.push_back(bounce);
    project.workflowSteps = ProjectExportPlan::makeWorkflowSteps(0, Kinds{"bounce", "stem"});
    plan.projects.push_back(project);
    plan.projectCount = 1;

    const auto text = encodeExportPlanJSONString(plan);
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find(R"("path":"\/Users\/a\/Exports\/Song-bounce.wav")"), std::string::npos);
    // With position 0, rfind can match only at the start of the text, so this is a prefix test:
    // baseline_verification must be the first key.
    EXPECT_EQ(text->rfind("{\"baseline_verification\"", 0), 0u);
    const nlohmann::json json = nlohmann::json::parse(*text);
    const auto& steps = json["projects"][0]["workflow_steps"];
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[1]["command"], "bounce");
    EXPECT_FALSE(steps[2].contains("command"));
    const auto& artifact = json["projects"][0]["expected_artifacts"][0];
    // An absent optional must leave no key at all; a null value would fail here too, because
    // contains looks only at the key.
    for (const char* key : {"destination", "subjects", "filenames_late_bound", "planning_reason"}) {
        EXPECT_FALSE(artifact.contains(key)) << key;
    }
    for (const char* key : {"file_size_bytes", "mtime", "existing_audio_file_count"}) {
        EXPECT_FALSE(artifact["verification"].contains(key)) << key;
    }
    // The test sets none of these three values, so they come from the plan's defaults or from the
    // encoder.
    EXPECT_EQ(json["execution_mode"], "dry_run_only");
    EXPECT_EQ(json["next_safe_action"], "review_export_plan");
    EXPECT_EQ(json["naming_policy"], "project-name-kind");
}

}  // namespace
}  // namespace corvane
