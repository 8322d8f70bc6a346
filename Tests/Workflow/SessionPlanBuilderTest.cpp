/*
 * Builds whole session plans from prompts and checks how the parts depend on each other: the
 * prompt and the catalogue status decide the overall status and the declined operations, the
 * tracks decide the workflow steps, and the steps decide the required confirmations and the tool
 * check. Later tests feed hand-made steps to the self-check and send a plan through JSON and back.
 * Plans are compared by value throughout, which works only because the same prompt gives an equal
 * plan each time.
 */
#include "Corvane/Resources/Workflow/SessionPlanBuilder.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

namespace corvane {
namespace {

using json = nlohmann::json;
using Texts = std::vector<std::string>;

// Reduces the steps to their ids in plan order, so one comparison pins both which steps exist and
// their sequence.
Texts stepIDs(const SessionPlan& plan) {
    Texts out;
    for (const auto& s : plan.workflowSteps)
        out.push_back(s.id);
    return out;
}

// Operations the plan refuses, in the order they were added.
Texts declined(const SessionPlan& plan) {
    Texts out;
    for (const auto& s : plan.unsupportedOrRiskySteps)
        out.push_back(s.operation);
    return out;
}

TEST(SessionPlanBuilder, FunkPromptGivesTheFullPlan) {
    // The surrounding spaces and the newline are there to be trimmed. The last expectation of this
    // test builds from the trimmed text and must get an equal plan.
    auto plan = buildSessionPlan("  16-bar funk in E minor at 110 BPM\n");
    EXPECT_EQ(plan.schema, "corvane_session_plan.v1");
    EXPECT_EQ(plan.prompt, "16-bar funk in E minor at 110 BPM");
    EXPECT_EQ(plan.status, "planned");
    EXPECT_EQ(plan.executionMode, "dry_run_only");
    EXPECT_EQ(plan.nextSafeAction, "review_plan");
    EXPECT_EQ(plan.instrumentCatalog.status, "available");
    EXPECT_EQ(plan.instrumentCatalog.availableResources,
              (Texts{"logic://stock-instruments", "logic://session-players", "logic://stock-instruments/{id}",
                     "logic://session-players/{id}"}));
    EXPECT_TRUE(plan.instrumentCatalog.missingResources.empty());
    // These two refusals also appear in an ordinary plan and do not lower its status, which stays
    // "planned".
    EXPECT_EQ(declined(plan), (Texts{"execute_plan", "automatic_preset_loading"}));
    EXPECT_EQ(plan.sections.size(), 3u);
    EXPECT_EQ(plan.chordPlan.size(), 16u);
    EXPECT_EQ(plan.trackPlan.size(), 4u);
    // Three reads come first, then the tempo, then the tracks in order, then the import. Drums get
    // a create step only, the other three tracks a create and an assign step: 3 + 1 + 1 + 3 * 2 +
    // 1 = 12. The fixed indices below (3, 4, 6, 8, 11) rely on this sequence, so a new step shifts
    // them.
    EXPECT_EQ(stepIDs(plan),
              (Texts{"read_health", "read_project", "read_tracks", "propose_tempo", "propose_create_track_1_drums",
                     "propose_create_track_2_bass", "propose_assign_track_2_bass", "propose_create_track_3_guitar",
                     "propose_assign_track_3_guitar", "propose_create_track_4_keys", "propose_assign_track_4_keys",
                     "propose_import_midi"}));
    EXPECT_EQ(plan.workflowSteps[3].params, (std::map<std::string, std::string>{{"tempo", "110"}}));
    EXPECT_EQ(plan.workflowSteps[6].params.at("path"), "Studio Bass");
    EXPECT_EQ(plan.workflowSteps[8].params.at("path"), "Manual Library guitar patch");
    EXPECT_EQ(plan.workflowSteps[4].title, "Optionally create drums Drummer track");
    EXPECT_EQ(plan.workflowSteps[11].params,
              (std::map<std::string, std::string>{{"bar", "1"}, {"source", "caller_generated_smf"}}));
    // Rules for each step of a plan: it is a proposal and so never marked executed, it carries a
    // confirmation level exactly when it mutates, and it names either a resource to read or a tool
    // to call, not both and not neither.
    for (const auto& step : plan.workflowSteps) {
        EXPECT_FALSE(step.executed) << step.id;
        EXPECT_EQ(step.requiresConfirmationLevel.has_value(), step.mutates) << step.id;
        EXPECT_EQ(step.resource.has_value(), !step.tool.has_value()) << step.id;
    }
    ASSERT_EQ(plan.requiredConfirmations.size(), 1u);
    // Sorted and without duplicates: the three create_instrument steps for bass, guitar and keys
    // give one entry.
    EXPECT_EQ(plan.requiredConfirmations[0].requiredFor,
              (Texts{"create_drummer", "create_instrument", "import_file", "set_instrument", "set_tempo"}));
    EXPECT_TRUE(plan.toolSurfaceValidation.isValid);
    // Unlike the confirmations, this list keeps repeats: the 12 steps less the 3 reads leave 9. It
    // is sorted by full name, so the import comes first although it is the last step.
    ASSERT_EQ(plan.toolSurfaceValidation.checkedCommands.size(), 9u);
    EXPECT_EQ(plan.toolSurfaceValidation.checkedCommands.front(), "logic_midi.import_file");
    EXPECT_EQ(plan.toolSurfaceValidation.checkedCommands[1], "logic_tracks.create_drummer");
    ASSERT_EQ(plan.provenance.size(), 4u);
    EXPECT_EQ(plan.provenance[3].source, "current_mcp_public_command_census");
    EXPECT_EQ(buildSessionPlan("16-bar funk in E minor at 110 BPM"), plan);
}

TEST(SessionPlanBuilder, EmptyPromptPlan) {
    // Prompts of nothing but whitespace, line breaks included, must behave like the empty one.
    for (const char* prompt : {"", "   \n\t ", "\r\n"}) {
        auto plan = buildSessionPlan(prompt);
        EXPECT_EQ(plan.prompt, "");
        EXPECT_EQ(plan.status, "unsupported");
        // The refusal for an empty prompt stands alone; the two usual ones are not added.
        EXPECT_EQ(declined(plan), Texts{"empty_prompt"});
        EXPECT_EQ(plan.parsedIntent.totalBars, 8);
        EXPECT_EQ(plan.parsedIntent.tempoBPM, 100);
        EXPECT_EQ(plan.parsedIntent.genre, "unspecified");
        // Checking the size first matters, because the loop below would pass on an empty map.
        EXPECT_EQ(plan.parsedIntent.confidence.size(), 6u);
        for (const auto& [key, source] : plan.parsedIntent.confidence)
            EXPECT_EQ(source, "default") << key;
        // The plan is still filled in from defaults: eight bars make a single loop section and
        // eight chords.
        ASSERT_EQ(plan.sections.size(), 1u);
        EXPECT_EQ(plan.sections[0].intent, "unspecified core groove");
        ASSERT_EQ(plan.chordPlan.size(), 8u);
        EXPECT_EQ(plan.chordPlan[1].chord, "G#");
        ASSERT_EQ(plan.trackPlan.size(), 3u);
        EXPECT_EQ(plan.trackPlan[2].role, "keys");
        EXPECT_TRUE(plan.toolSurfaceValidation.isValid);
        EXPECT_EQ(plan.requiredConfirmations.size(), 1u);
    }
}

TEST(SessionPlanBuilder, DeclinedOperationsAndStatus) {
    struct Case {
        const char* prompt;
        Texts declined;
        const char* status;
    };
    // Prompt-specific refusals follow the two standing ones, and any of them turns the status to
    // degraded. A match inside a longer word is enough, as "vitality" shows, and case is ignored.
    // "chord" alone does not count; the words "chord track" do. When both kinds apply, the
    // third-party refusal comes first.
    for (const auto& c : std::vector<Case>{
             {"lo-fi beat with a Serum lead", {"execute_plan", "automatic_preset_loading", "third_party_plugin_or_instrument"},
              "degraded"},
             {"vitality", {"execute_plan", "automatic_preset_loading", "third_party_plugin_or_instrument"}, "degraded"},
             {"put the chords on the Chord Track", {"execute_plan", "automatic_preset_loading", "direct_chord_track_edit"},
              "degraded"},
             {"Kontakt strings on the chord track",
              {"execute_plan", "automatic_preset_loading", "third_party_plugin_or_instrument", "direct_chord_track_edit"},
              "degraded"},
             {"a chord progression", {"execute_plan", "automatic_preset_loading"}, "planned"},
         }) {
        auto plan = buildSessionPlan(c.prompt);
        EXPECT_EQ(declined(plan), c.declined) << c.prompt;
        EXPECT_EQ(plan.status, c.status) << c.prompt;
    }
    auto third = declinedOperation("third_party_plugin_or_instrument");
    EXPECT_EQ(third.safeAlternative, "Use stock or manually verified instruments, or add a provenance-backed catalog first.");
}

TEST(SessionPlanBuilder, MissingCatalogueResourcesDegradeThePlan) {
    // Plain resources and templates with {id} are passed as separate lists. Four are required in
    // total, and with two absent the status degrades; both result lists keep the required order,
    // plain ones before templates.
    auto status = instrumentCatalogStatus({"logic://stock-instruments"}, {"logic://session-players/{id}"});
    EXPECT_EQ(status.status, "degraded_unavailable");
    EXPECT_EQ(status.availableResources, (Texts{"logic://stock-instruments", "logic://session-players/{id}"}));
    EXPECT_EQ(status.missingResources, (Texts{"logic://session-players", "logic://stock-instruments/{id}"}));
    EXPECT_EQ(status.message, "Issue #31 instrument catalog resources are not served by this build; suggestions are "
                              "heuristic and explicitly degraded.");
    // The same one-word genre with a full catalogue is not declined for anything special, so the
    // degraded status here comes from the catalogue argument, which also reaches each track
    // suggestion.
    auto plan = buildSessionPlan("funk", status);
    EXPECT_EQ(plan.status, "degraded");
    for (const auto& track : plan.trackPlan) {
        EXPECT_EQ(track.suggestionSource, "heuristic_degraded");
        EXPECT_EQ(track.confidence, "low");
    }
    // Without arguments the check runs against what this build serves.
    EXPECT_EQ(instrumentCatalogStatus().status, "available");
}

TEST(SessionPlanBuilder, ToolSurfaceSelfCheck) {
    // With no tracks, the planned steps that call a tool are the tempo and the import. Three
    // hand-made steps then break the rules in different ways.
    auto steps = planSessionWorkflowSteps(buildSessionPlan("techno").parsedIntent, {});
    steps.push_back({"bad", "Bad", "logic_mixer", "set_vol", std::nullopt, {}, true, true, std::nullopt, {}, "r"});
    steps.push_back({"odd", "Odd", "logic_foo", "play", std::nullopt, {}, false, false, std::nullopt, {}, "r"});
    // Has a tool but no command, so it adds neither an issue nor a checked command, even though it
    // is mutating and marked executed.
    steps.push_back({"half", "Half", "logic_mixer", std::nullopt, std::nullopt, {}, true, true, std::nullopt, {}, "r"});
    auto validation = validateToolSurface(steps);
    EXPECT_FALSE(validation.isValid);
    // Issues follow step order, and one step can raise several. The "odd" step raises just one: it
    // does not mutate, so it needs no confirmation.
    EXPECT_EQ(validation.issues, (Texts{"unknown public command: logic_mixer.set_vol",
                                        "mutating step bad lacks confirmation metadata",
                                        "planning-only step bad must not be marked executed",
                                        "unknown public command: logic_foo.play"}));
    EXPECT_EQ(validation.checkedCommands, (Texts{"logic_foo.play", "logic_midi.import_file", "logic_mixer.set_vol",
                                                 "logic_transport.set_tempo"}));
    // set_vol is absent although its step mutates, since that step carries no confirmation level.
    EXPECT_EQ(planRequiredConfirmations(steps)[0].requiredFor, (Texts{"import_file", "set_tempo"}));
    // No steps give an empty list, not one entry with nothing in it.
    EXPECT_TRUE(planRequiredConfirmations({}).empty());
    // Two software-instrument tracks list their commands twice.
    auto twice = buildSessionPlan("bass and keys").toolSurfaceValidation.checkedCommands;
    EXPECT_EQ(std::count(twice.begin(), twice.end(), "logic_tracks.create_instrument"), 2);
}

// The served text must be byte-for-byte repeatable: one line, members in alphabetical order, and
// slashes escaped as \/, which the JSON library does not do by default.
TEST(SessionPlanBuilder, ServedTextIsCanonicalAndStable) {
    const std::string first = encodeJSONString(buildSessionPlan("8 bars of lo-fi in 3/4"), true);
    EXPECT_EQ(encodeJSONString(buildSessionPlan("8 bars of lo-fi in 3/4"), true), first);
    EXPECT_EQ(first.find('\n'), std::string::npos);
    EXPECT_TRUE(first.starts_with("{\"chord_plan\":[{\"bar\":1,"));
    EXPECT_NE(first.find("\"time_signature\":\"3\\/4\""), std::string::npos);
    EXPECT_NE(first.find("{\"executed\":false,\"expected_response_fields\":[\"channels\",\"permissions\"],\"id\":"
                         "\"read_health\",\"mutates\":false,\"params\":{},\"rationale\":"),
              std::string::npos);
    EXPECT_NE(first.find("\"resource\":\"logic:\\/\\/system\\/health\""), std::string::npos);
    EXPECT_NE(first.find("\"tool_surface_validation\":{\"checked_commands\":["), std::string::npos);
    // Absent optionals are left out instead of written as null. The search covers the whole text,
    // so prose containing "null" would fail as well.
    EXPECT_EQ(first.find("null"), std::string::npos);
    auto decoded = json::parse(first).get<SessionPlan>();
    EXPECT_EQ(decoded, buildSessionPlan("8 bars of lo-fi in 3/4"));
    const json parsed = json::parse(first);
    // Counts the top-level members, so adding or dropping one in the encoding has to be matched
    // here.
    EXPECT_EQ(parsed.size(), 15u);
}

TEST(SessionPlanModel, DecodingIsStrictAndOptionalsAreAbsent) {
    auto plan = buildSessionPlan("funk");
    json encoded = plan;
    EXPECT_FALSE(encoded["track_plan"][2].contains("catalog_resource")); // guitar
    EXPECT_FALSE(encoded["workflow_steps"][0].contains("tool"));
    EXPECT_TRUE(encoded["workflow_steps"][3].contains("requires_confirmation_level"));
    struct Case {
        const char* what;
        std::function<void(json&)> mutate;
        bool decodes;
    };
    // An optional member may be null or missing, and unknown members are ignored. A required
    // member that is missing, null or of the wrong type must be rejected. The fraction case needs
    // a check in the decoder itself, because the JSON library would cut 110.5 down to 110 when
    // reading it as an integer.
    for (const auto& c : std::vector<Case>{
             {"step tool null", [](json& j) { j["workflow_steps"][3]["tool"] = nullptr; }, true},
             {"step tool missing", [](json& j) { j["workflow_steps"][3].erase("tool"); }, true},
             {"step without mutates", [](json& j) { j["workflow_steps"][3].erase("mutates"); }, false},
             {"tempo as text", [](json& j) { j["parsed_intent"]["tempo_bpm"] = "110"; }, false},
             {"tempo with a fraction", [](json& j) { j["parsed_intent"]["tempo_bpm"] = 110.5; }, false},
             {"confidence not text", [](json& j) { j["parsed_intent"]["confidence"]["key"] = 1; }, false},
             {"schema null", [](json& j) { j["schema"] = nullptr; }, false},
             {"extra member", [](json& j) { j["more"] = true; }, true},
         }) {
        // A fresh copy for each case, so one change cannot influence the next.
        json mutated = encoded;
        c.mutate(mutated);
        bool decoded = true;
        // Only the JSON library's own exceptions count as a rejection; another type would escape
        // and fail the test.
        try {
            auto value = mutated.get<SessionPlan>();
            EXPECT_NE(value.schema, "") << c.what;
        } catch (const json::exception&) {
            decoded = false;
        }
        EXPECT_EQ(decoded, c.decodes) << c.what;
    }
    // Equality must reach down into the parameter map of a single step, otherwise the round-trip
    // comparisons would prove little.
    auto changed = plan;
    changed.workflowSteps[3].params["tempo"] = "111";
    EXPECT_NE(changed, plan);
}

} // namespace
} // namespace corvane
