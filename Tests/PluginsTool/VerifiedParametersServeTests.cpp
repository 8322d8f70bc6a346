// The verified plug-in parameter commands over MCP: `corvane-harness serve` with the full tool set
// against a scene, the client reading the project, the inventory's insert reference, then the read
// or write; and what the simulated Logic Pro holds when the server stops.

#include <fstream>
#include <thread>

#include "CommandLine/TempDirectory.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "Transport/HarnessServe.hpp"

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;
namespace simlogic = corvane::simlogic;

// "Vocal" (track 0) with Channel EQ, Compressor (Threshold a 0...100 slider showing percent, at
// 30) and Gain; "Bass" (track 1, selected); the Mixer shown. The project is saved as Song.logicx in
// the server's home (see VerifiedServe).
simlogic::Model servedScene(simlogic::PluginSliderWrites writes = simlogic::PluginSliderWrites::exact,
                            double quantum = 1) {
    auto m = simlogic::demoScene();
    m.tracks.clear();
    simlogic::Track vocal;
    vocal.name = "Vocal";
    vocal.type = simlogic::TrackType::audio;
    simlogic::Track bass = vocal;
    bass.name = "Bass";
    bass.selected = true;
    m.tracks = {vocal, bass};
    m.windows.mixer = true;
    m.assignIds();
    simlogic::StripSlots slots;
    slots.inserts = {{"Channel EQ", false, {{"Gain", 0.5}}},
                     {"Compressor", false, {{"Threshold", 30}}},
                     {"Gain", false, {{"Gain", 0.5}}}};
    simlogic::PluginSliderBehaviour threshold;
    threshold.min = 0;
    threshold.max = 100;
    threshold.display = {"%", 0, 100, 0};
    threshold.writes = writes;
    threshold.quantum = quantum;
    slots.inserts[1].sliders["Threshold"] = threshold;
    m.mixer.slots[m.tracks[0].id] = slots;
    // As Logic Pro does, a newly opened editor becomes the front window.
    m.mixer.editorBehaviour.slotHelps = true;
    m.mixer.editorBehaviour.newEditorsTakeFront = true;
    return m;
}

// The project package the scenes name, saved in `home` as Logic Pro would save it.
fs::path servedProject(const fs::path& home) {
    const fs::path package = home / "Song.logicx";
    fs::create_directories(package / "Alternatives" / "000");
    std::ofstream(package / "Alternatives" / "000" / "MetaData.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "<key>NumberOfTracks</key><integer>2</integer>\n</dict>\n</plist>\n";
    return package;
}

class VerifiedServe : public corvane::test::Serve {
public:
    VerifiedServe(const fs::path& home, simlogic::Model scene)
        : corvane::test::Serve(home, {}, write(home, scene), {}, /*runInHome=*/true) {}
    Answer call(const std::string& command, const json& params = json::object()) {
        auto answer = corvane::test::Serve::call("logic_plugins", command, params);
        return answer ? *answer : Answer{json(), true, "(no answer)"};
    }
    // The insert reference the inventory of `track` issues for `insert`, once the client read the
    // project as the poller found it (its reference noted in the target registry).
    std::optional<std::string> insertReference(int track, int insert) {
        std::string last;
        for (int attempt = 0; attempt < 100; ++attempt) {
            auto info = request("resources/read", {{"uri", "logic://project/info"}});
            if (!info || !info->contains("result")) return std::nullopt;
            last = (*info)["result"]["contents"][0]["text"].get<std::string>();
            auto body = json::parse(last, nullptr, false);
            if (body.is_object() && body["data"].contains("project_ref")) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (attempt < 99) last.clear();
        }
        if (!json::parse(last, nullptr, false)["data"].contains("project_ref")) {
            ADD_FAILURE() << "the project was never read with its reference: " << last;
            return std::nullopt;
        }
        auto inventory = call("get_inventory", {{"track", track}});
        for (const auto& row : inventory.body.value("plugins", json::array()))
            if (row.value("insert", -1) == insert && row.contains("plugin_insert_ref"))
                return row["plugin_insert_ref"].get<std::string>();
        ADD_FAILURE() << "no reference for insert " << insert << ": " << inventory.text;
        return std::nullopt;
    }

private:
    static fs::path write(const fs::path& home, simlogic::Model& scene) {
        scene.project.path = servedProject(home).string();
        const fs::path path = home / "scene.json";
        EXPECT_TRUE(simlogic::writeSceneFile(scene, path).has_value());
        return path;
    }
};

const json& vocalInserts(const json& state) {
    static const json none = json::array();
    for (const auto& strip : state["mixer"]["strips"])
        if (strip["track"] == "Vocal") return strip["inserts"];
    return none;
}

json writeRequest(const fs::path& home, const json& value, const std::string& param = "threshold") {
    return {{"track", 0},
            {"insert", 1},
            {"plugin", "Compressor"},
            {"param", param},
            {"value", value},
            {"mode", "duplicate_applyback"},
            {"project_expected_path", (home / "Song.logicx").string()}};
}

struct VerifiedParametersServe : ::testing::Test {
    corvane::testing::TempDirectory home;
};

} // namespace

