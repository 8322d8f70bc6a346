// The plug-in preset scan and the MIDI import's path check through the built test executable serving
// its full tool set against a scene, and what the simulated application shows when the server stops.

#include <fstream>

#include "CommandLine/TempDirectory.hpp"
#include "Transport/HarnessServe.hpp"

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

class Serve : public corvane::test::Serve {
public:
    // The scene file is written while the base class's arguments are evaluated, so scene.json
    // exists before the base constructor starts the server on it. write() is static because no
    // Serve object exists yet at that point.
    Serve(const fs::path& home, const json& scene)
        : corvane::test::Serve(home, {}, write(home, scene), {}, /*runInHome=*/true) {}
    // Hides the base call() and turns its optional result into a plain Answer. A missing answer
    // becomes an error with a null body and the text "(no answer)", so a test that expects a
    // refusal must also check the hint or error to tell the two apart.
    Answer call(const std::string& tool, const std::string& command, const json& params = json::object()) {
        auto answer = corvane::test::Serve::call(tool, command, params);
        return answer ? *answer : Answer{json(), true, "(no answer)"};
    }

private:
    static fs::path write(const fs::path& home, const json& scene) {
        const fs::path path = home / "scene.json";
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before its path is handed on.
        std::ofstream(path) << scene.dump();
        return path;
    }
};

json keysWindow() {
    return {{"title", "Keys"},
            {"plugin", "Alchemy"},
            {"value", "Default Preset"},
            {"items", json::array({"Init", "-", "Bright Keys", "Soft Keys", "Save As\u2026",
                                   {{"name", "Pads"}, {"items", {"Warm Pad", "Glass Pad"}}}})}};
}

struct PresetServe : ::testing::Test {
    corvane::testing::TempDirectory home;
};

} // namespace

TEST_F(PresetServe, ScanPluginPresetsAnswersTheDocumentAndLeavesTheMenuClosed) {
    {
        // Both servers of this test write the same scene.json in the same home, so this one is
        // finished before the next is built.
        Serve none(home.path(), json::object());
        ASSERT_TRUE(none.initialized());
        auto r = none.call("logic_tracks", "scan_plugin_presets");
        EXPECT_TRUE(r.isError);
        EXPECT_EQ(r.body["hint"], "No plugin window with Setting dropdown found. Open an instrument plugin window first.")
            << r.text;
        none.finish();
    }
    Serve serve(home.path(), {{"pluginPresets", {{"windows", {keysWindow()}}}}});
    ASSERT_TRUE(serve.initialized());
    // 5001 and -1 lie just outside the range and the rest have the wrong type. An explicit null is
    // refused too, while leaving the parameter out gives the default.
    for (const json& delay : {json(5001), json(-1), json("abc"), json(nullptr), json(2.5)}) {
        auto refused = serve.call("logic_tracks", "scan_plugin_presets", {{"submenuOpenDelayMs", delay}});
        EXPECT_TRUE(refused.isError) << delay;
        EXPECT_EQ(refused.body["error"], "invalid_params") << refused.text;
        EXPECT_EQ(refused.body["hint"], "scan_plugin_presets 'submenuOpenDelayMs' must be an integer in 0..5000");
    }
    auto r = serve.call("logic_tracks", "scan_plugin_presets");
    ASSERT_FALSE(r.isError) << r.text;
    EXPECT_EQ(r.body["measuredSubmenuOpenDelayMs"], 250) << "the default delay";
    // The separator is left out of the tree; "Save As…" is listed as an entry like the presets.
    EXPECT_EQ(r.body["leafCount"], 6);
    // One folder is Pads and the other count fits the root itself: 4 top-level presets and 2 in
    // Pads make 6 leaves, and 6 + 2 gives 8 nodes.
    EXPECT_EQ(r.body["folderCount"], 2);
    EXPECT_EQ(r.body["nodeCount"], 8);
    ASSERT_EQ(r.body["root"]["children"].size(), 5u);
    ASSERT_GE(r.body["root"]["children"][4]["children"].size(), 2u);
    EXPECT_EQ(r.body["root"]["children"][4]["children"][1]["path"], "Pads/Glass Pad");
    // Zero is the lower limit and a real value: it must come back as 0, not be replaced by 250.
    auto zero = serve.call("logic_tracks", "scan_plugin_presets", {{"submenuOpenDelayMs", 0}});
    ASSERT_FALSE(zero.isError) << zero.text;
    EXPECT_EQ(zero.body["measuredSubmenuOpenDelayMs"], 0);
    auto state = serve.finish();
    EXPECT_EQ(state["pluginPresets"]["menuOpen"], false);
    EXPECT_EQ(state["pluginPresets"]["windows"][0]["value"], "Default Preset") << "no preset was chosen";
}

TEST_F(PresetServe, ImportFileRefusesAPathTheServerDidNotWrite) {
    const fs::path foreign = home.path() / "take.mid";
    // The file exists and starts with the MIDI header tag, so the refusal is about where it lies
    // and not about a missing file.
    std::ofstream(foreign) << "MThd";
    Serve serve(home.path(), {{"midiImport", {{"trackName", "Take"}}}});
    ASSERT_TRUE(serve.initialized());
    auto r = serve.call("logic_midi", "import_file", {{"path", foreign.string()}});
    EXPECT_TRUE(r.isError);
    EXPECT_EQ(r.body["hint"], "import_file 'path' must be a server-managed Corvane temp .mid") << r.text;
    auto state = serve.finish();
    EXPECT_EQ(state["midiImport"]["imported"], json::array()) << "no import script ran";
    for (const auto& t : state["tracks"]) EXPECT_NE(t["name"], "Take");
}
