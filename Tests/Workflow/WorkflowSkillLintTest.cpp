/*
 * Runs the workflow lint over edited copies of the built-in pack and compares the whole issue
 * list: code, path, message and order. Since the unedited pack yields no issues, whatever is
 * reported comes from the edit. The remaining tests cover issue order across skills and the two
 * helpers that decide whether a resource is known. Paths use the positions of skills and steps in
 * the pack, so the expected lists depend on its order.
 */
#include "Corvane/Resources/Workflow/WorkflowSkillCatalog.hpp"
#include "Corvane/Resources/Workflow/WorkflowSkillLint.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace corvane {
namespace {

using Issues = std::vector<WorkflowLintIssue>;
const std::string levels = "confirmation level must be one of L1, L2";

// Names are taken from the command table itself, so the tool list and the commands handed to the
// lint cannot disagree.
std::set<std::string> toolNames() {
    std::set<std::string> names;
    for (const auto& [tool, commands] : knownToolCommands())
        names.insert(tool);
    return names;
}

// Fixes the tools, commands and resources to the real tables, leaving the skills as the sole
// variable.
WorkflowLintResult lint(const std::vector<WorkflowSkill>& skills) {
    return lintWorkflowSkills(skills, toolNames(), knownToolCommands(), servableResourceURIs(), resourceTemplateURIs());
}

// Builds a tool step that is marked as mutating and already names a response field, so it does not
// also trigger step_missing_success_fields. Passing nullopt for the level or the command produces
// an incomplete step.
WorkflowStep mutatingStep(std::string tool, std::optional<std::string> command, std::optional<std::string> level) {
    return WorkflowStep{"w", "Write", "tool_call", std::move(tool), std::move(command), std::nullopt, true,
                        std::move(level), {"verified"}, {}};
}

// Every code of the lint over mutated copies of the built-in pack: the whole issue list, in order.
TEST(WorkflowSkillLint, MutatedPackReportsEachCodeWithPathAndMessage) {
    struct Case {
        const char* what;
        std::function<void(std::vector<WorkflowSkill>&)> mutate;
        Issues expected;
    };
    // One edit can break several rules, and the expected list then has to name each issue. Issues
    // are grouped by skill in pack order, whatever order the edits were made in.
    const std::vector<Case> cases{
        {"unchanged", [](auto&) {}, {}},
        {"read-only skills need neither confirmations nor failure modes",
         [](auto& p) {
             p[0].failureModes.clear();
             p[1].requiredConfirmations.clear();
         },
         {}},
        {"duplicate ids, third copy too",
         [](auto& p) {
             // The first holder of an id is not reported, only the repeats, so three equal ids
             // give two issues.
             p[1].id = p[0].id;
             p[2].id = p[0].id;
         },
         {{"duplicate_id", "workflows[1].id", "duplicate workflow id logic.workflow.readiness.project"},
          {"duplicate_id", "workflows[2].id", "duplicate workflow id logic.workflow.readiness.project"}}},
        {"two empty ids",
         [](auto& p) {
             // An empty id is reported here just for being repeated: skill 3 draws no issue, and
             // the message for skill 4 ends after "id" and a space.
             p[3].id = "";
             p[4].id = "";
         },
         {{"duplicate_id", "workflows[4].id", "duplicate workflow id "}}},
        {"empty title and scope give one issue; a blank title passes",
         [](auto& p) {
             p[0].title = "";
             p[0].scope = "";
             p[1].title = " ";
         },
         {{"missing_required_field", "workflows[0]", "title, intent, and scope are required"}}},
        {"unknown allowed tools name the list",
         [](auto& p) { p[0].allowedTools = {"logic_transport", "logic_foo", ""}; },
         {{"unknown_tool", "workflows[0].allowed_tools", "unknown MCP tool logic_foo"},
          {"unknown_tool", "workflows[0].allowed_tools", "unknown MCP tool "}}},
        {"dependency roots",
         [](auto& p) {
             // Entries 0 and 1 pass, so a concrete path below the host is allowed. The other four
             // fail for a capital letter, a template placeholder, a query and a foreign scheme,
             // and each is reported under its own index.
             p[0].dependsOn = {"logic://tracks",  "logic://tracks/0/regions", "logic://Tracks",
                               "logic://tracks/{index}", "logic://tracks?x=1", "file://tracks"};
         },
         {{"invalid_dependency", "workflows[0].depends_on[2]", "dependency logic://Tracks must be a logic://<host> URI root"},
          {"invalid_dependency", "workflows[0].depends_on[3]",
           "dependency logic://tracks/{index} must be a logic://<host> URI root"},
          {"invalid_dependency", "workflows[0].depends_on[4]",
           "dependency logic://tracks?x=1 must be a logic://<host> URI root"},
          {"invalid_dependency", "workflows[0].depends_on[5]", "dependency file://tracks must be a logic://<host> URI root"}}},
        {"unknown resources, declared roots accepted",
         [](auto& p) {
             // The first address is neither served nor declared. The second passes because its
             // root is declared two lines below.
             p[0].allowedResources.push_back("logic://not-served");
             p[0].allowedResources.push_back("logic://declared/x");
             p[0].dependsOn = {"logic://declared"};
             // Accepted through the tracks regions template, with 0 standing for the index. Issues
             // for state checks and steps carry an index in their path, while those for
             // allowed_resources name the list as a whole.
             p[0].stateChecks[1].resource = "logic://tracks/0/regions";
             p[0].stateChecks[2].resource = "logic://nowhere";
             p[0].steps[1].resource = "logic://project/infos";
         },
         {{"unknown_resource", "workflows[0].allowed_resources",
           "unknown MCP resource logic://not-served (not servable and not declared in depends_on)"},
          {"unknown_resource", "workflows[0].state_checks[2].resource",
           "unknown MCP resource logic://nowhere (not servable and not declared in depends_on)"},
          {"unknown_resource", "workflows[0].steps[1].resource",
           "unknown MCP resource logic://project/infos (not servable and not declared in depends_on)"}}},
        {"invalid level still has its commands checked",
         [](auto& p) {
             // Skill 8 allows logic_project and logic_transport. "play" therefore passes, while
             // "set_volume" is refused because it belongs to neither tool. The unknown level L3 is
             // reported for both entries and does not stop the command check.
             p[8].requiredConfirmations = {{"L3", {"play"}, "m"}, {"L3", {"set_volume"}, "m"}};
         },
         {{"invalid_confirmation_level", "workflows[8].required_confirmations[0].level", levels},
          {"invalid_confirmation_level", "workflows[8].required_confirmations[1].level", levels},
          {"unknown_command", "workflows[8].required_confirmations[1].required_for",
           "command set_volume is not a public command of the workflow's allowed tools"}}},
        {"read-only skill with a mutating step",
         [](auto& p) {
             // A mutating step makes even a read_only skill count as mutating. Without this reset,
             // the live-evidence rule for production-ready skills would add a fifth issue.
             p[0].productionReady = false;
             p[0].failureModes.clear();
             // The skill ships with three steps, so the added one is steps[3]. Its command is
             // valid, which leaves the missing level as the step's own issue.
             p[0].steps.push_back(mutatingStep("logic_system", "refresh_cache", std::nullopt));
         },
         {{"mutation_kind_mismatch", "workflows[0].mutation_kind", "read_only workflows must not contain mutating steps"},
          {"mutating_missing_confirmation", "workflows[0].required_confirmations",
           "mutating workflows require confirmation metadata"},
          {"mutating_missing_failure_modes", "workflows[0].failure_modes",
           "mutating workflows require explicit failure modes"},
          {"mutating_step_missing_confirmation", "workflows[0].steps[3]", "mutating steps need confirmation level"}}},
        {"guarded mutation without a mutating step",
         [](auto& p) { p[3].steps[1].mutates = false; },
         {{"mutation_kind_mismatch", "workflows[3].mutation_kind",
           "guarded_mutation workflows must contain at least one mutating step"}}},
        {"production-ready mutation must be live verified",
         [](auto& p) {
             // Skill 3 already mutates, so setting this flag is enough to require live evidence.
             p[3].productionReady = true;
             // Skill 0 is production ready from the start and becomes mutating here. The level and
             // the confirmation entry below are added to hold back the confirmation issues, so
             // that two remain for this skill.
             p[0].steps[0].mutates = true;
             p[0].steps[0].requiresConfirmationLevel = "L1";
             p[0].requiredConfirmations = {{"L1", {"health"}, "m"}};
         },
         {{"mutation_kind_mismatch", "workflows[0].mutation_kind", "read_only workflows must not contain mutating steps"},
          {"production_mutation_without_live_evidence", "workflows[0].evidence_level",
           "production-ready mutating workflows must be live_verified"},
          {"production_mutation_without_live_evidence", "workflows[3].evidence_level",
           "production-ready mutating workflows must be live_verified"}}},
        {"live verified needs a named evidence file, mutating or not",
         [](auto& p) {
             // An empty file name counts as missing. Skill 0 claims live verification without any
             // file, while skill 1 is given one and passes, although neither of them mutates.
             p[7].verification.liveEvidenceFile = "";
             p[0].evidenceLevel = WorkflowEvidenceLevel::liveVerified;
             p[1].evidenceLevel = WorkflowEvidenceLevel::liveVerified;
             p[1].verification.liveEvidenceFile = "RUN.md";
         },
         {{"live_verified_missing_evidence_file", "workflows[0].verification.live_evidence_file",
           "live_verified workflows must reference their evidence file"},
          {"live_verified_missing_evidence_file", "workflows[7].verification.live_evidence_file",
           "live_verified workflows must reference their evidence file"}}},
        {"step tools and commands are checked against the step's own tool",
         [](auto& p) {
             // One wrong name gives two issues: the tool has no such command, and the L1
             // confirmation entry does not list it.
             p[4].steps[1].command = "set_vol";
             // Passes although skill 8 does not allow logic_mixer, because a step's command is
             // looked up under the step's own tool.
             p[8].steps.push_back(WorkflowStep{"x", "X", "tool_call", "logic_mixer", "bank", std::nullopt, false,
                                               std::nullopt, {"f"}, {}});
             // With an unknown tool there is no command list to search, so the tool is reported
             // and the command is not.
             p[8].steps.push_back(WorkflowStep{"y", "Y", "tool_call", "logic_foo", "bank", std::nullopt, false,
                                               std::nullopt, {"f"}, {}});
         },
         {{"unknown_command", "workflows[4].steps[1].command", "set_vol is not a public command of logic_mixer"},
          {"mutating_step_not_covered_by_confirmation", "workflows[4].steps[1]",
           "mutating command set_vol is not listed in a level-L1 required_confirmations entry"},
          {"unknown_tool", "workflows[8].steps[4].tool", "unknown MCP tool logic_foo"}}},
        {"mutating step without a command",
         [](auto& p) { p[4].steps[1].command.reset(); },
         {{"mutating_step_missing_command", "workflows[4].steps[1]",
           "mutating tool steps must name the exact public command"}}},
        {"step confirmation coverage",
         [](auto& p) {
             // L2 is a valid level, but this skill declares no entry for it, so the message names
             // the level and not the command.
             p[4].steps[1].requiresConfirmationLevel = "L2";
             // The command exists, so unknown_command stays away; what is missing is its place in
             // the L1 entry.
             p[2].steps[1].command = "send_note";
             // An invalid level is reported once, with no coverage issue on top.
             p[3].steps[1].requiresConfirmationLevel = "L9";
             p[3].steps[0].requiresConfirmationLevel = "L9"; // not mutating: no issue
             // An empty level is treated as a missing one, not as an invalid one.
             p[7].steps[2].requiresConfirmationLevel = "";
         },
         {{"mutating_step_not_covered_by_confirmation", "workflows[2].steps[1]",
           "mutating command send_note is not listed in a level-L1 required_confirmations entry"},
          {"invalid_confirmation_level", "workflows[3].steps[1].requires_confirmation_level", levels},
          {"mutating_step_not_covered_by_confirmation", "workflows[4].steps[1]",
           "step confirmation level L2 is not declared in required_confirmations"},
          {"mutating_step_missing_confirmation", "workflows[7].steps[2]", "mutating steps need confirmation level"}}},
        {"success fields, with the regions template exempt",
         [](auto& p) {
             // In the pack this step reads the regions template and names no fields, which is
             // allowed for that template. A concrete address is still a known resource but loses
             // the exemption.
             p[2].steps[2].resource = "logic://tracks/0/regions";
             p[9].steps[0].expectedResponseFields.clear();
         },
         {{"step_missing_success_fields", "workflows[2].steps[2]", "steps must name response fields to inspect"},
          {"step_missing_success_fields", "workflows[9].steps[0]", "steps must name response fields to inspect"}}},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh pack, so edits do not pile up from one case to the next.
        auto pack = builtInWorkflowSkills();
        c.mutate(pack);
        auto result = lint(pack);
        EXPECT_EQ(result.issues, c.expected) << c.what;
        // The valid flag has to agree with the list: true exactly when there are no issues.
        EXPECT_EQ(result.isValid, c.expected.empty()) << c.what;
    }
}

TEST(WorkflowSkillLint, EmptyListIsValidAndIssuesFollowSkillThenStepOrder) {
    EXPECT_EQ(lint({}), (WorkflowLintResult{true, {}}));
    auto pack = builtInWorkflowSkills();
    // The step is edited before the title, yet the skill's own issue is expected ahead of the one
    // for its step.
    pack[5].steps[0].expectedResponseFields.clear();
    pack[5].title = "";
    pack[6].steps[0].resource = "logic://x";
    pack[6].steps[1].resource = "logic://y";
    auto issues = lint(pack).issues;
    std::vector<std::string> paths;
    for (const auto& issue : issues)
        paths.push_back(issue.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"workflows[5]", "workflows[5].steps[0]", "workflows[6].steps[0].resource",
                                               "workflows[6].steps[1].resource"}));
}

