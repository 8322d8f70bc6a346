// logic_tracks create_* through `corvane-harness serve` against the simulated Logic Pro: the new
// track is proven and stands in the state the server leaves; an ignored press is never verified.

#include "CommandLine/TempDirectory.hpp"
#include "Transport/HarnessServe.hpp"

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

fs::path writeScene(const fs::path& home) {
    const fs::path path = home / "scene.json";
    std::ofstream(path) << json{{"tracks", {{{"name", "Bass"}, {"type", "audio"}, {"selected", true}}}}}.dump();
    return path;
}

TEST(ServedTrackCreate, ANewTrackIsProvenOrNeverVerified) {
    struct Case {
        std::string command;
        std::vector<std::string> ignored;
        std::size_t tracksAfter;
        std::string state;
    };
    const std::vector<Case> cases{
        {"create_instrument", {}, 2, "A"},
        {"create_audio", {"menubar/Track/menu/New Audio Track"}, 1, "C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        corvane::testing::TempDirectory home;
        corvane::test::Serve serve(home.path(), c.ignored, writeScene(home.path()));
        auto answer = serve.call("logic_tracks", c.command, json::object());
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->body["state"], c.state) << answer->text;
        EXPECT_EQ(answer->isError, c.state == "C") << answer->text;
        auto state = serve.finish();
        EXPECT_EQ(state["tracks"].size(), c.tracksAfter);
    }
}

} // namespace
