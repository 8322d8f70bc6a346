// inspect_session through the built test executable serving its full tool set against small Mixer
// scenes: the report a passive census answers, the reasons a filtered Mixer or a disagreeing project
// file adds, the requested domains, retention and lookup, a project that changes under the read, and a
// navigating census that opens hidden and stacked tracks, reads them and puts everything back.

#include "CommandLine/TempDirectory.hpp"
#include "Transport/HarnessServe.hpp"

#include <regex>
#include <set>

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// The project package as Logic Pro saves it, stating `tracks` tracks.
void writeInspectPackage(const fs::path& home, int tracks) {
    const fs::path package = home / "Song.logicx";
    fs::create_directories(package / "Resources");
    fs::create_directories(package / "Alternatives" / "000");
    std::ofstream(package / "Resources" / "ProjectInformation.plist") << "<plist/>";
    std::ofstream(package / "Alternatives" / "000" / "ProjectData") << "data";
    std::ofstream(package / "Alternatives" / "000" / "MetaData.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        << "<key>NumberOfTracks</key><integer>" << tracks << "</integer>\n</dict>\n</plist>\n";
}

const json shownPresentation = {{"shown", true}, {"mode", "all"}};

json inspectScene(const fs::path& home, const json& presentation = shownPresentation,
                  const json& project = json::object()) {
    json scene = {{"project", {{"name", "Song"}, {"path", (home / "Song.logicx").string()}}},
                  {"tracks", {{{"name", "Bass"}, {"type", "audio"}}, {{"name", "Keys"}, {"type", "software_instrument"}}}},
                  {"windows", {{"mixer", true}}},
                  {"mixer", {{"area", "labelled"}}}};
    if (!presentation.empty()) scene["mixer"]["presentation"] = presentation;
    for (const auto& [key, value] : project.items()) scene["project"][key] = value;
    return scene;
}

class InspectServe : public corvane::test::Serve {
  public:
    InspectServe(const fs::path& home, const json& scene, std::vector<std::string> environment = {},
                 std::vector<std::string> ignoredPresses = {})
        : corvane::test::Serve(home, ignoredPresses, writeScene(home, scene), environment, false, true) {}
    Answer project(const std::string& command, const json& params = json::object()) {
        auto answer = call("logic_project", command, params);
        return answer ? *answer : Answer{json(), true, "(no answer)"};
    }

  private:
    static fs::path writeScene(const fs::path& home, const json& scene) {
        const fs::path path = home / "scene.json";
        std::ofstream(path) << scene.dump();
        return path;
    }
};

std::vector<std::string> inspectReasons(const json& section) {
    std::vector<std::string> out;
    for (const auto& reason : section["reasons"]) out.push_back(reason.get<std::string>());
    return out;
}

struct InspectServed : ::testing::Test {
    corvane::testing::TempDirectory home;
};

TEST_F(InspectServed, APassiveCensusAnswersOneCompactReportAndTouchesNothing) {
    writeInspectPackage(home.path(), 2);
    InspectServe serve(home.path(), inspectScene(home.path()));
    ASSERT_TRUE(serve.settled());
    auto answer = serve.project("inspect_session");
    ASSERT_FALSE(answer.isError) << answer.text;
    const auto& report = answer.body;
    EXPECT_EQ(answer.text.find('\n'), std::string::npos);
    EXPECT_EQ(answer.text.rfind("{\"associations\":", 0), 0u) << "keys in byte order";
    EXPECT_NE(answer.text.find("\"file_path\":\"\\/"), std::string::npos) << "slashes are escaped";
    EXPECT_EQ(report["schema"], "corvane_session_population.v1");
    EXPECT_TRUE(std::regex_match(report["snapshot_id"].get<std::string>(),
                                 std::regex("snap_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
        << report["snapshot_id"];
    EXPECT_EQ(report["requested_domains"], json({"tracks", "strips", "associations", "hierarchy"}));
    EXPECT_EQ(report["snapshot_retention"],
              json({{"capacity", 8}, {"max_bytes", 2097152}, {"retained", true}, {"ttl_seconds", 60}}));
    EXPECT_EQ(report["project"]["status"], "issued") << answer.text;
    EXPECT_TRUE(report["project"].contains("project_ref"));
    EXPECT_EQ(report["ui_effects"]["navigation_performed"], false);
    EXPECT_EQ(report["ui_effects"]["restoration"], "not_applicable");
    EXPECT_EQ(report["strips"]["coverage"], "partial") << answer.text;
    EXPECT_EQ(inspectReasons(report["strips"]), std::vector<std::string>{"count_is_the_only_end_witness"});
    ASSERT_EQ(report["strips"]["rows"].size(), 2u) << answer.text;
    for (const auto& row : report["strips"]["rows"]) {
        EXPECT_EQ(row["name_status"], "observed") << row;
        EXPECT_TRUE(row.contains("input_status")) << row;
        EXPECT_TRUE(row.contains("mixer_strip_ref")) << row;
    }
    EXPECT_EQ(report["associations"]["coverage"], "unavailable");
    EXPECT_FALSE(report.contains("routing"));

    // A retained report is answered again byte for byte under its snapshot id.
    auto again = serve.project("inspect_session", {{"snapshot_id", report["snapshot_id"]}});
    EXPECT_FALSE(again.isError);
    EXPECT_EQ(again.text, answer.text);

    serve.finish();
    auto events = serve.events();
    EXPECT_EQ(events["presses"], 0) << events.dump();
    EXPECT_EQ(events["events"], json::array()) << events.dump();
}

// A project reference that no longer names the open project is refused by the server's check under
// the call's tool and command, before the inspection's own check and before anything is read; a lookup
// by snapshot id meets the same check first.
TEST_F(InspectServed, AStaleProjectReferenceIsRefusedUnderTheCallsOperationName) {
    writeInspectPackage(home.path(), 2);
    InspectServe serve(home.path(), inspectScene(home.path()));
    ASSERT_TRUE(serve.settled());
    const std::string stale = "prj_0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";
    for (const json& params : {json{{"project_ref", stale}},
                               json{{"project_ref", stale}, {"domains", json::array({"tracks"})}},
                               json{{"project_ref", stale}, {"snapshot_id", "snap_x"}}}) {
        SCOPED_TRACE(params.dump());
        auto answer = serve.project("inspect_session", params);
        EXPECT_TRUE(answer.isError);
        EXPECT_EQ(answer.body, (json{{"error", "stale_target_reference"},
                                     {"hint", "project_ref is stale or does not identify the current project"},
                                     {"operation", "logic_project.inspect_session"},
                                     {"project_ref", stale},
                                     {"state", "C"},
                                     {"success", false},
                                     {"write_attempted", false}}))
            << answer.text;
    }
    serve.finish();
    auto events = serve.events();
    EXPECT_EQ(events["presses"], 0) << events.dump();
    EXPECT_EQ(events["events"], json::array()) << events.dump();
}

TEST_F(InspectServed, AFilteredMixerAndADisagreeingProjectFileNameTheirReasons) {
    const json filters = {{"audio", true}, {"instrument", true}, {"aux", true},  {"bus", true},
                          {"input", true}, {"output", true},     {"master_vca", true}, {"midi", false}};
    InspectServe serve(home.path(), inspectScene(home.path(), {{"shown", true}, {"mode", "all"}, {"filters", filters}},
                                                 {{"savedTrackCount", 5}}));
    ASSERT_TRUE(serve.settled());
    // The saved package states five tracks while the rail shows two.
    ASSERT_FALSE(serve.project("save").isError);
    auto answer = serve.project("inspect_session", {{"domains", {"tracks", "strips"}}});
    ASSERT_FALSE(answer.isError) << answer.text;
    const auto& report = answer.body;
    EXPECT_EQ(inspectReasons(report["strips"]),
              (std::vector<std::string>{"mixer_presentation_filtered", "count_is_the_only_end_witness"}));
    EXPECT_EQ(report["strips"]["witnesses"]["presentation"]["type_filters"]["midi"], false);
    auto tracks = inspectReasons(report["tracks"]);
    EXPECT_NE(std::find(tracks.begin(), tracks.end(), "track_readback_gap"), tracks.end()) << answer.text;
    EXPECT_EQ(report["tracks"]["witnesses"]["expected_count"], 5) << answer.text;
    EXPECT_EQ(report["tracks"]["witnesses"]["expected_count_matches_rail"], false);
    EXPECT_EQ(report["tracks"]["witnesses"]["count"], 2);
    serve.finish();
}

TEST_F(InspectServed, RequestedDomainsDecideTheSections) {
    writeInspectPackage(home.path(), 2);
    InspectServe serve(home.path(), inspectScene(home.path()));
    ASSERT_TRUE(serve.settled());
    auto color = serve.project("inspect_session", {{"domains", {"color"}}});
    ASSERT_FALSE(color.isError) << color.text;
    EXPECT_EQ(color.body["color"], json({{"coverage", "unavailable"}, {"reasons", {"color_deferred_to_issue_970"}}}));
    EXPECT_EQ(inspectReasons(color.body["tracks"]), std::vector<std::string>{"domain_not_requested"});
    EXPECT_EQ(color.body["sources"]["tracks"], "not_requested");
    EXPECT_EQ(color.body["overall"], json({{"complete", false}, {"incomplete_domains", {"color"}}}));

    auto routing = serve.project("inspect_session", {{"domains", {"routing"}}});
    ASSERT_FALSE(routing.isError) << routing.text;
    const auto& section = routing.body["routing"];
    EXPECT_EQ(section["coverage"], "partial") << routing.text;
    EXPECT_EQ(inspectReasons(section), std::vector<std::string>{"routing_graph_partial"});
    std::size_t stripNodes = 0;
    for (const auto& node : section["nodes"])
        if (node["kind"] == "physical_strip" || node["kind"] == "aux") {
            ++stripNodes;
            EXPECT_TRUE(node.contains("output_classification")) << node;
        }
    EXPECT_EQ(stripNodes, routing.body["strips"]["rows"].size()) << routing.text;
    EXPECT_EQ(section["snapshot_id"], routing.body["snapshot_id"]);

    // logic://mixer carries the strips' references and the routing graph of its own capture.
    auto read = serve.request("resources/read", {{"uri", "logic://mixer"}});
    ASSERT_TRUE(read && read->contains("result"));
    auto mixer = json::parse((*read)["result"]["contents"][0]["text"].get<std::string>());
    ASSERT_TRUE(mixer["strips"].is_array()) << mixer.dump();
    const auto& graph = mixer["routing_graph"];
    ASSERT_TRUE(graph.is_object()) << mixer.dump();
    ASSERT_TRUE(graph.contains("snapshot_id") && graph.contains("nodes")) << graph.dump();
    EXPECT_EQ(graph["snapshot_id"].get<std::string>().rfind("snap_", 0), 0u) << graph.dump();
    std::set<std::string> graphStrips;
    for (const auto& node : graph["nodes"])
        if (node["kind"] == "physical_strip") graphStrips.insert(node["targetRef"]["rawValue"].get<std::string>());
    std::set<std::string> references;
    for (const auto& strip : mixer["strips"])
        if (strip.contains("mixer_strip_ref")) references.insert(strip["mixer_strip_ref"].get<std::string>());
    EXPECT_EQ(references.size(), mixer["strips"].size()) << mixer.dump();
    EXPECT_EQ(graphStrips, references) << graph.dump();
    serve.finish();
}

TEST_F(InspectServed, AnUnsavedProjectIsAnsweredButNeverRetained) {
    InspectServe serve(home.path(), inspectScene(home.path(), shownPresentation, {{"path", ""}}));
    ASSERT_TRUE(serve.settled());
    auto answer = serve.project("inspect_session");
    ASSERT_FALSE(answer.isError) << answer.text;
    EXPECT_EQ(answer.body["snapshot_retention"]["retained"], false);
    EXPECT_EQ(answer.body["snapshot_retention"]["reason"], "project_identity_unobserved");
    EXPECT_FALSE(answer.body["project"].contains("project_ref")) << answer.text;
    EXPECT_NE(answer.body["project"]["status"], "issued");
    auto lookup = serve.project("inspect_session", {{"snapshot_id", answer.body["snapshot_id"]}});
    EXPECT_TRUE(lookup.isError);
    EXPECT_EQ(lookup.body["error"], "stale_snapshot");
    serve.finish();
}

TEST_F(InspectServed, TheApplicationChangingUnderTheReadIsNeitherLostNorHidden) {
    {
        // A track is added right after the read's second look at the Mixer's filters: the report shows
        // the rail the read proved, with the new track, and the project file's count disagrees.
        writeInspectPackage(home.path(), 2);
        InspectServe serve(home.path(), inspectScene(home.path()),
                           {"CORVANE_HARNESS_PERTURB=mixer/controls/filter/audio|AXValue|2|trackAdded|Pad"});
        ASSERT_TRUE(serve.settled());
        auto answer = serve.project("inspect_session");
        auto state = serve.finish();
        ASSERT_EQ(state["tracks"].size(), 3u) << "the change landed";
        ASSERT_FALSE(answer.isError) << answer.text;
        const auto& tracks = answer.body["tracks"];
        ASSERT_EQ(tracks["rows"].size(), 3u) << tracks.dump();
        EXPECT_EQ(tracks["rows"][2]["name"], "Pad");
        EXPECT_TRUE(tracks["rows"][2].contains("track_ref"));
        auto reasons = inspectReasons(tracks);
        EXPECT_NE(std::find(reasons.begin(), reasons.end(), "track_readback_gap"), reasons.end()) << tracks.dump();
        EXPECT_EQ(answer.body["overall"]["complete"], false);
    }
    {
        // Logic Pro quits in the middle of the read: no report, nothing retained, the refusal says so.
        corvane::testing::TempDirectory other;
        writeInspectPackage(other.path(), 2);
        InspectServe serve(other.path(), inspectScene(other.path()),
                           {"CORVANE_HARNESS_PERTURB=mixer/controls/filter/audio|AXValue|2|quitting|"});
        ASSERT_TRUE(serve.settled());
        auto answer = serve.project("inspect_session");
        auto state = serve.finish();
        EXPECT_FALSE(state["application"]["running"].get<bool>());
        EXPECT_TRUE(answer.isError) << answer.text;
        EXPECT_EQ(answer.body["error"], "readback_unavailable") << answer.text;
        EXPECT_FALSE(answer.body.contains("schema")) << answer.text;
        EXPECT_EQ(answer.body["write_attempted"], false);
    }
}

// Bass (selected), Keys, the closed Strings stack holding Violins, and the hidden Guide track, with
// keyboard focus resting in the track area (a focus the read can put back after showing hidden
// tracks). `mixerShown`: the Mixer is on show; otherwise the read must reveal it too.
json inspectNavigationScene(const fs::path& home, bool mixerShown) {
    return {{"project", {{"name", "Song"}, {"path", (home / "Song.logicx").string()}}},
            {"tracks",
             {{{"name", "Bass"}, {"type", "audio"}, {"selected", true}},
              {{"name", "Keys"}, {"type", "software_instrument"}},
              {{"name", "Strings"}, {"type", "stack"}},
              {{"name", "Violins"}, {"type", "software_instrument"}, {"stack", "Strings"}},
              {{"name", "Guide"}, {"type", "audio"}, {"hidden", true}}}},
            {"windows", {{"mixer", mixerShown}}},
            {"mixer", {{"area", "labelled"}, {"presentation", shownPresentation}, {"navigation", {{"focus", "tracks"}}}}}};
}

std::vector<std::string> inspectRowNames(const json& section) {
    std::vector<std::string> names;
    for (const auto& row : section.value("rows", json::array())) names.push_back(row.value("name", "?"));
    return names;
}

// The row of `section` named `name`; an empty object when there is none.
json inspectRowNamed(const json& section, const std::string& name) {
    for (const auto& row : section.value("rows", json::array()))
        if (row.value("name", "") == name) return row;
    return json::object();
}

// What the simulated application looks like after a session that only started and stopped.
json inspectUntouchedState(const fs::path& home, const json& scene) {
    InspectServe idle(home, scene);
    EXPECT_TRUE(idle.initialized());
    return idle.finish();
}

TEST_F(InspectServed, ANavigatingCensusExposesHiddenAndStackedTracksAndPutsEverythingBack) {
    struct Case {
        const char* what;
        bool mixerShown;
        std::vector<std::string> changes; // in the order the read made them
        // The verified read's refusal of a strip reference; empty: it answers State A. A Mixer the
        // read hid again shows no strip a reference could resolve to.
        std::string readError;
    };
    const std::vector<Case> cases = {
        {"the Mixer on show", true, {"hidden_track_view", "stack_disclosure"}, ""},
        {"the Mixer hidden", false, {"hidden_track_view", "stack_disclosure", "view_menu", "mixer_visibility"},
         "stale_target_reference"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        corvane::testing::TempDirectory dir;
        writeInspectPackage(dir.path(), 5);
        const json scene = inspectNavigationScene(dir.path(), c.mixerShown);
        const json untouched = inspectUntouchedState(dir.path(), scene);
        ASSERT_TRUE(untouched.is_object());

        InspectServe serve(dir.path(), scene);
        ASSERT_TRUE(serve.settled());
        // A passive census sees only what is shown: the stack closed, the hidden track left out.
        auto passive = serve.project("inspect_session");
        ASSERT_FALSE(passive.isError) << passive.text;
        const auto shownRows = inspectRowNames(passive.body["tracks"]);
        ASSERT_EQ(shownRows, (std::vector<std::string>{"Bass", "Keys", "Strings"})) << passive.text;
        EXPECT_EQ(passive.body["tracks"]["collapsed_stack_rows"], json({2}));

        auto answer = serve.project("inspect_session", {{"allow_ui_navigation", true}});
        ASSERT_FALSE(answer.isError) << answer.text;
        // Copies, so that a member a faulty report left out reads as null.
        json report = answer.body;
        json& tracks = report["tracks"];
        EXPECT_EQ(inspectRowNames(tracks), (std::vector<std::string>{"Bass", "Keys", "Strings", "Violins", "Guide"}))
            << tracks.dump();
        EXPECT_EQ(tracks["coverage"], "complete") << tracks.dump();
        EXPECT_EQ(tracks["collapsed_stack_rows"], json::array());
        const auto stack = inspectRowNamed(tracks, "Strings");
        const auto child = inspectRowNamed(tracks, "Violins");
        ASSERT_TRUE(stack.contains("track_ref") && child.contains("track_ref")) << tracks.dump();
        EXPECT_EQ(child["parent"], stack["track_ref"]);
        EXPECT_EQ(child["depth"], 1);
        EXPECT_EQ(inspectRowNamed(tracks, "Guide")["hidden"], true);
        EXPECT_EQ(inspectRowNamed(tracks, "Bass")["hidden"], false);

        json& effects = report["ui_effects"];
        EXPECT_EQ(effects["navigation_performed"], true);
        EXPECT_EQ(effects["restoration"], "restored") << effects.dump();
        EXPECT_EQ(effects["changed"], json(c.changes)) << effects.dump();
        EXPECT_EQ(effects["attempted"], json(c.changes));
        EXPECT_FALSE(effects.contains("reason")) << effects.dump();

        json& hierarchy = report["hierarchy"];
        EXPECT_EQ(hierarchy["coverage"], "complete") << hierarchy.dump();
        ASSERT_EQ(hierarchy["disclosure_exposures"].size(), 1u) << hierarchy.dump();
        EXPECT_EQ(hierarchy["disclosure_exposures"][0]["stack_ref"], stack["track_ref"]);
        EXPECT_EQ(hierarchy["disclosure_exposures"][0]["exposed_track_refs"], json({child["track_ref"]}));

        // Every strip, the hidden track's too, gets a reference; a verified Mixer read resolves it
        // while the Mixer shows it.
        json& strips = report["strips"]["rows"];
        ASSERT_EQ(strips.size(), 5u) << report["strips"].dump();
        for (const auto& row : strips) EXPECT_TRUE(row.contains("mixer_strip_ref")) << row;
        const auto guide = inspectRowNamed(report["strips"], "Guide");
        ASSERT_TRUE(guide.contains("mixer_strip_ref")) << report["strips"].dump();
        auto read = serve.call("logic_mixer", "get_output_verified", {{"target_ref", guide["mixer_strip_ref"]}});
        ASSERT_TRUE(read);
        if (c.readError.empty()) {
            EXPECT_FALSE(read->isError) << read->text;
            EXPECT_EQ(read->body["state"], "A") << read->text;
            EXPECT_EQ(read->body["target_ref"], guide["mixer_strip_ref"]);
            EXPECT_EQ(read->body["current_output"], json({{"kind", "stereo_output"}}));
            EXPECT_EQ(read->body["popup_menu_state"], "closed");
        } else {
            EXPECT_TRUE(read->isError) << read->text;
            EXPECT_EQ(read->body["error"], c.readError) << read->text;
            EXPECT_EQ(read->body["popup_menu_state"], "not_opened");
        }

        // The stacks closed and the hidden track hidden again: a passive census sees what it saw first.
        auto after = serve.project("inspect_session");
        ASSERT_FALSE(after.isError) << after.text;
        EXPECT_EQ(inspectRowNames(after.body["tracks"]), shownRows);
        EXPECT_EQ(after.body["tracks"]["collapsed_stack_rows"], json({2}));
        EXPECT_EQ(after.body["presentation_observation"]["mixer_visible"], c.mixerShown);

        auto state = serve.finish();
        EXPECT_EQ(state, untouched) << "the dumped scene is the one a session that touched nothing leaves";
        EXPECT_GT(serve.events()["presses"].get<int>(), 0) << "the read did act on the interface";
    }
}

// Logic Pro ignores the Toggle Hide View command: nothing is exposed, nothing is claimed restored, and
// a population the read could not vouch for issues no track references.
TEST_F(InspectServed, AnIgnoredHiddenTrackToggleExposesNothingAndIsNeverRestored) {
    writeInspectPackage(home.path(), 5);
    const json scene = inspectNavigationScene(home.path(), true);
    const json untouched = inspectUntouchedState(home.path(), scene);
    InspectServe serve(home.path(), scene, {}, {"menubar/Track/menu/Toggle Hide View"});
    ASSERT_TRUE(serve.settled());
    auto answer = serve.project("inspect_session", {{"allow_ui_navigation", true}});
    ASSERT_FALSE(answer.isError) << answer.text;
    json report = answer.body;
    json& effects = report["ui_effects"];
    EXPECT_NE(effects["restoration"], "restored") << effects.dump();
    EXPECT_EQ(effects["changed"], json::array()) << effects.dump();
    EXPECT_EQ(effects["attempted"], json({"hidden_track_view"})) << effects.dump();
    EXPECT_EQ(inspectRowNames(report["tracks"]), (std::vector<std::string>{"Bass", "Keys", "Strings"}))
        << report["tracks"].dump();
    EXPECT_NE(report["tracks"]["coverage"], "complete");
    for (const auto& row : report["tracks"]["rows"]) EXPECT_FALSE(row.contains("track_ref")) << row;
    EXPECT_EQ(report["overall"]["complete"], false);
    EXPECT_EQ(serve.finish(), untouched);
}

} // namespace