TEST(WorkflowResourceReferences, DeclaredDependencies) {
    const std::vector<std::string> dependsOn{"logic://stock-plugins", "Logic://Stock", "logic://bad path"};
    struct Case {
        const char* uri;
        bool declared;
    };
    for (auto [uri, declared] : std::vector<Case>{{"logic://stock-plugins", true},
                                                  {"logic://stock-plugins/logic.stock.effect.gain", true},
                                                  {"logic://stock-plugins?x=1", true},
                                                  {"logic://stock-plugins-extra", false},
                                                  {"Logic://Stock", false},
                                                  {"Logic://Stock/x", false},
                                                  {"logic://bad path", false}})
        EXPECT_EQ(isDeclaredDependency(uri, dependsOn), declared) << uri;
    EXPECT_FALSE(isDeclaredDependency("logic://stock-plugins", {}));
}

TEST(WorkflowResourceReferences, UnknownResourcesAreAppendedInOrder) {
    WorkflowSkill skill;
    skill.dependsOn = {"logic://declared"};
    // Starts with one issue to show that the function appends to the caller's list and leaves
    // earlier entries alone.
    Issues issues{{"x", "p", "m"}};
    lintUnknownResources({"logic://a", "logic://tracks", "logic://t/1", "logic://declared?q=1", "logic://b"}, skill,
                         "here", {"logic://tracks"}, {"logic://t/{n}"}, issues);
    // Fatal, since the lines below index the second and third entries.
    ASSERT_EQ(issues.size(), 3u);
    EXPECT_EQ(issues[1], (WorkflowLintIssue{"unknown_resource", "here",
                                            "unknown MCP resource logic://a (not servable and not declared in depends_on)"}));
    EXPECT_EQ(issues[2].message, "unknown MCP resource logic://b (not servable and not declared in depends_on)");
}

} // namespace
} // namespace corvane
