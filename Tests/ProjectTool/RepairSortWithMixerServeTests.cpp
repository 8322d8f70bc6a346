// A sort that also shows or hides the Mixer, through the built test executable with the mutation saga
// on: a navigating inspection, a plan whose policy asks for the name order and a Mixer visibility, and
// its apply. The plan is executable, the saga sorts the headers and sets the Mixer, and the dumped
// scene shows both.

#include "CommandLine/TempDirectory.hpp"
#include "Transport/HarnessServe.hpp"

#include <fstream>
#include <map>

// Named: the folder's files are compiled together.
namespace repair_sort_mixer_served {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Charlie, Alpha, Bravo with keyboard focus in the track area, the Mixer shown or hidden.
json sortMixerScene(const fs::path& home, bool mixerShown) {
    const fs::path package = home / "Song.logicx";
    fs::create_directories(package / "Resources");
    fs::create_directories(package / "Alternatives" / "000");
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete before the scene is returned.
    std::ofstream(package / "Resources" / "ProjectInformation.plist") << "<plist/>";
    std::ofstream(package / "Alternatives" / "000" / "ProjectData") << "data";
    std::ofstream(package / "Alternatives" / "000" / "MetaData.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        << "<key>NumberOfTracks</key><integer>3</integer>\n</dict>\n</plist>\n";
    // The three tracks match NumberOfTracks above; mixerShown sets only the window's state, and
    // the order stays unsorted in both cases.
    return {{"project", {{"name", "Song"}, {"path", package.string()}}},
            {"tracks",
             {{{"name", "Charlie"}, {"type", "audio"}},
              {{"name", "Alpha"}, {"type", "audio"}},
              {{"name", "Bravo"}, {"type", "audio"}}}},
            {"windows", {{"mixer", mixerShown}}},
            {"mixer", {{"area", "labelled"}, {"navigation", {{"focus", "tracks"}}}}}};
}

class SortMixerServe : public corvane::test::Serve {
  public:
    // The scene is written while the base's arguments are evaluated, so it is on disk before the
    // base constructor runs. The caller's sortMixerScene has already written the package by then.
    SortMixerServe(const fs::path& home, const json& scene)
        : corvane::test::Serve(home, {}, corvane::test::writeServeScene(home, scene), {"CORVANE_ADR004_MUTATION_SAGA=1"},
                               false, true) {}
    // No answer turns into an error Answer, so a lost reply shows up as a failed isError check
    // with readable text.
    Answer project(const std::string& command, const json& params = json::object()) {
        auto answer = call("logic_project", command, params);
        return answer ? *answer : Answer{json(), true, "(no answer)"};
    }
};

// A dump without tracks gives an empty list, which fails the comparison with the three expected
// names.
std::vector<std::string> dumpedOrder(const json& state) {
    std::vector<std::string> names;
    for (const auto& track : state.value("tracks", json::array())) names.push_back(track.value("name", ""));
    return names;
}

// A missing windows object or mixer key reads as hidden.
bool dumpedMixerShown(const json& state) { return state.value("windows", json::object()).value("mixer", false); }

struct RepairSortWithMixerServed : ::testing::Test {
    corvane::testing::TempDirectory home;
};

TEST_F(RepairSortWithMixerServed, ASortWithAMixerVisibilityIsPlannedAndApplied) {
    struct Row {
        const char* name;
        bool shownBefore;
        bool desired;
    };
    // The rows cover hidden to shown, shown to hidden, and shown to shown. In the last, the
    // desired state already holds, yet the plan must still carry the Mixer step, with before and
    // after both true.
    for (const Row& row : {Row{"the hidden Mixer shown", false, true}, Row{"the shown Mixer hidden", true, false},
                           Row{"the shown Mixer kept", true, true}}) {
        SCOPED_TRACE(row.name);
        // Each row gets its own folder and server, so a sort or Mixer change applied in one row
        // cannot reach the next, and all rows can use the same idempotency key.
        corvane::testing::TempDirectory rowHome;
        SortMixerServe serve(rowHome.path(), sortMixerScene(rowHome.path(), row.shownBefore));
        // A failed ASSERT returns from the whole test, so the remaining rows do not run; a failed
        // EXPECT lets the loop go on.
        ASSERT_TRUE(serve.settled());
        auto inspection = serve.project("inspect_session", {{"domains", {"tracks"}}, {"allow_ui_navigation", true}});
        ASSERT_FALSE(inspection.isError) << inspection.text;
        // Checked before planning, because the Mixer step's before value is compared with the same
        // starting state further down.
        EXPECT_EQ(inspection.body["presentation_observation"]["mixer_visible"], row.shownBefore) << inspection.text;
        std::map<std::string, json> refs;
        for (const auto& track : inspection.body["tracks"]["rows"])
            refs[track.value("name", "")] = track.value("track_ref", json());
        // Both goals sit under presentation in one policy, so a single plan has to carry them
        // together. The order is given as references from this inspection, Alpha, Bravo, Charlie,
        // while the scene starts with Charlie first.
        const json policy = {{"schema", "corvane_repair_policy.v1"},
                             {"project_ref", inspection.body["project"]["project_ref"]},
                             {"targets", json::array()},
                             {"presentation",
                              {{"mixer_visible", row.desired},
                               {"sort",
                                {{"criterion", "track_name"},
                                 {"expected_order", {refs["Alpha"], refs["Bravo"], refs["Charlie"]}},
                                 {"inverse_criterion", "creation_date"}}}}}};
        auto plan = serve.project("plan_session_repair", {{"snapshot_id", inspection.body["snapshot_id"]}, {"policy", policy}});
        ASSERT_FALSE(plan.isError) << plan.text;
        EXPECT_EQ(plan.body["executable"], true) << plan.text;
        EXPECT_EQ(plan.body["reasons"], json::array()) << plan.text;
        // The sort first, then the Mixer's step that depends on it.
        ASSERT_EQ(plan.body["steps"].size(), 2u) << plan.text;
        EXPECT_EQ(plan.body["steps"][0]["kind"], "track_sort") << plan.text;
        EXPECT_EQ(plan.body["steps"][0]["blocked_reasons"], json::array()) << plan.text;
        // A reference into plan.body, so plan must outlive it and its steps must not be changed
        // meanwhile.
        const json& mixer = plan.body["steps"][1];
        EXPECT_EQ(mixer["kind"], "mixer_visibility") << plan.text;
        // The dependency names the sort step, so the Mixer's change is tied to the sort and is not
        // planned as a separate, unordered step.
        EXPECT_EQ(mixer["dependencies"], json({"track_sort"})) << plan.text;
        EXPECT_EQ(mixer["before"], json({{"visible", row.shownBefore}})) << plan.text;
        EXPECT_EQ(mixer["after"], json({{"visible", row.desired}})) << plan.text;
        // The plan_id and digest are passed back exactly as the planner returned them, so the
        // apply names the very plan checked above.
        auto applied = serve.project("apply_session_repair", {{"plan_id", plan.body["plan_id"]},
                                                              {"digest", plan.body["digest"]},
                                                              {"confirmed", true},
                                                              {"idempotency_key", "sort-mixer-1"}});
        EXPECT_FALSE(applied.isError) << applied.text;
        EXPECT_EQ(applied.body["saga_state"], "completed") << applied.text;
        // The scene is dumped once the server finishes, after the apply, so the two checks below
        // look at the resulting headers and window rather than at what the apply reported.
        const auto state = serve.finish();
        EXPECT_EQ(dumpedOrder(state), (std::vector<std::string>{"Alpha", "Bravo", "Charlie"})) << applied.text;
        // For the second row this expects false, so the Mixer must end hidden even though the sort
        // ran in the same apply.
        EXPECT_EQ(dumpedMixerShown(state), row.desired) << state.dump();
    }
}

} // namespace repair_sort_mixer_served
