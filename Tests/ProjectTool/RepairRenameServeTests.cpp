// Applying an approved repair that renames Gtr, through the built test executable with the mutation saga
// on: over a navigating inspection of a saved project whose Mixer follows the selection, the rename runs
// once as the repair's own step and its evidence is the header read back; an output pick Logic Pro
// ignores has the compensation put the captured name back; a rename the application drops is answered
// uncertain; a rename travels with the canonical Send and with an input change of the same track; and
// a cancelled rename and input put both back, the strip's lagging titles refreshed through its input
// pop-up.

#include "CommandLine/TempDirectory.hpp"
#include "Transport/HarnessServe.hpp"

#include <fstream>

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

void writeRenamePackage(const fs::path& home, std::size_t tracks) {
    const fs::path package = home / "Song.logicx";
    fs::create_directories(package / "Resources");
    fs::create_directories(package / "Alternatives" / "000");
    std::ofstream(package / "Resources" / "ProjectInformation.plist") << "<plist/>";
    std::ofstream(package / "Alternatives" / "000" / "ProjectData") << "data";
    std::ofstream(package / "Alternatives" / "000" / "MetaData.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        << "<key>NumberOfTracks</key><integer>" << tracks << "</integer>\n</dict>\n</plist>\n";
}

// Gtr (audio, selected) on `gtr`'s routing beside one aux track per Bus in `auxBuses`, each receiving
// its Bus.
json renameScene(const fs::path& home, const json& gtr, const std::vector<int>& auxBuses = {5}) {
    json first = {{"track", "Gtr"}};
    first.update(gtr);
    json tracks = {{{"name", "Gtr"}, {"type", "audio"}, {"selected", true}}};
    json strips = json::array({first});
    for (int bus : auxBuses) {
        const std::string name = "Aux " + std::to_string(bus);
        tracks.push_back({{"name", name}, {"type", "aux"}});
        strips.push_back({{"track", name}, {"input", "Bus " + std::to_string(bus)}});
    }
    writeRenamePackage(home, tracks.size());
    return {{"project", {{"name", "Song"}, {"path", (home / "Song.logicx").string()}}},
            {"tracks", tracks},
            {"windows", {{"mixer", true}}},
            {"mixer",
             {{"area", "labelled"},
              {"presentation", {{"shown", true}}},
              {"navigation", {{"focus", "strip:Gtr"}}},
              {"selectionFollow", json::object()},
              {"inputPopup", {{"buses", 6}}},
              {"strips", strips}}}};
}

class RenameServe : public corvane::test::Serve {
  public:
    RenameServe(const fs::path& home, const json& scene, std::vector<std::string> environment = {},
                const std::vector<std::string>& arguments = {})
        : corvane::test::Serve(home, {}, corvane::test::writeServeScene(home, scene), withSaga(std::move(environment)),
                               false, true, arguments),
          stderrPath_(home / "stderr.log") {}
    Answer project(const std::string& command, const json& params = json::object()) {
        auto answer = call("logic_project", command, params);
        return answer ? *answer : Answer{json(), true, "(no answer)"};
    }
    // The plan of `sections` and `names` for target a = Gtr, from a fresh navigating inspection.
    json plan(const json& sections, const json& names) {
        auto inspection = project("inspect_session", {{"domains", {"tracks", "strips", "associations", "routing"}},
                                                      {"allow_ui_navigation", true}});
        EXPECT_FALSE(inspection.isError) << inspection.text;
        json trackRef;
        for (const auto& row : inspection.body["tracks"]["rows"])
            if (row.value("name", "") == "Gtr") trackRef = row.value("track_ref", json());
        json policy = {{"schema", "corvane_repair_policy.v1"},
                       {"project_ref", inspection.body["project"]["project_ref"]},
                       {"targets", {{{"handle", "a"}, {"track_ref", trackRef}}}}};
        policy.update(sections);
        auto planned = project("plan_session_repair",
                               {{"snapshot_id", inspection.body["snapshot_id"]}, {"policy", policy}, {"names", names}});
        EXPECT_FALSE(planned.isError) << planned.text;
        EXPECT_EQ(planned.body["executable"], true) << planned.text;
        return planned.body;
    }
    Answer apply(const json& plan, const std::string& key) {
        return project("apply_session_repair", {{"plan_id", plan["plan_id"]},
                                                {"digest", plan["digest"]},
                                                {"confirmed", true},
                                                {"idempotency_key", key}});
    }
    int startApply(const json& plan, const std::string& key) {
        return startCall("logic_project", "apply_session_repair",
                         {{"plan_id", plan["plan_id"]}, {"digest", plan["digest"]}, {"confirmed", true},
                          {"idempotency_key", key}});
    }
    // What the server wrote to stderr, once the session finished.
    std::string stderrText() const { return corvane::test::slurp(stderrPath_); }

  private:
    static std::vector<std::string> withSaga(std::vector<std::string> environment) {
        environment.push_back("CORVANE_ADR004_MUTATION_SAGA=1");
        return environment;
    }
    fs::path stderrPath_;
};

const json kLeadGtr = {{{"target", "a"}, {"name", "Lead Gtr"}}};

std::string dumpedTrackName(const json& state, std::size_t index) {
    const auto& tracks = state.value("tracks", json::array());
    return index < tracks.size() ? tracks[index].value("name", "") : "";
}

std::string dumpedStripName(const json& state, std::size_t index) {
    const auto& strips = state.value("mixer", json::object()).value("strips", json::array());
    return index < strips.size() ? strips[index].value("track", "") : "";
}

// The actions on track headers' name fields, in order: a rename's press and commit.
std::vector<std::string> nameFieldActions(const json& events) {
    std::vector<std::string> out;
    for (const auto& action : events.value("actions", json::array()))
        if (action.is_string() && action.get<std::string>().ends_with("/name")) out.push_back(action.get<std::string>());
    return out;
}

const json kRenamedInputToBus2 = {{"inputs", {{{"target", "a"}, {"bus", 2}}}}};
const json kGtrPhysical = {{"input", ""}, {"output", "Stereo Output"}};
const json kToStereoOutput = {{"outputs", {{{"target", "a"}, {"output", {{"kind", "stereo_output"}}}}}}};

struct RepairRenameServed : ::testing::Test {
    corvane::testing::TempDirectory home;
};

TEST_F(RepairRenameServed, TheRenameRunsOnceAndTheHeaderReadBackIsItsEvidence) {
    // Applied once, and in a session of its own once more under a new key: the second run finds the
    // captured name gone and presses no name field.
    std::vector<std::vector<std::string>> renames;
    for (bool again : {false, true}) {
        SCOPED_TRACE(again ? "applied, then again under a new key" : "applied once");
        corvane::testing::TempDirectory rowHome;
        RenameServe serve(rowHome.path(), renameScene(rowHome.path(), kGtrPhysical));
        ASSERT_TRUE(serve.settled());
        const auto plan = serve.plan(json::object(), kLeadGtr);
        auto applied = serve.apply(plan, "repair-1");
        ASSERT_FALSE(applied.isError) << applied.text;
        EXPECT_EQ(applied.body["saga_state"], "completed") << applied.text;
        ASSERT_EQ(applied.body["steps"].size(), 1u) << applied.text;
        EXPECT_EQ(applied.body["steps"][0]["operation_id"], "tracks.rename");
        ASSERT_EQ(applied.body["goal_evidence"].size(), 1u) << applied.text;
        const json& evidence = applied.body["goal_evidence"][0];
        EXPECT_EQ(evidence["read"]["observed"], "Lead Gtr") << evidence;
        EXPECT_EQ(evidence["read"]["read_source"], "ax_track_name") << evidence;
        EXPECT_EQ(evidence["target_ref"], plan["steps"][0]["target_ref"]);
        if (again) {
            auto second = serve.apply(plan, "repair-2");
            EXPECT_TRUE(second.isError) << second.text;
            EXPECT_EQ(second.body["write_attempted"], false) << second.text;
            EXPECT_NE(second.body.value("saga_state", ""), "completed") << second.text;
        }
        const json state = serve.finish();
        EXPECT_EQ(dumpedTrackName(state, 0), "Lead Gtr");
        EXPECT_EQ(dumpedStripName(state, 0), "Lead Gtr");
        renames.push_back(nameFieldActions(serve.events()));
    }
    EXPECT_FALSE(renames.front().empty());
    EXPECT_EQ(renames.back(), renames.front()) << "the second key pressed no name field";
}

TEST_F(RepairRenameServed, AnOutputPickLogicProIgnoresHasTheCompensationPutTheNameBack) {
    auto scene = renameScene(home.path(), {{"input", "Input 1"}, {"output", "Output 1-2"}});
    scene["mixer"]["routingPopups"] = {{"faults", json::array({{{"kind", "leaf_ignored"}}})}};
    RenameServe serve(home.path(), scene);
    ASSERT_TRUE(serve.settled());
    const auto plan = serve.plan(kToStereoOutput, kLeadGtr);
    auto applied = serve.apply(plan, "repair-1");
    EXPECT_TRUE(applied.isError) << applied.text;
    EXPECT_EQ(applied.body["saga_state"], "fullyCompensated") << applied.text;
    ASSERT_EQ(applied.body["steps"].size(), 2u) << applied.text;
    EXPECT_EQ(applied.body["steps"][0]["operation_id"], "tracks.rename");
    EXPECT_EQ(applied.body["steps"][0]["evidence"]["verification"]["disposition"], "applied") << applied.text;
    EXPECT_EQ(applied.body["steps"][0]["compensation"]["disposition"], "verified") << applied.text;
    EXPECT_EQ(applied.body["steps"][0]["compensation"]["readback"]["observed"], "Gtr") << applied.text;
    // The rename and the output pick Logic Pro ignored went forward; only the rename was undone.
    const json summary = applied.body["compensation"]["journal_summary"];
    EXPECT_EQ(summary["forward_write_boundary_count"], 2) << summary;
    EXPECT_EQ(summary["compensation_write_boundary_count"], 1) << summary;
    const json state = serve.finish();
    EXPECT_EQ(dumpedTrackName(state, 0), "Gtr");
    EXPECT_EQ(dumpedStripName(state, 0), "Gtr");
    EXPECT_EQ(corvane::test::dumpedStripOutput(state, "Gtr"), "Output 1-2");
}

TEST_F(RepairRenameServed, ARenameTheApplicationDropsIsLeftUncertainAndNotRetried) {
    auto scene = renameScene(home.path(), kGtrPhysical);
    scene["trackRename"] = {{"ignoresRenamesAfter", 0}};
    RenameServe serve(home.path(), scene);
    ASSERT_TRUE(serve.settled());
    const auto plan = serve.plan(json::object(), kLeadGtr);
    auto applied = serve.apply(plan, "repair-1");
    EXPECT_TRUE(applied.isError) << applied.text;
    EXPECT_NE(applied.body["saga_state"], "completed") << applied.text;
    EXPECT_EQ(applied.body["verified"], false);
    ASSERT_EQ(applied.body["steps"].size(), 1u) << applied.text;
    const json& step = applied.body["steps"][0];
    EXPECT_EQ(step["result"]["state"], "B") << step;
    EXPECT_EQ(step["result"]["write_boundary_crossed"], true) << step;
    EXPECT_EQ(step["evidence"]["verification"]["readback"]["observed"], "Gtr") << step;
    EXPECT_EQ(applied.body["compensation"]["journal_summary"]["compensation_write_boundary_count"], 0) << applied.text;
    const json state = serve.finish();
    EXPECT_EQ(dumpedTrackName(state, 0), "Gtr");
    EXPECT_EQ(nameFieldActions(serve.events()).size(), 2u) << "one rename, not retried";
}

TEST_F(RepairRenameServed, ARenameWithTheCanonicalSendCompletesWithBoth) {
    json gtr = kGtrPhysical;
    gtr["sends"] = {{{"destination", "Bus 3"}, {"level", 0}, {"mode", "post_fader"}}};
    RenameServe serve(home.path(), renameScene(home.path(), gtr, {3, 5}));
    ASSERT_TRUE(serve.settled());
    // The census observes the scene's send as Gtr's slot 1, beside its empty slot 0.
    const auto plan = serve.plan({{"sends", {{{"target", "a"}, {"observed_ordinal", 1}, {"bus", 5}}}}}, kLeadGtr);
    std::vector<std::string> kinds;
    for (const auto& step : plan["steps"]) kinds.push_back(step.value("kind", ""));
    EXPECT_EQ(kinds, (std::vector<std::string>{"name", "local_send_output"})) << plan["steps"].dump();
    auto applied = serve.apply(plan, "repair-1");
    ASSERT_FALSE(applied.isError) << applied.text;
    EXPECT_EQ(applied.body["saga_state"], "completed") << applied.text;
    ASSERT_EQ(applied.body["steps"].size(), 2u) << applied.text;
    EXPECT_EQ(applied.body["steps"][1]["evidence"]["verification"]["readback"]["observed"], "bus:5") << applied.text;
    const json state = serve.finish();
    EXPECT_EQ(dumpedTrackName(state, 0), "Lead Gtr");
    const auto& strip = state["mixer"]["strips"][0];
    EXPECT_EQ(strip.value("track", ""), "Lead Gtr");
    ASSERT_EQ(strip.value("sends", json::array()).size(), 1u) << strip;
    EXPECT_EQ(strip["sends"][0].value("destination", ""), "Bus 5") << strip;
}

TEST_F(RepairRenameServed, ARenameAndAnInputGoalOfTheSameTrackBothComplete) {
    // The input step runs after the rename: its footprint expects the names the rename proved.
    RenameServe serve(home.path(), renameScene(home.path(), {{"input", "Bus 1"}, {"output", "Stereo Output"}}, {2}));
    ASSERT_TRUE(serve.settled());
    const auto plan = serve.plan(kRenamedInputToBus2, kLeadGtr);
    std::vector<std::string> kinds;
    for (const auto& step : plan["steps"]) kinds.push_back(step.value("kind", ""));
    EXPECT_EQ(kinds, (std::vector<std::string>{"name", "input_assignment"})) << plan["steps"].dump();
    auto applied = serve.apply(plan, "repair-1");
    ASSERT_FALSE(applied.isError) << applied.text;
    EXPECT_EQ(applied.body["saga_state"], "completed") << applied.text;
    const json state = serve.finish();
    EXPECT_EQ(dumpedTrackName(state, 0), "Lead Gtr");
    EXPECT_EQ(corvane::test::dumpedStripRouting(state, "Lead Gtr", "input"), "Bus 2");
}

TEST_F(RepairRenameServed, ACancelledRenameAndInputPutBothBackAndALaggingStripIsRefreshedThroughItsInputPopup) {
    // The saga is cancelled while Logic Pro holds the Bus 2 pick: the compensation puts the
    // input back, then the name, whose restored presentation is proven on the strip beside the
    // restored input. Strip titles that keep showing a renamed track's old name (until the strip's
    // input pop-up is opened and cancelled) get that refresh; titles that follow the name need none.
    const std::string receipt = "Restored-name input popup receipt: success=true,assignment_matches=true,"
                                "control_matches=true,popup=closed,focus=restored,error=none";
    for (bool lagging : {false, true}) {
        SCOPED_TRACE(lagging ? "strip titles lag the rename" : "strip titles follow the name");
        corvane::testing::TempDirectory rowHome;
        auto scene = renameScene(rowHome.path(), {{"input", "Bus 1"}, {"output", "Stereo Output"}}, {2});
        scene["mixer"]["presentTitles"] = true;
        scene["mixer"]["titlesLagRenames"] = lagging;
        scene["mixer"]["laggingTitlesStick"] = lagging;
        // The rename runs first; the cancellation comes once the pick is held, after the rename.
        const corvane::test::HeldAction pick(rowHome.path(), "mixer/inputmenu/Bus/menu/Bus 2");
        RenameServe serve(rowHome.path(), scene, {pick.environment()});
        ASSERT_TRUE(serve.settled());
        const auto plan = serve.plan(kRenamedInputToBus2, kLeadGtr);
        ASSERT_TRUE(plan.is_object() && plan.contains("plan_id")) << plan.dump();
        const int running = serve.startApply(plan, "repair-1");
        ASSERT_TRUE(pick.awaitReached(serve)) << serve.standardErrorSoFar();
        auto cancel = serve.call("logic_system", "saga_cancel", {{"idempotency_key", "repair-1"}});
        pick.release();
        ASSERT_TRUE(cancel);
        EXPECT_EQ(cancel->body["status"], "cancellation_requested") << cancel->text;
        auto applied = serve.answerTo(running);
        ASSERT_TRUE(applied);
        EXPECT_TRUE(applied->isError) << applied->text;
        EXPECT_EQ(applied->body["saga_state"], "fullyCompensated") << applied->text;
        ASSERT_EQ(applied->body["steps"].size(), 2u) << applied->text;
        // A step the cancellation came before has no compensation (null): here both ran.
        const json& name = applied->body["steps"][0]["compensation"];
        const json& input = applied->body["steps"][1]["compensation"];
        ASSERT_TRUE(name.is_object() && input.is_object()) << applied->text;
        EXPECT_EQ(name["disposition"], "verified") << name;
        EXPECT_EQ(name["readback"]["observed"], "Gtr") << name;
        EXPECT_EQ(input["disposition"], "verified") << input;
        EXPECT_EQ(input["readback"]["observed"], "bus:1") << input;
        const json state = serve.finish();
        EXPECT_EQ(dumpedTrackName(state, 0), "Gtr");
        EXPECT_EQ(dumpedStripName(state, 0), "Gtr");
        EXPECT_EQ(corvane::test::dumpedStripRouting(state, "Gtr", "input"), "Bus 1");
        const std::string log = serve.stderrText();
        EXPECT_NE(log.find("Restored-name inverse receipt: status=applied,proof_present=true"), std::string::npos);
        EXPECT_EQ(log.find(receipt) != std::string::npos, lagging) << log;
        EXPECT_EQ(log.find("Restored-name presentation refused at"), std::string::npos) << log;
    }
}

} // namespace
