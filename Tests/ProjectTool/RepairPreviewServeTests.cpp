// The approved repair's receipt and its receiver-keep capture through the built test executable with
// the mutation saga on: every malformed apply request gets the one refusal and presses nothing, the
// saga's key rule decides the key, and a plan that only keeps receivers carries the captured Aux strips
// as its existing receiver observations, over a navigating inspection of a saved project whose Mixer
// follows the selection; a policy naming a target, an inspection without navigation, or the
// application adding a track during the read leaves only the graph's own rows.

#include "CommandLine/TempDirectory.hpp"
#include "Transport/HarnessServe.hpp"

#include <fstream>
#include <map>

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

void writePreviewPackage(const fs::path& home, int tracks) {
    const fs::path package = home / "Song.logicx";
    fs::create_directories(package / "Resources");
    fs::create_directories(package / "Alternatives" / "000");
    std::ofstream(package / "Resources" / "ProjectInformation.plist") << "<plist/>";
    std::ofstream(package / "Alternatives" / "000" / "ProjectData") << "data";
    std::ofstream(package / "Alternatives" / "000" / "MetaData.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        << "<key>NumberOfTracks</key><integer>" << tracks << "</integer>\n</dict>\n</plist>\n";
}

// Two aux tracks whose strips read "Aux 3" and "Aux 1", receiving Bus 3 and Bus 1.
json receiverScene(const fs::path& home) {
    writePreviewPackage(home, 2);
    return {{"project", {{"name", "Song"}, {"path", (home / "Song.logicx").string()}}},
            {"tracks", {{{"name", "Aux 3"}, {"type", "aux"}, {"selected", true}}, {{"name", "Aux 1"}, {"type", "aux"}}}},
            {"windows", {{"mixer", true}}},
            {"mixer",
             {{"area", "labelled"},
              {"presentation", {{"shown", true}}},
              {"navigation", {{"focus", "strip:Aux 3"}}},
              {"selectionFollow", json::object()},
              {"inputPopup", {{"buses", 4}}},
              {"strips", {{{"track", "Aux 3"}, {"input", "Bus 3"}}, {{"track", "Aux 1"}, {"input", "Bus 1"}}}}}}};
}

class PreviewServe : public corvane::test::Serve {
  public:
    PreviewServe(const fs::path& home, const json& scene, std::vector<std::string> environment = {})
        : corvane::test::Serve(home, {}, writeScene(home, scene), withSaga(std::move(environment)), false, true) {}
    Answer project(const std::string& command, const json& params = json::object()) {
        auto answer = call("logic_project", command, params);
        return answer ? *answer : Answer{json(), true, "(no answer)"};
    }
    Answer inspect(bool navigate = true) {
        return project("inspect_session", {{"domains", {"tracks", "strips", "associations", "routing"}},
                                           {"allow_ui_navigation", navigate}});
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

json keepPolicy(const json& projectRef) {
    return {{"schema", "corvane_repair_policy.v1"},
            {"project_ref", projectRef},
            {"targets", json::array()},
            {"receivers", {{{"bus", 3}, {"aux", "keep"}}, {{"bus", 1}, {"aux", "keep"}}}}};
}

std::map<std::string, std::string> stripReferences(const json& inspection) {
    std::map<std::string, std::string> out;
    for (const auto& row : inspection["strips"]["rows"])
        if (row.contains("mixer_strip_ref") && row["mixer_strip_ref"].is_string() && row.contains("name"))
            out[row["name"]] = row["mixer_strip_ref"];
    return out;
}

struct RepairPreviewServed : ::testing::Test {
    corvane::testing::TempDirectory home;
};

TEST_F(RepairPreviewServed, EveryMalformedApplyGetsTheOneRefusalAndTheKeyFollowsTheSagaRule) {
    PreviewServe serve(home.path(), receiverScene(home.path()));
    ASSERT_TRUE(serve.settled());
    const std::string digest(64, 'a');
    const json good = {{"plan_id", "plan_1"}, {"digest", digest}, {"confirmed", true}, {"idempotency_key", "k1"}};
    auto with = [&](const char* key, const json& value) {
        auto params = good;
        params[key] = value;
        return params;
    };
    auto missingKey = good;
    missingKey.erase("idempotency_key");
    std::string twoByte;
    for (int i = 0; i < 64; ++i) twoByte += "\u00e9";
    const json refusal = {{"error", "invalid_params"},
                          {"hint", "apply_session_repair requires the exact retained plan_id and digest, confirmed:true, "
                                   "and an idempotency_key"},
                          {"state", "C"},
                          {"success", false},
                          {"write_attempted", false}};
    const std::vector<std::pair<const char*, json>> refused = {
        {"a fifth key", with("note", "extra")},
        {"a missing key", missingKey},
        {"confirmed as text", with("confirmed", "true")},
        {"confirmed as a number", with("confirmed", 1)},
        {"confirmed false", with("confirmed", false)},
        {"a 63-character digest", with("digest", std::string(63, 'a'))},
        {"a 65-character digest", with("digest", std::string(65, 'a'))},
        {"64 two-byte characters", with("digest", twoByte)},
        {"an empty plan id", with("plan_id", "")},
        {"a blank key", with("idempotency_key", "   ")},
        {"a key of 257 bytes", with("idempotency_key", std::string(257, 'k'))},
    };
    for (const auto& [name, params] : refused) {
        SCOPED_TRACE(name);
        auto answer = serve.project("apply_session_repair", params);
        EXPECT_TRUE(answer.isError);
        EXPECT_EQ(answer.body, refusal) << answer.text;
    }
    const std::vector<std::pair<const char*, json>> received = {
        {"a key of 256 bytes", with("idempotency_key", std::string(256, 'k'))},
        {"a key kept with its spaces", with("idempotency_key", " k1 ")},
        {"a plan id of one space", with("plan_id", " ")},
    };
    for (const auto& [name, params] : received) {
        SCOPED_TRACE(name);
        auto answer = serve.project("apply_session_repair", params);
        EXPECT_TRUE(answer.isError);
        // Past the request check: nothing is retained under these, so no repair is captured.
        EXPECT_EQ(answer.body["error"], "stale_target_reference") << answer.text;
        EXPECT_EQ(answer.body["hint"], "The exact retained plan, required native goal evidence, or its original "
                                       "project is unavailable; no replacement plan was generated.");
        EXPECT_EQ(answer.body["write_attempted"], false);
        EXPECT_EQ(answer.body["verified"], false);
    }
    serve.finish();
    auto events = serve.events();
    EXPECT_EQ(events["presses"], 0) << events.dump();
    EXPECT_EQ(events["writes"], 0) << events.dump();
}

TEST_F(RepairPreviewServed, AReceiverOnlyPlanCarriesTheCapturedAuxStrips) {
    PreviewServe serve(home.path(), receiverScene(home.path()));
    ASSERT_TRUE(serve.settled());
    auto inspection = serve.inspect();
    ASSERT_FALSE(inspection.isError) << inspection.text;
    const auto projectRef = inspection.body["project"]["project_ref"];
    ASSERT_TRUE(projectRef.is_string()) << inspection.body["project"].dump();
    auto strips = stripReferences(inspection.body);
    ASSERT_EQ(strips.size(), 2u) << inspection.body["strips"].dump();
    const json snapshot = inspection.body["snapshot_id"];

    auto answer = serve.project("plan_session_repair", {{"snapshot_id", snapshot}, {"policy", keepPolicy(projectRef)}});
    ASSERT_FALSE(answer.isError) << answer.text;
    const auto& plan = answer.body;
    auto row = [&](int bus, const std::string& label) {
        return json{{"bus", bus},
                    {"state", "observed"},
                    {"scope", "approved_observed_receivers"},
                    {"exhaustive", false},
                    {"namespace_availability", "not_observed"},
                    {"candidates",
                     {{{"node_id", strips[label]}, {"target_ref", strips[label]}, {"observed_type_label", label}}}}};
    };
    EXPECT_EQ(plan["existing_receiver_observations"], json({row(1, "Aux 1"), row(3, "Aux 3")})) << plan.dump();
    EXPECT_EQ(plan["unchanged_tasks"], json({"receiver_keep_bus_1", "receiver_keep_bus_3"}));
    // The kept receivers are the repair's captured goals: nothing blocks the plan.
    EXPECT_EQ(plan["reasons"], json::array());
    EXPECT_EQ(plan["executable"], true);

    // A target beside the receivers is no receiver-only policy: the graph's own rows, no keep.
    auto targeted = keepPolicy(projectRef);
    targeted["targets"] = {{{"handle", "a"}, {"track_ref", inspection.body["tracks"]["rows"][0]["track_ref"]}}};
    auto withTarget = serve.project("plan_session_repair", {{"snapshot_id", snapshot}, {"policy", targeted}});
    ASSERT_FALSE(withTarget.isError) << withTarget.text;
    for (const auto& observation : withTarget.body["existing_receiver_observations"])
        EXPECT_FALSE(observation.contains("scope")) << observation;
    EXPECT_EQ(withTarget.body["unchanged_tasks"], json::array());

    // An inspection that may not navigate captures no keep either.
    auto passive = serve.inspect(false);
    ASSERT_FALSE(passive.isError) << passive.text;
    auto unnavigated = serve.project("plan_session_repair", {{"snapshot_id", passive.body["snapshot_id"]},
                                                             {"policy", keepPolicy(passive.body["project"]["project_ref"])}});
    ASSERT_FALSE(unnavigated.isError) << unnavigated.text;
    ASSERT_EQ(unnavigated.body["existing_receiver_observations"].size(), 2u) << unnavigated.text;
    for (const auto& observation : unnavigated.body["existing_receiver_observations"])
        EXPECT_FALSE(observation.contains("scope")) << observation;
    EXPECT_EQ(unnavigated.body["unchanged_tasks"], json::array());

    // The navigating reads restored what they moved; the planning wrote nothing.
    auto state = serve.finish();
    EXPECT_EQ(state["tracks"].size(), 2u);
    EXPECT_EQ(corvane::test::dumpedStripRouting(state, "Aux 3", "input"), "Bus 3");
    EXPECT_EQ(corvane::test::dumpedStripRouting(state, "Aux 1", "input"), "Bus 1");
}

// The application adds a track while the second navigating inspection reads: that capture is not
// steady, so no keep is captured from it.
TEST_F(RepairPreviewServed, ATrackAddedDuringTheReadCapturesNoKeep) {
    PreviewServe serve(home.path(), receiverScene(home.path()),
                       {"CORVANE_HARNESS_PERTURB=mixer/controls/filter/audio|AXValue|12|trackAdded|Late"});
    ASSERT_TRUE(serve.settled());
    auto first = serve.inspect();
    ASSERT_FALSE(first.isError) << first.text;
    const json moved = json::array({"live_population_moved"});
    ASSERT_NE(first.body["tracks"]["reasons"], moved) << "the change must land in the second inspection";
    auto second = serve.inspect();
    ASSERT_FALSE(second.isError) << second.text;
    ASSERT_EQ(second.body["tracks"]["reasons"], moved);
    auto answer = serve.project("plan_session_repair", {{"snapshot_id", second.body["snapshot_id"]},
                                                        {"policy", keepPolicy(first.body["project"]["project_ref"])}});
    ASSERT_FALSE(answer.isError) << answer.text;
    ASSERT_EQ(answer.body["existing_receiver_observations"].size(), 2u) << answer.text;
    for (const auto& observation : answer.body["existing_receiver_observations"])
        EXPECT_FALSE(observation.contains("scope")) << observation;
    EXPECT_EQ(answer.body["unchanged_tasks"], json::array());
    EXPECT_EQ(answer.body["executable"], false);
    auto state = serve.finish();
    EXPECT_EQ(state["tracks"].size(), 3u) << "the change landed";
}

} // namespace
