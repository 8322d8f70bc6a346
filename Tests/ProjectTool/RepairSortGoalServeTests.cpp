// A sort goal planned over a live census of tracks alone, through the built test executable with the
// mutation saga on: the census binds Logic Pro's process and application element on its presentation,
// so the sort goal is captured and its step is not blocked for want of the sort's preservation.

#include "CommandLine/TempDirectory.hpp"
#include "Transport/HarnessServe.hpp"

#include <fstream>
#include <map>

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// The tracks stand as Charlie, Alpha, Bravo, so the captured order differs from the name order and
// the sort goal has something to change. The 3 in MetaData.plist matches the three tracks of the
// returned scene; adding a track means changing both.
json sortScene(const fs::path& home) {
    const fs::path package = home / "Song.logicx";
    // An ofstream does not create missing folders, so both must exist before the writes below,
    // which check no errors.
    fs::create_directories(package / "Resources");
    fs::create_directories(package / "Alternatives" / "000");
    std::ofstream(package / "Resources" / "ProjectInformation.plist") << "<plist/>";
    std::ofstream(package / "Alternatives" / "000" / "ProjectData") << "data";
    std::ofstream(package / "Alternatives" / "000" / "MetaData.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        << "<key>NumberOfTracks</key><integer>3</integer>\n</dict>\n</plist>\n";
    return {{"project", {{"name", "Song"}, {"path", package.string()}}},
            {"tracks",
             {{{"name", "Charlie"}, {"type", "audio"}},
              {{"name", "Alpha"}, {"type", "audio"}},
              {{"name", "Bravo"}, {"type", "audio"}}}},
            // Keyboard focus in the track area, which the read can put back after showing hidden tracks.
            {"mixer", {{"area", "labelled"}, {"navigation", {{"focus", "tracks"}}}}}};
}

class SortServe : public corvane::test::Serve {
  public:
    // The base class receives the scene's path as an argument, so writeScene has put the package
    // and scene.json on disk before the base constructor runs.
    explicit SortServe(const fs::path& home)
        : corvane::test::Serve(home, {}, writeScene(home), {"CORVANE_ADR004_MUTATION_SAGA=1"}, false, true) {}
    // A call with no answer becomes an error Answer with the text "(no answer)", so the isError
    // checks fail with a message and no empty optional is read.
    Answer project(const std::string& command, const json& params = json::object()) {
        auto answer = call("logic_project", command, params);
        return answer ? *answer : Answer{json(), true, "(no answer)"};
    }

  private:
    // Static because it runs while the base is still being built, before this object's own part
    // exists.
    static fs::path writeScene(const fs::path& home) {
        const fs::path path = home / "scene.json";
        std::ofstream(path) << sortScene(home).dump();
        return path;
    }
};

struct RepairSortGoalServed : ::testing::Test {
    corvane::testing::TempDirectory home;
};

TEST_F(RepairSortGoalServed, ATracksOnlyCensusGivesACapturedSortGoal) {
    SortServe serve(home.path());
    ASSERT_TRUE(serve.settled());
    auto inspection = serve.project("inspect_session", {{"domains", {"tracks"}}, {"allow_ui_navigation", true}});
    ASSERT_FALSE(inspection.isError) << inspection.text;
    std::map<std::string, json> refs;
    // A row without a track_ref stores null, and indexing a name that never appeared also yields
    // null, so the string check that follows catches both.
    for (const auto& row : inspection.body["tracks"]["rows"]) refs[row.value("name", "")] = row.value("track_ref", json());
    ASSERT_TRUE(refs["Alpha"].is_string() && refs["Bravo"].is_string() && refs["Charlie"].is_string())
        << inspection.body.dump();
    const json policy = {{"schema", "corvane_repair_policy.v1"},
                         {"project_ref", inspection.body["project"]["project_ref"]},
                         {"targets", json::array()},
                         {"presentation",
                          {{"sort",
                            {{"criterion", "track_name"},
                             {"expected_order", {refs["Alpha"], refs["Bravo"], refs["Charlie"]}},
                             {"inverse_criterion", "creation_date"}}}}}};
    auto plan = serve.project("plan_session_repair",
                              {{"snapshot_id", inspection.body["snapshot_id"]}, {"policy", policy}});
    ASSERT_FALSE(plan.isError) << plan.text;
    // Stays null unless a track_sort step is found, which the is_object check tells apart from a
    // step that is there but blocked.
    json sort;
    for (const auto& step : plan.body["steps"])
        if (step["id"] == "track_sort") sort = step;
    ASSERT_TRUE(sort.is_object()) << plan.body.dump();
    EXPECT_EQ(sort["blocked_reasons"], json::array()) << plan.body.dump();
    // The step's before order is the captured one, Charlie, Alpha, Bravo, and not the Alpha,
    // Bravo, Charlie that the policy asks for.
    EXPECT_EQ(sort["before"]["order"], json({refs["Charlie"], refs["Alpha"], refs["Bravo"]}));
    EXPECT_EQ(plan.body["reasons"], json::array()) << plan.body.dump();
    EXPECT_EQ(plan.body["executable"], true);
}

} // namespace
