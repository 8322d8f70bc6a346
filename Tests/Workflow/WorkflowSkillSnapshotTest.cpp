/*
 * Checks the snapshot built from the built-in workflow skills, along with search, exact lookup and
 * the schema document. A snapshot is made from a fixed date and the served resource URIs and
 * templates; search and lookup then read from it. Expected values are tied to the pack's size and
 * order, with several workflows picked by index. The schema test pins list sizes and positions
 * too, so a new field or lint rule means a change here.
 */
#include "Corvane/Resources/Workflow/WorkflowSkillCatalog.hpp"
#include "Corvane/Resources/Workflow/WorkflowSkillLint.hpp"
#include "Corvane/Resources/Workflow/WorkflowSkillSnapshot.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane {
namespace {

using json = nlohmann::json;

// Counts from the default Date, so the expected text is fixed: 1790000000 s and 250 ms print as
// 2026-09-21T14:13:20.250Z.
Date at(std::int64_t seconds, int millis = 0) {
    return Date{} + std::chrono::seconds(seconds) + std::chrono::milliseconds(millis);
}

WorkflowSkillSnapshot served(Date date = at(1790000000, 250)) {
    return makeWorkflowSkillSnapshot(date, servableResourceURIs(), resourceTemplateURIs());
}

std::vector<std::string> ids(const std::vector<WorkflowSkill>& skills) {
    std::vector<std::string> out;
    for (const auto& s : skills)
        out.push_back(s.id);
    return out;
}

TEST(WorkflowSkillSnapshot, CarriesCountDateAndResolution) {
    auto snapshot = served();
    EXPECT_EQ(snapshot.schemaVersion, 1);
    EXPECT_EQ(snapshot.workflowCount, 10);
    EXPECT_EQ(snapshot.generatedAt, "2026-09-21T14:13:20.250Z");
    json encoded = snapshot;
    // A workflow whose references resolve carries the flag alone; the list is left out rather than
    // written empty.
    EXPECT_EQ(encoded["workflows"][0]["dependencies_resolved"], true);
    EXPECT_FALSE(encoded["workflows"][0].contains("unresolved_resources"));
    EXPECT_EQ(encoded.get<WorkflowSkillSnapshot>(), snapshot);
}

TEST(WorkflowSkillSnapshot, UnresolvedReferencesAreSortedAndIgnoreDependsOn) {
    auto skill = builtInWorkflowSkills()[6]; // depends on logic://stock-plugins
    skill.allowedResources = {"logic://stock-plugins/x/y", "logic://not-served"};
    // With state checks and steps emptied, the references left are the two allowed resources and
    // what dependsOn holds.
    skill.stateChecks.clear();
    skill.steps = {};
    // Also put in dependsOn, yet the expected result names it once. That result is sorted, the
    // reverse of the order given above.
    skill.dependsOn.push_back("logic://not-served");
    auto resolved = resolveWorkflowDependencies({skill}, servableResourceURIs(), resourceTemplateURIs());
    EXPECT_EQ(resolved[0].dependenciesResolved, std::optional<bool>(false));
    EXPECT_EQ(resolved[0].unresolvedResources,
              (std::optional<std::vector<std::string>>{{"logic://not-served", "logic://stock-plugins/x/y"}}));

    // With nothing served, every reference of the pack is unresolved.
    auto bare = resolveWorkflowDependencies(builtInWorkflowSkills(), {}, {});
    EXPECT_EQ(bare[9].dependenciesResolved, std::optional<bool>(true)); // no references at all
    EXPECT_EQ(bare[0].unresolvedResources->size(), 5u);
}

TEST(WorkflowSkillSnapshot, SearchTable) {
    auto snapshot = served();
    struct Case {
        std::string query;
        std::vector<std::string> expected;
    };
    // The first query shows that case and surrounding white space do not matter. A query without a
    // match gives an empty list.
    const std::vector<Case> cases{
        {" GAIN \n", {"logic.workflow.mixer.gain_staging_prep", "logic.workflow.plugins.stock_insert_gain_live_verified"}},
        {"keycmd", {"logic.workflow.arrangement.marker_plan"}},
        {"undo", {}},
        {"Bounce/Export", {"logic.workflow.bounce.readiness"}},
        {"MIDI idea", {"logic.workflow.midi.idea_sketch"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids(searchWorkflowSkills(c.query, snapshot)), c.expected) << c.query;
    // Blank queries return the whole pack, as does a text the ids share; the comparison covers
    // order as well as content.
    for (std::string query : {"", "  \t\n", "logic.workflow"})
        EXPECT_EQ(searchWorkflowSkills(query, snapshot), snapshot.workflows) << query;
}

TEST(WorkflowSkillSnapshot, LookupIsExact) {
    auto snapshot = served();
    // Unlike search, lookup neither folds case nor trims, as the next two checks show.
    EXPECT_EQ(findWorkflowSkill("logic.workflow.bounce.readiness", snapshot), snapshot.workflows[8]);
    EXPECT_EQ(findWorkflowSkill("LOGIC.WORKFLOW.BOUNCE.READINESS", snapshot), std::nullopt);
    EXPECT_EQ(findWorkflowSkill(" logic.workflow.bounce.readiness", snapshot), std::nullopt);
}

TEST(WorkflowSkillSnapshot, SchemaDocument) {
    // 5 ms must print as .005, padded to three digits.
    auto schema = makeWorkflowSkillSchema(at(1790000000, 5));
    EXPECT_EQ(schema.size(), 10u);
    EXPECT_EQ(schema["schema_version"], 1);
    EXPECT_EQ(schema["generated_at"], "2026-09-21T14:13:20.005Z");
    // ASSERT stops the test on a wrong size, before front() and back() are read.
    ASSERT_EQ(schema["fields"].size(), 20u);
    EXPECT_EQ(schema["fields"].front(), "id");
    EXPECT_EQ(schema["fields"].back(), "unresolved_resources");
    EXPECT_EQ(schema["computed_fields"], json::array({"dependencies_resolved", "unresolved_resources"}));
    EXPECT_EQ(schema["evidence_levels"],
              json::array({"deterministic", "live_verified", "documentation_only", "experimental"}));
    EXPECT_EQ(schema["mutation_kinds"], json::array({"read_only", "guarded_mutation"}));
    EXPECT_EQ(schema["confirmation_levels"], json::array({"L1", "L2"}));
    ASSERT_EQ(schema["lint_rules"].size(), 16u);
    EXPECT_EQ(schema["lint_rules"][4], "unknown_resource");
    EXPECT_EQ(schema["resources"][2], "logic://workflow-skills/search?query={query}");
    EXPECT_EQ(schema["read_only_surface"], true);
}

} // namespace
} // namespace corvane
