/*
 * Calls the functions that build the workflow resource bodies directly, with the URI, search text,
 * skill id and time passed as arguments, so no routing or decoding is involved. The skill bodies
 * are checked for their counts, keys and timestamp, and the session plan for giving the same text
 * twice.
 */
#include "Corvane/Resources/Workflow/WorkflowResourceBodies.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane {
namespace {

using json = nlohmann::json;
using namespace ResourceHandlers;

const Date now = Date{} + std::chrono::seconds(1790000000);

// Unwraps a result that must hold exactly one JSON body. The early returns keep front() from being
// called on an error or an empty list, and the caller then sees a null value.
json bodyOf(const ReadResult& result) {
    EXPECT_TRUE(result);
    if (!result)
        return {};
    if (result->size() != 1u) {
        ADD_FAILURE() << "expected one body, got " << result->size();
        return {};
    }
    EXPECT_EQ(result->front().mimeType, "application/json");
    return json::parse(result->front().text);
}

TEST(WorkflowResourceBodies, SnapshotSearchEntryAndSchema) {
    auto catalogue = bodyOf(readWorkflowSkillCatalog("logic://workflow-skills", now));
    EXPECT_EQ(catalogue["workflow_count"], 10);
    EXPECT_EQ(catalogue["validation"], json::parse(R"({"is_valid":true,"issues":[]})"));
    EXPECT_EQ(catalogue["generated_at"], "2026-09-21T14:13:20.000Z");

    auto search = bodyOf(searchWorkflowSkills("logic://workflow-skills/search?query=%20Gain%20", " Gain ", now));
    EXPECT_EQ(search["query"], " Gain ");
    EXPECT_EQ(search["result_count"], 2);
    EXPECT_EQ(search["workflows"][1]["id"], "logic.workflow.plugins.stock_insert_gain_live_verified");
    EXPECT_EQ(search["workflows"][1]["dependencies_resolved"], true);
    EXPECT_EQ(search["schema_version"], 1);
    EXPECT_TRUE(search.contains("validation"));
    // Five of the six keys are named above; the count catches a key that is added or dropped.
    EXPECT_EQ(search.size(), 6u);

    // The builder does not parse the URI, so a placeholder is enough here.
    auto all = bodyOf(searchWorkflowSkills("u", "", now));
    EXPECT_EQ(all["result_count"], 10);

    auto entry = bodyOf(readWorkflowSkill("u", "logic.workflow.export.batch_plan", now));
    EXPECT_EQ(entry["workflow"]["title"], "Batch Export Manifest Plan");
    EXPECT_EQ(entry.size(), 4u);
    auto unknown = readWorkflowSkill("u", "logic.workflow.nothing", now);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), ResourceError::invalidParams("Unknown workflow skill id: logic.workflow.nothing"));

    auto schema = bodyOf(readWorkflowSkillSchema("u", now));
    EXPECT_EQ(schema["lint_rules"].size(), 16u);
    EXPECT_EQ(schema["generated_at"], "2026-09-21T14:13:20.000Z");
}

// The plan builder takes no time argument, so two equal calls must give identical text. The URI
// says prompt=x while the argument says something else: the URI is echoed, and the plan is built
// from the trimmed argument.
TEST(WorkflowResourceBodies, SessionPlanIsCompactAndRepeatable) {
    auto first = readSessionPlan("logic://workflow-plans/session?prompt=x", " 32 bars techno at 130 bpm ");
    auto second = readSessionPlan("logic://workflow-plans/session?prompt=x", " 32 bars techno at 130 bpm ");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->front().text, second->front().text);
    EXPECT_EQ(first->front().uri, "logic://workflow-plans/session?prompt=x");
    auto plan = json::parse(first->front().text);
    EXPECT_EQ(plan["prompt"], "32 bars techno at 130 bpm");
    EXPECT_EQ(plan["parsed_intent"]["tempo_bpm"], 130);
    EXPECT_EQ(plan["sections"].size(), 5u);
}

} // namespace
} // namespace corvane
