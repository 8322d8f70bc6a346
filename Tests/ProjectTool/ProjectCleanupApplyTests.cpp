// Cleanup apply, the pre-bounce gate and their parsers through the dispatcher: the order of the
// checks, the renames sent one at a time after each target is corroborated live, and what a stop
// leaves in "applied".

#include "ProjectTool/ProjectToolFixture.hpp"

namespace corvane::test {
namespace {

using ProjectSessionAudit::CleanupPlanStep;

// Cleanup apply works from two sources that this fixture keeps apart: the cache, from which the
// plan is derived, and a live name map, against which each target is corroborated just before its
// rename. A test can change one without the other to stage a disagreement between them.
struct ProjectCleanup : ProjectToolFixture {
    // Live names by track index. The cache holds its own copy, so changing this map does not
    // change the plan.
    std::map<std::int64_t, std::string> live;
    // When false, the live read returns nothing at all, which differs from returning an empty map.
    bool liveReadable = true;
    // Holds the parameters of each rename sent, recorded before the answer is chosen, so a rename
    // that fails is counted too.
    std::vector<json> renames;
    std::vector<ToolResult> renameAnswers; // answered in order; State A when they run out

    void SetUp() override {
        ProjectToolFixture::SetUp();
        // Tracks 1 and 2 share a name; everything read just now.
        cache->isolated([this](StateCache::Isolated& s) {
            s.project.name = "Song";
            s.project.filePath = "/music/Song.logicx";
            s.projectFetchedAt = wall;
            s.transport.lastUpdated = wall;
            // The ids equal the positions in the list. The two tracks named "Lead Vox 2" are what
            // makes the audit propose the duplicate rename step for indices 1 and 2.
            for (auto [id, name] : std::vector<std::pair<int, std::string>>{{0, "Bass"}, {1, "Lead Vox 2"}, {2, "Lead Vox 2"}}) {
                TrackState t;
                t.id = id;
                t.name = name;
                t.isMuted = t.isSoloed = t.isArmed = false;
                s.tracks.push_back(t);
            }
            // The solo on "Bass" puts clear_solo_states into the plan. The refusal test needs it
            // as a step that would mutate the project but has no executable path.
            s.tracks[0].isSoloed = true;
            // All sections carry the fixture's own clock value, so their age is zero. A test that
            // wants a stale inventory moves only the tracks' time back.
            s.tracksFetchedAt = wall;
            s.markersFetchedAt = wall;
            s.mixerFetchedAt = wall;
        });
        live = {{0, "Bass"}, {1, "Lead Vox 2"}, {2, "Lead Vox 2"}};
        // The map is returned afresh on every call, so a read made between two renames sees what
        // the first rename changed.
        services.liveTrackNames = [this]() -> std::optional<HandlerDependencies::TrackNames> {
            if (!liveReadable) return std::nullopt;
            return live;
        };
        services.renameTrack = [this](const json& params) {
            renames.push_back(params);
            // The current call is already in the list, hence the minus one: on the first call the
            // size is 1 and answer 0 is used. A scripted answer returns before the live map is
            // touched, so the track keeps its old live name.
            if (renames.size() <= renameAnswers.size()) return renameAnswers[renames.size() - 1];
            live[params["index"].get<std::int64_t>()] = params["name"];
            return makeToolResult(R"({"success":true,"state":"A","verified":true})", false);
        };
    }
    json apply(const json& params) { return body(call("cleanup_apply", params)); }
};

// The id is made of the shared name in lower case with dashes, then the target indices: "Lead Vox
// 2" gives lead-vox-2, and tracks 1 and 2 give _1_2. Changing the names or the order in SetUp
// changes this id.
const std::string duplicateStep = "rename_duplicate_lead-vox-2_1_2";

// Names are matched to targets by position, lowest index first. The text form is split at the
// comma and trimmed, so the space before "Lead Vox B" must not reach the rename.
TEST_F(ProjectCleanup, ARenameStepRenamesEachTargetInIndexOrder) {
    auto answer = apply({{"step_id", duplicateStep}, {"confirmed", true}, {"names", "Lead Vox A, Lead Vox B"}});
    EXPECT_EQ(answer["state"], "A") << answer;
    EXPECT_EQ(answer["target_track_indices"], json::array({1, 2}));
    EXPECT_EQ(answer["verify_source"], "track.rename ax_readback");
    ASSERT_EQ(renames.size(), 2u);
    EXPECT_EQ(renames[0], json({{"index", 1}, {"name", "Lead Vox A"}}));
    EXPECT_EQ(renames[1], json({{"index", 2}, {"name", "Lead Vox B"}}));
    ASSERT_EQ(answer["applied"].size(), 2u);
    EXPECT_EQ(answer["applied"][1]["new_name"], "Lead Vox B");
    EXPECT_EQ(answer["applied"][1]["track_index"], 2);
}

// The first rename is verified and the second answers state B, so the step must fail at index 2.
// The second still appears in "applied", because it was sent and may have taken effect.
TEST_F(ProjectCleanup, AnUnconfirmedRenameStopsWithWhatWasSent) {
    renameAnswers = {makeToolResult(R"({"success":true,"state":"A","verified":true})", false),
                     makeToolResult(R"({"success":true,"state":"B","verified":false})", true)};
    // The inner braces build a JSON array of two strings. They do not become an object, since
    // neither element is itself a key and value pair.
    auto answer = apply({{"step_id", duplicateStep}, {"confirmed", true}, {"names", {"One", "Two"}}});
    EXPECT_EQ(answer["error"], "readback_mismatch") << answer;
    EXPECT_EQ(answer["failed_track_index"], 2);
    ASSERT_EQ(answer["applied"].size(), 2u);
    EXPECT_EQ(answer["applied"][0]["new_name"], "One");
    // The failing answer is handed on as its raw text, so it is compared as a string and not as a
    // parsed object.
    EXPECT_EQ(answer["underlying"], R"({"success":true,"state":"B","verified":false})");
    EXPECT_EQ(renames.size(), 2u);
}

TEST_F(ProjectCleanup, ATrackMovedUnderTheStepIsNotRenamed) {
    // After the first rename a track is inserted above: index 2 now shows another name.
    services.renameTrack = [this](const json& params) {
        renames.push_back(params);
        // The plan expects "Lead Vox 2" at index 2, but that track now sits at index 3. The step
        // must stop there. It must neither rename "New Track" nor follow the old name to its new
        // index.
        live = {{0, "Bass"}, {1, params["name"].get<std::string>()}, {2, "New Track"}, {3, "Lead Vox 2"}};
        return makeToolResult(R"({"success":true,"state":"A","verified":true})", false);
    };
    auto answer = apply({{"step_id", duplicateStep}, {"confirmed", true}, {"names", "A,B"}});
    EXPECT_EQ(answer["error"], "stale_snapshot") << answer;
    EXPECT_EQ(answer["failed_track_index"], 2);
    // Only one entry here, unlike the unconfirmed rename, because the second target failed its
    // check before anything was sent for it.
    ASSERT_EQ(answer["applied"].size(), 1u);
    EXPECT_EQ(answer["applied"][0]["track_index"], 1);
    EXPECT_EQ(renames.size(), 1u);

    renames.clear();
    // Without live names no target can be corroborated, so the call must stop before its first
    // rename.
    liveReadable = false;
    EXPECT_EQ(apply({{"step_id", duplicateStep}, {"confirmed", true}, {"names", "A,B"}})["error"], "stale_snapshot");
    EXPECT_TRUE(renames.empty());
}

// The rows follow the order of the checks: step id, type of "confirmed", its value, step lookup,
// whether the step mutates, whether it can be executed, and last the names. Each row satisfies the
// checks of the rows before its own kind, so a check moved earlier or later shows up as a
// different error or hint.
TEST_F(ProjectCleanup, RefusalsComeInTheirOrderAndSendNothing) {
    const std::string noPath = "cleanup_apply: step 'clear_solo_states' (tool=logic_tracks command=solo) has no "
                               "executable cleanup path yet. Currently only rename_* steps are executable; perform "
                               "other steps through their named tool directly.";
    struct Case {
        json params;
        std::string error;
        std::string hint;
        // False for the rows that fail on the step id itself or on the type of "confirmed". From
        // the confirmation question onwards the answer repeats the step id.
        bool carriesStep;
        // An empty text means the audit line is not checked for this row. It does not claim that
        // none was written.
        std::string audit;
    } cases[] = {
        {{{"confirmed", true}}, "invalid_params", "cleanup_apply requires 'step_id' (an id from logic_project cleanup_plan)",
         false, "[AUDIT] project.cleanup_apply rejected \u2014 missing step_id"},
        {{{"step_id", "a"}, {"stepId", "b"}, {"confirmed", true}}, "invalid_params",
         "cleanup_apply requires 'step_id' (an id from logic_project cleanup_plan)", false, ""},
        {{{"step_id", duplicateStep}, {"confirmed", "true"}}, "invalid_params",
         "cleanup_apply 'confirmed' must be a literal boolean true or false", false,
         "[AUDIT] project.cleanup_apply rejected \u2014 invalid confirmed"},
        {{{"step_id", duplicateStep}}, "invalid_params",
         "cleanup_apply requires 'confirmed:true' to execute a mutating cleanup step; re-run logic_project "
         "cleanup_plan, confirm the step, then retry with confirmed:true.",
         true, "[AUDIT] project.cleanup_apply confirmation_required \u2014 " + duplicateStep},
        {{{"step_id", duplicateStep}, {"confirmed", false}}, "invalid_params",
         "cleanup_apply 'confirmed' was false; the step was not executed. Retry with confirmed:true once the caller "
         "has approved it.",
         true, ""},
        {{{"step_id", "rename_duplicate_gone_1_2"}, {"confirmed", true}}, "element_not_found",
         "cleanup_apply: no cleanup-plan step with id 'rename_duplicate_gone_1_2' in the current audit. The plan is "
         "re-derived on every call; re-run logic_project cleanup_plan and use a current step id.",
         true, "[AUDIT] project.cleanup_apply rejected \u2014 unknown step"},
        {{{"step_id", "read_audit_snapshot"}, {"confirmed", true}}, "invalid_params",
         "cleanup_apply: step 'read_audit_snapshot' does not mutate the project (Review logic://project/audit before "
         "any mutation.); there is nothing to execute.",
         true, "[AUDIT] project.cleanup_apply rejected \u2014 non-mutating step"},
        {{{"step_id", "clear_solo_states"}, {"confirmed", true}}, "not_implemented", noPath, true,
         "[AUDIT] project.cleanup_apply rejected \u2014 no executable path"},
        {{{"step_id", duplicateStep}, {"confirmed", true}, {"names", {"A", 1}}}, "invalid_params",
         "cleanup_apply: 'names' must be a string array or legacy CSV string; every array entry must be a string.", true,
         ""},
        {{{"step_id", duplicateStep}, {"confirmed", true}, {"names", 5}}, "invalid_params",
         "cleanup_apply: 'names' must be a string array or legacy CSV string; every array entry must be a string.", true,
         ""},
        {{{"step_id", duplicateStep}, {"confirmed", true}, {"names", ""}, {"new_name", "Solo"}}, "invalid_params",
         "cleanup_apply: rename step '" + duplicateStep + "' targets 2 track(s) [1, 2]; supply exactly that many names "
         "via 'names' (CSV) \u2014 or 'new_name' for a single target. Got 1.",
         true, ""},
        {{{"step_id", duplicateStep}, {"confirmed", true}, {"names", "A, "}}, "invalid_params",
         "cleanup_apply: rename name #2 for step '" + duplicateStep + "' is blank; every target needs a non-empty name.",
         true, ""},
        {{{"step_id", duplicateStep}, {"confirmed", true}, {"names", {"A", std::string(129, 'x')}}}, "invalid_params",
         "cleanup_apply: rename name #2 is invalid; no rename was attempted.", true, ""},
        {{{"step_id", duplicateStep}, {"confirmed", true}, {"names", {"A", "B\u0007"}}}, "invalid_params",
         "cleanup_apply: rename name #2 is invalid; no rename was attempted.", true, ""},
    };
    for (const auto& c : cases) {
        // The log and its rate table are reset for each row, so that a line found below comes from
        // this call and earlier rows cannot hold it back.
        logLines.clear();
        Log::resetRateTableForTesting();
        auto result = call("cleanup_apply", c.params);
        ASSERT_TRUE(result.isError) << c.params;
        auto answer = body(result);
        EXPECT_EQ(answer["error"], c.error) << c.params;
        EXPECT_EQ(answer["hint"], c.hint) << c.params;
        EXPECT_EQ(answer.contains("step_id"), c.carriesStep) << c.params;
        if (!c.audit.empty()) {
            EXPECT_TRUE(logged(c.audit)) << c.params << (logLines.empty() ? "" : logLines.back());
        }
    }
    // Holds for the whole table. In the last rows name #1, "A", is valid and only name #2 is
    // refused, so this also proves that all names are checked before the first rename is sent.
    EXPECT_TRUE(renames.empty());
}

TEST_F(ProjectCleanup, AnUntrustedInventoryRefusesBeforeTheStep) {
    // At 31 seconds the inventory counts as stale though it has been read, which is why the hint
    // says available=true together with stale=true. The step id, confirmation and names are all
    // good, so only the age can refuse.
    cache->isolated([this](StateCache::Isolated& s) { s.tracksFetchedAt = wall - std::chrono::seconds(31); });
    auto stale = apply({{"step_id", duplicateStep}, {"confirmed", true}, {"names", "A,B"}});
    EXPECT_EQ(stale["error"], "stale_snapshot");
    EXPECT_EQ(stale["hint"], "cleanup_apply: track inventory is unread or stale (available=true, stale=true); re-read "
                             "logic://tracks before applying a step.");
    // The tracks are still stale from the step above, yet the hint now speaks of occlusion, so
    // occlusion is tested before age.
    cache->isolated([](StateCache::Isolated& s) { s.axOccluded = true; });
    EXPECT_TRUE(apply({{"step_id", duplicateStep}, {"confirmed", true}, {"names", "A,B"}})["hint"]
                    .get<std::string>()
                    .starts_with("cleanup_apply: Accessibility readback is occluded"));
    // The parameters are empty on purpose: the dialog refusal is recorded even though the step id
    // is missing, so it comes ahead of the parameter checks.
    dialog = true;
    apply(json::object());
    EXPECT_EQ(refusedOperations.back(), "project.cleanup_apply");
    EXPECT_TRUE(renames.empty());
}

TEST(ProjectCleanupParsers, TargetIndicesAndNames) {
    struct IndexCase {
        std::string target;
        // An empty list means the target was refused as a whole. One bad piece spoils all the
        // others: "3,x" gives nothing, not {3}. Good indices come back sorted and without
        // duplicates, so "5,2" gives {2, 5} and "3,3" gives {3}. An empty piece is skipped, as in
        // "1,,2", but a piece of blanks refuses, and so does a number too large for 64 bits.
        std::vector<std::int64_t> indices;
    } indexCases[] = {
        {"tracks:5,2", {2, 5}}, {"tracks:3,3", {3}},     {"tracks:3,x", {}},  {"tracks:-1", {}},
        {"tracks: ,2", {}},     {"track:3", {}},         {"tracks:+4, 7", {4, 7}}, {"tracks:1,,2", {1, 2}},
        {"tracks:+-3", {}},     {"tracks:99999999999999999999", {}}, {"session", {}},
    };
    for (const auto& c : indexCases) EXPECT_EQ(ProjectDispatcher::parseTargetTrackIndices(c.target), c.indices) << c.target;

    struct NameCase {
        json params;
        // No value means "names" is present but malformed, null included. An empty list means that
        // no usable name was given, for instance when "new_name" and "name" disagree. Pieces of
        // the text form are trimmed while array entries are kept as written, and "A,,B" keeps its
        // empty middle so that the later names stay with their tracks.
        std::optional<std::vector<std::string>> names;
    } nameCases[] = {
        {{{"names", "A,,B"}}, std::vector<std::string>{"A", "", "B"}},
        {{{"names", " A ,\tB "}}, std::vector<std::string>{"A", "B"}},
        {{{"names", {" A ", "B"}}}, std::vector<std::string>{" A ", "B"}},
        {{{"names", json::array()}}, std::vector<std::string>{}},
        {{{"names", {"A", 1}}}, std::nullopt},
        {{{"names", nullptr}}, std::nullopt},
        {{{"names", ""}, {"new_name", "Solo"}}, std::vector<std::string>{"Solo"}},
        {{{"name", "Solo"}}, std::vector<std::string>{"Solo"}},
        {{{"new_name", "One"}, {"name", "Other"}}, std::vector<std::string>{}},
    };
    for (const auto& c : nameCases) EXPECT_EQ(ProjectDispatcher::parseRenameNames(c.params), c.names) << c.params;

    // Fills just the two fields that decide whether a step is a deletion.
    auto step = [](std::optional<std::string> command, std::string operation) {
        CleanupPlanStep s;
        s.command = std::move(command);
        s.proposedOperation = std::move(operation);
        return s;
    };
    // Either field is enough by itself: the command remove_track with a harmless operation text,
    // or a rename command whose text says "Delete". The word must stand alone, so "undelete" does
    // not count, and a missing command is accepted.
    EXPECT_TRUE(ProjectDispatcher::isDeletionStep(step("remove_track", "Tidy")));
    EXPECT_TRUE(ProjectDispatcher::isDeletionStep(step("rename", "Delete empty track")));
    EXPECT_FALSE(ProjectDispatcher::isDeletionStep(step("rename", "Please undelete")));
    EXPECT_FALSE(ProjectDispatcher::isDeletionStep(step(std::nullopt, "Rename tracks")));
}

TEST(ProjectBounceGate, RefusesOnBlockersAloneWithSortedKeys) {
    ProjectSessionAudit::AuditReport report;
    report.findings = {ProjectSessionAudit::Finding{"external_midi_regions_bounce_risk",
                                                    ProjectSessionAudit::Severity::blocker, "export", "MIDI.",
                                                    {"logic://tracks", "0", {}}, "ax_live"},
                       ProjectSessionAudit::Finding{"no_open_document", ProjectSessionAudit::Severity::blocker,
                                                    "system", "No doc.", {"logic://project/info", std::nullopt, {}},
                                                    "cache_fresh"}};
    // Both findings already have blocker severity here, so the gate goes by the readiness list and
    // not by the severity of the findings.
    EXPECT_FALSE(ProjectDispatcher::preBounceAuditRefusal(report)); // no blockers in the readiness
    report.evidence.exportReadiness = {"blocked", {"external_midi_regions_bounce_risk", "no_open_document"}, {}};
    auto refusal = ProjectDispatcher::preBounceAuditRefusal(report);
    ASSERT_TRUE(refusal);
    EXPECT_TRUE(refusal->isError);
    // Compared as raw text because it checks the order in which the keys were written, inside the
    // nested finding as well: "category" before "id".
    EXPECT_TRUE(refusal->text.starts_with(R"({"blocker_findings":[{"category":"export","id":)")) << refusal->text;
    auto document = json::parse(refusal->text);
    std::vector<std::string> keys;
    for (const auto& [key, value] : document.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"blocker_findings", "blockers", "error", "failure_stage", "hint",
                                              "state", "status", "success", "verified", "write_attempted"}));
    EXPECT_EQ(document["state"], "C");
    EXPECT_EQ(document["write_attempted"], false);
    // The second finding has no target. Its key is still written, with an empty string, so a
    // reader can count on the field being there.
    EXPECT_EQ(document["blocker_findings"][1]["target"], "");
    EXPECT_EQ(document["blocker_findings"][0]["resource"], "logic://tracks");
    // The blockers listed in the readiness refuse even when no finding matches them. The findings
    // then come out as an empty array, not as null or a missing key.
    report.findings.clear();
    EXPECT_EQ(json::parse(ProjectDispatcher::preBounceAuditRefusal(report)->text)["blocker_findings"], json::array());
}

} // namespace
} // namespace corvane::test