TEST_F(VerifiedParametersServe, WritesThatDidNotLandAreNeverStateAAndLeaveTheValue) {
    struct Case {
        const char* name;
        simlogic::PluginSliderWrites writes;
        double quantum;
    };
    for (const auto& c : {Case{"AXValue refused", simlogic::PluginSliderWrites::refuse, 1},
                          Case{"AXValue without effect", simlogic::PluginSliderWrites::ignore, 1},
                          Case{"quantised", simlogic::PluginSliderWrites::quantise, 5}}) {
        SCOPED_TRACE(c.name);
        VerifiedServe serve(home.path(), servedScene(c.writes, c.quantum));
        ASSERT_TRUE(serve.initialized());
        auto r = serve.call("set_param_verified", writeRequest(home.path(), 42));
        EXPECT_TRUE(r.isError) << r.text;
        EXPECT_EQ(r.body["state"], "C") << r.text;
        EXPECT_EQ(r.body["write_attempted"], true) << r.text;
        auto state = serve.finish();
        ASSERT_GE(vocalInserts(state).size(), 2u) << state.dump();
        EXPECT_EQ(vocalInserts(state)[1]["parameters"]["Threshold"], 30.0);
    }
}

TEST_F(VerifiedParametersServe, AThresholdWriteLandsInTheDumpedState) {
    VerifiedServe serve(home.path(), servedScene());
    ASSERT_TRUE(serve.initialized());
    auto r = serve.call("set_param_verified", writeRequest(home.path(), 42));
    EXPECT_FALSE(r.isError) << r.text;
    EXPECT_EQ(r.body["state"], "A") << r.text;
    EXPECT_EQ(r.body["observed_normalized"], 42.0);
    auto state = serve.finish();
    ASSERT_GE(vocalInserts(state).size(), 2u) << state.dump();
    EXPECT_EQ(vocalInserts(state)[1]["parameters"]["Threshold"], 42.0);
}

TEST_F(VerifiedParametersServe, RefusedWritesChangeNothing) {
    struct Case {
        const char* name;
        json params;
        const char* error;
    };
    auto with = [](json p, const std::string& key, const json& value) {
        p[key] = value;
        return p;
    };
    const std::vector<Case> cases{
        {"a wrong mode", with(writeRequest(home.path(), 42), "mode", "direct"), "unsupported_mode"},
        {"another project", with(writeRequest(home.path(), 42), "project_expected_path", (home.path() / "Other.logicx").string()),
         "project_identity_mismatch"},
        {"out of range", writeRequest(home.path(), 140), "invalid_params"},
        {"limiter at 0.5", writeRequest(home.path(), 0.5, "limiter_on"), "invalid_params"},
    };
    VerifiedServe serve(home.path(), servedScene());
    ASSERT_TRUE(serve.initialized());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = serve.call("set_param_verified", c.params);
        EXPECT_TRUE(r.isError) << r.text;
        EXPECT_EQ(r.body["error"], c.error) << r.text;
        EXPECT_EQ(r.body["write_attempted"], false) << r.text;
    }
    auto state = serve.finish();
    ASSERT_GE(vocalInserts(state).size(), 2u) << state.dump();
    EXPECT_EQ(vocalInserts(state)[1]["parameters"]["Threshold"], 30.0);
    EXPECT_FALSE(state["mixer"].contains("controlsView")) << "no Controls view was shown";
    EXPECT_EQ(state["tracks"][1]["selected"], true) << "no track was selected";
}

TEST_F(VerifiedParametersServe, AThresholdReadByTheInventorysReference) {
    VerifiedServe serve(home.path(), servedScene());
    ASSERT_TRUE(serve.initialized());
    auto reference = serve.insertReference(0, 1);
    ASSERT_TRUE(reference.has_value());
    auto r = serve.call("get_param_verified", {{"target_ref", *reference}, {"param", "threshold"}});
    EXPECT_FALSE(r.isError) << r.text;
    EXPECT_EQ(r.body["state"], "A") << r.text;
    EXPECT_EQ(r.body["observed_raw"], 30.0);
    EXPECT_EQ(r.body["observed_display"], "30 %");
    EXPECT_EQ(r.body["target_ref"], *reference);
    auto eq = serve.insertReference(0, 0);
    ASSERT_TRUE(eq.has_value());
    auto bands = serve.call("get_channel_eq_state_verified", {{"target_ref", *eq}});
    EXPECT_EQ(bands.body["state"], "A") << bands.text;
    EXPECT_EQ(bands.body["bands"].size(), 8u) << bands.text;
    auto state = serve.finish();
    EXPECT_EQ(state["tracks"][1]["selected"], true) << "a read selects nothing";
    EXPECT_FALSE(state["mixer"].contains("controlsView")) << "the view was restored";
}
