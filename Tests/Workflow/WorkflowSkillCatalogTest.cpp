/*
 * Pins the built-in workflow skills and the tables they rely on. The raw pack is compared row by
 * row with its expected shape, and each tool command it names is looked up in the table taken from
 * OperationRegistry. The pack is then turned into a snapshot against the served resources, which
 * must report no lint issues and mark each skill as resolved. The resolution fields stay unset in
 * the raw pack and are filled in by makeWorkflowSkillSnapshot.
 */
#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/Resources/Workflow/WorkflowSkillCatalog.hpp"
#include "Corvane/Resources/Workflow/WorkflowSkillLint.hpp"
#include "Corvane/Resources/Workflow/WorkflowSkillSnapshot.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(WorkflowSkillCatalog, TenSkillsInOrderWithTheirShape) {
    struct Row {
        const char* id;
        WorkflowMutationKind kind;
        WorkflowEvidenceLevel evidence;
        bool productionReady;
        std::vector<std::string> tools;
        std::size_t checks;
        std::size_t steps;
    };
    using K = WorkflowMutationKind;
    using E = WorkflowEvidenceLevel;
    // Order is part of the contract: the lint tests edit skills by index, so moving a row breaks
    // them as well. Of the four guarded mutations, the one marked production ready is also the one
    // with live evidence, which is what the lint demands.
    const std::vector<Row> rows{
        {"logic.workflow.readiness.project", K::readOnly, E::deterministic, true, {"logic_system"}, 3, 3},
        {"logic.workflow.project.audit_cleanup_plan", K::readOnly, E::deterministic, true, {"logic_project"}, 2, 4},
        {"logic.workflow.midi.idea_sketch", K::guardedMutation, E::deterministic, false,
         {"logic_tracks", "logic_midi"}, 2, 3},
        {"logic.workflow.arrangement.marker_plan", K::guardedMutation, E::deterministic, false, {"logic_navigate"}, 1,
         2},
        {"logic.workflow.mixer.gain_staging_prep", K::guardedMutation, E::deterministic, false, {"logic_mixer"}, 2, 3},
        {"logic.workflow.composition.session_plan", K::readOnly, E::deterministic, true, {}, 1, 1},
        {"logic.workflow.plugins.stock_chain_plan", K::readOnly, E::deterministic, true, {}, 2, 3},
        {"logic.workflow.plugins.stock_insert_gain_live_verified", K::guardedMutation, E::liveVerified, true,
         {"logic_mixer"}, 3, 4},
        {"logic.workflow.bounce.readiness", K::readOnly, E::deterministic, true, {"logic_project", "logic_transport"},
         3, 3},
        {"logic.workflow.export.batch_plan", K::readOnly, E::deterministic, true, {"logic_project"}, 0, 1},
    };
    const auto skills = builtInWorkflowSkills();
    // Fatal, because the loop indexes skills by the number of rows and would otherwise read past a
    // shorter pack.
    ASSERT_EQ(skills.size(), rows.size());
    EXPECT_EQ(builtInWorkflowSkills(), skills);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& s = skills[i];
        EXPECT_EQ(s.id, rows[i].id);
        EXPECT_EQ(s.mutationKind, rows[i].kind) << s.id;
        EXPECT_EQ(s.evidenceLevel, rows[i].evidence) << s.id;
        EXPECT_EQ(s.productionReady, rows[i].productionReady) << s.id;
        EXPECT_EQ(s.allowedTools, rows[i].tools) << s.id;
        EXPECT_EQ(s.stateChecks.size(), rows[i].checks) << s.id;
        EXPECT_EQ(s.steps.size(), rows[i].steps) << s.id;
        // This field is an optional, so the check means "not set yet" and would fail even for a
        // stored false.
        EXPECT_FALSE(s.dependenciesResolved) << s.id;
        EXPECT_FALSE(s.unresolvedResources) << s.id;
        // An evidence file is present exactly when the skill claims live verification.
        EXPECT_EQ(s.verification.liveEvidenceFile.has_value(), s.evidenceLevel == E::liveVerified) << s.id;
        for (const auto& step : s.steps) {
            // A step is one of two kinds. A resource read names a resource, has neither tool nor
            // command and never mutates; a tool call names both tool and command but no resource.
            if (step.operationType == "resource_read") {
                EXPECT_TRUE(step.resource && !step.tool && !step.command && !step.mutates) << step.id;
                EXPECT_EQ(step.stopConditions, (std::vector<std::string>{"missing required field", "resource error"}));
            } else {
                EXPECT_EQ(step.operationType, "tool_call");
                EXPECT_TRUE(step.tool && step.command && !step.resource) << step.id;
            }
        }
    }
    // The regions check requires no fields, so its description ends right after the colon and
    // space.
    EXPECT_EQ(skills[2].stateChecks[1].description, "Read logic://tracks/{index}/regions and require fields: ");
    EXPECT_EQ(skills[0].stateChecks[0].description, "Read logic://system/health and require fields: channels, cache");
}

TEST(WorkflowSkillCatalog, ToolSurfaceIsTheOperationRegistryTable) {
    const auto& surface = knownToolCommands();
    EXPECT_EQ(surface, OperationRegistry::expectedCommandsByTool());
    // Commands are summed per tool, so "delete" counts once for logic_edit and again for
    // logic_tracks.
    std::size_t total = 0;
    for (const auto& [tool, commands] : surface)
        total += commands.size();
    EXPECT_EQ(surface.size(), 10u);
    EXPECT_EQ(total, 135u);
    for (const auto& spec : OperationRegistry::specs())
        EXPECT_TRUE(surface.at(std::string(rawValue(spec.tool))).contains(spec.command)) << spec.command;
    // Commands shared between tools are kept per tool.
    EXPECT_TRUE(surface.at("logic_edit").contains("delete"));
    EXPECT_TRUE(surface.at("logic_tracks").contains("delete"));
    EXPECT_FALSE(surface.at("logic_mixer").contains("delete"));

    for (const auto& skill : builtInWorkflowSkills()) {
        for (const auto& tool : skill.allowedTools)
            EXPECT_TRUE(surface.contains(tool)) << tool;
        for (const auto& step : skill.steps) {
            // Reading the command here relies on each tool call naming one, which the previous
            // test checks. An unknown tool makes at() throw, and that fails the test too.
            if (step.tool) {
                EXPECT_TRUE(surface.at(*step.tool).contains(*step.command)) << *step.command;
            }
        }
    }
    EXPECT_EQ(knownConfirmationLevels(), (std::set<std::string>{"L1", "L2"}));
}

TEST(WorkflowSkillCatalog, BuiltInPackLintsCleanAndResolvesAgainstTheServedResources) {
    auto snapshot = makeWorkflowSkillSnapshot(Date{}, servableResourceURIs(), resourceTemplateURIs());
    EXPECT_TRUE(snapshot.validation.isValid);
    EXPECT_EQ(snapshot.validation.issues, std::vector<WorkflowLintIssue>{});
    for (const auto& skill : snapshot.workflows) {
        // Comparing with an optional true tells a resolved skill from one whose flag was never
        // filled in.
        EXPECT_EQ(skill.dependenciesResolved, std::optional<bool>(true)) << skill.id;
        EXPECT_EQ(skill.unresolvedResources, std::nullopt) << skill.id;
    }
}

} // namespace
} // namespace corvane
