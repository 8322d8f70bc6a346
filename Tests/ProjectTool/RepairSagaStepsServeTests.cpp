// Applying an approved repair whose plan has steps, through the built test executable with the mutation
// saga on: over a navigating inspection of a saved project whose Mixer follows the selection, Gtr's
// input goal (Bus 1 to Bus 2) runs once per key as the repair's saga; Logic Pro ignoring the pick,
// rebuilding the strip or moving its output with it; a busy mutation gate; and an output goal whose
// step the repair does not carry out yet, refused before anything is pressed.

#include "CommandLine/TempDirectory.hpp"
#include "Transport/HarnessServe.hpp"

#include <chrono>
#include <fstream>
#include <thread>

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

void writeStepsPackage(const fs::path& home, std::size_t tracks) {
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
// its Bus; the input pop-up offers six buses and has `faults`.
json stepsScene(const fs::path& home, const json& gtr, const json& faults = json::array(),
                const std::vector<int>& auxBuses = {2}) {
    json first = {{"track", "Gtr"}};
    first.update(gtr);
    json tracks = {{{"name", "Gtr"}, {"type", "audio"}, {"selected", true}}};
    json strips = json::array({first});
    for (int bus : auxBuses) {
        const std::string name = "Aux " + std::to_string(bus);
        tracks.push_back({{"name", name}, {"type", "aux"}});
        strips.push_back({{"track", name}, {"input", "Bus " + std::to_string(bus)}});
    }
    writeStepsPackage(home, tracks.size());
    return {{"project", {{"name", "Song"}, {"path", (home / "Song.logicx").string()}}},
            {"tracks", tracks},
            {"windows", {{"mixer", true}}},
            {"mixer",
             {{"area", "labelled"},
              {"presentation", {{"shown", true}}},
              {"navigation", {{"focus", "strip:Gtr"}}},
              {"selectionFollow", json::object()},
              {"inputPopup", {{"buses", 6}, {"faults", faults}}},
              {"strips", strips}}}};
}

const json kGtrOnBus1 = {{"input", "Bus 1"}, {"output", "Stereo Output"}};

class StepsServe : public corvane::test::Serve {
  public:
    StepsServe(const fs::path& home, const json& scene, const std::vector<std::string>& arguments = {})
        : corvane::test::Serve(home, {}, corvane::test::writeServeScene(home, scene),
                               {"CORVANE_ADR004_MUTATION_SAGA=1"}, false, true, arguments) {}
    Answer project(const std::string& command, const json& params = json::object()) {
        auto answer = call("logic_project", command, params);
        return answer ? *answer : Answer{json(), true, "(no answer)"};
    }
    // The plan of `sections` for target a = Gtr, from a fresh navigating inspection.
    json plan(const json& sections) {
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
        auto planned = project("plan_session_repair", {{"snapshot_id", inspection.body["snapshot_id"]}, {"policy", policy}});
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
    json status(const std::string& key) {
        auto answer = call("logic_system", "saga_status", {{"idempotency_key", key}});
        return answer ? answer->body : json();
    }
};

const json kInputToBus2 = {{"inputs", {{{"target", "a"}, {"bus", 2}}}}};

struct RepairSagaStepsServed : ::testing::Test {
    corvane::testing::TempDirectory home;
};

TEST_F(RepairSagaStepsServed, AnInputGoalRunsAsTheRepairsSagaOncePerKey) {
    // Run once, and once more with the same key in a session of its own: the replay presses nothing.
    std::vector<std::size_t> presses;
    for (bool replay : {false, true}) {
        SCOPED_TRACE(replay ? "applied, then replayed" : "applied once");
        corvane::testing::TempDirectory rowHome;
        StepsServe serve(rowHome.path(), stepsScene(rowHome.path(), kGtrOnBus1));
        ASSERT_TRUE(serve.settled());
        const auto plan = serve.plan(kInputToBus2);
        auto applied = serve.apply(plan, "repair-1");
        EXPECT_FALSE(applied.isError) << applied.text;
        EXPECT_EQ(applied.body["saga_state"], "completed") << applied.text;
        ASSERT_EQ(applied.body["steps"].size(), 1u) << applied.text;
        EXPECT_EQ(applied.body["duplicate"], false);
        EXPECT_EQ(applied.body["plan_id"], plan["plan_id"]);
        if (replay) {
            auto again = serve.apply(plan, "repair-1");
            EXPECT_FALSE(again.isError) << again.text;
            json expected = applied.body;
            expected["duplicate"] = true;
            expected.erase("trace_id");
            json replayed = again.body;
            replayed.erase("trace_id");
            EXPECT_EQ(replayed, expected);
        }
        const json state = serve.finish();
        EXPECT_EQ(corvane::test::dumpedStripRouting(state, "Gtr", "input"), "Bus 2");
        EXPECT_EQ(corvane::test::dumpedStripOutput(state, "Gtr"), "Stereo Output");
        presses.push_back(serve.events().value("presses", 0u));
    }
    EXPECT_GT(presses.front(), 0u);
    EXPECT_EQ(presses.back(), presses.front()) << "the replay answered from the journal";
}

TEST_F(RepairSagaStepsServed, WhatLogicProDoesWithThePickDecidesTheSaga) {
    struct Case {
        const char* name;
        const char* fault;
        bool completed;
        const char* input;  // Gtr's input in the dumped scene
        const char* output; // Gtr's output in the dumped scene
    };
    const Case cases[] = {
        // No read-back proves where the ignored pick left the input: the saga stays uncertain and
        // presses nothing more.
        {"the pick ignored", "leaf_ignored", false, "Bus 1", "Stereo Output"},
        {"the strip rebuilt by the pick", "strip_rebuilt", true, "Bus 2", "Stereo Output"},
        // The pick took, but the output moved with it: the footprint no longer proves the change, and
        // the response leaves uncertain exactly what the scene shows changed.
        {"the output moved to Bus 1 by the pick", "output_to_bus", false, "Bus 2", "Bus 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        corvane::testing::TempDirectory rowHome;
        StepsServe serve(rowHome.path(), stepsScene(rowHome.path(), kGtrOnBus1, json::array({c.fault})));
        ASSERT_TRUE(serve.settled());
        const auto plan = serve.plan(kInputToBus2);
        auto applied = serve.apply(plan, "repair-1");
        EXPECT_EQ(applied.body["saga_state"] == "completed", c.completed) << applied.text;
        ASSERT_EQ(applied.body["steps"].size(), 1u) << applied.text;
        const json step = applied.body["steps"][0];
        EXPECT_EQ(step["result"]["write_boundary_crossed"], true) << step.dump();
        if (c.completed) {
            EXPECT_FALSE(applied.isError) << applied.text;
            EXPECT_EQ(step["evidence"]["verification"]["readback"]["observed"], "bus:2") << step.dump();
        } else {
            // Goals not read back: a failure, though the saga cannot say what the pick left.
            EXPECT_TRUE(applied.isError) << applied.text;
            EXPECT_EQ(applied.body["saga_state"], "rollbackUncertain") << applied.text;
            EXPECT_EQ(applied.body["verified"], false);
            EXPECT_EQ(step["result"]["state"], "B") << step.dump();
            EXPECT_EQ(step["compensation"]["disposition"], "uncertain") << step.dump();
            const json summary = applied.body["compensation"]["journal_summary"];
            EXPECT_EQ(summary["uncertain_compensation_count"], 1) << summary.dump();
            EXPECT_EQ(summary["compensation_write_boundary_count"], 0) << "no second pick";
        }
        const json status = serve.status("repair-1");
        EXPECT_EQ(status["record"]["status"], "completed") << status.dump();
        json kept = status["record"]["outcome"];
        json answered = applied.body;
        answered.erase("trace_id");
        EXPECT_EQ(kept, answered) << "the journal keeps the one terminal body";
        const json state = serve.finish();
        EXPECT_EQ(corvane::test::dumpedStripRouting(state, "Gtr", "input"), c.input) << applied.text;
        EXPECT_EQ(corvane::test::dumpedStripOutput(state, "Gtr"), c.output);
    }
}

TEST_F(RepairSagaStepsServed, ABusyGateRefusesTheRepairAndTheSameKeyRunsAfterwards) {
    auto scene = stepsScene(home.path(), kGtrOnBus1);
    scene["project"]["tempo"] = 20; // a pause waits 3.75 s between its two readings
    StepsServe serve(home.path(), scene);
    ASSERT_TRUE(serve.settled());
    const auto plan = serve.plan(kInputToBus2);
    auto played = serve.transport("play");
    ASSERT_TRUE(played && played->body["state"] == "A") << (played ? played->text : "(no answer)");
    const int pausing = serve.startCall("logic_transport", "pause", json::object());
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    auto busy = serve.apply(plan, "repair-1");
    ASSERT_TRUE(busy.isError) << busy.text;
    EXPECT_EQ(busy.body["error"], "mutating_operation_in_progress") << busy.text;
    EXPECT_EQ(busy.body["hint"], "Saga execution is waiting for the active mutation to finish");
    EXPECT_EQ(busy.body["safe_to_retry"], true);
    EXPECT_EQ(busy.body["write_attempted"], false);
    EXPECT_FALSE(serve.hasAnswered(pausing)) << "refused at once, not queued behind the pause";
    auto paused = serve.answerTo(pausing);
    ASSERT_TRUE(paused);
    EXPECT_EQ(paused->body["state"], "A") << paused->text;
    // The input is read only on a stopped transport, as the census was.
    auto stopped = serve.transport("stop");
    ASSERT_TRUE(stopped && stopped->body["state"] == "A") << (stopped ? stopped->text : "(no answer)");
    auto retried = serve.apply(plan, "repair-1");
    EXPECT_FALSE(retried.isError) << retried.text;
    EXPECT_EQ(retried.body["saga_state"], "completed") << retried.text;
    EXPECT_EQ(retried.body["duplicate"], false);
    const json state = serve.finish();
    EXPECT_EQ(corvane::test::dumpedStripRouting(state, "Gtr", "input"), "Bus 2");
}

TEST_F(RepairSagaStepsServed, AnOverrunningRepairAnswersFailClosedAndKeepsTheGateToItsGrace) {
    // The Bus 2 pick takes 4 s to answer against a 2 s lifecycle.
    StepsServe serve(home.path(), stepsScene(home.path(), kGtrOnBus1),
                     {"--saga-lifecycle-seconds", "2", "--delay-press", "mixer/inputmenu/Bus/menu/Bus 2=4"});
    ASSERT_TRUE(serve.settled());
    const auto plan = serve.plan(kInputToBus2);
    auto applied = serve.apply(plan, "repair-1");
    ASSERT_TRUE(applied.isError) << applied.text;
    EXPECT_EQ(applied.body["error"], "operation_timeout") << applied.text;
    EXPECT_EQ(applied.body["idempotency_key"], "repair-1");
    EXPECT_EQ(applied.body["mutation_gate"], "reclaimable_after_grace") << applied.text;
    EXPECT_EQ(applied.body["write_boundary_crossed"], true) << applied.text;
    auto mutation = serve.call("logic_tracks", "mute", {{"index", 0}});
    ASSERT_TRUE(mutation);
    EXPECT_EQ(mutation->body["error"], "mutating_operation_in_progress") << mutation->text;
    // The run's own late answer is dropped: the journal keeps the fail-closed body.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    const json status = serve.status("repair-1");
    EXPECT_EQ(status["record"]["status"], "completed") << status.dump();
    json answered = applied.body;
    answered.erase("trace_id");
    EXPECT_EQ(status["record"]["outcome"], answered) << status.dump();
    serve.finish();
}

TEST_F(RepairSagaStepsServed, AStepLessInputRepairIsAnsweredByItsVerifierAndChangesNothing) {
    // Gtr already on Bus 2: the plan has no step and the input verifier reads Gtr's own pop-up.
    std::vector<std::size_t> presses;
    for (bool apply : {false, true}) {
        SCOPED_TRACE(apply ? "planned and applied" : "planned");
        corvane::testing::TempDirectory rowHome;
        StepsServe serve(rowHome.path(), stepsScene(rowHome.path(), {{"input", "Bus 2"}, {"output", "Stereo Output"}}));
        ASSERT_TRUE(serve.settled());
        const auto plan = serve.plan(kInputToBus2);
        EXPECT_EQ(plan["steps"], json::array()) << plan.dump();
        if (apply) {
            auto applied = serve.apply(plan, "repair-1");
            ASSERT_FALSE(applied.isError) << applied.text;
            EXPECT_EQ(applied.body["saga_state"], "completed") << applied.text;
            EXPECT_EQ(applied.body["steps"], json::array());
            EXPECT_EQ(applied.body["write_attempted"], false) << applied.text;
            EXPECT_EQ(applied.body["writes_performed"], 0);
            ASSERT_EQ(applied.body["goal_evidence"].size(), 1u) << applied.text;
            const json read = applied.body["goal_evidence"][0]["read"];
            EXPECT_EQ(read["read_source"], "ax_input_menu_checkmark") << read;
            EXPECT_EQ(read["observed"], "bus:2") << read;
            EXPECT_EQ(serve.status("repair-1")["record"]["status"], "completed");
        }
        const json state = serve.finish();
        EXPECT_EQ(corvane::test::dumpedStripRouting(state, "Gtr", "input"), "Bus 2");
        presses.push_back(serve.events().value("presses", 0u));
    }
    // The verifier opens Gtr's pop-up once and cancels it: two actions, nothing picked.
    EXPECT_EQ(presses.back(), presses.front() + 2);
}

} // namespace
