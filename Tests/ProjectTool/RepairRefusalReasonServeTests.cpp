// An approved repair refused by its preflight after a hand change, through the built test executable
// with the mutation saga on, for the input, No Output, Bus, track order and Mixer visibility steps
// (the Send step's rows are RepairSendCustodyServed's): the plan is drawn from a navigating inspection,
// the user changes the project by hand (landing on the test's own read or zoom once the plan is
// drawn), and the apply answers "write_attempted" false with the reason the step's read found in the
// step's issue, with warnings only logged, and changes nothing the repair was to change.

#include "CommandLine/TempDirectory.hpp"
#include "Transport/HarnessServe.hpp"

#include <fstream>
#include <functional>
#include <map>

// Named: the folder's files are compiled together.
namespace repair_refusal_reason_served {

using json = nlohmann::json;
namespace fs = std::filesystem;

void writeReasonPackage(const fs::path& home, std::size_t tracks) {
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
// its Bus; the Mixer shown and following the selection.
json mixerScene(const fs::path& home, const json& gtr, const std::vector<int>& auxBuses) {
    json first = {{"track", "Gtr"}};
    first.update(gtr);
    json tracks = {{{"name", "Gtr"}, {"type", "audio"}, {"selected", true}}};
    json strips = json::array({first});
    for (int bus : auxBuses) {
        const std::string name = "Aux " + std::to_string(bus);
        tracks.push_back({{"name", name}, {"type", "aux"}});
        strips.push_back({{"track", name}, {"input", "Bus " + std::to_string(bus)}});
    }
    writeReasonPackage(home, tracks.size());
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

// Charlie, Alpha, Bravo, keyboard focus in the track area; the Mixer shown or hidden.
json tracksScene(const fs::path& home, bool mixerShown) {
    writeReasonPackage(home, 3);
    return {{"project", {{"name", "Song"}, {"path", (home / "Song.logicx").string()}}},
            {"tracks",
             {{{"name", "Charlie"}, {"type", "audio"}, {"selected", true}},
              {{"name", "Alpha"}, {"type", "audio"}},
              {{"name", "Bravo"}, {"type", "audio"}}}},
            {"windows", {{"mixer", mixerShown}}},
            {"mixer", {{"area", "labelled"}, {"navigation", {{"focus", "tracks"}}}}}};
}

class ReasonServe : public corvane::test::Serve {
  public:
    ReasonServe(const fs::path& home, const json& scene, std::vector<std::string> environment)
        : corvane::test::Serve(home, {}, corvane::test::writeServeScene(home, scene), withSaga(home, std::move(environment)),
                               false, true),
          home_(home) {}
    Answer tool(const std::string& tool, const std::string& command, const json& params) {
        auto answer = call(tool, command, params);
        return answer ? *answer : Answer{json(), true, "(no answer)"};
    }
    Answer project(const std::string& command, const json& params) { return tool("logic_project", command, params); }

    // Inspects `domains` with navigation, keeping the references by name, and plans `sections` (and
    // `names`) with target a = Gtr when there is one; `sections` may name tracks by "@Name".
    json plan(const json& domains, json sections, const json& names = json()) {
        auto inspection = project("inspect_session", {{"domains", domains}, {"allow_ui_navigation", true}});
        EXPECT_FALSE(inspection.isError) << inspection.text;
        for (const auto& row : inspection.body["tracks"]["rows"])
            trackRefs[row.value("name", "")] = row.value("track_ref", json());
        if (inspection.body.contains("strips"))
            for (const auto& row : inspection.body["strips"]["rows"])
                stripRefs[row.value("name", "")] = row.value("mixer_strip_ref", json());
        json targets = json::array();
        if (trackRefs.contains("Gtr")) targets.push_back({{"handle", "a"}, {"track_ref", trackRefs["Gtr"]}});
        resolveNames(sections);
        json policy = {{"schema", "corvane_repair_policy.v1"},
                       {"project_ref", inspection.body["project"]["project_ref"]},
                       {"targets", targets}};
        policy.update(sections);
        json params = {{"snapshot_id", inspection.body["snapshot_id"]}, {"policy", policy}};
        if (!names.is_null()) params["names"] = names;
        auto planned = project("plan_session_repair", params);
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
    void resolveNames(json& value) {
        if (value.is_string() && value.get<std::string>().starts_with("@")) {
            value = trackRefs[value.get<std::string>().substr(1)];
        } else if (value.is_structured()) {
            for (auto& item : value) resolveNames(item);
        }
    }
    static std::vector<std::string> withSaga(const fs::path& home, std::vector<std::string> environment) {
        environment.push_back("CORVANE_ADR004_MUTATION_SAGA=1");
        for (const auto& entry : corvane::test::privateServeRuntime(home)) environment.push_back(entry);
        return environment;
    }
    fs::path home_;
};

// A press inside a pop-up right after the press that opened it (a read only cancels what it opened).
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

// The actions that would change the project besides a pick: a name field's press or commit, or a Sort
// Tracks by leaf.
std::vector<std::string> writingActions(const json& events) {
    std::vector<std::string> out;
    for (const auto& action : events.value("actions", json::array())) {
        if (!action.is_string()) continue;
        const std::string text = action.get<std::string>();
        if (text.ends_with("/name") || text.find("Sort Tracks by/menu/") != std::string::npos) out.push_back(text);
    }
    return out;
}

struct RepairRefusalReasonServed : ::testing::Test {};

TEST_F(RepairRefusalReasonServed, EveryStepKindRefusedAfterAHandChangeNamesItsReason) {
    // The test's own read of Aux 5's output once the plan is drawn: the inspection pressed its slot
    // first, so a hand change armed on the second press lands here.
    const auto readAux5 = [](ReasonServe& serve) {
        auto read = serve.tool("logic_mixer", "get_output_verified", {{"target_ref", serve.stripRefs["Aux 5"]}});
        EXPECT_FALSE(read.isError) << read.text;
    };
    // The test's own zoom once the plan is drawn: a hand change armed on its value write lands here.
    const auto zoom = [](ReasonServe& serve) {
        auto set = serve.tool("logic_navigate", "set_zoom", {{"axis", "horizontal"}, {"level", 5}});
        EXPECT_FALSE(set.isError) << set.text;
    };
    const json routing = {"tracks", "strips", "associations", "routing"};
    struct Row {
        const char* name;
        std::function<json(const fs::path&)> scene;
        json domains;
        json sections;
        json names;
        std::string change; // the hand change
        std::function<void(ReasonServe&)> after;
        const char* operation;
        std::string reason; // the issue's reason starts with it
        std::function<bool(const json& state)> untouched; // what the repair would have changed, as it was
    };
    const auto gtrRouting = [](const char* key, const char* value) {
        return [key, value](const json& state) { return corvane::test::dumpedStripRouting(state, "Gtr", key) == value; };
    };
    const std::string aux5Fader = "moveFader|Aux 5||-12|mixer/strip/2/output|2";
    const std::vector<Row> rows = {
        {"an input, a peer's fader moved",
         [](const fs::path& home) { return mixerScene(home, {{"input", "Bus 1"}, {"output", "Stereo Output"}}, {5}); },
         routing, {{"inputs", {{{"target", "a"}, {"bus", 2}}}}}, json(), "HAND_EDIT=" + aux5Fader, readAux5,
         "mixer.set_input_bus_verified", "Input Saga footprint refused at protected_scalars_plugins_1",
         gtrRouting("input", "Bus 1")},
        {"No Output, a peer's fader moved",
         [](const fs::path& home) { return mixerScene(home, {{"input", ""}, {"output", "Stereo Output"}}, {5}); },
         routing, {{"outputs", {{{"target", "a"}, {"output", "no_output"}}}}}, json(), "HAND_EDIT=" + aux5Fader,
         readAux5, "mixer.set_output_verified",
         "Canonical output footprint refused at protected_scalars_plugins_1; Canonical output reading refused at "
         "unavailable_peer_recovery",
         gtrRouting("output", "Stereo Output")},
        {"a Bus, a peer's fader moved",
         [](const fs::path& home) { return mixerScene(home, {{"input", ""}, {"output", "Bus 2"}}, {5, 2}); },
         routing, {{"outputs", {{{"target", "a"}, {"bus", 5}}}}}, json(), "HAND_EDIT=" + aux5Fader, readAux5,
         "mixer.set_output_verified",
         "Canonical output footprint refused at protected_scalars_plugins_1; Canonical Bus prerequisite refused at "
         "entry_footprint",
         gtrRouting("output", "Bus 2")},
        {"the track order, a track renamed by hand", [](const fs::path& home) { return tracksScene(home, false); },
         {"tracks"},
         {{"presentation",
           {{"sort",
             {{"criterion", "track_name"},
              {"expected_order", {"@Alpha", "@Bravo", "@Charlie"}},
              {"inverse_criterion", "creation_date"}}}}}},
         json(), "HAND_EDIT=rename|Alpha|Zulu||tracks/hzoom|1", zoom, "tracks.sort_verified", "Track order read refused at leaf_order",
         [](const json& state) {
             std::vector<std::string> names;
             for (const auto& track : state["tracks"]) names.push_back(track.value("name", ""));
             return names == std::vector<std::string>{"Charlie", "Zulu", "Bravo"};
         }},
        {"the Mixer shown, a track name being edited", [](const fs::path& home) { return tracksScene(home, false); },
         {"tracks", "strips"}, {{"presentation", {{"mixer_visible", true}}}}, json(),
         // The inspection reads the zoom slider's value four times with the Mixer hidden; the zoom is the fifth.
         "PERTURB=tracks/hzoom|AXValue|5|textEditing|Alpha", zoom, "navigate.toggle_view",
         "Mixer visibility read refused at verification_navigation",
         [](const json& state) { return !state.value("windows", json::object()).value("mixer", false); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        corvane::testing::TempDirectory home;
        // Warnings only: the reason reaches the answer whatever the log shows.
        ReasonServe serve(home.path(), row.scene(home.path()), {"LOG_LEVEL=warn", "CORVANE_HARNESS_" + row.change});
        ASSERT_TRUE(serve.settled());
        const json plan = serve.plan(row.domains, row.sections, row.names);
        if (!plan.contains("steps") || plan["steps"].size() != 1u) {
            ADD_FAILURE() << "not a one-step plan: " << plan.dump();
            continue;
        }
        row.after(serve);
        const auto applied = serve.apply(plan);
        EXPECT_TRUE(applied.isError) << applied.text;
        EXPECT_EQ(applied.body["state"], "C") << applied.text;
        EXPECT_EQ(applied.body["hint"], "Saga preflight rejected the plan") << applied.text;
        EXPECT_EQ(applied.body["write_attempted"], false) << applied.text;
        const json issues = applied.body.value("issues", json::array());
        EXPECT_EQ(issues.size(), 1u) << applied.text;
        const json issue = issues.empty() ? json::object() : issues[0];
        EXPECT_EQ(issue["code"], "before_state_unavailable") << issue;
        EXPECT_EQ(issue["operation_id"], row.operation) << issue;
        const std::string reason = issue.value("reason", "");
        EXPECT_FALSE(reason.empty()) << issue;
        EXPECT_EQ(reason.rfind(row.reason, 0), 0u) << issue;
        const json state = serve.finish();
        EXPECT_TRUE(row.untouched(state)) << state.dump();
        // Nothing picked in a routing pop-up (the Mixer scenes' reads only open and cancel their own).
        if (row.domains.size() > 2) {
            EXPECT_EQ(picks(serve.events()), 0u) << serve.events()["actions"].dump();
        }
        EXPECT_EQ(writingActions(serve.events()), std::vector<std::string>{}) << serve.events()["actions"].dump();
    }
}

} // namespace repair_refusal_reason_served
