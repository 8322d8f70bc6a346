// Track deletion through `corvane-harness serve`, as a client drives it: a delete sheet whose Delete
// button refuses the press leaves the track in place, and the answer neither claims State A nor a
// confirmed deletion.

#include "Transport/HarnessServe.hpp"

namespace corvane::test {
namespace {

using corvane::testing::TempDirectory;

TEST(TrackDeleteServe, RefusedDeletePressIsNeitherStateANorAConfirmation) {
    TempDirectory home;
    const auto scene = home.path() / "scene.json";
    std::ofstream(scene) << R"({"project": {"name": "Refused", "path": "/home/user/Music/Refused.logicx"},
        "tracks": [{"name": "Bass", "type": "audio"}, {"name": "Keys", "type": "software_instrument"},
                   {"name": "Drums", "type": "drummer"}],
        "trackDeletion": {"confirm": true, "deleteButton": "refuses"}})";
    Serve serve(home.path(), {}, scene);
    ASSERT_TRUE(serve.initialized());
    auto answer = serve.call("logic_tracks", "delete", {{"index", 1}});
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->body.value("state", ""), "A") << answer->text;
    EXPECT_EQ(answer->text.find("confirm_delete"), std::string::npos) << answer->text;
    EXPECT_NE(answer->text.find("delete_confirm"), std::string::npos) << "the sheet was seen: " << answer->text;
    auto state = serve.finish();
    ASSERT_TRUE(state.is_object());
    ASSERT_EQ(state["tracks"].size(), 3u) << state.dump();
    EXPECT_EQ(state["tracks"][1]["name"], "Keys");
}

} // namespace
} // namespace corvane::test
