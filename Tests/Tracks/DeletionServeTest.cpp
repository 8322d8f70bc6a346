// Track deletion through `corvane-harness serve`, as a client drives it: a delete sheet whose Delete
// button refuses the press leaves the track in place, and the answer neither claims State A nor a
// confirmed deletion.

#include "Transport/HarnessServe.hpp"

#include <chrono>
#include <thread>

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
    // The track by its reference, as a client reads it from logic://tracks.
    std::string reference;
    for (int attempt = 0; attempt < 100 && reference.empty(); ++attempt) {
        auto read = serve.request("resources/read", {{"uri", "logic://tracks"}});
        ASSERT_TRUE(read && read->contains("result"));
        auto body = json::parse((*read)["result"]["contents"][0]["text"].get<std::string>(), nullptr, false);
        if (body.is_object() && body["source"] == "ax_live")
            for (const auto& row : body["data"])
                if (row["name"] == "Keys") reference = row["track_ref"].get<std::string>();
        if (reference.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(reference.empty()) << "logic://tracks never listed Keys";
    auto answer = serve.call("logic_tracks", "delete", {{"target_ref", reference}});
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
