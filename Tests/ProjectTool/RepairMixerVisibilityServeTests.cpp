// The approved repair's Mixer visibility step through the built test executable with the mutation saga
// on: a navigating inspection of a saved project whose Mixer is hidden, a plan that asks for the Mixer
// shown, and its apply. The repair shows the Mixer itself and the saga completes; with keyboard focus
// in a track name field once the plan was drawn, nothing is pressed and the Mixer stays hidden.

#include "CommandLine/TempDirectory.hpp"
#include "Transport/HarnessServe.hpp"

#include <fstream>

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

void writeMixerPackage(const fs::path& home, std::size_t tracks) {
    const fs::path package = home / "Song.logicx";
    fs::create_directories(package / "Resources");
    fs::create_directories(package / "Alternatives" / "000");
    std::ofstream(package / "Resources" / "ProjectInformation.plist") << "<plist/>";
    std::ofstream(package / "Alternatives" / "000" / "ProjectData") << "data";
    std::ofstream(package / "Alternatives" / "000" / "MetaData.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        << "<key>NumberOfTracks</key><integer>" << tracks << "</integer>\n</dict>\n</plist>\n";
}

// Three audio tracks, the Mixer shown or hidden, keyboard focus on the track area.
json mixerScene(const fs::path& home, bool shown) {
    writeMixerPackage(home, 3);
    return {{"project", {{"name", "Song"}, {"path", (home / "Song.logicx").string()}}},
            {"tracks",
             {{{"name", "Gtr"}, {"type", "audio"}, {"selected", true}},
              {{"name", "Bass"}, {"type", "audio"}},
              {{"name", "Keys"}, {"type", "audio"}}}},
            {"windows", {{"mixer", shown}}},
            {"mixer", {{"area", "labelled"}, {"navigation", {{"focus", "tracks"}}}}}};
}

// A change the application makes by itself at the horizontal zoom slider's `nth` value read: the
// inspection that draws the plan reads it `nth` - 1 times (each of its looks reads a control's value
// at its first touch of the element), so the change lands when the test sets the zoom once the plan
// is drawn.
std::string onZoomRead(const std::string& kind, const std::string& text, int nth) {
    return "CORVANE_HARNESS_PERTURB=tracks/hzoom|AXValue|" + std::to_string(nth) + "|" + kind + "|" + text;
}

class MixerServe : public corvane::test::Serve {
  public:
    MixerServe(const fs::path& home, const json& scene, std::vector<std::string> environment = {})
        : corvane::test::Serve(home, {}, writeScene(home, scene), withSaga(std::move(environment)), false, true) {}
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
    static std::vector<std::string> withSaga(std::vector<std::string> environment) {
        environment.push_back("CORVANE_ADR004_MUTATION_SAGA=1");
        return environment;
    }
};

// The plan that shows or hides the Mixer, drawn from a navigating tracks-and-strips inspection.
json mixerPlan(MixerServe& serve, bool visible) {
    auto inspection = serve.project("inspect_session", {{"domains", {"tracks", "strips"}}, {"allow_ui_navigation", true}});
    EXPECT_FALSE(inspection.isError) << inspection.text;
    EXPECT_EQ(inspection.body["presentation_observation"]["mixer_visible"], !visible) << inspection.text;
    const json policy = {{"schema", "corvane_repair_policy.v1"},
                         {"project_ref", inspection.body["project"]["project_ref"]},
                         {"targets", json::array()},
                         {"presentation", {{"mixer_visible", visible}}}};
    auto plan = serve.project("plan_session_repair", {{"snapshot_id", inspection.body["snapshot_id"]}, {"policy", policy}});
    EXPECT_FALSE(plan.isError) << plan.text;
    EXPECT_EQ(plan.body["executable"], true) << plan.text;
    EXPECT_EQ(plan.body["steps"].size(), 1u) << plan.text;
    return plan.body;
}

// Sets the zoom, which sets off a change armed with `onZoomRead`.
void setZoom(MixerServe& serve) {
    auto zoom = serve.navigate("set_zoom", {{"axis", "horizontal"}, {"level", 5}});
    ASSERT_TRUE(zoom);
    EXPECT_FALSE(zoom->isError) << zoom->text;
}

MixerServe::Answer apply(MixerServe& serve, const json& plan) {
    return serve.project("apply_session_repair", {{"plan_id", plan["plan_id"]},
                                                  {"digest", plan["digest"]},
                                                  {"confirmed", true},
                                                  {"idempotency_key", "mixer-1"}});
}

bool dumpedMixerShown(const json& state) { return state.value("windows", json::object()).value("mixer", false); }

struct RepairMixerVisibilityServed : ::testing::Test {
    corvane::testing::TempDirectory home;
};

TEST_F(RepairMixerVisibilityServed, TheRepairShowsTheHiddenMixerAndCompletes) {
    MixerServe serve(home.path(), mixerScene(home.path(), false));
    ASSERT_TRUE(serve.settled());
    const auto plan = mixerPlan(serve, true);
    auto applied = apply(serve, plan);
    ASSERT_FALSE(applied.isError) << applied.text;
    EXPECT_EQ(applied.body["saga_state"], "completed") << applied.text;
    ASSERT_EQ(applied.body["steps"].size(), 1u) << applied.text;
    const auto& step = applied.body["steps"].at(0);
    EXPECT_EQ(step["evidence"]["before_state"]["observed"], false) << applied.text;
    EXPECT_EQ(step["evidence"]["before_state"]["read_source"], "ax_project_mixer_visibility") << applied.text;
    EXPECT_EQ(step["evidence"]["verification"]["readback"]["observed"], true) << applied.text;
    auto state = serve.finish();
    EXPECT_TRUE(dumpedMixerShown(state)) << state.dump();
}

TEST_F(RepairMixerVisibilityServed, KeyboardFocusInATrackNameFieldAtApplyLeavesTheMixerHidden) {
    // The Mixer hidden: the inspection shows it and looks at the window four times (twice when shown).
    MixerServe serve(home.path(), mixerScene(home.path(), false), {onZoomRead("textEditing", "Gtr", 5)});
    ASSERT_TRUE(serve.settled());
    const auto plan = mixerPlan(serve, true);
    setZoom(serve);
    auto applied = apply(serve, plan);
    EXPECT_TRUE(applied.isError) << applied.text;
    EXPECT_NE(applied.body["saga_state"], "completed") << applied.text;
    // The Mixer goal's view is not even observed while a name is being edited, and the issue says so.
    EXPECT_EQ(applied.body["issues"], json::parse(R"([{"code":"before_state_unavailable",)"
                                                  R"("operation_id":"navigate.toggle_view",)"
                                                  R"("reason":"Mixer visibility read refused at verification_navigation",)"
                                                  R"("step_index":0}])"))
        << applied.text;
    auto state = serve.finish();
    EXPECT_FALSE(dumpedMixerShown(state)) << state.dump();
}

TEST_F(RepairMixerVisibilityServed, AMixerThatIsNoLongerTheCapturedOneIsNotHidden) {
    // The Mixer's area takes a new identity once the plan is drawn: the repair's custody holds the
    // captured area, so the step refuses before it presses and the Mixer stays shown.
    MixerServe serve(home.path(), mixerScene(home.path(), true), {onZoomRead("stripReplaced", "mixer", 3)});
    ASSERT_TRUE(serve.settled());
    const auto plan = mixerPlan(serve, false);
    setZoom(serve);
    auto applied = apply(serve, plan);
    EXPECT_TRUE(applied.isError) << applied.text;
    EXPECT_NE(applied.body["saga_state"], "completed") << applied.text;
    ASSERT_EQ(applied.body["steps"].size(), 1u) << applied.text;
    EXPECT_EQ(applied.body["steps"].at(0)["result"],
              (json{{"detail", "navigate.toggle_view: error=readback_unavailable"},
                    {"state", "C"},
                    {"write_boundary_crossed", false}}))
        << applied.text;
    auto state = serve.finish();
    EXPECT_TRUE(dumpedMixerShown(state)) << state.dump();
}

} // namespace
