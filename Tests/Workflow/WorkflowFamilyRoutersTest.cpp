#include "Corvane/Resources/ResourceHandlers.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane {
namespace {

using json = nlohmann::json;
using namespace ResourceHandlers;

class WorkflowFamilies : public ::testing::Test {
  protected:
    // This instant is rendered as 2026-09-21T14:13:20.000Z, the text the generated_at checks
    // expect.
    Date now = Date{} + std::chrono::seconds(1790000000);
    ReadServices services = [this] {
        ReadServices s;
        // The clock reads the fixture's member at every call instead of holding a copy, which is
        // why adding a second to now shows up in the next body. GoogleTest builds a new fixture
        // for each test, so such changes do not reach other tests.
        s.now = [this] { return now; };
        return s;
    }();

    // Fatal ASSERT macros need a function returning void, so this helper records the failure and
    // returns a null JSON value. Callers then carry on and fail their own comparisons.
    json readBody(const std::string& uri) {
        auto answer = read(uri, services);
        EXPECT_TRUE(answer) << uri << ": " << (answer ? "" : answer.error().message);
        if (!answer)
            return {};
        // The body must carry the requested URI unchanged, query included.
        EXPECT_EQ(answer->front().uri, uri);
        return json::parse(answer->front().text);
    }
};

TEST_F(WorkflowFamilies, RefusalTable) {
    // Each row pairs a URI with its full message, and together they fix the order of the checks. A
    // plan URI without a query is told to supply a prompt even when its path is wrong, as with
    // /other; once a prompt is present, the path is judged. Fragments are refused even when empty,
    // as in "prompt=x#". Percent escapes in the path are refused rather than decoded, so
    // "sess%69on" never becomes "session". Parameter names are case-sensitive, and a trailing "&"
    // counts as an extra, empty parameter, which leaves the message with nothing after its colon.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"logic://workflow-plans", "logic://workflow-plans/session requires a prompt query parameter"},
        {"logic://workflow-plans/other", "logic://workflow-plans/session requires a prompt query parameter"},
        {"logic://workflow-plans?prompt=x", "Unknown workflow plan resource path: "},
        {"logic://workflow-plans/session/x?prompt=x", "Unknown workflow plan resource path: /session/x"},
        {"logic://workflow-plans/session/?prompt=x", "Malformed workflow plan resource path: /session/"},
        {"logic://workflow-plans/session?prompt=%20%20", "logic://workflow-plans/session prompt must be non-empty"},
        {"logic://workflow-plans/session?prompt", "logic://workflow-plans/session prompt must be non-empty"},
        {"logic://workflow-plans/session?prompt=a&prompt=b",
         "logic://workflow-plans/session requires exactly one prompt query parameter"},
        {"logic://workflow-plans/session?prompt=a&tempo=90",
         "Unsupported workflow plan parameters in logic://workflow-plans/session: tempo=90"},
        {"logic://workflow-plans/session?prompt=a&", "Unsupported workflow plan parameters in logic://workflow-plans/session: "},
        {"logic://workflow-plans/session?Prompt=a", "Unsupported workflow plan parameters in logic://workflow-plans/session: Prompt=a"},
        {"logic://workflow-plans/session?prompt=%FF", "Malformed search query encoding: prompt=%FF"},
        {"logic://workflow-plans/session?prompt=ab%4", "Malformed search query encoding: prompt=ab%4"},
        {"logic://workflow-plans/sess%69on?prompt=x", "Malformed workflow-plans resource path: /sess%69on"},
        {"logic://workflow-plans/session#top?prompt=x", "logic://workflow-plans resources do not accept URI fragments"},
        {"logic://workflow-plans/session?prompt=x#", "logic://workflow-plans resources do not accept URI fragments"},
        {"logic://workflow-plans/session?prompt=a b", "Malformed workflow plan resource URI: logic://workflow-plans/session?prompt=a b"},
        {"logic://workflow-skills?query=x", "logic://workflow-skills does not accept query parameters"},
        {"logic://workflow-skills?x", "Unsupported search parameters in logic://workflow-skills: x"},
        {"logic://workflow-skills/search?", "Unsupported search parameters in logic://workflow-skills: "},
        {"logic://workflow-skills/schema?query=x", "logic://workflow-skills/schema does not accept query parameters"},
        {"logic://workflow-skills/search?query=a&query=b",
         "logic://workflow-skills/search accepts at most one query parameter"},
        {"logic://workflow-skills/a/b", "Unknown workflow skill resource path: /a/b"},
        {"logic://workflow-skills/", "Malformed workflow skill resource path: /"},
        {"logic://workflow-skills//schema", "Malformed workflow skill resource path: //schema"},
        {"logic://workflow-skills/schema#x", "logic://workflow-skills resources do not accept URI fragments"},
        {"logic://workflow-skills/Schema", "Unknown workflow skill id: Schema"},
        {"logic://workflow-skills/search%20x", "Malformed workflow-skills resource path: /search%20x"},
    };
    for (const auto& [uri, message] : cases) {
        auto answer = read(uri, services);
        // The fatal form is needed because calling error() on an answer that holds a value is
        // undefined behaviour. A wrong message is not fatal, so the remaining rows still run.
        ASSERT_FALSE(answer) << uri;
        EXPECT_EQ(answer.error(), ResourceError::invalidParams(message)) << uri;
    }
}

