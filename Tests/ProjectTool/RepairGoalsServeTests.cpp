// The approved repair's goal planners through the built test executable with the mutation saga on: over
// a navigating inspection of a saved project whose Mixer follows the selection, an output, send or input
// goal the capture proves becomes its exact step and the plan becomes executable; where the capture
// cannot prove the goal the planner's fallback step stays blocked. Nothing is written.

#include "CommandLine/TempDirectory.hpp"
#include "Transport/HarnessServe.hpp"

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Lays down the smallest project on disk the scene can point at. The directories come first
// because an ofstream does not create its parents and would fail without a word. Each stream is a
// temporary closed at the end of its statement, so all three files are complete on return.
// `tracks` ends up as NumberOfTracks in MetaData.plist and has to agree with the scene's own track
// list.
void writeGoalsPackage(const fs::path& home, std::size_t tracks) {
    const fs::path package = home / "Song.logicx";
    fs::create_directories(package / "Resources");
    fs::create_directories(package / "Alternatives" / "000");
    std::ofstream(package / "Resources" / "ProjectInformation.plist") << "<plist/>";
    std::ofstream(package / "Alternatives" / "000" / "ProjectData") << "data";
    std::ofstream(package / "Alternatives" / "000" / "MetaData.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        << "<key>NumberOfTracks</key><integer>" << tracks << "</integer>\n</dict>\n</plist>\n";
}

// Gtr (audio, selected) on `gtr`'s routing, with aux tracks receiving the listed buses. A bus counts as
// received only while the source's own input is proven not to be a bus; the census proves that of a
// strip without an input slot (an empty input), since it reads no physical input through its pop-up.
json goalsScene(const fs::path& home, const json& gtr, const std::vector<int>& auxBuses) {
    json tracks = {{{"name", "Gtr"}, {"type", "audio"}, {"selected", true}}};
    json first = {{"track", "Gtr"}};
    // Merges the caller's routing keys (input, output, sends) into the strip beside its track
    // name. A key given in `gtr` wins over one already there, so `gtr` should not carry "track".
    first.update(gtr);
    // The explicit array keeps this a list of one strip; a bare brace list around an existing json
    // value may be taken as a copy of it, and the push_back below needs an array.
    json strips = json::array({first});
    // Tracks and strips grow in step, so index i means the same channel in both. With {2, 5} the
    // order is Gtr, Aux 2, Aux 5, with the auxes fed by Bus 2 and Bus 5; tests rely on index 1
    // being the first aux.
    for (int bus : auxBuses) {
        const std::string name = "Aux " + std::to_string(bus);
        tracks.push_back({{"name", name}, {"type", "aux"}});
        strips.push_back({{"track", name}, {"input", "Bus " + std::to_string(bus)}});
    }
    // Runs after the loop so that the count takes in the auxes: one for Gtr plus one per listed
    // bus, 3 for {2, 5}.
    writeGoalsPackage(home, tracks.size());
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

class GoalsServe : public corvane::test::Serve {
  public:
    // `writeScene` is evaluated as an argument of the base constructor, so scene.json is on disk
    // before the base begins its work. It has to be static, since no part of this object exists
    // yet at that point.
    GoalsServe(const fs::path& home, const json& scene)
        : corvane::test::Serve(home, {}, writeScene(home, scene), {"CORVANE_ADR004_MUTATION_SAGA=1"}, false, true) {}
    // A call without an answer becomes an error Answer with a null body, so the callers' `isError`
    // checks report it with a text instead of reading an empty optional.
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

// The inspection, the plan of `policy` (its targets: a = Gtr) and the references the inspection issued.
struct Planned {
    json inspection, plan;
    // Both stay null when the inspection lists no row named Gtr; a test that compares against them
    // checks first that they are strings.
    json trackRef, mixerRef;
};

// `between` runs after the inspection, before the plan.
Planned planFor(GoalsServe& serve, json sections, const json& names = json::array(),
                const std::function<void()>& between = {}) {
    // Inspects, picks Gtr's two references from the rows, builds the policy around them and asks
    // for the plan. The checks here are EXPECT rather than ASSERT because a fatal gtest assertion
    // can only be used in a function returning void; after a failed inspection the function
    // therefore still runs on.
    Planned out;
    auto inspection = serve.project("inspect_session", {{"domains", {"tracks", "strips", "associations", "routing"}},
                                                        {"allow_ui_navigation", true}});
    EXPECT_FALSE(inspection.isError) << inspection.text;
    out.inspection = inspection.body;
    for (const auto& row : inspection.body["tracks"]["rows"])
        if (row.value("name", "") == "Gtr") out.trackRef = row.value("track_ref", json());
    for (const auto& row : inspection.body["strips"]["rows"])
        if (row.value("name", "") == "Gtr") out.mixerRef = row.value("mixer_strip_ref", json());
    json policy = {{"schema", "corvane_repair_policy.v1"},
                   {"project_ref", inspection.body["project"]["project_ref"]},
                   {"targets", {{{"handle", "a"}, {"track_ref", out.trackRef}}}}};
    // A shallow merge at the top level of the policy: {"outputs": [...]} lands beside "targets",
    // while a section itself called "targets" would replace the one just built.
    policy.update(sections);
    json params = {{"snapshot_id", inspection.body["snapshot_id"]}, {"policy", policy}};
    // Renames travel beside the policy, not inside it, and the key is left out altogether when
    // there are none.
    if (!names.empty()) params["names"] = names;
    // The snapshot id is already in `params`, so whatever happens here falls between the captured
    // state and the planning that relies on it.
    if (between) between();
    auto plan = serve.project("plan_session_repair", params);
    EXPECT_FALSE(plan.isError) << plan.text;
    out.plan = plan.body;
    return out;
}

// Gives null when no step has this id, which lets a test tell a missing step from one that is
// present but blocked. Check the result before indexing it, as a constant null json has no members
// to read.
json stepOf(const json& plan, const std::string& id) {
    for (const auto& step : plan["steps"])
        if (step["id"] == id) return step;
    return nullptr;
}

// gtest builds a new fixture for each test, so each has its own directory, and it outlives the
// server declared in the test body. Tests that loop over cases make a further directory per case,
// so that one case's package and scene do not reach the next.
struct RepairGoalsServed : ::testing::Test {
    corvane::testing::TempDirectory home;
};

// Bus 5 has an aux listening to it and Gtr's input is empty, so the goal can be proven and the
// step is a local output change from 2 to 5.
TEST_F(RepairGoalsServed, AProvenOutputGoalIsItsExactStepAndThePlanExecutes) {
    GoalsServe serve(home.path(), goalsScene(home.path(), {{"input", ""}, {"output", "Bus 2"}}, {2, 5}));
    ASSERT_TRUE(serve.settled());
    auto planned = planFor(serve, {{"outputs", {{{"target", "a"}, {"bus", 5}}}}});
    ASSERT_TRUE(planned.trackRef.is_string() && planned.mixerRef.is_string()) << planned.inspection.dump();
    // The step is compared as a whole, references included, so a field added to, dropped from or
    // changed in the planner's step fails here.
    const json expected = {{"id", "output_a"},
                           {"kind", "local_output"},
                           {"target_ref", planned.trackRef},
                           {"mixer_ref", planned.mixerRef},
                           {"before", {{"kind", "bus"}, {"number", 2}}},
                           {"after", {{"kind", "bus"}, {"number", 5}}},
                           {"dependencies", json::array()},
                           {"blocked_reasons", json::array()},
                           {"required_invariants",
                            {"captured_track_strip_pair", "local_strip_footprint", "checked_output_readback",
                             "conditional_original_header_inverse"}}};
    EXPECT_EQ(stepOf(planned.plan, "output_a"), expected) << planned.plan.dump();
    EXPECT_EQ(planned.plan["reasons"], json::array());
    EXPECT_EQ(planned.plan["executable"], true);

    auto apply = serve.project("apply_session_repair", {{"plan_id", planned.plan["plan_id"]},
                                                        {"digest", planned.plan["digest"]},
                                                        {"confirmed", true},
                                                        {"idempotency_key", "repair-1"}});
    // The output step is the repair's own: its before-state is read through the output pop-up, then
    // the step moves the output from Bus 2 to Bus 5 and the saga completes.
    ASSERT_FALSE(apply.isError) << apply.text;
    EXPECT_EQ(apply.body["saga_state"], "completed") << apply.text;
    // Fatal, because the evidence below is read from the first step.
    ASSERT_EQ(apply.body["steps"].size(), 1u) << apply.text;
    const auto& before = apply.body["steps"].at(0)["evidence"]["before_state"];
    EXPECT_EQ(before["read_source"], "ax_output_menu_checkmark") << apply.text;
    EXPECT_EQ(before["observed"], "bus:2") << apply.text;
    auto state = serve.finish();
    EXPECT_EQ(corvane::test::dumpedStripOutput(state, "Gtr"), "Bus 5");
    // One pick: a press inside a pop-up right after the press that opened it; every other pop-up the
    // repair opened was a read it cancelled.
    const json events = serve.events();
    std::size_t picks = 0;
    bool afterPress = false;
    for (const auto& action : events["actions"]) {
        const bool press = action.is_string() && action.get<std::string>().starts_with("AXPress ");
        picks += press && afterPress;
        // A press that completes a pair does not open another. Press, press counts one pick;
        // press, cancel counts none; three presses in a row count one, with the third taken as a
        // new opening.
        afterPress = press && !afterPress;
    }
    EXPECT_EQ(picks, 1u) << events["actions"].dump();
}

// When the poller last stored the tracks (logic://tracks), null before it has.
json tracksStoredAt(GoalsServe& serve) {
    auto answer = serve.request("resources/read", {{"uri", "logic://tracks"}});
    if (!answer || !answer->contains("result")) return nullptr;
    // Parsing without exceptions yields a discarded value on bad text, which is not an object and
    // so ends as null like a missing "fetched_at".
    auto body = json::parse((*answer)["result"]["contents"][0]["text"].get<std::string>(), nullptr, false);
    return body.is_object() ? body.value("fetched_at", json()) : json();
}

// A client plans in its own time: a poll pass that finds the project as the inspection left it does not
// make the plan stale.
TEST_F(RepairGoalsServed, APollPassThatFindsNothingChangedLeavesThePlanExecutable) {
    GoalsServe serve(home.path(), goalsScene(home.path(), {{"input", ""}, {"output", "Bus 2"}}, {2, 5}));
    ASSERT_TRUE(serve.settled());
    bool polled = false;
    auto planned = planFor(serve, {{"outputs", {{{"target", "a"}, {"bus", 5}}}}}, json::array(), [&] {
        // Read after the inspection has answered, so the wait below is for a timestamp other than
        // the one the inspection left behind. The outcome is kept in `polled`, so that a timeout
        // fails the test instead of letting it pass with no poll pass in between.
        const json inspected = tracksStoredAt(serve);
        polled = corvane::test::awaitState([&] { return tracksStoredAt(serve) != inspected; });
    });
    ASSERT_TRUE(polled) << "no poll pass after the inspection";
    EXPECT_TRUE(stepOf(planned.plan, "output_a").is_object()) << planned.plan.dump();
    EXPECT_EQ(planned.plan["reasons"], json::array());
    EXPECT_EQ(planned.plan["executable"], true) << planned.plan["reasons"];
    auto apply = serve.project("apply_session_repair", {{"plan_id", planned.plan["plan_id"]},
                                                        {"digest", planned.plan["digest"]},
                                                        {"confirmed", true},
                                                        {"idempotency_key", "repair-1"}});
    EXPECT_EQ(apply.body["saga_state"], "completed") << apply.text;
    EXPECT_EQ(corvane::test::dumpedStripOutput(serve.finish(), "Gtr"), "Bus 5");
}

// Same goal as the proven case, but only Bus 2 has an aux, so nothing in the capture shows Bus 5
// being received. The search covers all steps because the fallback's id is not `output_a`.
TEST_F(RepairGoalsServed, AnUnprovenBusLeavesTheFallbackStepBlocked) {
    GoalsServe serve(home.path(), goalsScene(home.path(), {{"input", ""}, {"output", "Bus 2"}}, {2}));
    ASSERT_TRUE(serve.settled());
    auto planned = planFor(serve, {{"outputs", {{{"target", "a"}, {"bus", 5}}}}});
    EXPECT_TRUE(stepOf(planned.plan, "output_a").is_null()) << planned.plan["steps"].dump();
    bool blocked = false;
    for (const auto& step : planned.plan["steps"])
        for (const auto& reason : step["blocked_reasons"])
            blocked = blocked || reason == "exact_target_routing_adapter_unavailable";
    EXPECT_TRUE(blocked) << planned.plan["steps"].dump();
    EXPECT_EQ(planned.plan["executable"], false);
    serve.finish();
}

TEST_F(RepairGoalsServed, AQuietPostFaderSendBecomesItsStepOrIsAlreadyMet) {
    struct Row {
        const char* name;
        int bus;
        const char* mode;
        const char* outcome; // "step", "unchanged", "none"
    };
    // Gtr's send starts on Bus 2. Asking for 5 gives a step; asking for 2 is already satisfied, so
    // there is no step, the task is listed as unchanged and the plan is still executable. The
    // pre-fader row asks for 5 as well, yet gets no step and an unexecutable plan.
    for (const Row& row : {Row{"to bus 5", 5, "post_fader", "step"}, Row{"already on bus 2", 2, "post_fader", "unchanged"},
                           Row{"a pre-fader send", 5, "pre_fader", "none"}}) {
        SCOPED_TRACE(row.name);
        corvane::testing::TempDirectory rowHome;
        const json gtr = {{"input", ""},
                          {"output", "Stereo Output"},
                          {"sends", {{{"destination", "Bus 2"}, {"level", 0}, {"mode", row.mode}}}}};
        GoalsServe serve(rowHome.path(), goalsScene(rowHome.path(), gtr, {2, 5}));
        ASSERT_TRUE(serve.settled());
        // The census observes the scene's send as Gtr's slot 1, beside its empty slot 0.
        auto planned = planFor(serve, {{"sends", {{{"target", "a"}, {"observed_ordinal", 1}, {"bus", row.bus}}}}});
        const auto step = stepOf(planned.plan, "send_a");
        const std::string outcome = row.outcome;
        if (outcome == "step") {
            ASSERT_TRUE(step.is_object()) << planned.plan.dump();
            EXPECT_EQ(step["kind"], "local_send_output");
            EXPECT_EQ(step["before"],
                      (json{{"kind", "bus"}, {"number", 2}, {"mode", "post_fader"}, {"level_raw", 0}, {"bypassed", false}}));
            EXPECT_EQ(step["after"], (json{{"kind", "bus"}, {"number", 5}}));
            EXPECT_EQ(planned.plan["executable"], true) << planned.plan["reasons"];
        } else if (outcome == "unchanged") {
            EXPECT_TRUE(step.is_null());
            EXPECT_EQ(planned.plan["unchanged_tasks"], json({"send.target.a.ordinal.1"}));
            EXPECT_EQ(planned.plan["executable"], true) << planned.plan["reasons"];
        } else {
            EXPECT_TRUE(step.is_null());
            EXPECT_EQ(planned.plan["executable"], false);
        }
        serve.finish();
    }
}

TEST_F(RepairGoalsServed, AnInputGoalNeedsAQuietSession) {
    for (bool occupied : {false, true}) {
        SCOPED_TRACE(occupied ? "an occupied send elsewhere" : "a quiet session");
        corvane::testing::TempDirectory rowHome;
        auto scene = goalsScene(rowHome.path(), {{"input", "Bus 1"}, {"output", "Stereo Output"}}, {2});
        // Index 1 is Aux 2. Its send goes to Bus 4, which is neither Gtr's present input nor the
        // goal, and still denies the input goal its verification.
        if (occupied) scene["mixer"]["strips"][1]["sends"] = {{{"destination", "Bus 4"}}};
        GoalsServe serve(rowHome.path(), scene);
        ASSERT_TRUE(serve.settled());
        auto planned = planFor(serve, {{"inputs", {{{"target", "a"}, {"bus", 2}}}}});
        const auto step = stepOf(planned.plan, "input_a");
        if (!occupied) {
            ASSERT_TRUE(step.is_object()) << planned.plan.dump();
            EXPECT_EQ(step["kind"], "input_assignment");
            EXPECT_EQ(step["before"], (json{{"kind", "bus"}, {"number", 1}}));
            EXPECT_EQ(step["after"], (json{{"kind", "bus"}, {"number", 2}}));
            // Needed beside the equality above, since json compares 2 and 2.0 as equal and a
            // floating-point bus number would otherwise go unnoticed.
            EXPECT_TRUE(step["after"]["number"].is_number_integer());
        } else {
            // Accepts either no step at all or one that carries blocked reasons; only an unblocked
            // input step fails.
            EXPECT_FALSE(step.is_object() && step["blocked_reasons"].empty()) << step;
            const auto& reasons = planned.plan["reasons"];
            EXPECT_NE(std::find(reasons.begin(), reasons.end(), "input_goal_verification_unavailable"), reasons.end())
                << reasons;
        }
        serve.finish();
    }
}

// An output goal of the stereo output, unlike a bus goal, may share a plan with a rename. The
// order is checked twice: by position in the step list and by `output_a` naming `name_a` as its
// dependency.
TEST_F(RepairGoalsServed, ARenameRunsBeforeTheOutputItTravelsWith) {
    GoalsServe serve(home.path(), goalsScene(home.path(), {{"input", "Input 1"}, {"output", "Output 1-2"}}, {5}));
    ASSERT_TRUE(serve.settled());
    auto planned = planFor(serve, {{"outputs", {{{"target", "a"}, {"output", {{"kind", "stereo_output"}}}}}}},
                           {{{"target", "a"}, {"name", "Lead Gtr"}}});
    std::vector<std::string> ids;
    for (const auto& step : planned.plan["steps"]) ids.push_back(step["id"]);
    EXPECT_EQ(ids, (std::vector<std::string>{"name_a", "output_a"})) << planned.plan["steps"].dump();
    EXPECT_EQ(stepOf(planned.plan, "output_a")["dependencies"], json({"name_a"}));
    EXPECT_EQ(planned.plan["executable"], true) << planned.plan["reasons"];
    serve.finish();
}

TEST_F(RepairGoalsServed, ABusChangeAdmitsNoNameAndTwoSelectedTracksNoRenames) {
    {
        GoalsServe serve(home.path(), goalsScene(home.path(), {{"input", ""}, {"output", "Bus 2"}}, {2, 5}));
        ASSERT_TRUE(serve.settled());
        auto planned = planFor(serve, {{"outputs", {{{"target", "a"}, {"bus", 5}}}}}, {{{"target", "a"}, {"name", "Lead Gtr"}}});
        const auto step = stepOf(planned.plan, "output_a");
        // The null test comes first so that `kind` is read only from a step that exists.
        EXPECT_TRUE(step.is_null() || step["kind"] != "local_output") << step;
        EXPECT_EQ(planned.plan["executable"], false);
        serve.finish();
    }
    for (bool twoSelected : {false, true}) {
        SCOPED_TRACE(twoSelected ? "two tracks selected" : "one track selected");
        corvane::testing::TempDirectory twoHome;
        auto scene = goalsScene(twoHome.path(), {{"input", ""}, {"output", "Stereo Output"}}, {5});
        // Gtr is selected in every scene, so setting this on the aux at index 1 is what makes two
        // selected tracks.
        scene["tracks"][1]["selected"] = twoSelected;
        GoalsServe serve(twoHome.path(), scene);
        ASSERT_TRUE(serve.settled());
        // Inspects by hand because `planFor` targets Gtr alone, while this plan renames both
        // tracks and needs a handle for each.
        auto inspection = serve.project("inspect_session", {{"domains", {"tracks", "strips", "associations", "routing"}},
                                                            {"allow_ui_navigation", true}});
        ASSERT_FALSE(inspection.isError) << inspection.text;
        json targets = json::array();
        // Whatever is not Gtr gets handle "b", which stays unique because the scene has a single
        // aux; the count of 2 below confirms it.
        for (const auto& row : inspection.body["tracks"]["rows"])
            if (row.contains("track_ref"))
                targets.push_back({{"handle", row["name"] == "Gtr" ? "a" : "b"}, {"track_ref", row["track_ref"]}});
        ASSERT_EQ(targets.size(), 2u) << inspection.body["tracks"].dump();
        // The policy carries no goals, so the two renames alone decide whether the plan is
        // executable.
        const json policy = {{"schema", "corvane_repair_policy.v1"},
                             {"project_ref", inspection.body["project"]["project_ref"]},
                             {"targets", targets}};
        auto plan = serve.project("plan_session_repair",
                                  {{"snapshot_id", inspection.body["snapshot_id"]},
                                   {"policy", policy},
                                   {"names", {{{"target", "a"}, {"name", "Lead"}}, {{"target", "b"}, {"name", "FX"}}}}});
        ASSERT_FALSE(plan.isError) << plan.text;
        EXPECT_EQ(plan.body["executable"], !twoSelected) << plan.body["reasons"];
        serve.finish();
    }
}

} // namespace
