// Applying approved repairs that sort the tracks or move Gtr's output, through the built test
// executable with the mutation saga on, over plans plan_session_repair made from a navigating
// inspection: Stereo Output to No Output granted only to the repair that owns it; a Bus change stopped
// before any pick when a peer's fader moved by hand, with its refusal lines logged at info only; a sort
// by track name, a sort that no longer starts from the captured order, and a sort Logic Pro ignores.

#include "CommandLine/TempDirectory.hpp"
#include "Transport/HarnessServe.hpp"

#include <algorithm>
#include <fstream>
#include <map>

// Named: the folder's files are compiled together.
namespace repair_sort_output_served {

using json = nlohmann::json;
namespace fs = std::filesystem;

const std::string kSortMenu = "menubar/Track/menu/Sort Tracks by/menu/";
const std::string kNameSortLeaf = kSortMenu + "Track Name";

void writePackage(const fs::path& home, std::size_t tracks) {
    const fs::path package = home / "Song.logicx";
    fs::create_directories(package / "Resources");
    fs::create_directories(package / "Alternatives" / "000");
    std::ofstream(package / "Resources" / "ProjectInformation.plist") << "<plist/>";
    std::ofstream(package / "Alternatives" / "000" / "ProjectData") << "data";
    std::ofstream(package / "Alternatives" / "000" / "MetaData.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        << "<key>NumberOfTracks</key><integer>" << tracks << "</integer>\n</dict>\n</plist>\n";
}

// Gtr (audio, selected, no input slot) on `output`, with aux tracks receiving the listed buses; the
// Mixer shown and following the selection.
json outputScene(const fs::path& home, const std::string& output, const std::vector<int>& auxBuses) {
    json tracks = {{{"name", "Gtr"}, {"type", "audio"}, {"selected", true}}};
    json strips = {{{"track", "Gtr"}, {"input", ""}, {"output", output}}};
    for (int bus : auxBuses) {
        const std::string name = "Aux " + std::to_string(bus);
        tracks.push_back({{"name", name}, {"type", "aux"}});
        strips.push_back({{"track", name}, {"input", "Bus " + std::to_string(bus)}});
    }
    writePackage(home, tracks.size());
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

// Charlie, Alpha, Bravo (Alpha muted, so that "used" orders them apart from both the captured and the
// name order), keyboard focus in the track area.
json sortScene(const fs::path& home) {
    writePackage(home, 3);
    return {{"project", {{"name", "Song"}, {"path", (home / "Song.logicx").string()}}},
            {"tracks",
             {{{"name", "Charlie"}, {"type", "audio"}},
              {{"name", "Alpha"}, {"type", "audio"}, {"mute", true}},
              {{"name", "Bravo"}, {"type", "audio"}}}},
            {"mixer", {{"area", "labelled"}, {"navigation", {{"focus", "tracks"}}}}}};
}

class RepairServe : public corvane::test::Serve {
  public:
    RepairServe(const fs::path& home, const json& scene, std::vector<std::string> environment = {},
                const std::vector<std::string>& ignoredPresses = {})
        : corvane::test::Serve(home, ignoredPresses, corvane::test::writeServeScene(home, scene),
                               withSaga(home, std::move(environment)), false, true),
          home_(home) {}
    Answer tool(const std::string& tool, const std::string& command, const json& params) {
        auto answer = call(tool, command, params);
        return answer ? *answer : Answer{json(), true, "(no answer)"};
    }
    Answer project(const std::string& command, const json& params) { return tool("logic_project", command, params); }

    // Inspects `domains` with navigation, keeping the references by track name, and plans `sections`
    // (its targets: a = Gtr when there is one).
    json plan(const json& domains, const json& sections) {
        auto inspection = project("inspect_session", {{"domains", domains}, {"allow_ui_navigation", true}});
        EXPECT_FALSE(inspection.isError) << inspection.text;
        for (const auto& row : inspection.body["tracks"]["rows"])
            trackRefs[row.value("name", "")] = row.value("track_ref", json());
        if (inspection.body.contains("strips"))
            for (const auto& row : inspection.body["strips"]["rows"])
                stripRefs[row.value("name", "")] = row.value("mixer_strip_ref", json());
        json targets = json::array();
        if (trackRefs.contains("Gtr")) targets.push_back({{"handle", "a"}, {"track_ref", trackRefs["Gtr"]}});
        json policy = {{"schema", "corvane_repair_policy.v1"},
                       {"project_ref", inspection.body["project"]["project_ref"]},
                       {"targets", targets}};
        policy.update(sections);
        auto planned = project("plan_session_repair", {{"snapshot_id", inspection.body["snapshot_id"]}, {"policy", policy}});
        EXPECT_FALSE(planned.isError) << planned.text;
        EXPECT_EQ(planned.body["executable"], true) << planned.text;
        EXPECT_EQ(planned.body["steps"].size(), 1u) << planned.text;
        return planned.body;
    }
    Answer apply(const json& plan) {
        return project("apply_session_repair", {{"plan_id", plan["plan_id"]},
                                                {"digest", plan["digest"]},
                                                {"confirmed", true},
                                                {"idempotency_key", "repair-1"}});
    }
    std::string stderrText() const { return corvane::test::slurp(home_ / "stderr.log"); }

    std::map<std::string, json> trackRefs, stripRefs;

  private:
    static std::vector<std::string> withSaga(const fs::path& home, std::vector<std::string> environment) {
        environment.push_back("CORVANE_ADR004_MUTATION_SAGA=1");
        for (const auto& entry : corvane::test::privateServeRuntime(home)) environment.push_back(entry);
        return environment;
    }
    fs::path home_;
};

// The picks the application received: a press inside a pop-up right after the press that opened it
// (a read only cancels what it opened).
std::size_t picks(const json& events) {
    std::size_t count = 0;
    bool afterPress = false;
    for (const auto& action : events.value("actions", json::array())) {
        const std::string text = action.is_string() ? action.get<std::string>() : std::string();
        const bool press = text.starts_with("AXPress ");
        if (press && afterPress) {
            ++count;
            afterPress = false;
        } else {
            afterPress = press;
        }
    }
    return count;
}

// The presses of Sort Tracks by leaves, by leaf title.
std::vector<std::string> sortPresses(const json& events) {
    std::vector<std::string> leaves;
    const std::string press = "AXPress " + kSortMenu;
    for (const auto& action : events.value("actions", json::array()))
        if (action.is_string() && action.get<std::string>().starts_with(press))
            leaves.push_back(action.get<std::string>().substr(press.size()));
    return leaves;
}

// The track names of the dumped scene, in header order.
std::vector<std::string> dumpedOrder(const json& state) {
    std::vector<std::string> names;
    for (const auto& track : state.value("tracks", json::array())) names.push_back(track.value("name", ""));
    return names;
}

// Whether `message` was logged under "saga" at info, and whether it was logged at all.
bool loggedAtInfo(const std::string& text, const std::string& message) {
    return text.find("[INFO] [saga] " + message + " (") != std::string::npos;
}
bool loggedAtAll(const std::string& text, const std::string& message) {
    return text.find("] " + message + " (") != std::string::npos;
}

struct RepairSortAndOutputServed : ::testing::Test {
    corvane::testing::TempDirectory home;
};

TEST_F(RepairSortAndOutputServed, StereoOutputToNoOutputIsTheRepairsOwnChange) {
    RepairServe serve(home.path(), outputScene(home.path(), "Stereo Output", {5}));
    ASSERT_TRUE(serve.settled());
    auto plan = serve.plan({"tracks", "strips", "associations", "routing"},
                           {{"outputs", {{{"target", "a"}, {"output", "no_output"}}}}});
    auto apply = serve.apply(plan);
    ASSERT_FALSE(apply.isError) << apply.text;
    EXPECT_EQ(apply.body["saga_state"], "completed") << apply.text;
    auto state = serve.finish();
    EXPECT_EQ(corvane::test::dumpedStripOutput(state, "Gtr"), "No Output") << apply.text;
    EXPECT_EQ(picks(serve.events()), 1u) << serve.events()["actions"].dump();
}

// Outside a repair nothing owns the change: without the current output named, the write refuses it.
TEST_F(RepairSortAndOutputServed, OutsideARepairTheSameNoOutputChangeIsRefused) {
    RepairServe serve(home.path(), outputScene(home.path(), "Stereo Output", {5}));
    ASSERT_TRUE(serve.settled());
    auto inspection = serve.project("inspect_session", {{"domains", {"tracks", "strips", "associations", "routing"}},
                                                        {"allow_ui_navigation", true}});
    ASSERT_FALSE(inspection.isError) << inspection.text;
    json strip;
    for (const auto& row : inspection.body["strips"]["rows"])
        if (row.value("name", "") == "Gtr") strip = row.value("mixer_strip_ref", json());
    ASSERT_TRUE(strip.is_string()) << inspection.text;
    auto answer = serve.tool("logic_mixer", "set_output_verified",
                             {{"target_ref", strip}, {"destination", {{"kind", "no_output"}}}});
    EXPECT_TRUE(answer.isError) << answer.text;
    EXPECT_EQ(answer.body["state"], "C") << answer.text;
    EXPECT_EQ(answer.body["error"], "unsupported_state") << answer.text;
    EXPECT_EQ(answer.body["hint"],
              "No Output changes require the current physical source, explicit matching expected_current and an owned "
              "Stereo Output/No Output change; nothing was pressed.")
        << answer.text;
    EXPECT_EQ(corvane::test::dumpedStripOutput(serve.finish(), "Gtr"), "Stereo Output");
    EXPECT_EQ(picks(serve.events()), 0u) << serve.events()["actions"].dump();
}

TEST_F(RepairSortAndOutputServed, APeerFaderMovedAfterPlanningStopsTheBusChangeBeforeAnyPick) {
    struct Row {
        const char* name;
        const char* level;
        bool lines;
    };
    for (const Row& row : {Row{"logged at info", "LOG_LEVEL=info", true}, Row{"warnings only", "LOG_LEVEL=warn", false}}) {
        SCOPED_TRACE(row.name);
        corvane::testing::TempDirectory rowHome;
        // Aux 5's fader moves when the test's own read after planning presses its output slot (the
        // inspection pressed it first).
        RepairServe serve(rowHome.path(), outputScene(rowHome.path(), "Bus 2", {2, 5}),
                          {row.level, "CORVANE_HARNESS_HAND_EDIT=moveFader|Aux 5||-12|mixer/strip/3/output|2"});
        ASSERT_TRUE(serve.settled());
        auto plan = serve.plan({"tracks", "strips", "associations", "routing"}, {{"outputs", {{{"target", "a"}, {"bus", 5}}}}});
        auto read = serve.tool("logic_mixer", "get_output_verified", {{"target_ref", serve.stripRefs["Aux 5"]}});
        EXPECT_FALSE(read.isError) << read.text;
        auto apply = serve.apply(plan);
        EXPECT_TRUE(apply.isError) << apply.text;
        EXPECT_NE(apply.body["saga_state"], "completed") << apply.text;
        // The reason reaches the answer whatever the log level: the footprint's stage, then the
        // prerequisite that asked for it.
        EXPECT_EQ(apply.body["write_attempted"], false) << apply.text;
        EXPECT_EQ(apply.body["issues"][0].value("reason", "").rfind(
                      "Canonical output footprint refused at protected_scalars_plugins_2; Canonical Bus prerequisite "
                      "refused at entry_footprint",
                      0),
                  0u)
            << apply.text;
        auto state = serve.finish();
        EXPECT_EQ(corvane::test::dumpedStripOutput(state, "Gtr"), "Bus 2") << apply.text;
        EXPECT_EQ(picks(serve.events()), 0u) << serve.events()["actions"].dump();
        const auto text = serve.stderrText();
        for (const char* line : {"Canonical Bus prerequisite refused at entry_footprint",
                                 "Canonical Bus output reading refused at input_prerequisites"}) {
            EXPECT_EQ(loggedAtInfo(text, line), row.lines) << line << "\n" << text;
            EXPECT_EQ(loggedAtAll(text, line), row.lines) << line << "\n" << text;
        }
    }
}

// The sort policy from a tracks-only inspection: name order, back by creation date.
json sortPlan(RepairServe& serve) {
    auto inspection = serve.project("inspect_session", {{"domains", {"tracks"}}, {"allow_ui_navigation", true}});
    EXPECT_FALSE(inspection.isError) << inspection.text;
    for (const auto& row : inspection.body["tracks"]["rows"])
        serve.trackRefs[row.value("name", "")] = row.value("track_ref", json());
    const json policy = {{"schema", "corvane_repair_policy.v1"},
                         {"project_ref", inspection.body["project"]["project_ref"]},
                         {"targets", json::array()},
                         {"presentation",
                          {{"sort",
                            {{"criterion", "track_name"},
                             {"expected_order", {serve.trackRefs["Alpha"], serve.trackRefs["Bravo"], serve.trackRefs["Charlie"]}},
                             {"inverse_criterion", "creation_date"}}}}}};
    auto planned = serve.project("plan_session_repair", {{"snapshot_id", inspection.body["snapshot_id"]}, {"policy", policy}});
    EXPECT_FALSE(planned.isError) << planned.text;
    EXPECT_EQ(planned.body["executable"], true) << planned.text;
    EXPECT_EQ(planned.body["steps"].size(), 1u) << planned.text;
    return planned.body;
}

TEST_F(RepairSortAndOutputServed, ASortByTrackNameReordersTheHeaders) {
    RepairServe serve(home.path(), sortScene(home.path()));
    ASSERT_TRUE(serve.settled());
    auto plan = sortPlan(serve);
    auto apply = serve.apply(plan);
    ASSERT_FALSE(apply.isError) << apply.text;
    EXPECT_EQ(apply.body["saga_state"], "completed") << apply.text;
    auto state = serve.finish();
    EXPECT_EQ(dumpedOrder(state), (std::vector<std::string>{"Alpha", "Bravo", "Charlie"})) << apply.text;
    EXPECT_EQ(sortPresses(serve.events()), std::vector<std::string>{"Track Name"}) << serve.events()["actions"].dump();
}

TEST_F(RepairSortAndOutputServed, ASortOffItsCapturedOrderOrIgnoredIsNeverCompleted) {
    {
        SCOPED_TRACE("sorted by use after planning");
        corvane::testing::TempDirectory rowHome;
        RepairServe serve(rowHome.path(), sortScene(rowHome.path()));
        ASSERT_TRUE(serve.settled());
        auto plan = sortPlan(serve);
        auto sorted = serve.tool("logic_tracks", "sort_verified",
                                 {{"criterion", "used"},
                                  {"expected_order", {serve.trackRefs["Charlie"], serve.trackRefs["Bravo"], serve.trackRefs["Alpha"]}},
                                  {"confirmed", true}});
        EXPECT_EQ(sorted.body["state"], "A") << sorted.text;
        auto apply = serve.apply(plan);
        // That sort made every reference issued before it stale: the apply refuses the plan before
        // its saga runs.
        EXPECT_TRUE(apply.isError) << apply.text;
        EXPECT_EQ(apply.body["error"], "stale_target_reference") << apply.text;
        EXPECT_EQ(apply.body["write_attempted"], false) << apply.text;
        auto state = serve.finish();
        EXPECT_EQ(dumpedOrder(state), (std::vector<std::string>{"Charlie", "Bravo", "Alpha"})) << apply.text;
        // Only the test's own sort was pressed.
        EXPECT_EQ(sortPresses(serve.events()), std::vector<std::string>{"Used, Unused"}) << serve.events()["actions"].dump();
    }
    {
        SCOPED_TRACE("the name leaf ignored");
        corvane::testing::TempDirectory rowHome;
        RepairServe serve(rowHome.path(), sortScene(rowHome.path()), {}, {kNameSortLeaf});
        ASSERT_TRUE(serve.settled());
        auto plan = sortPlan(serve);
        auto apply = serve.apply(plan);
        // Written but not proven, then read back in the captured order: a failure, never completed,
        // with nothing to undo and no restoring sort for a sort never applied.
        EXPECT_TRUE(apply.isError) << apply.text;
        EXPECT_EQ(apply.body["success"], false) << apply.text;
        EXPECT_EQ(apply.body["verified"], false) << apply.text;
        EXPECT_EQ(apply.body["saga_state"], "partiallyApplied") << apply.text;
        EXPECT_EQ(apply.body["compensation"]["status"], "not_needed") << apply.text;
        ASSERT_EQ(apply.body["steps"].size(), 1u) << apply.text;
        const json step = apply.body["steps"][0];
        EXPECT_EQ(step["result"]["state"], "B") << step.dump();
        EXPECT_EQ(step["result"]["write_boundary_crossed"], true) << step.dump();
        EXPECT_EQ(step["evidence"]["verification"]["disposition"], "notApplied") << step.dump();
        EXPECT_EQ(step["compensation"]["disposition"], "notNeeded") << step.dump();
        EXPECT_EQ(step["compensation"]["readback"]["observed"], step["evidence"]["before_state"]["observed"])
            << "the order read back is the captured one: " << step.dump();
        auto state = serve.finish();
        EXPECT_EQ(dumpedOrder(state), (std::vector<std::string>{"Charlie", "Alpha", "Bravo"})) << apply.text;
        EXPECT_EQ(sortPresses(serve.events()), std::vector<std::string>{"Track Name"}) << serve.events()["actions"].dump();
    }
}

} // namespace repair_sort_output_served
