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
    // `environment`: NAME=VALUE entries for the server.
    VerifiedServe(const fs::path& home, simlogic::Model scene, const std::vector<std::string>& environment = {})
        : corvane::test::Serve(home, {}, write(home, scene), environment, /*runInHome=*/true) {}
    Answer call(const std::string& command, const json& params = json::object()) {
        auto answer = corvane::test::Serve::call("logic_plugins", command, params);
        return answer ? *answer : Answer{json(), true, "(no answer)"};
    }
    // The body of a resource once `ready` accepts it (the poller's passes come in their own time).
    json readResourceWhen(const std::string& uri, const std::function<bool(const json&)>& ready) {
        json body;
        for (int attempt = 0; attempt < 100; ++attempt) {
            auto answer = request("resources/read", {{"uri", uri}});
            if (!answer || !answer->contains("result"))
                return json();
            body = json::parse((*answer)["result"]["contents"][0]["text"].get<std::string>(), nullptr, false);
            if (body.is_object() && ready(body))
                return body;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << uri << " never became ready: " << body.dump();
        return json();
    }
    // The insert reference the inventory of `track` issues for `insert`, once the poller stored the
    // tracks and the client read the project (its reference noted in the target registry).
    std::optional<std::string> insertReference(int track, int insert) {
        if (readResourceWhen("logic://tracks", [](const json& b) {
                return b["source"] == "ax_live";
            }).is_null())
            return std::nullopt;
        auto project = readResourceWhen("logic://project/info",
                                        [](const json& b) { return b["data"].contains("project_ref"); });
        if (project.is_null())
            return std::nullopt;
        auto inventory = call("get_inventory", {{"track", track}});
        for (const auto& row : inventory.body.value("plugins", json::array()))
            if (row.value("insert", -1) == insert && row.contains("plugin_insert_ref"))
                return row["plugin_insert_ref"].get<std::string>();
        ADD_FAILURE() << "no reference for insert " << insert << ": " << inventory.text;
        return std::nullopt;
    }

    // A read of Vocal's insert `insert` by the inventory's reference (on insert 1 the Compressor's
    // threshold); none when the inventory issued no reference.
    std::optional<Answer> readByReference(const std::string& command, int insert) {
        auto reference = insertReference(0, insert);
        if (!reference)
            return std::nullopt;
        json params{{"target_ref", *reference}};
        if (insert == 1)
            params["param"] = "threshold";
        return call(command, params);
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
        if (strip["track"] == "Vocal")
            return strip["inserts"];
    return none;
}

// The dumped Controls-view entry of Vocal's insert `insert` (null when it has none).
json vocalControlsView(const json& state, int insert) {
    for (const auto& entry :
         state["mixer"].value("controlsView", json::object()).value("inserts", json::array()))
        if (entry["track"] == "Vocal" && entry["insert"] == insert)
            return entry;
    return nullptr;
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

json eqBandRequest(const fs::path& home, const std::optional<std::string>& unit = "dB") {
    json request{{"track", 0},
                 {"insert", 0},
                 {"band", "Peak 1"},
                 {"parameter", "Gain"},
                 {"value", 3},
                 {"mode", "duplicate_applyback"},
                 {"project_expected_path", (home / "Song.logicx").string()}};
    if (unit)
        request["unit"] = *unit;
    return request;
}

// The Channel EQ's Peak 1 Gain as Logic Pro draws it (raw 0...480 showing -24...+24 dB, at 0 dB),
// stepping toward each written value by 10, or stalling after two such steps.
simlogic::Model peakGainScene(simlogic::PluginSliderWrites writes, int stallAfter = 0) {
    auto m = servedScene();
    auto& eq = m.mixer.slots[m.tracks[0].id].inserts[0];
    eq.parameters["Peak 1 Gain"] = 240;
    simlogic::PluginSliderBehaviour gain;
    gain.min = 0;
    gain.max = 480;
    gain.display = {"dB", -24, 24, 1};
    gain.writes = writes;
    gain.quantum = 10;
    gain.step = 10;
    gain.stallAfter = stallAfter;
    eq.sliders["Peak 1 Gain"] = gain;
    return m;
}

// A checkbox press, a walk or a track selection that Logic Pro takes and then ignores.
TEST_F(VerifiedParametersServe, IgnoredChangesAreNeverStateA) {
    struct Case {
        const char* name;
        simlogic::Model scene;
        const char* command;
        json params;
    };
    auto pressIgnored = servedScene();
    pressIgnored.mixer.controlsView.faults.pressIgnored = true;
    auto selectionIgnored = servedScene();
    selectionIgnored.mixer.selectionFollow.enabled = true;
    selectionIgnored.mixer.selectionFollow.railFault = simlogic::RailSelectionFault::ignored;
    const std::vector<Case> cases{
        {"checkbox press ignored", pressIgnored, "set_param_verified",
         writeRequest(home.path(), 1, "limiter_on")},
        {"walk stalled", peakGainScene(simlogic::PluginSliderWrites::stall, 2), "set_eq_band_verified",
         eqBandRequest(home.path())},
        {"selection ignored", selectionIgnored, "set_param_verified", writeRequest(home.path(), 42)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VerifiedServe serve(home.path(), c.scene);
        ASSERT_TRUE(serve.initialized());
        auto r = serve.call(c.command, c.params);
        EXPECT_TRUE(r.isError) << r.text;
        EXPECT_EQ(r.body["state"], "C") << r.text;
        auto state = serve.finish();
        ASSERT_GE(vocalInserts(state).size(), 2u) << state.dump();
        EXPECT_EQ(vocalInserts(state)[1]["parameters"]["Threshold"], 30.0);
        const auto compressorView = vocalControlsView(state, 1);
        if (compressorView.is_object() && compressorView.contains("values")) {
            EXPECT_NE(compressorView["values"].value("Limiter On", 0.0), 1.0) << compressorView;
        }
    }
}

TEST_F(VerifiedParametersServe, EQBandWritesNeedAUnitAndWalkToTheDisplayedValue) {
    {
        VerifiedServe serve(home.path(), peakGainScene(simlogic::PluginSliderWrites::unit));
        ASSERT_TRUE(serve.initialized());
        auto refused = serve.call("set_eq_band_verified", eqBandRequest(home.path(), std::nullopt));
        EXPECT_TRUE(refused.isError);
        EXPECT_EQ(refused.body["error"], "invalid_params") << refused.text;
        auto r = serve.call("set_eq_band_verified", eqBandRequest(home.path()));
        EXPECT_FALSE(r.isError) << r.text;
        EXPECT_EQ(r.body["state"], "A") << r.text;
        EXPECT_EQ(r.body["observed_display"], "3.0 dB") << r.text;
        auto state = serve.finish();
        ASSERT_GE(vocalInserts(state).size(), 1u) << state.dump();
        EXPECT_EQ(vocalInserts(state)[0]["parameters"]["Peak 1 Gain"], 270.0);
    }
}

TEST_F(VerifiedParametersServe, TheLimiterIsPressedOnceAndTheWindowIsBackInTheEditorView) {
    VerifiedServe serve(home.path(), servedScene());
    ASSERT_TRUE(serve.initialized());
    auto r = serve.call("set_param_verified", writeRequest(home.path(), 1, "limiter_on"));
    EXPECT_FALSE(r.isError) << r.text;
    EXPECT_EQ(r.body["state"], "A") << r.text;
    auto state = serve.finish();
    const auto compressorView = vocalControlsView(state, 1);
    ASSERT_TRUE(compressorView.is_object()) << state["mixer"].dump();
    EXPECT_EQ(compressorView["view"], "editor");
    EXPECT_EQ(compressorView["values"]["Limiter On"], 1.0);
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
        {"another project",
         with(writeRequest(home.path(), 42), "project_expected_path",
              (home.path() / "Other.logicx").string()),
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

// Reads that find no value to stand by: a slider that jitters between the two readings, a modal
// dialog in front of Logic Pro, and a Channel EQ window without its View switcher.
TEST_F(VerifiedParametersServe, ReadsWithoutAStableValueOrViewAnswerNoValue) {
    struct Case {
        const char* name;
        simlogic::Model scene;
        const char* command;
        int insert;
        std::function<void(const json&)> check;
    };
    auto jitter = servedScene();
    jitter.mixer.slots[jitter.tracks[0].id].inserts[1].sliders["Threshold"].jitter = 0.5;
    auto dialog = servedScene();
    simlogic::Dialog save;
    save.title = "Save changes?";
    save.buttons = {"Save", "Cancel"};
    save.defaultButton = "Save";
    dialog.dialogs.push_back(save);
    auto noSwitcher = servedScene();
    noSwitcher.mixer.controlsView.faults.switchers = 0;
    const std::vector<Case> cases{
        {"jitter", jitter, "get_param_verified", 1,
         [](const json& b) {
             EXPECT_EQ(b["state"], "C");
             EXPECT_EQ(b["error"], "readback_unavailable");
             EXPECT_EQ(b["parameter_read_status"], "unstable");
             EXPECT_EQ(b["editor_close_observed"], true) << "the editor the read opened is closed";
         }},
        {"a modal dialog", dialog, "get_param_verified", 1,
         [](const json& b) {
             EXPECT_EQ(b["state"], "C");
             EXPECT_EQ(b["refusal_names_an_actual_dialog"], true) << b.dump();
             EXPECT_FALSE(b.contains("opener_action_attempted")) << "nothing was pressed";
         }},
        {"no View switcher", noSwitcher, "get_channel_eq_state_verified", 0,
         [](const json& b) {
             EXPECT_NE(b["state"], "A");
             EXPECT_FALSE(b.contains("bands") && b["complete"] == true);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VerifiedServe serve(home.path(), c.scene);
        ASSERT_TRUE(serve.initialized());
        auto read = serve.readByReference(c.command, c.insert);
        ASSERT_TRUE(read.has_value());
        const auto& r = *read;
        EXPECT_FALSE(r.body.contains("observed_raw")) << r.text;
        EXPECT_EQ(r.body["write_attempted"], false) << r.text;
        c.check(r.body);
        auto state = serve.finish();
        EXPECT_EQ(state["tracks"][1]["selected"], true) << "a read selects nothing";
        EXPECT_EQ(vocalControlsView(state, 0), nullptr) << "no Controls view was left behind";
    }
}

// Logic Pro brings another project to the front as the read's editor opens: neither read answers a
// value, and the editor, now another project's window, is left open and said so.
TEST_F(VerifiedParametersServe, AProjectSwitchedDuringTheReadAnswersNoValue) {
    struct Case {
        const char* name;
        const char* command;
        int insert;
        const char* valueKey; // what a read that stood by its value would carry
    };
    const std::string other = (home.path() / "Other.logicx").string();
    for (const auto& c : {Case{"a parameter read", "get_param_verified", 1, "observed_raw"},
                          Case{"the Channel EQ state", "get_channel_eq_state_verified", 0, "bands"}}) {
        SCOPED_TRACE(c.name);
        auto scene = servedScene();
        scene.mixer.editorBehaviour.frontProjectOnOpen = other;
        VerifiedServe serve(home.path(), scene);
        ASSERT_TRUE(serve.initialized());
        auto read = serve.readByReference(c.command, c.insert);
        ASSERT_TRUE(read.has_value());
        const auto& r = *read;
        EXPECT_TRUE(r.isError) << r.text;
        EXPECT_EQ(r.body["state"], "C") << r.text;
        EXPECT_EQ(r.body["error"], "project_identity_mismatch") << r.text;
        EXPECT_FALSE(r.body.contains(c.valueKey)) << r.text;
        EXPECT_EQ(r.body["write_attempted"], false) << r.text;
        EXPECT_EQ(r.body["opener_action_attempted"], true) << r.text;
        EXPECT_EQ(r.body["editor_cleanup_unobserved"], true) << r.text;
        auto state = serve.finish();
        EXPECT_EQ(state["project"]["path"], other) << "the other project is in front";
        const auto open = state["mixer"].value("editors", json::object()).value("open", json::array());
        ASSERT_EQ(open.size(), 1u) << state["mixer"].dump();
        EXPECT_EQ(open[0], (json{{"track", "Vocal"}, {"insert", c.insert}}));
        EXPECT_EQ(vocalInserts(state)[1]["parameters"]["Threshold"], 30.0);
        EXPECT_EQ(state["tracks"][1]["selected"], true) << "a read selects nothing";
    }
}

// A slow plug-in (every value read takes 2 s): a second verified read while the first holds the
// gate is refused at once; the inventory is still answered, and the first read still lands. The
// first read's first press on the Compressor's slot (Vocal is track 1) waits until the test lets it
// go on, so the first read holds the gate however long the machine takes over the others.
TEST_F(VerifiedParametersServe, ASecondReadOnASlowPlugInIsRefusedAtOnce) {
    auto slow = servedScene();
    slow.mixer.slots[slow.tracks[0].id].inserts[1].sliders["Threshold"].readDelay = 2.0;
    const auto released = home.path() / "released";
    VerifiedServe serve(home.path(), slow, {"CORVANE_HARNESS_HOLD=mixer/strip/1/insert/1|AXPress|" + released.string()});
    ASSERT_TRUE(serve.initialized());
    auto reference = serve.insertReference(0, 1);
    ASSERT_TRUE(reference.has_value());
    const json params{{"target_ref", *reference}, {"param", "threshold"}};
    const int first = serve.startCall("logic_plugins", "get_param_verified", params);
    auto second = serve.call("get_param_verified", params);
    EXPECT_TRUE(second.isError) << second.text;
    EXPECT_EQ(second.body["error"], "mutating_operation_in_progress") << second.text;
    auto inventory = serve.call("get_inventory", {{"track", 0}});
    EXPECT_NE(inventory.body.value("error", ""), "mutating_operation_in_progress") << inventory.text;
    EXPECT_TRUE(inventory.body.contains("plugins")) << inventory.text;
    // Both were answered while the first read still waited at its press: refused without waiting for it.
    EXPECT_FALSE(serve.hasAnswered(first));
    std::ofstream(released).put('\n');
    auto answered = serve.answerTo(first);
    ASSERT_TRUE(answered.has_value());
    EXPECT_EQ(answered->body["state"], "A") << answered->text;
    EXPECT_EQ(answered->body["observed_raw"], 30.0);
}

// An editor the user left open is read and left open; one the read opened is closed again.
TEST_F(VerifiedParametersServe, AReadLeavesOpenOnlyTheEditorItFoundOpen) {
    for (bool openBefore : {false, true}) {
        SCOPED_TRACE(openBefore ? "the editor was open" : "the editor was closed");
        auto scene = servedScene();
        if (openBefore)
            scene.mixer.editors.push_back(
                simlogic::SimEditorWindow{scene.mixer.nextEditorId++, scene.tracks[0].id, 1});
        VerifiedServe serve(home.path(), scene);
        ASSERT_TRUE(serve.initialized());
        auto reference = serve.insertReference(0, 1);
        ASSERT_TRUE(reference.has_value());
        auto r = serve.call("get_param_verified", {{"target_ref", *reference}, {"param", "threshold"}});
        EXPECT_EQ(r.body["state"], "A") << r.text;
        EXPECT_EQ(r.body["observed_raw"], 30.0);
        EXPECT_EQ(r.body["opener_action_attempted"], !openBefore) << r.text;
        auto state = serve.finish();
        const auto open = state["mixer"].value("editors", json::object()).value("open", json::array());
        if (openBefore) {
            ASSERT_EQ(open.size(), 1u) << state["mixer"].dump();
            EXPECT_EQ(open[0], (json{{"track", "Vocal"}, {"insert", 1}}));
        } else {
            EXPECT_TRUE(open.empty()) << state["mixer"].dump();
        }
    }
}

// Writes refused before anything is pressed in Logic Pro: another editor of the plug-in open on the
// track, and a track name that two tracks carry.
TEST_F(VerifiedParametersServe, WritesRefusedBeforeAnyPress) {
    struct Case {
        const char* name;
        simlogic::Model scene;
        const char* error;
    };
    auto secondEditor = servedScene();
    {
        auto& inserts = secondEditor.mixer.slots[secondEditor.tracks[0].id].inserts;
        inserts[2] = simlogic::SimPlugin{"Compressor", false, {{"Threshold", 10}}};
        secondEditor.mixer.editors.push_back(
            simlogic::SimEditorWindow{secondEditor.mixer.nextEditorId++, secondEditor.tracks[0].id, 2});
    }
    auto ambiguous = servedScene();
    ambiguous.tracks[1].name = "Vocal";
    const std::vector<Case> cases{
        {"a second editor of the plug-in open on the track", secondEditor,
         "duplicate_plugin_editor_already_open"},
        // Over MCP a write by index meets the ambiguity when it joins the track to its strip (the
        // inventory issues no reference for such a track at all).
        {"an ambiguous track name", ambiguous, "incomplete_inventory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VerifiedServe serve(home.path(), c.scene);
        ASSERT_TRUE(serve.initialized());
        auto r = serve.call("set_param_verified", writeRequest(home.path(), 42));
        EXPECT_TRUE(r.isError) << r.text;
        EXPECT_EQ(r.body["error"], c.error) << r.text;
        EXPECT_EQ(r.body["write_attempted"], false) << r.text;
        EXPECT_FALSE(r.body.value("opener_action_attempted", false)) << r.text;
        auto state = serve.finish();
        EXPECT_EQ(vocalInserts(state)[1]["parameters"]["Threshold"], 30.0);
        EXPECT_EQ(state["mixer"].value("editors", json::object()).value("open", json::array()).size(),
                  c.scene.mixer.editors.size())
            << "no editor was opened or closed";
        ASSERT_EQ(state["tracks"].size(), 2u) << state.dump();
        EXPECT_EQ(state["tracks"][0]["selected"], false) << "the refused write selected its track";
        EXPECT_EQ(state["tracks"][1]["selected"], true);
    }
}

// A parameter walk that stalls or runs away, and whose rollback cannot bring the slider back: the
// refusal says where the rollback left it and that the parameter stays changed, as a single write's
// refusal does, and both agree with what Logic Pro holds afterwards.
TEST_F(VerifiedParametersServe, AWalkThatCannotBeRolledBackSaysWhereItLeftTheParameter) {
    struct Case {
        const char* name;
        simlogic::PluginSliderWrites writes;
        int stallAfter;
        const char* error;
    };
    for (const auto& c : {Case{"stalled", simlogic::PluginSliderWrites::stall, 2, "increment_walk_no_progress"},
                          Case{"overshooting", simlogic::PluginSliderWrites::overshoot, 0, "increment_walk_overshot"}}) {
        SCOPED_TRACE(c.name);
        VerifiedServe serve(home.path(), peakGainScene(c.writes, c.stallAfter));
        ASSERT_TRUE(serve.initialized());
        auto r = serve.call("set_param_verified", {{"track", 0},
                                                   {"insert", 0},
                                                   {"plugin", "Channel EQ"},
                                                   {"param", "peak_1_gain"},
                                                   {"value", 300},
                                                   {"unit", "raw_ax_value"},
                                                   {"mode", "duplicate_applyback"},
                                                   {"project_expected_path", (home.path() / "Song.logicx").string()}});
        EXPECT_TRUE(r.isError) << r.text;
        EXPECT_EQ(r.body["state"], "C") << r.text;
        EXPECT_EQ(r.body["error"], c.error) << r.text;
        EXPECT_EQ(r.body["write_attempted"], true);
        EXPECT_EQ(r.body["rollback_succeeded"], false) << r.text;
        EXPECT_EQ(r.body["rollback_to"], 240.0);
        auto state = serve.finish();
        ASSERT_GE(vocalInserts(state).size(), 1u) << state.dump();
        const auto left = vocalInserts(state)[0]["parameters"]["Peak 1 Gain"];
        EXPECT_NE(left, 240.0) << "the rollback did not arrive";
        EXPECT_EQ(r.body["rollback_observed"], left) << r.text;
        EXPECT_EQ(r.body["parameter_left_changed"], true) << r.text;
    }
}

// A write by the inventory's insert reference states its plug-in: without one it is refused as a
// malformed request, before the gate and before anything in Logic Pro is touched.
TEST_F(VerifiedParametersServe, AWriteByAnInsertReferenceWithoutItsPlugInIsRefusedBeforeAnyPress) {
    VerifiedServe serve(home.path(), servedScene());
    ASSERT_TRUE(serve.initialized());
    auto reference = serve.insertReference(0, 1);
    ASSERT_TRUE(reference.has_value());
    auto request = writeRequest(home.path(), 42);
    request.erase("track");
    request.erase("insert");
    request.erase("plugin");
    request["target_ref"] = *reference;
    auto r = serve.call("set_param_verified", request);
    EXPECT_TRUE(r.isError);
    EXPECT_EQ(r.body, (json{{"error", "invalid_params"},
                            {"hint", "set_param_verified with a plug-in insert target_ref (ins_...) requires plugin (a "
                                     "canonical logic.stock.* id or alias of the referenced insert's plug-in); nothing "
                                     "was written"},
                            {"operation", "logic_plugins.set_param_verified"},
                            {"state", "C"},
                            {"success", false},
                            {"target_ref", *reference},
                            {"write_attempted", false}}))
        << r.text;
    auto state = serve.finish();
    ASSERT_GE(vocalInserts(state).size(), 2u) << state.dump();
    EXPECT_EQ(vocalInserts(state)[1]["parameters"]["Threshold"], 30.0);
    EXPECT_FALSE(state["mixer"].contains("controlsView")) << "no Controls view was shown";
    EXPECT_TRUE(state["mixer"].value("editors", json::object()).value("open", json::array()).empty())
        << "no editor was opened";
    EXPECT_EQ(state["tracks"][1]["selected"], true) << "no track was selected";
}
