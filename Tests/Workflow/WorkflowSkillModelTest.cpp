/*
 * Checks how workflow skills and their steps turn into JSON and back. The tests encode values,
 * edit the JSON and decode it again, so both directions are held against each other as well as
 * against fixed key names and texts. Optional data may be left out, while required fields and
 * enumeration texts must fit or decoding throws. Sample skills are taken from the built-in catalog
 * by position, so reordering it changes what is tested.
 */
#include "Corvane/Resources/Workflow/WorkflowSkill.hpp"
#include "Corvane/Resources/Workflow/WorkflowSkillCatalog.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

namespace corvane {
namespace {

using json = nlohmann::json;

TEST(WorkflowSkillModel, StepOptionalsAreLeftOutAndReadBackAsAbsent) {
    WorkflowStep bare{"s", "Title", "resource_read", std::nullopt, std::nullopt, std::nullopt, false, std::nullopt,
                      {},  {}};
    json encoded = bare;
    for (const char* key : {"tool", "command", "resource", "requires_confirmation_level"})
        EXPECT_FALSE(encoded.contains(key)) << key;
    // This list differs from the optionals above: when empty it is still written, as [].
    EXPECT_EQ(encoded["expected_response_fields"], json::array());
    EXPECT_EQ(encoded.get<WorkflowStep>(), bare);

    // An explicit null must read the same as a missing key.
    encoded["tool"] = nullptr;
    EXPECT_EQ(encoded.get<WorkflowStep>().tool, std::nullopt);
    encoded["tool"] = "logic_mixer";
    EXPECT_EQ(encoded.get<WorkflowStep>().tool, std::optional<std::string>("logic_mixer"));
}

TEST(WorkflowSkillModel, RequiredFieldsAndEnumerationsDecodeStrictly) {
    const auto skill = builtInWorkflowSkills().at(7);
    const json good = skill;
    EXPECT_EQ(good.get<WorkflowSkill>(), skill);
    EXPECT_EQ(good["evidence_level"], "live_verified");

    struct Case {
        const char* what;
        std::function<void(json&)> mutate;
        bool decodes;
    };
    // Each case makes one edit to a valid document. A computed field may be missing or null; a
    // required one may not.
    const std::vector<Case> cases{
        {"limitations missing", [](json& j) { j.erase("limitations"); }, false},
        {"title null", [](json& j) { j["title"] = nullptr; }, false},
        {"production_ready as a number", [](json& j) { j["production_ready"] = 1; }, false},
        {"evidence level with a hyphen", [](json& j) { j["evidence_level"] = "live-verified"; }, false},
        {"unknown mutation kind", [](json& j) { j["mutation_kind"] = "mutating"; }, false},
        {"step without mutates", [](json& j) { j["steps"][0].erase("mutates"); }, false},
        {"undeclared keys ignored", [](json& j) { j["extra"] = 3; }, true},
        {"computed fields absent", [](json& j) { j.erase("dependencies_resolved"); }, true},
        {"computed fields null", [](json& j) { j["unresolved_resources"] = nullptr; }, true},
    };
    for (const auto& c : cases) {
        // A fresh copy keeps one case's edit out of the next.
        json mutated = good;
        c.mutate(mutated);
        bool decoded = true;
        // json::exception covers both a missing key and a wrong type; another kind of exception
        // would escape and fail the test.
        try {
            auto value = mutated.get<WorkflowSkill>();
            // A case that decodes must leave the computed fields unset, not defaulted to false or
            // an empty list.
            EXPECT_EQ(value.dependenciesResolved, std::nullopt) << c.what;
            EXPECT_EQ(value.unresolvedResources, std::nullopt) << c.what;
        } catch (const json::exception&) {
            decoded = false;
        }
        EXPECT_EQ(decoded, c.decodes) << c.what;
    }
}

TEST(WorkflowSkillModel, ComputedFieldsAppearOnlyWhenSet) {
    auto skill = builtInWorkflowSkills().front();
    json plain = skill;
    EXPECT_FALSE(plain.contains("dependencies_resolved"));
    EXPECT_FALSE(plain.contains("unresolved_resources"));
    // false is still a set value, so the key must be written.
    skill.dependenciesResolved = false;
    skill.unresolvedResources = std::vector<std::string>{"logic://x"};
    json computed = skill;
    EXPECT_EQ(computed["dependencies_resolved"], false);
    EXPECT_EQ(computed["unresolved_resources"], json::array({"logic://x"}));
    EXPECT_EQ(computed.get<WorkflowSkill>(), skill);
}

TEST(WorkflowSkillModel, EnumerationRawValuesAndEmptyLintResult) {
    const std::vector<std::pair<WorkflowEvidenceLevel, std::string>> levels{
        {WorkflowEvidenceLevel::deterministic, "deterministic"},
        {WorkflowEvidenceLevel::liveVerified, "live_verified"},
        {WorkflowEvidenceLevel::documentationOnly, "documentation_only"},
        {WorkflowEvidenceLevel::experimental, "experimental"}};
    // Checked in both directions, so the two converters cannot drift apart.
    for (const auto& [level, text] : levels) {
        EXPECT_EQ(rawValue(level), text);
        EXPECT_EQ(workflowEvidenceLevelFromRawValue(text), level);
    }
    EXPECT_EQ(workflowMutationKindFromRawValue("guarded_mutation"), WorkflowMutationKind::guardedMutation);
    // The raw text has an underscore, so the hyphenated form gives nullopt rather than an
    // exception.
    EXPECT_EQ(workflowMutationKindFromRawValue("read-only"), std::nullopt);
    EXPECT_EQ(json(WorkflowLintResult{}), json::parse(R"({"is_valid":true,"issues":[]})"));
}

} // namespace
} // namespace corvane