TEST_F(WorkflowFamilies, FormsAnswerTheirBodies) {
    auto pack = readBody("logic://workflow-skills");
    EXPECT_EQ(pack["workflow_count"], 10);
    EXPECT_EQ(pack["generated_at"], "2026-09-21T14:13:20.000Z");
    now += std::chrono::seconds(1);
    EXPECT_EQ(readBody("logic://workflow-skills")["generated_at"], "2026-09-21T14:13:21.000Z");

    // A missing query, a bare name and an empty value all mean the same: an empty search that
    // returns the whole pack.
    for (const char* uri : {"logic://workflow-skills/search", "logic://workflow-skills/search?query",
                            "logic://workflow-skills/search?query="}) {
        auto all = readBody(uri);
        EXPECT_EQ(all["query"], "") << uri;
        EXPECT_EQ(all["result_count"], 10) << uri;
    }
    // The query is echoed with its spaces and capitals intact, yet it still finds two workflows.
    auto padded = readBody("logic://workflow-skills/search?query=%20GAIN%20");
    EXPECT_EQ(padded["query"], " GAIN ");
    EXPECT_EQ(padded["result_count"], 2);
    // A plus sign stays a plus sign; spaces have to be sent as %20.
    EXPECT_EQ(readBody("logic://workflow-skills/search?query=a+b")["query"], "a+b");
    EXPECT_EQ(readBody("logic://workflow-skills/schema")["read_only_surface"], true);
    EXPECT_EQ(readBody("logic://workflow-skills/logic.workflow.midi.idea_sketch")["workflow"]["title"],
              "MIDI Idea Sketch");

    // Percent escapes are decoded as UTF-8 while the plus signs remain, and the genre is still
    // found between them.
    auto plan = readBody("logic://workflow-plans/session?prompt=lo-fi+beat+in+bb+min+%E2%99%AD");
    EXPECT_EQ(plan["prompt"], "lo-fi+beat+in+bb+min+♭");
    EXPECT_EQ(plan["parsed_intent"]["genre"], "lo-fi");
    // Unlike the search query, a prompt is trimmed before it is echoed and parsed.
    auto spaced = readBody("logic://workflow-plans/session?prompt=%20in%20bb%20min%20");
    EXPECT_EQ(spaced["prompt"], "in bb min");
    EXPECT_EQ(spaced["parsed_intent"]["key"], "Bb");
}

// The readiness flags follow what this build serves: a skill whose resources answer "not available"
// is neither resolved nor production ready, and becomes both once the resource is served.
TEST_F(WorkflowFamilies, ReadinessFollowsTheResourcesThisBuildServes) {
    struct Case {
        const char* id;
        std::vector<std::string> unavailable; // with no providers at all
    };
    // The order of the addresses matters, since unresolved_resources is compared as an array.
    const std::vector<Case> cases{
        {"logic.workflow.readiness.project", {"logic://system/health"}},
        {"logic.workflow.project.audit_cleanup_plan", {"logic://project/audit", "logic://project/cleanup-plan"}},
    };
    // Returns a copy, because the pack passed in is often a temporary. An id that is not listed
    // gives a null value, which differs from false and so fails the checks below instead of
    // passing them.
    auto skillIn = [](const json& pack, const std::string& id) {
        for (const auto& skill : pack["workflows"])
            if (skill["id"] == id) return skill;
        return json();
    };
    for (const auto& c : cases) {
        // Without providers the resource reads answer not_implemented.
        for (const auto& uri : c.unavailable) EXPECT_EQ(readBody(uri)["error"], "not_implemented") << uri;
        // The entry is copied out with plain auto; a reference would point into the temporary body
        // and dangle.
        auto skill = readBody(std::string("logic://workflow-skills/") + c.id)["workflow"];
        EXPECT_EQ(skill["production_ready"], false) << c.id;
        EXPECT_EQ(skill["dependencies_resolved"], false) << c.id;
        EXPECT_EQ(skill["unresolved_resources"], json(c.unavailable)) << c.id;
        // The same flags must appear in the full listing as in the single entry, so both routes
        // have to apply the readiness rule.
        auto listed = skillIn(readBody("logic://workflow-skills"), c.id);
        EXPECT_EQ(listed["production_ready"], false) << c.id;
        EXPECT_EQ(listed["dependencies_resolved"], false) << c.id;
    }
    // A skill that reads only served resources keeps its own readiness.
    auto gain = readBody("logic://workflow-skills/logic.workflow.mixer.gain_staging_prep")["workflow"];
    EXPECT_EQ(gain["dependencies_resolved"], true) << gain;

    // Installing the providers is the one change between the two passes. Nearly empty bodies are
    // enough, as readiness depends on the resources being served and not on what they contain.
    services.providers.systemHealth = [] { return std::string(R"({"channels":[]})"); };
    services.providers.projectAudit = [](const auto&) -> std::expected<std::string, std::string> { return "{}"; };
    services.providers.projectCleanupPlan = []() -> std::expected<std::string, std::string> { return "{}"; };
    for (const auto& c : cases) {
        auto skill = readBody(std::string("logic://workflow-skills/") + c.id)["workflow"];
        EXPECT_EQ(skill["production_ready"], true) << c.id;
        EXPECT_EQ(skill["dependencies_resolved"], true) << c.id;
        // Once everything resolves, the key is left out altogether rather than sent as an empty
        // array.
        EXPECT_FALSE(skill.contains("unresolved_resources")) << c.id;
    }
}

} // namespace
} // namespace corvane
