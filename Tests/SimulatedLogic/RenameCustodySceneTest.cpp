// The scene members a track rename's custody proofs meet: where the rename editor sits and what
// role it has, a header row whose selection reads neither 0 nor 1, a strip that keeps a name of its
// own, and a stray Mixer child whose role cannot be read. Each loads, dumps in the same shape and
// refuses a wrong value by name.

#include "SimFixture.hpp"

#include <nlohmann/json.hpp>

namespace simtest {
namespace {

TEST(RenameCustodyScene, MembersLoadDumpAndRefuseWrongValues) {
    auto loaded = loadScene(R"({
        "tracks": [{"name": "Bass", "stripName": "Bass Bus"}, {"name": "Keys"}],
        "trackRename": {"editorPlacement": "railUnlisted", "editorRole": "AXTextArea",
                        "oddSelection": {"track": "Keys", "reads": "text"}},
        "mixer": {"presentNames": true, "faults": [{"kind": "stray_child_role_unreadable"}]}})");
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(loaded->tracks[0].stripName, std::optional<std::string>("Bass Bus"));
    EXPECT_FALSE(loaded->tracks[1].stripName);
    EXPECT_EQ(loaded->trackRename.editorPlacement, TrackRenameState::EditorPlacement::railUnlisted);
    EXPECT_EQ(loaded->trackRename.editorRole, "AXTextArea");
    EXPECT_TRUE(loaded->mixer.presentNames);
    ASSERT_TRUE(loaded->trackRename.oddSelection);
    EXPECT_EQ(loaded->trackRename.oddSelection->track, "Keys");
    EXPECT_TRUE(loaded->trackRename.oddSelection->text);
    auto dumped = nlohmann::json::parse(dumpScene(*loaded));
    EXPECT_EQ(dumped["tracks"][0]["stripName"], "Bass Bus");
    EXPECT_FALSE(dumped["tracks"][1].contains("stripName"));
    EXPECT_EQ(dumped["mixer"]["presentNames"], true);
    EXPECT_EQ(dumped["trackRename"], nlohmann::json::parse(R"({"editorPlacement": "railUnlisted",
        "editorRole": "AXTextArea", "oddSelection": {"track": "Keys", "reads": "text"}})"));
    auto again = loadScene(dumpScene(*loaded));
    ASSERT_TRUE(again);
    EXPECT_EQ(dumpScene(*again), dumpScene(*loaded)) << "the dump loads back to the same state";

    struct Case {
        const char* scene;
        const char* error;
    };
    const Case cases[] = {
        {R"({"trackRename": {"editorPlacement": "floating"}})", "trackRename.editorPlacement: unknown placement"},
        {R"({"trackRename": {"editorRole": ""}})", "trackRename.editorRole: must not be empty"},
        {R"({"trackRename": {"oddSelection": {"reads": "half"}}})", "trackRename.oddSelection.track: is required"},
        {R"({"trackRename": {"oddSelection": {"track": "Bass", "reads": "quarter"}}})",
         "trackRename.oddSelection.reads: must be"},
        {R"({"trackRename": {"oddSelection": {"track": "Bass", "colour": 1}}})", "unknown member \"colour\""},
        {R"({"tracks": [{"name": "Bass", "stripName": 3}]})", "stripName"},
        {R"({"mixer": {"presentNames": "yes"}})", "mixer.presentNames: must be true or false"},
    };
    for (const auto& c : cases) {
        auto bad = loadScene(c.scene);
        ASSERT_FALSE(bad) << c.scene;
        EXPECT_NE(bad.error().message.find(c.error), std::string::npos) << bad.error().message;
    }
}

} // namespace
} // namespace simtest
