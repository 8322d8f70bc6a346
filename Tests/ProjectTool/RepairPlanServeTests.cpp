// plan_session_repair and apply_session_repair through the built test executable serving its full
// tool set against a small Mixer scene, after inspect_session gave a snapshot: the refusals, a plan's
// form and digest, byte-identical lookup, an output step that stays blocked, the application renaming
// a track between the inspection and the plan, an unsaved project, and applying a plan that is not executable;
// over a navigating inspection of a Mixer that follows the selection, the plan's audit findings, and
// a track added during that inspection.

#include "CommandLine/TempDirectory.hpp"
#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Transport/HarnessServe.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <thread>

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// The project package as Logic Pro saves it, so that the open project binds to its file.
void writeRepairPackage(const fs::path& home) {
    const fs::path package = home / "Song.logicx";
    fs::create_directories(package / "Resources");
    fs::create_directories(package / "Alternatives" / "000");
    std::ofstream(package / "Resources" / "ProjectInformation.plist") << "<plist/>";
    std::ofstream(package / "Alternatives" / "000" / "ProjectData") << "data";
    std::ofstream(package / "Alternatives" / "000" / "MetaData.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        << "<key>NumberOfTracks</key><integer>2</integer>\n</dict>\n</plist>\n";
}

json repairScene(const fs::path& home, bool saved = true) {
    if (saved) writeRepairPackage(home);
    return {{"project", {{"name", "Song"}, {"path", saved ? (home / "Song.logicx").string() : std::string()}}},
            {"tracks", {{{"name", "Bass"}, {"type", "audio"}}, {{"name", "Keys"}, {"type", "software_instrument"}}}},
            {"windows", {{"mixer", true}}},
            {"mixer", {{"area", "labelled"}, {"presentation", {{"shown", true}, {"mode", "all"}}}}}};
}

class RepairServe : public corvane::test::Serve {
  public:
    RepairServe(const fs::path& home, const json& scene, std::vector<std::string> environment = {})
        : corvane::test::Serve(home, {}, writeRepairScene(home, scene), environment, false, true) {}
    Answer project(const std::string& command, const json& params = json::object()) {
        auto answer = call("logic_project", command, params);
        return answer ? *answer : Answer{json(), true, "(no answer)"};
    }
    // The inspection planning starts from: its snapshot id and report.
    Answer inspect() {
        return project("inspect_session", {{"domains", {"tracks", "strips", "associations", "routing"}}});
    }

  private:
    static fs::path writeRepairScene(const fs::path& home, const json& scene) {
        const fs::path path = home / "scene.json";
        std::ofstream(path) << scene.dump();
        return path;
    }
};

const json kEmptyTargets = {{"schema", "corvane_repair_policy.v1"}, {"targets", json::array()}};

struct RepairServed : ::testing::Test {
    corvane::testing::TempDirectory home;
};

TEST_F(RepairServed, RefusalsThenAPlanItsDigestAndItsLookup) {
    RepairServe serve(home.path(), repairScene(home.path()));
    ASSERT_TRUE(serve.settled());
    auto inspection = serve.inspect();
    ASSERT_FALSE(inspection.isError) << inspection.text;
    const std::string snapshot = inspection.body["snapshot_id"];

    auto empty = serve.project("plan_session_repair", {{"snapshot_id", snapshot}, {"policy", json::object()}});
    ASSERT_TRUE(empty.isError);
    EXPECT_EQ(empty.body["error"], "invalid_params");
    EXPECT_EQ(empty.body["hint"], "invalid repair policy: missing_key policy.schema; missing_key policy.targets");
    EXPECT_EQ(empty.body["write_attempted"], false);
    auto ask = serve.project("plan_session_repair",
                             {{"snapshot_id", snapshot}, {"policy", kEmptyTargets}, {"on_ambiguity", "Ask"}});
    EXPECT_EQ(ask.body["hint"], "on_ambiguity must be ask or report_only, and allow_create_aux, "
                                "allow_stack_membership_change and allow_replace_send must be booleans; no plan was "
                                "created");
    json names = json::array();
    for (int i = 0; i < 33; ++i) names.push_back({{"target", "a"}, {"name", "n"}});
    auto many = serve.project("plan_session_repair", {{"snapshot_id", snapshot}, {"policy", kEmptyTargets}, {"names", names}});
    EXPECT_EQ(many.body["hint"], "names must be at most 32 unique declared target/name objects with valid scalar names; "
                                 "no partial plan was created");

    auto answer = serve.project("plan_session_repair", {{"snapshot_id", snapshot}, {"policy", kEmptyTargets}});
    ASSERT_FALSE(answer.isError) << answer.text;
    const auto& plan = answer.body;
    EXPECT_EQ(plan["schema"], "corvane_session_repair_plan.v1");
    EXPECT_EQ(plan["read_only"], true);
    EXPECT_EQ(plan["requires_plan_confirmation"], true);
    EXPECT_EQ(plan["steps"], plan["preview"]);
    EXPECT_EQ(plan["approved_policy"], kEmptyTargets);
    EXPECT_EQ(plan["baseline_snapshot_id"], snapshot);
    EXPECT_TRUE(std::regex_match(plan["plan_id"].get<std::string>(),
                                 std::regex("plan_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
        << plan["plan_id"];
    EXPECT_EQ(plan["executable"], plan["reasons"].empty()) << plan["reasons"];
    EXPECT_EQ(plan["executable"], false) << "no approved repair can capture its goals in this build";
    auto stripped = plan;
    stripped.erase("digest");
    stripped.erase("plan_id");
    EXPECT_EQ(corvane::sha256Hex(*corvane::writeJSON(stripped, true)), plan["digest"]);

    auto lookup = serve.project("plan_session_repair", {{"plan_id", plan["plan_id"]}});
    EXPECT_FALSE(lookup.isError);
    EXPECT_EQ(lookup.text, answer.text);
    auto wrong = serve.project("plan_session_repair", {{"plan_id", plan["plan_id"]}, {"digest", "00"}});
    EXPECT_EQ(wrong.body["error"], "stale_snapshot");
    auto again = serve.project("plan_session_repair", {{"snapshot_id", snapshot}, {"policy", kEmptyTargets}});
    ASSERT_FALSE(again.isError) << again.text;
    EXPECT_EQ(again.body["digest"], plan["digest"]);
    EXPECT_NE(again.body["plan_id"], plan["plan_id"]);

    // A plan that is not executable captures no repair: refused before anything is read or written.
    auto apply = serve.project("apply_session_repair", {{"plan_id", plan["plan_id"]},
                                                        {"digest", plan["digest"]},
                                                        {"confirmed", true},
                                                        {"idempotency_key", "repair-1"}});
    ASSERT_TRUE(apply.isError);
    EXPECT_EQ(apply.body, json({{"error", "stale_target_reference"},
                                {"hint", "The exact retained plan, required native goal evidence, or its original "
                                         "project is unavailable; no replacement plan was generated."},
                                {"state", "C"},
                                {"success", false},
                                {"verified", false},
                                {"write_attempted", false}}));
    serve.finish();
    auto events = serve.events();
    EXPECT_EQ(events["presses"], 0) << events.dump();
    EXPECT_EQ(events["writes"], 0) << events.dump();
}

TEST_F(RepairServed, AnOutputStepStaysBlockedAndNeverExecutable) {
    RepairServe serve(home.path(), repairScene(home.path()));
    ASSERT_TRUE(serve.settled());
    auto inspection = serve.inspect();
    ASSERT_FALSE(inspection.isError) << inspection.text;
    const auto& rows = inspection.body["tracks"]["rows"];
    ASSERT_FALSE(rows.empty()) << inspection.text;
    ASSERT_TRUE(rows[0].contains("track_ref")) << rows[0];
    const json policy = {{"schema", "corvane_repair_policy.v1"},
                         {"targets", {{{"handle", "a"}, {"track_ref", rows[0]["track_ref"]}}}},
                         {"outputs", {{{"target", "a"}, {"bus", 2}}}}};
    auto answer =
        serve.project("plan_session_repair", {{"snapshot_id", inspection.body["snapshot_id"]}, {"policy", policy}});
    ASSERT_FALSE(answer.isError) << answer.text;
    json step;
    for (const auto& s : answer.body["steps"])
        if (s["id"] == "output_main_output.target.a") step = s;
    ASSERT_TRUE(step.is_object()) << answer.body["steps"].dump();
    EXPECT_EQ(step["kind"], "main_output");
    const auto& blocked = step["blocked_reasons"];
    EXPECT_NE(std::find(blocked.begin(), blocked.end(), "exact_target_routing_adapter_unavailable"), blocked.end())
        << blocked;
    const auto& diff = step["proposed_routing_diff"];
    EXPECT_EQ(diff["observation"], "proposed_not_observed");
    if (diff["status"] == "unverified") {
        EXPECT_FALSE(diff["reasons"].empty()) << diff;
    } else {
        EXPECT_EQ(diff["status"], "proposed") << diff;
    }
    EXPECT_EQ(answer.body["executable"], false);
    serve.finish();
}

TEST_F(RepairServed, ATrackRenamedAfterTheInspectionMakesThePlanNameTheChange) {
    // An inspection looks at the Mixer's filter twice; the application renames Bass right after the
    // third look, which a later request makes, so the change lands after snapshot S was taken.
    RepairServe serve(home.path(), repairScene(home.path()),
                      {"CORVANE_HARNESS_PERTURB=mixer/controls/filter/audio|AXValue|3|trackRenamed|Bass=Lead"});
    ASSERT_TRUE(serve.settled());
    auto inspection = serve.inspect();
    ASSERT_FALSE(inspection.isError) << inspection.text;
    EXPECT_EQ(inspection.body["tracks"]["rows"][0]["name"], "Bass") << "snapshot S shows the old name";
    const json planning = {{"snapshot_id", inspection.body["snapshot_id"]}, {"policy", kEmptyTargets}};
    auto before = serve.project("plan_session_repair", planning);
    ASSERT_FALSE(before.isError) << before.text;
    EXPECT_EQ(before.body["reasons"], json({"retained_goal_verification_unavailable"})) << "S is still current";
    ASSERT_FALSE(serve.inspect().isError);
    // Once the cache has read the renamed track, S no longer describes the application.
    std::optional<json> plan;
    for (int attempt = 0; attempt < 100 && !plan; ++attempt) {
        auto answer = serve.project("plan_session_repair", planning);
        ASSERT_FALSE(answer.isError) << answer.text;
        const auto& reasons = answer.body["reasons"];
        if (std::find(reasons.begin(), reasons.end(), "snapshot_changed") != reasons.end()) plan = answer.body;
        else std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(plan.has_value()) << "the plan never noticed the rename";
    EXPECT_EQ((*plan)["executable"], false);
    EXPECT_EQ((*plan)["baseline_snapshot_id"], inspection.body["snapshot_id"]);
    auto state = serve.finish();
    EXPECT_EQ(state["tracks"][0]["name"], "Lead") << "the change landed";
}

TEST_F(RepairServed, AnUnsavedProjectHasNothingToPlanFrom) {
    RepairServe serve(home.path(), repairScene(home.path(), false));
    ASSERT_TRUE(serve.settled());
    auto inspection = serve.inspect();
    ASSERT_FALSE(inspection.isError) << inspection.text;
    EXPECT_EQ(inspection.body["snapshot_retention"]["retained"], false);
    auto answer = serve.project("plan_session_repair",
                                {{"snapshot_id", inspection.body["snapshot_id"]}, {"policy", kEmptyTargets}});
    ASSERT_TRUE(answer.isError);
    EXPECT_EQ(answer.body["error"], "stale_snapshot");
    EXPECT_EQ(answer.body["hint"], "planning reads a retained inspection, and the current project has no bound file path, "
                                   "so none of its inspections is retained; save the project and inspect again");
    EXPECT_EQ(answer.body["write_attempted"], false);
    serve.finish();
}

// The Mixer follows the track selection, so the navigating inspection pairs every track with its strip
// and reads each strip's own output, send and input pop-ups.
json heldRoutingScene(const fs::path& home, const std::string& inputOfBass) {
    writeRepairPackage(home);
    return {{"project", {{"name", "Song"}, {"path", (home / "Song.logicx").string()}}},
            {"tracks",
             {{{"name", "Bass"}, {"type", "audio"}, {"selected", true}},
              {{"name", "Keys"}, {"type", "software_instrument"}},
              {{"name", "Drums"}, {"type", "drummer"}}}},
            {"windows", {{"mixer", true}}},
            {"mixer",
             {{"area", "labelled"},
              {"presentation", {{"shown", true}}},
              {"navigation", {{"focus", "strip:Bass"}}},
              {"selectionFollow", json::object()},
              {"inputPopup", {{"buses", 4}}},
              {"strips",
               {{{"track", "Bass"}, {"input", inputOfBass}, {"output", "Bus 2"}, {"sends", {{{"destination", "Bus 3"}}}}},
                {{"track", "Keys"}, {"output", "No Output"}}}}}}};
}

// A to bus 2, B to no output, A's send slot 0 to bus 3, both inputs on bus 4, and a role whose only
// member C nobody accepted.
json heldRoutingPolicy(const std::map<std::string, json>& refs) {
    return {{"schema", "corvane_repair_policy.v1"},
            {"targets",
             {{{"handle", "A"}, {"track_ref", refs.at("Bass")}},
              {{"handle", "B"}, {"track_ref", refs.at("Keys")}},
              {{"handle", "C"}, {"track_ref", refs.at("Drums")}}}},
            {"roles", {{{"role", "lead"}, {"members", {{{"handle", "C"}, {"accepted", false}}}}}}},
            {"outputs", {{{"target", "A"}, {"bus", 2}}, {{"target", "B"}, {"output", "no_output"}}, {{"role", "lead"}, {"bus", 5}}}},
            {"sends", {{{"target", "A"}, {"physical_slot", 0}, {"bus", 3}}}},
            {"inputs", {{{"target", "A"}, {"bus", 4}}, {{"target", "B"}, {"bus", 4}}}}};
}

json servedFinding(const json& plan, const std::string& id) {
    for (const auto& finding : plan["findings"])
        if (finding["id"] == id) return finding;
    ADD_FAILURE() << "no finding " << id << " in " << plan["findings"].dump();
    return json::object();
}

// The plan carries the intent audit's findings over the navigating inspection: A's input judged from
// its checked Input-menu reading (compliant on bus 4, a violation on bus 3), Keys' input unverified
// for want of a reading, the main outputs and the send unverified because a captured graph never has
// complete coverage, and the role nobody accepted asked about.
TEST_F(RepairServed, ThePlansFindingsJudgeTheInputsFromTheirCheckedReadings) {
    struct Row {
        const char* inputOfBass;
        const char* status;
        int read;
    };
    for (const Row& row : {Row{"Bus 4", "compliant", 4}, Row{"Bus 3", "violation", 3}}) {
        SCOPED_TRACE(row.inputOfBass);
        corvane::testing::TempDirectory rowHome;
        RepairServe serve(rowHome.path(), heldRoutingScene(rowHome.path(), row.inputOfBass));
        ASSERT_TRUE(serve.settled());
        auto inspection = serve.project("inspect_session", {{"domains", {"tracks", "strips", "associations", "routing"}},
                                                            {"allow_ui_navigation", true}});
        ASSERT_FALSE(inspection.isError) << inspection.text;
        std::map<std::string, json> refs;
        for (const auto& track : inspection.body["tracks"]["rows"])
            if (track.contains("track_ref")) refs[track["name"]] = track["track_ref"];
        ASSERT_EQ(refs.size(), 3u) << inspection.body["tracks"].dump();
        auto answer = serve.project("plan_session_repair",
                                    {{"snapshot_id", inspection.body["snapshot_id"]}, {"policy", heldRoutingPolicy(refs)}});
        ASSERT_FALSE(answer.isError) << answer.text;
        const auto& plan = answer.body;

        auto inputA = servedFinding(plan, "input.target.A");
        EXPECT_EQ(inputA["status"], row.status);
        EXPECT_EQ(inputA["reasons"], json::array());
        EXPECT_EQ(inputA["observed"], (json{{"kind", "bus"}, {"number", row.read}, {"source", "ax_input_menu_checkmark"}}));
        auto inputB = servedFinding(plan, "input.target.B");
        EXPECT_EQ(inputB["status"], "unverified");
        EXPECT_EQ(inputB["reasons"], json({"checked_input_unavailable"}));
        for (const char* id : {"main_output.target.A", "main_output.target.B"}) {
            auto finding = servedFinding(plan, id);
            EXPECT_EQ(finding["status"], "unverified") << id;
            EXPECT_EQ(finding["reasons"], json({"main_output_coverage_incomplete", "strip_track_association_incomplete",
                                                "track_not_in_graph"}))
                << id;
        }
        auto send = servedFinding(plan, "send.target.A.slot.0");
        EXPECT_EQ(send["status"], "unverified");
        auto role = servedFinding(plan, "main_output.role.lead");
        EXPECT_EQ(role["status"], "needs_input");
        EXPECT_EQ(role["reasons"], json({"role_has_no_accepted_member"}));
        ASSERT_EQ(plan["questions"].size(), 1u) << plan["questions"].dump();
        EXPECT_EQ(plan["questions"][0]["id"], "role.lead");
        EXPECT_EQ(plan["questions"][0]["candidates"], (json{{{"handle", "C"}, {"track_ref", refs["Drums"]}}}));
        EXPECT_EQ(plan["executable"], false);
        auto state = serve.finish();
        EXPECT_EQ(state["tracks"].size(), 3u) << "the audit changed nothing";
    }
}

// The application adds a track while the second navigating inspection reads (the twelfth look at the
// Mixer's filters falls inside it): that inspection's population moved, it issues no references, and
// a plan over it judges nothing: every finding is unverified and no role is asked about.
TEST_F(RepairServed, ATrackAddedDuringTheInspectionLeavesEveryFindingUnverified) {
    RepairServe serve(home.path(), heldRoutingScene(home.path(), "Bus 4"),
                      {"CORVANE_HARNESS_PERTURB=mixer/controls/filter/audio|AXValue|12|trackAdded|Late"});
    ASSERT_TRUE(serve.settled());
    const json params = {{"domains", {"tracks", "strips", "associations", "routing"}}, {"allow_ui_navigation", true}};
    auto first = serve.project("inspect_session", params);
    ASSERT_FALSE(first.isError) << first.text;
    const json moved = json::array({"live_population_moved"});
    ASSERT_NE(first.body["tracks"]["reasons"], moved) << "the change must land in the second inspection";
    auto second = serve.project("inspect_session", params);
    ASSERT_FALSE(second.isError) << second.text;
    EXPECT_EQ(second.body["tracks"]["reasons"], moved);
    std::map<std::string, json> refs;
    for (const auto& track : first.body["tracks"]["rows"])
        if (track.contains("track_ref")) refs[track["name"]] = track["track_ref"];
    ASSERT_EQ(refs.size(), 3u) << first.body["tracks"].dump();
    auto answer = serve.project("plan_session_repair",
                                {{"snapshot_id", second.body["snapshot_id"]}, {"policy", heldRoutingPolicy(refs)}});
    ASSERT_FALSE(answer.isError) << answer.text;
    const auto& plan = answer.body;
    ASSERT_EQ(plan["findings"].size(), 6u) << plan["findings"].dump();
    for (const auto& finding : plan["findings"]) {
        EXPECT_EQ(finding["status"], "unverified") << finding["id"];
        EXPECT_EQ(finding["reasons"], json({"target_snapshot_stale"})) << finding["id"];
        EXPECT_FALSE(finding.contains("observed")) << finding["id"];
    }
    EXPECT_EQ(plan["questions"], json::array());
    EXPECT_EQ(plan["executable"], false);
    auto state = serve.finish();
    EXPECT_EQ(state["tracks"].size(), 4u) << "the change landed";
}

} // namespace
